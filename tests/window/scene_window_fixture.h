#pragma once
// A test that draws a scene built in code on the suite's Xvfb: a quiet window
// (no sound, focus changes ignored) on the test's own engine.
#include "platform/core/engine.h"
#include "platform/window/game_window.h"
#include "window/xvfb_fixture.h"

#include <memory>
#include <optional>
#include <string>

namespace window_test {

class SceneWindowTest : public XvfbTest {
protected:
    // `quality` unset: what RenderSettings holds; `touchControls`: shown from the start.
    std::unique_ptr<eng::window::GameWindow>
    openWindow(std::optional<eng::Quality> quality = std::nullopt, bool touchControls = false) {
        eng::window::WindowOptions o;
        o.interactive = false;
        o.audio = false;
        o.quality = quality;
        o.touchControls = touchControls;
        auto w = std::make_unique<eng::window::GameWindow>(engine, o);
        std::string error;
        EXPECT_TRUE(w->open(error)) << error;
        return w;
    }
    // One frame as the window runs it, and its picture.
    eng::Picture frame(eng::window::GameWindow& w) {
        w.pollEvents();
        engine.runFrame(1 / 60.f);
        w.draw();
        eng::Picture img = w.capture();
        w.present();
        return img;
    }

    eng::Engine engine;
};

} // namespace window_test
