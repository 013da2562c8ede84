// Kill counting: the enemy registry, deaths at the second "bullet" contact,
// the win at the last kill, the dying second, and the camera shake.
#include "Scripts/enemykill/killenemy.h"
#include "Scripts/kill.h"
#include "Scripts/levelrun.h"
#include "Scripts/shakeeffect.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs_store.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A level object with kill, its enemy group, a hidden completion object, a
// pause controller and a camera with a disabled shake.
class KillCount : public ::testing::Test {
protected:
    // Members stand in order of dependence: the store opens its file inside dir, and the engine
    // holds a pointer to the store from SetUp on. Destruction runs in reverse, so the engine goes
    // before the store and the store before its directory.
    testing_support::TempDir dir;
    eng::PrefsStore prefs{dir / "prefs.sqlite3"}; // the completion trace reads the level
    eng::Engine engine;
    eng::Log::Capture log;
    std::vector<std::string> trace;
    eng::GameObject* level = nullptr;
    eng::GameObject* group = nullptr;
    eng::GameObject* complete = nullptr;
    eng::GameObject* camera = nullptr;
    game::shakeeffect* shake = nullptr;
    eng::GameObject* bullet = nullptr;
    eng::GameObject* rock = nullptr;

    void SetUp() override {
        eng::Trace::enable(true);
        // The sink captures this fixture, so TearDown has to clear it before the next test builds
        // a new one; otherwise later trace lines would write into a destroyed vector.
        eng::Trace::setSink([this](const std::string& l) { trace.push_back(l); });
        engine.setPrefs(&prefs);
        // completionScheduled reads the static pause::p, so a pause has to exist before any test
        // asks about the win.
        engine.createObject("Game").addComponent<game::pause>();
        camera = &engine.createObject("Camera");
        camera->transform().setLocalPosition({1, 2, 3});
        shake = camera->addComponent<game::shakeeffect>();
        shake->shakeDuration = 0.5f;
        // Starting disabled lets the tests tell that it was a death that switched the shake on.
        shake->setEnabled(false);
        level = &engine.createObject("Level");
        group = &engine.createObject("Enemies", level);
        complete = &engine.createObject("Complete", level);
        complete->setActive(false);
        bullet = &engine.createObject("Bullet");
        bullet->tag = "bullet";
        rock = &engine.createObject("Rock");
    }
    void TearDown() override {
        eng::Trace::setSink(nullptr);
        eng::Trace::enable(false);
    }

    // Starts the level's kill (the group is known from then on).
    void startLevel() {
        // The frame lets the new component start. Afterwards killcount is 0 and _enemies refers to
        // the group, which the enemies need when they are shown.
        level->addComponent<game::kill>();
        engine.runFrame(1 / 60.f);
    }
    // A hidden enemy of the group, with a hidden death effect.
    game::killenemybase* addEnemy(std::string_view type = "killenemy") {
        eng::GameObject& o =
            engine.createObject("Enemy" + std::to_string(group->childCount() + 1), group);
        // Hidden until the test shows it, because an enemy takes its target, the number of
        // children in the group, when it is shown. Add every enemy that should count before
        // showing the first one.
        o.setActive(false);
        // The type is created by name, so casting to the shared base lets one helper build
        // killenemy and its variants alike.
        auto* e = dynamic_cast<game::killenemybase*>(o.addComponent(type));
        e->effect.reset(&engine.createObject("Effect", &o));
        e->effect->setActive(false);
        e->ShakeEffect.reset(camera);
        e->complete.reset(complete);
        return e;
    }
    // Calls the contact handler directly instead of going through physics, so a test decides
    // exactly how many contacts an enemy gets and in what order. Only gameObject is filled in.
    void hit(game::killenemybase* e, eng::GameObject* by) {
        eng::Collision c;
        c.gameObject = by;
        e->onCollisionEnter(c);
    }
    void run(double seconds) {
        // Adding 0.5 rounds to the nearest whole frame, so a product that falls just under an
        // integer does not lose one: 1.05 s gives 63 frames.
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i)
            engine.runFrame(1 / 60.f);
    }
    int logged(const std::string& line) const {
        // Compares whole lines, so a search for "3" does not also count "3>3".
        auto l = log.lines();
        return static_cast<int>(std::count(l.begin(), l.end(), line));
    }
    // A win shows up as a pending call on the pause controller. The string has to match the
    // scheduled name letter for letter, odd spelling included.
    bool completionScheduled() const { return game::pause::p->isInvoking("LevelCompleDealy"); }
};

