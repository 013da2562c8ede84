// Lock-on: the search, announcing start and end, moving on when the locked
// target dies, changing targets, and the aim marker's place and visibility.
#include "character/lock_on_target_control.h"
#include "env_fixture.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "test_character.h"

#include <cmath>

namespace {

using eng::Vec2;
using eng::Vec3;

// Puts the lock-on control, a camera and a message probe on one object, so that the probe receives
// what the control announces. Enemies are added by each test, which then runs a frame before
// locking on.
class LockOn : public EnvTest {
protected:
    eng::GameObject* cam = nullptr;
    game::LockOnTargetControl* lock = nullptr;
    MessageProbe* probe = nullptr;
    eng::Canvas* canvas = nullptr;
    eng::RectTransform* marker = nullptr;

    // A camera at (0, 1, -10) looking along +z, with the marker on a canvas.
    void SetUp() override {
        cam = &engine->createObject("Main Camera");
        cam->tag = "MainCamera";
        cam->transform().setPosition({0, 1, -10});
        cam->addComponent<eng::Camera>();
        probe = cam->addComponent<MessageProbe>();
        lock = cam->addComponent<game::LockOnTargetControl>();
        eng::GameObject& c = engine->createObject("HUD");
        canvas = c.addComponent<eng::Canvas>();
        eng::GameObject& m = engine->createObject("Aim", &c);
        marker = m.addComponent<eng::RectTransform>();
        lock->aimCanvas.reset(canvas);
        lock->aimImage.reset(marker);
        // With no extra height the marker aims at the centre of the target's bounds.
        lock->spriteHeight = 0;
        lock->range = 30;
    }
    TestCharacter& enemy(const std::string& name, Vec3 at, const std::string& tag = "Enemy") {
        eng::GameObject& e = engine->createObject(name);
        e.tag = tag;
        e.transform().setPosition(at);
        // The collider gives the target its bounds, here a box 1 unit on a side.
        e.addComponent<eng::SphereCollider>()->radius = 0.5f;
        return *e.addComponent<TestCharacter>();
    }
    eng::Transform* target() const { return lock->currentTarget(); }
};

TEST_F(LockOn, WithNoPossibleTargetNothingIsAnnounced) {
    enemy("Far", {0, 1, 40});             // out of range
    enemy("Ally", {0, 1, 0}, "Untagged"); // wrong tag
    enemy("Aside", {30, 1, 5});           // off screen
    enemy("Behind", {0, 1, -15});         // behind the camera
    // This one and the next stand in view about 10 m ahead, so it is their state alone that rules
    // them out.
    enemy("Limp", {1, 1, 0}).limp = true; // ragdolled
    enemy("Dead", {-1, 1, 0}).health = 0; // no health
    frames(1);
    cam->sendMessage("UpdateLockOn", true);
    // Being in lock-on and having announced a target are separate states: the mode is on here
    // although the search found nobody.
    EXPECT_TRUE(lock->inLockOn());
    EXPECT_EQ(target(), nullptr);
    EXPECT_FALSE(lock->announced());
    EXPECT_TRUE(probe->log.empty());
    // The mode stays on during these frames, and still nothing may be announced without a target.
    frames(3);
    EXPECT_TRUE(probe->log.empty());
}

TEST_F(LockOn, ObstacleLayersHideTargetsButTheTargetItselfDoesNot) {
    lock->layerOfObstacles = 1u << 8;
    enemy("Hidden", {0, 1, 5});
    eng::GameObject& wall = engine->createObject("Wall");
    wall.layer = 8;
    wall.transform().setPosition({0, 1, 0});
    wall.addComponent<eng::BoxCollider>()->size = {2, 2, 0.2f};
    // The line of sight to x = 4 crosses the wall's plane at 4 × 10 / 15, about 2.7, well past the
    // wall's edge at x = 1.
    TestCharacter& seen = enemy("Seen", {4, 1, 5});
    seen.gameObject().layer = 8; // on an obstacle layer itself
    frames(1);
    lock->UpdateLockOn(true);
    ASSERT_EQ(lock->targets().size(), 1u);
    EXPECT_EQ(target(), &seen.transform());
}

TEST_F(LockOn, LockingOnTakesTheTargetNearestTheViewCentreAndUnlockingForgetsIt) {
    // Created first but farther from the centre, so picking by creation order would fail the test.
    enemy("Left", {-3, 1, 5});
    TestCharacter& centre = enemy("Centre", {0.5f, 1, 5});
    frames(1);
    lock->UpdateLockOn(true);
    EXPECT_EQ(target(), &centre.transform());
    EXPECT_TRUE(lock->announced());
    ASSERT_EQ(probe->log, (std::vector<std::string>{"Set"}));
    EXPECT_EQ(probe->targets[0], &centre.transform());

    lock->UpdateLockOn(true); // already locked: no second announcement
    EXPECT_EQ(probe->log.size(), 1u);

    lock->UpdateLockOn(false);
    EXPECT_EQ(target(), nullptr);
    EXPECT_FALSE(lock->announced());
    EXPECT_EQ(probe->log, (std::vector<std::string>{"Set", "Clear"}));
}

TEST_F(LockOn, LockedTargetsDeathMovesToTheNextInTheSameFrame) {
    TestCharacter& first = enemy("First", {0, 1, 5});
    TestCharacter& second = enemy("Second", {2, 1, 5});
    frames(1);
    lock->UpdateLockOn(true);
    ASSERT_EQ(target(), &first.transform());
    frames(1);
    // Kept to show afterwards that the marker really moved to the right.
    Vec2 onFirst = marker->anchoredPosition;

    first.health = 0;
    frames(1);
    // A listener sees one target replaced by another, without being told that lock-on ended.
    EXPECT_EQ(probe->log, (std::vector<std::string>{"Set", "Set"})) << "no clear in between";
    EXPECT_EQ(probe->targets.back(), &second.transform());
    EXPECT_EQ(target(), &second.transform());
    EXPECT_TRUE(lock->announced());
    // The marker must already fit the new target in the frame of the change, not one frame later.
    Vec2 expected = eng::LockOnBase::markerPoint(second.gameObject(), *canvas,
                                                 *cam->getComponent<eng::Camera>(), 0);
    EXPECT_FLOAT_EQ(marker->anchoredPosition.x, expected.x);
    EXPECT_GT(marker->anchoredPosition.x, onFirst.x);
}

TEST_F(LockOn, LastTargetsDeathClearsOnceAndHidesTheMarkerInTheSameFrame) {
    lock->hideSprite = true;
    TestCharacter& only = enemy("Only", {0, 1, 5});
    frames(1);
    EXPECT_FALSE(marker->gameObject().activeSelf()) << "hidden while nothing is locked";
    lock->UpdateLockOn(true);
    // The marker is updated during a frame, so its visibility is checked after one has run.
    frames(1);
    EXPECT_TRUE(marker->gameObject().activeSelf());

    only.limp = true; // ragdolled counts as not alive
    frames(1);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"Set", "Clear"}));
    EXPECT_FALSE(marker->gameObject().activeSelf());
    EXPECT_FALSE(lock->announced());
    frames(5);
    EXPECT_EQ(probe->log.size(), 2u) << "cleared once";
}

