// A small level built from the game's own templates: the hero picks up the
// sword lying at his feet with the interact button, swings it at a melee
// guard, and the guard loses the zone shares of the sword's damage.
#include "Scripts/turrets.h"
#include "platform/anim/animator.h"
#include "platform/input/input.h"
#include "platform/kit/generic_action.h"
#include "platform/kit/melee_ai.h"
#include "platform/kit/melee_controller.h"
#include "platform/ui/widgets.h"
#include "support/test_support.h"

#include "combat/melee_equipment_manager.h"

#include <gtest/gtest.h>

namespace {

// The floor's top is at y 0 (-0.5 plus half its height of 1), so the sword drops from 0.3. The
// guard faces the hero from 1.3 m and has its speed, block chance and attack range set to 0, which
// keeps it in reach of the swing and stops it from blocking. Attack is bound to RT for this hero.
const char* kLevel = R"({
 "description": "Melee test level",
 "objects": [
  {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
  {"name": "HUD", "components": [{"type": "Canvas"}], "children": [
    {"name": "PickupPrompt", "active": false, "components": [{"type": "Text"}]}]},
  {"name": "Hero", "tag": "Player", "layer": "Player", "components": [
    {"type": "CapsuleCollider", "center": [0, 0.9, 0], "radius": 0.4, "height": 1.8},
    {"type": "Rigidbody", "isKinematic": true},
    {"type": "ThirdPersonController", "useInput": false},
    {"type": "Animator", "controller": "MeleeFighter"},
    {"type": "MeleeEquipmentManager",
     "weaponHandlers": ["Hero/Spine/RightHand/handler@sword", "Hero/Spine/LeftLowerArm/handler@shield"]},
    {"type": "MeleeController", "prompt": "HUD/PickupPrompt", "actions": {"Attack": {"input": "RT"}}}],
   "children": [
    {"name": "Spine", "position": [0, 1.2, 0], "children": [
      {"name": "RightHand", "position": [0.35, 0, 0.3], "children": [{"name": "handler@sword"}]},
      {"name": "LeftLowerArm", "position": [-0.4, 0, 0.35], "children": [{"name": "handler@shield"}]}]}]},
  {"name": "Sword", "template": "Sword", "position": [0.5, 0.3, 0.5]},
  {"name": "Guard", "template": "MeleeEnemy", "position": [0, 0, 1.3], "rotation": [0, 180, 0],
   "set": {"MeleeAI": {"moveSpeed": 0, "blockChance": 0, "attackRange": 0}}}
 ]})";

// Shared by all the tests below: each writes its level into the temporary directory, loads it into
// the engine and then steps time by hand.
class MeleeLevel : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    // The project is loaded from the game's own scenes directory, so the levels can name templates
    // such as Sword and MeleeEnemy without defining them.
    eng::Engine engine{eng::loadProject(GAME_SOURCE_DIR "/scenes")};

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(1 / 60.f);
    }
    // Holds the button for one frame and leaves it up for one, so that two taps in a row are two
    // presses. A tap therefore takes two frames of game time.
    void tap(const char* button) {
        eng::Input::of(engine).pressButton(button);
        frames(1);
        eng::Input::of(engine).releaseButton(button);
        frames(1);
    }
};

TEST_F(MeleeLevel, HeroPicksUpASwordAndItsSwingDealsTheZoneShares) {
    testing_support::writeFile(dir / "melee.json", kLevel);
    engine.loadSceneFile(dir / "melee.json", "MeleeTest");
    frames(120); // the sword falls and comes to rest at the hero's feet

    eng::GameObject* hero = engine.find("Hero");
    eng::GameObject* guard = engine.find("Guard");
    eng::GameObject* sword = engine.find("Sword");
    // Stops here when a name is not found, before the pointers are used.
    ASSERT_TRUE(hero && guard && sword);
    auto* ctl = hero->getComponent<eng::MeleeController>();
    auto* mgr = hero->getComponent<game::MeleeEquipmentManager>();
    auto* foe = guard->getComponent<eng::MeleeAI>();
    ASSERT_TRUE(ctl && mgr && foe);
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), nullptr);

    EXPECT_EQ(ctl->promptShown(), "Pick up Sword (20 ATK)");
    auto* prompt = engine.find("HUD")->find("PickupPrompt");
    EXPECT_TRUE(prompt->activeSelf());
    EXPECT_EQ(prompt->getComponent<eng::Text>()->text, "Pick up Sword (20 ATK)");
    // With the names a window gives, the prompt names the key or button of the device used last.
    auto& in = eng::Input::of(engine);
    in.setButtonLabel(eng::InputDevice::Keyboard, "A", "E");
    in.setButtonLabel(eng::InputDevice::Pad, "A", "A");
    // Touch is given no label above, so its prompt is the bare text without a "key:" prefix.
    const std::pair<eng::InputDevice, const char*> devices[] = {
        {eng::InputDevice::Keyboard, "E: Pick up Sword (20 ATK)"},
        {eng::InputDevice::Pad, "A: Pick up Sword (20 ATK)"},
        {eng::InputDevice::Touch, "Pick up Sword (20 ATK)"}};
    for (auto [device, shown] : devices) {
        in.noteDevice(device);
        // The text on screen follows the device after a frame, not at the call.
        frames(1);
        EXPECT_EQ(prompt->getComponent<eng::Text>()->text, shown);
    }
    // The label goes into the Text on screen; promptShown keeps the plain wording whichever device
    // was used.
    EXPECT_EQ(ctl->promptShown(), "Pick up Sword (20 ATK)");

    tap("A");
    EXPECT_EQ(sword->parent(), hero->find("Spine/RightHand/handler@sword"));
    ASSERT_NE(mgr->currentMeleeWeapon.get(), nullptr);
    EXPECT_TRUE(ctl->promptShown().empty());
    EXPECT_FALSE(prompt->activeSelf());
    frames(10);

    // One swing: the tip (30 %) and the middle (70 %) of 20 sweep through the guard.
    tap("RT");
    // 60 frames are one second, enough for the swing to run from start to end.
    frames(60);
    EXPECT_EQ(ctl->attacksStarted(), 1);
    // Two hits, one for each zone, although the blade overlaps the guard for several frames: a
    // zone hits a collider once in a window.
    EXPECT_EQ(foe->hitsTaken(), 2);
    // 20 x 30 % = 6 for the tip and 20 x 70 % = 14 for the middle, which leaves 80.
    EXPECT_FLOAT_EQ(foe->currentHealth(), 100 - 6 - 14);

    // The next swing opens a new window, so the same colliders are hit again.
    tap("RT");
    frames(60);
    // Another 20 from the 80 left by the first swing.
    EXPECT_FLOAT_EQ(foe->currentHealth(), 60);

    // The default RB no longer attacks for this hero.
    tap("RB");
    frames(60);
    // Still the two RT swings; the RB press added none.
    EXPECT_EQ(ctl->attacksStarted(), 2);
}

