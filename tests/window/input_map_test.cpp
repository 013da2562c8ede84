// Keyboard and controller feeds: sources add up, each lets go on its own.
#include "platform/window/input_map.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

namespace {

SDL_Event key(SDL_Keycode k, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    return e;
}

SDL_Event stick(SDL_GameControllerAxis a, float v) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(a);
    e.caxis.value = static_cast<Sint16>(v * 32767);
    return e;
}

SDL_Event pad(SDL_GameControllerButton b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<Uint8>(b);
    return e;
}

struct MapperTest : ::testing::Test {
    eng::Engine engine;
    eng::Input& in = eng::Input::of(engine);
    eng::window::InputMapper map{in};
    void frame() {
        map.frame();
        engine.runFrame(1 / 60.f);
    }
};

TEST_F(MapperTest, KeysAndSticksAddUpAndClamp) {
    map.handle(key(SDLK_d, true));
    map.handle(stick(SDL_CONTROLLER_AXIS_LEFTX, 0.6f));
    frame();
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), 1);
    map.handle(key(SDLK_d, false));
    frame();
    EXPECT_NEAR(in.axis("Horizontal"), 0.5f, 0.01f); // past the dead zone, rescaled
    map.handle(key(SDLK_a, true));
    frame();
    EXPECT_NEAR(in.axis("Horizontal"), -0.5f, 0.01f);
    // Up on the stick is negative in SDL and positive for the game.
    map.handle(stick(SDL_CONTROLLER_AXIS_LEFTY, -1));
    frame();
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 1);
    // A resting stick inside the dead zone reads 0.
    map.handle(stick(SDL_CONTROLLER_AXIS_LEFTY, 0.1f));
    frame();
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 0);
}

TEST_F(MapperTest, AButtonHeldByTwoSourcesIsReleasedByTheLastOne) {
    map.handle(key(SDLK_SPACE, true));
    map.handle(pad(SDL_CONTROLLER_BUTTON_A, true));
    frame();
    EXPECT_TRUE(in.buttonDown("A"));
    map.handle(key(SDLK_SPACE, false));
    frame();
    EXPECT_TRUE(in.button("A"));
    EXPECT_FALSE(in.buttonUp("A"));
    map.handle(pad(SDL_CONTROLLER_BUTTON_A, false));
    frame();
    EXPECT_FALSE(in.button("A"));
    EXPECT_TRUE(in.buttonUp("A"));
}

TEST_F(MapperTest, TriggersPressPastHalfTravelAndFocusLossLetsEverythingGo) {
    map.handle(stick(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.4f));
    frame();
    EXPECT_FALSE(in.button("RT"));
    map.handle(stick(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.9f));
    map.handle(key(SDLK_w, true));
    frame();
    EXPECT_TRUE(in.button("RT"));
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 1);
    map.releaseAll();
    frame();
    EXPECT_FALSE(in.button("RT"));
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 0);
}

TEST(InputMap, EveryBindingNamesAStandardAxisOrButton) {
    eng::Engine engine;
    eng::Input& in = eng::Input::of(engine);
    eng::Log::Capture log;
    for (const auto& k : eng::window::keyBindings())
        (void)(k.value != 0 ? in.axis(k.target) : in.button(k.target));
    for (const auto& b : eng::window::padButtonBindings())
        (void)(b.value != 0 ? in.axis(b.target) : in.button(b.target));
    for (const auto& a : eng::window::padAxisBindings())
        (void)(a.asButton ? in.button(a.target) : in.axis(a.target));
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

} // namespace