TEST_F(LockOn, WithHideSpriteClearTheMarkerStaysVisibleAtTheCanvasCentreWhenUnlocked) {
    // Right of and above the view axis, so both marker coordinates must become positive.
    TestCharacter& e = enemy("Enemy", {3, 2, 5});
    frames(1);
    EXPECT_TRUE(marker->gameObject().activeSelf());
    EXPECT_EQ(marker->anchoredPosition, (Vec2{0, 0}));
    lock->UpdateLockOn(true);
    frames(1);
    EXPECT_GT(marker->anchoredPosition.x, 0);
    EXPECT_GT(marker->anchoredPosition.y, 0);
    // Here the target is removed altogether instead of dying. The result is the same single Clear,
    // and the marker returns to the centre.
    e.gameObject().engine().destroy(e.gameObject());
    frames(2);
    EXPECT_TRUE(marker->gameObject().activeSelf());
    EXPECT_EQ(marker->anchoredPosition, (Vec2{0, 0}));
    EXPECT_EQ(probe->log, (std::vector<std::string>{"Set", "Clear"}));
}

TEST_F(LockOn, MarkerPointIsTheCanvasCentreAtTheViewCentreAndRisesWithSpriteHeight) {
    TestCharacter& e = enemy("Enemy", {0, 1, 0}); // 10 m ahead, on the view axis
    auto& camera = *cam->getComponent<eng::Camera>();
    Vec2 p = eng::LockOnBase::markerPoint(e.gameObject(), *canvas, camera, 0);
    EXPECT_NEAR(p.x, 0, 1e-3f);
    EXPECT_NEAR(p.y, 0, 1e-3f);
    // Raised by 0.5 × the bounds' diagonal (√3 for a unit sphere's box); half
    // the view spans 10 × tan 30° at 10 m and half the canvas 360 units.
    Vec2 raised = eng::LockOnBase::markerPoint(e.gameObject(), *canvas, camera, 0.5f);
    float h = 0.5f * std::sqrt(3.0f);
    EXPECT_NEAR(raised.x, 0, 1e-3f);
    // The diagonal adds 0.866, so this comes to 360 × 0.866 / 5.774, about 54 units.
    EXPECT_NEAR(raised.y, 360 * h / (10 * std::tan(30 * eng::kDeg2Rad)), 1e-2f);
}

