// Widget rectangles across screen sizes, tap hit-testing, and the overlay's
// recorded draw commands.
#include "platform/core/fields.h"
#include "platform/core/screen.h"
#include "platform/ui/canvas.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>

using eng::Rect;
using eng::Vec2;
using ::testing::ElementsAre;
using ui_test::journal;

namespace {

void expectRect(Rect got, Rect want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.width, want.width, 1e-3f);
    EXPECT_NEAR(got.height, want.height, 1e-3f);
}

class Layout : public ui_test::UiFixture {
protected:
    // A full-size panel; a button 20 units in from the top-right corner; a
    // centred button; and a second canvas drawn on top with its own button.
    void loadHud() {
        load(R"([
          {"name": "Menu", "components": [{"type": "Recorder"}]},
          {"name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [1280, 720]}],
           "children": [
            {"name": "Panel", "components": [
              {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
              {"type": "Image"}],
             "children": [
              {"name": "Pause", "components": [
                {"type": "RectTransform", "anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1],
                 "anchoredPosition": [-20, -20], "sizeDelta": [200, 80]},
                {"type": "Button", "onClick": [{"target": "Menu", "component": "Recorder", "method": "Note", "arg": "pause"}]}]},
              {"name": "Low", "components": [
                {"type": "RectTransform", "sizeDelta": [300, 300]},
                {"type": "Button", "onClick": [{"target": "Menu", "component": "Recorder", "method": "Note", "arg": "low"}]}]},
              {"name": "High", "components": [
                {"type": "RectTransform", "sizeDelta": [100, 100]},
                {"type": "Button", "onClick": [{"target": "Menu", "component": "Recorder", "method": "Note", "arg": "high"}]}]}
            ]}
          ]},
          {"name": "Popup", "components": [{"type": "Canvas", "sortingOrder": 5}], "children": [
            {"name": "Ok", "components": [
              {"type": "RectTransform", "anchoredPosition": [0, -200], "sizeDelta": [100, 50]},
              {"type": "Button", "onClick": [{"target": "Menu", "component": "Recorder", "method": "Note", "arg": "ok"}]}]}
          ]}
        ])");
    }
    Rect pauseRect() {
        return obj("Canvas/Panel/Pause").getComponent<eng::RectTransform>()->screenRect();
    }
};

TEST_F(Layout, AnchoredRectFollowsTheScreenSize) {
    loadHud();
    expectRect(pauseRect(), {1060, 620, 200, 80});

    // Twice as wide, one and a half times as tall: the canvas keeps the
    // reference width (scale 2) and the button keeps to the top-right corner.
    eng::Screen::of(*engine).setSize(2560, 1080);
    auto& canvas = *obj("Canvas").getComponent<eng::Canvas>();
    EXPECT_FLOAT_EQ(canvas.scaleFactor(), 2);
    EXPECT_FLOAT_EQ(canvas.size().x, 1280);
    EXPECT_FLOAT_EQ(canvas.size().y, 540);
    expectRect(pauseRect(), {2120, 880, 400, 160});

    // Matching the height instead gives the other side the reference size.
    canvas.matchWidthOrHeight = 1;
    EXPECT_FLOAT_EQ(canvas.scaleFactor(), 1.5f);
    expectRect(pauseRect(), {2560 - 30 - 300, 1080 - 30 - 120, 300, 120});
}

TEST_F(Layout, ShortSideMatchAndPortraitPlacementFollowTheScreensShape) {
    // A corner button with a portrait placement, and a centred one without.
    load(R"([
      {"name": "Canvas", "components": [{"type": "Canvas", "referenceResolution": [1280, 720],
                                         "matchShortSide": true}],
       "children": [
        {"name": "Corner", "components": [
          {"type": "RectTransform", "anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1],
           "anchoredPosition": [-20, -20], "sizeDelta": [200, 80],
           "portrait": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "anchoredPosition": [0, 100],
                        "sizeDelta": [300, 60]}}]},
        {"name": "Middle", "components": [{"type": "RectTransform", "sizeDelta": [100, 50]}]}
      ]}
    ])");
    struct Case {
        int width, height;
        float scale;
        Rect corner, middle;
    };
    const Case cases[] = {
        {1280, 720, 1, {1060, 620, 200, 80}, {590, 335, 100, 50}},
        {2400, 1080, 1.5f, {2070, 930, 300, 120}, {1125, 502.5f, 150, 75}},
        // Held upright: the short side still maps to 720 units, and the corner
        // button takes its portrait place, 100 units over the bottom middle.
        {720, 1280, 1, {210, 70, 300, 60}, {310, 615, 100, 50}},
        {1080, 2400, 1.5f, {315, 105, 450, 90}, {465, 1162.5f, 150, 75}},
        // Squarer than the reference: the long sides match, so the canvas is
        // 1280 x 960 units and the layout still fits across.
        {1024, 768, 0.8f, {848, 688, 160, 64}, {472, 364, 80, 40}},
        {768, 1024, 0.8f, {264, 56, 240, 48}, {344, 492, 80, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        eng::Screen::of(*engine).setSize(c.width, c.height);
        EXPECT_FLOAT_EQ(obj("Canvas").getComponent<eng::Canvas>()->scaleFactor(), c.scale);
        expectRect(obj("Canvas/Corner").getComponent<eng::RectTransform>()->screenRect(), c.corner);
        expectRect(obj("Canvas/Middle").getComponent<eng::RectTransform>()->screenRect(), c.middle);
    }
}

TEST_F(Layout, APortraitPlacementWithAnUnknownKeyIsRefused) {
    std::string error = loadError(R"([{"name": "W", "components": [
        {"type": "RectTransform", "portrait": {"anchoredPos": [0, 1]}}]}])");
    EXPECT_THAT(error, ::testing::HasSubstr("portrait"));
    EXPECT_THAT(error, ::testing::HasSubstr("anchoredPos"));
}

