#pragma once
// The windowed frame loop of the game executable: the same frames as the
// headless loop (fixed frame time unless --realtime), with the window's
// events fed in before each frame and the picture drawn after it. One call of
// runFrame() is one whole frame, so a browser's animation-frame callback can
// drive the run; the desktop loop calls it and paces to the wall clock.
#include "app/options.h"
#include "app/script.h"

#include "platform/core/engine.h"
#include "platform/core/settings.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace eng::window {
class GameWindow;
}

namespace game::app {

// Empty when a window can be opened, else why not (one line).
std::string windowProblem();

class WindowRun {
public:
    // `dataDir`: where the window's F10 screenshots go.
    WindowRun(eng::Engine& engine, const Options& opts, const eng::Settings& settings,
              const std::filesystem::path& dataDir = {});
    ~WindowRun();

    // Opens the window and its sound; false with `error` set (one line).
    bool open(std::string& error);
    // Runs frames until --frames, a quit or the window closing; returns the
    // exit status (2 with a one-line reason on stderr for a script or
    // screenshot fault).
    // `afterFrame`, when given, runs after each frame; false ends the run.
    int loop(Script* script, const std::function<bool()>& afterFrame = {});

#ifdef __EMSCRIPTEN__
    // The browser's loop: returns at once; the page then calls one frame per
    // animation frame (or per timer tick at the fixed frame time when
    // `fixedTimer`), `afterFrame` after each, and `ended` with the exit status.
    void loopInBrowser(Script* script, std::function<bool()> afterFrame,
                       std::function<void(int)> ended, bool fixedTimer);
#endif

    // The same run one frame per call: start() once, then runFrame() until it
    // returns false, then finish() for the exit status.
    void start(Script* script);
    bool runFrame();
    int finish();

    eng::window::GameWindow& window() {
        return *window_;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool stop(int status);
    void pace();

    eng::Engine& engine_;
    const Options& opts_;
    std::unique_ptr<eng::window::GameWindow> window_;
    Script* script_ = nullptr;
    std::optional<long long> frames_;
    long long frame_ = 0;
    bool shot_ = false;
    bool over_ = false;
    int status_ = 0;
    Clock::time_point last_;
    Clock::time_point due_;
#ifdef __EMSCRIPTEN__
    std::function<bool()> afterFrame_;
    std::function<void(int)> ended_;
    static void browserFrame(void* self);
#endif
};

} // namespace game::app
