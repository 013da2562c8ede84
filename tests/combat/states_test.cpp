// Attack states, collectable physics and the hero's action bindings.
#include "combat/melee_attack_behaviour.h"
#include "combat_fixture.h"
#include "platform/core/fields.h"
#include "platform/input/input.h"
#include "platform/kit/melee_controller.h"
#include "support/rig.h"

#include <cmath>

using namespace combat_test;

namespace {

// Attack lasts 1 s, so its normalised time equals the seconds spent in it. Its only way out is the
// Stop trigger, which leaves the moment of exit to the test even when the state does not loop.
std::shared_ptr<const eng::AnimatorController> attackController(eng::Engine& e, bool loop) {
    std::string text = R"({
      "parameters": [{"name": "MeleeAttack", "type": "trigger"}, {"name": "Stop", "type": "trigger"}],
      "states": [{"name": "Idle", "loop": true},
                 {"name": "Attack", "length": 1, "loop": )" +
                       std::string(loop ? "true" : "false") + R"(,
                  "behaviours": [{"type": "MeleeAttackBehaviour", "recoilLevel": "medium"}]}],
      "transitions": [{"from": "Idle", "to": "Attack", "conditions": [{"parameter": "MeleeAttack"}]},
                      {"from": "Attack", "to": "Idle", "conditions": [{"parameter": "Stop"}]}]})";
    return eng::AnimatorController::parse(e, eng::Json::parse(text), "attack.json", "attack");
}