// The hero's body plays what he does: taking the sword, stepping up onto a
// ledge and firing his gun each enter their animator state.
const char* kActionLevel = R"({
 "description": "Hero actions test level",
 "objects": [
  {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
  {"name": "HUD", "components": [{"type": "Canvas"}], "children": [
    {"name": "PickupPrompt", "active": false, "components": [{"type": "Text"}]}]},
  {"name": "Hero", "tag": "Player", "layer": "Player", "components": [
    {"type": "CapsuleCollider", "center": [0, 0.9, 0], "radius": 0.4, "height": 1.8},
    {"type": "Rigidbody", "isKinematic": true},
    {"type": "ThirdPersonController", "useInput": false},
    {"type": "Animator", "controller": "MeleeFighter"},
    {"type": "MeleeEquipmentManager",
     "weaponHandlers": ["Hero/Spine/RightHand/handler@sword", "Hero/Spine/LeftLowerArm/handler@shield"]},
    {"type": "MeleeController", "prompt": "HUD/PickupPrompt"},
    {"type": "GenericAction", "prompt": "HUD/PickupPrompt"}],
   "children": [
    {"name": "Spine", "position": [0, 1.2, 0], "children": [
      {"name": "RightHand", "position": [0.35, 0, 0.3], "children": [{"name": "handler@sword"}]},
      {"name": "LeftLowerArm", "position": [-0.4, 0, 0.35], "children": [{"name": "handler@shield"}]}]},
    {"name": "Gun", "position": [0.35, 1.3, 0.5], "components": [
      {"type": "playerfiring", "rocketprefab": "bullet", "barrelEnd": "Hero/Gun"}]}]},
  {"name": "Sword", "template": "Sword", "position": [0.5, 0.3, 0.5]},
  {"name": "StepUp", "template": "ActionStepUp", "position": [8, 0, 0]}
 ]})";

// Walks one hero through three actions in a fixed order. The sword has to be taken first, because
// the same A button picks it up and starts the step-up, and each action must end before the next
// begins.
TEST_F(MeleeLevel, PickingUpSteppingUpAndShootingEachPlayTheirClip) {
    testing_support::writeFile(dir / "actions.json", kActionLevel);
    engine.loadSceneFile(dir / "actions.json", "ActionsTest");
    frames(120); // the sword comes to rest at the hero's feet
    eng::GameObject* hero = engine.find("Hero");
    ASSERT_NE(hero, nullptr);
    auto* anim = hero->getComponent<eng::Animator>();
    ASSERT_NE(anim, nullptr);
    // The tests read layer 0 for whole-body states such as PickUp and Climb, and layer 1 for
    // gestures played over them, such as Shoot and Block.
    auto state = [&](int layer) { return anim->getCurrentAnimatorStateInfo(layer).name; };
    ASSERT_EQ(state(0), "Locomotion");
    ASSERT_EQ(state(1), "Empty");

    tap("A");
    EXPECT_NE(hero->getComponent<game::MeleeEquipmentManager>()->currentMeleeWeapon.get(), nullptr);
    // The two frames of the tap are enough to enter the state.
    EXPECT_EQ(state(0), "PickUp");
    // 90 frames are 1.5 seconds, by which time the clip has finished and the body is back in
    // Locomotion.
    frames(90);
    EXPECT_EQ(state(0), "Locomotion") << "the pick-up ends";

    // Into the step-up zone (its volume lies just before the ledge).
    hero->transform().setPosition({8, 0, -0.9f});
    frames(2);
    // Without an offered action the tap below would do nothing, and the Climb check would fail
    // with a less clear message.
    ASSERT_NE(hero->getComponent<eng::GenericAction>()->offered(), nullptr);
    tap("A");
    EXPECT_EQ(state(0), "Climb");
    frames(90);

    // Fires by a direct call, so no input binding is involved.
    engine.find("Hero/Gun")->getComponent<game::playerfiring>()->fire();
    frames(1);
    EXPECT_EQ(state(1), "Shoot") << "a shot from the hip";
    // The shot stays on layer 1. This line also shows that the climb has ended and handed layer 0
    // back.
    EXPECT_EQ(state(0), "Locomotion");
}

