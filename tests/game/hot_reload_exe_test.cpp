// A script's `reload` reloads the running scene as F5 does in the window.
#include "support/test_support.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using testing_support::runGame;

TEST(HotReloadExe, ScriptReloadReadsTheSceneAgainAndTracesIt) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "reload.txt", "0.2 reload\n");
    auto r = runGame("--headless --trace --frames 60 --scene MainMenu --script " +
                     (dir / "reload.txt").string() + " --data-dir " + (dir / "data").string());
    ASSERT_EQ(r.status, 0) << r.out;
    auto reloaded = r.out.find("hot-reload ok MainMenu");
    ASSERT_NE(reloaded, std::string::npos) << r.out;
    // The scene was built again: a second load of it, just before the report.
    auto first = r.out.find("scene-load MainMenu");
    auto second = r.out.find("scene-load MainMenu", first + 1);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(second, reloaded);
}
