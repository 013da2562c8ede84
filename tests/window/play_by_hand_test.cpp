// A person plays career level 1 through the window with nothing but SDL
// events: mouse clicks through the menus, then walking with the keys and
// aiming and firing with the mouse's buttons, or all of it with a game
// controller, up to the completion panel and its NEXT button.
#include "platform/ads/ad_sdk.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "platform/window/game_window.h"
#include "services/install.h"
#include "support/test_support.h"
#include "window/game_fixture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;
using eng::Vec3;

enum class Controls { KeyboardAndMouse, GameController };

class PlayByHand : public window_test::GameWindowTest,
                   public ::testing::WithParamInterface<Controls> {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped()) return;
        // As a person plays; what is tested is the input, so the cheapest drawing.
        openGame(fs::path(GAME_SOURCE_DIR) / "scenes", true, eng::Quality::Low);
    }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    // A left click on the middle of the widget at `path`, in window pixels.
    void click(const std::string& path) {
        eng::GameObject* o = eng::findObjectByPath(*engine_, path);
        ASSERT_NE(o, nullptr) << path;
        eng::Vec2 screen = eng::Screen::of(*engine_).size();
        eng::Vec2 p = eng::screenRectOf(*o, screen).center();
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = window_->windowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<int>(p.x);
        e.button.y = static_cast<int>(screen.y - p.y);
        push(e);
        frames(2);
        e.type = SDL_MOUSEBUTTONUP;
        push(e);
        frames(2);
    }
    void key(SDL_Keycode k, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window_->windowId();
        e.key.keysym.sym = k;
        push(e);
    }
    void padAxis(SDL_GameControllerAxis a, float v) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = 0;
        e.caxis.axis = static_cast<Uint8>(a);
        e.caxis.value = static_cast<Sint16>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
        push(e);
    }
    void padButton(SDL_GameControllerButton b, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = 0;
        e.cbutton.button = static_cast<Uint8>(b);
        push(e);
    }

    // The stick or keys that walk the hero toward `goal`, relative to the camera.
    void steerTo(Vec3 goal) {
        Vec3 d = goal - hero().transform().position();
        d.y = 0;
        float h = 0, v = 0;
        if (d.length() > 0.3f) {
            Vec3 f = eng::Camera::main(*engine_)->transform().forward();
            f.y = 0;
            f = f.normalized();
            Vec3 r = eng::cross(Vec3::up(), f);
            Vec3 dir = d.normalized();
            h = eng::dot(dir, r);
            v = eng::dot(dir, f);
        }
        walk(h, v);
    }
    void walk(float h, float v) {
        if (GetParam() == Controls::GameController) {
            padAxis(SDL_CONTROLLER_AXIS_LEFTX, h);
            padAxis(SDL_CONTROLLER_AXIS_LEFTY, -v); // SDL's stick points down for +y
            return;
        }
        // Keys give eight directions.
        auto held = [&](SDL_Keycode k, bool on) {
            if (held_[k] != on) key(k, on);
            held_[k] = on;
        };
        held(SDLK_d, h > 0.38f);
        held(SDLK_a, h < -0.38f);
        held(SDLK_w, v > 0.38f);
        held(SDLK_s, v < -0.38f);
    }
    // In play the game holds the pointer: the mouse's buttons aim and fire.
    void mouseButton(Uint8 b, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window_->windowId();
        e.button.button = b;
        e.button.x = 640;
        e.button.y = 360;
        push(e);
    }
    void aim(bool on) {
        if (GetParam() == Controls::GameController)
            padAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, on ? 1 : 0);
        else
            mouseButton(SDL_BUTTON_RIGHT, on);
    }
    void fire(bool down) {
        if (GetParam() == Controls::GameController)
            padButton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, down);
        else
            mouseButton(SDL_BUTTON_LEFT, down);
    }
    eng::GameObject& hero() { return *engine_->find("Hero"); }
    bool shown(const std::string& path) {
        eng::GameObject* o = eng::findObjectByPath(*engine_, path);
        return o && o->activeInHierarchy();
    }

    std::map<SDL_Keycode, bool> held_;
};

TEST_P(PlayByHand, CareerLevelOneToItsCompletionPanelAndNext) {
    reach("MainMenu");
    click("Canvas/PlayButton");
    reach("modes");
    click("Canvas/CareerButton");
    reach("career");
    click("Canvas/Pages/Page1/Level01");
    reach("GamePlay");
    eng::GameObject* level = engine_->find("Levels/Level01");
    ASSERT_TRUE(level && level->activeSelf());

    // Walk into the zone that lets the enemies out.
    eng::GameObject* zone = level->find("Zone1");
    ASSERT_NE(zone, nullptr);
    Vec3 goal = zone->transform().position();
    for (int i = 0; i < 900 && level->find("Zone1"); ++i) {
        steerTo(goal);
        frames(1);
    }
    walk(0, 0);
    ASSERT_FALSE(level->find("Zone1")) << "the hero never walked into the zone";
    ASSERT_TRUE(window_->pointerCaptured()) << "in play the game holds the pointer";

    // Hold the aim, which turns to the nearest enemy, and fire again and again.
    aim(true);
    frames(20);
    for (int i = 0; i < 120 && !shown("HUD/CompletePanel"); ++i) {
        fire(true);
        frames(3);
        fire(false);
        frames(12);
        ASSERT_FALSE(shown("HUD/GameOverPanel"));
    }
    aim(false);
    frames(2);
    ASSERT_TRUE(shown("HUD/CompletePanel")) << "career level 1 was not won";
    EXPECT_EQ(prefs_->getInt("level2"), 2) << "level 2 is unlocked";

    // The completion step asks for an interstitial; once it has gone, NEXT.
    waitOutAds();
    frames(30);
    click("HUD/CompletePanel/NextButton");
    for (int i = 0; i < 600 && !(engine_->find("Levels/Level02") &&
                                 engine_->find("Levels/Level02")->activeSelf());
         ++i)
        frames(1);
    eng::GameObject* next = engine_->find("Levels/Level02");
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->activeSelf()) << "NEXT goes on to career level 2";
    EXPECT_FALSE(shown("HUD/CompletePanel"));
}

INSTANTIATE_TEST_SUITE_P(Controls, PlayByHand,
                         ::testing::Values(Controls::KeyboardAndMouse, Controls::GameController),
                         [](const auto& info) {
                             return info.param == Controls::KeyboardAndMouse
                                        ? std::string("KeyboardAndMouse")
                                        : std::string("GameController");
                         });

} // namespace
