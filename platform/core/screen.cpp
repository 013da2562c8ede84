/*
 * Keeps one Screen per engine as a service, made when first asked for, and guards its size against
 * values below one pixel.
 */
#include "platform/core/screen.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

#include <string>

namespace eng {

Screen& Screen::of(Engine& engine) {
    if (Screen* s = engine.service<Screen>()) return *s;
    auto s = std::make_shared<Screen>();
    engine.provide<Screen>(s);
    return *s;
}

// Both sides are checked before either is stored, so a refused call leaves the old size whole.
bool Screen::setSize(int width, int height) {
    if (width < 1 || height < 1) {
        Log::error("screen size " + std::to_string(width) + "x" + std::to_string(height) +
                   " refused: both sides must be at least one pixel");
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

} // namespace eng
