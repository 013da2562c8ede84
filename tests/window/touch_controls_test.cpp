// The on-screen touch controls: their layout on phone-shaped screens, and
// the axes and virtual buttons that fingers on them feed.
#include "platform/window/touch_controls.h"

#include "platform/ui/touch_hud.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using eng::Rect;
using eng::Vec2;
using eng::window::TouchButton;
using eng::window::TouchControls;

// The comparisons are strict, so rectangles that share just an edge do not overlap: one spanning x
// 0 to 10 and another starting at x 10 fail the test 10 < 10.
bool overlap(Rect a, Rect b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Edges count as inside, so a control may lie flush against the border of the screen.
bool inside(Rect r, Vec2 screen) {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= screen.x && r.y + r.height <= screen.y;
}

// Discs apart by their centres; a bar by its rectangle.
bool apart(const eng::window::TouchSpot& a, const eng::window::TouchSpot& b) {
    // One bar in the pair is enough to compare rectangles, and a disc then counts as its whole
    // bounding square, which is stricter than its outline.
    if (!a.round || !b.round) return !overlap(a.rect, b.rect);
    Vec2 d = a.rect.center() - b.rect.center();
    // Half the sum of the widths is the sum of the radii. Discs 100 and 60 wide need 80 between
    // centres: 60 across and 60 up gives about 84.9 and passes, although their squares overlap.
    return std::sqrt(d.x * d.x + d.y * d.y) >= (a.rect.width + b.rect.width) / 2;
}

// Gives the bounding square of the circle, so that the rectangle tests above can be used on the
// stick.
Rect disc(Vec2 c, float radius) {
    return {c.x - radius, c.y - radius, 2 * radius, 2 * radius};
}

TEST(TouchLayout, EveryControlIsThumbSizedOnScreenAndApartOnPhoneShapes) {
    const Vec2 screens[] = {{1280, 720}, {720, 1280}, {2400, 1080}, {1080, 2400},
                            {800, 600},  {600, 800},  {375, 812},   {160, 160}};
    for (Vec2 screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.x << "x" << screen.y);
        const float least = eng::window::minimumControlSize(screen);
        // The least size is 8 percent of the shorter side: 57.6 on 1280 x 720 and 12.8 on 160 x
        // 160.
        EXPECT_NEAR(least, 0.08f * std::min(screen.x, screen.y), 1e-3f);
        // The widest label there can be: the interact bar fills what it may.
        auto l = eng::window::touchLayout(screen, screen.x * 4);
        // The six action buttons and interact, which is there because the label width passed is
        // not zero.
        ASSERT_EQ(l.buttons.size(), 7u);
        // The knob's centre can travel out to the stick's radius, so the area to keep free reaches
        // one knob radius further.
        Rect stick = disc(l.stickHome, l.stickRadius + l.knobRadius);
        EXPECT_GE(2 * l.knobRadius, least);
        EXPECT_TRUE(inside(stick, screen));
        for (std::size_t i = 0; i < l.buttons.size(); ++i) {
            const auto& b = l.buttons[i];
            SCOPED_TRACE(static_cast<int>(b.button));
            EXPECT_GE(std::min(b.rect.width, b.rect.height), least);
            EXPECT_TRUE(inside(b.rect, screen));
            EXPECT_FALSE(overlap(b.rect, stick));
            // Starting at i + 1 compares each pair once, 21 pairs for seven buttons.
            for (std::size_t j = i + 1; j < l.buttons.size(); ++j)
                EXPECT_TRUE(apart(b, l.buttons[j])) << static_cast<int>(l.buttons[j].button);
        }
    }
}

// The label width stands for the offer: 0 leaves the interact button out and 200 brings it in.
// Clearing the HUD's name for the roll button removes that button while fire stays.
TEST(TouchLayout, TheInteractButtonShowsOnlyWhileOfferedAndUnnamedButtonsStayAway) {
    eng::Engine engine;
    auto* hud = engine.createObject("HUD").addComponent<eng::TouchHud>();
    hud->rollButton.clear();
    auto has = [](const eng::window::TouchLayout& l, TouchButton b) {
        for (const auto& s : l.buttons)
            if (s.button == b) return true;
        return false;
    };
    auto plain = eng::window::touchLayout({1280, 720}, 0, hud);
    EXPECT_FALSE(has(plain, TouchButton::Interact));
    EXPECT_FALSE(has(plain, TouchButton::Roll));
    EXPECT_TRUE(has(plain, TouchButton::Fire));
    EXPECT_TRUE(has(eng::window::touchLayout({1280, 720}, 200, hud), TouchButton::Interact));
}

