// The game executable's contract: exit statuses and one-line reasons.
#include "support/test_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <sys/wait.h>

using ::testing::HasSubstr;

using testing_support::runGame;

// Runs the executable once per row with --headless in front. That is why the last two rows fail:
// 720x1280 is a well-formed size and --touch a known option, but neither goes with --headless. The
// frame time 1e-300 is above 0 as a double yet too small for a float, so it must be refused like
// 0.
TEST(GameExe, BadArgumentsExit2WithAReason) {
    struct Case {
        const char* args;
        const char* reason;
    } cases[] = {
        {"--frames -3", "--frames needs a whole number of at least 0, not \"-3\""},
        {"--frames", "--frames needs a number of frames"},
        {"--dt 0", "--dt needs a frame time in seconds above 0 and at most 1"},
        {"--dt 1e-300", "--dt needs a frame time in seconds above 0 and at most 1"},
        {"--bogus", "unknown option \"--bogus\""},
        {"--seed x", "--seed needs a whole number of at least 0"},
        {"--quality ultra", "--quality needs low, medium or high, not \"ultra\""},
        {"--quality", "--quality needs low, medium or high"},
        {"--data-dir ''", "--data-dir needs a folder"},
        {"--settings ''", "--settings needs a file"},
        {"--scenes ''", "--scenes needs a folder"},
        {"--script ''", "--script needs a script file"},
        {"--window-size 720", "--window-size needs WIDTHxHEIGHT in pixels"},
        {"--window-size 0x720", "--window-size needs WIDTHxHEIGHT in pixels"},
        {"--window-size 720x", "--window-size needs WIDTHxHEIGHT in pixels"},
        {"--window-size wxh", "--window-size needs WIDTHxHEIGHT in pixels"},
        {"--window-size 720x99999", "--window-size needs WIDTHxHEIGHT in pixels"},
        {"--window-size 720x1280", "--headless cannot go with --window-size"},
        {"--touch", "--headless cannot go with --touch"},
    };
    for (const Case& c : cases) {
        auto r = runGame(std::string("--headless ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_THAT(r.out, HasSubstr(std::string("game: ") + c.reason)) << c.args;
        // One line break means the reason is the whole output, with no usage text or second
        // message after it.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    EXPECT_EQ(runGame("--help").status, 0);
}

TEST(GameExe, MalformedSceneExits2NamingFileAndPlace) {
    testing_support::TempDir dir;
    auto scenes = dir.path() / "scenes";
    std::filesystem::create_directories(scenes);
    // Names Bad as the only scene in the build list, so the run loads it without a --scene option.
    testing_support::writeFile(scenes / "project.json", R"({"buildList": ["Bad"]})");
    // This is valid JSON whose only fault is the component type. The expected message therefore
    // points to the value itself: first object, first component, its type, counted from 0.
    testing_support::writeFile(
        scenes / "Bad.json",
        R"({"objects": [{"name": "x", "components": [{"type": "NoSuchComponent"}]}]})");
    // The data folder lies inside the temporary one, so the run does not touch a player's real
    // store.
    auto r = runGame("--headless --frames 5 --scenes " + scenes.string() + " --data-dir " +
                     (dir / "data").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr("scenes/Bad.json: /objects/0/components/0/type: unknown component "
                                 "\"NoSuchComponent\""));
}

TEST(GameExe, DamagedModelExits2NamingFileAndFault) {
    testing_support::TempDir dir;
    auto scenes = dir.path() / "scenes";
    std::filesystem::create_directories(scenes / "models");
    testing_support::writeFile(scenes / "project.json", R"({"buildList": ["Empty"]})");
    // The scene is empty and names no model, so the failure expected below shows that files in the
    // models folder are checked even when nothing uses them.
    testing_support::writeFile(scenes / "Empty.json", R"({"objects": []})");
    std::string hero = testing_support::readFile(std::filesystem::path(GAME_SOURCE_DIR) / "scenes" /
                                                 "models" / "hero.glb");
    // Drops the last 100 bytes of a real model. The start of the file stays intact, and the total
    // length given in a GLB header is now more than the file holds.
    testing_support::writeFile(scenes / "models" / "cut.glb", hero.substr(0, hero.size() - 100));
    auto r = runGame("--headless --frames 5 --scenes " + scenes.string() + " --data-dir " +
                     (dir / "data").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr("game: models/cut.glb: truncated"));
}

TEST(GameExe, DamagedStoreExits2AndIsKept) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    // Plain text under the store's name, which SQLite cannot open as a database.
    testing_support::writeFile(dir / "data" / "prefs.sqlite3", "not a database at all, really not");
    auto r = runGame("--headless --frames 5 --data-dir " + (dir / "data").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, HasSubstr("prefs.sqlite3"));
    // The file must come back byte for byte: replacing a store that cannot be read with a new one
    // would destroy whatever progress could still be recovered from it.
    EXPECT_EQ(testing_support::readFile(dir / "data" / "prefs.sqlite3"),
              "not a database at all, really not");
}

TEST(GameExe, AnalyticsDemoReachesBothFilesAcrossAReload) {
    testing_support::TempDir dir;
    auto r = runGame("--headless --scene AnalyticsDemo --frames 120 --trace --data-dir " +
                     dir.path().string());
    // Stops here if the run failed, since the analytics files read below might then not exist.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("scene-load AnalyticsDemo"));
    // Counts matches by searching again from one character past the last one found.
    auto count = [](const std::string& s, const std::string& what) {
        int n = 0;
        for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(r.out, "scene-load AnalyticsDemo"), 2);
    std::string primary = testing_support::readFile(dir / "analytics-primary.jsonl");
    std::string secondary = testing_support::readFile(dir / "analytics-secondary.jsonl");
    // The scene is loaded twice and the event is sent twice, so both files must hold two: neither
    // SDK loses events over the reload.
    EXPECT_EQ(count(primary, "\"name\":\"mode_story\""), 2);
    EXPECT_EQ(count(secondary, "\"name\":\"mode_story\""), 2);
    // The service outlives the reload, so the SDK is started once although its scene was loaded
    // twice.
    EXPECT_EQ(count(secondary, "\"call\":\"start\""), 1);
}
