// Turrets, the hero's launcher, projectile removal, trigger zones, the
// facing components and the follow camera.
#include "Scripts/csFollowCamera.h"
#include "Scripts/facing.h"
#include "Scripts/turrets.h"
#include "Scripts/zones.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Writes a small project with one template, a 5 kg shot without gravity, and returns settings that
// point at the directory. Mass and missing gravity matter to the speed check further down.
eng::Project projectWithShot(const testing_support::TempDir& dir) {
    std::filesystem::create_directories(dir / "templates");
    testing_support::writeFile(dir / "templates/shot.json",
                               R"({"name": "shot", "tag": "enemybullet", "components": [
                                   {"type": "SphereCollider", "radius": 0.1},
                                   {"type": "Rigidbody", "mass": 5, "useGravity": false}]})");
    eng::Project p;
    p.scenesDir = dir.path();
    return p;
}

class Launchers : public ::testing::Test {
protected:
    // Declared before the engine, whose initializer writes the template into this directory.
    testing_support::TempDir dir;
    eng::Engine engine{projectWithShot(dir)};
    eng::GameObject* barrel = nullptr;

    // Builds a turret at the origin with its barrel end one up and two forward, so shots should
    // appear at (0, 1, 2). T is game::firing or game::playerfiring. Each call points barrel at the
    // newest launcher.
    template <class T> T* launcher(float coolDown) {
        eng::GameObject& o = engine.createObject("Turret");
        barrel = &engine.createObject("BarrelEnd", &o);
        barrel->transform().setLocalPosition({0, 1, 2});
        auto* l = o.addComponent<T>();
        l->rocketprefab.tmpl.name = "shot";
        // No scene is loaded here, so the template's name and prototype are wired by hand.
        l->rocketprefab.tmpl.prototype = &engine.templatePrototype("shot");
        l->barrelEnd.reset(barrel);
        l->coolDown = coolDown;
        return l;
    }
    // Shots are placed at the top level of the scene and the template has nothing that removes
    // them, so this count only grows during a test.
    int shots() const {
        int n = 0;
        for (const auto& r : engine.roots())
            n += r->name == "shot";
        return n;
    }
    // Game times at which a new shot appeared, over `seconds` at 60 fps.
    std::vector<double> shotTimes(double seconds) {
        std::vector<double> at;
        int before = shots();
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) {
            engine.runFrame(1 / 60.f);
            // Looks once per frame for a higher count, so shots left from an earlier round are
            // ignored and several shots in one frame would give a single time.
            if (shots() > before) at.push_back(engine.time().time);
            before = shots();
        }
        return at;
    }
};

TEST_F(Launchers, TurretFiresAfterOneSecondThenEveryCoolDownDroppingTheRemainder) {
    // The first shot comes after one second whatever the coolDown, then one follows every 2 s:
    // about 1, 3, 5 and 7 s, so four fit into 7.5 s.
    launcher<game::firing>(2);
    std::vector<double> at = shotTimes(7.5);
    ASSERT_EQ(at.size(), 4u);
    EXPECT_NEAR(at[0], 1.0, 1.5 / 60);
    for (std::size_t i = 1; i < at.size(); ++i) {
        // When the timer runs out it is set back to the full coolDown and the overshoot is lost. A
        // gap is therefore never shorter than 2 s and at most one frame longer.
        EXPECT_GE(at[i] - at[i - 1], 2.0 - 1e-4);
        EXPECT_LE(at[i] - at[i - 1], 2.0 + 1.0 / 60 + 1e-4);
    }
    // The dropped remainders add up: the fourth shot is later than 7 s.
    EXPECT_GT(at[3], 7.0);
}

