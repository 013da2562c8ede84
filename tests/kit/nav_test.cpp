// Navigation: the mesh from the level's colliders, guards walking round
// walls, obstacles cutting the mesh, and walking straight without a mesh.
#include "platform/core/engine.h"
#include "platform/kit/melee_ai.h"
#include "platform/kit/nav_obstacle.h"
#include "platform/nav/navmesh.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace eng;

namespace {

// Each test gets a fresh engine and builds its level from plain colliders. The door test calls
// build itself; the others just run frames and look at where the guards end up.
class NavTest : public ::testing::Test {
protected:
    Engine engine;

    // pos is the middle of the box and size its full extents, so the floor at y -0.5 with height 1
    // has its top at y 0, where the bodies stand.
    GameObject& box(const std::string& name, Vec3 pos, Vec3 size) {
        GameObject& o = engine.createObject(name);
        o.transform().setPosition(pos);
        o.addComponent<BoxCollider>()->size = size;
        return o;
    }
    void floor() { box("Floor", {0, -0.5f, 0}, {30, 1, 30}); }
    // The capsule's centre sits at half its height (0.9 of 1.8), which puts the feet at the
    // object's own position. The body is kinematic and has no gravity, so it doesn't fall in the
    // level without a floor.
    GameObject& body(const std::string& name, Vec3 pos) {
        GameObject& o = engine.createObject(name);
        o.transform().setPosition(pos);
        auto* c = o.addComponent<CapsuleCollider>();
        c->center = {0, 0.9f, 0};
        c->radius = 0.35f;
        c->height = 1.8f;
        auto* rb = o.addComponent<Rigidbody>();
        rb->isKinematic = true;
        rb->useGravity = false;
        return o;
    }
    MeleeAI& guard(Vec3 pos) {
        GameObject& g = body("Guard", pos);
        auto* ai = g.addComponent<MeleeAI>();
        ai->sightRange = 20;
        return *ai;
    }
    static float flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

TEST_F(NavTest, AGuardBehindAWallWalksRoundItToTheHero) {
    floor();
    // Spans x -6 to 6 and z -0.25 to 0.25, right across the straight line from guard to hero. The
    // two flags in the loop use these same edges, so they have to change together with the wall.
    box("Wall", {0, 1, 0}, {12, 2, 0.5f});
    GameObject& hero = body("Hero", {0, 0, 5});
    hero.tag = "Player";
    MeleeAI& ai = guard({0, 0, -5});
    bool wentRound = false, inWall = false;
    int frames = 0;
    for (; frames < 60 * 30; ++frames) {
        engine.runFrame(1 / 60.f);
        Vec3 p = ai.transform().position();
        wentRound = wentRound || std::fabs(p.x) > 6;
        inWall = inWall || (std::fabs(p.x) < 6 && std::fabs(p.z) < 0.25f);
        if (flat(p, hero.transform().position()) <= ai.stopDistance + 0.2f) break;
    }
    EXPECT_TRUE(ai.navigating());
    EXPECT_LE(flat(ai.transform().position(), hero.transform().position()), ai.stopDistance + 0.2f)
        << "still " << flat(ai.transform().position(), hero.transform().position()) << " m away";
    EXPECT_TRUE(wentRound);
    EXPECT_FALSE(inWall);
    // Round a 12 m wall from 5 m behind it: longer than the straight 10 m, but not lost.
    EXPECT_LT(frames, 60 * 12);
}

TEST_F(NavTest, TwoGuardsOnOnePathKeepApart) {
    floor();
    GameObject& hero = body("Hero", {0, 0, 6});
    hero.tag = "Player";
    MeleeAI& a = guard({-0.2f, 0, -6});
    MeleeAI& b = guard({0.2f, 0, -6});
    float closest = 10;
    for (int i = 0; i < 60 * 6; ++i) {
        engine.runFrame(1 / 60.f);
        // The guards start 0.4 m apart, closer than their two 0.35 m radii allow, so the first 31
        // frames are left out while they spread. After that the gap must stay above 0.6 m, a
        // little under the 0.7 m at which the capsules touch.
        if (i > 30)
            closest = std::min(closest, flat(a.transform().position(), b.transform().position()));
    }
    EXPECT_GT(closest, 0.6f);
}

TEST_F(NavTest, ALevelWithoutGroundLogsWhyAndGuardsWalkStraight) {
    GameObject& hero = body("Hero", {0, 0, 5});
    hero.tag = "Player";
    MeleeAI& ai = guard({0, 0, -5});
    for (int i = 0; i < 60; ++i)
        engine.runFrame(1 / 60.f);
    NavMeshWorld& nav = NavMeshWorld::of(engine);
    EXPECT_FALSE(nav.ready());
    EXPECT_NE(nav.failure().find("no static colliders"), std::string::npos) << nav.failure();
    EXPECT_FALSE(ai.navigating());
    Vec3 p = ai.transform().position();
    EXPECT_GT(p.z, -4.2f); // a second's walk straight on
    EXPECT_NEAR(p.x, 0, 1e-4f);
}

TEST_F(NavTest, ACarvingObstacleClosesAGapWhileItStands) {
    floor();
    // The two walls end at x -1 and x 1. The door, 2.4 m wide and 0.6 m deep, overlaps both ends
    // and both faces, so no sliver stays open beside it.
    box("WallLeft", {-8, 1, 0}, {14, 2, 0.5f});
    box("WallRight", {8, 1, 0}, {14, 2, 0.5f});
    // Outer walls so the only way across is the 2 m gap in the middle.
    box("WallWest", {-15, 1, 0}, {0.5f, 2, 30});
    box("WallEast", {15, 1, 0}, {0.5f, 2, 30});
    GameObject& door = engine.createObject("Door");
    auto* obstacle = door.addComponent<NavMeshObstacle>();
    obstacle->center = {0, 1, 0};
    obstacle->size = {2.4f, 2, 0.6f};
    obstacle->carving = true;
    obstacle->setEnabled(false);
    engine.runFrame(0);
    NavMeshWorld& nav = NavMeshWorld::of(engine);
    ASSERT_TRUE(nav.build()) << nav.failure();
    EXPECT_GT(nav.polygonCount(), 0);
    std::vector<Vec3> path;
    const Vec3 from{0, 0, -5}, to{0, 0, 5};
    ASSERT_TRUE(nav.findPath(from, to, path));
    EXPECT_LT(flat(path.back(), to), 0.3f);

    obstacle->setEnabled(true); // the door closes
    // No frame runs between a change to the obstacle and the next query, so findPath itself has to
    // bring the mesh up to date. Its result is ignored here because a failed search and a path
    // that ends short both count as closed.
    nav.findPath(from, to, path);
    EXPECT_EQ(nav.obstacleCount(), 1);
    EXPECT_TRUE(path.empty() || flat(path.back(), to) > 2) << "walked through a closed door";

    // Turned a quarter round (the leaf swung open), the gap is free again.
    door.transform().setRotation(Quat::angleAxis(90, Vec3::up()));
    // The turned leaf covers x -1.6 to -1.0 and z 0.1 to 2.5, beside the gap. The obstacle is
    // still enabled and carving, so the way is free because of where the leaf stands.
    door.transform().setPosition({-1.3f, 0, 1.3f});
    ASSERT_TRUE(nav.findPath(from, to, path));
    EXPECT_LT(flat(path.back(), to), 0.3f);

    obstacle->setEnabled(false);
    ASSERT_TRUE(nav.findPath(from, to, path));
    EXPECT_EQ(nav.obstacleCount(), 0);
}

} // namespace
