// Buttons, sliders and images: what a press or a value change runs, and the
// limits the widgets keep.
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>

#include <cmath>

using eng::Button;
using eng::Image;
using eng::Slider;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ui_test::journal;

namespace {

// Tests for widgets built from scene data. Recorder handlers write to the shared journal, so a
// test can check which handlers ran, in what order and with which argument.
class Widgets : public ui_test::UiFixture {
protected:
    // A menu object with two recorders, and a canvas with one button bound to
    // three handlers and a slider bound twice.
    void loadMenu() {
        load(R"([
          {"name": "Menu", "components": [{"type": "Recorder"}]},
          {"name": "Other", "components": [{"type": "Recorder"}]},
          {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
            {"name": "Panel", "components": [{"type": "Image", "color": [0, 0, 0, 0.5]}], "children": [
              {"name": "Button", "components": [{"type": "Button", "onClick": [
                {"target": "Menu", "component": "Recorder", "method": "Note", "arg": "modes"},
                {"target": "Other", "component": "Recorder", "method": "Plain"},
                {"target": "Menu", "component": "Recorder", "method": "Count", "arg": 7}]}]},
              {"name": "Slider", "components": [{"type": "Slider", "minValue": 0, "maxValue": 10,
                "value": 25, "onValueChanged": [
                {"target": "Menu", "component": "Recorder", "method": "Value"},
                {"target": "Other", "component": "Recorder", "method": "Count", "arg": 3}]}]}
            ]}
          ]}
        ])");
    }
    // Both accessors look the widget up on each call, so they stay valid after the engine is
    // replaced. They need loadMenu first: obj throws when the path is not there.
    Button& button() { return *obj("Canvas/Panel/Button").getComponent<Button>(); }
    Slider& slider() { return *obj("Canvas/Panel/Slider").getComponent<Slider>(); }
};

TEST_F(Widgets, PressRunsBoundHandlersInOrderWithTheirArguments) {
    loadMenu();
    EXPECT_TRUE(eng::pressButton(*engine, "Canvas/Panel/Button"));
    // ElementsAre wants exactly these entries in this order, so a handler that ran twice or out of
    // turn fails too.
    EXPECT_THAT(journal(), ElementsAre("Menu.Note modes", "Other.Plain", "Menu.Count 7"));

    // Code listeners run after the bound handlers, on every press.
    button().addClickListener([] { journal().push_back("listener"); });
    // Emptied so that the check below sees the second press alone.
    journal().clear();
    EXPECT_TRUE(button().press());
    EXPECT_THAT(journal(),
                ElementsAre("Menu.Note modes", "Other.Plain", "Menu.Count 7", "listener"));
}

TEST_F(Widgets, ButtonThatCannotBeTappedDoesNothing) {
    struct Case {
        const char* what;
        // The lambda finds its object only when it is called, so it acts on the engine made for
        // its own case.
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"not interactable", [this] { button().interactable = false; }},
        {"component disabled", [this] { button().setEnabled(false); }},
        {"its object hidden", [this] { obj("Canvas/Panel/Button").setActive(false); }},
        {"a parent hidden", [this] { obj("Canvas/Panel").setActive(false); }},
        {"its canvas disabled",
         [this] { obj("Canvas").getComponent<eng::Canvas>()->setEnabled(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine and an empty journal for each case. Without this the spoiled states would
        // pile up, and a later case could pass because of an earlier one.
        SetUp();
        loadMenu();
        c.spoil();
        EXPECT_FALSE(eng::pressButton(*engine, "Canvas/Panel/Button"));
        EXPECT_TRUE(journal().empty());
    }
}

TEST_F(Widgets, PressingAMissingOrPlainObjectIsReported) {
    loadMenu();
    // Started after the load, so the log holds only what the two presses report.
    eng::Log::Capture log;
    EXPECT_FALSE(eng::pressButton(*engine, "Canvas/Panel/Nope"));
    // This object exists but holds just an Image, so it gets a different message from the missing
    // one.
    EXPECT_FALSE(eng::pressButton(*engine, "Canvas/Panel"));
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("no object \"Canvas/Panel/Nope\""),
                                         HasSubstr("\"Canvas/Panel\" has no Button")));
    EXPECT_TRUE(journal().empty());
}

