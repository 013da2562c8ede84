#pragma once
// The size of the screen the game draws on. The window (or a test) sets it;
// the canvases, the overlay and the cameras read it every time they need it,
// so a resize takes effect at once.
#include "platform/core/math.h"

namespace eng {

class Engine;

class Screen {
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 720;

    // The engine's screen, created with the default size on first use.
    static Screen& of(Engine& engine);

    int width() const { return width_; }
    int height() const { return height_; }
    Vec2 size() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }
    // A size below one pixel in either direction is refused and logged.
    bool setSize(int width, int height);

private:
    int width_ = kDefaultWidth;
    int height_ = kDefaultHeight;
};

} // namespace eng