// Uses the behaviour's default bounds, 0.05 and 0.9. Time past 1 is not wrapped: 1.05 would be
// 0.05 of a second pass, which is open on the first, yet it must be closed.
TEST(MeleeAttackBehaviour, WindowBoundsAreInclusive) {
    game::MeleeAttackBehaviour b;
    struct Case {
        float t;
        bool open;
    } cases[] = {{0.04f, false}, {0.05f, true},  {0.5f, true}, {0.9f, true},
                 {0.91f, false}, {1.05f, false}, {1.5f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(b.windowOpen(c.t), c.open) << c.t;
}

class AttackStateFixture : public CombatFixture {
protected:
    eng::GameObject* hero = nullptr;
    Receiver* heard = nullptr;
    eng::Animator* anim = nullptr;
    // The frame at the end lets the new components start and the animator settle in Idle, so a
    // trigger set afterwards is answered by the next frame.
    void start(bool loop) {
        hero = &engine.createObject("Hero");
        anim = hero->addComponent<eng::Animator>();
        anim->setController(attackController(engine, loop));
        heard = hero->addComponent<Receiver>();
        frames(1, 0.1f);
    }
};

TEST_F(AttackStateFixture, LoopingStateSendsTheWindowEveryFrameAndStaysClosedOnItsSecondPass) {
    start(true);
    anim->setTrigger("MeleeAttack");
    frames(1, 0.1f);
    // The frame that enters the state sends no window message yet. The level "medium" from the
    // controller's text arrives as the number 1.
    ASSERT_EQ(heard->events, (std::vector<std::string>{"OnAttackEnter", "SetRecoilLevel 1"}));
    heard->events.clear();
    // Updates at 0.125 … 2.0 of normalised time (steps exact in binary).
    frames(16, 0.125f);
    ASSERT_EQ(heard->events.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        float t = 0.125f * static_cast<float>(i + 1);
        // With steps of 0.125 the last one inside the default end of 0.9 is 0.875. The one at 1.0
        // is closed, and so is 1.125, although 0.125 was open on the first pass.
        bool open = t <= 0.875f;
        EXPECT_EQ(heard->events[i], open ? "SetInAttack true" : "SetInAttack false") << t;
    }
    heard->events.clear();
    anim->setTrigger("Stop");
    frames(1, 0.1f);
    auto& e = heard->events;
    // Only the last two events matter: the leaving frame may send a window message of its own
    // before the exit closes the window and reports.
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[e.size() - 2], "SetInAttack false");
    EXPECT_EQ(e.back(), "OnAttackExit");
}

TEST_F(AttackStateFixture, AnAttackStateDrivesTheManagersWindowAndTheCharactersMarks) {
    start(false);
    hero->addComponent<eng::MeleeCharacter>();
    eng::GameObject& hand = engine.createObject("RightHand", hero);
    auto* mgr = hero->addComponent<game::MeleeEquipmentManager>();
    Weapon w = sword(10, &hand);
    // The manager finds the sword under the hand during this frame; the checks below need it as
    // the current weapon.
    frames(1, 0.1f);
    auto* fighter = hero->getComponent<eng::MeleeCharacter>();
    ASSERT_EQ(mgr->currentMeleeWeapon.get(), w.weapon);

    anim->setTrigger("MeleeAttack");
    frames(1, 0.1f);
    EXPECT_TRUE(fighter->isAttacking());
    // The cost is taken on entering the attack, from a full 100, before the damage window has
    // opened.
    EXPECT_FLOAT_EQ(fighter->stamina(), 100 - w.weapon->staminaCost);
    EXPECT_EQ(mgr->currentRecoilLevel, eng::Damage::Recoil_ID::medium);
    // The entry frame leaves the window alone. This one brings the state to about 0.1, past the
    // start at 0.05, so the weapon goes live.
    frames(1, 0.1f);
    EXPECT_TRUE(mgr->inAttack);
    EXPECT_TRUE(w.weapon->isActive());
    // Stop comes while the window is still open, far from 0.9. Leaving the state has to close it,
    // or the weapon would stay active after the attack.
    anim->setTrigger("Stop");
    frames(1, 0.1f);
    EXPECT_FALSE(mgr->inAttack);
    EXPECT_FALSE(w.weapon->isActive());
    EXPECT_FALSE(fighter->isAttacking());
}

// The window follows the swing's clip time, whatever the frame rate: a clip of
// 1.2 s (the state's own length says 0.7) opens at 0.3 s and closes after 0.9 s.
TEST_F(CombatFixture, AttackWindowsOpenAndCloseAtTheSameClipTimesAtEveryFrameRate) {
    // Each round builds its own hero and removes it at the end, so no receiver or animator carries
    // over to the next frame rate.
    for (float dt : {1 / 30.f, 1 / 60.f, 1 / 144.f}) {
        SCOPED_TRACE(dt);
        eng::GameObject& hero = engine.createObject("Hero");
        eng::GameObject& spine = engine.createObject("Spine", &hero);
        eng::GameObject& hand = engine.createObject("Hand", &spine);
        auto* anim = hero.addComponent<eng::Animator>();
        // The bounds are shares of the clip: 0.25 and 0.75 of 1.2 s give 0.3 and 0.9 s. Taken from
        // the state's length of 0.7 they would give 0.175 and 0.525 s, which the checks below
        // reject.
        anim->setController(eng::AnimatorController::parse(engine, eng::Json::parse(R"({
          "parameters": [{"name": "MeleeAttack", "type": "trigger"}],
          "states": [{"name": "Idle", "loop": true},
                     {"name": "Swing", "length": 0.7, "clip": "swing", "behaviours": [
                       {"type": "MeleeAttackBehaviour", "startDamage": 0.25, "endDamage": 0.75}]}],
          "transitions": [{"from": "Idle", "to": "Swing", "conditions": [{"parameter": "MeleeAttack"}]},
                          {"from": "Swing", "to": "Idle", "exitTime": 1}]})"),
                                                           "swing.json", "swing"));
        anim->setClipSet(
            eng::bakeClips(rig::smallSkeleton(), {rig::turn("swing", "Spine", 120, 1.2f)}));
        auto* heard = hero.addComponent<Receiver>();
        frames(1, dt);
        anim->setTrigger("MeleeAttack");
        frames(1, dt); // enters the swing at clip time 0
        heard->events.clear();
        // The clock runs from the entry into the swing, and -1 means not seen yet. The cap of 400
        // frames is about 2.8 s at the highest rate, well over the clip, so a window that fails to
        // close ends in a failed check and not an endless loop.
        float clock = 0, opened = -1, closed = -1, yawAtOpen = 0;
        for (int i = 0; i < 400 && closed < 0; ++i) {
            frames(1, dt);
            clock += dt;
            if (heard->events.empty()) continue;
            // If a frame brings several messages, the last one tells how the window stands at its
            // end.
            bool open = heard->events.back() == "SetInAttack true";
            heard->events.clear();
            if (open && opened < 0) {
                opened = clock;
                eng::Vec3 f = hand.transform().position() - spine.transform().position();
                // Yaw around the vertical axis, with 0 along +z and growing towards +x.
                yawAtOpen = std::atan2(f.x, f.z) * eng::kRad2Deg;
            }
            if (!open && opened >= 0) closed = clock;
        }
        // The window can only change on a frame, so it opens at 0.3 s or less than one frame
        // later. The small margin covers rounding in the summed clock: at 30 frames a second, nine
        // steps should land exactly on 0.3.
        EXPECT_GE(opened, 0.3f - 1e-4f);
        EXPECT_LT(opened, 0.3f + dt);
        // The end bound is inclusive, so a frame landing on 0.9 s is still open and the closing
        // one comes next, up to a whole frame later.
        EXPECT_GT(closed, 0.9f - 1e-4f);
        EXPECT_LT(closed, 0.9f + dt + 1e-4f);
        // The hand stands where the clip puts it when the window opens: the
        // spine has turned 100 degrees per second of clip since the swing began.
        float rest = std::atan2(0.3f, 0.2f) * eng::kRad2Deg;
        // The hand starts about 56.3 degrees round from the spine, so a window opening at exactly
        // 0.3 s finds it near 86.3. Using the measured time allows for the late frame.
        EXPECT_NEAR(yawAtOpen, rest + 100 * opened, 0.5f);
        engine.destroy(hero);
        // Destruction waits for the end of a frame, so one runs before the next hero is made.
        frames(1, dt);
    }
}

