// Physics through the engine against raw Bullet on the same scenes:
//  - 1,000 spheres falling onto a floor, contact notifications on (time per step);
//  - adding and destroying many spheres at once (time per sphere);
//  - 10,000 rays per frame against 1,000 static boxes (time per ray);
//  - the peer scene: 40 m rays through 1,000 randomly turned unit boxes in a
//    40 m cube, the engine's raycast against Bullet's closest-hit rayTest
//    (time per ray, and the share of rays that hit, which must agree).
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/physics/physics.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

using namespace eng;

namespace {

// Fills ten layers of 100 in spherePosition. The second size, 5000, uses the same columns and
// makes them 50 layers high.
constexpr int kSpheres = 1000;
constexpr int kStepsPerRun = 150; // 3 s of falling, landing and piling up
// Serves as the engine's fixed step, as the frame time given to runFrame and as the raw world's
// step, so one loop pass stands for the same simulated time on both sides.
constexpr float kDt = 0.02f;
constexpr int kBoxes = 1000;
constexpr int kRays = 10000;

class ContactCounter : public Component {
public:
    // Shared by all instances, so the balls of a run add up here without being looked up. It
    // outlives each Engine and has to be set back to zero after a run.
    static inline long contacts = 0;
    // The comparison yields 0 or 1, so this counts notifications that carry contact points, not
    // the points themselves.
    void onCollisionEnter(const Collision& c) override { contacts += !c.contacts.empty(); }
};
GAME_COMPONENT(ContactCounter) {}

// Maps an index to a place: units give x, tens give z, hundreds and above give the layer y, which
// has no upper limit. Index 123 gives x 3, z 2, y 1 and so (-2.4, 2.5, -3.93). The 1.5 m spacing
// leaves 0.5 m between spheres of radius 0.5, so none touch at the start.
Vec3 spherePosition(int i) {
    // A 10 × 10 × 10 lattice, slightly staggered so the columns topple.
    int x = i % 10, z = (i / 10) % 10, y = i / 100;
    // The x shift repeats every three layers and the z shift every two, so a layer sits straight
    // above another only six layers apart.
    return {x * 1.5f - 7 + 0.1f * static_cast<float>(y % 3), 1.0f + y * 1.5f,
            z * 1.5f - 7 + 0.07f * static_cast<float>(y % 2)};
}

// ---------------------------------------------------------------- falling spheres

void BM_EngineSpheresFalling(benchmark::State& state) {
    const int spheres = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh engine per iteration starts each fall from the same lattice. Building it and
        // tearing it down stay outside the two clock readings and so out of the result.
        Engine engine;
        engine.setFixedDeltaTime(kDt);
        GameObject& floor = engine.createObject("floor");
        // The box is 1 m thick and centred at -0.5, which puts its top at y = 0, half a metre
        // under the lowest spheres.
        floor.transform().setPosition({0, -0.5f, 0});
        floor.addComponent<BoxCollider>()->size = {100, 1, 100};
        for (int i = 0; i < spheres; ++i) {
            GameObject& o = engine.createObject("ball");
            o.transform().setPosition(spherePosition(i));
            o.addComponent<SphereCollider>()->radius = 0.5f;
            o.addComponent<Rigidbody>();
            o.addComponent<ContactCounter>();
        }
        engine.runFrame(0); // starts the components
        auto t0 = std::chrono::steady_clock::now();
        for (int s = 0; s < kStepsPerRun; ++s)
            engine.runFrame(kDt);
        auto t1 = std::chrono::steady_clock::now();
        // Reports the mean of one step, not of the whole fall; early steps in free air and later
        // ones with many contacts weigh the same.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kStepsPerRun);
    }
    // Contact notifications delivered per run of kStepsPerRun steps.
    state.counters["contacts"] =
        static_cast<double>(ContactCounter::contacts) / static_cast<double>(state.iterations());
    // The next size runs in the same process and would otherwise start with this run's contacts.
    ContactCounter::contacts = 0;
}
// The iteration count is fixed because the reported time is 1/150 of the stepping done. Left to
// choose, the library would see very short iterations and repeat the whole fall many times to fill
// its minimum time.
BENCHMARK(BM_EngineSpheresFalling)
    ->Arg(kSpheres)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same scene straight on Bullet, with the same body settings.
