// --profile writes one CSV row per frame with every phase of the frame.
#include "platform/core/profiler.h"
#include "support/test_support.h"

#include <gmock/gmock.h>

#include <sstream>

namespace {

// Splits at line ends and commas only, with no support for quoted cells. An empty cell after a
// final comma is dropped, so such a row comes out one cell short and fails the size check.
std::vector<std::vector<std::string>> csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        std::string cell;
        while (std::getline(cellsIn, cell, ','))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

TEST(Profile, OneRowPerFrameWithEveryPhase) {
    testing_support::TempDir dir;
    auto file = dir / "profile.csv";
    auto r = testing_support::runGame("--headless --scene GamePlay --frames 90 --profile " +
                                      file.string() + " --data-dir " + (dir / "data").string());
    ASSERT_EQ(r.status, 0) << r.out;
    auto rows = csv(testing_support::readFile(file));
    ASSERT_EQ(rows.size(), 91u) << "a header and one row per frame";
    // Four fixed columns come first and one per phase follows in enum order, which is why the
    // phase sums below begin at column 4.
    std::vector<std::string> header = {"frame", "game_time", "fixed_steps", "total_ms"};
    for (std::size_t i = 0; i < eng::kFramePhaseCount; ++i)
        header.push_back(std::string(eng::framePhaseName(static_cast<eng::FramePhase>(i))) + "_ms");
    EXPECT_EQ(rows[0], header);
    EXPECT_THAT(header, ::testing::Contains("render_opaque_ms"));

    int fixedSteps = 0;
    double phases = 0, total = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), header.size()) << "row " << i;
        // Row 0 is the header, so a row's index equals its frame number, counted from 1.
        EXPECT_EQ(std::stoll(rows[i][0]), static_cast<long long>(i)) << "frames in order";
        fixedSteps += std::stoi(rows[i][2]);
        double sum = 0;
        for (std::size_t c = 4; c < rows[i].size(); ++c) {
            double ms = std::stod(rows[i][c]);
            EXPECT_GE(ms, 0);
            sum += ms;
        }
        // Phases lie inside their frame (to the rounding of the file's four places).
        EXPECT_LE(sum, std::stod(rows[i][3]) + 0.001 * header.size()) << "row " << i;
        phases += sum;
        total += std::stod(rows[i][3]);
    }
    // 89 frames of 1/60 s after the first, in steps of 0.02 s.
    double gameTime = std::stod(rows.back()[1]);
    EXPECT_NEAR(gameTime, 89.0 / 60, 1e-3);
    // 89 frames give about 1.4833 seconds; divided by 0.02 that is 74.17, so 74 steps. The small
    // addition keeps a quotient just under a whole number from being cut down by one.
    EXPECT_EQ(fixedSteps, static_cast<int>(gameTime / 0.02 + 1e-6));
    EXPECT_GT(phases, 0) << "the engine's phases are timed";
    EXPECT_GT(total, 0);
}

TEST(Profile, AProfileThatCannotBeWrittenExits2) {
    testing_support::TempDir dir;
    // The folders no/dir are not created, so the profile cannot be opened there.
    auto r = testing_support::runGame("--headless --frames 1 --profile " +
                                      (dir / "no" / "dir" / "p.csv").string() + " --data-dir " +
                                      (dir / "data").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.out, ::testing::HasSubstr("p.csv: the profile cannot be written"));
}