TEST_F(Layout, ScreenRefusesAnEmptySize) {
    eng::Log::Capture log;
    EXPECT_FALSE(eng::Screen::of(*engine).setSize(0, 720));
    EXPECT_EQ(eng::Screen::of(*engine).width(), 1280);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(Layout, TapReachesTheTopMostButtonThatCanBePressed) {
    loadHud();
    EXPECT_TRUE(eng::tapScreen(*engine, {1100, 650})); // on Pause
    EXPECT_TRUE(eng::tapScreen(*engine, {640, 360}));  // Low and High overlap: High is later
    EXPECT_TRUE(eng::tapScreen(*engine, {520, 360}));  // only Low
    EXPECT_TRUE(eng::tapScreen(*engine, {640, 150}));  // Ok, on the canvas sorted on top
    EXPECT_FALSE(eng::tapScreen(*engine, {10, 10}));   // nothing there but the panel
    EXPECT_THAT(journal(),
                ElementsAre("Menu.Note pause", "Menu.Note high", "Menu.Note low", "Menu.Note ok"));

    journal().clear();
    obj("Canvas/Panel/High").getComponent<eng::Button>()->interactable = false;
    EXPECT_TRUE(eng::tapScreen(*engine, {640, 360}));
    obj("Popup").setActive(false);
    EXPECT_FALSE(eng::tapScreen(*engine, {640, 150}));
    EXPECT_THAT(journal(), ElementsAre("Menu.Note low"));
}

// Fades a full-screen picture in the manner of a start-up screen overlay.
class Painter : public eng::Component {
public:
    float alpha = 1;
    void onOverlay() override {
        auto& gui = eng::Overlay::of(engine());
        eng::Color c = gui.color();
        c.a = alpha;
        gui.setColor(c);
        gui.setDepth(-1000);
        auto& s = eng::Screen::of(engine());
        gui.drawTexture({0, 0, float(s.width()), float(s.height())}, {"fx/fade.png", 4, 4});
        alpha -= 0.25f;
        gui.setDepth(5);
        gui.drawTexture({1, 2, 3, 4}, {"fx/dot.png", 0, 0});
    }
};
GAME_COMPONENT(Painter) {}

TEST_F(Layout, OverlayCommandsCarryColourAndDepthForOneFrame) {
    auto& o = engine->createObject("Fade");
    o.addComponent<Painter>();
    engine->setOverlayPasses(2);
    engine->runFrame(1 / 60.f);

    const auto& cmds = eng::Overlay::of(*engine).commands();
    ASSERT_EQ(cmds.size(), 4u); // two draws in each of two passes
    EXPECT_EQ(cmds[0].rect, (Rect{0, 0, 1280, 720}));
    EXPECT_EQ(cmds[0].texture.name, "fx/fade.png");
    EXPECT_EQ(cmds[0].color, (eng::Color{1, 1, 1, 1}));
    EXPECT_EQ(cmds[0].depth, -1000);
    EXPECT_EQ(cmds[1].depth, 5);
    EXPECT_EQ(cmds[2].color.a, 0.75f);

    // Back to front: the higher depth first, so the fade covers the dot.
    auto order = eng::Overlay::of(*engine).drawOrder();
    EXPECT_EQ(order.front().depth, 5);
    EXPECT_EQ(order.back().depth, -1000);
    EXPECT_EQ(order.back().color.a, 0.75f);

    // The next frame replaces them; the drawing state carries on.
    engine->setOverlayPasses(1);
    engine->runFrame(1 / 60.f);
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].color.a, 0.5f);
    o.setActive(false);
    engine->runFrame(1 / 60.f);
    EXPECT_TRUE(cmds.empty());
}

} // namespace
