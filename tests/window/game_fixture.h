#pragma once
// A test that runs the game in a window on the private Xvfb, wired as the
// executable wires it.
#include "platform/ads/ad_sdk.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "platform/ui/widgets.h"
#include "platform/window/game_window.h"
#include "services/install.h"
#include "support/test_support.h"
#include "window/xvfb_fixture.h"

#include <SDL.h>

#include <filesystem>
#include <string>
#include <vector>

namespace window_test {

class GameWindowTest : public XvfbTest {
protected:
    // Opens the window on the scenes of `scenesDir`, with the store in the test's folder,
    // and loads the start-up scene. `interactive`: focus changes count, as when a person plays.
    void openGame(const std::filesystem::path& scenesDir, bool interactive,
                  eng::Quality quality = eng::kDefaultQuality) {
        prefs_ = std::make_unique<eng::PrefsStore>(dir_ / "prefs.sqlite3");
        engine_ = std::make_unique<eng::Engine>(eng::loadProject(scenesDir));
        engine_->setPrefs(prefs_.get());
        std::filesystem::path settingsFile =
            std::filesystem::path(GAME_SOURCE_DIR) / "app" / "settings.json";
        settings_ = eng::Settings::load(settingsFile, settingsFile.string());
        game::installServices(*engine_, settings_, dir_.path());
        eng::window::WindowOptions o;
        o.interactive = interactive;
        o.audio = false;
        o.quality = quality;
        o.screenshotDir = dir_.path();
        window_ = std::make_unique<eng::window::GameWindow>(*engine_, o);
        std::string error;
        ASSERT_TRUE(window_->open(error)) << error;
        engine_->loadSceneNow("Startup");
    }
    // Frames as the window runs them, drawn every `drawEvery_`-th (never at 0): drawing must
    // not get in the way.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            window_->pollEvents();
            engine_->runFrame(1 / 60.f);
            if (drawEvery_ > 0 && i % drawEvery_ == 0) {
                window_->draw();
                window_->present();
            }
        }
    }
    bool adShowing() {
        auto* ads = engine_->service<eng::AdSdk>();
        return ads && ads->fullScreenAdShowing();
    }
    void waitOutAds() {
        for (int i = 0; i < 1200 && adShowing(); ++i)
            frames(1);
        ASSERT_FALSE(adShowing());
    }
    // Plays on until `scene` is up, its fade has cleared and no ad covers it.
    void reach(const std::string& scene) {
        for (int i = 0; i < 1200 && engine_->activeSceneName() != scene; ++i)
            frames(1);
        ASSERT_EQ(engine_->activeSceneName(), scene);
        frames(90);
        waitOutAds();
    }
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    bool shown(const std::string& path) {
        eng::GameObject* o = eng::findObjectByPath(*engine_, path);
        return o && o->activeInHierarchy();
    }

    // Turns the trace on and keeps its lines in trace_ until the test ends.
    void captureTrace() {
        eng::Trace::enable(true);
        eng::Trace::setSink([this](const std::string& l) { trace_.push_back(l); });
        tracing_ = true;
    }

    void TearDown() override {
        window_.reset();
        engine_.reset();
        if (tracing_) {
            eng::Trace::setSink(nullptr);
            eng::Trace::enable(false);
        }
        XvfbTest::TearDown();
    }

    int drawEvery_ = 10;
    testing_support::TempDir dir_;
    std::unique_ptr<eng::PrefsStore> prefs_;
    std::unique_ptr<eng::Engine> engine_;
    eng::Settings settings_;
    std::unique_ptr<eng::window::GameWindow> window_;
    std::vector<std::string> trace_;
    bool tracing_ = false;
};

} // namespace window_test
