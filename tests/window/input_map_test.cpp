// Keyboard and controller feeds: sources add up, each lets go on its own.
#include "platform/window/input_map.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

namespace {

// Only the event type and the key symbol are filled in. The zeroed event leaves scancode,
// modifiers and repeat count at 0.
SDL_Event key(SDL_Keycode k, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    return e;
}

// Also drives the triggers, which SDL reports as controller axes too.
SDL_Event stick(SDL_GameControllerAxis a, float v) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(a);
    // v has to stay within -1 to 1 to fit a Sint16. The cast truncates, so 0.6 is sent as 19660,
    // and -1 as -32767, one short of the type's minimum.
    e.caxis.value = static_cast<Sint16>(v * 32767);
    return e;
}

SDL_Event pad(SDL_GameControllerButton b, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<Uint8>(b);
    return e;
}

// Members are built in declaration order, and each needs the one before: the input comes from the
// engine and the mapper holds on to that input. Reordering them would use an object before it
// exists.
struct MapperTest : ::testing::Test {
    eng::Engine engine;
    eng::Input& in = eng::Input::of(engine);
    eng::window::InputMapper map{in};
    // One step of the game at 60 Hz, the mapper first and the engine after it. Axes and button
    // edges are read only after both have run.
    void frame() {
        map.frame();
        engine.runFrame(1 / 60.f);
    }
};

// The stick is pushed once and stays at 0.6 while the keys change, so each reading is key plus
// stick: 1 + 0.5 is clamped to 1, then 0 + 0.5, then -1 + 0.5 = -0.5. A dead zone of 0.2 with
// linear rescaling gives that 0.5, as (0.6 - 0.2) / (1 - 0.2).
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
    map.handle(key(SDLK_e, true));
    map.handle(pad(SDL_CONTROLLER_BUTTON_A, true));
    frame();
    EXPECT_TRUE(in.buttonDown("A"));
    // The pad still holds the button, so letting go of the key must neither drop it nor raise the
    // up edge. That edge comes once, with the last source.
    map.handle(key(SDLK_e, false));
    frame();
    EXPECT_TRUE(in.button("A"));
    EXPECT_FALSE(in.buttonUp("A"));
    map.handle(pad(SDL_CONTROLLER_BUTTON_A, false));
    frame();
    EXPECT_FALSE(in.button("A"));
    EXPECT_TRUE(in.buttonUp("A"));
}

// The two readings, 0.4 and 0.9, only bracket the press point; the exact threshold is not pinned
// here.
TEST_F(MapperTest, TriggersPressPastHalfTravelAndFocusLossLetsEverythingGo) {
    map.handle(stick(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.4f));
    frame();
    EXPECT_FALSE(in.button("RT"));
    map.handle(stick(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.9f));
    map.handle(key(SDLK_w, true));
    frame();
    EXPECT_TRUE(in.button("RT"));
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 1);
    // No key-up or trigger event follows, so the mapper itself must forget what was held, for
    // buttons and axes alike.
    map.releaseAll();
    frame();
    EXPECT_FALSE(in.button("RT"));
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 0);
}

// The help screen names, for each action, what does it on each device.
TEST(InputMap, HelpListsActionsWithTheirKeysAndPadButtons) {
    struct Row {
        const char* action;
        const char* key;
        const char* pad;
    };
    const Row rows[] = {
        {"jump", "Space", "X"},
        {"pick up, climb, step up", "E", "A"},
        {"fire", "Left click", "RB"},
        {"aim at the nearest enemy (right click also locks on)", "Right click", "LT"},
        {"melee attack", "F", "RT"},
        {"block with the shield", "Q", "LB"},
        {"roll", "Left Ctrl", "B"},
        {"sprint", "Left Shift", "LS"},
        {"lock on / off", "Tab", "RS"},
        {"pause", "Esc", "Start"},
        {"menus: press", "Enter", "A"},
        {"menus: back", "Esc", "B"},
        {"drop weapon and shield", "G", "Back"},
        {"move", "W", "left stick"},
        {"reload the scene from its files", "F5", ""},
    };
    const auto help = eng::window::helpRows();
    // Matches the whole action text and returns a pointer into help, which therefore has to
    // outlive every use of the result. Null means no such row.
    auto find = [&](const std::string& action) -> const eng::window::HelpRow* {
        for (const auto& r : help)
            if (r.action == action) return &r;
        return nullptr;
    };
    for (const Row& want : rows) {
        SCOPED_TRACE(want.action);
        const eng::window::HelpRow* r = find(want.action);
        // Fatal, because r is dereferenced right below.
        ASSERT_NE(r, nullptr);
        // A substring test, since one row may list several keys for the same action.
        EXPECT_NE(r->keys.find(want.key), std::string::npos) << r->keys;
        EXPECT_NE(r->pad.find(want.pad), std::string::npos) << r->pad;
    }
    // Nothing bound goes unlisted.
    for (const auto& k : eng::window::keyBindings()) {
        // The check now runs the other way, from the bindings to the rows, so a newly bound key or
        // pad button fails here until some help row names it.
        std::string name = eng::window::keyName(k.key);
        bool listed = false;
        for (const auto& r : help)
            listed |= r.keys.find(name) != std::string::npos;
        EXPECT_TRUE(listed) << name << " (" << k.target << ")";
    }
    for (const auto& b : eng::window::padButtonBindings()) {
        std::string name = eng::window::padButtonName(b.button);
        bool listed = false;
        for (const auto& r : help)
            listed |= r.pad.find(name) != std::string::npos;
        EXPECT_TRUE(listed) << "pad " << name << " (" << b.target << ")";
    }
}