TEST_F(Launchers, TurretHoldsFireWhileGameTimeIsFrozen) {
    // Zero is the edge case: with no wait between shots, nothing but the frozen clock may hold the
    // turret back.
    for (float coolDown : {2.0f, 0.0f}) {
        SCOPED_TRACE(coolDown);
        auto* t = launcher<game::firing>(coolDown);
        engine.setTimeScale(0);
        EXPECT_TRUE(shotTimes(3).empty());
        engine.setTimeScale(1);
        // 1.1 s covers the turret's first wait of one second, which must not have run down while
        // time stood still.
        EXPECT_FALSE(shotTimes(1.1).empty());
        engine.destroy(t->gameObject());
        engine.runFrame(1 / 60.f);
    }
}

TEST_F(Launchers, ShotLeavesTheBarrelWithTheForceOfOneStep) {
    auto* t = launcher<game::playerfiring>(0);
    // The turret itself still faces +z, so a shot moving along +x proves that the barrel sets the
    // direction.
    barrel->transform().setRotation(eng::Quat::euler(0, 90, 0)); // forward is +x
    t->fire();
    ASSERT_EQ(shots(), 1);
    eng::GameObject* shot = nullptr;
    for (const auto& r : engine.roots())
        if (r->name == "shot") shot = r.get();
    EXPECT_EQ(shot->tag, "enemybullet");
    // Measured before any frame runs, so this is the spawn point itself, with no movement added.
    EXPECT_NEAR((shot->transform().position() - eng::Vec3{0, 1, 2}).length(), 0, 1e-4);
    // Several physics steps pass here. A force applied in more than one of them would show as 40
    // m/s or more, and without gravity nothing else changes the speed.
    for (int i = 0; i < 6; ++i)
        engine.runFrame(1 / 60.f);
    // 5000 over one 0.02 s step on 5 kg: 20 m/s.
    eng::Vec3 v = shot->getComponent<eng::Rigidbody>()->velocity();
    EXPECT_NEAR(v.x, 20, 0.01);
    EXPECT_NEAR(v.y, 0, 0.01);
    EXPECT_NEAR(v.z, 0, 0.01);
}

TEST_F(Launchers, PlayerLauncherNeverFiresByItselfAndItsTimerCycles) {
    auto* g = launcher<game::playerfiring>(0.5f);
    float highest = 0;
    bool ranOut = false;
    for (int i = 0; i < 300; ++i) {
        engine.runFrame(1 / 60.f);
        // The first wait lasts a full second, or 60 frames, and would hide the later peaks. After
        // it the timer must climb back to exactly 0.5, the coolDown, and no higher.
        if (i > 70) highest = std::max(highest, g->coolTimer); // after the first run-out
        ranOut = ranOut || g->coolTimer <= 0;
    }
    EXPECT_EQ(shots(), 0);
    EXPECT_FLOAT_EQ(highest, 0.5f);
    // The first 300 frames produced no shot, so the one counted here comes from this call alone.
    g->fire();
    EXPECT_EQ(shots(), 1);
}

TEST_F(Launchers, LauncherWithoutAProjectileSaysSoOnce) {
    eng::Log::Capture log;
    eng::GameObject& o = engine.createObject("Broken");
    auto* t = o.addComponent<game::firing>();
    // A timer that has already run out makes the turret try to fire in the first frame instead of
    // after a second.
    t->coolTimer = 0;
    for (int i = 0; i < 5; ++i)
        engine.runFrame(1 / 60.f);
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("\"Broken\": no rocketprefab") != std::string::npos;
                            }),
              1);
}