TEST_F(CombatFixture, LooseCollectableFallsSettlesAndFreezesWithOnlyItsSphereOn) {
    eng::GameObject& floor = engine.createObject("Floor");
    // With a height of 1 and its centre at -0.5, the floor's top lies at y = 0.
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<eng::BoxCollider>()->size = {20, 1, 20};
    // No hand is given, so the sword lies loose in the world and has to fall by itself.
    Weapon w = sword(10, nullptr, true);
    w.object->transform().setPosition({0, 2, 0});
    frames(1);
    auto* rb = w.object->getComponent<eng::Rigidbody>();
    auto* body = w.object->getComponent<eng::BoxCollider>();
    auto* sphere = w.object->getComponent<eng::SphereCollider>();
    EXPECT_TRUE(w.collectable->isUsingPhysics());
    EXPECT_FALSE(rb->isKinematic);
    EXPECT_TRUE(body->enabled());
    EXPECT_FALSE(body->isTrigger);
    EXPECT_TRUE(sphere->enabled());

    // At most 900 frames, so a sword that keeps moving fails the check below instead of hanging
    // the test.
    for (int i = 0; i < 900 && w.collectable->isUsingPhysics(); ++i)
        frames(1);
    ASSERT_FALSE(w.collectable->isUsingPhysics()) << "never came to rest";
    float y = w.object->transform().position().y;
    EXPECT_LT(y, 0.5f);
    EXPECT_TRUE(rb->isKinematic);
    EXPECT_FALSE(rb->useGravity);
    EXPECT_FALSE(body->enabled());
    EXPECT_TRUE(sphere->enabled());
    // Half a minute is not needed: 30 frames without any change in height show that it is frozen
    // and not merely slow.
    frames(30);
    EXPECT_FLOAT_EQ(w.object->transform().position().y, y);

    // Held: physics off, the sphere too.
    w.collectable->EnableMeleeItem();
    EXPECT_FALSE(sphere->enabled());
    EXPECT_FALSE(body->enabled());
    EXPECT_TRUE(body->isTrigger);
    EXPECT_TRUE(rb->isKinematic);
}

class BindingFixture : public CombatFixture {
protected:
    eng::GameObject* hero = nullptr;
    eng::MeleeController* ctl = nullptr;
    void SetUp() override {
        hero = &character("Hero");
        hero->tag = "Player";
        manager(*hero);
        ctl = hero->addComponent<eng::MeleeController>();
        // The sword goes on the handler under the hero's right hand, after the manager exists, and
        // the frame then lets everything start before a button is pressed.
        sword(10, hero->find("Spine/RightHand/handler@sword"));
        frames(1);
    }
    // The frame after the release matters: the input sees the button up, so a second tap of the
    // same button is a new press.
    void tap(const char* button) {
        auto& in = eng::Input::of(engine);
        in.pressButton(button);
        frames(1);
        in.releaseButton(button);
        frames(1);
    }
};

