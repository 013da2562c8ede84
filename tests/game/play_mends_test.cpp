// Faults a player met in the shipped scenes, one row each, and lock-on played
// end to end: the hero's button and stick, the marker over the target, the
// camera rig and the hero's aim.
#include "Scripts/PlayerHealth.h"
#include "Scripts/csFollowCamera.h"
#include "Scripts/enemykill/killenemy.h"
#include "Scripts/levelrun.h"
#include "character/lock_on_target_control.h"
#include "character/ragdoll_standalone.h"
#include "combat/melee_equipment_manager.h"
#include "environment/doors.h"
#include "game_run.h"
#include "platform/ads/ad_sdk_stand_in.h"
#include "platform/input/input.h"
#include "platform/kit/melee_ai.h"
#include "platform/kit/melee_controller.h"
#include "platform/kit/third_person_controller.h"
#include "platform/ui/canvas.h"
#include "services/AdsManager.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

using eng::Vec3;

// The using-declarations make these GameRun members public, because the rows of kMends are plain
// lambdas outside the class that receive a Play& and could not reach protected ones. A row that
// needs another member of GameRun needs it listed here too.
class Play : public GameRun {
public:
    using GameRun::engine;
    using GameRun::frames;
    using GameRun::health;
    using GameRun::hero;
    using GameRun::play;
    using GameRun::prefs;
    using GameRun::run;
    using GameRun::shot;
    using GameRun::start;
    using GameRun::traced;

    eng::MeleeController& kit() { return *hero().getComponent<eng::MeleeController>(); }
    eng::Input& input() { return eng::Input::of(*engine); }
    // One frame runs with the button down and one after it is let go, so code that looks at the
    // input once per frame sees both. The button is up again on return, and a second tap counts as
    // a new press.
    void tapButton(const std::string& b) {
        input().pressButton(b);
        frames(1);
        input().releaseButton(b);
        frames(1);
    }
    // A blade's hit on the hero, as the sword's manager sends it.
    void blade(int value) {
        hero().sendMessage("TakeDamage",
                           eng::Damage(value, false, false, nullptr, eng::Damage::Recoil_ID::low));
    }
    // The shown health as a fraction from 0 to 1, so 70 of 100 points reads 0.7.
    float bar() {
        return engine->find("HUD/HealthBar/Fill")->getComponent<eng::Image>()->fillAmount();
    }
    // A path that finds nothing reads as inactive. A false result therefore does not prove that
    // the object exists, and a true one needs the whole chain of parents to be active.
    bool active(const std::string& path) {
        eng::GameObject* o = engine->find(path);
        return o && o->activeInHierarchy();
    }
};

// ---------------------------------------------------------------- lock-on

class LockOnPlay : public Play {
protected:
    // Belongs to the scene's camera rig and is found anew by each SetUp; loading another scene in
    // a test would leave it pointing at the old one.
    game::LockOnTargetControl* lock = nullptr;
    // The enemies in the order of the group's children. SetUp reads the first two without a check,
    // so the level must hold at least that many.
    std::vector<eng::GameObject*> enemies;