// Covers three ways for a projectile to go: a fixed 0.2 s, a set lifetime, and a contact.
TEST_F(Launchers, ProjectilesRemoveThemselves) {
    eng::GameObject& flash = engine.createObject("Flash");
    flash.addComponent<game::bulletdestroy>();
    eng::GameObject& slug = engine.createObject("Slug");
    slug.addComponent<game::bulletlifetime>()->lifetime = 1;
    eng::GameObject& hitter = engine.createObject("Hitter");
    auto* h = hitter.addComponent<game::bulletlifetime>();
    engine.runFrame(1 / 60.f); // all start; t = 1/60
    for (int i = 0; i < 10; ++i)
        engine.runFrame(1 / 60.f);
    // Ten frames after the start is 0.167 s, still short of 0.2; three more make 0.217 s, which is
    // past it.
    EXPECT_TRUE(engine.find("Flash"));
    for (int i = 0; i < 3; ++i)
        engine.runFrame(1 / 60.f);
    EXPECT_FALSE(engine.find("Flash")); // 0.2 s after its start
    // The collision is empty, so the removal must not depend on what was hit. The frame that
    // follows carries it out.
    h->onCollisionEnter(eng::Collision{});
    engine.runFrame(1 / 60.f);
    EXPECT_FALSE(engine.find("Hitter"));
    EXPECT_TRUE(engine.find("Slug"));
    // The slug started 14 frames ago. Fifty more make 64, or 1.07 s, just beyond its lifetime of
    // one second.
    for (int i = 0; i < 50; ++i)
        engine.runFrame(1 / 60.f);
    EXPECT_FALSE(engine.find("Slug"));
}

// ---------------------------------------------------------------- zones

class Zones : public ::testing::Test {
protected:
    eng::Engine engine;
    eng::Log::Capture log;
    std::vector<eng::GameObject*> wave;
    eng::GameObject* hostage = nullptr;

    // A 4 m trigger box at the origin releasing `count` hidden enemies and a hostage.
    template <class Z> Z* zone(int count) {
        eng::GameObject& o = engine.createObject("Zone");
        auto* box = o.addComponent<eng::BoxCollider>();
        box->isTrigger = true;
        box->size = {4, 4, 4};
        auto* z = o.addComponent<Z>();
        eng::Ref<eng::GameObject>* slots[] = {&z->enemy1, &z->enemy2, &z->enemy3, nullptr, nullptr};
        // Decided at compile time, so enemy4 and enemy5 are never asked of activeenemy.
        if constexpr (std::is_same_v<Z, game::moreenemies>) {
            slots[3] = &z->enemy4;
            slots[4] = &z->enemy5;
        }
        for (int i = 0; i < count; ++i) {
            eng::GameObject& e = engine.createObject("Enemy" + std::to_string(i + 1));
            e.setActive(false);
            slots[i]->reset(&e);
            wave.push_back(&e);
        }
        hostage = &engine.createObject("Hostage");
        hostage->setActive(false);
        z->hostage.reset(hostage);
        return z;
    }
    // A kinematic body with `colliders` spheres, parked away from the zone.
    eng::GameObject& walker(const std::string& tag, int colliders) {
        eng::GameObject& o = engine.createObject(tag + "Walker");
        o.tag = tag;
        // The box reaches only 2 m from the origin, so at x = 20 the walker is well outside and a
        // later move to the origin counts as entering.
        o.transform().setPosition({20, 0, 0});
        o.addComponent<eng::Rigidbody>()->isKinematic = true;
        for (int i = 0; i < colliders; ++i)
            o.addComponent<eng::SphereCollider>()->center = {0, 0.3f * static_cast<float>(i), 0};
        return o;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(1 / 60.f);
    }
    // A zone logs "done" each time it reacts to the hero, so this counts reactions, not zones.
    int done() const {
        auto l = log.lines();
        return static_cast<int>(std::count(l.begin(), l.end(), "done"));
    }
};

TEST_F(Zones, OthersLeaveTheZoneInPlace) {
    zone<game::activeenemy>(3);
    eng::GameObject& other = walker("Untagged", 1);
    // Lets physics see the walker outside first, so that the jump below is a real entry and not a
    // starting overlap.
    frames(3);
    other.transform().setPosition({0, 0, 0});
    frames(6);
    EXPECT_TRUE(engine.find("Zone"));
    EXPECT_EQ(done(), 0);
    for (auto* e : wave)
        EXPECT_FALSE(e->activeSelf());
}

