// Doors: opening time, side by the approach angle, side switching while the
// leaf moves, the closing wait and the abandoned closing, frozen time, the
// navigation obstacle; camera zones and the values they hand the hero.
#include "env_fixture.h"
#include "environment/doors.h"
#include "platform/input/input.h"
#include "platform/kit/melee_controller.h"
#include "platform/kit/nav_obstacle.h"
#include "platform/kit/third_person_controller.h"
#include "platform/kit/tp_camera.h"
#include "platform/nav/navmesh.h"
#include "platform/render/camera.h"

#include <cmath>

namespace {

using eng::Vec3;

// Builds one door with a pivot, a navigation obstacle and a trigger volume, and drives it mostly
// by calling its trigger methods directly, so that a test controls how many calls the door gets.
// The door then moves over the frames that follow. Some tests replace the engine and call SetUp
// again for a fresh door; the three pointers belong to the old engine until SetUp has set them
// anew, and so does every visitor made before.
class Doors : public EnvTest {
protected:
    game::SimpleDoor* door = nullptr;
    eng::GameObject* leaf = nullptr;
    eng::NavMeshObstacle* obstacle = nullptr;

    // A door at the origin facing +z with a trigger volume around the doorway.
    void SetUp() override {
        eng::GameObject& d = engine->createObject("Door");
        auto* box = d.addComponent<eng::BoxCollider>();
        box->isTrigger = true;
        box->size = {3, 3, 4};
        eng::GameObject& pivot = engine->createObject("Pivot", &d);
        leaf = &pivot;
        obstacle = engine->createObject("Blocker", &d).addComponent<eng::NavMeshObstacle>();
        door = d.addComponent<game::SimpleDoor>();
        // Has to be in place before the first frame, since a door that starts without a pivot
        // switches itself off.
        door->pivot.reset(&pivot);
        frames(1);
    }