TEST_F(BindingFixture, UnusedActionIsInertAndARebindingTakesEffect) {
    tap("RB");
    EXPECT_EQ(ctl->attacksStarted(), 1);

    ctl->actions.Attack.use = false;
    eng::Input::of(engine).pressButton("RB");
    // Neither the press nor the holding may start an attack, so the count stays at 1 through all
    // five frames.
    frames(5); // held down the whole time
    eng::Input::of(engine).releaseButton("RB");
    frames(1);
    EXPECT_EQ(ctl->attacksStarted(), 1);

    ctl->actions.Attack.use = true;
    ctl->actions.Attack.input = eng::InputName::X;
    // Rebinding replaces the old button, so RB must now do nothing before X is tried.
    tap("RB");
    EXPECT_EQ(ctl->attacksStarted(), 1);
    tap("X");
    EXPECT_EQ(ctl->attacksStarted(), 2);
}

TEST_F(BindingFixture, AttackNeedsStaminaAboveTheWeaponsCost) {
    // Recovery is off so that stamina stays at the value set while the frames run.
    ctl->staminaRecovery = 0;
    ctl->setStamina(30); // equal to the cost is not enough
    tap("RB");
    EXPECT_EQ(ctl->attacksStarted(), 0);
    ctl->setStamina(31);
    tap("RB");
    EXPECT_EQ(ctl->attacksStarted(), 1);
}

TEST_F(BindingFixture, ActionsSpendStaminaAndCrouchToggles) {
    ctl->staminaRecovery = 0;
    tap("B"); // roll: 25
    EXPECT_FLOAT_EQ(ctl->stamina(), 75);
    EXPECT_GT(ctl->staminaRecoveryDelay(), 0);
    // Gives the roll a second to finish before the jump. With recovery off the 75 stays put, so
    // the jump leaves 75 - 30 = 45.
    frames(60);
    tap("X"); // jump: 30
    EXPECT_FLOAT_EQ(ctl->stamina(), 45);
    tap("Y");
    EXPECT_TRUE(ctl->isCrouching());
    tap("X"); // no jump while crouching
    EXPECT_FLOAT_EQ(ctl->stamina(), 45);
    tap("Y");
    EXPECT_FALSE(ctl->isCrouching());
    // In this mode the crouch lasts as long as the button is down, and no second press is needed
    // to stand up.
    ctl->actions.Crouch.pressToCrouch = false;
    eng::Input::of(engine).pressButton("Y");
    frames(2);
    EXPECT_TRUE(ctl->isCrouching());
    eng::Input::of(engine).releaseButton("Y");
    frames(1);
    EXPECT_FALSE(ctl->isCrouching());
}

TEST_F(BindingFixture, LockOnButtonTogglesAndTellsTheCamera) {
    eng::GameObject& cam = engine.createObject("Cam");
    auto* heard = cam.addComponent<Receiver>();
    ctl->cameraObject.reset(&cam);
    tap("RightStickClick");
    EXPECT_TRUE(ctl->lockOn());
    tap("RightStickClick");
    EXPECT_FALSE(ctl->lockOn());
    // One message per change of lock; the frames in between send none.
    EXPECT_EQ(heard->events, (std::vector<std::string>{"UpdateLockOn true", "UpdateLockOn false"}));
}

TEST_F(BindingFixture, TheHoldButtonLocksOnWhileHeldAndOffOnlyWhatItTurnedOn) {
    eng::GameObject& cam = engine.createObject("Cam");
    auto* heard = cam.addComponent<Receiver>();
    ctl->cameraObject.reset(&cam);
    ctl->lockOnHoldButton = "AimLock";
    auto& in = eng::Input::of(engine);
    in.pressButton("AimLock");
    // Three frames of holding give a single "UpdateLockOn true", as the list at the end shows.
    frames(3);
    EXPECT_TRUE(ctl->lockOn());
    in.releaseButton("AimLock");
    frames(1);
    EXPECT_FALSE(ctl->lockOn());
    // Locked by the toggle first: holding and letting go leaves it locked.
    tap("RightStickClick");
    tap("AimLock");
    EXPECT_TRUE(ctl->lockOn());
    // The third message is from the toggle. The tap on the hold button after it adds nothing,
    // because the lock was already on and was not its own to release.
    EXPECT_EQ(heard->events, (std::vector<std::string>{"UpdateLockOn true", "UpdateLockOn false",
                                                       "UpdateLockOn true"}));
}

} // namespace
