// Progress that outlives a process: unlock markers and the death counter, and
// the executable's start-up and example scripts.
#include "Scripts/PlayerHealth.h"
#include "Scripts/levelselect.h"
#include "game_run.h"
#include "platform/physics/physics.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::HasSubstr;
using testing_support::runGame;

namespace {

// Runs `body` in a child process (a separate run of the game on the same data
// folder) and returns its exit status.
template <class F> int inChild(F body) {
    // The child works on a copy of this process's memory, so nothing it changes is seen here. What
    // comes back is the exit status and whatever was written to the data folder; a failed EXPECT
    // inside the body would go unnoticed.
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body() ? 0 : 1;
        } catch (...) {
        }
        // Leaves at once, without the exit handlers and static destructors inherited from the test
        // program, and without returning into the parent's remaining tests.
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and yields -1, so a crash is not mistaken for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Progress : public GameRun {
protected:
    // One run of career level `index` that ends in a win: the completion object
    // shows, as the level's last kill shows it.
    bool winCareerLevel(int index) {
        // The engine is started by the helper itself, so each child process opens the game anew on
        // the shared data folder.
        start();
        // Mode and level must be stored before the scene is loaded, since the scene picks its
        // level from them. The index counts from 0: index 0 plays Levels/Level01.
        prefs->setString("ModeActice", "career");
        prefs->setInt("levelnumber", index);
        engine->loadSceneNow("GamePlay");
        frames(1);
        char name[32];
        std::snprintf(name, sizeof name, "Levels/Level%02d", index + 1);
        engine->find(name)->find("Complete")->setActive(true);
        frames(1);
        // Says only that nothing threw on the way; whether the win was recorded is judged by the
        // next run.
        return true;
    }
    // One run in which the hero takes 50 enemy hits.
    bool dieOnce() {
        start();
        engine->loadSceneNow("GamePlay");
        frames(1);
        auto* health = engine->find("Hero")->getComponent<game::PlayerHealth>();
        // The hits go straight to the handler, each from a new object, and together they empty the
        // hero's health. The continue panel is the sign that he went down.
        for (int i = 0; i < 50; ++i) {
            eng::GameObject& b = engine->createObject("b");
            b.tag = "enemybullet";
            eng::Collision c;
            c.gameObject = &b;
            health->onCollisionEnter(c);
        }
        return shown("HUD/ContinuePanel");
    }
};

} // namespace

TEST_F(Progress, UnlocksWrittenInOneRunShowInTheNext) {
    // Both wins happen in one child, and the career scene is then opened by this process, so the
    // unlocks can only have come through the data folder.
    ASSERT_EQ(inChild([&] { return winCareerLevel(0) && winCareerLevel(1); }), 0);
    start();
    engine->loadSceneNow("career");
    frames(1);
    auto* sel = engine->find("Canvas/LevelSelect")->getComponent<game::careerlevels>();
    // Winning the first two levels opens the buttons at positions 2 and 3, whose labels change to
    // their numbers. Position 4 would need a third win and must stay locked.
    for (int n : {2, 3}) {
        eng::Button* b = sel->level[static_cast<std::size_t>(n)].get();
        EXPECT_TRUE(b->interactable) << n;
        EXPECT_EQ(b->gameObject().child(0).getComponent<eng::Text>()->text, n == 2 ? "02" : "03");
    }
    EXPECT_FALSE(sel->level[4]->interactable);
}

TEST_F(Progress, DeathCounterGrowsAcrossRuns) {
    // Two separate children, so the second must read the count the first one stored and add to it;
    // starting from zero each time would leave 1.
    ASSERT_EQ(inChild([&] { return dieOnce(); }), 0);
    ASSERT_EQ(inChild([&] { return dieOnce(); }), 0);
    eng::PrefsStore store(data / "prefs.sqlite3");
    EXPECT_EQ(store.getInt("kelmoAd"), 2);
}

TEST(GameStartUp, ReachesTheMainMenuAtFiveAndAHalfSecondsAndIdles) {
    testing_support::TempDir dir;
    auto [status, out] =
        runGame("--headless --trace --frames 900 --data-dir " + dir.path().string());
    ASSERT_EQ(status, 0) << out;
    // The first frame is at time 0, so 5.5 seconds at 60 frames a second is frame 331 and not 330.
    EXPECT_THAT(out, HasSubstr("t=5.5000 f=331 scene-load MainMenu"));
    std::size_t loads = 0;
    for (std::size_t p = out.find("scene-load"); p != std::string::npos;
         p = out.find("scene-load", p + 1))
        ++loads;
    // One load at start-up and one for the menu; a third within the 900 frames would mean that the
    // menu did not idle.
    EXPECT_EQ(loads, 2u);
}