// An enemy starts with two lives: the first bullet leaves 1, the second leaves 0 and kills. The
// win belongs to the death that brings killcount up to the target, here the third.
TEST_F(KillCount, SecondBulletKillsAndTheLastDeathWins) {
    startLevel();
    EXPECT_EQ(game::kill::killcount, 0);
    EXPECT_EQ(game::kill::_enemies.get(), group);
    std::vector<game::killenemybase*> e = {addEnemy(), addEnemy(), addEnemy()};
    for (auto* x : e)
        x->gameObject().setActive(true);
    // Each enemy logs its target as it is shown. All three were in the group by then, so "3"
    // appears three times.
    EXPECT_EQ(logged("3"), 3);
    for (auto* x : e)
        EXPECT_EQ(x->target(), 3);

    hit(e[0], bullet);
    EXPECT_EQ(e[0]->lifeLeft(), 1);
    EXPECT_EQ(logged("dead"), 1);
    EXPECT_FALSE(e[0]->effect->activeSelf());
    hit(e[0], bullet); // dies
    EXPECT_TRUE(e[0]->effect->activeSelf());
    EXPECT_TRUE(shake->enabled());
    EXPECT_EQ(game::kill::killcount, 1);
    // The line reads killcount, then the target: the first of three deaths prints "1>3".
    EXPECT_EQ(logged("1>3"), 1);
    EXPECT_TRUE(e[0]->gameObject().activeSelf()); // goes 1 s later

    for (int i = 0; i < 2; ++i)
        hit(e[1], bullet);
    // Two deaths against a target of 3 must neither show the completion object nor schedule the
    // completion.
    EXPECT_FALSE(complete->activeSelf());
    EXPECT_FALSE(completionScheduled());
    for (int i = 0; i < 2; ++i)
        hit(e[2], bullet);
    EXPECT_EQ(logged("3>3"), 1);
    EXPECT_TRUE(complete->activeSelf());
    EXPECT_TRUE(completionScheduled());
    EXPECT_THAT(trace, Contains(HasSubstr("kill 1/3")));
    EXPECT_THAT(trace, Contains(HasSubstr("kill 3/3")));

    // 63 frames take the clock just past the second that a dead enemy stays in the group.
    run(1.05);
    EXPECT_EQ(group->childCount(), 0u);
    // The shake's switch-off was due at the same moment as the object's removal.
    EXPECT_FALSE(shake->enabled());
}

// A dead enemy stays for a second and still receives contacts. With life at exactly 0, a contact
// of any tag repeats the death and raises killcount again, so one enemy can reach the target of
// two while the other is untouched.
TEST_F(KillCount, ContactsDuringTheDyingSecond) {
    startLevel();
    auto* a = addEnemy();
    auto* b = addEnemy();
    a->gameObject().setActive(true);
    b->gameObject().setActive(true);

    // Other tags wound nobody and log nothing.
    hit(a, rock);
    hit(a, bullet);
    // The same rock that repeats a death further down does nothing here, since life is still 1.
    hit(a, rock);
    EXPECT_EQ(a->lifeLeft(), 1);
    EXPECT_EQ(logged("dead"), 1);

    hit(a, bullet); // death 1 of 2
    ASSERT_EQ(game::kill::killcount, 1);
    hit(a, rock); // life still 0: the death repeats, and this one reaches the target
    EXPECT_EQ(game::kill::killcount, 2);
    EXPECT_EQ(logged("2>2"), 1);
    EXPECT_TRUE(complete->activeSelf());
    EXPECT_TRUE(completionScheduled());

    // Hidden again so that the next check proves this death showed it, not the one before.
    complete->setActive(false);
    hit(a, rock); // every death at or beyond the target wins again
    EXPECT_EQ(game::kill::killcount, 3);
    EXPECT_TRUE(complete->activeSelf());

    hit(a, bullet); // a third bullet: life -1, no death
    EXPECT_EQ(a->lifeLeft(), -1);
    EXPECT_EQ(logged("dead"), 3);
    EXPECT_EQ(game::kill::killcount, 3);
    // Life has gone past zero, so the rock that repeated the death before now changes nothing: the
    // death depends on life being 0, not on it being 0 or less.
    hit(a, rock);
    EXPECT_EQ(game::kill::killcount, 3);
}

TEST_F(KillCount, VariantsCountAndWinWithoutTheKillLine) {
    for (const char* v :
         {"killenemy5", "killenemy8", "killenemy10", "killenemy11", "killenemy15", "killenemy18"}) {
        SCOPED_TRACE(v);
        const eng::ComponentType* type = eng::Registry::instance().find(v);
        ASSERT_NE(type, nullptr);
        EXPECT_NE(type->field("playercam"), nullptr);
        // The plain killenemy is the control: the playercam field sets the variants apart from it
        // in the registry.
        EXPECT_EQ(eng::Registry::instance().find("killenemy")->field("playercam"), nullptr);
    }
    startLevel();
    auto* a = addEnemy("killenemy8");
    auto* b = addEnemy("killenemy18");
    a->gameObject().setActive(true);
    b->gameObject().setActive(true);
    EXPECT_EQ(logged("2"), 2);
    for (auto* e : {a, b})
        for (int i = 0; i < 2; ++i)
            hit(e, bullet);
    // These are the lines killenemy would log for two deaths out of two. The variants leave them
    // out, so the trace below has to prove that the deaths were counted.
    EXPECT_EQ(logged("1>2") + logged("2>2"), 0);
    EXPECT_THAT(trace, Contains(HasSubstr("kill 2/2")));
    EXPECT_TRUE(complete->activeSelf());
    EXPECT_TRUE(completionScheduled());
}

