// A person finds the way with the keyboard alone: the arrows move a ringed
// focus through the menus, Enter presses, Esc goes back (and over the help
// only closes it), and in the level Esc pauses and resumes while the game
// holds the pointer only in play.
#include "platform/ads/ad_sdk.h"
#include "platform/core/screen.h"
#include "platform/input/input.h"
#include "platform/render/image.h"
#include "platform/ui/canvas.h"
#include "platform/ui/navigation.h"
#include "platform/ui/widgets.h"
#include "window/game_fixture.h"

#include <gtest/gtest.h>

#include <SDL.h>

namespace {

namespace fs = std::filesystem;
using window_test::at;

class MenuKeys : public window_test::GameWindowTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped()) return;
        openGame(fs::path(GAME_SOURCE_DIR) / "scenes", true, eng::Quality::Low);
    }
    void keyEvent(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window_->windowId();
        e.key.keysym.sym = k;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    void key(SDL_Keycode k) {
        for (bool down : {true, false}) {
            keyEvent(k, down);
            frames(2);
        }
    }
    std::string focused() {
        eng::Component* c = eng::UiNavigation::of(*engine_).focused();
        return c ? eng::objectPath(c->gameObject()) : "(none)";
    }
    bool shown(const std::string& path) {
        eng::GameObject* o = eng::findObjectByPath(*engine_, path);
        return o && o->activeInHierarchy();
    }
    // The pixel just above the middle of a widget, where the focus ring lies.
    window_test::Rgb aboveOf(const std::string& path) {
        eng::GameObject* o = eng::findObjectByPath(*engine_, path);
        EXPECT_NE(o, nullptr) << path;
        eng::Rect r = eng::screenRectOf(*o, eng::Screen::of(*engine_).size());
        window_->draw();
        eng::Picture img = window_->capture();
        window_->present();
        // WINDOW_TEST_SHOTS=DIR keeps the pictures.
        if (const char* keep = std::getenv("WINDOW_TEST_SHOTS")) {
            std::string error;
            EXPECT_TRUE(eng::writePng(
                fs::path(keep) / ("menu-keys-" + std::to_string(++shots_) + ".png"), img, error))
                << error;
        }
        return at(img, static_cast<int>(r.center().x), static_cast<int>(r.y + r.height + 3));
    }
    int shots_ = 0;
    static bool ringColoured(window_test::Rgb p) { return p.b > 200 && p.g > 170 && p.r < 190; }
};

TEST_F(MenuKeys, ArrowsAndEnterReachCareerOneAndEscPausesAndResumes) {
    reach("MainMenu");
    EXPECT_EQ(focused(), "Canvas/PlayButton");
    EXPECT_FALSE(ringColoured(aboveOf("Canvas/PlayButton"))) << "no ring before a key is used";
    key(SDLK_DOWN);
    EXPECT_EQ(focused(), "Canvas/OptionsButton");
    EXPECT_TRUE(ringColoured(aboveOf("Canvas/OptionsButton"))) << "the focus is ringed";
    EXPECT_FALSE(ringColoured(aboveOf("Canvas/PlayButton")));
    key(SDLK_UP);
    EXPECT_EQ(focused(), "Canvas/PlayButton");
    key(SDLK_F1);
    EXPECT_TRUE(window_->helpShown());
    EXPECT_FALSE(ringColoured(aboveOf("Canvas/PlayButton"))) << "the help covers the menu";
    // The help is modal: the menu behind it takes no key.
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    EXPECT_TRUE(window_->helpShown());
    key(SDLK_F1);
    EXPECT_FALSE(window_->helpShown());
    // The main menu has nothing to go back to: Esc leaves it as it is (EXIT quits).
    key(SDLK_ESCAPE);
    EXPECT_EQ(engine_->activeSceneName(), "MainMenu");
    EXPECT_FALSE(engine_->quitRequested());
    EXPECT_FALSE(shown("Canvas/Options") || shown("Canvas/Info"));
    EXPECT_EQ(focused(), "Canvas/PlayButton");

    // Into the options panel and out by Esc: the focus comes back where it was.
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    ASSERT_TRUE(shown("Canvas/Options"));
    EXPECT_EQ(focused(), "Canvas/Options/QualityButton");
    // Over the help Esc closes the help alone.
    key(SDLK_F1);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(window_->helpShown());
    EXPECT_TRUE(shown("Canvas/Options")) << "the panel behind the help stays";
    key(SDLK_ESCAPE);
    EXPECT_FALSE(shown("Canvas/Options"));
    // Leaving the panel asks for an interstitial; keys do nothing behind it.
    if (adShowing()) {
        key(SDLK_RETURN);
        EXPECT_FALSE(shown("Canvas/Options"));
    }
    waitOutAds();
    EXPECT_EQ(focused(), "Canvas/OptionsButton");
    key(SDLK_UP);

    key(SDLK_RETURN);
    reach("modes");
    EXPECT_EQ(focused(), "Canvas/CareerButton");
    key(SDLK_RETURN);
    reach("career");
    EXPECT_EQ(focused(), "Canvas/Pages/Page1/Level01");
    key(SDLK_RETURN);
    reach("GamePlay");
    eng::GameObject* level = engine_->find("Levels/Level01");
    ASSERT_TRUE(level && level->activeSelf()) << "career level 1 starts";
    EXPECT_TRUE(window_->pointerCaptured()) << "in play the game holds the pointer";

    // Over the help the level stands still and takes no key; a key held as it opens lets go.
    keyEvent(SDLK_w, true);
    frames(2);
    EXPECT_EQ(eng::Input::of(*engine_).axis("Vertical"), 1.0f);
    key(SDLK_F1);
    ASSERT_TRUE(window_->helpShown());
    EXPECT_EQ(eng::Input::of(*engine_).axis("Vertical"), 0.0f);
    keyEvent(SDLK_w, false);
    keyEvent(SDLK_d, true);
    const double held = engine_->time().time;
    frames(30);
    EXPECT_EQ(engine_->time().time, held) << "no game time passes under the help";
    EXPECT_EQ(eng::Input::of(*engine_).axis("Horizontal"), 0.0f);
    EXPECT_EQ(engine_->timeScale(), 1.0f);
    EXPECT_FALSE(window_->pointerCaptured());
    key(SDLK_ESCAPE);
    keyEvent(SDLK_d, false);
    EXPECT_FALSE(window_->helpShown());
    EXPECT_FALSE(shown("HUD/PausePanel")) << "Esc closed the help alone";
    EXPECT_GT(engine_->time().time, held) << "time runs on once it closes";
    EXPECT_TRUE(window_->pointerCaptured());

    key(SDLK_ESCAPE);
    waitOutAds();
    ASSERT_TRUE(shown("HUD/PausePanel")) << "Esc pauses";
    EXPECT_EQ(engine_->timeScale(), 0.0f);
    EXPECT_FALSE(window_->pointerCaptured()) << "the pause gives the pointer back";
    EXPECT_EQ(focused(), "HUD/PausePanel/ResumeButton");
    key(SDLK_ESCAPE);
    EXPECT_FALSE(shown("HUD/PausePanel")) << "Esc resumes";
    EXPECT_EQ(engine_->timeScale(), 1.0f);
    EXPECT_TRUE(window_->pointerCaptured());
}

} // namespace
