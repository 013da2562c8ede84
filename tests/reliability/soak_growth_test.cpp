// tools/soak.sh judges memory from outside the process: a stand-in for the
// game that grows within its one run must fail the loop, one that holds its
// memory after warm-up must pass.
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <sys/wait.h>

#include <cstdio>

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A stand-in `app/game`: writes a store holding every unlock and a trace that
// says every level is won, after running `body` (Python) for its memory.
void writeStandIn(const fs::path& build, const std::string& body) {
    fs::create_directories(build / "app");
    testing_support::writeFile(build / "app" / "game", R"py(#!/usr/bin/env python3
import os, sqlite3, sys, time
args = sys.argv[1:]
data = args[args.index("--data-dir") + 1]
os.makedirs(data, exist_ok=True)
)py" + body + R"py(
db = sqlite3.connect(os.path.join(data, "prefs.sqlite3"))
db.execute("CREATE TABLE prefs_int (key TEXT PRIMARY KEY, value INTEGER)")
db.executemany("INSERT INTO prefs_int VALUES (?, ?)", [("level%d" % n, n) for n in range(2, 50)])
db.commit()
print("t=1000.0 f=60000 log every level is won")
)py");
    fs::permissions(build / "app" / "game", fs::perms::owner_all);
}

struct Soaked {
    int status = -1;
    std::string out;
};

Soaked soak(const fs::path& build, const fs::path& out) {
    std::string cmd = std::string(GAME_SOURCE_DIR) + "/tools/soak.sh --game-time 1 --build " +
                      build.string() + " --out " + out.string() + " 2>&1";
    Soaked r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(Soak, MemoryGrowthWithinOneProcessFailsTheLoopAndAFlatRunPasses) {
    struct Case {
        const char* name;
        const char* body; // about 4 s of Python
        int status;
        const char* says;
    } cases[] = {
        // 24 MB taken at start-up (warm-up), then held.
        {"flat", "keep = b\"x\" * (24 << 20)\ntime.sleep(4)\n", 0, "1 loops"},
        // 1 MB more every 40 ms: about 100 MB over the run.
        {"growing",
         "keep = []\nfor i in range(100):\n    keep.append(b\"x\" * (1 << 20))\n"
         "    time.sleep(0.04)\n",
         1, "within the process"},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        writeStandIn(dir / "build", c.body);
        Soaked r = soak(dir / "build", dir / "out");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.says)) << c.name;
    }
}

} // namespace
