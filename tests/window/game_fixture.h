#pragma once
// A test that runs the game in a window on the private Xvfb, wired as the
// executable wires it.
#include "platform/core/engine.h"
#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "platform/window/game_window.h"
#include "services/install.h"
#include "support/test_support.h"
#include "window/xvfb_fixture.h"

#include <filesystem>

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
        window_ = std::make_unique<eng::window::GameWindow>(*engine_, o);
        std::string error;
        ASSERT_TRUE(window_->open(error)) << error;
        engine_->loadSceneNow("Startup");
    }
    void TearDown() override {
        window_.reset();
        engine_.reset();
        XvfbTest::TearDown();
    }

    testing_support::TempDir dir_;
    std::unique_ptr<eng::PrefsStore> prefs_;
    std::unique_ptr<eng::Engine> engine_;
    eng::Settings settings_;
    std::unique_ptr<eng::window::GameWindow> window_;
};

} // namespace window_test
