/*
 * Checks how TPCamera picks a state by name, moves from one state to the next and places itself
 * around its target. The plain tests cover default values and lookup on lists built by hand.
 * CameraFixture adds an engine with a hero, a camera that targets it and a list holding Default,
 * Fixed and Gate. Its tests change state, point or angles, run frames with step() so that the
 * camera can act, then read its angles and transform.
 */
#include "platform/kit/tp_camera.h"

#include <gtest/gtest.h>

using eng::TPCameraListData;
using eng::TPCameraMode;
using eng::TPCameraState;

namespace {

TEST(CameraStates, NewListHoldsOneDefaultStateWithTheDefaults) {
    TPCameraListData list;
    EXPECT_TRUE(list.Name.empty());
    ASSERT_EQ(list.tpCameraStates.size(), 1u);
    const TPCameraState& s = list.tpCameraStates[0];
    EXPECT_EQ(s.Name, "Default");
    EXPECT_FLOAT_EQ(s.forward, -1);
    EXPECT_FLOAT_EQ(s.right, 0.35f);
    EXPECT_FLOAT_EQ(s.defaultDistance, 1.5f);
    EXPECT_FLOAT_EQ(s.minDistance, 0.5f);
    EXPECT_FLOAT_EQ(s.maxDistance, 3);
    EXPECT_FLOAT_EQ(s.height, 1.5f);
    EXPECT_FLOAT_EQ(s.smoothFollow, 10);
    EXPECT_FLOAT_EQ(s.yMinLimit, -40);
    EXPECT_FLOAT_EQ(s.yMaxLimit, 80);
    EXPECT_FLOAT_EQ(s.xMinLimit, -360);
    EXPECT_FLOAT_EQ(s.xMaxLimit, 360);
    EXPECT_FLOAT_EQ(s.cullingHeight, 1);
    EXPECT_FLOAT_EQ(s.cullingMinDist, 0.1f);
    EXPECT_FALSE(s.useZoom);
    EXPECT_EQ(s.cameraMode, TPCameraMode::FreeDirectional);
    EXPECT_TRUE(s.lookPoints.empty());
    eng::LookPoint p;
    EXPECT_TRUE(p.pointName.empty());
    EXPECT_FALSE(p.freeRotation);
}

TEST(CameraStates, LookupByExactNameElseTheFirstStateElseNull) {
    TPCameraListData list;
    // "Wide" comes first on purpose, so the tests can tell a fallback to the first entry from a
    // fallback to the one named "Default".
    list.tpCameraStates = {TPCameraState("Wide"), TPCameraState("Default"), TPCameraState("Close")};
    list.tpCameraStates[2].height = 0.8f;
    EXPECT_EQ(eng::TPCamera::lookup(&list, "Close").height, 0.8f);
    EXPECT_EQ(eng::TPCamera::lookup(&list, "close").Name, "Wide"); // case matters
    EXPECT_EQ(eng::TPCamera::lookup(&list, "Nowhere").Name, "Wide");
    // With no list at all the result is a state named "Null" that still has usable default
    // distances.
    TPCameraState null = eng::TPCamera::lookup(nullptr, "Default");
    EXPECT_EQ(null.Name, "Null");
    EXPECT_FLOAT_EQ(null.defaultDistance, 1.5f);

    TPCameraState s("Gate");
    EXPECT_EQ(eng::TPCamera::lookupPoint(s, "A"), nullptr);
    s.lookPoints.resize(2);
    s.lookPoints[0].pointName = "A";
    s.lookPoints[1].pointName = "B";
    // The result points into the state's own vector, so it is lost once lookPoints is resized or
    // the state goes away.
    EXPECT_EQ(eng::TPCamera::lookupPoint(s, "B"), &s.lookPoints[1]);
    EXPECT_EQ(eng::TPCamera::lookupPoint(s, "C"), &s.lookPoints[0]);
}

class CameraFixture : public ::testing::Test {
protected:
    eng::Engine engine;
    eng::GameObject* hero = nullptr;
    eng::TPCamera* cam = nullptr;
    std::shared_ptr<TPCameraListData> list = std::make_shared<TPCameraListData>();

