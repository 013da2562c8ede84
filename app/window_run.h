#pragma once
// The windowed frame loop of the game executable: the same frames as the
// headless loop (fixed frame time unless --realtime), with the window's
// events fed in before each frame and the picture drawn after it.
#include "app/options.h"
#include "app/script.h"

#include "platform/core/engine.h"
#include "platform/core/settings.h"

#include <memory>
#include <string>

namespace eng::window {
class GameWindow;
}

namespace game::app {

// Empty when a window can be opened, else why not (one line).
std::string windowProblem();

class WindowRun {
public:
    WindowRun(eng::Engine& engine, const Options& opts, const eng::Settings& settings);
    ~WindowRun();

    // Opens the window and its sound; false with `error` set (one line).
    bool open(std::string& error);
    // Runs frames until --frames, a quit or the window closing; returns the
    // exit status (2 with a one-line reason on stderr for a script or
    // screenshot fault).
    int loop(Script* script);

private:
    eng::Engine& engine_;
    const Options& opts_;
    std::unique_ptr<eng::window::GameWindow> window_;
};

} // namespace game::app