    // Someone at `degrees` from the door's forward axis, `dist` metres away.
    // Outside the volume by default, so only the calls a test makes count.
    eng::Collider& visitor(float degrees, const std::string& tag = "Player", float dist = 5) {
        eng::GameObject& v = engine->createObject("Visitor");
        v.tag = tag;
        // 0 degrees is straight in front on +z, 90 is beside the door on +x and 180 is behind it.
        // The volume reaches only 2 along z and 1.5 along x, so the default distance of 5 is
        // outside it in any direction.
        float r = degrees * eng::kDeg2Rad;
        v.transform().setPosition({std::sin(r) * dist, 0, std::cos(r) * dist});
        auto* rb = v.addComponent<eng::Rigidbody>();
        rb->isKinematic = true;
        rb->useGravity = false;
        auto* s = v.addComponent<eng::SphereCollider>();
        s->radius = 0.3f;
        return *s;
    }
    void place(eng::Collider& v, float degrees, float dist = 5) {
        float r = degrees * eng::kDeg2Rad;
        v.transform().setPosition({std::sin(r) * dist, 0, std::cos(r) * dist});
    }
    // Measures the leaf from the actual rotation of the pivot, as a signed yaw, independently of
    // the angle the door reports about itself.
    float pivotYaw() const {
        Vec3 f = leaf->transform().localRotation() * Vec3::forward();
        return std::atan2(f.x, f.z) * eng::kRad2Deg;
    }
    // Runs frames of `dt` until the door is open (or `limit` frames).
    int framesUntilOpen(float dt, int limit = 200) {
        // Counts from 1, so the result is the number of frames run, including the one that
        // finished the opening. -1 means the door did not open within the limit.
        for (int i = 1; i <= limit; ++i) {
            frames(1, dt);
            if (door->isOpen) return i;
        }
        return -1;
    }
};

TEST_F(Doors, OneOpeningTakesPointFourFiveSecondsToNinetyDegrees) {
    EXPECT_TRUE(obstacle->enabled()) << "a closed leaf carves its doorway";
    EXPECT_TRUE(obstacle->carving);
    eng::Collider& hero = visitor(0);
    // A single call is enough to carry the whole opening; the frames below only let it run.
    door->onTriggerStay(hero);
    EXPECT_TRUE(door->isInTransition);
    EXPECT_TRUE(obstacle->enabled());
    // 90 degrees in 0.45 s is 200 degrees a second, or 10 for each frame of 0.05 s. Eight frames
    // give 80.
    frames(8, 0.05f);
    EXPECT_NEAR(door->leafAngle(), 80, 1e-3f);
    EXPECT_FALSE(door->isOpen);
    frames(1, 0.05f); // 9 × 0.05 s = 0.45 s
    EXPECT_EQ(door->leafAngle(), 90);
    EXPECT_TRUE(door->isOpen);
    EXPECT_FALSE(door->isInTransition);
    EXPECT_NEAR(pivotYaw(), 90, 1e-3f);
}

TEST_F(Doors, StandingInTheVolumeOpensFasterThroughPhysics) {
    engine->setFixedDeltaTime(0.02f);
    // At 1.5 the visitor is inside the volume, so physics keeps calling the door while he stands
    // there, instead of the one call made by the other tests.
    visitor(10, "Player", 1.5f);
    int n = framesUntilOpen(0.02f);
    ASSERT_GT(n, 0);
    // Has to beat the 0.45 s of a single call by more than 0.1 s, which at 0.02 s a frame means at
    // most 17 frames.
    EXPECT_LT(n * 0.02f, 0.45f - 0.1f) << n << " frames";
    EXPECT_EQ(door->leafAngle(), 90);
}

// Up to 55 degrees from the front the leaf opens to +90, and from 125 on, towards the back, to
// -90. In the band between, around the side of the door, it stays shut. The cases at 55, 65, 115
// and 125 close in on both borders.
TEST_F(Doors, SideFollowsTheApproachAngle) {
    struct Case {
        float degrees;
        float opensTo; // 0: does not open
    } cases[] = {{20, 90}, {55, 90}, {150, -90}, {125, -90}, {90, 0}, {65, 0}, {115, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Each case needs a closed door and a single visitor, so everything is built again.
        engine = makeEngine();
        SetUp();
        eng::Collider& hero = visitor(c.degrees);
        door->onTriggerStay(hero);
        // A full second, more than twice the opening time, so a door still at 0 is not merely
        // slow.
        frames(20, 0.05f);
        EXPECT_EQ(door->leafAngle(), c.opensTo);
        EXPECT_EQ(door->isOpen, c.opensTo != 0);
    }
}

TEST_F(Doors, OnlyTaggedCollidersMoveTheDoorAndADoorWithoutPivotNever) {
    eng::Collider& crate = visitor(0, "Untagged");
    door->onTriggerStay(crate);
    frames(20, 0.05f);
    EXPECT_EQ(door->leafAngle(), 0);

    engine = makeEngine();
    SetUp();
    engine->createObject("Door2");
    auto* bare = engine->find("Door2")->addComponent<game::SimpleDoor>();
    frames(1);
    // The door without a pivot has disabled itself during its first frame.
    EXPECT_FALSE(bare->enabled());
    // A direct call reaches the method although the component is disabled, so the method itself
    // must do nothing as well.
    bare->onTriggerStay(visitor(0));
    frames(20, 0.05f);
    EXPECT_FALSE(bare->isInTransition);
    EXPECT_FALSE(bare->isOpen);
}

TEST_F(Doors, BesideTheDoorNothingThenStepInFrontOpens) {
    eng::Collider& hero = visitor(90);
    door->onTriggerStay(hero);
    frames(5, 0.05f);
    EXPECT_FALSE(door->isInTransition);
    place(hero, 10);
    door->onTriggerStay(hero);
    // Nine frames is the full time of a fresh door, so the call from the side has left nothing
    // behind that speeds up or delays the opening.
    EXPECT_EQ(framesUntilOpen(0.05f), 9);
}

TEST_F(Doors, ClosingWaitsThenRunsAndReopensWhenSomeoneIsBackInside) {
    eng::Collider& hero = visitor(0);
    door->onTriggerStay(hero);
    frames(9, 0.05f);
    ASSERT_TRUE(door->isOpen);

    // Leaving only starts the wait. The door still counts as open and not in transition until the
    // leaf really moves.
    door->onTriggerExit(hero);
    frames(19, 0.05f); // 0.95 s: still waiting
    EXPECT_EQ(door->leafAngle(), 90);
    EXPECT_FALSE(door->isInTransition);
    EXPECT_TRUE(door->isOpen);
    // Back inside during the wait: nothing until the closing starts moving.
    door->onTriggerStay(hero);
    EXPECT_FALSE(door->isInTransition);
    // Brings the total to 21 frames or 1.05 s, just past the wait, so the leaf has begun to close.
    frames(2, 0.05f);
    EXPECT_TRUE(door->isInTransition);
    EXPECT_LT(door->leafAngle(), 90);
    float closingAt = door->leafAngle();

    door->onTriggerStay(hero); // the closing is abandoned at its next step
    // This call does not turn the leaf round itself. It raises stop, which the running closing
    // picks up at its next step, where it gives up and clears the flag without moving the leaf.
    EXPECT_TRUE(door->stop);
    EXPECT_FALSE(door->isOpen);
    frames(1, 0.05f);
    EXPECT_EQ(door->leafAngle(), closingAt);
    EXPECT_FALSE(door->stop);
    EXPECT_TRUE(door->isInTransition) << "stays set after an abandoned closing";
    EXPECT_TRUE(obstacle->enabled());

    // Opening takes a further call, made after the closing has given up. It has to work although
    // isInTransition is still set, or the door would hang half closed.
    door->onTriggerStay(hero);
    EXPECT_GT(framesUntilOpen(0.05f), 0);
    EXPECT_EQ(door->leafAngle(), 90);
    EXPECT_FALSE(door->isInTransition);
}

// A visitor returning from behind asks for the other side. After 5 frames the leaf is at 40 and
// still opens to its old side; after 7 it is at 20, near enough to closed to swing over to -90.
// The limit lies between these two angles.
TEST_F(Doors, ClosingLeafSwitchesSideOnlyUnderAngleToInvert) {
    struct Case {
        int closingFrames; // 10° a frame from 90°
        float reopensTo;
    } cases[] = {{5, 90}, {7, -90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closingFrames);
        engine = makeEngine();
        SetUp();
        door->timeToClose = 0;
        eng::Collider& hero = visitor(0);
        door->onTriggerStay(hero);
        frames(9, 0.05f);
        door->onTriggerExit(hero); // a wait of 0: it moves from the next frame on
        frames(c.closingFrames, 0.05f);
        EXPECT_NEAR(door->leafAngle(), 90 - 10.0f * c.closingFrames, 1e-3f);

        place(hero, 160);          // back in, from behind
        door->onTriggerStay(hero); // abandons the closing
        // The two calls need a frame between them: the first only raises stop, and the closing
        // must take its step to give up before the second call can open the door.
        frames(1, 0.05f);
        door->onTriggerStay(hero); // opens
        frames(1, 0.05f);
        if (c.reopensTo < 0) {
            EXPECT_EQ(door->leafAngle(), 0) << "first step clamps to closed";
        } else {
            // 40 degrees left from the closing plus one opening step of 10.
            EXPECT_NEAR(door->leafAngle(), 50, 1e-3f) << "keeps its side";
        }
        frames(20, 0.05f);
        EXPECT_EQ(door->leafAngle(), c.reopensTo);
        EXPECT_TRUE(door->isOpen);
    }
}

TEST_F(Doors, MovingDoorFreezesWhileTimeStandsStill) {
    eng::Collider& hero = visitor(0);
    door->onTriggerStay(hero);
    frames(3, 0.05f);
    engine->setTimeScale(0);
    frames(30, 0.05f);
    // Three frames of 10 degrees ran before time stopped, and the 30 after it add nothing.
    EXPECT_NEAR(door->leafAngle(), 30, 1e-3f);
    engine->setTimeScale(1);
    // The remaining 60 degrees take six frames, so the opening resumes where it stood and does not
    // start over.
    EXPECT_EQ(framesUntilOpen(0.05f), 6);

    door->timeToClose = 1;
    door->onTriggerExit(hero);
    engine->setTimeScale(0);
    // Three seconds of frames against a wait of 1 s: only the stopped game time holds the closing
    // back.
    frames(60, 0.05f);
    EXPECT_FALSE(door->isInTransition) << "the closing wait is game time too";
}

TEST_F(Doors, ObstacleStaysOnThroughOpeningAndClosing) {
    eng::Collider& hero = visitor(0);
    door->timeToClose = 0;
    door->onTriggerStay(hero);
    frames(9, 0.05f);
    // Nine frames have opened the door fully. The obstacle is left enabled even then, so its
    // enabled state does not tell whether the door is open.
    EXPECT_TRUE(obstacle->enabled());
    door->onTriggerExit(hero);
    frames(5, 0.05f);
    EXPECT_TRUE(obstacle->enabled());
    // 15 frames of closing in all, where 9 are enough for 90 degrees.
    frames(10, 0.05f);
    EXPECT_EQ(door->leafAngle(), 0);
    EXPECT_FALSE(door->isOpen);
    EXPECT_FALSE(door->isInTransition);
    EXPECT_TRUE(obstacle->enabled()) << "closed again, the leaf carves the doorway";
}

// The game's door in a wall whose only other way across is far to the east:
// a guard's path runs round while the door is closed and through it once open.
class DoorNavigation : public ::testing::Test {
protected:
    // Loads the real game project, so the door under test has the sizes, children and settings of
    // the game's own template.
    eng::Engine engine{eng::loadProject(GAME_SOURCE_DIR "/scenes")};

    void box(Vec3 pos, Vec3 size) {
        eng::GameObject& o = engine.createObject("Box");
        o.transform().setPosition(pos);
        o.addComponent<eng::BoxCollider>()->size = size;
    }
    // The starting point is passed in separately, so the total is right whether or not the path
    // repeats it as its first point.
    static float length(const std::vector<Vec3>& path, Vec3 from) {
        float l = 0;
        for (const Vec3& p : path) {
            l += eng::distance(from, p);
            from = p;
        }
        return l;
    }
};

TEST_F(DoorNavigation, AClosedDoorSendsTheGuardRoundAndAnOpenOneLetsHimThrough) {
    // A floor with its top at y = 0. The two wall pieces leave a gap of 2 for the door and end at
    // x = 10, while the floor goes on to 15 as the way round.
    box({0, -0.5f, 0}, {30, 1, 30});
    box({-8, 1, 0}, {14, 2, 0.25f});  // x -15 … -1
    box({5.5f, 1, 0}, {9, 2, 0.25f}); // x 1 … 10, open beyond
    eng::GameObject* d = engine.instantiate(
        eng::TemplateRef{"Door", &engine.templatePrototype("Door")}, {0, 0, 0}, eng::Quat{});
    ASSERT_NE(d, nullptr);
    auto* door = d->getComponent<game::SimpleDoor>();
    ASSERT_NE(door, nullptr);
    // A frame of length 0 starts the door's components without moving time on, so the obstacle is
    // known before the mesh is built.
    engine.runFrame(0);
    ASSERT_NE(door->navMeshObstacle.get(), nullptr);
    eng::NavMeshWorld& nav = eng::NavMeshWorld::of(engine);
    // Built once, with walls, floor and closed door in place. It is not built again below, so the
    // later changes of route come from the door's obstacle alone.
    ASSERT_TRUE(nav.build()) << nav.failure();

    const Vec3 from{0, 0, -5}, to{0, 0, 5};
    std::vector<Vec3> path;
    ASSERT_TRUE(nav.findPath(from, to, path));
    // The end of the path is checked as well, so that a path stopping short of the goal does not
    // count as arriving.
    ASSERT_LT(eng::distance(path.back(), to), 0.3f);
    float closed = length(path, from);
    bool east = false;
    for (const Vec3& p : path)
        east = east || p.x > 9.5f;
    EXPECT_TRUE(east) << "the path must go round the wall's end, not through the leaf";
    // Straight across is 10. Round the wall's end at x = 10 it is twice the root of 125, about
    // 22.4, so the limits of 20 and 11 keep the two routes well apart.
    EXPECT_GT(closed, 20);

    // The hero opens it from in front, as he walks up.
    eng::GameObject& hero = engine.createObject("Hero");
    hero.tag = "Player";
    hero.transform().setPosition({0, 0, 1});
    auto* c = hero.addComponent<eng::SphereCollider>();
    // The call is repeated each frame, as physics would do for someone standing in the doorway,
    // for at most one second.
    for (int i = 0; i < 60 && !door->isOpen; ++i) {
        door->onTriggerStay(*c);
        engine.runFrame(1 / 60.f);
    }
    ASSERT_TRUE(door->isOpen);
    ASSERT_TRUE(nav.findPath(from, to, path));
    EXPECT_LT(eng::distance(path.back(), to), 0.3f);
    EXPECT_LT(length(path, from), 11) << "straight through the open doorway";

    // Closed again, the way through is shut.
    door->onTriggerExit(*c);
    // Two seconds, to cover both the wait before closing and the closing itself.
    for (int i = 0; i < 120; ++i)
        engine.runFrame(1 / 60.f);
    ASSERT_FALSE(door->isOpen);
    ASSERT_TRUE(nav.findPath(from, to, path));
    EXPECT_GT(length(path, from), 20);
}

// ---------------------------------------------------------------- camera zones

class CameraZones : public EnvTest {
protected:
    eng::GameObject* hero = nullptr;
    eng::MeleeController* input = nullptr;
    eng::TPCamera* camera = nullptr;

    // Gives the camera a list with one fixed angle and one fixed point view that has the look
    // point "Corner", so zones can ask for them by name. The hero carries the MeleeController into
    // which the zones write, and the camera follows him as its target.
    void SetUp() override {
        eng::GameObject& cam = engine->createObject("Main Camera");
        cam.tag = "MainCamera";
        cam.addComponent<eng::Camera>();
        camera = cam.addComponent<eng::TPCamera>();
        auto list = std::make_shared<eng::TPCameraListData>();
        eng::TPCameraState fixedAngle("FixedAngle");
        fixedAngle.cameraMode = eng::TPCameraMode::FixedAngle;
        eng::TPCameraState balcony("Balcony");
        balcony.cameraMode = eng::TPCameraMode::FixedPoint;
        eng::LookPoint corner;
        corner.pointName = "Corner";
        corner.positionPoint = {3, 4, 5};
        balcony.lookPoints = {corner};
        list->tpCameraStates.push_back(fixedAngle);
        list->tpCameraStates.push_back(balcony);
        camera->cameraListData = {"Zones", list};

        hero = &engine->createObject("Hero");
        hero->tag = "Player";
        hero->transform().setPosition({0, 0, -10});
        auto* rb = hero->addComponent<eng::Rigidbody>();
        rb->isKinematic = true;
        rb->useGravity = false;
        hero->addComponent<eng::CapsuleCollider>();
        input = hero->addComponent<eng::MeleeController>();
        camera->target.reset(hero);
    }
    // Leaves smoothTransition and keepDirection at their defaults, which are both true; a test
    // that wants otherwise changes them on the returned zone before running a frame.
    game::TriggerChangeCameraState& zone(Vec3 at, std::string state, std::string point) {
        eng::GameObject& z = engine->createObject("Zone");
        z.transform().setPosition(at);
        z.transform().setLocalScale({4, 4, 4});
        z.addComponent<eng::BoxCollider>()->isTrigger = true;
        auto* c = z.addComponent<game::TriggerChangeCameraState>();
        c->cameraState = std::move(state);
        c->customCameraPoint = std::move(point);
        return *c;
    }
    void walkTo(Vec3 p) {
        hero->transform().setPosition(p);
        frames(2, 0.02f);
    }
};

TEST_F(CameraZones, EnteringWritesTheZonesValuesAndAnEmptyStateGoesBackToNormal) {
    game::TriggerChangeCameraState& fixed = zone({0, 0, 0}, "FixedAngle", "");
    fixed.smoothTransition = false;
    fixed.keepDirection = false;
    zone({10, 0, 0}, "Balcony", "Corner");
    zone({20, 0, 0}, "", "");
    frames(1);
    EXPECT_EQ(camera->currentStateName(), "Default");

    // The zone only writes its wishes into the hero's controller. The camera's state name is
    // checked as well, to show that the request has been carried through to it.
    walkTo({0, 0, 0});
    EXPECT_EQ(input->customCameraState, "FixedAngle");
    EXPECT_EQ(input->customlookAtPoint, "");
    EXPECT_TRUE(input->changeCameraState);
    EXPECT_FALSE(input->smoothCameraState);
    EXPECT_FALSE(input->keepDirection);
    EXPECT_EQ(camera->currentStateName(), "FixedAngle");

    walkTo({10, 0, 0});
    EXPECT_EQ(input->customCameraState, "Balcony");
    EXPECT_EQ(input->customlookAtPoint, "Corner");
    EXPECT_TRUE(input->changeCameraState);
    // This zone kept its defaults, so both flags must go back to true and not stay at the false
    // written by the zone before.
    EXPECT_TRUE(input->smoothCameraState);
    EXPECT_TRUE(input->keepDirection);
    EXPECT_EQ(camera->currentStateName(), "Balcony");
    ASSERT_NE(camera->currentPoint(), nullptr);
    EXPECT_EQ(camera->currentPoint()->pointName, "Corner");

    walkTo({0, 0, -10}); // leaving changes nothing
    EXPECT_EQ(input->customCameraState, "Balcony");
    EXPECT_EQ(camera->currentStateName(), "Balcony");

    walkTo({20, 0, 0});
    // An empty state clears the request flag, and with that the camera returns to its default
    // state.
    EXPECT_FALSE(input->changeCameraState);
    EXPECT_EQ(camera->currentStateName(), "Default");
}

// keepDirection: walking into a fixed-angle zone, the hero walks on the way he
// went until the stick is let go; a zone without it hands him the new camera's way.
TEST_F(CameraZones, KeepDirectionHoldsTheWalkingDirectionThroughTheCut) {
    auto* walker = hero->addComponent<eng::ThirdPersonController>();
    // There is no floor in this scene, so with gravity the walker would fall out of the zones.
    walker->gravity = 0;
    zone({0, 0, 0}, "FixedAngle", "").keepDirection = true;
    zone({10, 0, 0}, "Balcony", "Corner").keepDirection = false;
    eng::Input::of(*engine).setAxis("Vertical", 1);
    // The stick is already pushed for a frame before the cut, so there is a walking direction to
    // hold on to.
    frames(1);
    walkTo({0, 0, 0});
    EXPECT_EQ(camera->currentStateName(), "FixedAngle");
    // The hold lasts while the stick stays pushed; one frame with the axis at 0 is enough to end
    // it.
    EXPECT_TRUE(walker->moveBasisHeld());
    eng::Input::of(*engine).setAxis("Vertical", 0);
    frames(1);
    EXPECT_FALSE(walker->moveBasisHeld());
    eng::Input::of(*engine).setAxis("Vertical", 1);
    walkTo({10, 0, 0});
    EXPECT_EQ(camera->currentStateName(), "Balcony");
    // The stick is pushed here too, so the only reason for not holding the direction is the zone's
    // keepDirection being false.
    EXPECT_FALSE(walker->moveBasisHeld());
}

TEST_F(CameraZones, OtherCollidersChangeNothing) {
    zone({0, 0, 0}, "FixedAngle", "");
    // A plain body without the hero's tag or controller. It starts outside the zone and is moved
    // in, so a real entry takes place while the hero stays away.
    eng::GameObject& crate = engine->createObject("Crate");
    crate.transform().setPosition({0, 0, -10});
    auto* rb = crate.addComponent<eng::Rigidbody>();
    rb->isKinematic = true;
    crate.addComponent<eng::SphereCollider>();
    frames(1);
    crate.transform().setPosition({0, 0, 0});
    frames(3, 0.02f);
    EXPECT_FALSE(input->changeCameraState);
    EXPECT_EQ(input->customCameraState, "");
    EXPECT_EQ(camera->currentStateName(), "Default");
}

} // namespace
