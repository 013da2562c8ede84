// Menus by keys and pad: the focus moves to the nearest widget the way pushed,
// repeats while held, presses with Submit, goes back with Cancel; a panel
// takes over and hands the focus back; a HUD in play only pauses.
#include "platform/core/screen.h"
#include "platform/input/input.h"
#include "platform/ui/navigation.h"
#include "platform/ui/widgets.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ui_test::journal;

namespace {

// Returns the JSON of one widget, 160 x 60 units, placed by its offset from the parent's centre
// with y going up. A button notes its own name through the Recorder on "Menu", so pressing Left
// adds "Menu.Note Left" to the journal. Any type other than "Button" gives a slider from 0 to 10
// that starts at 5.
std::string widget(const std::string& name, int x, int y, const std::string& type = "Button") {
    std::string c =
        type == "Button"
            ? R"({"type": "Button", "onClick": [{"target": "Menu", "component": "Recorder",
                              "method": "Note", "arg": ")" +
                  name + R"("}]})"
            : R"({"type": "Slider", "minValue": 0, "maxValue": 10, "value": 5})";
    return R"({"name": ")" + name + R"(", "components": [{"type": "RectTransform",
        "anchoredPosition": [)" +
           std::to_string(x) + ", " + std::to_string(y) + R"(], "sizeDelta": [160, 60]}, )" + c +
           "]}";
}

// Drives a small menu through the engine's input and whole frames, as play would. Tests read the
// outcome from the focused widget's name and from the journal of pressed buttons. The screen size
// is fixed because the positions are laid out on it.
class Navigation : public ui_test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        eng::Screen::of(*engine).setSize(1280, 720);
    }
    // A screen of buttons round "Middle", a slider below and a panel that starts hidden.
    void loadScreen(const std::string& canvasNavigation) {
        // The Panel has its own MenuNavigation with its own back button, so it can take over from
        // the one on the Canvas when a test shows it. The caller supplies the Canvas's component,
        // which decides whether the screen behaves as a menu or as a HUD.
        load(R"([{"name": "Menu", "components": [{"type": "Recorder"}]},
          {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform",
             "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, )" +
             canvasNavigation + R"(], "children": [)" + widget("Left", -300, 0) + "," +
             widget("Middle", 0, 0) + "," + widget("Right", 300, 0) + "," + widget("Top", 40, 200) +
             "," + widget("Back", -500, 300) + "," + widget("Level", 0, -200, "Slider") + R"(,
            {"name": "Panel", "active": false, "components": [{"type": "RectTransform",
               "sizeDelta": [600, 400]}, {"type": "MenuNavigation", "back": "Canvas/Panel/Close"}],
             "children": [)" +
             widget("Ok", 0, 50) + "," + widget("Close", 0, -50) + R"(]}]}])");
        // One frame runs before a test looks, so that the navigation has seen the new screen.
        frames(1);
    }
    void loadMenu() {
        loadScreen(
            R"({"type": "MenuNavigation", "back": "Canvas/Back", "first": "Canvas/Middle"})");
    }
    // A frame is a sixtieth of a second, so 30 frames are half a second of holding.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine->runFrame(1 / 60.f);
    }
    eng::Input& in() { return eng::Input::of(*engine); }
    eng::GameObject& panel() { return *obj("Canvas").find("Panel"); }
    eng::UiNavigation& nav() { return eng::UiNavigation::of(*engine); }
    std::string focused() {
        eng::Component* c = nav().focused();
        return c ? c->gameObject().name : "(none)";
    }
    // Looks for a Button, so it does not serve for the slider, which its test focuses directly.
    void focus(const std::string& path) { nav().setFocus(obj(path).getComponent<eng::Button>()); }
    // The frame with the axis back at 0 ends the push. Without it the next push would look like
    // the same one still being held.
    void push(const std::string& axis, float v) {
        in().setAxis(axis, v);
        frames(1);
        in().setAxis(axis, 0);
        frames(1);
    }
    // The button is held for one frame and let go for another, so two taps in a row count as two
    // presses.
    void tap(const std::string& button) {
        in().pressButton(button);
        frames(1);
        in().releaseButton(button);
        frames(1);
    }
};

TEST_F(Navigation, PushesMoveTheFocusToTheNearestWidgetThatWay) {
    loadMenu();
    EXPECT_EQ(focused(), "Middle") << "the screen's first";
    struct Case {
        const char* from;
        const char* axis;
        float value;
        const char* to;
    };
    const Case cases[] = {
        {"Canvas/Middle", "Horizontal", 1, "Right"},
        {"Canvas/Middle", "Horizontal", -1, "Left"},
        {"Canvas/Middle", "Vertical", 1, "Top"},
        {"Canvas/Middle", "Vertical", -1, "Level"},
        {"Canvas/Middle", "RightStickHorizontal", 0.8f, "Right"}, // the arrow keys
        {"Canvas/Middle", "Horizontal", 0.3f, "Middle"},          // a stick barely moved
        {"Canvas/Right", "Horizontal", 1, "Right"},               // nothing further
        {"Canvas/Left", "Vertical", 1, "Back"}, // up and to the side beats down the row
        {"Canvas/Right", "Vertical", 1, "Top"},
    };
    for (const Case& c : cases) {
        // The focus is set anew for each row, so a row does not depend on where the one before it
        // ended.
        focus(c.from);
        push(c.axis, c.value);
        EXPECT_EQ(focused(), c.to) << c.from << " " << c.axis << " " << c.value;
    }
}

