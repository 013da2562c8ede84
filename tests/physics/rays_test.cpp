// Ray queries: exact shapes, nearest-first answers, filters, and agreement
// with Bullet's own closest-hit ray test on the same scene.
#include "platform/core/engine.h"
#include "platform/physics/physics.h"

#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace eng;

namespace {

// gtest builds a new fixture for each test, so every test starts with an empty Engine of its own
// and no collider carries over from another.
class RaysTest : public ::testing::Test {
protected:
    PhysicsWorld& physics() { return PhysicsWorld::of(engine); }
    GameObject& place(const std::string& name, Vec3 at, Quat turn = {0, 0, 0, 1}) {
        GameObject& o = engine.createObject(name);
        o.transform().setPosition(at);
        o.transform().setRotation(turn);
        return o;
    }
    // Turns a query into a string: the name of the object hit, or "none" for a miss. Objects
    // therefore need distinct names within a test, and none may be called "none". With the default
    // UseGlobal, queriesHitTriggers on the physics world decides whether triggers count.
    std::string nearest(Vec3 from, Vec3 dir, float length = 100,
                        std::uint32_t mask = PhysicsWorld::AllLayers,
                        QueryTriggerInteraction q = QueryTriggerInteraction::UseGlobal) {
        RaycastHit hit;
        return physics().raycast(from, dir, hit, length, mask, q) ? hit.collider->gameObject().name
                                                                  : "none";
    }
    Engine engine;
};

// Three uniform numbers give a rotation drawn evenly from all rotations, which picking three Euler
// angles evenly would not. u1 shares the length between two pairs of components: a² + b² = (1 -
// u1) + u1 = 1. For u1 = 0.25, a is 0.866 and b is 0.5. The final normalizing only takes off
// rounding.
Quat randomTurn(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0, 1);
    float u1 = unit(rng), u2 = unit(rng) * 6.2831853f, u3 = unit(rng) * 6.2831853f;
    float a = std::sqrt(1 - u1), b = std::sqrt(u1);
    return Quat{a * std::sin(u2), a * std::cos(u2), b * std::sin(u3), b * std::cos(u3)}
        .normalized();
}

// How far a point lies outside a Bullet object's shape (negative inside).
double surfaceDistance(const btCollisionObject& o, btVector3 point) {
    // Work in the shape's own frame, where boxes and capsules lie along the axes. The pose holds a
    // rotation and a shift but no scale, so distances measured here are also world distances.
    btVector3 p = o.getWorldTransform().inverse() * point;
    const btCollisionShape& s = *o.getCollisionShape();
    switch (s.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        // Bullet keeps a box's half extents with the collision margin taken off; this call adds it
        // back and gives the size the box was built with.
        btVector3 h = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
        // out gathers the squared overshoot on the axes where the point is outside; in is the
        // largest signed overshoot and serves only when no axis is outside. With half extents (1,
        // 0.5, 2), the point (2, 1.5, 0) overshoots by 1, 1 and -2 and lies sqrt(2) away, while
        // (0, 0.3, 0) gives -1, -0.2 and -2 and lies 0.2 deep.
        double out = 0, in = -1e30;
        for (int i = 0; i < 3; ++i) {
            double q = std::fabs(double(p[i])) - h[i];
            out += q > 0 ? q * q : 0;
            in = std::max(in, q);
        }
        return out > 0 ? std::sqrt(out) : in;
    }
    case SPHERE_SHAPE_PROXYTYPE:
        return double(p.length()) - static_cast<const btSphereShape&>(s).getRadius();
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto& c = static_cast<const btCapsuleShape&>(s);
        int up = c.getUpAxis();
        btVector3 q(0, 0, 0);
        // The nearest point of the core segment is the point's own coordinate along the axis, held
        // within the half height. With radius 0.5 and half height 1, the point (0, 1.2, 0) clamps
        // to y = 1 and gives 0.2 - 0.5 = -0.3, which is inside.
        q[up] = std::clamp(double(p[up]), -double(c.getHalfHeight()), double(c.getHalfHeight()));
        return double((p - q).length()) - c.getRadius();
    }
    default:
        // A kind of shape not handled above counts as very far away, so entry reports neither
        // entering nor grazing it.
        return 1e30;
    }
}