TEST_F(Widgets, SliderKeepsItsRangeAndNotifiesChanges) {
    loadMenu();
    Slider& s = slider();
    EXPECT_EQ(s.value(), 10); // the scene's 25 is out of range

    // The journal then holds this change alone, which also shows that limiting the scene's 25 to
    // 10 during the load notified nobody.
    s.setValue(4.5f);
    // An unbound argument receives the value; a bound one keeps its own.
    EXPECT_THAT(journal(), ElementsAre("Menu.Value 4.500000", "Other.Count 3"));

    journal().clear();
    std::vector<float> heard;
    s.addValueChangedListener([&](float v) { heard.push_back(v); });
    // A notification depends on the limited value, not on the one passed in. From 4.5 the value
    // goes to 0, stays at 0, then goes to 10, so two of the three calls are heard.
    s.setValue(-3); // clamped to 0: a change
    s.setValue(-1); // still 0: no change, no notification
    s.setValue(99); // clamped to 10
    EXPECT_THAT(heard, ElementsAre(0.0f, 10.0f));
    EXPECT_EQ(s.value(), 10);

    s.wholeNumbers = true;
    // 2.5 lies midway between 2 and 3, and 2 is the even one. Rounding halves up would give 3.
    s.setValue(2.5f); // halves go to the even neighbour
    EXPECT_EQ(s.value(), 2);
    // No setValue follows: the current 2 reads as 1 as soon as the limit drops.
    s.maxValue = 1; // a narrower range holds at once
    EXPECT_EQ(s.value(), 1);
    EXPECT_FLOAT_EQ(s.normalizedValue(), 1);

    // The whole-number change above also reached the listener, so its entry is dropped before the
    // silent set is checked.
    heard.clear();
    s.setValueWithoutNotify(0);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(s.value(), 0);
}

TEST_F(Widgets, ImageFillStaysAShare) {
    load(R"([{"name": "Bar", "components": [{"type": "Image", "imageType": "Filled",
             "fillMethod": "Horizontal", "fillAmount": 1.5}]}])");
    Image& img = *obj("Bar").getComponent<Image>();
    EXPECT_EQ(img.fillAmount(), 1); // scene data out of range

    // Values inside 0 to 1 come back unchanged and others go to the nearer end. NAN needs its own
    // case: every ordering comparison with it is false, so a plain clamp can let it through.
    const std::pair<float, float> cases[] = {{0.98f, 0.98f}, {-0.02f, 0}, {-40, 0},
                                             {3, 1},         {0, 0},      {NAN, 0}};
    for (auto [in, out] : cases) {
        img.setFillAmount(in);
        EXPECT_EQ(img.fillAmount(), out) << "set " << in;
    }
}

TEST_F(Widgets, BadWidgetDataNamesThePlace) {
    // Handlers are resolved while the scene loads, so a wrong method name fails there rather than
    // at the first press.
    EXPECT_THAT(loadError(R"([{"name": "B", "components": [{"type": "Button", "onClick": [
                 {"target": "B", "component": "Button", "method": "Nope"}]}]}])"),
                HasSubstr("Button has no operation \"Nope\""));
    EXPECT_THAT(
        loadError(
            R"([{"name": "I", "components": [{"type": "Image", "fillMethod": "Diagonal"}]}])"),
        HasSubstr("fillMethod"));
    // The sprite path climbs out of its folder with "..", and the load is refused with a message
    // that gives the rule.
    EXPECT_THAT(
        loadError(
            R"([{"name": "I", "components": [{"type": "Image", "sprite": "../secret.png"}]}])"),
        HasSubstr("may not leave the scenes folder"));
}

} // namespace
