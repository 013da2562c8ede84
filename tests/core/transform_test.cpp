#include "scene_fixture.h"

#include <gmock/gmock.h>

using eng::Quat;
using eng::Vec3;

namespace {
void expectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}
} // namespace

TEST(Transform, HierarchyPointsAndDirections) {
    eng::Engine e;
    auto& parent = e.createObject("parent");
    auto& child = e.createObject("child", &parent);
    parent.transform().setLocalPosition({10, 0, 0});
    parent.transform().setLocalRotation(Quat::euler(0, 90, 0));
    parent.transform().setLocalScale({2, 2, 2});
    child.transform().setLocalPosition({0, 0, 1});
    expectNear(child.transform().position(), {12, 0, 0});
    expectNear(child.transform().forward(), {1, 0, 0});
    expectNear(parent.transform().inverseTransformPoint({12, 0, 0}), {0, 0, 1});
    expectNear(parent.transform().transformDirection({0, 0, 1}), {1, 0, 0});
    expectNear(parent.transform().inverseTransformDirection({1, 0, 0}), {0, 0, 1});

    // Moving the parent moves the cached world pose of the child.
    parent.transform().setPosition({0, 5, 0});
    expectNear(child.transform().position(), {2, 5, 0});

    // Re-parenting keeps the world pose.
    child.setParent(nullptr);
    expectNear(child.transform().position(), {2, 5, 0});
    expectNear(child.transform().lossyScale(), {2, 2, 2});
}

TEST(Transform, LookAtRotateAndSlerp) {
    eng::Engine e;
    auto& o = e.createObject("o");
    o.transform().setPosition({1, 0, 1});
    o.transform().lookAt(Vec3{1, 0, 5});
    expectNear(o.transform().forward(), {0, 0, 1});
    o.transform().lookAt(Vec3{-3, 0, 1});
    expectNear(o.transform().forward(), {-1, 0, 0});
    o.transform().setRotation({});
    o.transform().rotate({0, 90, 0});
    expectNear(o.transform().forward(), {1, 0, 0});
    o.transform().rotate(Vec3::up(), -90, true);
    expectNear(o.transform().forward(), {0, 0, 1});

    Quat half = eng::slerp(Quat{}, Quat::euler(0, 90, 0), 0.5f);
    expectNear(half * Vec3::forward(), Vec3{std::sqrt(0.5f), 0, std::sqrt(0.5f)});
    expectNear(Quat::euler(30, 40, 50).eulerAngles(), {30, 40, 50});
}

TEST(Transform, FindAndChildren) {
    eng::Engine e;
    auto& a = e.createObject("a");
    auto& b = e.createObject("b", &a);
    e.createObject("c", &b);
    EXPECT_EQ(a.find("b/c"), &b.child(0));
    EXPECT_EQ(e.find("a/b/c"), &b.child(0));
    EXPECT_EQ(e.find("c"), &b.child(0));
    b.setActive(false);
    EXPECT_EQ(e.find("c"), nullptr); // find sees active objects only
    EXPECT_EQ(a.find("b/c"), &b.child(0));
}

TEST(Transform, VersionChangesWithTheWorldPoseOnly) {
    eng::Engine e;
    auto& parent = e.createObject("parent");
    auto& child = e.createObject("child", &parent);
    (void)child.transform().position();
    auto v = child.transform().version();
    auto latest = eng::Transform::latestVersion();
    (void)child.transform().position(); // reading changes nothing
    EXPECT_EQ(child.transform().version(), v);
    EXPECT_EQ(eng::Transform::latestVersion(), latest);
    parent.transform().setPosition({1, 0, 0}); // an ancestor moved
    EXPECT_NE(child.transform().version(), v);
    EXPECT_GT(eng::Transform::latestVersion(), latest);
}