struct RawWorld {
    // The order of these members matters: the dispatcher keeps a pointer to the config and the
    // world keeps pointers to all four, so each is built before its user and destroyed after it.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    // Bullet does not own shapes, bodies or motion states; these three vectors do. They hold
    // pointers so that what Bullet refers to stays put when a vector grows.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;

    RawWorld() {
        world.setGravity(btVector3(0, -9.81f, 0));
        // Split impulse corrects penetration apart from the real velocities, so pushing
        // overlapping bodies out adds no bounce.
        world.getSolverInfo().m_splitImpulse = 1;
        // Bounding boxes are then refreshed for active objects only, which spares the static ones
        // a recalculation in each step.
        world.setForceUpdateAllAabbs(false);
    }
    // The vectors are declared after the world and so are freed before it. Objects must be taken
    // out here, while both still exist, or the world would be left with dangling pointers. The
    // upcast gives null for the plain static objects, which sends them to the second call.
    ~RawWorld() {
        for (auto& o : objects)
            if (auto* rb = btRigidBody::upcast(o.get()))
                world.removeRigidBody(rb);
            else
                world.removeCollisionObject(o.get());
    }
    // The object is kept in `objects`, but the shape is only borrowed: the caller puts it in
    // `shapes` first, and many objects may share one.
    void addStatic(btCollisionShape* shape, btVector3 at,
                   btQuaternion turn = btQuaternion::getIdentity()) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape);
        o->setWorldTransform(btTransform(turn, at));
        // Bullet multiplies the two frictions by default, so a sphere with 0.6 on this surface
        // gets 0.36.
        o->setFriction(0.6f);
        o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        // A sleeping object counts as inactive, so with the forced update off its bounding box is
        // not recalculated.
        o->setActivationState(ISLAND_SLEEPING);
        // Shape and transform have to be set by now: adding computes the bounding box from them,
        // and nothing refreshes it later for a sleeping object.
        world.addCollisionObject(o.get());
        objects.push_back(std::move(o));
    }
};

void BM_RawBulletSpheresFalling(benchmark::State& state) {
    const int spheres = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RawWorld raw;
        // Bullet takes half extents, so this is the 100 x 1 x 100 floor of the engine's scene.
        raw.shapes.push_back(std::make_unique<btBoxShape>(btVector3(50, 0.5f, 50)));
        raw.addStatic(raw.shapes.back().get(), btVector3(0, -0.5f, 0));
        raw.shapes.push_back(std::make_unique<btSphereShape>(0.5f));
        btCollisionShape* sphere = raw.shapes.back().get();
        btVector3 inertia;
        // For mass 1 and radius 0.5 this gives 2/5 x 1 x 0.25 = 0.1 on each axis. All spheres are
        // alike, so it is worked out once.
        sphere->calculateLocalInertia(1, inertia);
        for (int i = 0; i < spheres; ++i) {
            Vec3 p = spherePosition(i);
            raw.motions.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
            btRigidBody::btRigidBodyConstructionInfo info(1, raw.motions.back().get(), sphere,
                                                          inertia);
            info.m_friction = 0.6f;
            info.m_linearSleepingThreshold = 0.1f;
            info.m_angularSleepingThreshold = 0.1f;
            auto body = std::make_unique<btRigidBody>(info);
            // Bullet multiplies the angular velocity by (1 - damping) to the power of the step in
            // each step. The value is chosen to undo that power: (1/1.001)^50 is left per second,
            // and to the power 0.02 that is 1/1.001 per step. The damping itself is about 0.049.
            body->setDamping(0, 1 - std::pow(1 / (1 + 0.05f * kDt), 1 / kDt));
            // Continuous collision starts when a body moves more than 0.5 m in one step, which at
            // 0.02 s means faster than 25 m/s. The swept sphere is kept smaller than the real one,
            // 0.4 against 0.5.
            body->setCcdMotionThreshold(0.5f);
            body->setCcdSweptSphereRadius(0.4f);
            raw.world.addRigidBody(body.get());
            raw.objects.push_back(std::move(body));
        }
        auto t0 = std::chrono::steady_clock::now();
        long touching = 0;
        for (int s = 0; s < kStepsPerRun; ++s) {
            // With zero substeps Bullet takes the given time as one variable step, so each call is
            // exactly one step of kDt with no leftover time carried over.
            raw.world.stepSimulation(kDt, 0, kDt);
            // The least a contact notification needs: a look at every manifold.
            for (int m = 0; m < raw.dispatcher.getNumManifolds(); ++m)
                touching += raw.dispatcher.getManifoldByIndexInternal(m)->getNumContacts() > 0;
        }
        auto t1 = std::chrono::steady_clock::now();
        // Keeps the manifold loop from being dropped, since its sum is used nowhere else.
        benchmark::DoNotOptimize(touching);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kStepsPerRun);
    }
}
BENCHMARK(BM_RawBulletSpheresFalling)
    ->Arg(kSpheres)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---------------------------------------------------------------- adding and removing
