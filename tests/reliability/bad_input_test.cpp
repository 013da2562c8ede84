// Bad input the game executable meets before it plays: each ends the run with
// status 2 and one line naming the file or option and what is wrong.
#include "platform/core/fields.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Runs the game executable headless against a table of bad options and files, and checks the exit
// status, the "game: " prefix and the reason in its output. The faulty files are written into a
// temporary folder first, because the table's rows hold their paths. Each row is then one separate
// run, so one refusal cannot hide another.
TEST(BadInput, StartUpFaultsExit2NamingThePlace) {
    testing_support::TempDir dir;
    auto write = [&](const std::string& name, const std::string& text) {
        fs::create_directories((dir / name).parent_path());
        testing_support::writeFile(dir / name, text);
        return (dir / name).string();
    };
    nlohmann::json settings = nlohmann::json::parse(
        testing_support::readFile(std::string(GAME_SOURCE_DIR) + "/app/settings.json"));
    // One value of the shipped settings is changed and the rest kept, so the refusal has to come
    // from this field and name its path.
    settings["analytics"]["primary"]["dependencyStatus"] = "Sometimes";
    const std::string badStatus = write("status.json", settings.dump());
    write("up/scenes/project.json", R"({"buildList": ["../Startup"]})");
    write("tmpl/scenes/project.json", R"({"buildList": ["T"]})");
    write("tmpl/scenes/T.json", R"({"objects": [{"name": "a", "template": "../../secret"}]})");
    const std::string notAFolder = write("plain-file", "x");

    struct Case {
        std::string args;
        std::string reason;
    } cases[] = {
        {"--data-dir " + notAFolder, "cannot use the data folder"},
        {"--settings " + (dir / "missing.json").string(), "missing.json: cannot open the file"},
        {"--settings " + badStatus,
         "/analytics/primary/dependencyStatus: unknown dependency status \"Sometimes\""},
        {"--scene Nowhere", "no scene \"Nowhere\" in the build list"},
        {"--script " + (dir / "missing.txt").string(), "missing.txt: cannot open the script"},
        {"--scenes " + (dir / "up" / "scenes").string(),
         "/buildList/0: a scene name may not contain '/' or '..'"},
        {"--scenes " + (dir / "tmpl" / "scenes").string(), "bad template name \"../../secret\""},
    };
    for (const auto& c : cases) {
        // rfind with position 0 asks whether the text starts with the option. The row that tests
        // the data folder keeps its own; the others get one under the temporary folder, so the
        // runs stay out of the default place.
        std::string args = c.args.rfind("--data-dir", 0) == 0
                               ? c.args
                               : c.args + " --data-dir " + (dir / "data").string();
        auto r = testing_support::runGame("--headless --frames 3 " + args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr("game: ")) << c.args;
        EXPECT_THAT(r.out, HasSubstr(c.reason)) << c.args;
    }
}