// Where a ray enters a Bullet object's shape, found from the distance field
// alone: convex along the ray, so its least value comes by golden section and
// the crossing before it by halving.
struct Entry {
    // enters means the distance goes below zero somewhere ahead; grazes means the least distance
    // is within 2e-4 of zero on either side. Both can hold at once, and t has a meaning only with
    // enters.
    bool enters = false, grazes = false;
    double t = 0;
};
// d must have length one for t to be a distance. Only the stretch from 0 to length is searched.
Entry entry(const btCollisionObject& o, btVector3 a, btVector3 d, double length) {
    auto f = [&](double t) { return surfaceDistance(o, a + d * static_cast<float>(t)); };
    Entry e;
    if (f(0) < 0) return e; // starts inside
    double lo = 0, hi = length;
    // The reciprocal of the golden ratio: each step keeps this share of the interval, so 120 steps
    // shrink a length of 40 by about 25 powers of ten, to the limit of a double.
    const double g = 0.6180339887;
    for (int i = 0; i < 120; ++i) {
        // The first step over 0 to 40 probes at about 15.3 and 24.7. The part beyond the higher
        // probe is dropped; since the distance is convex along the ray, the least value cannot lie
        // there.
        double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
        (f(m1) < f(m2) ? hi : lo) = f(m1) < f(m2) ? m2 : m1;
    }
    double least = f(lo);
    // Noted before the sign is looked at, so a ray that only brushes the surface is marked
    // whichever way rounding tips it.
    e.grazes = std::fabs(least) < 2e-4;
    if (least >= 0) return e;
    // The crossing lies between the start, which is not inside, and the deepest point, which is.
    // Each halving keeps f(in) below zero and f(out) at zero or above, so t ends as the last place
    // found before the inside.
    double in = lo, out = 0;
    for (int i = 0; i < 80; ++i) {
        double m = (in + out) / 2;
        (f(m) < 0 ? in : out) = m;
    }
    e.enters = true;
    e.t = out;
    return e;
}

