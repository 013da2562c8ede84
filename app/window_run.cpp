#include "app/window_run.h"

#include "platform/ads/ad_setup.h"
#include "platform/window/game_window.h"
#include "platform/window/inspector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace game::app {

namespace {
int fail(const std::string& why) {
    std::fprintf(stderr, "game: %s\n", why.c_str());
    return 2;
}
} // namespace

std::string windowProblem() {
    return eng::window::displayProblem();
}

WindowRun::WindowRun(eng::Engine& engine, const Options& opts, const eng::Settings& settings,
                     const std::filesystem::path& dataDir)
    : engine_(engine), opts_(opts) {
    eng::window::WindowOptions wo;
    wo.screenshotDir = dataDir;
    // A script drives the run on its own, so focus changes stay out of it.
    wo.interactive = !opts.script && !opts.screenshot;
    wo.audio = !opts.screenshot;
    wo.touchControls = opts.touch;
    if (opts.windowSize) {
        wo.width = opts.windowSize->first;
        wo.height = opts.windowSize->second;
    }
    try {
        wo.adTiming = eng::readAdSetup(settings).standIn;
    } catch (const eng::DataError&) {
        // The services were installed from the same settings; without an ads
        // section the ad screen shows no time left.
    }
    window_ = std::make_unique<eng::window::GameWindow>(engine, wo);
}

WindowRun::~WindowRun() = default;

bool WindowRun::open(std::string& error) {
    return window_->open(error);
}

int WindowRun::loop(Script* script, const std::function<bool()>& afterFrame) {
    start(script);
    while (runFrame()) {
        if (afterFrame && !afterFrame()) break;
        pace();
    }
    return finish();
}

#ifdef __EMSCRIPTEN__
void WindowRun::loopInBrowser(Script* script, std::function<bool()> afterFrame,
                              std::function<void(int)> ended, bool fixedTimer) {
    start(script);
    afterFrame_ = std::move(afterFrame);
    ended_ = std::move(ended);
    // The animation frame paces the run; the timer ticks at the fixed frame time.
    int fps = fixedTimer ? std::max(1, static_cast<int>(1.0 / opts_.dt + 0.5)) : 0;
    emscripten_set_main_loop_arg(&WindowRun::browserFrame, this, fps, 0);
}

void WindowRun::browserFrame(void* self) {
    auto* run = static_cast<WindowRun*>(self);
    bool more = run->runFrame();
    if (more && run->afterFrame_ && !run->afterFrame_()) more = false;
    if (more) return;
    emscripten_cancel_main_loop();
    int status = run->finish();
    // `ended` may destroy this run, so it is the last thing done here.
    auto ended = std::move(run->ended_);
    if (ended) ended(status);
}
#endif

void WindowRun::start(Script* script) {
    script_ = script;
    frames_ = opts_.frames;
    if (opts_.screenshot && !frames_) frames_ = 1;
    frame_ = 0;
    shot_ = false;
    over_ = false;
    status_ = 0;
    last_ = due_ = Clock::now();
}

bool WindowRun::stop(int status) {
    over_ = true;
    status_ = status;
    return false;
}

bool WindowRun::runFrame() {
    if (over_) return false;
    if (frames_ && frame_ >= *frames_) return stop(0);
    window_->pollEvents();
#ifdef GAME_INSPECTOR
    // Paused in the inspector: the picture and the panels go on, the game
    // does not (a step lets one frame through).
    if (eng::window::Inspector* tools = window_->inspector();
        tools && tools->paused() && !tools->takeStep()) {
        if (engine_.quitRequested()) return stop(0);
        window_->draw();
        window_->present();
        last_ = Clock::now();
        return true;
    }
#endif
    if (script_) {
        std::string error;
        if (!script_->step(engine_, error)) return stop(fail(error));
    }
    if (engine_.quitRequested()) return stop(0);
    // The first frame has no frame before it, so no time has passed yet.
    const float dt = static_cast<float>(opts_.dt);
    float step = frame_ == 0 ? 0.0f : dt;
    if (opts_.realtime && frame_ > 0) {
        auto now = Clock::now();
        step = std::clamp(std::chrono::duration<float>(now - last_).count(), 1e-4f, 0.1f);
        last_ = now;
    }
    engine_.runFrame(step);
    if (script_) script_->tick(engine_, step);
    window_->draw();
    ++frame_;
    const bool final = (frames_ && frame_ == *frames_) || engine_.quitRequested();
    if (opts_.screenshot && final) {
        std::string error;
        if (!eng::writePng(*opts_.screenshot, window_->capture(), error)) return stop(fail(error));
        shot_ = true;
    }
    window_->present();
    engine_.profiler().endFrame();
    if (final) return stop(0);
    return true;
}

void WindowRun::pace() {
    if (opts_.screenshot || opts_.realtime) return;
    // Fixed frame time, paced to the wall clock so it plays at speed.
    due_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opts_.dt));
    auto now = Clock::now();
    if (due_ > now)
        std::this_thread::sleep_until(due_);
    else if (now - due_ > std::chrono::milliseconds(250))
        due_ = now; // fell far behind: do not rush to catch up
}

int WindowRun::finish() {
    if (status_ != 0) return status_;
    if (opts_.screenshot && !shot_)
        return fail("no frame was drawn, so no screenshot was written to " + *opts_.screenshot);
    return 0;
}

} // namespace game::app