// Time per sphere: the large size should cost no more per sphere than the small one.

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Adds neither a floor nor a ContactCounter, so the timings cover just the objects, their
// colliders and their bodies.
void addSpheres(Engine& engine, int n) {
    for (int i = 0; i < n; ++i) {
        GameObject& o = engine.createObject("ball");
        o.transform().setPosition(spherePosition(i));
        o.addComponent<SphereCollider>()->radius = 0.5f;
        o.addComponent<Rigidbody>();
    }
}

// Objects with a sphere collider and a body, up to the world holding them all.
void BM_PhysicsAddSpheres(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Engine engine;
        engine.setFixedDeltaTime(kDt);
        auto t0 = Clock::now();
        addSpheres(engine, n);
        // No frame is run here, so this sync closes the timed part. The count after it fails the
        // run unless there is one body per sphere.
        PhysicsWorld::of(engine).syncTransforms();
        state.SetIterationTime(since(t0) / n);
        if (PhysicsWorld::of(engine).bodyCount() != static_cast<std::size_t>(n))
            state.SkipWithError("bodies missing");
    }
}
BENCHMARK(BM_PhysicsAddSpheres)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond)
    ->Iterations(3);

// Bullet's own setup of the same bodies.
void BM_RawBulletAddSpheres(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RawWorld raw;
        auto t0 = Clock::now();
        // Making the shape and its inertia is timed too, but happens once and is spread over n
        // spheres.
        raw.shapes.push_back(std::make_unique<btSphereShape>(0.5f));
        btCollisionShape* sphere = raw.shapes.back().get();
        btVector3 inertia;
        sphere->calculateLocalInertia(1, inertia);
        for (int i = 0; i < n; ++i) {
            Vec3 p = spherePosition(i);
            raw.motions.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
            // Friction, damping and sleeping thresholds stay at Bullet's defaults here, unlike in
            // the falling scene: only setup is measured, and no step is taken.
            btRigidBody::btRigidBodyConstructionInfo info(1, raw.motions.back().get(), sphere,
                                                          inertia);
            auto body = std::make_unique<btRigidBody>(info);
            raw.world.addRigidBody(body.get());
            raw.objects.push_back(std::move(body));
        }
        state.SetIterationTime(since(t0) / n);
    }
}
BENCHMARK(BM_RawBulletAddSpheres)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond)
    ->Iterations(3);

// After a first frame, times per object destroying every root in one frame
// that takes no step, up to Bullet holding none of them.
void timeDestroyingAll(benchmark::State& state, Engine& engine, int n) {
    engine.runFrame(kDt);
    // The pointers are copied out first so that the destroying loop does not walk the engine's own
    // list of roots, and so that the gathering is not timed.
    std::vector<GameObject*> all;
    for (const auto& r : engine.roots())
        all.push_back(r.get());
    auto t0 = Clock::now();
    for (GameObject* o : all)
        engine.destroy(*o);
    // Time stands still for the next frame, which then carries out the destruction without a
    // physics step adding to the time.
    engine.setTimeScale(0);
    engine.runFrame(kDt);
    PhysicsWorld::of(engine).syncTransforms();
    state.SetIterationTime(since(t0) / n);
    // Guards the figure: a run that left bodies behind would look faster than it is.
    if (PhysicsWorld::of(engine).bodyCount() != 0) state.SkipWithError("bodies left");
}