// Random boxes, spheres and capsules, turned and scaled, some on bodies, cast
// at by random rays: the engine and Bullet's rayTest on its own copy of the
// scene name the same collider at the same distance.
TEST_F(RaysTest, RandomScenesAgreeWithBulletsRayTest) {
    // A fixed seed, so that a failing ray number leads back to the same scene and ray on the next
    // run.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> inCube(-20, 20), size(0.3f, 2.5f), unit(0, 1);
    std::normal_distribution<float> gauss;

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld peer(&dispatcher, &broadphase, &config);
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    const int kShapes = 600;
    for (int i = 0; i < kShapes; ++i) {
        Vec3 at{inCube(rng), inCube(rng), inCube(rng)};
        Quat turn = randomTurn(rng);
        GameObject& o = place(std::to_string(i), at, turn);
        // Both quaternions are given in the order x, y, z, w, so the Bullet copy stands exactly as
        // the engine's object does.
        btTransform pose(btQuaternion(turn.x, turn.y, turn.z, turn.w), btVector3(at.x, at.y, at.z));
        switch (i % 3) {
        case 0: {
            Vec3 s{size(rng), size(rng), size(rng)};
            o.addComponent<BoxCollider>()->size = s;
            // BoxCollider's size is the full edge length, while btBoxShape takes half of it: an
            // edge of 2 becomes 1.
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(s.x, s.y, s.z) * 0.5f));
            break;
        }
        case 1: {
            float r = size(rng) * 0.5f;
            o.addComponent<SphereCollider>()->radius = r;
            shapes.push_back(std::make_unique<btSphereShape>(r));
            break;
        }
        default: {
            auto* c = o.addComponent<CapsuleCollider>();
            c->radius = size(rng) * 0.3f;
            // The height runs from end to end, caps included, so it is at least twice the radius.
            // Bullet's capsule takes only the straight core between the cap centres: radius 0.5
            // and height 3 leave a core of 2.
            c->height = 2 * c->radius + size(rng);
            // Capsules are the shapes with i % 3 == 2, so i % 3 alone would give them all one
            // direction. Going through i % 7 mixes them: i = 2 gives 2, i = 8 gives 1 and i = 14
            // gives 0.
            c->direction = static_cast<CapsuleDirection>(i % 7 % 3);
            float core = c->height - 2 * c->radius;
            if (c->direction == CapsuleDirection::X)
                shapes.push_back(std::make_unique<btCapsuleShapeX>(c->radius, core));
            else if (c->direction == CapsuleDirection::Z)
                shapes.push_back(std::make_unique<btCapsuleShapeZ>(c->radius, core));
            else
                shapes.push_back(std::make_unique<btCapsuleShape>(c->radius, core));
            break;
        }
        }
        // Five and three share no factor, so all three kinds get bodies: shape 0 is a box, 5 a
        // capsule and 10 a sphere.
        if (i % 5 == 0) o.addComponent<Rigidbody>()->isKinematic = true; // in the moving tree
        auto obj = std::make_unique<btCollisionObject>();
        obj->setCollisionShape(shapes.back().get());
        obj->setWorldTransform(pose);
        // The number i ties the two worlds together: it is the engine object's name, the position
        // in objects and Bullet's user index.
        obj->setUserIndex(i);
        peer.addCollisionObject(obj.get());
        objects.push_back(std::move(obj));
    }
    peer.updateAabbs();
    // The bodies are kinematic, so this frame must leave them where the Bullet copy has them.
    engine.runFrame(0.02f);
    // Bullet's distances are good to about a centimetre, and near edges it
    // also reports rays that pass that close by. Where the two differ, the
    // shapes' distance fields settle which is right: it must be ours.
    int rays = 0, hits = 0, differing = 0;
    for (int r = 0; r < 3000; ++r) {
        Vec3 from{inCube(rng), inCube(rng), inCube(rng)};
        // Three normal variates, scaled to length one, point evenly in all directions; three
        // uniform ones would favour the corners of a cube.
        Vec3 dir = Vec3{gauss(rng), gauss(rng), gauss(rng)}.normalized();
        // Skipped before rays is raised, so the shares tested at the end count only rays that were
        // really cast.
        if (dir.sqrLength() == 0) continue;
        ++rays;
        SCOPED_TRACE("ray " + std::to_string(r));
        btVector3 a(from.x, from.y, from.z), d(dir.x, dir.y, dir.z);
        btCollisionWorld::ClosestRayResultCallback cb(a, a + d * 40);
        peer.rayTest(a, a + d * 40, cb);
        RaycastHit hit;
        bool ours = physics().raycast(from, dir, hit, 40, PhysicsWorld::AllLayers);
        hits += ours;
        // The engine's hit is turned into its Bullet twin by reading the object's name back as an
        // index.
        const btCollisionObject* mine =
            ours ? objects[std::stoul(hit.collider->gameObject().name)].get() : nullptr;
        if (ours) {
            // On the surface, and the normal leads straight out of the shape, toward the ray.
            btVector3 p = a + d * hit.distance, n(hit.normal.x, hit.normal.y, hit.normal.z);
            EXPECT_NEAR(surfaceDistance(*mine, p), 0, 5e-4);
            // A step of 0.01 along the normal must gain 0.01 of distance. A normal tilted by 60
            // degrees from a flat face would gain only half of that and fail.
            EXPECT_NEAR(surfaceDistance(*mine, p + n * 0.01f), 0.01, 1e-3);
            EXPECT_LT(dot(hit.normal, dir), 0);
            EXPECT_NEAR((hit.point - (from + dir * hit.distance)).length(), 0, 1e-4f);
        }
        // Bullet reports a fraction of the segment from start to end, which is 40 long here. The
        // same object within 0.02 counts as agreement, and so do two misses.
        float theirs = cb.m_closestHitFraction * 40;
        if (ours && cb.hasHit() && mine == cb.m_collisionObject &&
            std::fabs(hit.distance - theirs) < 0.02f)
            continue;
        if (!ours && !cb.hasHit()) continue;
        ++differing;
        if (ours) {
            // The engine's hit must be real by the distance field. A ray that enters must do so at
            // the reported distance; one that only grazes has no crossing to compare with.
            Entry e = entry(*mine, a, d, 40);
            EXPECT_TRUE(e.enters || e.grazes);
            if (e.enters) {
                EXPECT_NEAR(e.t, hit.distance, 1e-3);
            }
        }
        if (cb.hasHit()) {
            // Bullet's object matters only if the ray truly enters it from outside; then it must
            // not be nearer than the engine's answer. If the engine reported nothing, 40 stands in
            // for its distance, so an entry anywhere short of the ray's end fails.
            Entry e = entry(*cb.m_collisionObject, a, d, 40);
            if (e.enters) {
                EXPECT_GE(e.t, (ours ? hit.distance : 40) - 1e-3)
                    << "Bullet's " << cb.m_collisionObject->getUserIndex() << " is nearer";
            }
        }
    }
    // If all 3000 rays are cast, more than 750 must hit and fewer than 60 may differ. Without the
    // first bound, a scene that the rays mostly miss would pass while testing little.
    EXPECT_GT(hits, rays / 4) << "the scene should stop a good share of the rays";
    EXPECT_LT(differing, rays / 50) << "Bullet and the engine should seldom differ";
}