// The first two enemies are shown with three in the group, so their target is 3 and two deaths do
// not win. The late one is shown after both have been removed and gets a target of 1, while
// killcount carries on from 2.
TEST_F(KillCount, LateEnemyCountsTheGroupAsItIsThen) {
    startLevel();
    auto* a = addEnemy();
    auto* b = addEnemy();
    auto* late = addEnemy();
    a->gameObject().setActive(true);
    b->gameObject().setActive(true);
    for (auto* e : {a, b})
        for (int i = 0; i < 2; ++i)
            hit(e, bullet);
    EXPECT_FALSE(complete->activeSelf()); // 2 of 3
    run(1.05);                            // both victims are gone from the group

    late->gameObject().setActive(true);
    EXPECT_EQ(late->target(), 1);
    hit(late, bullet);
    hit(late, bullet);
    // The third death compares 3 with 1. Reaching or passing the target wins, so the overshoot
    // still completes the level.
    EXPECT_EQ(logged("3>1"), 1);
    EXPECT_TRUE(complete->activeSelf());
}

TEST_F(KillCount, EnemyShownBeforeAnyKillStartedCannotWin) {
    // Both are static and may hold values from an earlier test in the same process. startLevel is
    // not called here, so they are set by hand.
    game::kill::_enemies.reset(); // no level has started in this run
    game::kill::killcount = 0;
    auto* e = addEnemy();
    e->gameObject().setActive(true);
    EXPECT_THAT(log.lines(), Contains(HasSubstr("\"Level/Enemies/Enemy1\": enabled before")));
    hit(e, bullet);
    hit(e, bullet);
    // The death is still counted, but without a known group there is no target to reach, even
    // though this was the only enemy.
    EXPECT_EQ(game::kill::killcount, 1);
    EXPECT_FALSE(complete->activeSelf());
}

TEST_F(KillCount, ShakeLastsItsDurationOnceAndHoldsTheRestPosition) {
    startLevel();
    auto* a = addEnemy();
    auto* b = addEnemy();
    a->gameObject().setActive(true);
    b->gameObject().setActive(true);
    const eng::Vec3 rest{1, 2, 3};

    hit(a, bullet);
    hit(a, bullet);
    // The rest position is known as soon as the death enables the shake, before any frame has
    // moved the camera.
    EXPECT_EQ(shake->restPosition(), rest);
    int shaken = 0;
    for (int f = 0; f < 60; ++f) { // 1 s at 60 fps
        engine.runFrame(1 / 60.f);
        eng::Vec3 p = camera->transform().localPosition();
        EXPECT_LE((p - rest).length(), shake->shakeAmount + 1e-4f);
        // 0.5 s is 30 frames, so from frame 31 on the camera must be back at rest exactly. Frame
        // 30 is left unchecked, as rounding may put the end of the shake on either side of it.
        if (f >= 31) {
            EXPECT_EQ(p, rest) << "frame " << f;
        }
        shaken += p != rest;
    }
    EXPECT_GE(shaken, 25); // 0.5 s of shaking, about 30 frames
    EXPECT_LE(shaken, 31);
    EXPECT_EQ(shake->shakeDuration, 0.0f);
    // The switch-off falls due about a second after the death, right at the end of the sixty
    // frames above; one more frame makes sure it has run.
    engine.runFrame(1 / 60.f);
    EXPECT_FALSE(shake->enabled());

    // A later kill enables it again, but the duration is spent.
    hit(b, bullet);
    hit(b, bullet);
    EXPECT_TRUE(shake->enabled());
    for (int f = 0; f < 30; ++f) {
        engine.runFrame(1 / 60.f);
        EXPECT_EQ(camera->transform().localPosition(), rest);
    }
}

TEST_F(KillCount, ShakeMovesItsCamTransformWhenOneIsSet) {
    eng::GameObject& rig = engine.createObject("Rig");
    eng::GameObject& cam = engine.createObject("Cam", &rig);
    cam.transform().setLocalPosition({0, 1, 0});
    auto* s = rig.addComponent<game::shakeeffect>();
    EXPECT_EQ(s->camTransform.get(), &rig); // empty: its own transform
    s->camTransform.reset(&cam);
    s->shakeDuration = 1;
    // Switching off and on again runs the enabling step with the new camTransform and duration in
    // place.
    s->setEnabled(false);
    s->setEnabled(true);
    engine.runFrame(1 / 60.f);
    engine.runFrame(1 / 60.f);
    EXPECT_NE(cam.transform().localPosition(), (eng::Vec3{0, 1, 0}));
    // Only the object named by camTransform shakes; the one carrying the component stays at its
    // origin.
    EXPECT_EQ(rig.transform().localPosition(), eng::Vec3{});
}

} // namespace
