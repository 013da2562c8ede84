#include "app/window_run.h"

#include "platform/ads/ad_setup.h"
#include "platform/window/game_window.h"

#include <chrono>
#include <cstdio>
#include <thread>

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

WindowRun::WindowRun(eng::Engine& engine, const Options& opts, const eng::Settings& settings)
    : engine_(engine), opts_(opts) {
    eng::window::WindowOptions wo;
    // A script drives the run on its own, so focus changes stay out of it.
    wo.interactive = !opts.script && !opts.screenshot;
    wo.audio = !opts.screenshot;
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

int WindowRun::loop(Script* script) {
    using Clock = std::chrono::steady_clock;
    const float dt = static_cast<float>(opts_.dt);
    std::optional<long long> frames = opts_.frames;
    if (opts_.screenshot && !frames) frames = 1;
    bool shot = false;
    auto last = Clock::now();
    auto due = last;
    for (long long frame = 0; !frames || frame < *frames; ++frame) {
        window_->pollEvents();
        if (script) {
            std::string error;
            if (!script->step(engine_, error)) return fail(error);
        }
        if (engine_.quitRequested()) break;
        // The first frame has no frame before it, so no time has passed yet.
        float step = frame == 0 ? 0.0f : dt;
        if (opts_.realtime && frame > 0) {
            auto now = Clock::now();
            step = std::clamp(std::chrono::duration<float>(now - last).count(), 1e-4f, 0.1f);
            last = now;
        }
        engine_.runFrame(step);
        if (script) script->tick(engine_, step);
        window_->draw();
        const bool final = (frames && frame + 1 == *frames) || engine_.quitRequested();
        if (opts_.screenshot && final) {
            std::string error;
            if (!eng::png::writeFile(*opts_.screenshot, window_->capture(), error))
                return fail(error);
            shot = true;
        }
        window_->present();
        if (engine_.quitRequested()) break;
        if (!opts_.screenshot && !opts_.realtime) {
            // Fixed frame time, paced to the wall clock so it plays at speed.
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
            auto now = Clock::now();
            if (due > now)
                std::this_thread::sleep_until(due);
            else if (now - due > std::chrono::milliseconds(250))
                due = now; // fell far behind: do not rush to catch up
        }
    }
    if (opts_.screenshot && !shot)
        return fail("no frame was drawn, so no screenshot was written to " + *opts_.screenshot);
    return 0;
}

} // namespace game::app
