// Lines as the window breaks them: between words to fit the width, a word
// too wide alone between its letters, and at every '\n'.
#include "platform/window/game_window.h"
#include "platform/window/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class TextLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        font_ = TTF_OpenFont(eng::window::WindowOptions{}.fontFile.c_str(), 20);
        ASSERT_NE(font_, nullptr) << TTF_GetError();
    }
    void TearDown() override {
        if (font_) TTF_CloseFont(font_);
        TTF_Quit();
    }
    int width(const std::string& s) {
        int w = 0, h = 0;
        TTF_SizeUTF8(font_, s.c_str(), &w, &h);
        return w;
    }
    TTF_Font* font_ = nullptr;
};

TEST_F(TextLayout, BreaksBetweenWordsWithinTheWidthAndAtNewLines) {
    const std::string ab = "LEVEL COMPLETE";
    struct Case {
        std::string text;
        int wrap;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"LEVEL COMPLETE", 0, {"LEVEL COMPLETE"}},
        {"LEVEL COMPLETE", width(ab), {"LEVEL COMPLETE"}},
        {"LEVEL COMPLETE", width(ab) - 1, {"LEVEL", "COMPLETE"}},
        // Spaces at a break go; inside a line, and before the first word, they stay.
        {"LEVEL  COMPLETE  ", width("COMPLETE"), {"LEVEL", "COMPLETE"}},
        {"  TIME  0:05", 400, {"  TIME  0:05"}},
        {"ONE\nTWO THREE", 0, {"ONE", "TWO THREE"}},
        {"ONE\n\nTWO", 400, {"ONE", "", "TWO"}},
        // Too wide alone: as many letters as fit, then the rest.
        {"ÉÉÉÉÉÉ", width("ÉÉÉÉ"), {"ÉÉÉÉ", "ÉÉ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.wrap));
        eng::window::TextLines t = eng::window::layoutText(font_, c.text, c.wrap);
        EXPECT_EQ(t.lines, c.lines);
        ASSERT_EQ(t.widths.size(), t.lines.size());
        int widest = 0;
        for (std::size_t i = 0; i < t.lines.size(); ++i) {
            EXPECT_EQ(t.widths[i], width(t.lines[i]));
            if (c.wrap > 0) {
                EXPECT_LE(t.widths[i], c.wrap);
            }
            widest = std::max(widest, t.widths[i]);
        }
        EXPECT_EQ(t.width, widest);
        EXPECT_EQ(t.height,
                  t.lineSkip * static_cast<int>(t.lines.size() - 1) + TTF_FontHeight(font_));
    }
}

} // namespace