TEST_F(Zones, HeroReleasesTheWaveOncePerColliderInOneStep) {
    // The second round fills four of the five slots, so it also checks that an empty slot is
    // passed over.
    for (bool five : {false, true}) {
        SCOPED_TRACE(five ? "moreenemies, four of five slots" : "activeenemy");
        wave.clear();
        if (five)
            zone<game::moreenemies>(4);
        else
            zone<game::activeenemy>(3);
        // The log and the engine last through both rounds, so only the difference from this count
        // is compared.
        int before = done();
        eng::GameObject& hero = walker("Player", 2);
        frames(3);
        hero.transform().setPosition({0, 0, 0});
        engine.runFrame(0.025f); // one physics step: both colliders enter in it
        // The zone is removed only at the end of the frame, so it still hears the second collider
        // after reacting to the first: two colliders give two lines.
        EXPECT_EQ(done() - before, 2);
        for (auto* e : wave)
            EXPECT_TRUE(e->activeSelf());
        EXPECT_TRUE(hostage->activeSelf());
        EXPECT_FALSE(engine.find("Zone")); // gone at the end of that frame
        // Leaving and coming back would trigger a zone that still existed; the count staying at 2
        // shows it is really gone.
        hero.transform().setPosition({20, 0, 0});
        frames(3);
        hero.transform().setPosition({0, 0, 0});
        frames(3);
        EXPECT_EQ(done() - before, 2);
        engine.destroy(hero);
        frames(1);
    }
}

// ---------------------------------------------------------------- facing

float facingError(const eng::Transform& t, eng::Vec3 point) {
    eng::Vec3 want = (point - t.position()).normalized();
    return (t.forward() - want).length();
}

TEST(Facing, ArrowTurnsOnlyWhileItsObjectIsActive) {
    eng::Engine engine;
    eng::GameObject& zone = engine.createObject("Zone");
    zone.transform().setPosition({10, 0, 0});
    eng::GameObject& a = engine.createObject("Arrow");
    auto* ar = a.addComponent<game::arrow>();
    ar->targetobj.reset(&zone);
    ar->target.reset(&zone);
    engine.runFrame(1 / 60.f);
    engine.runFrame(1 / 60.f);
    EXPECT_LT(facingError(a.transform(), {10, 0, 0}), 1e-4f);

    zone.setActive(false);
    // Moved while hidden, so an arrow that kept turning would now point to -z and fail the next
    // check.
    zone.transform().setPosition({0, 0, -10});
    engine.runFrame(1 / 60.f);
    EXPECT_LT(facingError(a.transform(), {10, 0, 0}), 1e-4f); // keeps its last orientation
    zone.setActive(true);
    engine.runFrame(1 / 60.f);
    EXPECT_LT(facingError(a.transform(), {0, 0, -10}), 1e-4f);
}

TEST(Facing, LookAtFollowsThePlayerWithWorldUp) {
    eng::Engine engine;
    eng::GameObject& hero = engine.createObject("Hero");
    eng::GameObject& turret = engine.createObject("Turret");
    turret.transform().setPosition({0, 1, 0});
    turret.addComponent<game::lookAt>()->theplayer.reset(&hero);
    // In this first frame the hero is at the origin, directly below the turret, where the view
    // direction runs parallel to world up. The result is not checked, but the turret must face
    // correctly again afterwards.
    engine.runFrame(1 / 60.f);
    // A level diagonal, a point lower than the turret and one behind it.
    for (eng::Vec3 p : {eng::Vec3{5, 1, 5}, eng::Vec3{-3, 0, 2}, eng::Vec3{0, 1, -7}}) {
        hero.transform().setPosition(p);
        engine.runFrame(1 / 60.f);
        EXPECT_LT(facingError(turret.transform(), p), 1e-4f);
        EXPECT_GT(turret.transform().up().y, 0.5f);
        // A right axis that stays level means the turret turns and tilts but never rolls.
        EXPECT_NEAR(turret.transform().right().y, 0, 1e-4f);
    }
}

