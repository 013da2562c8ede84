// Under LeakSanitizer the window's system libraries (GL driver, D-Bus, SDL's)
// are suppressed by tools/lsan.supp, which the asan test preset passes; a leak
// of ours beside them must still be reported, alone.
#include "platform/core/leak_checked.h"
#include "window/xvfb_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

class LeakCheck : public window_test::XvfbTest {};

TEST_F(LeakCheck, OurLeakIsReportedAloneBesideTheWindowsSystemLibraries) {
#ifndef GAME_LEAK_CHECKED
    GTEST_SKIP() << "built without LeakSanitizer (the asan preset runs this)";
#else
    FILE* p = popen(GAME_BINARY_DIR "/tests/leak_probe 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    int st = pclose(p);
    ASSERT_TRUE(WIFEXITED(st)) << out;
    EXPECT_NE(WEXITSTATUS(st), 0) << out;
    EXPECT_EQ(out.find("leak_probe:"), std::string::npos) << out; // the window opened
    EXPECT_NE(out.find("loseABlockOnPurpose"), std::string::npos) << out;
    // One block of 4242 bytes and nothing else: every system library's
    // allocations are suppressed or reachable, none of ours is.
    EXPECT_NE(out.find("SUMMARY: AddressSanitizer: 4242 byte(s) leaked in 1 allocation(s)."),
              std::string::npos)
        << "run through `ctest --preset asan` (it passes tools/lsan.supp):\n"
        << out;
#endif
}

} // namespace