    // Career level 1 with its two enemies let out, the hero facing them.
    void SetUp() override {
        Play::SetUp();
        play("career", 0);
        eng::GameObject* group = engine->find("Levels/Level01/Enemies");
        for (auto& e : group->children()) {
            e->setActive(true);
            enemies.push_back(e.get());
        }
        // The hero is put 7 units from the midpoint of the two enemies, on the side he already
        // stood on, looking at that midpoint. With enemies at x -2 and 2, both at z 10, and the
        // hero at the origin, the midpoint is z 10, back is (0, 0, -1), and he ends at z 3 facing
        // +z, with both in front of him.
        Vec3 between =
            (enemies[0]->transform().position() + enemies[1]->transform().position()) * 0.5f;
        Vec3 back = (hero().transform().position() - between).normalized();
        hero().transform().setPosition(between + back * 7);
        hero().transform().setRotation(eng::Quat::lookRotation(-back));
        run(2); // the camera settles behind the hero
        lock = engine->find("CameraRig")->getComponent<game::LockOnTargetControl>();
        ASSERT_NE(lock, nullptr) << "the lock-on sits on the camera rig";
    }
    // Turns the lock's transform into its object, so that a test can compare it with an enemy
    // directly; null means that nothing is locked.
    eng::GameObject* locked() {
        eng::Transform* t = lock->currentTarget();
        return t ? &t->gameObject() : nullptr;
    }
    // Calls the enemy's collision handler directly, so no bullet has to fly and no physics step is
    // needed. The enemy takes two hits. The collision refers to the bullet, which is why the
    // bullet is destroyed only after both calls.
    void kill(eng::GameObject& enemy) {
        eng::GameObject& bullet = engine->createObject("shot");
        bullet.tag = "bullet";
        eng::Collision c;
        c.gameObject = &bullet;
        auto* k = enemy.getComponent<game::killenemybase>();
        k->onCollisionEnter(c);
        k->onCollisionEnter(c);
        engine->destroy(bullet);
    }
};

TEST_F(LockOnPlay, TheButtonLocksOnShowsTheMarkerAndTurnsCameraAndHero) {
    // The marker must be hidden beforehand, or its showing later would say nothing about the
    // button.
    ASSERT_FALSE(active("HUD/AimMarker"));
    tapButton("RightStickClick");
    ASSERT_NE(locked(), nullptr) << "an enemy of the group is a target";
    EXPECT_TRUE(lock->announced());
    EXPECT_TRUE(kit().lockOn());
    // The lock itself is checked straight after the tap; the marker, the follow camera and the
    // hero's aim get one more frame to take it up.
    frames(1);
    EXPECT_TRUE(active("HUD/AimMarker"));
    auto* follow = engine->find("CameraRig")->getComponent<game::csFollowCamera>();
    EXPECT_EQ(follow->lockedTarget(), locked()) << "the follow camera keeps the target in view";
    auto* walker = hero().getComponent<eng::ThirdPersonController>();
    EXPECT_EQ(walker->aimTarget(), locked()) << "the hero turns to the target";
    // The marker sits over the target: its anchored point is where the target is on screen.
    auto* marker = engine->find("HUD/AimMarker")->getComponent<eng::RectTransform>();
    // The expected point comes from the same function and the lock's own canvas, camera and sprite
    // height. The check therefore proves that the marker is placed for this target, not that the
    // projection formula is right.
    eng::Vec2 expect = eng::LockOnBase::markerPoint(*locked(), *lock->aimCanvas, *lock->tpCamera,
                                                    lock->spriteHeight);
    EXPECT_NEAR(marker->anchoredPosition.x, expect.x, 1e-3f);
    EXPECT_NEAR(marker->anchoredPosition.y, expect.y, 1e-3f);
}

TEST_F(LockOnPlay, TheRightStickSwitchesTargetsOncePerPush) {
    tapButton("RightStickClick");
    eng::GameObject* first = locked();
    ASSERT_NE(first, nullptr);
    input().setAxis("RightStickHorizontal", 1);
    // The even count matters. If a held stick went on switching back and forth between the two
    // enemies every frame, 30 changes would end on the first one again and the comparison below
    // would fail; an odd count could hide that.
    frames(30); // held at its end: one change only
    eng::GameObject* second = locked();
    EXPECT_NE(second, first);
    EXPECT_NE(second, nullptr);
    // The stick passes through its centre for a frame, so that the push to the other side is a new
    // push and not a part of the held one.
    input().setAxis("RightStickHorizontal", 0);
    frames(1);
    input().setAxis("RightStickHorizontal", -1);
    frames(2);
    input().setAxis("RightStickHorizontal", 0);
    EXPECT_EQ(locked(), first);
    EXPECT_EQ(hero().getComponent<eng::ThirdPersonController>()->aimTarget(), first);
}

