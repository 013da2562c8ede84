#pragma once
// How the window lays a text out in lines: broken between words to fit a
// width, each line placed left, centred or right as its block is aligned.
// The layout checks measure texts with it too, so they see what is drawn.
#include <SDL_ttf.h>

#include <string>
#include <vector>

namespace eng::window {

struct TextLines {
    std::vector<std::string> lines; // without the spaces they were broken at
    std::vector<int> widths;        // of each line, in pixels
    int width = 0;                  // of the widest line
    int lineSkip = 0;               // from one line's top to the next
    int height = 0;                 // of the whole block
};

// The width a box `boxWidth` pixels wide wraps its text at: 0 (no wrapping)
// when that leaves room for fewer than two letters of `px` pixels.
inline int wrapWidth(float boxWidth, int px) {
    return boxWidth >= px * 2 ? static_cast<int>(boxWidth) : 0;
}

// `wrap` 0: lines only where the text has '\n'. Otherwise words go on a line
// while it stays within `wrap` pixels; a word wider than that alone is broken
// between letters.
TextLines layoutText(TTF_Font* font, const std::string& text, int wrap);

// The block in straight RGBA, rows top first, white letters in their alpha;
// `column` 0 left, 1 centre, 2 right. Empty when nothing shows.
struct TextPixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};
TextPixels renderText(TTF_Font* font, const TextLines& layout, int column);

} // namespace eng::window