// A shot fired behind the shield plays no gesture then, nor once the block ends.
TEST_F(MeleeLevel, AShotFiredWhileBlockingIsNotPlayedAfterTheBlock) {
    testing_support::writeFile(dir / "block.json", R"({"objects": [
      {"name": "Body", "components": [{"type": "Animator", "controller": "MeleeFighter"}],
       "children": [{"name": "Gun", "components": [
         {"type": "playerfiring", "rocketprefab": "bullet", "barrelEnd": "Body/Gun"}]}]}]})");
    engine.loadSceneFile(dir / "block.json", "BlockTest");
    auto* anim = engine.find("Body")->getComponent<eng::Animator>();
    ASSERT_NE(anim, nullptr);
    auto upper = [&] { return anim->getCurrentAnimatorStateInfo(1).name; };
    anim->setBool("IsBlocking", true);
    // Gives the animator time to reach Block before the shot is fired.
    frames(10);
    ASSERT_EQ(upper(), "Block");
    engine.find("Body/Gun")->getComponent<game::playerfiring>()->fire();
    frames(10);
    anim->setBool("IsBlocking", false);
    // Looks at every frame of the second after the block. A shot kept waiting could enter Shoot
    // and leave it again before the end, and the final check alone would miss that.
    for (int i = 0; i < 60; ++i) {
        frames(1);
        ASSERT_NE(upper(), "Shoot") << "frame " << i << " after the block";
    }
    EXPECT_EQ(upper(), "Empty");
}
} // namespace

namespace {

// Here the guard keeps the template's speed and attack range, with just the block chance set to 0,
// so it has to cover the 6 m to the hero by itself. The hero has no input and stays at the origin.
TEST_F(MeleeLevel, GuardWalksUpSwingsAtTheHeroAndTwoBulletsKillIt) {
    testing_support::writeFile(dir / "guard.json", R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
      {"name": "Hero", "tag": "Player", "components": [
        {"type": "CapsuleCollider", "center": [0, 0.9, 0], "radius": 0.4, "height": 1.8},
        {"type": "Rigidbody", "isKinematic": true}, {"type": "MeleeCharacter"}]},
      {"name": "Guard", "template": "MeleeEnemy", "position": [0, 0, 6], "set": {"MeleeAI": {"blockChance": 0}}}]})");
    engine.loadSceneFile(dir / "guard.json", "GuardTest");
    auto* hero = engine.find("Hero")->getComponent<eng::MeleeCharacter>();
    eng::GameObject* guard = engine.find("Guard");
    auto* ai = guard->getComponent<eng::MeleeAI>();
    // 600 frames are ten seconds, for the walk and at least one swing that lands.
    frames(600);
    EXPECT_LT(eng::distance(guard->transform().position(), {0, 0, 0}), 1.5f);
    EXPECT_GT(ai->attacksStarted(), 0);
    EXPECT_LT(hero->currentHealth(), 100);

    for (int shot = 0; shot < 2; ++shot) {
        eng::GameObject& b = engine.createObject("Bullet");
        b.tag = "bullet";
        // The bullet starts 3 m to the guard's side and 1 m up. At 20 m/s it needs at most 0.15 s,
        // about 9 frames, to get there, well within the 30 frames run below.
        b.transform().setPosition(guard->transform().position() + eng::Vec3{3, 1, 0});
        b.addComponent<eng::SphereCollider>()->radius = 0.15f;
        auto* rb = b.addComponent<eng::Rigidbody>();
        // Without gravity the bullet keeps its height on the way.
        rb->useGravity = false;
        rb->setVelocity({-20, 0, 0});
        frames(30);
        // Removes the spent bullet and lets a frame pass, so the second shot starts with the first
        // one gone.
        engine.destroy(b);
        frames(1);
    }
    EXPECT_TRUE(ai->isDead());
    // Its sword lies loose for the taking.
    auto* mgr = guard->getComponent<game::MeleeEquipmentManager>();
    // As after any drop, the manager still knows the collectable while the weapon reference is
    // empty; the sword itself has no parent any more.
    ASSERT_TRUE(mgr->currentCollectableWeapon);
    EXPECT_EQ(mgr->currentCollectableWeapon->gameObject().parent(), nullptr);
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), nullptr);
}

} // namespace
