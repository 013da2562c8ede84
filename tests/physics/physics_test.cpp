/*
 * Runs small physics scenes in a real engine and checks motion, contact and trigger notifications,
 * spatial queries, and collider bounds and copied fields. The fixtures build objects from
 * colliders and bodies, advance the engine in 0.02 s frames, then compare positions or the event
 * log. Notifications reach an EventLog component, which appends a line to a log shared by the
 * objects in a scene, so the order between receivers can be tested too. That log is global and
 * must be cleared before a test counts its events.
 */
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace eng;

namespace {

// Shared by the EventLog components, so lines from different objects keep their true relative
// order. SetUp empties it, and tests clear it again midway when they want to count just what
// follows.
std::vector<std::string> gEvents;

// Writes every physics notification it gets as "<kind> <self>/<other collider's object>".
class EventLog : public Component {
public:
    // Optional hook, run after the line has been logged. Tests use it to destroy objects or
    // disable colliders from inside a physics notification.
    std::function<void(const std::string& kind, Collider* other)> onEvent;
    // Holds copies, so a test can examine the contact points and velocities long after the
    // callback has returned.
    std::vector<Collision> collisions;
    void record(const char* kind, Collider& other) {
        // The first name is the object that carries this component, which need not own the
        // collider that touched. A body's object also hears about colliders on its children, so
        // "enter walker/zone" can stem from a child of the walker.
        gEvents.push_back(std::string(kind) + " " + gameObject().name + "/" +
                          other.gameObject().name);
        if (onEvent) onEvent(kind, &other);
    }
    void onTriggerEnter(Collider& c) override { record("enter", c); }
    void onTriggerStay(Collider& c) override { record("stay", c); }
    void onTriggerExit(Collider& c) override { record("exit", c); }
    void onCollisionEnter(const Collision& c) override {
        collisions.push_back(c);
        record("contact", *c.collider);
    }
};
GAME_COMPONENT(EventLog) {}

// Matches whole lines, so both the kind and the two names in their order must agree: "enter
// zone/walker" and "enter walker/zone" are counted apart.
int count(const std::string& e) {
    return static_cast<int>(std::count(gEvents.begin(), gEvents.end(), e));
}

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gEvents.clear();
        // Equal to the frame time that step() passes, so one frame advances the simulation by one
        // fixed step and the tests can turn step counts into seconds: step(25) is 0.5 s.
        engine.setFixedDeltaTime(0.02f);
    }
    PhysicsWorld& physics() { return PhysicsWorld::of(engine); }

    void step(int n = 1) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(0.02f);
    }

    // The position is in world space even with a parent: a part put at y 2.5 under a root at y 3
    // hangs 0.5 below it. Without a Rigidbody on the object or above it, the box is static.
    GameObject& box(const std::string& name, Vec3 pos, Vec3 size, GameObject* parent = nullptr) {
        GameObject& o = engine.createObject(name, parent);
        o.transform().setPosition(pos);
        o.addComponent<BoxCollider>()->size = size;
        return o;
    }
    // One metre thick and centred at y = -0.5, which puts its top surface at y = 0. A ball resting
    // on it therefore has its centre at a height equal to its radius.
    GameObject& floor() { return box("floor", {0, -0.5f, 0}, {40, 1, 40}); }

    // Makes a dynamic body with the Rigidbody's default settings; tests that want it kinematic or
    // weightless change that before the first step.
    GameObject& ball(const std::string& name, Vec3 pos, float radius = 0.5f) {
        GameObject& o = engine.createObject(name);
        o.transform().setPosition(pos);
        o.addComponent<SphereCollider>()->radius = radius;
        o.addComponent<Rigidbody>();
        return o;
    }

    Engine engine;
};

// ---------------------------------------------------------------- simulation