// Every sphere destroyed in one frame.
void BM_PhysicsDestroySpheres(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Engine engine;
        engine.setFixedDeltaTime(kDt);
        addSpheres(engine, n);
        timeDestroyingAll(state, engine, n);
    }
}
BENCHMARK(BM_PhysicsDestroySpheres)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond)
    ->Iterations(3);

// N unit spheres 1 m apart in a 10 x 10 x N/100 block, so each touches its neighbours.
void addTouchingBlock(Engine& engine, int n, bool gravity) {
    // Index 123 lands at (3, 1, 2). Neighbours are 1 m apart, twice the radius, so an inner sphere
    // touches six others.
    for (int i = 0; i < n; ++i) {
        GameObject& o = engine.createObject("ball");
        o.transform().setPosition({static_cast<float>(i % 10), static_cast<float>(i / 100),
                                   static_cast<float>((i / 10) % 10)});
        o.addComponent<SphereCollider>()->radius = 0.5f;
        o.addComponent<Rigidbody>()->useGravity = gravity;
    }
}

// Every sphere of a block of touching ones destroyed in one frame: each has
// pairs with its neighbours, which Bullet would look for among all pairs.
void BM_PhysicsDestroyTouchingSpheres(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Engine engine;
        engine.setFixedDeltaTime(kDt);
        addTouchingBlock(engine, n, true);
        timeDestroyingAll(state, engine, n);
    }
}
BENCHMARK(BM_PhysicsDestroyTouchingSpheres)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond)
    ->Iterations(3);

// A block of N touching spheres after a step (their pairs found): a change of
// the layer matrix admits every body's pairs afresh. Time per body of the
// change, up to Bullet holding the bodies again.
void BM_PhysicsIgnoreLayerCollision(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine engine;
    engine.setFixedDeltaTime(kDt);
    // Gravity is off because this block has no floor and is stepped again after each measurement.
    addTouchingBlock(engine, n, false);
    engine.runFrame(kDt);
    PhysicsWorld& world = PhysicsWorld::of(engine);
    // Flipped after each pass so that each call really changes the matrix; setting the same value
    // twice would leave nothing to redo.
    bool ignore = true;
    for (auto _ : state) {
        auto t0 = Clock::now();
        world.ignoreLayerCollision(8, 9, ignore);
        world.syncTransforms();
        state.SetIterationTime(since(t0) / n);
        ignore = !ignore;
        engine.runFrame(kDt); // pairs found again for the next change
    }
    if (world.bodyCount() != static_cast<std::size_t>(n)) state.SkipWithError("bodies missing");
}
BENCHMARK(BM_PhysicsIgnoreLayerCollision)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond)
    ->Iterations(5);

// A ray that meets nothing, asked between frames of a world of N resting
// bodies where nothing moved or waits to join: time per query, which should
// not grow with N.
void BM_PhysicsQueryNothingPending(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Engine engine;
    engine.setFixedDeltaTime(kDt);
    addSpheres(engine, n);
    // There is no floor, so gravity goes off before the first frame; the spheres, 0.5 m apart,
    // then stay where they were placed.
    for (auto& r : engine.roots())
        r->getComponent<Rigidbody>()->useGravity = false;
    engine.runFrame(kDt);
    PhysicsWorld& world = PhysicsWorld::of(engine);
    // One query ahead of the loop takes any work still pending after the frame, so the loop times
    // repeated queries alone.
    world.raycast({0, 1000, 0}, {1, 0, 0}, 10.0f);
    long hits = 0;
    for (auto _ : state)
        hits += world.raycast({0, 1000, 0}, {1, 0, 0}, 10.0f);
    // At 10,000 spheres the top layer is centred at y = 149.5, far below the ray at 1000, so a hit
    // means the scene is not as intended.
    if (hits != 0) state.SkipWithError("the ray hit something");
}
BENCHMARK(BM_PhysicsQueryNothingPending)->Arg(1000)->Arg(10000)->Unit(benchmark::kNanosecond);

// ---------------------------------------------------------------- rays

