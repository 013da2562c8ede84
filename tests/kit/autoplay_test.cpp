// `game --autoplay` run as a player would start it, read back from its trace
// and its preferences store.
#include "platform/prefs/prefs_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using testing_support::runGame;
using testing_support::TempDir;

namespace {

struct Played {
    int status = -1;
    std::string out;
    // Index of the first line holding `what` at or after line `from`, -1 when none.
    int line(const std::string& what, int from = 0) const {
        std::istringstream in(out);
        std::string l;
        for (int i = 0; std::getline(in, l); ++i)
            if (i >= from && l.find(what) != std::string::npos) return i;
        return -1;
    }
    bool has(const std::string& what) const { return line(what) >= 0; }
};

Played autoplay(const TempDir& data, const std::string& args) {
    auto r =
        runGame("--headless --autoplay --trace --data-dir " + data.path().string() + " " + args);
    return {r.status, r.out};
}

void store(const TempDir& data, const std::map<std::string, int>& values) {
    eng::PrefsStore prefs(data / "prefs.sqlite3");
    for (const auto& [k, v] : values)
        prefs.setInt(k, v);
}

TEST(Autoplay, GoesFromTheStartUpScreenThroughTheMenusIntoTheFirstLevel) {
    TempDir data;
    Played r = autoplay(data, "--frames 760");
    ASSERT_EQ(r.status, 0) << r.out;
    // Each step follows the one before it.
    const char* steps[] = {"scene-load Startup",
                           "scene-load MainMenu",
                           "button Canvas/PlayButton",
                           "scene-load modes",
                           "button Canvas/CareerButton",
                           "scene-load career",
                           "button Canvas/Pages/Page1/Level01",
                           "prefs-set ModeActice career",
                           "prefs-set levelnumber 0",
                           "scene-load GamePlay",
                           "show Levels/Level01"};
    int at = 0;
    for (const char* s : steps) {
        int found = r.line(s, at);
        ASSERT_GE(found, 0) << "missing after line " << at << ": " << s << "\n" << r.out;
        at = found;
    }
    // The splash is waited out, not skipped.
    EXPECT_LT(r.line("scene-load MainMenu"), r.line("button "));
}

TEST(Autoplay, WinsCareerLevelOneUnlocksLevelTwoAndGoesOn) {
    TempDir data;
    Played r = autoplay(data, "--frames 2400");
    ASSERT_EQ(r.status, 0) << r.out;
    int won = r.line("level-complete career 0");
    ASSERT_GE(won, 0) << r.out;
    EXPECT_GE(r.line("prefs-set level2 2"), 0);
    // The completion panel's NEXT starts level 2.
    int next = r.line("button HUD/CompletePanel/NextButton", won);
    ASSERT_GT(next, won);
    EXPECT_GT(r.line("prefs-set levelnumber 1", next), next);
    // It got there by walking into a zone and shooting: the zone released
    // the enemies, and they died of hits.
    int zone = r.line("log done");
    ASSERT_GE(zone, 0);
    EXPECT_LT(zone, won);
    EXPECT_LT(r.line("kill 1/"), won);

    eng::PrefsStore prefs(data / "prefs.sqlite3");
    EXPECT_EQ(prefs.getInt("level2"), 2);
}

// Which level the level select leads to, from what the store has unlocked.
TEST(Autoplay, StartsTheFirstUnlockedLevelNotYetWonOrTheOneAskedFor) {
    struct Case {
        const char* what;
        std::map<std::string, int> unlocked;
        std::string args;
        std::string scene;   // the gameplay scene it loads
        int levelnumber;     // the index it stores
        const char* logLine; // something it must say, or null
    };
    const std::vector<Case> cases = {
        {"levels 2 and 3 open: 1 and 2 are won",
         {{"level2", 2}, {"level3", 3}},
         "",
         "GamePlay",
         2,
         nullptr},
        {"level 9 sits on the second page",
         {{"level2", 2},
          {"level3", 3},
          {"level4", 4},
          {"level5", 5},
          {"level6", 6},
          {"level7", 7},
          {"level8", 8},
          {"level9", 9}},
         "",
         "GamePlay",
         8,
         nullptr},
        {"a wrong value keeps a level locked", {{"level2", 3}}, "", "GamePlay", 0, nullptr},
        {"an open level asked for",
         {{"level2", 2}, {"level3", 3}},
         "--level career:2",
         "GamePlay",
         1,
         "autoplay: playing career level 2"},
        {"a story level",
         {{"level31", 31}},
         "--level story:2",
         "Demo1",
         1,
         "autoplay: playing story level 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        store(data, c.unlocked);
        Played r = autoplay(data, "--frames 900 " + c.args);
        ASSERT_EQ(r.status, 0) << r.out;
        int chosen = r.line("prefs-set levelnumber ");
        ASSERT_GE(chosen, 0) << r.out;
        EXPECT_EQ(r.line("prefs-set levelnumber " + std::to_string(c.levelnumber)), chosen)
            << r.out;
        EXPECT_GT(r.line("scene-load " + c.scene, chosen), chosen);
        if (c.logLine) {
            EXPECT_TRUE(r.has(c.logLine)) << r.out;
        }
    }
}

TEST(Autoplay, QuitsOnceTheLastLevelOfBothModesIsWon) {
    TempDir data;
    std::map<std::string, int> open;
    for (int n = 2; n <= 49; ++n)
        open["level" + std::to_string(n)] = n;
    store(data, open);
    // A cap far beyond what the two levels take, so a run that never ends shows.
    Played r = autoplay(data, "--frames 20000");
    ASSERT_EQ(r.status, 0) << r.out;
    int career = r.line("level-complete career 29");
    ASSERT_GE(career, 0) << r.out;
    int story = r.line("level-complete story 19", career);
    ASSERT_GT(story, career) << r.out;
    int done = r.line("log autoplay: every level is won; quitting", story);
    ASSERT_GT(done, story);
    // Nothing runs after the quit: it is the trace's last line of play.
    EXPECT_EQ(r.line(" scene-load ", done), -1);
    EXPECT_EQ(r.line("level-complete career 0"), -1); // earlier levels count as won
}

// Every level of the content can be won by playing it, from an empty store.
TEST(Autoplay, WinsEveryLevelOfBothModesInTurn) {
    TempDir data;
    Played r = autoplay(data, "--frames 200000");
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.has("autoplay: every level is won; quitting"))
        << r.out.substr(r.out.size() - 4000);
    {
        eng::PrefsStore prefs(data / "prefs.sqlite3");
        for (int n = 2; n <= 49; ++n)
            EXPECT_EQ(prefs.getInt("level" + std::to_string(n)), n) << "level" << n;
    }
    // A second process sees every level-select button unlocked, with its label shown.
    for (auto [scene, count, pageSizes] : {std::tuple{"career", 30, std::vector<int>{8, 8, 8, 6}},
                                           std::tuple{"story", 20, std::vector<int>{8, 8, 4}}}) {
        auto second = runGame(std::string("--headless --trace --frames 3 --scene ") + scene +
                              " --data-dir " + data.path().string());
        ASSERT_EQ(second.status, 0) << second.out;
        int n = 0;
        for (std::size_t page = 0; page < pageSizes.size(); ++page)
            for (int k = 0; k < pageSizes[page]; ++k) {
                if (++n == 1) continue; // level 1 is open from the scene itself
                char path[64];
                std::snprintf(path, sizeof path, "Canvas/Pages/Page%zu/Level%02d", page + 1, n);
                EXPECT_NE(second.out.find(std::string("show ") + path + "/Label"),
                          std::string::npos)
                    << scene << " " << path;
                EXPECT_NE(second.out.find(std::string("hide ") + path + "/Lock"), std::string::npos)
                    << scene << " " << path;
            }
        EXPECT_EQ(n, count);
    }
}

TEST(Autoplay, BadLevelOptionsAreRefused) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--headless --level career:2", "--level goes with --autoplay"},
        {"--headless --autoplay --level arcade:2", "not \"arcade:2\""},
        {"--headless --autoplay --level career:0", "not \"career:0\""},
        {"--headless --autoplay --level career", "not \"career\""},
        {"--headless --autoplay --level story:two", "not \"story:two\""},
        {"--headless --autoplay --level", "--level needs a level"},
        // The game would play another level instead: refused before it starts.
        {"--headless --autoplay --level career:5",
         "--level career:5: the level is locked (win career level 4 first)"},
        {"--headless --autoplay --level story:21", "--level story:21: story has 20 levels"},
    };
    TempDir data; // a fresh profile: only career and story level 1 are open
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = runGame("--data-dir " + data.path().string() + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

} // namespace

// Career levels 1 to 3 played through answer with sound: music, shots, doors,
// hits, deaths, clicks and ads, not only footsteps.
TEST(Autoplay, TheFirstThreeCareerLevelsSoundTheirEvents) {
    TempDir data;
    Played r = autoplay(data, "--frames 3200");
    ASSERT_EQ(r.status, 0) << r.out;
    int third = r.line("level-complete career 2");
    ASSERT_GE(third, 0) << r.out.substr(r.out.size() - 3000);
    std::set<std::string> clips;
    std::istringstream in(r.out);
    std::string l;
    for (int i = 0; std::getline(in, l) && i <= third; ++i)
        if (auto at = l.find(" audio play "); at != std::string::npos) {
            std::istringstream words(l.substr(at + 12));
            std::string clip;
            words >> clip;
            clips.insert(clip);
        }
    EXPECT_GE(clips.size(), 10u);
    for (const char* want : {"music_menu", "music_level", "click", "hero_shot", "turret_shot",
                             "door_open", "impact", "enemy_death", "level_complete"})
        EXPECT_TRUE(clips.count(want)) << want;
}