TEST_F(Navigation, HoldingRepeatsAfterAPause) {
    loadMenu();
    focus("Canvas/Right");
    // The axis is set directly and not through push(), which would centre it again after one
    // frame.
    in().setAxis("Horizontal", -1);
    frames(1);
    EXPECT_EQ(focused(), "Middle");
    frames(20); // a third of a second: not yet
    EXPECT_EQ(focused(), "Middle");
    // That makes 30 frames, half a second, since the first step, and the focus has moved on by
    // then.
    frames(10);
    EXPECT_EQ(focused(), "Left");
}

TEST_F(Navigation, SubmitPressesTheFocusAndCancelOrBPressBack) {
    loadMenu();
    tap("Submit");
    tap("Cancel");
    // With the focus on Left, the second "Back" in the journal shows that B presses the back
    // button and not the focused one.
    focus("Canvas/Left");
    tap("B");
    tap("A"); // the pad's A presses only through Submit, which the window feeds with it
    EXPECT_THAT(journal(), ElementsAre("Menu.Note Middle", "Menu.Note Back", "Menu.Note Back"));
}

TEST_F(Navigation, NoKeyActsBehindAFullScreenAdOrInTheBackground) {
    loadMenu();
    // The first round holds game time and the second pauses the application. Both are undone after
    // each round, so the second block is tested without the first.
    for (bool ad : {true, false}) {
        if (ad)
            engine->holdGameTime(true);
        else
            engine->setApplicationPaused(true);
        tap("Submit");
        tap("Cancel");
        push("Horizontal", 1);
        engine->holdGameTime(false);
        engine->setApplicationPaused(false);
    }
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(focused(), "Middle");
    // The journal then holds this one press, which also shows that input given while blocked was
    // dropped and not saved for later.
    tap("Submit");
    EXPECT_THAT(journal(), ElementsAre("Menu.Note Middle")) << "and afterwards they do";
}

// The Panel names no first widget, so the focus goes to Ok, which stands above Close. Cancel
// presses the Panel's own back button, Close, and not the screen's Back.
TEST_F(Navigation, APanelTakesTheKeysAndHandsTheFocusBack) {
    loadMenu();
    focus("Canvas/Right");
    panel().setActive(true);
    frames(1);
    EXPECT_EQ(focused(), "Ok") << "the panel's top widget";
    push("Horizontal", -1);
    EXPECT_EQ(focused(), "Ok") << "the screen behind takes no focus";
    tap("Cancel");
    EXPECT_THAT(journal(), ElementsAre("Menu.Note Close"));
    panel().setActive(false);
    // The focus returns while a frame runs, not at the moment the panel is hidden.
    frames(1);
    EXPECT_EQ(focused(), "Right");
}

TEST_F(Navigation, ASliderMovesWithLeftAndRight) {
    loadMenu();
    auto* s = obj("Canvas/Level").getComponent<eng::Slider>();
    nav().setFocus(s);
    push("Horizontal", 1);
    // One push moves the slider by 0.5, a twentieth of its range from 0 to 10. Two pushes back
    // then give 5.5 - 1 = 4.5.
    EXPECT_FLOAT_EQ(s->value(), 5.5f);
    push("Horizontal", -1);
    push("Horizontal", -1);
    EXPECT_FLOAT_EQ(s->value(), 4.5f);
    push("Vertical", 1);
    EXPECT_EQ(focused(), "Middle") << "up and down leave it";
}

// With "navigate" false, nothing can be focused, so neither a push nor Submit has any effect. The
// back button still answers to Cancel and Start, which is how play is paused.
TEST_F(Navigation, AHudInPlayTakesNoFocusAndPausesOnCancelOrStart) {
    loadScreen(R"({"type": "MenuNavigation", "back": "Canvas/Back", "navigate": false,
                   "capturePointer": true})");
    EXPECT_TRUE(nav().wantsPointer());
    EXPECT_EQ(nav().focused(), nullptr);
    push("Horizontal", 1);
    tap("Submit");
    tap("B"); // the pad's B rolls in play
    EXPECT_TRUE(journal().empty());
    tap("Cancel");
    tap("Start");
    EXPECT_THAT(journal(), ElementsAre("Menu.Note Back", "Menu.Note Back"));
    // The Panel's navigation does not ask for the pointer, and as the one in charge it decides for
    // the screen.
    panel().setActive(true); // a pause panel over it gives the pointer back
    frames(1);
    EXPECT_FALSE(nav().wantsPointer());
    EXPECT_EQ(focused(), "Ok");
}

TEST_F(Navigation, TheFocusShowsOnlyOnceKeysOrAPadWereUsedLast) {
    loadMenu();
    const std::pair<eng::InputDevice, bool> cases[] = {{eng::InputDevice::Keyboard, true},
                                                       {eng::InputDevice::Mouse, false},
                                                       {eng::InputDevice::Pad, true},
                                                       {eng::InputDevice::Touch, false}};
    EXPECT_FALSE(nav().focusShown()) << "nobody has used anything yet";
    // The rows switch between showing and hiding, so each step has to change the answer, and the
    // device noted last decides it.
    for (auto [device, shown] : cases) {
        in().noteDevice(device);
        EXPECT_EQ(nav().focusShown(), shown) << static_cast<int>(device);
    }
}

} // namespace