struct RayScene {
    std::vector<btVector3> boxAt;
    std::vector<std::pair<btVector3, btVector3>> rays; // origin, unit direction
    // Box centres and ray origins share one slab, 100 x 100 m and 10 m high. The fixed seed gives
    // each run the same draws.
    RayScene() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> xz(-50, 50), y(0, 10), unit(-1, 1);
        for (int i = 0; i < kBoxes; ++i)
            boxAt.emplace_back(xz(rng), y(rng), xz(rng));
        for (int i = 0; i < kRays; ++i) {
            // The vertical part is cut to a fifth, so rays run mostly level and stay longer among
            // the boxes.
            btVector3 d(unit(rng), unit(rng) * 0.2f, unit(rng));
            // A vector shorter than 0.01 is replaced by the x axis, as normalizing one near zero
            // would give a useless direction.
            if (d.length2() < 1e-4f) d = btVector3(1, 0, 0);
            rays.emplace_back(btVector3(xz(rng), y(rng), xz(rng)), d.normalized());
        }
    }
};
// Built on the first call and then kept, so the engine and raw benchmarks shoot the same rays at
// the same boxes.
const RayScene& rayScene() {
    static const RayScene s;
    return s;
}

// One iteration stands for a frame that asks all 10,000 rays. The flag decides whether the world
// syncs by itself or is synced by hand before the rays.
void engineRays(benchmark::State& state, bool autoSync) {
    const RayScene& scene = rayScene();
    Engine engine;
    for (const btVector3& p : scene.boxAt) {
        GameObject& o = engine.createObject("box");
        o.transform().setPosition({p.x(), p.y(), p.z()});
        o.addComponent<BoxCollider>();
    }
    engine.runFrame(kDt);
    PhysicsWorld& world = PhysicsWorld::of(engine);
    world.autoSyncTransforms = autoSync;
    long hits = 0;
    for (auto _ : state) {
        if (!autoSync) world.syncTransforms(); // once per frame instead
        RaycastHit hit;
        for (const auto& [o, d] : scene.rays)
            hits += world.raycast({o.x(), o.y(), o.z()}, {d.x(), d.y(), d.z()}, hit, 100);
    }
    benchmark::DoNotOptimize(hits);
    // A rate divides the rays by the elapsed time, and inverting it gives seconds per ray: 10,000
    // rays in 5 ms show as 0.5 µs.
    state.counters["per_ray"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRays,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The same share on the engine and raw sides shows that they answer the same question; a time
    // is comparable only then.
    state.counters["hit_share"] =
        static_cast<double>(hits) / (static_cast<double>(state.iterations()) * kRays);
}

void BM_EngineRays(benchmark::State& state) {
    engineRays(state, true);
}
BENCHMARK(BM_EngineRays)->Unit(benchmark::kMillisecond);

void BM_EngineRaysSyncOncePerFrame(benchmark::State& state) {
    engineRays(state, false);
}
BENCHMARK(BM_EngineRaysSyncOncePerFrame)->Unit(benchmark::kMillisecond);

void BM_RawBulletRays(benchmark::State& state) {
    const RayScene& scene = rayScene();
    RawWorld raw;
    // Half extents of 0.5 make 1 m boxes, and the one shape serves all 1,000 objects.
    raw.shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
    static_cast<btBoxShape*>(raw.shapes.back().get())->setMargin(0.04f);
    for (const btVector3& p : scene.boxAt)
        raw.addStatic(raw.shapes.back().get(), p);
    raw.world.updateAabbs();
    long hits = 0;
    for (auto _ : state) {
        for (const auto& [o, d] : scene.rays) {
            // The callback keeps the closest hit so far, so each ray needs a new one; a reused one
            // would cut later rays short. The direction has unit length, so the end point lies 100
            // m away, the engine's limit.
            btCollisionWorld::ClosestRayResultCallback cb(o, o + d * 100);
            // Selects Bullet's GJK convex cast in place of the subsimplex cast it uses by default.
            cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
            raw.world.rayTest(o, o + d * 100, cb);
            hits += cb.hasHit();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["per_ray"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRays,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hit_share"] =
        static_cast<double>(hits) / (static_cast<double>(state.iterations()) * kRays);
}
BENCHMARK(BM_RawBulletRays)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the peer scene

constexpr int kPeerRays = 4096;
// Edge length, centred on the origin: coordinates run from -20 to 20.
constexpr float kPeerCube = 40;
constexpr float kPeerRay = 40;

struct PeerScene {
    struct Box {
        btVector3 at;
        btQuaternion turn;
    };
    std::vector<Box> boxes;
    std::vector<std::pair<btVector3, btVector3>> rays; // origin, unit direction
    PeerScene() {
        std::mt19937 rng(18);
        std::uniform_real_distribution<float> inCube(-kPeerCube / 2, kPeerCube / 2), unit(0, 1);
        std::normal_distribution<float> gauss;
        // Three independent normal values, normalized, point evenly in all directions, which a
        // normalized point from a cube would not. Vectors no longer than 0.001 are drawn again.
        auto direction = [&] {
            for (;;) {
                btVector3 d(gauss(rng), gauss(rng), gauss(rng));
                if (d.length2() > 1e-6f) return d.normalized();
            }
        };
        for (int i = 0; i < kBoxes; ++i) {
            // A uniformly random turn.
            float u1 = unit(rng), u2 = unit(rng) * 6.2831853f, u3 = unit(rng) * 6.2831853f;
            // The squares of a and b add up to 1, so the quaternion already has unit length: u1 =
            // 0.25 gives 0.75 + 0.25. The normalizing below just removes rounding.
            float a = std::sqrt(1 - u1), b = std::sqrt(u1);
            btQuaternion q(a * std::sin(u2), a * std::cos(u2), b * std::sin(u3), b * std::cos(u3));
            boxes.push_back({btVector3(inCube(rng), inCube(rng), inCube(rng)), q.normalized()});
        }
        for (int i = 0; i < kPeerRays; ++i) {
            btVector3 o(inCube(rng), inCube(rng), inCube(rng));
            rays.emplace_back(o, direction());
        }
    }
};
const PeerScene& peerScene() {
    static const PeerScene s;
    return s;
}

// Hits are summed over all iterations, so they are divided by iterations times 4096. Both peer
// benchmarks report through here, which keeps their counters comparable.
void reportRays(benchmark::State& state, long hits) {
    const double rays = static_cast<double>(state.iterations()) * kPeerRays;
    state.counters["per_ray"] =
        benchmark::Counter(rays, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hit_fraction"] = static_cast<double>(hits) / rays;
}

void BM_EngineRaysPeerScene(benchmark::State& state) {
    const PeerScene& scene = peerScene();
    Engine engine;
    for (const auto& b : scene.boxes) {
        GameObject& o = engine.createObject("box");
        o.transform().setPosition({b.at.x(), b.at.y(), b.at.z()});
        // Both quaternion types are given in the order x, y, z, w; a different order would turn
        // the boxes differently and change the hit fraction.
        o.transform().setRotation({b.turn.x(), b.turn.y(), b.turn.z(), b.turn.w()});
        o.addComponent<BoxCollider>();
    }
    engine.runFrame(kDt);
    // The automatic sync setting is left as the engine has it, so its cost, if any, is part of the
    // time per ray.
    PhysicsWorld& world = PhysicsWorld::of(engine);
    long hits = 0;
    for (auto _ : state) {
        RaycastHit hit;
        for (const auto& [o, d] : scene.rays)
            hits += world.raycast({o.x(), o.y(), o.z()}, {d.x(), d.y(), d.z()}, hit, kPeerRay,
                                  PhysicsWorld::AllLayers);
    }
    reportRays(state, hits);
}
BENCHMARK(BM_EngineRaysPeerScene)->Unit(benchmark::kMicrosecond);

void BM_BulletRaysPeerScene(benchmark::State& state) {
    const PeerScene& scene = peerScene();
    RawWorld raw;
    raw.shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
    for (const auto& b : scene.boxes)
        raw.addStatic(raw.shapes.back().get(), b.at, b.turn);
    long hits = 0;
    for (auto _ : state) {
        for (const auto& [o, d] : scene.rays) {
            // The flags are left alone here, so this measures Bullet's default subsimplex cast,
            // unlike BM_RawBulletRays.
            btCollisionWorld::ClosestRayResultCallback cb(o, o + d * kPeerRay);
            raw.world.rayTest(o, o + d * kPeerRay, cb);
            hits += cb.hasHit();
        }
    }
    reportRays(state, hits);
}
BENCHMARK(BM_BulletRaysPeerScene)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