// Feeds fingers to the controls and reads the result from the engine's input. A finger call made
// between frames is checked after frame() has carried it through the mapper and the engine.
class TouchFeed : public ::testing::Test {
protected:
    void SetUp() override {
        auto& canvas = engine.createObject("HUD");
        hud = canvas.addComponent<eng::TouchHud>();
        panel = &engine.createObject("PausePanel");
        panel->setActive(false);
        auto& promptObject = engine.createObject("PickupPrompt");
        prompt = promptObject.addComponent<eng::Text>();
        prompt->text = "Pick up Sword";
        promptObject.setActive(false);
        hud->hideWhile.emplace_back(panel);
        hud->interactPrompts.emplace_back(prompt);
        // The controls stay off until enabled, and the first frame lays them out, so a test can
        // ask for a button's centre straight away.
        touch.enable();
        frame();
    }
    // One frame as the window runs it: the controls settle, then the engine's frame.
    void frame() {
        // No HUD may apply, in which case h is null and the offer is empty. The controls run
        // before the mapper, and the mapper before the engine, so that a finger's effect is there
        // in the same frame.
        eng::TouchHud* h = eng::TouchHud::current(engine);
        touch.frame(h, false, screen, h ? h->offered() : "", 200, 1 / 60.f);
        map.frame();
        engine.runFrame(1 / 60.f);
    }
    Vec2 centreOf(TouchButton b) {
        for (const auto& s : touch.layout().buttons)
            if (s.button == b) return s.rect.center();
        ADD_FAILURE() << "no button " << static_cast<int>(b);
        return {};
    }

    // Declaration order is construction order here: the input comes from the engine, the mapper
    // takes the input and the controls take the mapper. Moving one of them up would bind it to
    // something not yet built.
    eng::Engine engine;
    eng::Input& in = eng::Input::of(engine);
    eng::window::InputMapper map{in};
    TouchControls touch{map};
    Vec2 screen{1280, 720};
    eng::TouchHud* hud = nullptr;
    eng::GameObject* panel = nullptr;
    eng::Text* prompt = nullptr;
};

TEST_F(TouchFeed, OneThumbMovesWhileTheOtherFiresAndAThirdTurnsTheCamera) {
    ASSERT_TRUE(touch.active());
    // The stick appears where the left thumb lands; pushing it up and right walks that way.
    ASSERT_TRUE(touch.fingerDown(1, {300, 300}));
    float r = touch.layout().stickRadius;
    // The push of 0.6 and 0.8 of the radius has length 1 (0.36 + 0.64), just at the rim, so the
    // axes read the two parts unscaled.
    touch.fingerMove(1, {300 + r * 0.6f, 300 + r * 0.8f});
    ASSERT_TRUE(touch.fingerDown(2, centreOf(TouchButton::Fire)));
    frame();
    EXPECT_NEAR(in.axis("Horizontal"), 0.6f, 0.01f);
    EXPECT_NEAR(in.axis("Vertical"), 0.8f, 0.01f);
    EXPECT_TRUE(in.buttonDown("RB"));
    EXPECT_TRUE(in.button("LT")) << "fire holds the aim";
    // Pushed past its rim, the stick reads full travel in that direction.
    touch.fingerMove(1, {300 - 5 * r, 300});
    ASSERT_TRUE(touch.fingerDown(3, {900, 500}));
    touch.fingerMove(3, {940, 500});
    frame();
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), -1);
    EXPECT_NEAR(in.axis("Vertical"), 0, 1e-6f);
    EXPECT_GT(in.axis("Mouse X"), 0) << "a drag on the right turns the camera";
    EXPECT_TRUE(in.button("RB"));
    // Lifting the fire finger lets go of fire and aim; the stick keeps walking.
    touch.fingerUp(2);
    // The release is seen as an edge in this one frame, while finger 1, still down, goes on
    // feeding its axis.
    frame();
    EXPECT_TRUE(in.buttonUp("RB"));
    EXPECT_FALSE(in.button("LT"));
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), -1);
    touch.fingerUp(1);
    frame();
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), 0);
}

