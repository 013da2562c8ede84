/*
 * Drives a third-person controller and a button action through small scenes built in code,
 * stepping the engine at 60 frames per second and checking where the hero ends up and what was
 * called. Input is set directly on the engine's Input object and stays as set until a test changes
 * it, so a stick or a button counts as held across the frames that follow. Most expected positions
 * come from the default walking speed of 4 m/s, so changing that default changes the numbers
 * throughout. The button tests reuse the same fixture, with a probe component that counts its
 * calls.
 */
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/input/input.h"
#include "platform/kit/button_action.h"
#include "platform/kit/third_person_controller.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace eng;

namespace {

// Counts its operation "Hit" and the trigger volumes its object enters.
class Probe : public Component {
public:
    int hits = 0;
    // One entry for each enter call, in order, so a repeated call for the same visit would show as
    // a second entry.
    std::vector<std::string> entered;
    void Hit() { ++hits; }
    void onTriggerEnter(Collider& other) override { entered.push_back(other.gameObject().name); }
};
GAME_COMPONENT(Probe) {
    // Registering the name is what lets a binding reach the method by the text "Hit".
    t.method("Hit", &Probe::Hit);
}

// Heading in degrees, from -180 to 180, with 0 along +z and growing towards +x: a forward of (1,
// 0, 0) gives 90 and (-1, 0, 0) gives -90.
float yawOf(const Transform& t) {
    Vec3 f = t.forward();
    return std::atan2(f.x, f.z) * kRad2Deg;
}

class ControllerTest : public ::testing::Test {
protected:
    Engine engine;
    // Must stay declared after the engine, since members are initialised in that order and this
    // reference is taken from it.
    Input& input = Input::of(engine);

