// A person plays career level 3 on a touch screen with nothing but SDL finger
// events: taps through the menus, then the on-screen stick to walk, the
// interact button to pick up the sword, the attack button to swing it and the
// fire button (held) to shoot, up to the completion panel.
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/kit/melee_controller.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/window/touch_controls.h"
#include "window/game_fixture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

namespace fs = std::filesystem;
using eng::Vec2;
using eng::Vec3;
using eng::window::TouchButton;

constexpr int kStickFinger = 1, kFireFinger = 2, kTapFinger = 3;

class PlayByTouch : public window_test::GameWindowTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped()) return;
        captureTrace();
        openGame(fs::path(GAME_SOURCE_DIR) / "scenes", true, eng::Quality::Low);
    }

    // A finger event at `p` (screen pixels, origin bottom left).
    void finger(Uint32 type, int id, Vec2 p) {
        Vec2 s = eng::Screen::of(*engine_).size();
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = p.x / s.x;
        e.tfinger.y = 1 - p.y / s.y;
        e.tfinger.pressure = 1;
        push(e);
    }
    void tapAt(Vec2 p) {
        finger(SDL_FINGERDOWN, kTapFinger, p);
        frames(2);
        finger(SDL_FINGERUP, kTapFinger, p);
        frames(2);
    }
    void tap(const std::string& path) {
        eng::GameObject* o = eng::findObjectByPath(*engine_, path);
        ASSERT_NE(o, nullptr) << path;
        tapAt(eng::screenRectOf(*o, eng::Screen::of(*engine_).size()).center());
    }
    const eng::window::TouchSpot* spot(TouchButton b) {
        const eng::window::TouchLayout* l = window_->touchLayout();
        if (!l) return nullptr;
        for (const auto& s : l->buttons)
            if (s.button == b) return &s;
        return nullptr;
    }
    void tapButton(TouchButton b) {
        const auto* s = spot(b);
        ASSERT_NE(s, nullptr) << "no touch button " << static_cast<int>(b);
        tapAt(s->rect.center());
    }

    // The stick pushed toward `goal`, as seen from the camera; false once there.
    bool steerTo(Vec3 goal, float near = 0.6f) {
        Vec3 d = goal - hero().transform().position();
        d.y = 0;
        const eng::window::TouchLayout* l = window_->touchLayout();
        if (!l) return true;
        if (!stickDown_) {
            stickAt_ = l->stickHome;
            finger(SDL_FINGERDOWN, kStickFinger, stickAt_);
            stickDown_ = true;
        }
        if (d.length() < near) {
            finger(SDL_FINGERMOTION, kStickFinger, stickAt_);
            return false;
        }
        Vec3 f = eng::Camera::main(*engine_)->transform().forward();
        f.y = 0;
        f = f.normalized();
        Vec3 r = eng::cross(Vec3::up(), f);
        Vec3 dir = d.normalized();
        float push = l->stickRadius * 0.95f;
        finger(SDL_FINGERMOTION, kStickFinger,
               {stickAt_.x + eng::dot(dir, r) * push, stickAt_.y + eng::dot(dir, f) * push});
        return true;
    }
    void letGoOfStick() {
        if (!stickDown_) return;
        finger(SDL_FINGERUP, kStickFinger, stickAt_);
        stickDown_ = false;
    }
    // Walks to `goal`; false when it did not get there in time.
    bool walkTo(Vec3 goal, float near = 0.6f, int maxFrames = 900) {
        for (int i = 0; i < maxFrames; ++i) {
            if (!steerTo(goal, near)) {
                letGoOfStick();
                frames(2);
                return true;
            }
            frames(1);
            keepAlive();
        }
        letGoOfStick();
        return false;
    }
    // A continue offer is taken by a tap on its button; the ad is waited out.
    void keepAlive() {
        if (shown("HUD/ContinuePanel")) {
            letGoOfStick();
            tap("HUD/ContinuePanel/ContinueButton");
            waitOutAds();
        }
        ASSERT_FALSE(shown("HUD/GameOverPanel"));
    }
    // Whether the keyboard hint ("F1: controls") is drawn in the bottom right corner.
    bool keyHintDrawn() {
        window_->draw();
        eng::Picture img = window_->capture();
        window_->present();
        const int unit = std::max(12, img.height / 36);
        int brightest = 0;
        for (int y = unit / 3; y < unit * 3 / 2; ++y)
            for (int x = img.width - unit * 8; x < img.width - unit / 2; ++x)
                brightest = std::max(brightest, window_test::at(img, x, y).luma());
        return brightest > 150;
    }
    bool traced(const std::string& what) const {
        return std::any_of(trace_.begin(), trace_.end(),
                           [&](const std::string& l) { return l.find(what) != std::string::npos; });
    }
    eng::GameObject& hero() { return *engine_->find("Hero"); }

    bool stickDown_ = false;
    Vec2 stickAt_;
};