TEST_F(TouchFeed, EachButtonPressesItsVirtualButton) {
    const std::pair<TouchButton, const char*> cases[] = {
        {TouchButton::Attack, "RT"},
        {TouchButton::Block, "LB"},
        {TouchButton::Jump, "X"},
        {TouchButton::Roll, "B"},
        {TouchButton::LockOn, "RightStickClick"},
    };
    // Finger 7 is lifted before the next round, so its id can be used again. Two frames are needed
    // because the press and the release are each visible as an edge in their own frame.
    for (auto [button, name] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(touch.fingerDown(7, centreOf(button)));
        frame();
        EXPECT_TRUE(in.buttonDown(name));
        touch.fingerUp(7);
        frame();
        EXPECT_TRUE(in.buttonUp(name));
    }
}

// buttonDown is true just in the frame where a press begins, so a finger that rests on fire has to
// produce new presses by itself to be counted more than once.
TEST_F(TouchFeed, HoldingFireKeepsShooting) {
    ASSERT_TRUE(touch.fingerDown(1, centreOf(TouchButton::Fire)));
    int presses = 0;
    for (int i = 0; i < 60; ++i) { // one second
        frame();
        presses += in.buttonDown("RB");
    }
    // The first press comes at once and the repeats follow at the interval; an interval of 0.25 s
    // would give 1 + 4 = 5. The cast drops a repeat that does not fit in the second.
    EXPECT_EQ(presses, 1 + static_cast<int>(1 / TouchControls::kFireRepeat));
}

TEST_F(TouchFeed, InteractAppearsWithAnOfferAndPressesTheInteractButton) {
    Vec2 spot{};
    for (const auto& s : touch.layout().buttons)
        EXPECT_NE(s.button, TouchButton::Interact);
    prompt->gameObject().setActive(true);
    // The button enters the layout in this frame, so its centre can be asked for only afterwards.
    frame();
    EXPECT_EQ(touch.offered(), "Pick up Sword");
    spot = centreOf(TouchButton::Interact);
    ASSERT_TRUE(touch.fingerDown(4, spot));
    frame();
    EXPECT_TRUE(in.buttonDown("A"));
    touch.fingerUp(4);
    prompt->gameObject().setActive(false);
    frame();
    EXPECT_TRUE(touch.offered().empty());
    // Touches the place where the button was. Whether the touch is taken for something else is
    // left open; what counts is that A stays up.
    touch.fingerDown(5, spot);
    frame();
    EXPECT_FALSE(in.button("A")) << "no interact button while nothing is offered";
}

TEST_F(TouchFeed, APanelOrAMenuHidesThemAndLetsGoOfWhatTheyHeld) {
    ASSERT_TRUE(touch.fingerDown(1, {300, 300}));
    // Screen y grows upwards here, so a full radius added to y reads as Vertical 1.
    touch.fingerMove(1, {300, 300 + touch.layout().stickRadius});
    ASSERT_TRUE(touch.fingerDown(2, centreOf(TouchButton::Block)));
    frame();
    ASSERT_TRUE(in.button("LB"));
    ASSERT_FLOAT_EQ(in.axis("Vertical"), 1);
    panel->setActive(true);
    frame();
    frame();
    EXPECT_FALSE(touch.active());
    EXPECT_FALSE(in.button("LB"));
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 0);
    EXPECT_FALSE(touch.fingerDown(3, {300, 300})) << "a tap behind a panel is the panel's";
    // The fingers held before do nothing when they move or lift later.
    touch.fingerMove(1, {300, 100});
    touch.fingerUp(2);
    // Finger 1 moved while the panel was up and has not been lifted, yet it must not steer when
    // the controls come back: a hold dropped by the panel needs a new touch.
    panel->setActive(false);
    frame();
    EXPECT_TRUE(touch.active());
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 0);
    // Where no TouchHud applies (the menus) the controls never show.
    hud->setEnabled(false);
    frame();
    EXPECT_FALSE(touch.active());
}

// The controls need both conditions, enabled and not covered. Before enable() a touch is refused
// even with a HUD present, and after it the covering ad still keeps them away.
TEST(TouchControlsOff, NothingShowsBeforeATouchOrTheFlag) {
    eng::Engine engine;
    eng::window::InputMapper map{eng::Input::of(engine)};
    TouchControls touch{map};
    auto* hud = engine.createObject("HUD").addComponent<eng::TouchHud>();
    touch.frame(hud, false, {1280, 720}, "", 0, 0);
    EXPECT_FALSE(touch.active());
    EXPECT_FALSE(touch.fingerDown(1, {300, 300}));
    touch.enable();
    touch.frame(hud, true, {1280, 720}, "", 0, 0);
    EXPECT_FALSE(touch.active()) << "an ad covers the game";
}

} // namespace