TEST_F(LockOnPlay, KillingTheLastTargetEndsTheLockEverywhere) {
    tapButton("RightStickClick");
    eng::GameObject* first = locked();
    ASSERT_NE(first, nullptr);
    // The group has two enemies, so the first death must hand the lock to the other one, and only
    // the second death leaves nothing to lock on to. Each kill is followed by frames in which the
    // lock can notice the loss and tell the hero, the marker and the camera.
    kill(*first);
    frames(1);
    eng::GameObject* next = locked();
    EXPECT_NE(next, nullptr);
    EXPECT_NE(next, first) << "the lock moves on to the other enemy";
    kill(*next);
    frames(2);
    EXPECT_EQ(locked(), nullptr);
    EXPECT_FALSE(lock->announced());
    EXPECT_FALSE(kit().lockOn()) << "the hero hears the lock is lost";
    EXPECT_FALSE(active("HUD/AimMarker"));
    EXPECT_EQ(engine->find("CameraRig")->getComponent<game::csFollowCamera>()->lockedTarget(),
              nullptr);
}

// ---------------------------------------------------------------- the mends

struct Mend {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Returns void because the ASSERT macros can only be used in functions that return nothing; a
    // failed one ends the row at that point.
    std::function<void(Play&)> check;
};

// GoogleTest builds a new fixture for every row, so no row depends on the one before it and rows
// can be moved or run alone.
class Mends : public Play, public ::testing::WithParamInterface<Mend> {};

TEST_P(Mends, Hold) {
    GetParam().check(*this);
}

// The hero's jump in career level 1 with the given record values; returns
// the highest the feet got and where they came down.
struct JumpResult {
    float top = 0;
    Vec3 from, mid, to; // mid: a quarter second into the jump, still in the air
};
// Leaves height out, so rising or falling does not count as travel: from (0, 0, 0) to (3, 5, 4)
// the result is 5.
float flatDistance(Vec3 a, Vec3 b) {
    return eng::Vec3(a.x - b.x, 0, a.z - b.z).length();
}
// The jump values are written after the level is loaded because they belong to the hero of that
// level; each call loads it again and so starts from fresh settings. The short run lets him come
// to rest before his starting height is read.
JumpResult jump(Play& m, float force, float forward, bool airControl, float side = 0) {
    m.play("career", 0);
    m.run(0.5);
    auto& j = m.kit().actions.Jump;
    j.jumpForce = force;
    j.jumpForward = forward;
    j.jumpAirControl = airControl;
    JumpResult r;
    r.from = m.hero().transform().position();
    m.tapButton("X");
    // The stick moves only after the tap has used its two frames, so that it cannot start a walk
    // before take-off; what it does by mid is due to steering in the air.
    if (side != 0) m.input().setAxis("Horizontal", side);
    for (int i = 0; i < 60; ++i) {
        m.frames(1);
        r.top = std::max(r.top, m.hero().transform().position().y - r.from.y);
        if (i == 15) r.mid = m.hero().transform().position();
    }
    // The input outlives this call, so a stick left at its end would push the hero in the next
    // jump of the same row. No frame runs before the position is read, so it is still the one from
    // the loop's last frame.
    m.input().setAxis("Horizontal", 0);
    r.to = m.hero().transform().position();
    return r;
}