TEST_F(PlayByTouch, CareerLevelThreeToItsCompletionPanel) {
    prefs_->setInt("level2", 2);
    prefs_->setInt("level3", 3);
    reach("MainMenu");
    EXPECT_FALSE(window_->touchControlsShown()) << "no controls over the menus";
    EXPECT_TRUE(keyHintDrawn()) << "the key hint shows before any touch";
    tap("Canvas/PlayButton");
    reach("modes");
    EXPECT_FALSE(keyHintDrawn()) << "a touch has been seen: no key hint";
    tap("Canvas/CareerButton");
    reach("career");
    EXPECT_FALSE(window_->touchControlsShown());
    tap("Canvas/Pages/Page1/Level03");
    reach("GamePlay");
    eng::GameObject* level = engine_->find("Levels/Level03");
    ASSERT_TRUE(level && level->activeSelf());
    ASSERT_TRUE(window_->touchControlsShown()) << "a tap has been seen: the controls show in play";

    // Pick up the sword lying by the path: its prompt brings up the interact button.
    eng::GameObject* sword = level->find("MeleeGuards/Sword");
    ASSERT_NE(sword, nullptr);
    eng::Ref<eng::GameObject> swordRef(sword);
    for (int i = 0; i < 900 && !spot(TouchButton::Interact); ++i) {
        steerTo(sword->transform().position(), 0.3f);
        frames(1);
    }
    letGoOfStick();
    frames(2);
    ASSERT_NE(spot(TouchButton::Interact), nullptr) << "no interact button at the sword";
    tapButton(TouchButton::Interact);
    frames(10);
    ASSERT_TRUE(swordRef);
    EXPECT_TRUE(swordRef->isDescendantOf(hero())) << "the sword is in the hero's hand";

    // Swing it at the training dummy.
    auto* melee = hero().getComponent<eng::MeleeController>();
    ASSERT_NE(melee, nullptr);
    eng::GameObject* dummy = engine_->find("Level03Dummy");
    ASSERT_TRUE(dummy && dummy->activeInHierarchy());
    ASSERT_TRUE(walkTo(dummy->transform().position(), 1.6f)) << "never reached the dummy";
    int swings = melee->attacksStarted();
    for (int i = 0; i < 4; ++i) {
        tapButton(TouchButton::Attack);
        frames(30);
    }
    EXPECT_GT(melee->attacksStarted(), swings) << "the attack button swings the sword";

    // Each zone lets enemies out; hold fire (which aims) while walking on until all are down.
    for (const char* zoneName : {"Zone1", "Zone2"}) {
        eng::GameObject* zone = level->find(zoneName);
        if (!zone) continue;
        Vec3 at = zone->transform().position();
        for (int i = 0; i < 900 && level->find(zoneName); ++i) {
            steerTo(at, 0.2f);
            frames(1);
            keepAlive();
        }
        letGoOfStick();
        ASSERT_EQ(level->find(zoneName), nullptr) << "never walked into " << zoneName;
        const auto* fire = spot(TouchButton::Fire);
        ASSERT_NE(fire, nullptr);
        Vec2 p = fire->rect.center();
        finger(SDL_FINGERDOWN, kFireFinger, p);
        for (int i = 0; i < 1500 && !traced("level-complete"); ++i) {
            frames(1);
            keepAlive();
            if (zoneName == std::string("Zone1") && traced("kill 2/")) break;
            if (!window_->touchControlsShown()) { // a panel came up: lift and press again after
                finger(SDL_FINGERUP, kFireFinger, p);
                frames(1);
                finger(SDL_FINGERDOWN, kFireFinger, p);
            }
        }
        finger(SDL_FINGERUP, kFireFinger, p);
        frames(2);
    }
    for (int i = 0; i < 300 && !shown("HUD/CompletePanel"); ++i)
        frames(1);
    frames(1);
    EXPECT_TRUE(traced("level-complete career 2")) << "career level 3 was not won";
    EXPECT_TRUE(shown("HUD/CompletePanel"));
    EXPECT_FALSE(window_->touchControlsShown()) << "the controls give way to the panel";
    EXPECT_EQ(prefs_->getInt("level4"), 4);
}

} // namespace
