// --profile in a window run: the render passes have their columns filled.
#include "support/test_support.h"
#include "window/xvfb_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Runs the game for a fixed number of frames with profiling on, then reads the CSV file it wrote.
// The header row is used to find columns by name, so their order may change without breaking the
// test, and the chosen timings are checked row by row.
class ProfileWindow : public window_test::XvfbTest {};

TEST_F(ProfileWindow, TheRenderPassesOfEveryDrawnFrameAreTimed) {
    testing_support::TempDir dir;
    auto file = dir / "profile.csv";
    auto r = testing_support::runGame("--window --quality high --frames 12 --scene MainMenu "
                                      "--profile " +
                                      file.string() + " --data-dir " + (dir / "data").string());
    ASSERT_EQ(r.status, 0) << r.out;
    std::string text = testing_support::readFile(file);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // One header line plus 12 frames makes 13. A newline at the end of the file adds no extra
    // line, because getline finds nothing after it.
    ASSERT_EQ(lines.size(), 13u);
    // Every drawn frame spends time in the opaque pass, the UI pass and presenting.
    std::vector<std::string> header;
    {
        std::istringstream h(lines[0]);
        for (std::string c; std::getline(h, c, ',');)
            header.push_back(c);
    }
    // A missing name gives the header's size, one past the last valid index, which the check
    // before the row loop turns into a failure.
    auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    for (const char* phase : {"render_opaque_ms", "render_ui_ms", "present_ms"}) {
        std::size_t c = column(phase);
        ASSERT_LT(c, header.size()) << phase;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> cells;
            std::istringstream row(lines[i]);
            for (std::string x; std::getline(row, x, ',');)
                cells.push_back(x);
            // A row too short for the column makes at() throw, which fails the test instead of
            // reading out of range.
            EXPECT_GT(std::stod(cells.at(c)), 0) << phase << " in row " << i;
        }
    }
}

} // namespace