// Targets are ordered by distance from the view centre: 0, 2 and 3 units to the side give C, R, L.
// Steps of 1 or -1 move through that order and wrap at both ends.
TEST_F(LockOn, ChangeTargetWrapsAroundAndWaitsForTheChangeTime) {
    lock->timeToChangeTarget = 0.5f;
    TestCharacter& c = enemy("C", {0, 1, 5});
    TestCharacter& r = enemy("R", {2, 1, 5});
    TestCharacter& l = enemy("L", {-3, 1, 5});
    frames(1);
    lock->ChangeTarget(1);
    EXPECT_TRUE(probe->log.empty()) << "not in lock-on";
    lock->UpdateLockOn(true);
    ASSERT_EQ(target(), &c.transform()); // order: C, R, L

    // The first change after locking on does not have to wait.
    cam->sendMessage("ChangeTarget", -1); // from the first to the last
    EXPECT_EQ(target(), &l.transform());
    lock->ChangeTarget(1);
    EXPECT_EQ(target(), &l.transform()) << "too soon";
    // 31 frames of 1/60 s are about 0.517 s, just past the change time of 0.5 s.
    frames(31);
    lock->ChangeTarget(1); // from the last to the first
    EXPECT_EQ(target(), &c.transform());
    frames(31);
    lock->ChangeTarget(1);
    EXPECT_EQ(target(), &r.transform());
    // C on locking, then L, C and R. The refused change left no entry.
    ASSERT_EQ(probe->targets.size(), 4u);
    EXPECT_EQ(probe->targets[1], &l.transform());

    engine->destroy(l.gameObject());
    engine->destroy(c.gameObject());
    // About 0.67 s, longer than the change time, so the refusal below comes from having a single
    // target and not from the wait.
    frames(40);
    std::size_t before = probe->log.size();
    lock->ChangeTarget(1);
    EXPECT_EQ(probe->log.size(), before) << "one target: nothing to change to";
}

TEST_F(LockOn, StopLockOnForgetsAndWithoutACameraTheComponentDisablesItself) {
    enemy("E", {0, 1, 5});
    frames(1);
    lock->UpdateLockOn(true);
    // Unlike a target's death, this leaves lock-on mode itself as well.
    lock->StopLockOn();
    EXPECT_FALSE(lock->announced());
    EXPECT_FALSE(lock->inLockOn());
    EXPECT_EQ(target(), nullptr);

    // The scene still holds the main camera, so what counts is a camera on the component's own
    // object.
    eng::GameObject& bare = engine->createObject("NoCamera");
    auto* l = bare.addComponent<game::LockOnTargetControl>();
    frames(1);
    EXPECT_FALSE(l->enabled());
}

} // namespace