    // The position is the centre of the box and the size its full extent, so a box 1 high at y =
    // -0.5 has its top at 0.
    GameObject& box(const std::string& name, Vec3 pos, Vec3 size) {
        GameObject& o = engine.createObject(name);
        o.transform().setPosition(pos);
        o.addComponent<BoxCollider>()->size = size;
        return o;
    }
    // A floor whose top is at y = 0.
    void floor() { box("floor", {0, -0.5f, 0}, {60, 1, 60}); }
    // The position given is that of the hero's feet, as the capsule is centred half its height
    // above the object's origin.
    ThirdPersonController& hero(Vec3 at = {}) {
        GameObject& o = engine.createObject("Hero");
        o.tag = "Player";
        o.transform().setPosition(at);
        return *o.addComponent<ThirdPersonController>();
    }
    void seconds(float s) {
        // Adding a half rounds to the nearest whole frame, so a product that falls just below a
        // whole number does not lose one.
        int n = static_cast<int>(s * 60 + 0.5f);
        for (int i = 0; i < n; ++i)
            engine.runFrame(1 / 60.f);
    }
    // The axes keep these values over later calls of seconds(); stick(0, 0) is needed to stop the
    // hero.
    void stick(float h, float v) {
        input.setAxis("Horizontal", h);
        input.setAxis("Vertical", v);
    }
};

TEST_F(ControllerTest, AddsAKinematicCapsuleWhenTheObjectHasNone) {
    ThirdPersonController& c = hero();
    auto* capsule = c.getComponent<CapsuleCollider>();
    auto* body = c.getComponent<Rigidbody>();
    ASSERT_NE(capsule, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isKinematic);
    // A centre at half the height puts the bottom of the capsule at the object's origin.
    EXPECT_FLOAT_EQ(capsule->center.y, c.capsuleHeight / 2);

    // A scene that brings its own collider keeps it.
    GameObject& other = engine.createObject("Other");
    // The collider has to be there before the controller is added, as the controller looks for one
    // when it sets itself up.
    auto* own = other.addComponent<BoxCollider>();
    other.addComponent<ThirdPersonController>();
    EXPECT_EQ(other.getComponent<Collider>(), own);
    EXPECT_EQ(other.getComponent<CapsuleCollider>(), nullptr);
}

// Where one second of full stick takes the hero, with the camera turned by `cameraYaw`.
TEST_F(ControllerTest, MovesWithTheAxesRelativeToTheCamera) {
    struct Case {
        const char* what;
        bool camera;
        float cameraPitch, cameraYaw, h, v;
        Vec3 expected;
    };
    // Each walk lasts one second at 4 m/s, hence the distance of 4. On the diagonal the length is
    // still 4, so each axis gets 4 / √2 = 2.828.
    const Case cases[] = {
        {"no camera: world forward", false, 0, 0, 0, 1, {0, 0, 4}},
        {"no camera: world right", false, 0, 0, 1, 0, {4, 0, 0}},
        {"camera facing +x: forward", true, 0, 90, 0, 1, {4, 0, 0}},
        {"camera facing +x: right is -z", true, 0, 90, 1, 0, {0, 0, -4}},
        {"camera pitched down still moves flat", true, 40, 180, 0, 1, {0, 0, -4}},
        {"camera straight down: the picture's top is forward", true, 90, 0, 0, 1, {0, 0, 4}},
        {"diagonal is no faster", false, 0, 0, 1, 1, {2.828f, 0, 2.828f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case has its own engine, so no camera, hero position or stick carries over from the
        // case before.
        Engine e;
        GameObject& f = e.createObject("floor");
        f.transform().setPosition({0, -0.5f, 0});
        f.addComponent<BoxCollider>()->size = {60, 1, 60};
        if (k.camera) {
            GameObject& cam = e.createObject("Main Camera");
            cam.tag = "MainCamera";
            cam.addComponent<Camera>();
            cam.transform().setEulerAngles({k.cameraPitch, k.cameraYaw, 0});
        }
        GameObject& h = e.createObject("Hero");
        auto* c = h.addComponent<ThirdPersonController>();
        Input::of(e).setAxis("Horizontal", k.h);
        Input::of(e).setAxis("Vertical", k.v);
        for (int i = 0; i < 60; ++i)
            e.runFrame(1 / 60.f);
        Vec3 p = h.transform().position();
        EXPECT_NEAR(p.x, k.expected.x, 0.05f);
        EXPECT_NEAR(p.y, 0, 1e-3f);
        EXPECT_NEAR(p.z, k.expected.z, 0.05f);
        // The reported speed must agree with the distance covered, on the diagonal too.
        EXPECT_NEAR(c->horizontalSpeed(), 4, 0.05f);
        EXPECT_TRUE(c->isMoving());
    }
}

// A held basis keeps the walk going the same way while the camera turns, until
// the stick is let go; then the camera's directions apply again.
TEST_F(ControllerTest, AHeldMoveBasisIgnoresTheCameraUntilTheStickIsReleased) {
    floor();
    GameObject& cam = engine.createObject("Main Camera");
    cam.tag = "MainCamera";
    cam.addComponent<Camera>();
    ThirdPersonController& c = hero();
    stick(0, 1);
    seconds(0.5f);
    EXPECT_NEAR(c.moveDirection().normalized().z, 1, 1e-3f);
    // The basis is held while the hero is already walking along +z, so that is the direction to be
    // kept.
    c.holdMoveBasis();
    // From here the camera's forward is +x; without the held basis the next half second would go
    // along x instead of z.
    cam.transform().setEulerAngles({30, 90, 0}); // a fixed camera from the side
    Vec3 before = c.transform().position();
    seconds(0.5f);
    Vec3 walked = c.transform().position() - before;
    EXPECT_NEAR(walked.x, 0, 1e-3f);
    EXPECT_NEAR(walked.z, 2, 0.05f);
    EXPECT_TRUE(c.moveBasisHeld());
    // A few frames with the stick centred are what end the hold; nothing in the test releases it
    // by a call.
    stick(0, 0);
    seconds(0.1f);
    EXPECT_FALSE(c.moveBasisHeld());
    stick(0, 1);
    before = c.transform().position();
    seconds(0.5f);
    walked = c.transform().position() - before;
    // The same stick now leads along +x, as the camera has stayed turned.
    EXPECT_NEAR(walked.x, 2, 0.05f);
    EXPECT_NEAR(walked.z, 0, 1e-3f);
}

TEST_F(ControllerTest, StandsStillWithoutInputAndWhileTimeIsFrozen) {
    floor();
    ThirdPersonController& c = hero();
    seconds(0.5f);
    EXPECT_FALSE(c.isMoving());
    stick(0, 1);
    // Frames still run with the stick pushed, but no game time passes in them.
    engine.setTimeScale(0);
    seconds(0.5f);
    EXPECT_NEAR(c.transform().position().z, 0, 1e-5f);
    engine.setTimeScale(1);
    seconds(0.5f);
    // Two metres are the half second after the freeze; the frozen half second is not made up.
    EXPECT_NEAR(c.transform().position().z, 2, 0.05f);
}

TEST_F(ControllerTest, TurnsToItsMovementAtTurnSpeed) {
    floor();
    ThirdPersonController& c = hero();
    // A slow turn, so that it can be seen halfway: 45 degrees after half a second.
    c.turnSpeed = 90;
    stick(1, 0); // east: a quarter turn from the start facing north
    seconds(0.5f);
    EXPECT_NEAR(yawOf(c.transform()), 45, 2);
    // In 1.1 s the hero could turn 99 degrees; it must stop at 90 and not overshoot.
    seconds(0.6f);
    EXPECT_NEAR(yawOf(c.transform()), 90, 0.5f);
    // Letting go keeps the last facing.
    stick(0, 0);
    seconds(0.5f);
    EXPECT_NEAR(yawOf(c.transform()), 90, 0.5f);
    // Upright all the way.
    EXPECT_NEAR(c.transform().up().y, 1, 1e-4f);
}

TEST_F(ControllerTest, AimingTurnsToTheTargetWhileWalkingElsewhere) {
    floor();
    ThirdPersonController& c = hero();
    // The gun is a child at shoulder height, so it moves and turns with the hero and has to tilt
    // down to look at a point on the ground.
    GameObject& gun = engine.createObject("Gun", &c.gameObject());
    gun.transform().setLocalPosition({0, 1.5f, 0});
    c.aimPivot.reset(&gun);
    stick(0, 1); // walk north
    // The aim is set once and lasts until clearAim(), with the heading worked out anew as the hero
    // walks.
    c.aimAt({10, 0, 0});
    seconds(1);
    EXPECT_TRUE(c.isAiming());
    Vec3 p = c.transform().position();
    EXPECT_NEAR(p.z, 4, 0.1f); // still walked north, facing the point instead
    // With the hero at about (0, 0, 4) the point lies at atan2(10, -4), roughly 112 degrees, so it
    // is walking partly backwards.
    EXPECT_NEAR(yawOf(c.transform()), std::atan2(10 - p.x, -p.z) * kRad2Deg, 1);
    // The pivot looks straight at the point, downwards too.
    Vec3 toPoint = (Vec3{10, 0, 0} - gun.transform().position()).normalized();
    // A dot product above 0.999 allows an error of under three degrees.
    EXPECT_GT(dot(gun.transform().forward(), toPoint), 0.999f);

    c.clearAim();
    seconds(1);
    EXPECT_FALSE(c.isAiming());
    EXPECT_NEAR(yawOf(c.transform()), 0, 1); // back to facing its walk
    // A w of 1 is the identity rotation: the pivot is back at rest relative to the hero.
    EXPECT_NEAR(gun.transform().localRotation().w, 1, 1e-5f);
}

TEST_F(ControllerTest, TheAimButtonTakesTheNearestTaggedTargetInRange) {
    floor();
    ThirdPersonController& c = hero();
    // The range lies between the candidates: the far enemy is 25 away and the near one about 7.1.
    c.aimRange = 20;
    auto enemy = [&](const char* name, Vec3 at, bool active = true) -> GameObject& {
        GameObject& o = engine.createObject(name);
        o.tag = "Enemy";
        o.transform().setPosition(at);
        o.setActive(active);
        return o;
    };
    enemy("far", {0, 0, -25}); // out of range
    // Closer than the right answer, but inactive, so distance alone must not decide.
    enemy("hidden", {-3, 0, 0}, false);
    GameObject& near = enemy("near", {5, 0, 5});
    GameObject& other = engine.createObject("untagged");
    // The closest object of all, passed over because it lacks the tag.
    other.transform().setPosition({0, 0, 2});

    seconds(0.2f);
    EXPECT_FALSE(c.isAiming()); // nothing happens without the button
    input.pressButton("LT");
    seconds(1);
    EXPECT_TRUE(c.isAiming());
    EXPECT_EQ(c.aimTarget(), &near);
    // The target at (5, 0, 5) lies at 45 degrees.
    EXPECT_NEAR(yawOf(c.transform()), 45, 1);

    // The target gone, the next one in range is taken; none left: no aim.
    near.setActive(false);
    seconds(0.1f);
    EXPECT_FALSE(c.isAiming());
    input.releaseButton("LT");
    seconds(0.1f);
    EXPECT_FALSE(c.isAiming());
}

TEST_F(ControllerTest, LockOnMessagesAimAtTheAnnouncedTarget) {
    floor();
    ThirdPersonController& c = hero();
    GameObject& target = engine.createObject("target");
    target.transform().setPosition({-6, 0, 0});
    // The message hands over the target's transform, and the aim needs no button. The point at x =
    // -6 gives a heading of -90.
    c.gameObject().sendMessage("FindTargetLockOn", &target.transform());
    seconds(1);
    EXPECT_EQ(c.aimTarget(), &target);
    EXPECT_NEAR(yawOf(c.transform()), -90, 1);
    c.gameObject().sendMessage("LostTargetLockOn");
    seconds(0.1f);
    EXPECT_FALSE(c.isAiming());
}

TEST_F(ControllerTest, FallsToTheGroundAndFollowsStepsAndLedges) {
    floor();
    box("step", {0, 0.1f, 4}, {4, 0.2f, 2}); // top at 0.2, from z = 3 to 5
    // Starting 3 m up, with a gravity of 20 the fall takes about 0.55 s, so 0.2 s is still in the
    // air and the next 1.5 s are ample for landing.
    ThirdPersonController& c = hero({0, 3, 0});
    seconds(0.2f);
    EXPECT_FALSE(c.isGrounded());
    EXPECT_LT(c.verticalSpeed(), 0);
    seconds(1.5f);
    EXPECT_TRUE(c.isGrounded());
    EXPECT_NEAR(c.transform().position().y, 0, 1e-3f);

    stick(0, 1);
    seconds(1); // z = 4: on the step
    // A rise of 0.2 is climbed by walking, without a jump, and the hero counts as grounded on top.
    EXPECT_NEAR(c.transform().position().y, 0.2f, 1e-3f);
    EXPECT_TRUE(c.isGrounded());
    seconds(0.5f); // z = 6: stepped down again
    EXPECT_NEAR(c.transform().position().y, 0, 1e-3f);
}

TEST_F(ControllerTest, WalksOffAnEdgeAndFalls) {
    box("ledge", {0, -0.5f, 0}, {4, 1, 4}); // ends at z = 2; nothing below
    ThirdPersonController& c = hero();
    stick(0, 1);
    // The edge is reached after half a second at 4 m/s, which leaves the other half for falling.
    seconds(1);
    EXPECT_FALSE(c.isGrounded());
    EXPECT_LT(c.transform().position().y, -0.5f);
}

TEST_F(ControllerTest, WallsStopItAndItSlidesAlongThem) {
    floor();
    // The wall is 1 thick and centred at z = 3, hence the face at 2.5; it runs from x = -10 to 10.
    box("wall", {0, 1, 3}, {20, 2, 1}); // face at z = 2.5
    // The kerb's near face is at x = -19.5, and its top at 1 is too high to step onto.
    box("kerb", {-20, 0.5f, 0}, {1, 1, 10});
    ThirdPersonController& c = hero();
    stick(0, 1);
    seconds(2);
    float z = c.transform().position().z;
    EXPECT_LE(z, 2.5f - c.capsuleRadius);
    // The two bounds together say that the hero stops with its capsule at the wall, at most 0.1
    // short of it and not inside.
    EXPECT_GT(z, 2.5f - c.capsuleRadius - 0.1f);
    EXPECT_TRUE(c.isBlocked());

    // Pushing into the wall at an angle slides along it.
    stick(0.7f, 0.7f);
    seconds(1);
    // The part of the stick along the wall is about 2.8 m/s, so more than 2.5 m in a second shows
    // that the wall hardly slows the slide.
    EXPECT_GT(c.transform().position().x, 2.5f);
    EXPECT_LE(c.transform().position().z, 2.5f - c.capsuleRadius + 1e-3f);

    // A wall higher than a step stops it too, seen from the side rays.
    stick(-1, 0);
    // Twelve seconds are enough for 48 m, far more than the way to the kerb, so an obstacle that
    // failed to stop the hero would show.
    seconds(12);
    EXPECT_GE(c.transform().position().x, -19.5f + c.capsuleRadius - 1e-3f);
}

TEST_F(ControllerTest, TriggerVolumesSeeTheHero) {
    floor();
    // The zone reaches from z = 4 to 6, so its near side is clear of the hero at 2 and touched at
    // 4.
    GameObject& zone = box("zone", {0, 1, 5}, {4, 2, 2});
    zone.getComponent<Collider>()->isTrigger = true;
    auto* probe = zone.addComponent<Probe>();
    ThirdPersonController& c = hero();
    stick(0, 1);
    seconds(0.5f); // z = 2
    EXPECT_TRUE(probe->entered.empty());
    seconds(0.5f); // z = 4: the capsule reaches in
    // Frames spent inside must not add entries: entering counts once.
    ASSERT_EQ(probe->entered.size(), 1u);
    EXPECT_EQ(probe->entered[0], "Hero");
    // A trigger does not stop it.
    seconds(1);
    // Beyond the zone's far side at 6, at close to the full 8 m of a two-second walk.
    EXPECT_GT(c.transform().position().z, 7.5f);
}

// ---------------------------------------------------------------- ButtonAction

class ButtonActionTest : public ControllerTest {
protected:
    void SetUp() override {
        // The gun is made first because the binding needs it as its target.
        GameObject& gun = engine.createObject("Gun");
        probe = gun.addComponent<Probe>();
        GameObject& hero = engine.createObject("Hero");
        action = hero.addComponent<ButtonAction>();
        Binding b;
        b.target.reset(&gun);
        // Component and method are found by their registered names, so these texts must match the
        // GAME_COMPONENT block above.
        b.component = "Probe";
        b.method = "Hit";
        action->onPressed.push_back(b);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(1 / 60.f);
    }
    Probe* probe = nullptr;
    ButtonAction* action = nullptr;
};

TEST_F(ButtonActionTest, RunsItsBindingsOncePerPress) {
    frames(2);
    input.pressButton("RB");
    frames(10); // held: still one press
    EXPECT_EQ(probe->hits, 1);
    // The release gets a frame of its own so that the next press counts as a new one.
    input.releaseButton("RB");
    frames(1);
    input.pressButton("RB");
    frames(1);
    EXPECT_EQ(probe->hits, 2);
    // A tap that comes and goes between two frames still counts once.
    input.releaseButton("RB");
    frames(1);
    input.pressButton("RB");
    input.releaseButton("RB");
    frames(3);
    EXPECT_EQ(probe->hits, 3);
    // The action's own count must match the calls the probe received.
    EXPECT_EQ(action->pressCount(), 3);
}

TEST_F(ButtonActionTest, OtherButtonsAndAnUnusedActionDoNothing) {
    frames(1);
    // The action listens to RB unless told otherwise, as the presses in the other tests show, so X
    // must do nothing yet.
    input.pressButton("X");
    frames(2);
    EXPECT_EQ(probe->hits, 0);
    action->button = "X";
    // X is still held from before, so it is let go for a frame first; the press that follows is
    // then a fresh one for the new setting.
    input.releaseButton("X");
    frames(1);
    input.pressButton("X");
    frames(1);
    EXPECT_EQ(probe->hits, 1);
    // With the action switched off, the same press that raised the count a moment ago must leave
    // it at 1.
    action->use = false;
    input.releaseButton("X");
    frames(1);
    input.pressButton("X");
    frames(1);
    EXPECT_EQ(probe->hits, 1);
}

TEST_F(ButtonActionTest, AGoneTargetIsSkipped) {
    engine.destroy(probe->gameObject());
    // A frame passes between destroying the target and pressing, so that the binding meets an
    // object already gone.
    frames(1);
    input.pressButton("RB");
    frames(2);
    EXPECT_EQ(action->pressCount(), 1); // pressed, and nothing to run: no crash
}

} // namespace

TEST(ThirdPersonControllerJump, LeavesTheGroundAndLandsAgain) {
    eng::Engine e;
    auto& floor = e.createObject("Floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<eng::BoxCollider>()->size = {20, 1, 20};
    auto& hero = e.createObject("Hero");
    auto* c = hero.addComponent<eng::ThirdPersonController>();
    // Input is turned off so that the jump comes from the direct call alone.
    c->useInput = false;
    // A few frames let the hero settle on the floor; the jump is to start from a grounded state.
    for (int i = 0; i < 10; ++i)
        e.runFrame(1 / 60.f);
    ASSERT_TRUE(c->isGrounded());
    c->jump(5);
    float top = 0;
    bool landed = false;
    // At 5 m/s against a gravity of 20 the flight takes 2 · 5 / 20 = 0.5 s, about 30 frames, so
    // 120 frames leave ample room and still end the loop if it never lands.
    for (int i = 0; i < 120; ++i) {
        e.runFrame(1 / 60.f);
        top = std::max(top, hero.transform().position().y);
        // The first six frames are not taken as a landing, so a hero still reported as grounded at
        // take-off does not end the loop early.
        if (i > 5 && c->isGrounded()) {
            landed = true;
            break;
        }
    }
    EXPECT_GT(top, 0.5f); // v²/2g = 0.625 m with the default gravity of 20
    EXPECT_TRUE(landed);
    EXPECT_NEAR(hero.transform().position().y, 0.0f, 1e-3);
}