TEST_F(PhysicsTest, DroppedSphereComesToRestOnTheFloorAndSleeps) {
    floor();
    GameObject& b = ball("ball", {0, 3, 0});
    auto* rb = b.getComponent<Rigidbody>();
    // Nothing has asked for the physics world by name yet: adding colliders to active objects is
    // enough to create it.
    ASSERT_NE(engine.system<PhysicsWorld>(), nullptr);
    step(10);
    EXPECT_LT(b.transform().position().y, 3.0f) << "falls";
    EXPECT_FALSE(rb->isSleeping());
    // Six more seconds, enough for the ball to fall 2.5 m, settle at its radius above the floor
    // and be put to sleep.
    step(300);
    EXPECT_NEAR(b.transform().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(b.transform().position().x, 0.0f, 1e-3f);
    EXPECT_TRUE(rb->isSleeping());
    EXPECT_LT(rb->velocity().length(), 0.01f);
    // Pushing it wakes it.
    rb->addForce({0, 0, 50});
    EXPECT_FALSE(rb->isSleeping());
}

TEST_F(PhysicsTest, SleepersFallWhenTheGroundGoes) {
    GameObject& ground = floor();
    GameObject& moved = box("ledge", {10, -0.5f, 0}, {2, 1, 2});
    GameObject& a = ball("onFloor", {0, 0.5f, 0});
    GameObject& b = ball("onLedge", {10, 0.5f, 0});
    ground.transform().setPosition({0, -0.5f, 0}); // the floor must not hold the ledge ball
    // At 40 m wide the floor would reach x = 20 and lie under the ledge ball at x = 10. At 4 m it
    // ends at x = 2, so that ball has the ledge, from x = 9 to 11, as its sole support.
    ground.getComponent<BoxCollider>()->size = {4, 1, 4};
    step(200);
    ASSERT_TRUE(a.getComponent<Rigidbody>()->isSleeping());
    ASSERT_TRUE(b.getComponent<Rigidbody>()->isSleeping());
    // The support vanishes in two ways, by disabling its collider and by moving its Transform.
    // Both must wake the sleeper above, since a body left asleep would hang at y = 0.5. Ten steps
    // of free fall cover about 0.2 m, which is what the 0.3 limit needs.
    ground.getComponent<Collider>()->setEnabled(false);
    moved.transform().setPosition({10, -5, 0});
    step(10);
    EXPECT_LT(a.transform().position().y, 0.3f);
    EXPECT_LT(b.transform().position().y, 0.3f);
}

TEST_F(PhysicsTest, ForcesFollowTheirModeAndMass) {
    // Force scales with step time and inverse mass: 100 × 0.02 / 4 = 0.5. Acceleration leaves out
    // the mass: 100 × 0.02 = 2. Impulse leaves out the time: 10 / 4 = 2.5. VelocityChange leaves
    // out both, so 10 stays 10.
    struct Case {
        ForceMode mode;
        float mass;
        float applied;  // along x
        float expected; // speed after one step
    };
    // One step is 0.02 s.
    const Case cases[] = {
        {ForceMode::Force, 1, 100, 2},        {ForceMode::Force, 4, 100, 0.5f},
        {ForceMode::Acceleration, 4, 100, 2}, {ForceMode::Impulse, 1, 10, 10},
        {ForceMode::Impulse, 4, 10, 2.5f},    {ForceMode::VelocityChange, 4, 10, 10},
    };
    for (const Case& c : cases) {
        GameObject& o = ball("b", {0, 10, 0});
        auto* rb = o.getComponent<Rigidbody>();
        rb->mass = c.mass;
        rb->useGravity = false;
        // Puts the body into the simulation before the force is applied. A force given earlier
        // than that is a separate case with its own test.
        step();
        rb->addForce({c.applied, 0, 0}, c.mode);
        step();
        EXPECT_NEAR(rb->velocity().x, c.expected, 1e-3f)
            << "mode " << static_cast<int>(c.mode) << " mass " << c.mass;
        EXPECT_NEAR(rb->velocity().y, 0, 1e-5f);
        // Destruction takes effect at the end of a frame, so the step that follows clears the spot
        // before the next case creates its ball at the same position.
        engine.destroy(o);
        step();
    }
}

TEST_F(PhysicsTest, ForceBeforeTheBodyExistsActsOnItsFirstStep) {
    GameObject& o = engine.createObject("late");
    // An inactive object keeps its collider and body out of physics, so no world exists when the
    // force is added. The force has to be kept with the component until the body is created.
    o.setActive(false);
    o.addComponent<SphereCollider>();
    auto* rb = o.addComponent<Rigidbody>();
    rb->mass = 2;
    rb->useGravity = false;
    rb->addForce({0, 0, 100}); // not in the world yet: inactive object
    EXPECT_EQ(engine.system<PhysicsWorld>(), nullptr);
    o.setActive(true);
    step();
    // 100 × 0.02 / 2 = 1, so the waiting force acts with the mass of 2 and for one step. If it
    // were applied again, the second check would read 2.
    EXPECT_NEAR(rb->velocity().z, 1.0f, 1e-3f);
    step();
    EXPECT_NEAR(rb->velocity().z, 1.0f, 1e-3f) << "a force lasts one step";
}

TEST_F(PhysicsTest, GravityKinematicAndConstraintsAreHonoured) {
    GameObject& a = ball("noGravity", {0, 5, 0});
    a.getComponent<Rigidbody>()->useGravity = false;
    GameObject& k = ball("kinematic", {3, 5, 0});
    k.getComponent<Rigidbody>()->isKinematic = true;
    GameObject& f = ball("frozen", {6, 5, 0});
    f.getComponent<Rigidbody>()->constraints = RigidbodyConstraints::FreezePositionY;
    GameObject& g = ball("falls", {9, 5, 0});
    // Replaces the world's gravity after the bodies were set up but before they have moved. The
    // four balls stand 3 m apart so that none touches another.
    physics().setGravity({0, -20, 0});
    step(25);
    EXPECT_FLOAT_EQ(a.transform().position().y, 5);
    EXPECT_FLOAT_EQ(k.transform().position().y, 5);
    EXPECT_FLOAT_EQ(f.transform().position().y, 5);
    // Half a second at 20 m/s² is a fall of 2.5 m. Stepwise integration, with velocity updated
    // before position, gives about 2.6 m, and the tolerance of 0.15 leaves room for that.
    EXPECT_NEAR(g.transform().position().y, 5 - 0.5f * 20 * 0.25f, 0.15f);

    // A kinematic body goes where its Transform is put, and a body made
    // dynamic again starts falling from rest.
    k.transform().setPosition({3, 8, 0});
    step();
    EXPECT_FLOAT_EQ(k.transform().position().y, 8);
    // Switched while the body is in the world, so the change must reach the live simulation and
    // not just the stored field.
    k.getComponent<Rigidbody>()->isKinematic = false;
    step(5);
    EXPECT_LT(k.transform().position().y, 8);
}

// ---------------------------------------------------------------- contacts

TEST_F(PhysicsTest, ContactBeginsOnceWithTheRelativeSpeedOfImpact) {
    GameObject& fl = floor();
    auto* floorLog = fl.addComponent<EventLog>();
    GameObject& b = ball("ball", {0, 5.5f, 0}); // bottom 5 m up
    auto* ballLog = b.addComponent<EventLog>();
    // Four seconds, though the fall takes about one. The rest is spent lying on the floor, and the
    // single recorded collision shows that lasting contact is not reported as a new one.
    step(200);
    ASSERT_EQ(ballLog->collisions.size(), 1u);
    ASSERT_EQ(floorLog->collisions.size(), 1u);
    EXPECT_EQ(count("contact ball/floor"), 1);
    EXPECT_EQ(count("contact floor/ball"), 1);

    // Speed after falling 5 m from rest, sqrt(2gh), about 9.9 m/s. Gravity adds nearly 0.2 m/s per
    // step, so the tolerance of 0.35 allows the impact to be caught a step early or late.
    float impact = std::sqrt(2 * 9.81f * 5);
    const Collision& seenByBall = ballLog->collisions[0];
    EXPECT_NEAR(seenByBall.relativeVelocity.length(), impact, 0.35f);
    EXPECT_GT(seenByBall.relativeVelocity.y, 0) << "the floor comes up at the ball";
    EXPECT_EQ(seenByBall.collider, fl.getComponent<Collider>());
    EXPECT_EQ(seenByBall.gameObject, &fl);
    // The collision describes the other side. The floor has no body, so the ball sees a null
    // rigidbody, whereas the floor's own record names the ball's.
    EXPECT_EQ(seenByBall.rigidbody, nullptr);
    ASSERT_FALSE(seenByBall.contacts.empty());
    EXPECT_NEAR(seenByBall.contacts[0].normal.y, 1, 1e-3f);
    EXPECT_NEAR(seenByBall.contacts[0].point.y, 0, 0.1f);
    EXPECT_EQ(seenByBall.contacts[0].thisCollider, b.getComponent<Collider>());

    // The same impact from the floor's side: relative velocity and normal are both mirrored. The
    // normal points towards the receiver, up (+1) for the ball and down (-1) for the floor.
    const Collision& seenByFloor = floorLog->collisions[0];
    EXPECT_EQ(seenByFloor.rigidbody, b.getComponent<Rigidbody>());
    EXPECT_NEAR(seenByFloor.relativeVelocity.y, -seenByBall.relativeVelocity.y, 1e-4f);
    EXPECT_NEAR(seenByFloor.contacts[0].normal.y, -1, 1e-3f);

    // Lifted off and dropped again: a new contact.
    b.transform().setPosition({0, 2, 0});
    // Moving the Transform does not promise to stop the body, so its velocity is cleared
    // explicitly. The ball then falls 1.5 m, well within the 2 s that follow.
    b.getComponent<Rigidbody>()->setVelocity({});
    step(100);
    EXPECT_EQ(ballLog->collisions.size(), 2u);
}

TEST_F(PhysicsTest, ABoxLandingFlatReportsEveryCornerOfItsContact) {
    floor();
    // With a half height of 0.5 the crate starts 0.02 above the floor, so it lands within a few
    // steps without time to tilt. The four corners must already be in the first report.
    GameObject& crate = box("crate", {0, 0.52f, 0}, {1, 1, 1});
    crate.addComponent<Rigidbody>();
    auto* log = crate.addComponent<EventLog>();
    step(20);
    ASSERT_EQ(log->collisions.size(), 1u);
    const auto& contacts = log->collisions[0].contacts;
    ASSERT_EQ(contacts.size(), 4u);
    Vec3 sum{};
    for (const auto& c : contacts) {
        EXPECT_NEAR(c.normal.y, 1, 1e-3f);
        EXPECT_NEAR(std::fabs(c.point.x), 0.5f, 0.05f);
        EXPECT_NEAR(std::fabs(c.point.z), 0.5f, 0.05f);
        // Corners at ±0.5 cancel out on both axes. If one corner were reported twice in place of
        // another, at least one of the sums would be off by about 1.
        sum = sum + c.point;
    }
    EXPECT_NEAR(sum.x, 0, 0.1f) << "four different corners";
    EXPECT_NEAR(sum.z, 0, 0.1f);
}

TEST_F(PhysicsTest, ChildCollidersBelongToTheBodyAbove) {
    floor();
    // The root has a body but no collider of its own, so whatever it hears about contacts comes
    // from the child's collider.
    GameObject& root = engine.createObject("root");
    root.transform().setPosition({0, 3, 0});
    auto* rootLog = root.addComponent<EventLog>();
    GameObject& part = box("part", {0, 2.5f, 0}, {1, 0.2f, 1}, &root); // hangs 0.5 below
    auto* partLog = part.addComponent<EventLog>();
    // Added after the child's collider exists, and the collider must find it at once, before any
    // step has run.
    auto* rb = root.addComponent<Rigidbody>();
    EXPECT_EQ(part.getComponent<Collider>()->attachedRigidbody(), rb);
    step(150);
    // The body rests on its child box: root 0.5 + half the box above the floor.
    EXPECT_NEAR(root.transform().position().y, 0.6f, 0.05f);
    EXPECT_NEAR(part.transform().position().y, 0.1f, 0.05f);
    // One touch is told to two objects: the one that owns the collider and the one that owns the
    // body. Each hears it once, and thisCollider still names the child's box.
    ASSERT_EQ(rootLog->collisions.size(), 1u);
    ASSERT_EQ(partLog->collisions.size(), 1u);
    EXPECT_EQ(partLog->collisions[0].contacts[0].thisCollider, part.getComponent<Collider>());
}

// A ball resting on the floor, changed while Bullet holds it and its pairs:
// each change admits its pairs afresh, and a control ball beside it stays.
TEST_F(PhysicsTest, ARestingBodyChangedInTheWorldHasItsPairsAdmittedAfresh) {
    // One alteration to a resting ball. The first function runs once the ball has settled, the
    // second a frame later. restY is the expected height and is read just for cases where the ball
    // does not fall.
    struct Case {
        const char* what;
        std::function<void(PhysicsWorld&, GameObject& ball)> change;
        std::function<void(PhysicsWorld&, GameObject& ball)> nextFrame;
        bool falls;
        float restY;
    };
    auto none = [](PhysicsWorld&, GameObject&) {};
    const std::vector<Case> cases{
        {"its layer ignored by the floor's",
         [](PhysicsWorld& w, GameObject&) { w.ignoreLayerCollision(0, 8, true); }, none, true, 0},
        {"moved to a layer the floor's ignores",
         [](PhysicsWorld& w, GameObject& b) {
             w.ignoreLayerCollision(0, 9, true);
             b.layer = 9;
         },
         none, true, 0},
        {"ignored and allowed again at once",
         [](PhysicsWorld& w, GameObject&) {
             // Both calls come between two frames, so the net rule is unchanged. The ball must
             // keep or regain its pair with the floor and may not drop through.
             w.ignoreLayerCollision(0, 8, true);
             w.ignoreLayerCollision(0, 8, false);
         },
         none, false, 0.5f},
        {"made kinematic, then dynamic a frame later",
         [](PhysicsWorld&, GameObject& b) { b.getComponent<Rigidbody>()->isKinematic = true; },
         [](PhysicsWorld&, GameObject& b) { b.getComponent<Rigidbody>()->isKinematic = false; },
         false, 0.5f},
        {"given a second collider hanging below it",
         [](PhysicsWorld&, GameObject& b) {
             GameObject& part = b.engine().createObject("part", &b);
             // The box centre is 0.5 below the ball's and its half height is 0.1, so the lowest
             // point moves from 0.5 to 0.6 below the ball. It begins 0.1 inside the floor and has
             // to be pushed up to a rest height of 0.6.
             part.transform().setLocalPosition({0, -0.5f, 0});
             part.addComponent<BoxCollider>()->size = {1, 0.2f, 1};
         },
         none, false, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine for each case, because ignored layer pairs are stored in the world and
        // would otherwise carry over into the next case.
        Engine e;
        e.setFixedDeltaTime(0.02f);
        GameObject& ground = e.createObject("floor");
        ground.transform().setPosition({0, -0.5f, 0});
        ground.addComponent<BoxCollider>()->size = {40, 1, 40};
        auto ballAt = [&](const char* name, float x) -> GameObject& {
            GameObject& o = e.createObject(name);
            o.transform().setPosition({x, 0.5f, 0});
            o.addComponent<SphereCollider>()->radius = 0.5f;
            o.addComponent<Rigidbody>();
            return o;
        };
        GameObject& ball = ballAt("ball", 0);
        // The cases that ignore layers 0 and 8 hit this ball alone; the control ball stays on the
        // floor's side of the rule and must rest undisturbed at 0.5.
        ball.layer = 8;
        GameObject& control = ballAt("control", 3);
        PhysicsWorld& w = PhysicsWorld::of(e);
        for (int i = 0; i < 25; ++i)
            e.runFrame(0.02f);
        ASSERT_NEAR(ball.transform().position().y, 0.5f, 0.02f);
        c.change(w, ball);
        e.runFrame(0.02f);
        c.nextFrame(w, ball);
        // One second of free fall is nearly 5 m, so a ball that lost the floor is far below -2
        // while a held one stays within 0.05 of its rest height.
        for (int i = 0; i < 50; ++i)
            e.runFrame(0.02f);
        if (c.falls)
            EXPECT_LT(ball.transform().position().y, -2.0f);
        else
            EXPECT_NEAR(ball.transform().position().y, c.restY, 0.05f);
        EXPECT_NEAR(control.transform().position().y, 0.5f, 0.02f);
    }
}

// ---------------------------------------------------------------- triggers

class TriggerTest : public PhysicsTest {
protected:
    // The base part must run first: it clears the event log and sets the step length before the
    // scene is built.
    void SetUp() override {
        PhysicsTest::SetUp();
        makeScene();
    }
    // A trigger volume 2 m wide at the origin and a kinematic walker to its left,
    // placed off the 0.25 m grid it walks so no step ends exactly on the edge.
    void makeScene() {
        // Spans -1 to 1 on each axis. It has no Rigidbody, so the walker's body is what makes
        // trigger events between the two possible.
        GameObject& v = box("zone", {0, 0, 0}, {2, 2, 2});
        v.getComponent<Collider>()->isTrigger = true;
        zone = v.addComponent<EventLog>();
        GameObject& w = engine.createObject("walker");
        w.transform().setPosition({-3.1f, 0, 0});
        w.addComponent<SphereCollider>()->radius = 0.25f;
        auto* rb = w.addComponent<Rigidbody>();
        rb->isKinematic = true;
        walker = &w;
        // The plain pointer beside it keeps its old value after the walker is destroyed. This
        // reference turns false then, so it must be tested before the pointer is used.
        walkerRef.reset(&w);
        walkerLog = w.addComponent<EventLog>();
    }
    // Moves the walker 0.25 m along x per step.
    void walk(int steps) {
        for (int i = 0; i < steps; ++i) {
            if (!walkerRef) return;
            walker->transform().translate({0.25f, 0, 0}, true);
            step();
        }
    }
    std::vector<std::string> eventsOf(const std::string& self) {
        std::vector<std::string> out;
        // Keeps the lines where the given object is the receiver. The space before and the slash
        // after the name force a full match, so "w1" would not pick up "w10" or lines that name it
        // as the other side.
        for (auto& e : gEvents)
            if (e.find(" " + self + "/") != std::string::npos)
                out.push_back(e.substr(0, e.find(' ')));
        return out;
    }
    EventLog* zone = nullptr;
    EventLog* walkerLog = nullptr;
    GameObject* walker = nullptr;
    Ref<GameObject> walkerRef;
};

TEST_F(TriggerTest, WalkingThroughAVolumeEntersStaysAndLeavesOnce) {
    walk(24); // from x = -3.1 to x = 2.9
    // Touching while |x| < 1.25: x = -1.1, -0.85, … 1.15 are ten steps; the first is the enter.
    std::vector<std::string> expected = {"enter"};
    // Steps 8 to 17 touch the zone: one enter plus nine stays. Step 18 puts the walker at x = 1.4,
    // beyond 1.25, which is the exit; the remaining steps must add nothing.
    for (int i = 0; i < 9; ++i)
        expected.push_back("stay");
    expected.push_back("exit");
    EXPECT_EQ(eventsOf("zone"), expected);
    EXPECT_EQ(eventsOf("walker"), expected);
    EXPECT_EQ(count("enter zone/walker"), 1);
    EXPECT_EQ(count("enter walker/zone"), 1);
    // Each pair tells the first-joined collider's side first.
    auto first = std::find(gEvents.begin(), gEvents.end(), "enter zone/walker");
    auto second = std::find(gEvents.begin(), gEvents.end(), "enter walker/zone");
    EXPECT_LT(first, second);
}

TEST_F(TriggerTest, TwoCollidersOfOneObjectEachEnterStayAndLeave) {
    // A second collider 1 m behind, on a child object: one body, two colliders.
    GameObject& tail = engine.createObject("tail", walker);
    tail.transform().setLocalPosition({-1, 0, 0});
    tail.addComponent<SphereCollider>()->radius = 0.25f;
    tail.addComponent<EventLog>();
    // The tail trails by 1 m, or four steps, so it enters at step 12 and leaves at step 22.
    // Twenty-eight steps take both colliders right through.
    walk(28);
    // Both colliders tell the zone; the walker's object hears both (tail via its body).
    EXPECT_EQ(count("enter zone/walker"), 1);
    EXPECT_EQ(count("enter zone/tail"), 1);
    EXPECT_EQ(count("exit zone/walker"), 1);
    EXPECT_EQ(count("exit zone/tail"), 1);
    EXPECT_EQ(count("stay zone/walker"), 9);
    EXPECT_EQ(count("stay zone/tail"), 9);
    EXPECT_EQ(count("enter tail/zone"), 1);
    // One for the walker's own collider and one passed up from the tail through the shared body.
    // The tail's object hears about its own collider alone.
    EXPECT_EQ(count("enter walker/zone"), 2);

    // Within a step: enters, then stays, then exits.
    auto at = [&](const std::string& e) {
        return std::find(gEvents.begin(), gEvents.end(), e) - gEvents.begin();
    };
    // In step 12 the tail's enter goes to the zone, to the tail, then to the body's object. The
    // walker's collider is already inside, so its stay follows the enters.
    auto tailEnter = at("enter zone/tail");
    EXPECT_EQ(gEvents[static_cast<std::size_t>(tailEnter) + 1], "enter tail/zone");
    EXPECT_EQ(gEvents[static_cast<std::size_t>(tailEnter) + 2], "enter walker/zone");
    EXPECT_EQ(gEvents[static_cast<std::size_t>(tailEnter) + 3], "stay zone/walker");
    // In step 18 the walker's collider leaves while the tail is still inside. The tail's stay
    // reaches the tail and then the walker's object before the exit is logged.
    auto walkerExit = at("exit zone/walker");
    EXPECT_EQ(gEvents[static_cast<std::size_t>(walkerExit) - 1], "stay walker/zone");
    EXPECT_EQ(gEvents[static_cast<std::size_t>(walkerExit) - 2], "stay tail/zone");
}

TEST_F(TriggerTest, LeavingTheWorldInsideAVolumeExits) {
    struct Case {
        const char* what;
        std::function<void()> leave;
        int staysFirst; // a destroyed object takes part until the end of the frame
    };
    const Case cases[] = {
        {"collider disabled", [this] { walker->getComponent<Collider>()->setEnabled(false); }, 0},
        {"object deactivated", [this] { walker->setActive(false); }, 0},
        {"object destroyed", [this] { engine.destroy(*walker); }, 1},
    };
    for (const Case& c : cases) {
        // SetUp has built the scene for the first case. Later cases need a new one, since the end
        // of the loop removes both zone and walker.
        if (&c != cases) makeScene();
        walk(12); // inside
        ASSERT_EQ(count("enter zone/walker"), 1) << c.what;
        // Drops the enter and stays of the walk in, so the counts below cover just the departure.
        gEvents.clear();
        c.leave();
        step(3);
        EXPECT_EQ(count("exit zone/walker"), 1) << c.what;
        EXPECT_EQ(count("stay zone/walker"), c.staysFirst) << c.what;
        EXPECT_EQ(eventsOf("zone").back(), "exit") << c.what;
        EXPECT_EQ(count("enter zone/walker"), 0) << c.what;
        engine.destroy(zone->gameObject());
        // In the last case the walker is already gone and its pointer no longer valid, so the
        // reference decides whether there is still something to destroy.
        if (walkerRef) engine.destroy(*walker);
        step();
    }
}

TEST_F(TriggerTest, ReenabledColliderExitsThenEntersAgain) {
    walk(12);
    gEvents.clear();
    auto* col = walker->getComponent<Collider>();
    // Turning the collider off and on between two steps still ends the old pair and starts a new
    // one. Both are reported in the next step, and the enter is logged ahead of the exit because a
    // step tells enters first.
    col->setEnabled(false);
    col->setEnabled(true);
    step();
    EXPECT_EQ(eventsOf("zone"), (std::vector<std::string>{"enter", "exit"}));
}

TEST_F(TriggerTest, ManyLeavingAtOnceExitOnceEachAndTheRestStay) {
    // Six walkers inside the zone; some leave in one frame, in no particular order.
    std::vector<GameObject*> ws;
    // Places the centres at x = -0.5, -0.3 and so on up to 0.5, all within the zone's -1 to 1.
    // They overlap each other, but the events checked below concern the zone.
    for (int i = 1; i <= 6; ++i) {
        GameObject& w =
            ball("w" + std::to_string(i), {0.2f * static_cast<float>(i) - 0.7f, 0, 0}, 0.2f);
        w.getComponent<Rigidbody>()->isKinematic = true;
        w.addComponent<EventLog>();
        ws.push_back(&w);
    }
    step();
    ASSERT_EQ(count("enter zone/w6"), 1);
    auto exitsOfZone = [] {
        std::vector<std::string> out;
        for (auto& e : gEvents)
            if (e.rfind("exit zone/", 0) == 0) out.push_back(e.substr(10));
        return out;
    };
    gEvents.clear();
    // Indexes run one behind the names: ws[1] is w2, ws[4] is w5, ws[0] is w1 and ws[2] is w3. The
    // destroy order is deliberately neither ascending nor descending, so sorting by name or by age
    // would show.
    ws[1]->getComponent<Collider>()->setEnabled(false);
    engine.destroy(*ws[4]);
    engine.destroy(*ws[0]);
    engine.destroy(*ws[2]);
    step(2);
    // The disabled one exits at the step; the destroyed, at the end of the frame, in
    // the order they were destroyed.
    EXPECT_EQ(exitsOfZone(), (std::vector<std::string>{"w2", "w5", "w1", "w3"}));
    EXPECT_EQ(count("stay zone/w4"), 2);
    EXPECT_EQ(count("stay zone/w6"), 2);
    EXPECT_EQ(count("stay zone/w3"), 1) << "a destroyed object takes part until the frame ends";
    EXPECT_EQ(physics().colliderCount(), 4u); // zone, walker, w4, w6

    // The disabled one comes back in; the zone leaving tells every walker inside once.
    ws[1]->getComponent<Collider>()->setEnabled(true);
    step();
    EXPECT_EQ(count("enter zone/w2"), 1);
    // From here the filter takes exits heard by any object. The expected list has just the
    // walkers' lines, so the zone being destroyed is not told of its own exits.
    gEvents.clear();
    engine.destroy(zone->gameObject());
    step(3);
    // Each walker is told once, in the order its pair began.
    std::vector<std::string> exits;
    for (auto& e : gEvents)
        if (e.rfind("exit ", 0) == 0) exits.push_back(e);
    // w2 comes last although its name is lower: disabling it ended its first pair, and the new one
    // began after those of w4 and w6.
    EXPECT_EQ(exits, (std::vector<std::string>{"exit w4/zone", "exit w6/zone", "exit w2/zone"}));
    // The zone has gone and w2 is back, so the count is four again: walker, w2, w4 and w6.
    EXPECT_EQ(physics().colliderCount(), 4u);
}

TEST_F(TriggerTest, NoRigidbodyOnEitherSideMeansNoTriggerEvents) {
    // Lies fully inside the zone, but neither side has a body, so three steps of overlap produce
    // nothing.
    GameObject& s = box("staticBox", {0, 0, 0}, {1, 1, 1});
    s.addComponent<EventLog>();
    step(3);
    EXPECT_EQ(count("enter zone/staticBox"), 0);
    // A kinematic trigger (a hit box) does meet static colliders.
    walker->getComponent<Collider>()->isTrigger = true;
    walker->transform().setPosition({0, 0, 0});
    step();
    EXPECT_EQ(count("enter staticBox/walker"), 1);
    EXPECT_EQ(count("enter walker/zone"), 1) << "trigger with trigger, one side has a body";
}

TEST_F(TriggerTest, DestroyingInsideCallbacksIsSafe) {
    // Two colliders of one object enter in the same step; the zone destroys
    // itself and the walker at the first: the second notification still comes.
    GameObject& second = engine.createObject("second", walker);
    second.addComponent<SphereCollider>()->radius = 0.25f;
    int entersSeen = 0;
    zone->onEvent = [&](const std::string& kind, Collider*) {
        if (kind != "enter") return;
        ++entersSeen;
        // Both objects are requested for destruction on each of the two enters, so asking twice
        // within a frame must be harmless. They survive until the frame ends, which lets the
        // second enter arrive.
        engine.destroy(zone->gameObject());
        engine.destroy(*walker);
    };
    // References watch the objects without relying on pointers that become invalid. The local
    // walkerRef hides the fixture's member of that name, while walk() still checks the member.
    Ref<GameObject> zoneRef(&zone->gameObject()), walkerRef(walker);
    // The enters come at step 8, after which both objects are gone and walk() returns early
    // instead of moving a destroyed walker.
    walk(12);
    EXPECT_EQ(entersSeen, 2);
    EXPECT_FALSE(zoneRef);
    EXPECT_FALSE(walkerRef);
    EXPECT_EQ(engine.system<PhysicsWorld>()->colliderCount(), 0u);
    step(3);

    // A collider disabled by an earlier notification of the same step is still
    // told of its other pairs, then exits at the next step.
    gEvents.clear();
    GameObject& z1 = box("z1", {0, 0, 0}, {2, 2, 2});
    GameObject& z2 = box("z2", {0.5f, 0, 0}, {2, 2, 2});
    z1.getComponent<Collider>()->isTrigger = z2.getComponent<Collider>()->isTrigger = true;
    GameObject& b = ball("b", {0, 0, 0}, 0.25f);
    b.getComponent<Rigidbody>()->isKinematic = true;
    auto* bl = b.addComponent<EventLog>();
    // The first enter disables the ball's collider, yet its pair with z2 is still reported in that
    // step. The second step then gives two exits and no stay. The zones carry no EventLog, so the
    // log holds the ball's side alone.
    bl->onEvent = [&](const std::string& kind, Collider*) {
        if (kind == "enter") b.getComponent<Collider>()->setEnabled(false);
    };
    step(2);
    EXPECT_EQ(gEvents,
              (std::vector<std::string>{"enter b/z1", "enter b/z2", "exit b/z1", "exit b/z2"}));
}

TEST_F(PhysicsTest, DestroyingOnContactIsSafe) {
    floor();
    GameObject& b = ball("bullet", {0, 2, 0});
    auto* log = b.addComponent<EventLog>();
    // Runs while the contact is being reported and destroys both sides of it. The notification
    // must come once, and afterwards neither a collider nor a body may remain in the world.
    log->onEvent = [&](const std::string&, Collider* other) {
        engine.destroy(b);
        engine.destroy(other->gameObject()); // and what it hit
    };
    Ref<GameObject> ref(&b);
    step(100);
    EXPECT_FALSE(ref);
    EXPECT_EQ(count("contact bullet/floor"), 1);
    EXPECT_EQ(engine.system<PhysicsWorld>()->colliderCount(), 0u);
    EXPECT_EQ(engine.system<PhysicsWorld>()->bodyCount(), 0u);
}

TEST_F(PhysicsTest, BodiesJoiningAndLeavingTogetherKeepTheRestOnTheFloor) {
    floor();
    // A row of touching balls: pairs with the floor and with each neighbour.
    std::vector<GameObject*> row;
    // Centres run from x = -6 to 5 at 1 m spacing, equal to the diameter, so neighbours just
    // touch.
    for (int i = 0; i < 12; ++i)
        row.push_back(&ball("b" + std::to_string(i), {static_cast<float>(i) - 6, 0.5f, 0}));
    step(5);
    // Takes out the odd-numbered balls together, leaving six. Removing many at once must not
    // disturb the floor pairs of those that stay.
    for (int i = 1; i < 12; i += 2)
        engine.destroy(*row[static_cast<std::size_t>(i)]);
    // Out and back in within one frame: a fresh body joins as the old one leaves.
    row[4]->setActive(false);
    row[4]->setActive(true);
    step(40); // awake all along: a ball that lost its floor would fall through it
    // The even-numbered balls, with number 4 counted once although its body was replaced.
    EXPECT_EQ(physics().bodyCount(), 6u);
    for (int i = 0; i < 12; i += 2) {
        Vec3 p = row[static_cast<std::size_t>(i)]->transform().position();
        EXPECT_NEAR(p.y, 0.5f, 0.05f) << "ball " << i;
        EXPECT_NEAR(p.x, static_cast<float>(i) - 6, 0.05f) << "ball " << i;
    }
    // Dropped straight above b0, which still stands at x = -6. It falls from 3 to 1.5, the height
    // of a ball on top of a ball, and the event proves that b0 can still form new pairs after the
    // removals.
    GameObject& late = ball("late", {-6, 3, 0});
    late.addComponent<EventLog>();
    step(60);
    EXPECT_EQ(count("contact late/b0"), 1) << "lands on a ball that stayed";
}

// ---------------------------------------------------------------- queries

class QueryTest : public PhysicsTest {
protected:
    // Along +z from the origin: a layer-2 box at z 2, a trigger at z 4, a layer-8
    // box at z 6 and a plain box at z 8.
    void SetUp() override {
        PhysicsTest::SetUp();
        // The boxes are 1 m deep, so a ray along +z meets their near faces at 1.5, 3.5, 5.5 and
        // 7.5. The distances in the query tests follow from these.
        box("ignoreRaycast", {0, 0, 2}, {1, 1, 1}).layer = 2;
        box("trigger", {0, 0, 4}, {1, 1, 1}).getComponent<Collider>()->isTrigger = true;
        box("layer8", {0, 0, 6}, {1, 1, 1}).layer = 8;
        box("plain", {0, 0, 8}, {1, 1, 1});
    }
    // Turns a query into the name of the object it hit, or "none" if it returned false; the hit
    // record is read just in the first case.
    std::string first(std::function<bool(RaycastHit&)> query) {
        RaycastHit hit;
        return query(hit) ? hit.collider->gameObject().name : "none";
    }
};

TEST_F(QueryTest, RaysHonourMasksLayerTwoAndTriggers) {
    struct Case {
        const char* what;
        std::uint32_t mask;
        QueryTriggerInteraction triggers;
        bool globalHitsTriggers;
        const char* expected;
    };
    using Q = QueryTriggerInteraction;
    const std::uint32_t all = PhysicsWorld::AllLayers;
    // UseGlobal follows queriesHitTriggers, while Ignore and Collide override it: with the global
    // off, Collide still stops at the trigger. The mask is applied per box, so removing layers 2
    // and 8 and ignoring triggers lets the ray through to "plain" at z 8.
    const Case cases[] = {
        {"default mask skips layer 2", PhysicsWorld::DefaultRaycastLayers, Q::UseGlobal, true,
         "trigger"},
        {"global setting off", PhysicsWorld::DefaultRaycastLayers, Q::UseGlobal, false, "layer8"},
        {"asked to ignore triggers", PhysicsWorld::DefaultRaycastLayers, Q::Ignore, true, "layer8"},
        {"asked to hit triggers", PhysicsWorld::DefaultRaycastLayers, Q::Collide, false, "trigger"},
        {"all layers", all, Q::UseGlobal, true, "ignoreRaycast"},
        {"without layer 8", ~(1u << 8) & ~(1u << 2), Q::Ignore, true, "plain"},
        {"layer 8 only", 1u << 8, Q::UseGlobal, true, "layer8"},
        {"nothing", 0, Q::UseGlobal, true, "none"},
    };
    for (const Case& c : cases) {
        // Set anew for each case because the world keeps the value. Ray and sphere cast are then
        // run with the same filter and must agree.
        physics().queriesHitTriggers = c.globalHitsTriggers;
        EXPECT_EQ(first([&](RaycastHit& h) {
                      return physics().raycast({0, 0, 0}, {0, 0, 1}, h, PhysicsWorld::Infinity,
                                               c.mask, c.triggers);
                  }),
                  c.expected)
            << "ray: " << c.what;
        EXPECT_EQ(first([&](RaycastHit& h) {
                      return physics().sphereCast({0, 0, 0}, 0.2f, {0, 0, 1}, h,
                                                  PhysicsWorld::Infinity, c.mask, c.triggers);
                  }),
                  c.expected)
            << "sphere cast: " << c.what;
    }
}

TEST_F(QueryTest, QuerySettingsBelongToOneEngine) {
    Engine other;
    GameObject& o = other.createObject("otherTrigger");
    o.transform().setPosition({0, 0, 4});
    o.addComponent<BoxCollider>()->isTrigger = true;
    // The other engine holds a trigger and nothing else, so with triggers off its ray finds
    // nothing. The first engine must still report its own trigger.
    PhysicsWorld::of(other).queriesHitTriggers = false;
    EXPECT_FALSE(PhysicsWorld::of(other).raycast({0, 0, 0}, {0, 0, 1}));
    EXPECT_EQ(first([&](RaycastHit& h) {
                  return physics().raycast({0, 0, 0}, {0, 0, 1}, h);
              }),
              "trigger")
        << "the other engine's setting leaves this one alone";
    EXPECT_NE(&PhysicsWorld::of(other), &physics());
}

TEST_F(QueryTest, HitsReportPointNormalDistanceAndRange) {
    RaycastHit hit;
    // The direction has length 2 on purpose. The distance must still come out in metres, 6 - 0.5 =
    // 5.5, and not in multiples of the direction vector.
    ASSERT_TRUE(physics().raycast({0, 0, 0}, {0, 0, 2}, hit, 100,
                                  PhysicsWorld::DefaultRaycastLayers,
                                  QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.collider->gameObject().name, "layer8");
    EXPECT_NEAR(hit.distance, 5.5f, 1e-3f);
    EXPECT_NEAR(hit.point.z, 5.5f, 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-4f);
    EXPECT_EQ(hit.transform, &hit.collider->transform());
    // The range ends at 5.4, a tenth of a metre short of the face at 5.5.
    EXPECT_FALSE(physics().raycast({0, 0, 0}, {0, 0, 1}, 5.4f, PhysicsWorld::DefaultRaycastLayers,
                                   QueryTriggerInteraction::Ignore));
    // Unlimited rays are precise too.
    ASSERT_TRUE(physics().raycast({0, 0, -3000}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider->gameObject().name, "trigger");
    EXPECT_NEAR(hit.distance, 3003.5f, 1e-2f);

    ASSERT_TRUE(physics().sphereCast({0, 0, 0}, 0.25f, {0, 0, 1}, hit, 100, 1u << 8));
    // The distance is how far the sphere's centre travels, 5.5 - 0.25 = 5.25, while the point lies
    // on the box surface at 5.5. That is why a range of 5 misses.
    EXPECT_NEAR(hit.distance, 5.25f, 1e-2f);
    EXPECT_NEAR(hit.point.z, 5.5f, 1e-2f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-3f);
    EXPECT_FALSE(physics().sphereCast({0, 0, 0}, 0.25f, {0, 0, 1}, hit, 5, 1u << 8));

    auto all =
        physics().raycastAll({0, 0, 0}, {0, 0, 1}, PhysicsWorld::Infinity, PhysicsWorld::AllLayers);
    std::vector<std::string> names;
    for (auto& h : all)
        names.push_back(h.collider->gameObject().name);
    // Hits are expected from near to far, and AllLayers brings in the layer-2 box that the default
    // ray mask skips.
    EXPECT_EQ(names, (std::vector<std::string>{"ignoreRaycast", "trigger", "layer8", "plain"}));

    // The sphere covers z from 1.8 to 4.2 and so reaches the boxes whose facing sides are at 2.5
    // and 3.5. Without a mask argument it includes layer 2, unlike a plain raycast, and it
    // includes the trigger until told to ignore it.
    auto near = physics().overlapSphere({0, 0, 3}, 1.2f);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0]->gameObject().name, "ignoreRaycast");
    EXPECT_EQ(near[1]->gameObject().name, "trigger");
    EXPECT_EQ(physics()
                  .overlapSphere({0, 0, 3}, 1.2f, PhysicsWorld::AllLayers,
                                 QueryTriggerInteraction::Ignore)
                  .size(),
              1u);
}

TEST_F(QueryTest, QueriesSeeCollidersPlacedAndMovedThisFrame) {
    // The one step of this test. All later changes are made after it, so the queries have to pick
    // them up from the objects without waiting for another frame.
    step();
    GameObject& fresh = box("fresh", {0, 0, 1}, {1, 1, 1});
    EXPECT_EQ(first([&](RaycastHit& h) {
                  return physics().raycast({0, 0, 0}, {0, 0, 1}, h);
              }),
              "fresh");
    fresh.transform().setPosition({5, 0, 1});
    EXPECT_EQ(first([&](RaycastHit& h) {
                  return physics().raycast({0, 0, 0}, {0, 0, 1}, h);
              }),
              "trigger");
    // Back on the ray with its near face at 2.5, ahead of the trigger's at 3.5, so it would be the
    // first hit if its new layer did not hide it from the default mask.
    fresh.transform().setPosition({0, 0, 3});
    fresh.layer = 2; // layer changes count at once too
    EXPECT_EQ(first([&](RaycastHit& h) {
                  return physics().raycast({0, 0, 0}, {0, 0, 1}, h);
              }),
              "trigger");
    fresh.getComponent<Collider>()->setEnabled(false);
    EXPECT_EQ(first([&](RaycastHit& h) {
                  return physics().raycast({0, 0, 0}, {0, 0, 1}, h, PhysicsWorld::Infinity,
                                           PhysicsWorld::AllLayers);
              }),
              "ignoreRaycast");
}

TEST_F(QueryTest, QueriesSeeBodiesComeAndGoWithoutASync) {
    // With automatic syncing off, queries need not follow moved Transforms, but bodies that join
    // or leave the world must still show up or vanish immediately.
    physics().autoSyncTransforms = false;
    step();
    auto sweep = [&] {
        return first([&](RaycastHit& h) {
            return physics().sphereCast({0, 0, -2}, 0.2f, {0, 0, 1}, h);
        });
    };
    const std::string before = sweep();
    GameObject& b = ball("ball", {0, 0, 0}, 0.5f);
    EXPECT_EQ(sweep(), "ball");
    auto found = physics().overlapSphere({0, 0, 0}, 0.1f);
    // The nearest box starts at z 1.5, out of reach of this small sphere at the origin, so the
    // ball is the one possible result.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(&found[0]->gameObject(), &b);
    b.setActive(false);
    EXPECT_EQ(sweep(), before);
    EXPECT_TRUE(physics().overlapSphere({0, 0, 0}, 0.1f).empty());
    b.setActive(true);
    EXPECT_EQ(sweep(), "ball");
}

TEST_F(PhysicsTest, RaysHitTheRightPartOfACompoundBody) {
    GameObject& root = engine.createObject("root");
    root.layer = 3;
    auto* rb = root.addComponent<Rigidbody>();
    rb->useGravity = false;
    GameObject& a = box("a", {0, 0, 2}, {1, 1, 1}, &root);
    GameObject& b = box("b", {2, 0, 2}, {1, 1, 1}, &root);
    // The layer differs from the root's on purpose: masks must go by the object that owns the
    // collider, not by the body it belongs to. The default ray therefore misses this part but hits
    // the other.
    b.layer = 2;
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({2, 0, 0}, {0, 0, 1}, hit, 10, PhysicsWorld::AllLayers));
    EXPECT_EQ(hit.collider, b.getComponent<Collider>());
    EXPECT_EQ(hit.rigidbody, rb);
    EXPECT_FALSE(physics().raycast({2, 0, 0}, {0, 0, 1}, hit)) << "b is on layer 2";
    ASSERT_TRUE(physics().raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider, a.getComponent<Collider>());
}

// ---------------------------------------------------------------- shapes and data

TEST_F(PhysicsTest, BoundsFollowShapeRotationAndScale) {
    GameObject& o = box("b", {1, 2, 3}, {2, 1, 4});
    o.transform().setEulerAngles({0, 90, 0});
    o.transform().setLocalScale({2, 2, 2});
    // Scaling by 2 makes the box 4 × 2 × 8, and a quarter turn about y swaps x and z to give 8 × 2
    // × 4. Extents are half of that, and the lower y edge is 2 - 1 = 1. The result must be right
    // without any step having run.
    Bounds bb = o.getComponent<Collider>()->bounds();
    EXPECT_NEAR(bb.center.x, 1, 1e-4f);
    EXPECT_NEAR(bb.extents.x, 4, 1e-4f);
    EXPECT_NEAR(bb.extents.y, 1, 1e-4f);
    EXPECT_NEAR(bb.extents.z, 2, 1e-4f);
    EXPECT_NEAR(bb.size().x, 8, 1e-4f);
    EXPECT_NEAR(bb.min().y, 1, 1e-4f);

    GameObject& c = engine.createObject("capsule");
    auto* cap = c.addComponent<CapsuleCollider>();
    // The height includes the round ends: the extent along x is 3 / 2 = 1.5, with no radius added.
    // Across the axis it is the radius, and the centre offset moves the bounds up by 1.
    cap->height = 3;
    cap->radius = 0.5f;
    cap->direction = CapsuleDirection::X;
    cap->center = {0, 1, 0};
    Bounds cb = cap->bounds();
    EXPECT_NEAR(cb.extents.x, 1.5f, 1e-4f);
    EXPECT_NEAR(cb.extents.y, 0.5f, 1e-4f);
    EXPECT_NEAR(cb.center.y, 1, 1e-4f);
    // The capsule lies along x: a ray down at x = 1.2 hits it.
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({1.2f, 5, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, cap);
}

TEST_F(PhysicsTest, SceneFieldsAreRegisteredAndCopied) {
    GameObject& o = engine.createObject("proto");
    auto* s = o.addComponent<SphereCollider>();
    s->radius = 2;
    s->isTrigger = true;
    auto* rb = o.addComponent<Rigidbody>();
    rb->mass = 7;
    rb->isKinematic = true;
    rb->constraints = RigidbodyConstraints::FreezeRotation;
    // The copy must take over the values set above, including those of the Rigidbody, without a
    // step in between.
    GameObject& copy = engine.instantiate(o);
    EXPECT_EQ(copy.getComponent<SphereCollider>()->radius, 2);
    EXPECT_TRUE(copy.getComponent<SphereCollider>()->isTrigger);
    EXPECT_EQ(copy.getComponent<Rigidbody>()->mass, 7);
    EXPECT_TRUE(copy.getComponent<Rigidbody>()->isKinematic);
    EXPECT_EQ(copy.getComponent<Rigidbody>()->constraints, RigidbodyConstraints::FreezeRotation);
    // Looks the collider types up by name and checks that isTrigger and center are registered for
    // all three. The null check stops the test before the type pointer is used.
    for (const char* name : {"BoxCollider", "SphereCollider", "CapsuleCollider"}) {
        const ComponentType* t = Registry::instance().find(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_NE(t->field("isTrigger"), nullptr) << name;
        EXPECT_NE(t->field("center"), nullptr) << name;
    }
}

} // namespace