// ---------------------------------------------------------------- one shape

struct ShapeCase {
    const char* what;
    std::function<void(GameObject&)> make;
    // dir need not have length one; distance is in world units all the same.
    Vec3 from, dir;
    float length;
    // When this is false, distance and normal are not looked at.
    bool hits;
    float distance;
    Vec3 normal;
};

// Every case is cast at twice, first at a static collider and then at the same one on a kinematic
// body, and both must give the same distance and normal.
TEST_F(RaysTest, ExactShapesGiveDistanceAndNormal) {
    auto box = [](Vec3 size, Vec3 euler = {}) {
        // Captured by value, because the maker runs later, when the parameters of the outer lambda
        // are gone.
        return [=](GameObject& o) {
            o.transform().setEulerAngles(euler);
            o.addComponent<BoxCollider>()->size = size;
        };
    };
    auto sphere = [](float r, float scale = 1) {
        return [=](GameObject& o) {
            // Scale multiplies the radius: radius 0.5 at scale 2 is a sphere of radius 1, so a ray
            // from z = 5 meets it after 4.
            o.transform().setLocalScale({scale, scale, scale});
            o.addComponent<SphereCollider>()->radius = r;
        };
    };
    // Upright, 3 m end to end, radius 0.5: the core runs from y -1 to 1.
    auto capsule = [](CapsuleDirection along = CapsuleDirection::Y, Vec3 euler = {}) {
        return [=](GameObject& o) {
            o.transform().setEulerAngles(euler);
            auto* c = o.addComponent<CapsuleCollider>();
            c->radius = 0.5f;
            c->height = 3;
            c->direction = along;
        };
    };
    // Comparisons with NaN are false, so a range check written the wrong way round would let it
    // pass; these cases demand a plain miss.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Touching counts as a hit, and so does a ray that ends exactly on the surface, but a ray that
    // starts inside, or on the surface heading inward, misses that shape. Turned 90 degrees about
    // y, the 2 by 4 box shows its half length 2 along x, so from -10 the distance is 8. For the
    // slanting capsule end, y = 1.3 is 0.3 above the core's end; radius 0.5 leaves 0.4 sideways,
    // hence distance 5 - 0.4 = 4.6 and normal (-0.4, 0.3) / 0.5 = (-0.8, 0.6).
    const ShapeCase cases[] = {
        {"box face", box({2, 1, 4}), {0, 10, 0}, {0, -1, 0}, 100, true, 9.5f, {0, 1, 0}},
        {"down with signed zeros",
         box({2, 1, 4}),
         {0.1f, 10, 0},
         {-0.0f, -1, -0.0f},
         100,
         true,
         9.5f,
         {0, 1, 0}},
        {"turned box",
         box({2, 1, 4}, {0, 90, 0}),
         {-10, 0, 0},
         {1, 0, 0},
         100,
         true,
         8,
         {-1, 0, 0}},
        {"turned box, far side",
         box({2, 1, 4}, {0, 90, 0}),
         {0, 0, 10},
         {0, 0, -1},
         100,
         true,
         9,
         {0, 0, 1}},
        {"box edge on",
         box({2, 2, 2}, {0, 45, 0}),
         {-10, 0, 0},
         {1, 0, 0},
         100,
         true,
         10 - std::sqrt(2.0f),
         {-0.7071f, 0, 0.7071f}},
        {"past the box", box({2, 1, 4}), {-10, 0.51f, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"along a face", box({2, 1, 4}), {-10, 0.5f, 0}, {1, 0, 0}, 100, true, 9, {-1, 0, 0}},
        {"inside the box", box({2, 1, 4}), {0, 0, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"from a face, inward", box({2, 1, 4}), {0, 0.5f, 0}, {0, -1, 0}, 100, false, 0, {}},
        {"box behind", box({2, 1, 4}), {5, 0, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"sphere", sphere(1), {-5, 0, 0}, {1, 0, 0}, 100, true, 4, {-1, 0, 0}},
        {"scaled sphere", sphere(0.5f, 2), {0, 0, 5}, {0, 0, -2}, 100, true, 4, {0, 0, 1}},
        {"touching a sphere", sphere(1), {-5, 1, 0}, {1, 0, 0}, 100, true, 5, {0, 1, 0}},
        {"past a sphere", sphere(1), {-5, 1.01f, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"inside a sphere", sphere(1), {0.5f, 0, 0}, {-1, 0, 0}, 100, false, 0, {}},
        {"from the surface, inward", sphere(1), {0, 1, 0}, {0, -1, 0}, 100, false, 0, {}},
        {"just long enough", sphere(1), {-5, 0, 0}, {1, 0, 0}, 4, true, 4, {-1, 0, 0}},
        {"too short", sphere(1), {-5, 0, 0}, {1, 0, 0}, 3.99f, false, 0, {}},
        {"capsule side", capsule(), {-5, 0.8f, 0}, {1, 0, 0}, 100, true, 4.5f, {-1, 0, 0}},
        {"capsule top", capsule(), {0, 5, 0}, {0, -1, 0}, 100, true, 3.5f, {0, 1, 0}},
        {"capsule end, aslant",
         capsule(),
         {-5, 1.3f, 0},
         {1, 0, 0},
         100,
         true,
         4.6f,
         {-0.8f, 0.6f, 0}},
        {"past a capsule end", capsule(), {-5, 1.6f, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"along a capsule", capsule(), {0.5f, -5, 0}, {0, 1, 0}, 100, true, 4, {1, 0, 0}},
        {"inside a capsule", capsule(), {0, 1.2f, 0}, {0, 1, 0}, 100, false, 0, {}},
        {"turned capsule",
         capsule(CapsuleDirection::X, {0, 90, 0}),
         {0, 0, -5},
         {0, 0, 1},
         100,
         true,
         3.5f,
         {0, 0, -1}},
        {"no direction", sphere(1), {-5, 0, 0}, {0, 0, 0}, 100, false, 0, {}},
        {"direction not a number", sphere(1), {-5, 0, 0}, {nan, 0, 0}, 100, false, 0, {}},
        {"direction infinite", sphere(1), {-5, 0, 0}, {inf, 0, 0}, 100, false, 0, {}},
        {"origin infinite", sphere(1), {-inf, 0, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"origin not a number", sphere(1), {nan, 0, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"no length", sphere(1), {-5, 0, 0}, {1, 0, 0}, 0, false, 0, {}},
        {"negative length", sphere(1), {-5, 0, 0}, {1, 0, 0}, -3, false, 0, {}},
        {"length not a number", sphere(1), {-5, 0, 0}, {1, 0, 0}, nan, false, 0, {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine for each case, so that no earlier shape stands in the ray's way.
        Engine e;
        GameObject& o = e.createObject("shape");
        c.make(o);
        for (bool onBody : {false, true}) { // the static tree, then the moving one
            SCOPED_TRACE(onBody ? "on a body" : "static");
            // No frame runs between adding the body and the next ray, so the query itself has to
            // notice that the collider has changed trees.
            if (onBody) {
                auto* rb = o.addComponent<Rigidbody>();
                rb->isKinematic = true;
            }
            RaycastHit hit;
            ASSERT_EQ(
                PhysicsWorld::of(e).raycast(c.from, c.dir, hit, c.length, PhysicsWorld::AllLayers),
                c.hits);
            if (!c.hits) continue;
            EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
            EXPECT_NEAR((hit.normal - c.normal).length(), 0, 1e-3f)
                << hit.normal.x << " " << hit.normal.y << " " << hit.normal.z;
            // Normalized because a case may give a longer direction, such as (0, 0, -2), while
            // distance is measured in world units.
            Vec3 along = c.dir.normalized();
            EXPECT_NEAR((hit.point - (c.from + along * c.distance)).length(), 0, 1e-4f);
            EXPECT_EQ(hit.collider, o.getComponent<Collider>());
            EXPECT_EQ(hit.rigidbody, onBody ? o.getComponent<Rigidbody>() : nullptr);
        }
    }
}

// ---------------------------------------------------------------- many shapes

// Overlapping shapes whose order in space differs from their order in the
// scene and in size: the answer is always the nearest surface.
TEST_F(RaysTest, TheNearestOfOverlappingShapesWins) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> along(2, 30), half(0.2f, 3);
    float nearest = 1e9f;
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        // Each cube is centred on the ray, so its near face is at x - h. A big cube at 10 with h =
        // 3 starts at 7 and comes before a small one at 8 with h = 0.5, which starts at 7.5.
        float x = along(rng), h = half(rng);
        GameObject& o = place("b" + std::to_string(i), {x, 0, 0});
        o.addComponent<BoxCollider>()->size = {2 * h, 2 * h, 2 * h};
        if (i % 4 == 0) o.addComponent<Rigidbody>()->isKinematic = true;
        // Centres start at 2 and h reaches 3, so a cube may contain the origin; the ray starts
        // inside it and must not report it.
        if (x - h > 0 && x - h < nearest) {
            nearest = x - h;
            expected = o.name;
        }
    }
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({0, 0, 0}, {1, 0, 0}, hit, 100, PhysicsWorld::AllLayers));
    EXPECT_EQ(hit.collider->gameObject().name, expected);
    EXPECT_NEAR(hit.distance, nearest, 1e-4f);
    // Every one of them lies on the ray, nearest first.
    auto all = physics().raycastAll({0, 0, 0}, {1, 0, 0}, 100, PhysicsWorld::AllLayers);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().collider->gameObject().name, expected);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(all[i - 1].distance, all[i].distance);
}

// Shapes that all share one centre give the tree no plane to split them by.
TEST_F(RaysTest, ManyShapesAtOnePlaceStillGiveTheNearest) {
    for (int i = 1; i <= 40; ++i)
        place("r" + std::to_string(i), {0, 0, 10}).addComponent<SphereCollider>()->radius =
            0.05f * static_cast<float>(i);
    RaycastHit hit;
    // Radii run from 0.05 to 2, so r40 is met first, at 10 - 2 = 8.
    ASSERT_TRUE(physics().raycast({0, 0, 0}, {0, 0, 1}, hit, 100, PhysicsWorld::AllLayers));
    EXPECT_EQ(hit.collider->gameObject().name, "r40");
    EXPECT_NEAR(hit.distance, 8, 1e-4f);
    EXPECT_EQ(physics().raycastAll({0, 0, 0}, {0, 0, 1}, 100, PhysicsWorld::AllLayers).size(), 40u);
    // From within the larger ones: the first smaller one ahead, none when leaving.
    EXPECT_EQ(nearest({0, 0, 9.5f}, {0, 0, 1}), "r9");
    // The start is 0.5 from the centre, on the surface of r10. Going inward, r10 and the larger
    // spheres do not count, and r9 with radius 0.45 is next. Going back, every sphere is either
    // being left or lies behind.
    EXPECT_EQ(nearest({0, 0, 9.5f}, {0, 0, -1}), "none");
}

TEST_F(RaysTest, FiltersSkipTheNearestWithoutLosingWhatLiesBehind) {
    GameObject& carrier = place("carrier", {0, 0, 0});
    carrier.addComponent<Rigidbody>()->isKinematic = true;
    // The trigger has no body of its own but hangs below the carrier's, so the three targets at z
    // = 2, 4 and 6 cover a child of a body, a body and a static collider.
    GameObject& trigger = engine.createObject("trigger", &carrier);
    trigger.transform().setPosition({0, 0, 2});
    trigger.addComponent<BoxCollider>()->isTrigger = true;
    GameObject& layered = place("layer9", {0, 0, 4});
    layered.layer = 9;
    layered.addComponent<SphereCollider>();
    layered.addComponent<Rigidbody>()->isKinematic = true;
    place("plain", {0, 0, 6}).addComponent<CapsuleCollider>();
    using Q = QueryTriggerInteraction;
    // Bit n of the mask admits layer n, so no9 admits every layer but 9.
    const std::uint32_t all = PhysicsWorld::AllLayers, no9 = ~(1u << 9);
    // Ignore and Collide override the world's setting, and only UseGlobal follows it. With
    // triggers ignored and layer 9 masked out, the ray passes the first two objects and must still
    // find the plain one.
    struct Case {
        std::uint32_t mask;
        Q triggers;
        bool global;
        const char* expected;
    } cases[] = {
        {all, Q::UseGlobal, true, "trigger"}, {all, Q::UseGlobal, false, "layer9"},
        {all, Q::Ignore, true, "layer9"},     {no9, Q::Ignore, true, "plain"},
        {no9, Q::Collide, false, "trigger"},  {1u << 9, Q::Collide, true, "layer9"},
        {0, Q::Collide, true, "none"},
    };
    for (const Case& c : cases) {
        physics().queriesHitTriggers = c.global;
        EXPECT_EQ(nearest({0, 0, -5}, {0, 0, 1}, 100, c.mask, c.triggers), c.expected)
            << c.mask << " " << static_cast<int>(c.triggers) << " " << c.global;
    }
    physics().queriesHitTriggers = true;
    layered.layer = 0; // read at once
    EXPECT_EQ(nearest({0, 0, -5}, {0, 0, 1}, 100, no9, Q::Ignore), "layer9");
}

// ---------------------------------------------------------------- changes

TEST_F(RaysTest, QueriesFollowShapesThatComeGoAndMove) {
    place("wall", {0, 0, 10}).addComponent<BoxCollider>()->size = {10, 10, 1};
    GameObject& post = place("post", {0, 0, 5});
    post.addComponent<BoxCollider>();
    const Vec3 from{0, 0, 0}, ahead{0, 0, 1};
    EXPECT_EQ(nearest(from, ahead), "post");
    // No frame runs after a move, so the next query has to pick up the new position by itself.
    post.transform().setPosition({3, 0, 5}); // a static collider moved by code
    EXPECT_EQ(nearest(from, ahead), "wall");
    post.transform().setPosition({0, 0, 4});
    EXPECT_EQ(nearest(from, ahead), "post");
    engine.destroy(post);
    // Asked only after a frame, so the test fixes nothing about the time between destroy and the
    // frame's end.
    engine.runFrame(0.02f);
    EXPECT_EQ(nearest(from, ahead), "wall");
    place("late", {0, 0, 7}).addComponent<SphereCollider>();
    EXPECT_EQ(nearest(from, ahead), "late");

    // A falling body is found where the steps have put it.
    GameObject& ball = place("ball", {0, 3, 2});
    ball.addComponent<SphereCollider>()->radius = 0.5f;
    ball.addComponent<Rigidbody>();
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({0, 3, 0}, ahead, hit, 100, PhysicsWorld::AllLayers));
    EXPECT_EQ(hit.collider->gameObject().name, "ball");
    // Half a second in 25 steps. Free fall at Earth's gravity covers about 1.2 m in that time,
    // taking the ball from y = 3 to below 2. With radius 0.5 it has then cleared the ray at y = 3,
    // which goes on to the wall reaching up to y = 5.
    for (int i = 0; i < 25; ++i)
        engine.runFrame(0.02f);
    float y = ball.transform().position().y;
    ASSERT_LT(y, 2.0f);
    EXPECT_EQ(nearest({0, 3, 0}, ahead), "wall");
    ASSERT_TRUE(physics().raycast({0, y, 0}, ahead, hit, 100, PhysicsWorld::AllLayers));
    EXPECT_EQ(hit.collider->gameObject().name, "ball");
    // Centre at z = 2 less radius 0.5. This holds only if the ray runs through the centre: were
    // the transform 0.1 off the body's real height, the distance would be 1.51 and fail.
    EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);
    ball.getComponent<Rigidbody>()->setEnabled(false); // now a static sphere where it stopped
    EXPECT_EQ(nearest({0, y, 0}, ahead), "ball");
    engine.destroy(ball);
    engine.runFrame(0.02f);
    EXPECT_EQ(nearest({0, y, 0}, ahead), "wall");
}

} // namespace