TEST(GameStartUp, ExampleScriptPlaysMenuToLevelAndBack) {
    testing_support::TempDir dir;
    auto [status, out] =
        runGame("--headless --trace --data-dir " + dir.path().string() + " --script " +
                std::string(GAME_SOURCE_DIR) + "/scenes/scripts/menu_to_level.txt");
    ASSERT_EQ(status, 0) << out;
    const char* order[] = {"scene-load MainMenu",     "button Canvas/PlayButton",
                           "scene-load modes",        "scene-load career",
                           "prefs-set levelnumber 0", "scene-load GamePlay",
                           "button HUD/PauseButton",  "scene-load career"};
    std::size_t at = 0;
    for (const char* what : order) {
        // Each search starts at the previous find, which enforces the order. It also lets
        // "scene-load career" stand in the list twice: the second one must come after the pause
        // button.
        std::size_t p = out.find(what, at);
        ASSERT_NE(p, std::string::npos) << "missing, or out of order: " << what;
        at = p;
    }
}

// The showcase's script fires a light beam, then a heavy one: each is heard, the heavy
// beam's charge swelling up to the moment the beam comes out.
TEST(GameStartUp, ShowcaseScriptSoundsTheBeamsChargeAndRelease) {
    testing_support::TempDir dir;
    auto [status, out] = runGame("--headless --trace --scene EffectsShowcase --data-dir " +
                                 dir.path().string() + " --script " + std::string(GAME_SOURCE_DIR) +
                                 "/scenes/scripts/effects_showcase.txt");
    ASSERT_EQ(status, 0) << out;
    // The game time of the first trace line holding `what` after `from`.
    auto timeOf = [&out](const std::string& what, std::size_t& from) {
        std::size_t p = out.find(what, from);
        if (p == std::string::npos) return -1.0;
        std::size_t start = out.rfind('\n', p);
        start = start == std::string::npos ? 0 : start + 1;
        from = p;
        return std::stod(out.substr(start + 2)); // "t=<seconds> f=..."
    };
    std::size_t at = 0;
    ASSERT_GE(timeOf("button UI/BeamButton", at), 0) << out;
    // The space at the end keeps this from matching beam_charge or beam_fire.
    ASSERT_GE(timeOf("audio play beam ", at), 0) << "the light beam's shot";
    double pressed = timeOf("button UI/GeroBeamButton", at);
    ASSERT_GE(pressed, 0);
    double charge = timeOf("audio play beam_charge", at);
    double fire = timeOf("audio play beam_fire", at);
    ASSERT_GE(charge, 0) << "the heavy beam's charge";
    ASSERT_GE(fire, 0) << "the heavy beam's release";
    // Together the two checks place the start of the charge 0.7 seconds after the press. The
    // tolerance is a little over one frame of 1/60 second.
    EXPECT_NEAR(fire - pressed, 1.8, 0.02) << "the release sounds as the beam comes out";
    EXPECT_NEAR(fire - charge, 1.1, 0.02) << "the charge (1.1 s) runs up to the release";
}

// The first script fails on its wording, the second only when it is played. The ghost press waits
// until 6.0 seconds, when the main menu is already up, so the missing button is looked for in that
// scene.
TEST(GameStartUp, ScriptErrorsNameTheLine) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "bad.txt", "1.0 press Canvas/PlayButton\n2.0 jump high\n");
    testing_support::writeFile(dir / "ghost.txt", "6.0 press Canvas/NoSuchButton\n");
    auto bad = runGame("--headless --script " + (dir / "bad.txt").string() + " --data-dir " +
                       (dir / "d").string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.out, HasSubstr("bad.txt:2: unknown action \"jump\""));
    auto ghost = runGame("--headless --script " + (dir / "ghost.txt").string() + " --data-dir " +
                         (dir / "d").string());
    EXPECT_EQ(ghost.status, 2);
    EXPECT_THAT(ghost.out, HasSubstr("ghost.txt:1: no active object \"Canvas/NoSuchButton\""));
}