const Mend kMends[] = {
    {"HeroHitsSoundInBothGameplayScenes",
     [](Play& m) {
         for (const char* mode : {"career", "story"}) {
             m.play(mode, 0);
             ASSERT_TRUE(m.health().fire) << mode;
             // The trace keeps growing while both modes are played, so the sound is counted before
             // and after the shot instead of expecting a fixed total.
             int before = m.traced("audio play " + m.health().fire->name);
             m.shot();
             EXPECT_EQ(m.traced("audio play " + m.health().fire->name), before + 1) << mode;
         }
     }},
    {"BladeHitsShowOnTheBarAndABladeToZeroOffersTheContinue",
     [](Play& m) {
         m.play("career", 2);
         m.run(2);
         // The blows take 100 points down to 70, 40 and 10. The panel must still be hidden at 10,
         // and the fourth blow must leave 0 and not -20.
         m.blade(30);
         EXPECT_EQ(m.health().Playerhealth, 70.0f);
         EXPECT_FLOAT_EQ(m.bar(), 0.7f);
         m.blade(30);
         m.blade(30);
         EXPECT_FALSE(m.active("HUD/ContinuePanel"));
         m.blade(30); // 10 left: the blade stops at 0
         EXPECT_EQ(m.health().Playerhealth, 0.0f);
         EXPECT_TRUE(m.active("HUD/ContinuePanel"));
         EXPECT_EQ(m.prefs->getInt("kelmoAd"), 1);
         m.blade(30); // down already: nothing more
         EXPECT_EQ(m.health().Playerhealth, 0.0f);
         EXPECT_NE(m.hero().getComponent<game::MeleeEquipmentManager>()->currentMeleeWeapon.get(),
                   nullptr)
             << "the hero keeps his sword";
     }},
    {"AContinueRestoresTheHeroFully",
     [](Play& m) {
         m.play("career", 2);
         m.run(2);
         // Three blows leave 10 points, low enough for the tint without ending the run; the fourth
         // then brings up the panel.
         for (int i = 0; i < 3; ++i)
             m.blade(30);
         m.frames(1);
         ASSERT_TRUE(m.active("HUD/Blood"));
         m.blade(30);
         ASSERT_TRUE(m.active("HUD/ContinuePanel"));
         // Grants the reward directly, with no ad in between. The hero's health is held twice, by
         // PlayerHealth and by the melee controller, so both are checked: restoring just one would
         // leave a full bar over a hero the controller still takes for hurt or dead.
         game::pause::p->reward();
         EXPECT_EQ(m.health().Playerhealth, 100.0f);
         EXPECT_FLOAT_EQ(m.bar(), 1.0f);
         EXPECT_FALSE(m.active("HUD/Blood")) << "the low-health tint clears";
         EXPECT_EQ(m.kit().currentHealth(), m.kit().maxHealth);
         EXPECT_FALSE(m.kit().isDead());
         // Each shot takes 2 points, so 36 of them take 72 from the restored 100. This shows that
         // the tint was reset and can still be triggered, not switched off for good.
         for (int i = 0; i < 36; ++i) // 28 left: the tint comes back
             m.shot();
         m.frames(1);
         EXPECT_TRUE(m.active("HUD/Blood"));
     }},
    {"JumpForceZeroIsTheAnimationOnly",
     [](Play& m) {
         // The forward value is 4 on purpose: with no force it must have no effect. The second
         // jump turns the values round, and force without a forward value must lift the hero and
         // bring him down where he started.
         JumpResult still = jump(m, 0, 4, true);
         EXPECT_LT(still.top, 1e-3f);
         EXPECT_LT((still.to - still.from).length(), 1e-3f) << "no push forward either";
         JumpResult up = jump(m, 4, 0, true);
         EXPECT_GT(up.top, 0.2f);
         EXPECT_LT(flatDistance(up.to, up.from), 1e-3f);
     }},
    {"JumpForwardAndAirControlAreRead",
     [](Play& m) {
         JumpResult pushed = jump(m, 4, 4, true);
         // No stick was moved, so the direction he faces after landing is still that of the jump.
         // The dot product counts only travel along it, and a sideways slide would not pass.
         Vec3 facing = m.hero().transform().forward();
         EXPECT_GT(eng::dot(pushed.to - pushed.from, facing), 1.0f);
         // The stick is pushed just after take-off.
         JumpResult steered = jump(m, 5, 0, true, 1);
         EXPECT_GT(flatDistance(steered.mid, steered.from), 0.5f) << "air control steers";
         JumpResult fixed = jump(m, 5, 0, false, 1);
         EXPECT_LT(flatDistance(fixed.mid, fixed.from), 1e-3f) << "no air control: no steering";
         // The stick is held throughout this jump, so movement after landing proves that the input
         // did reach the hero and that the still flight was not just a missing push.
         EXPECT_GT(flatDistance(fixed.to, fixed.mid), 0.5f) << "after landing the stick counts";
     }},
    {"DoorsBlockWhenClosedAndTheHeroStartsOutsideTheirVolume",
     [](Play& m) {
         m.play("career", 0);
         eng::GameObject* door = m.engine->find("Levels/Level01/Environment/Door");
         ASSERT_NE(door, nullptr);
         auto* sd = door->getComponent<game::SimpleDoor>();
         // A hero inside the volume of a door that opens by itself would set it moving within this
         // second. Opening is switched off only afterwards, so that the door stays shut while he
         // walks at it.
         m.run(1);
         EXPECT_FALSE(sd->isInTransition) << "the hero did not start inside the door's volume";
         sd->autoOpen = false;
         auto* walker = m.hero().getComponent<eng::ThirdPersonController>();
         Vec3 d = door->transform().position() - m.hero().transform().position();
         d.y = 0;
         walker->setMove(d.normalized());
         m.run(3);
         walker->clearMove();
         // Projected on the first direction, the distance left is positive while the hero is
         // before the door and negative once he is past it. Stopping half a unit short gives 0.5
         // and passes; ending one unit behind it gives -1 and fails.
         Vec3 left = door->transform().position() - m.hero().transform().position();
         left.y = 0;
         EXPECT_GT(eng::dot(left, d.normalized()), 0.3f) << "the closed leaf stops the hero";
     }},
    {"EnemiesDoNotWalkThroughAClosedDoor",
     [](Play& m) {
         // Straight at the hero, and along a path of the navigation mesh.
         for (bool navigate : {false, true}) {
             m.play("career", 0);
             eng::GameObject* door = m.engine->find("Levels/Level01/Environment/Door");
             door->getComponent<game::SimpleDoor>()->autoOpen = false;
             Vec3 at = door->transform().position();
             Vec3 n = door->transform().forward();
             Vec3 side = door->transform().right();
             // Hero and guard stand 2.5 units from the door on opposite sides of it, so the
             // straight line between them runs through the doorway.
             m.hero().transform().setPosition(at - n * 2.5f);
             eng::GameObject& guard = m.engine->createObject("Guard");
             guard.tag = "Enemy";
             guard.transform().setPosition(at + n * 2.5f);
             auto* capsule = guard.addComponent<eng::CapsuleCollider>();
             capsule->center = {0, 0.9f, 0};
             auto* rb = guard.addComponent<eng::Rigidbody>();
             rb->isKinematic = true;
             auto* ai = guard.addComponent<eng::MeleeAI>();
             // At 3 units a second the 5 units to the hero take under 2 seconds, so 240 frames
             // give the guard ample time to come through if nothing stops him.
             ai->moveSpeed = 3;
             ai->useNavigation = navigate;
             Vec3 last = guard.transform().position();
             bool throughTheDoorway = false;
             for (int i = 0; i < 240; ++i) {
                 m.frames(1);
                 Vec3 now = guard.transform().position();
                 // The signed distances from the door's plane, one frame ago and now; a change of
                 // sign means that the guard crossed it. Going from 0.1 to -0.05 at 0.4 to the
                 // side of the centre is a walk through the doorway, while the same crossing at
                 // 1.5 to the side is a way round and allowed.
                 float a = eng::dot(last - at, n), b = eng::dot(now - at, n);
                 // Crossing the door's plane between its posts.
                 if ((a > 0) != (b > 0) && std::fabs(eng::dot(now - at, side)) < 1.0f)
                     throughTheDoorway = true;
                 last = now;
             }
             // Shows that the guard really was after the hero; one that stood idle would also
             // never cross the doorway.
             EXPECT_EQ(ai->currentTarget(), &m.hero());
             EXPECT_FALSE(throughTheDoorway) << (navigate ? "on the mesh" : "straight");
             // A guard on the navigation mesh may reach the hero by another way and rightly end on
             // his side, so the final position is checked only for the straight walk.
             if (!navigate) {
                 EXPECT_GT(eng::dot(guard.transform().position() - at, n), 0.3f)
                     << "the leaf stops a guard that walks straight at the hero";
             }
         }
     }},
    {"TrainingDummiesAreRootsTaggedForTheSword",
     [](Play& m) {
         m.play("career", 2); // career level 3 has a training dummy
         eng::GameObject* dummy = m.engine->find("Level03Dummy");
         ASSERT_NE(dummy, nullptr);
         EXPECT_EQ(dummy->parent(), nullptr);
         EXPECT_TRUE(dummy->activeSelf());
         const auto& tags =
             m.hero().getComponent<game::MeleeEquipmentManager>()->hitProperts.hitDamageTags;
         EXPECT_NE(std::find(tags.begin(), tags.end(), dummy->tag), tags.end())
             << "the sword's tags hold the dummy's tag \"" << dummy->tag << "\"";
         auto* limb = dummy->find("Spine")->getComponent<game::CollisionMessage>();
         ASSERT_NE(limb, nullptr);
         EXPECT_EQ(limb->root.get(), dummy) << "contacts reach the dummy";
         // The other levels' dummies stay hidden.
         bool otherShown = false, otherFound = false;
         for (const auto& r : m.engine->roots())
             if (r->name == "Level11Dummy") {
                 otherFound = true;
                 otherShown = r->activeSelf();
             }
         // Without this, a missing or renamed dummy would leave otherShown false and the check
         // below would pass on nothing.
         EXPECT_TRUE(otherFound);
         EXPECT_FALSE(otherShown);
     }},
    {"ThePauseButtonIsNotLiveOverTheContinueAndGameOverPanels",
     [](Play& m) {
         m.play("career", 0);
         m.run(13);
         EXPECT_TRUE(m.active("HUD/PauseButton"));
         // At 2 points a shot, 50 shots use up exactly the full 100.
         for (int i = 0; i < 50; ++i)
             m.shot();
         m.frames(1);
         EXPECT_FALSE(m.active("HUD/PauseButton"));
         game::pause::p->pausemenu(); // a press some other way changes nothing
         EXPECT_EQ(m.engine->timeScale(), 1.0f);
         EXPECT_FALSE(m.active("HUD/PausePanel"));
         m.run(4); // the countdown runs out
         ASSERT_TRUE(m.active("HUD/GameOverPanel"));
         EXPECT_FALSE(m.active("HUD/PauseButton"));
     }},
    {"AContinueWithinHalfASecondOfDyingIsNotUndone",
     [](Play& m) {
         m.play("career", 0);
         m.run(2);
         for (int i = 0; i < 50; ++i)
             m.shot();
         m.frames(2); // the watch has scheduled its reminder
         // The reward event is handed to the ads manager by hand, so no ad has to run its course.
         // It must come after the two frames above: the case is a reminder already pending when
         // the hero is revived. The 4 seconds that follow outlast both the reminder and the
         // countdown.
         game::pause::p->cont();
         game::AdsManager::instance->OnRewardedAdReceivedRewardEvent("unit", eng::AdReward{},
                                                                     nullptr);
         m.run(4);
         EXPECT_FALSE(m.active("HUD/ContinuePanel"));
         EXPECT_FALSE(m.active("HUD/GameOverPanel"));
         EXPECT_EQ(m.health().Playerhealth, 100.0f);
     }},
    {"TheCountdownWaitsWhileTheRewardedAdIsOnScreen",
     [](Play& m) {
         m.play("career", 0); // the game runs on behind ads here
         m.run(5);
         for (int i = 0; i < 50; ++i)
             m.shot();
         m.engine->find("HUD/ContinuePanel/ContinueButton")->getComponent<eng::Button>()->press();
         ASSERT_TRUE(m.engine->service<eng::AdSdk>()->fullScreenAdShowing());
         // Read once the ad is up and compared for exact equality: the countdown must not move at
         // all, even though the game's frames go on for 2 seconds behind the ad.
         float left = m.engine->find("HUD/ContinuePanel")->getComponent<game::timer>()->timeLeft;
         m.run(2);
         EXPECT_EQ(m.engine->find("HUD/ContinuePanel")->getComponent<game::timer>()->timeLeft,
                   left);
     }},
    {"NextAfterPausingOnTheCompletionPanelDoesNotStartFrozen",
     [](Play& m) {
         m.play("career", 0);
         game::pause::p->CompleteLevel();
         m.run(2);
         ASSERT_TRUE(m.active("HUD/CompletePanel"));
         // Pausing stops time while the completion panel is up. The assertion makes sure of that
         // state, since a scale that was 1 all along would make the later checks meaningless.
         game::pause::p->pausemenu();
         ASSERT_EQ(m.engine->timeScale(), 0.0f);
         ASSERT_TRUE(eng::pressButton(*m.engine, "HUD/CompletePanel/NextButton"));
         m.frames(2);
         EXPECT_TRUE(m.active("Levels/Level02"));
         EXPECT_EQ(m.engine->timeScale(), 1.0f);
         // The other ways on from that panel.
         for (const char* b : {"ModesButton", "MenuButton"}) {
             game::pause::p->CompleteLevel();
             m.run(2);
             game::pause::p->pausemenu();
             ASSERT_EQ(m.engine->timeScale(), 0.0f);
             ASSERT_TRUE(
                 eng::pressButton(*m.engine, std::string("HUD/CompletePanel/GameComplete/") + b));
             m.frames(2);
             EXPECT_EQ(m.engine->timeScale(), 1.0f) << b;
             // The button has led away from the level, so it is loaded again for the next button
             // in the list to find a completion panel.
             m.play("career", 1);
         }
     }},
    {"TheInterstitialCountdownFollowsTheAdsClockNotTheWallClock",
     [](Play& m) {
         m.play("career", 0);
         m.run(13);
         auto* ads = dynamic_cast<eng::AdSdkStandIn*>(m.engine->service<eng::AdSdk>());
         ASSERT_NE(ads, nullptr);
         game::AdsManager::instance->ShowInterstitialAdIfReady();
         ASSERT_EQ(ads->fullScreenFormat(), eng::AdFormat::Interstitial);
         double full = ads->config().of(eng::AdFormat::Interstitial).onScreenSeconds;
         EXPECT_NEAR(ads->fullScreenSecondsLeft(), full, 1e-6);
         // Real time passes here without a single frame, so a countdown tied to the wall clock
         // would have lost 0.3 seconds. The run(1) after it must take off one second, however
         // quickly the frames are worked through.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         EXPECT_NEAR(ads->fullScreenSecondsLeft(), full, 1e-6) << "no frame, no time";
         m.run(1);
         EXPECT_NEAR(ads->fullScreenSecondsLeft(), full - 1, 1e-3);
     }},
    {"TheShowcaseCharacterWalksIntoItsSceneChangeBoxes",
     [](Play& m) {
         m.start("EffectsShowcase");
         m.frames(2);
         eng::GameObject* c = m.engine->find("Character");
         Vec3 from = c->transform().position();
         Vec3 box = m.engine->find("SceneChanger_Menu")->transform().position();
         // The character walks with the right stick (the arrow keys); aim for the box.
         for (int i = 0; i < 600 && m.engine->activeSceneName() == "EffectsShowcase"; ++i) {
             Vec3 d = box - m.engine->find("Character")->transform().position();
             // Within 0.2 units the axis rests at 0, which keeps the character from shaking to and
             // fro across the line: a gap of 1.5 pushes fully to one side, -1.5 to the other, and
             // 0.1 not at all.
             m.input().setAxis("RightStickHorizontal", d.x > 0.2f ? 1.f : d.x < -0.2f ? -1.f : 0.f);
             m.input().setAxis("RightStickVertical", d.z > 0.2f ? 1.f : d.z < -0.2f ? -1.f : 0.f);
             m.frames(1);
         }
         (void)from;
         EXPECT_EQ(m.engine->activeSceneName(), "MainMenu") << "the box leads to build index 1";
     }},
};

// The row's name replaces the plain index, so a single case can be picked by a filter, such as
// Shipped/Mends.Hold/HeroHitsSoundInBothGameplayScenes.
INSTANTIATE_TEST_SUITE_P(Shipped, Mends, ::testing::ValuesIn(kMends),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