    void SetUp() override {
        hero = &engine.createObject("Hero");
        cam = engine.createObject("Camera").addComponent<eng::TPCamera>();
        cam->target.reset(hero);
        cam->cullingLayer = 0;
        // The new list already holds one state, so the order becomes Default, Fixed, Gate, and
        // unknown names fall back to Default.
        list->tpCameraStates.push_back(TPCameraState("Fixed"));
        list->tpCameraStates.back().cameraMode = TPCameraMode::FixedAngle;
        list->tpCameraStates.back().fixedAngle = {90, 20};
        list->tpCameraStates.push_back(TPCameraState("Gate"));
        auto& gate = list->tpCameraStates.back();
        gate.cameraMode = TPCameraMode::FixedPoint;
        gate.lookPoints.resize(2);
        // The fields are name, position, angles and free rotation. Low keeps its own 10 degrees of
        // pitch, while High is free to turn towards the hero.
        gate.lookPoints[0] = {"Low", {1, 2, 3}, {10, 0, 0}, false};
        gate.lookPoints[1] = {"High", {0, 9, 0}, {}, true};
        cam->cameraListData.asset = list;
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(0.02f);
    }
};

TEST_F(CameraFixture, StartsInDefaultAndSwitchesByName) {
    step();
    EXPECT_EQ(cam->currentStateName(), "Default");
    // With false the switch is immediate and one frame is enough to see it; true asks for a blend
    // over several frames.
    cam->changeState("Fixed", false);
    step();
    EXPECT_EQ(cam->currentStateName(), "Fixed");
    EXPECT_FLOAT_EQ(cam->yaw(), 90);
    EXPECT_FLOAT_EQ(cam->pitch(), 20);
    // An unknown name gives the first state of the list.
    cam->changeState("Nowhere", false);
    EXPECT_EQ(cam->currentStateName(), "Default");
}

TEST_F(CameraFixture, ChangeRecordsTheAnglesAndTheSameStateChangesNothing) {
    step();
    cam->setAngles(33, 12);
    cam->changeState("Default", false); // already there
    // Still 0 and not 33, so a change to the state already in force does not even record the
    // angles.
    EXPECT_FLOAT_EQ(cam->currentState().fixedAngle.x, 0);
    cam->changeState("Fixed", true);
    // The working copy kept the angles of the moment; the blend then runs to the new state.
    EXPECT_FLOAT_EQ(cam->currentState().fixedAngle.x, 33);
    EXPECT_FLOAT_EQ(cam->currentState().fixedAngle.y, 12);
    // 100 steps of 0.02 s give the blend two seconds to finish.
    step(100);
    EXPECT_EQ(cam->currentState().cameraMode, TPCameraMode::FixedAngle);
    EXPECT_FLOAT_EQ(cam->currentState().fixedAngle.x, 90);
}

TEST_F(CameraFixture, FixedPointUsesTheNamedPointOrTheFirst) {
    step();
    cam->changeState("Gate", false);
    cam->changePoint("High");
    step();
    EXPECT_LT(eng::distance(cam->transform().position(), {0, 9, 0}), 1e-4f);
    // High lies straight above the hero at the origin, so the view direction is close to (0, -1,
    // 0).
    EXPECT_LT(cam->transform().forward().y, -0.9f); // looks down at the hero
    cam->changePoint("Missing");
    step();
    // An unknown point falls back to the first one, Low, and takes its angles too.
    EXPECT_LT(eng::distance(cam->transform().position(), {1, 2, 3}), 1e-4f);
    EXPECT_NEAR(cam->transform().eulerAngles().x, 10, 1e-3f);
}

TEST_F(CameraFixture, FollowsSmoothlyAndKeepsPitchWithinLimits) {
    step();
    hero->transform().setPosition({10, 0, 0});
    step();
    // One step covers smoothFollow × dt = 0.2 of the gap.
    EXPECT_NEAR(cam->followPoint().x, 2, 1e-4f);
    // 200 and -90 lie outside the default state's limits and are cut to 80 and -40 at once,
    // without a frame in between.
    cam->setAngles(0, 200);
    EXPECT_FLOAT_EQ(cam->pitch(), 80);
    cam->setAngles(0, -90);
    EXPECT_FLOAT_EQ(cam->pitch(), -40);
    // Each step closes a fifth of the gap, so after 200 steps nothing measurable is left of the 10
    // units.
    step(200);
    // Behind and over the right shoulder at the default distance, pivot 1.5 up.
    eng::Vec3 pivot = cam->followPoint() + eng::Vec3{0, 1.5f, 0};
    // Only the distance to the pivot is checked here, not the side the camera is on.
    EXPECT_NEAR(eng::distance(cam->transform().position(), pivot), 1.5f, 1e-3f);
}

TEST(CameraStates, WithoutAListTheCameraRunsANullState) {
    eng::Engine engine;
    auto* cam = engine.createObject("Camera").addComponent<eng::TPCamera>();
    engine.runFrame(0.02f);
    EXPECT_EQ(cam->currentStateName(), "Null");
    EXPECT_FLOAT_EQ(cam->currentState().height, 1.5f);
}

} // namespace

TEST_F(CameraFixture, BesideAnotherFollowerItTakesOverOnlyForOtherStates) {
    cam->onlyInCustomStates = true;
    eng::Transform& t = cam->transform();
    t.setPosition({5, 5, 5});
    step(3);
    EXPECT_EQ(t.position(), (eng::Vec3{5, 5, 5})); // the default state is the other follower's
    cam->changeState("Fixed", false);
    step();
    EXPECT_NE(t.position(), (eng::Vec3{5, 5, 5}));
    EXPECT_FLOAT_EQ(cam->yaw(), 90);
    // Going back to the default state must release the transform again: the position set next has
    // to survive three frames.
    cam->changeState("Default", false);
    t.setPosition({1, 1, 1});
    step(3);
    EXPECT_EQ(t.position(), (eng::Vec3{1, 1, 1}));
    cam->changeState("Gate", false);
    cam->changePoint("Low");
    step();
    // An exact match after one step, so a fixed point is taken up without smoothing.
    EXPECT_EQ(t.position(), (eng::Vec3{1, 2, 3}));
}