// Prompts name the key or button of the device used last.
TEST_F(MapperTest, PromptsNameTheKeyOrButtonOfTheDeviceUsedLast) {
    struct Case {
        const char* used;
        SDL_Event event;
        const char* prompt;
    };
    // Order matters: each event goes to the same mapper, and every row switches away from the
    // device before it.
    const Case cases[] = {
        {"keyboard", key(SDLK_w, true), "E: Pick up Sword"},
        {"pad", pad(SDL_CONTROLLER_BUTTON_B, true), "A: Pick up Sword"},
        {"a stick pushed", stick(SDL_CONTROLLER_AXIS_LEFTX, 0.9f), "A: Pick up Sword"},
        {"keyboard again", key(SDLK_SPACE, true), "E: Pick up Sword"},
    };
    for (const Case& c : cases) {
        map.handle(c.event);
        // Read without running a frame, so the device has to change as soon as the event is
        // handled.
        EXPECT_EQ(in.prompt("A", "Pick up Sword"), c.prompt) << c.used;
    }
    map.handle(stick(SDL_CONTROLLER_AXIS_LEFTX, 0.1f)); // a stick at rest names no device
    EXPECT_EQ(in.prompt("A", "Pick up Sword"), "E: Pick up Sword");
    map.mouseButton(0, true);
    EXPECT_EQ(in.lastDevice(), eng::InputDevice::Mouse);
    EXPECT_EQ(in.prompt("A", "Pick up Sword"), "E: Pick up Sword") << "the mouse goes with keys";
    // Set on the input directly, past the mapper.
    in.noteDevice(eng::InputDevice::Touch);
    EXPECT_EQ(in.prompt("A", "Pick up Sword"), "Pick up Sword") << "touch shows its own button";
    EXPECT_EQ(in.prompt("A", ""), "") << "no prompt, no key";
}

// Button 0 feeds RB, while button 1 feeds both LT and AimLock, so the release has to clear every
// target of a button, without any mouse-up arriving.
TEST_F(MapperTest, InPlayTheMouseButtonsFireAndAimUntilThePointerIsGivenBack) {
    map.mouseButton(0, true);
    map.mouseButton(1, true);
    frame();
    EXPECT_TRUE(in.buttonDown("RB"));
    EXPECT_TRUE(in.button("LT"));
    EXPECT_TRUE(in.button("AimLock"));
    map.releaseMouseButtons();
    frame();
    EXPECT_FALSE(in.button("RB"));
    EXPECT_FALSE(in.button("LT"));
    EXPECT_FALSE(in.button("AimLock"));
}

TEST(InputMap, EveryBindingNamesAStandardAxisOrButton) {
    eng::Engine engine;
    eng::Input& in = eng::Input::of(engine);
    // Has to be in place before the lookups below, as the test judges a name only by whether
    // asking for it logs something.
    eng::Log::Capture log;
    // A nonzero value marks a binding that pushes an axis, and zero one that presses a button. Pad
    // axes carry an asButton flag for this instead.
    for (const auto& k : eng::window::keyBindings())
        (void)(k.value != 0 ? in.axis(k.target) : in.button(k.target));
    for (const auto& b : eng::window::padButtonBindings())
        (void)(b.value != 0 ? in.axis(b.target) : in.button(b.target));
    for (const auto& a : eng::window::padAxisBindings())
        (void)(a.asButton ? in.button(a.target) : in.axis(a.target));
    for (const auto& m : eng::window::mouseBindings())
        (void)in.button(m.target);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

} // namespace
