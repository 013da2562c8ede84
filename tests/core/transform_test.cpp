/*
 * Checks how a parent's pose carries into its children, how objects are found by path, and how the
 * child and root lists stay in order. Each test builds its own engine, so objects and names never
 * carry over. Expected poses are small enough to work out by hand, while the last test compares
 * the engine's lists with plain vectors of names after random moves. The latest version is read
 * through the class, not an engine, so it is only compared with a value captured earlier in the
 * same test.
 */
#include "scene_fixture.h"

#include <gmock/gmock.h>
#include <random>

using eng::Quat;
using eng::Vec3;

namespace {
// The tolerance is absolute and per component, which absorbs float rounding from rotations.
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
    // Scale, then rotation, then translation: (0,0,1) doubles to (0,0,2), the 90 degree yaw turns
    // it to (2,0,0), and adding (10,0,0) gives (12,0,0).
    expectNear(child.transform().position(), {12, 0, 0});
    expectNear(child.transform().forward(), {1, 0, 0});
    expectNear(parent.transform().inverseTransformPoint({12, 0, 0}), {0, 0, 1});
    // Directions ignore scale and position, so the result keeps length 1 despite the scale of 2.
    expectNear(parent.transform().transformDirection({0, 0, 1}), {1, 0, 0});
    expectNear(parent.transform().inverseTransformDirection({1, 0, 0}), {0, 0, 1});

    // Moving the parent moves the cached world pose of the child.
    parent.transform().setPosition({0, 5, 0});
    expectNear(child.transform().position(), {2, 5, 0});

    // Re-parenting keeps the world pose.
    child.setParent(nullptr);
    expectNear(child.transform().position(), {2, 5, 0});
    // With no parent left, the child's own scale has to take over the parent's factor of 2.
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
    // Halfway to 90 degrees is a 45 degree yaw, whose sine and cosine are both sqrt(0.5).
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
    // Only b is switched off, yet c below it drops out of the engine-wide search; the path search
    // from a still reaches it.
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
    // No position is read after the move, so version() itself has to notice the ancestor's change.
    EXPECT_NE(child.transform().version(), v);
    EXPECT_GT(eng::Transform::latestVersion(), latest);
}

// Objects moved at random between three parents and the roots, with the lists
// read at random moments and some objects destroyed: every list keeps the
// order a plain list model gives (taken out where they were, added at the end).
TEST(Transform, ReparentingKeepsTheOrderOfEveryList) {
    eng::Engine e;
    e.setFixedDeltaTime(0);
    std::vector<eng::GameObject*> parents;
    for (int i = 0; i < 3; ++i)
        parents.push_back(&e.createObject("P" + std::to_string(i)));
    std::vector<eng::GameObject*> objs;
    for (int i = 0; i < 40; ++i)
        objs.push_back(&e.createObject(std::to_string(i), parents[0]));
    // Model lists by name: 0..2 the parents' children, 3 the roots.
    std::vector<std::vector<std::string>> model(4);
    for (auto* p : parents)
        model[3].push_back(p->name);
    for (auto* o : objs)
        model[0].push_back(o->name);
    auto listOf = [&](std::size_t l) {
        std::vector<std::string> out;
        for (const auto& o : l == 3 ? e.roots() : parents[l]->children())
            out.push_back(o->name);
        return out;
    };
    auto where = [&](const eng::GameObject& o) -> std::size_t {
        for (std::size_t l = 0; l < 3; ++l)
            if (o.parent() == parents[l]) return l;
        return 3;
    };
    // The front ones first, one by one, as a loop over child(0) moves them.
    for (int i = 0; i < 30; ++i) {
        // The name is copied before the erase, which removes the front entry.
        model[1].push_back(model[0].front());
        model[0].erase(model[0].begin());
        parents[0]->child(0).setParent(parents[1]);
    }
    ASSERT_EQ(listOf(0), model[0]);
    ASSERT_EQ(listOf(1), model[1]);
    // A fixed seed repeats the same moves on every run, so a failing step can be reproduced.
    std::mt19937 rng(11);
    for (int step = 0; step < 600; ++step) {
        eng::GameObject& o = *objs[rng() % objs.size()];
        std::size_t to = rng() % 4;
        // Must be read before setParent, since it looks at the object's current parent.
        std::size_t from = where(o);
        o.setParent(to == 3 ? nullptr : parents[to]);
        // Setting the parent an object already has must leave its place in the list unchanged.
        if (to != from) {
            std::erase(model[from], o.name);
            model[to].push_back(o.name);
        }
        if (rng() % 3 == 0) {
            std::size_t l = rng() % 4;
            ASSERT_EQ(listOf(l), model[l]) << "list " << l << " after step " << step;
            // The roots have no parent object to index, and an empty list would make the modulo
            // divide by zero.
            if (l < 3 && !model[l].empty()) {
                std::size_t i = rng() % model[l].size();
                ASSERT_EQ(parents[l]->child(i).name, model[l][i]);
            }
        }
    }
    for (std::size_t i = 0; i < objs.size(); i += 3) {
        // Names are unique, so erasing by value removes exactly one entry.
        std::erase(model[where(*objs[i])], objs[i]->name);
        e.destroy(*objs[i]);
    }
    // Running a frame first means the check doesn't rely on destroy taking effect at once.
    e.runFrame(0);
    for (std::size_t l = 0; l < 4; ++l)
        EXPECT_EQ(listOf(l), model[l]) << "list " << l << " after the destruction";
    // The size is one past the last valid index.
    EXPECT_THROW(parents[0]->child(model[0].size()), std::out_of_range);
}
