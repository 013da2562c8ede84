/*
 * Breaks text into lines that fit a pixel width, measures them, and draws them into one RGBA
 * image. layoutText splits at newlines, wraps each paragraph if asked, and records the line widths
 * and total size; renderText takes that result to size its buffer and place the rows. Both need
 * the same font at the same size, or the letters won't match the measured box.
 */
#include "platform/window/text_layout.h"

#include <SDL.h>

#include <algorithm>

namespace eng::window {

namespace {

int widthOf(TTF_Font* font, const std::string& s) {
    int w = 0, h = 0;
    // An empty string or a failed measurement counts as width 0, which the wrapping code takes as
    // fitting.
    if (s.empty() || TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
    return w;
}

// Byte length of the UTF-8 letter starting at s[i].
std::size_t letterLength(const std::string& s, std::size_t i) {
    std::size_t n = 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so a cut is made only ahead of a byte that
    // starts a letter.
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// Breaks one paragraph (no '\n') into `out`. Spaces inside a line stay as they
// are (and those leading the paragraph); those at a break go.
void wrapParagraph(TTF_Font* font, const std::string& para, int wrap,
                   std::vector<std::string>& out) {
    std::string line;
    bool placed = false; // a word is on some line already
    std::size_t i = 0;
    while (i < para.size()) {
        const std::size_t at = para.find_first_not_of(' ', i);
        const std::string gap = para.substr(i, (at == std::string::npos ? para.size() : at) - i);
        if (at == std::string::npos) { // trailing spaces, where they fit
            if (widthOf(font, line + gap) <= wrap) line += gap;
            break;
        }
        std::size_t end = para.find(' ', at);
        if (end == std::string::npos) end = para.size();
        std::string word = para.substr(at, end - at);
        i = end;
        // After a break the line is empty but placed is true, so the gap is dropped; before the
        // first word placed is false and the indent stays. If "ab cd" fits but "ab cd ef" doesn't,
        // "ab cd" is pushed and "ef" starts the next line without its space.
        std::string joined = line.empty() && placed ? word : line + gap + word;
        placed = true;
        if (widthOf(font, joined) <= wrap) {
            line = std::move(joined);
            continue;
        }
        if (!line.empty()) out.push_back(std::move(line));
        line.clear();
        // Too wide alone: as many letters as fit on each line, at least one.
        while (widthOf(font, word) > wrap) {
            std::size_t take = letterLength(word, 0);
            while (take < word.size()) {
                // Measures the whole prefix rather than adding up letter widths, since kerning can
                // make the two differ.
                std::size_t next = take + letterLength(word, take);
                if (widthOf(font, word.substr(0, next)) > wrap) break;
                take = next;
            }
            out.push_back(word.substr(0, take));
            word.erase(0, take);
        }
        line = std::move(word);
    }
    // An empty paragraph also ends up here and adds one empty line, so blank lines keep their
    // height.
    out.push_back(std::move(line));
}

} // namespace

TextLines layoutText(TTF_Font* font, const std::string& text, int wrap) {
    TextLines t;
    if (!font || text.empty()) return t;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        // Without a further newline, npos serves as the count and substr takes the rest. Text
        // ending in '\n' gets an empty last line.
        std::string para = text.substr(start, nl == std::string::npos ? nl : nl - start);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        if (wrap > 0)
            wrapParagraph(font, para, wrap, t.lines);
        else
            t.lines.push_back(para);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // The larger of the two keeps rows from overlapping in fonts whose line skip is less than
    // their height.
    t.lineSkip = std::max(TTF_FontLineSkip(font), TTF_FontHeight(font));
    for (const std::string& l : t.lines) {
        t.widths.push_back(widthOf(font, l));
        t.width = std::max(t.width, t.widths.back());
    }
    // The last row needs only the font height: three lines with skip 20 and height 18 make 58. The
    // loop above pushed at least one line, so size() - 1 can't wrap around.
    t.height = t.lineSkip * static_cast<int>(t.lines.size() - 1) + TTF_FontHeight(font);
    return t;
}

TextPixels renderText(TTF_Font* font, const TextLines& layout, int column) {
    TextPixels out;
    if (!font || layout.width <= 0 || layout.height <= 0) return out;
    out.width = layout.width;
    out.height = layout.height;
    // White everywhere, the letters in the alpha: smoothing never darkens their edges.
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 255);
    for (std::size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = 0;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        if (layout.lines[i].empty()) continue;
        SDL_Surface* raw =
            TTF_RenderUTF8_Blended(font, layout.lines[i].c_str(), SDL_Color{255, 255, 255, 255});
        if (!raw) continue;
        // On a little-endian machine this format lies in memory as R, G, B, A, which puts the
        // alpha at byte 3 as the copy below expects.
        SDL_Surface* line = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_FreeSurface(raw);
        if (!line) continue;
        // 1 centres and 2 aligns right; other values align left. It uses the rendered width, which
        // may exceed the measured one and make x0 negative, hence the column check in the loop.
        const int x0 = column == 1   ? (out.width - line->w) / 2
                       : column == 2 ? out.width - line->w
                                     : 0;
        // The row comes from the line's index, so skipped empty lines still take up their space.
        const int y0 = layout.lineSkip * static_cast<int>(i);
        SDL_LockSurface(line);
        for (int y = 0; y < line->h && y0 + y < out.height; ++y) {
            const auto* src = static_cast<const unsigned char*>(line->pixels) + y * line->pitch;
            unsigned char* dst = &out.rgba[(static_cast<std::size_t>(y0 + y) * out.width) * 4];
            for (int x = 0; x < line->w; ++x) {
                const int to = x0 + x;
                if (to < 0 || to >= out.width) continue;
                // Where lines touch the stronger cover wins.
                dst[to * 4 + 3] = std::max(dst[to * 4 + 3], src[x * 4 + 3]);
            }
        }
        SDL_UnlockSurface(line);
        SDL_FreeSurface(line);
    }
    return out;
}

} // namespace eng::window