// ---------------------------------------------------------------- follow camera

class Follow : public ::testing::Test {
protected:
    eng::Engine engine;
    eng::GameObject& target = engine.createObject("Hero");
    eng::GameObject& cam = engine.createObject("Camera");
    game::csFollowCamera* f = nullptr;

    void SetUp() override {
        target.transform().setPosition({2, 0, 3});
        target.transform().setRotation(eng::Quat::euler(0, 90, 0)); // faces +x
        // Starts well away from the goal so that one step of the camera is large enough to
        // measure.
        cam.transform().setPosition({0, 20, 0});
        f = cam.addComponent<game::csFollowCamera>();
        f->target.reset(&target);
        f->height = 4;
        f->Distance = 6;
        engine.runFrame(0); // starts it without moving
    }
    eng::Vec3 goal() const { return {2 - 6, 4, 3}; } // 6 behind along -x, 4 up
};

TEST_F(Follow, ClosesOneThirtiethOfTheGapAt60Fps) {
    eng::Vec3 p0 = cam.transform().position();
    engine.runFrame(1 / 60.f);
    eng::Vec3 p1 = cam.transform().position();
    // The camera covers 2 times dt of the gap per frame. From (0, 20, 0) to the goal (-4, 4, 3)
    // the first frame moves it by about (-0.133, -0.533, 0.1).
    eng::Vec3 want = p0 + (goal() - p0) * (2.0f / 60);
    EXPECT_NEAR((p1 - want).length(), 0, 1e-4f);
    // The camera turns after it has moved, so it faces the target from its new position.
    EXPECT_LT(facingError(cam.transform(), target.transform().position()), 1e-4f);
}

TEST_F(Follow, LongFramesJumpOntoTheGoal) {
    // At 0.5 s the fraction is exactly 1. At 2 s it would be 4 and must be held at 1, or the
    // camera would fly far past the goal.
    for (float dt : {0.5f, 2.0f}) {
        cam.transform().setPosition({0, 20, 0});
        engine.runFrame(dt);
        EXPECT_NEAR((cam.transform().position() - goal()).length(), 0, 1e-4f) << dt;
    }
}

TEST_F(Follow, UsesTheTargetsUpAndTurnsSmoothlyWhenAsked) {
    target.transform().setRotation(eng::Quat::euler(0, 90, 90)); // rolled: up is not world up
    engine.runFrame(1 / 60.f);
    EXPECT_LT(facingError(cam.transform(), target.transform().position()), 1e-4f);
    eng::Vec3 up = target.transform().up();
    eng::Vec3 fwd = cam.transform().forward();
    // The camera's up must be square to its view, so it cannot simply equal the target's up.
    // Taking out the part that lies along the view leaves the closest direction it can have.
    eng::Vec3 upAcross = (up - fwd * eng::dot(up, fwd)).normalized();
    EXPECT_GT(eng::dot(cam.transform().up(), upAcross), 0.999f);

    f->smoothRotation = true;
    // Facing +z again gives a large error to start from, so a partial turn can be told from a full
    // one.
    cam.transform().setRotation(eng::Quat::identity());
    engine.runFrame(1 / 60.f);
    float first = facingError(cam.transform(), target.transform().position());
    EXPECT_GT(first, 0.05f); // one sixth of the way only
    // With a sixth of the angle closed per frame, 120 frames leave almost nothing. The wider limit
    // of 0.01 leaves room for the view still shifting while the camera nears its goal.
    for (int i = 0; i < 120; ++i)
        engine.runFrame(1 / 60.f);
    EXPECT_LT(facingError(cam.transform(), target.transform().position()), 0.01f);
}

} // namespace
