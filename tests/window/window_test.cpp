// The window drawing scenes built in code, under a private Xvfb: what must
// show (fills, button looks, meshes, collider shapes, the overlay, the ad
// screen) and that the controls reach the game.
#include "platform/ads/ad_sdk_stand_in.h"
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/overlay.h"
#include "platform/ui/touch_hud.h"
#include "platform/ui/widgets.h"
#include "platform/window/game_window.h"
#include "platform/window/touch_controls.h"
#include "window/scene_window_fixture.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Image = eng::Picture;

using window_test::at;
using window_test::Rgb;

// Pixels along a row (y up) whose colour is near `c`.
int countAlongRow(const Image& img, int yUp, Rgb c, int tolerance = 24) {
    // The tolerance applies to each channel by itself: with 24, a wanted red of 204 accepts 180 to
    // 228. The count covers the whole row, so other widgets crossing it in a like colour would be
    // included.
    int n = 0;
    for (int x = 0; x < img.width; ++x) {
        Rgb p = at(img, x, yUp);
        if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
            std::abs(p.b - c.b) <= tolerance)
            ++n;
    }
    return n;
}

// Adds builders for a scene of flat coloured boxes, so that a test can work out from its own
// numbers which pixels must have which colour. The objects belong to the engine, and the tests
// place them before they open the window.
class WindowTest : public window_test::SceneWindowTest {
protected:
    // A full-screen overlay canvas on the engine.
    eng::GameObject& canvas() {
        auto& c = engine.createObject("Canvas");
        c.addComponent<eng::Canvas>();
        auto* rt = c.addComponent<eng::RectTransform>();
        // Anchors at opposite corners with no extra size stretch the rectangle over the whole
        // screen, whatever its size.
        rt->anchorMin = {0, 0};
        rt->anchorMax = {1, 1};
        rt->sizeDelta = {0, 0};
        return c;
    }
    // With anchors and pivot at the lower left, pos is the offset of the box's lower left corner
    // from its parent's. On a 1280 x 720 canvas {100, 600} with {400, 40} covers x 100 to 499 and
    // y 600 to 639, so row 620 runs through its middle.
    eng::GameObject& widget(eng::GameObject& parent, const char* name, eng::Vec2 pos,
                            eng::Vec2 size, eng::Color color) {
        auto& o = engine.createObject(name, &parent);
        auto* rt = o.addComponent<eng::RectTransform>();
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->pivot = {0, 0};
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        o.addComponent<eng::Image>()->color = color;
        return o;
    }
};

// Phones and browsers give OpenGL ES 3.0 (WebGL 2), so the window asks for it
// first, and every window test draws through it: the shaders compile as
// GLSL ES 3.00 and only ES 3.0 calls are made.
TEST_F(WindowTest, DrawsThroughAnOpenGLES30Context) {
    widget(canvas(), "Panel", {100, 600}, {400, 40}, {0.8f, 0.1f, 0.1f, 1});
    auto w = openWindow();
    EXPECT_NE(w->rendererName().find("OpenGL ES 3."), std::string::npos) << w->rendererName();
    Image img = frame(*w);
    // The colour is the panel's scaled to bytes: 0.8 gives 204 and 0.1 gives 26. A count near 400,
    // the panel's width, shows that the shaders really drew it.
    EXPECT_NEAR(countAlongRow(img, 620, Rgb{204, 26, 26}), 400, 2);
}

TEST_F(WindowTest, FilledImageShowsItsShareAndFollowsFillChanges) {
    auto& c = canvas();
    widget(c, "Back", {100, 600}, {400, 40}, {0.2f, 0.2f, 0.2f, 1});
    auto& fill = widget(c, "Fill", {100, 600}, {400, 40}, {0.8f, 0.1f, 0.1f, 1});
    auto* img = fill.getComponent<eng::Image>();
    img->imageType = eng::ImageType::Filled;
    auto w = openWindow();
    Rgb red{204, 26, 26};
    Image full = frame(*w);
    // No fill amount has been set yet, and the image starts out full.
    EXPECT_NEAR(countAlongRow(full, 620, red), 400, 2);
    img->setFillAmount(0.8f);
    Image hit = frame(*w);
    // 0.8 of 400 is 320. The image was changed after the window had already drawn it, so this also
    // covers picking up a change between frames.
    EXPECT_NEAR(countAlongRow(hit, 620, red), 320, 2);
    // It shrinks from the right: the left end stays red, the cut-off part shows the back.
    Rgb left = at(hit, 102, 620), cut = at(hit, 480, 620);
    EXPECT_GT(left.r, 180);
    EXPECT_LT(cut.r, 70);
    // A simple image ignores its fill amount.
    img->imageType = eng::ImageType::Simple;
    // The fill amount is still 0.8 here, so the full 400 shows that it has no say in this type.
    EXPECT_NEAR(countAlongRow(frame(*w), 620, red), 400, 2);
}

// Three boxes of one colour differ just in their state, so differences between the samples come
// from how the window shows that state.
TEST_F(WindowTest, ButtonsLookPressableDisabledOrHidden) {
    auto& c = canvas();
    eng::Color blue{0.15f, 0.3f, 0.6f, 1};
    auto& on = widget(c, "On", {100, 100}, {200, 80}, blue);
    auto& off = widget(c, "Off", {400, 100}, {200, 80}, blue);
    auto& hidden = widget(c, "Hidden", {700, 100}, {200, 80}, blue);
    on.addComponent<eng::Button>();
    off.addComponent<eng::Button>()->interactable = false;
    hidden.addComponent<eng::Button>();
    hidden.setActive(false);
    auto w = openWindow();
    Image img = frame(*w);
    // The samples lie 10 pixels in from each box's lower left corner, and the background sample
    // lies outside all three boxes.
    Rgb a = at(img, 110, 110), b = at(img, 410, 110), h = at(img, 710, 110);
    Rgb bg = at(img, 10, 10);
    // 0.6 of 255 is 153, so an enabled button shows its own colour there without dimming.
    EXPECT_NEAR(a.b, 153, 4);
    EXPECT_LT(b.b, a.b - 40) << "a disabled button looks dimmer";
    // The match with the background is exact in all three channels, since even a faint trace of
    // the hidden button would be wrong.
    EXPECT_EQ(h.r, bg.r);
    EXPECT_EQ(h.g, bg.g);
    EXPECT_EQ(h.b, bg.b) << "a hidden button draws nothing";
}

TEST_F(WindowTest, TextLabelsDrawInsideTheirRectangle) {
    auto& c = canvas();
    auto& box = widget(c, "Box", {200, 300}, {400, 100}, {0, 0, 0, 1});
    auto& label = engine.createObject("Label", &box);
    // The label has the size of its box, so the box's edges are also the limits of the text.
    label.addComponent<eng::RectTransform>()->sizeDelta = {400, 100};
    auto* t = label.addComponent<eng::Text>();
    t->text = "PLAY";
    t->fontSize = 40;
    t->color = eng::Color::white();
    t->alignment = eng::TextAnchor::MiddleCenter;
    auto w = openWindow();
    Image img = frame(*w);
    int inside = 0, outside = 0;
    // Scans the box with a margin of 50 pixels on each side, so letters that spill over an edge
    // are caught.
    for (int y = 250; y < 450; ++y)
        for (int x = 150; x < 650; ++x) {
            Rgb p = at(img, x, y);
            bool white = p.r > 200 && p.g > 200 && p.b > 200;
            bool in = x >= 200 && x < 600 && y >= 300 && y < 400;
            (in ? inside : outside) += white;
        }
    // The lower limit keeps the check below from passing on a picture without text.
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

// Each wrapped line lines up as its block does: a short second line starts
// under the first in a left-aligned text, is centred under it in a centred
// one and ends under it in a right-aligned one.
TEST_F(WindowTest, WrappedLinesLineUpAsTheirTextIsAligned) {
    struct Case {
        eng::TextAnchor anchor;
        int column; // 0 left, 1 centre, 2 right
    };
    // Same text and box in all three, so the alignment alone decides where the second line goes.
    const Case cases[] = {{eng::TextAnchor::MiddleLeft, 0},
                          {eng::TextAnchor::MiddleCenter, 1},
                          {eng::TextAnchor::MiddleRight, 2}};
    auto& c = canvas();
    for (int i = 0; i < 3; ++i) {
        // The boxes start at y 40, 270 and 500 and are 180 high, which leaves 50 rows between them
        // and ends at 680, within the screen.
        auto& label = widget(c, "Label", {340, 40.0f + 230 * i}, {600, 180}, {0, 0, 0, 1});
        auto* t = label.addComponent<eng::Text>();
        // Two words of one letter: together they are too wide for 600 pixels, and the ends of both
        // lines have the same blank space beside the ink, so the ink can be compared directly.
        t->text = "MMMMMMMMMMMMMMM MMMM";
        t->fontSize = 40;
        t->color = eng::Color::white();
        t->alignment = cases[i].anchor;
    }
    auto w = openWindow();
    Image img = frame(*w);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The ink's left and right ends of each line, lines being runs of rows with ink.
        struct Line {
            // The start values mark a row without ink: the first inked pixel replaces both, and hi
            // below 0 means none was found.
            int lo = 100000, hi = -1;
        };
        std::vector<Line> lines;
        bool inLine = false;
        const int bottom = 40 + 230 * i;
        // Runs from the top row down, since y counts up, so the upper line of text becomes
        // lines[0].
        for (int y = bottom + 179; y >= bottom; --y) {
            Line row;
            for (int x = 340; x < 940; ++x)
                if (at(img, x, y).luma() > 128) row.lo = std::min(row.lo, x), row.hi = x;
            if (row.hi < 0) {
                inLine = false;
                continue;
            }
            // A line starts at the first inked row after a blank one. The rows that follow only
            // widen its ends, since one row seldom touches both extremes of the letters.
            if (!inLine) lines.push_back(row);
            inLine = true;
            lines.back().lo = std::min(lines.back().lo, row.lo);
            lines.back().hi = std::max(lines.back().hi, row.hi);
        }
        ASSERT_EQ(lines.size(), 2u) << "the text wraps into two lines";
        const Line &first = lines[0], &second = lines[1];
        // If both lines were about equally long, all three alignments would put them in the same
        // place and the checks below would prove nothing.
        ASSERT_LT(second.hi - second.lo, (first.hi - first.lo) / 2) << "the second is short";
        switch (cases[i].column) {
        case 0:
            EXPECT_NEAR(second.lo, first.lo, 3);
            break;
        case 1:
            // lo + hi is twice the centre, so a difference of 5 allows the centres to be 2.5
            // pixels apart.
            EXPECT_NEAR(second.lo + second.hi, first.lo + first.hi, 5);
            break;
        default:
            EXPECT_NEAR(second.hi, first.hi, 3);
        }
    }
}

// A backdrop filling the screen keeps square corners, where a panel on it
// is rounded.
TEST_F(WindowTest, AFullScreenBackdropHasSquareCornersAndAPanelRoundedOnes) {
    auto& c = canvas();
    auto& backdrop = widget(c, "Backdrop", {0, 0}, {0, 0}, {0.8f, 0.1f, 0.1f, 1});
    auto* rt = backdrop.getComponent<eng::RectTransform>();
    // The helper pins a box to the lower left with a fixed size; spreading the anchors turns its
    // zero size into the full screen.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    auto& panel = widget(backdrop, "Panel", {400, 200}, {400, 300}, {0.1f, 0.6f, 0.1f, 1});
    // Both carry widgets, which gives an image the panel look.
    widget(backdrop, "Mark", {40, 600}, {40, 40}, {0.2f, 0.2f, 0.9f, 1});
    widget(panel, "Mark", {150, 100}, {40, 40}, {0.2f, 0.2f, 0.9f, 1});
    auto w = openWindow();
    Image img = frame(*w);
    auto red = [](Rgb p) { return p.r > 180 && p.g < 60 && p.b < 60; };
    // These are the outermost pixels of a 1280 x 720 picture, where even a small rounding would
    // let something other than red through.
    for (auto [x, y] : {std::pair{0, 0}, {1279, 0}, {0, 719}, {1279, 719}})
        EXPECT_TRUE(red(at(img, x, y))) << "screen corner " << x << "," << y;
    // The panel covers x 400 to 799 and y 200 to 499. The first sample is well inside its upper
    // left corner; the second is one pixel in from both edges, where a rounded corner has already
    // given way.
    Rgb inside = at(img, 420, 480), corner = at(img, 401, 498);
    EXPECT_GT(inside.g, 130) << "the panel's face";
    // The panel's green is about 153 and the backdrop's about 26, so a value under 100 means
    // mostly backdrop.
    EXPECT_LT(corner.g, 100) << "its rounded corner leaves the backdrop showing";
}

// The level pages' "previous" and "next" buttons show one arrow, mirrored.
TEST_F(WindowTest, PreviousAndNextShowMirroredArrows) {
    auto& c = canvas();
    eng::Color blue{0.15f, 0.3f, 0.6f, 1};
    // Mirror images of each other about the screen's middle.
    widget(c, "PreviousButton", {200, 300}, {100, 100}, blue).addComponent<eng::Button>();
    // The two boxes are given no text and differ just in name and place, so the arrows come from
    // the window's own drawing of them.
    widget(c, "NextButton", {980, 300}, {100, 100}, blue).addComponent<eng::Button>();
    auto w = openWindow();
    Image img = frame(*w);
    auto ink = [&](int x, int y) { return at(img, x, y).luma() > 200; };
    int inked = 0, unmatched = 0;
    for (int y = 300; y < 400; ++y)
        for (int dx = 0; dx < 100; ++dx) {
            // The mirror of column x is 1279 - x, so 200 + dx on the left button pairs with 1079 -
            // dx on the right one.
            bool prev = ink(200 + dx, y), next = ink(1079 - dx, y);
            inked += prev;
            unmatched += prev != next;
        }
    EXPECT_GT(inked, 150) << "an arrow is drawn";
    // A twentieth of the inked pixels may differ, which leaves room for the soft edges of the
    // shapes. The check on the ink before it rules out two blank buttons that match.
    EXPECT_LE(unmatched, inked / 20) << "the two arrows mirror each other";
    // "Next" points right: its middle row reaches further right than a row near its foot.
    auto rightmost = [&](int y) {
        int hi = -1;
        for (int x = 980; x < 1080; ++x)
            if (ink(x, y)) hi = x;
        return hi;
    };
    // The button covers rows 300 to 399, so 350 is its middle, where the tip is, and 335 lies
    // below it. A row without ink gives -1.
    EXPECT_GT(rightmost(350), rightmost(335) + 5);
}

TEST_F(WindowTest, MeshesAndColliderShapesDrawLitWithTheirMaterialColours) {
    auto& cam = engine.createObject("Main Camera");
    cam.tag = "MainCamera";
    // The camera stands 6 units back on z and looks along it at the origin, so the cube there
    // appears at the middle of the picture, (640, 360).
    cam.transform().setPosition({0, 0, -6});
    auto* camera = cam.addComponent<eng::Camera>();
    camera->backgroundColor = {0, 0, 0, 1};
    auto& cube = engine.createObject("Cube");
    cube.addComponent<eng::MeshFilter>()->sharedMesh = eng::Mesh::cube();
    auto* mr = cube.addComponent<eng::MeshRenderer>();
    mr->material().setColor({0.1f, 0.9f, 0.1f, 1});
    auto& enemy = engine.createObject("Enemy");
    enemy.tag = "Enemy";
    enemy.transform().setPosition({2.5f, 0, 0});
    // This object has a collider and no mesh, so anything seen in its place is the shape the
    // window draws for the collider.
    enemy.addComponent<eng::BoxCollider>();
    auto& zone = engine.createObject("Zone");
    zone.transform().setPosition({-2.5f, 0, 0});
    zone.addComponent<eng::BoxCollider>()->isTrigger = true;

    auto w = openWindow();
    Image img = frame(*w);
    Rgb mid = at(img, 640, 360);
    EXPECT_GT(mid.g, 80);
    // Comparing channels instead of exact values leaves the lighting free to darken the colour
    // while still telling green from the rest.
    EXPECT_GT(mid.g, mid.r * 2);
    // The engine's own projection says where the object should appear, so this also checks that
    // the window draws with the same view as the camera reports.
    eng::Vec3 e = camera->worldToScreenPoint({2.5f, 0, 0});
    Rgb shape = at(img, static_cast<int>(e.x), static_cast<int>(e.y));
    EXPECT_GT(shape.r, shape.g * 2) << "an enemy's collider shows as a red shape";
    eng::Vec3 z = camera->worldToScreenPoint({-2.5f, 0, 0});
    Rgb trigger = at(img, static_cast<int>(z.x), static_cast<int>(z.y));
    // The background is pure black, so a sum of 0 means that nothing at all was drawn there.
    EXPECT_EQ(trigger.r + trigger.g + trigger.b, 0) << "trigger volumes stay invisible";

    // Material properties set between frames show in the next picture.
    mr->material().setColor({0.1f, 0.1f, 0.9f, 1});
    Rgb now = at(frame(*w), 640, 360);
    EXPECT_GT(now.b, now.g * 2);
}

TEST_F(WindowTest, TheImmediateOverlayDrawsOverTheCanvases) {
    auto& c = canvas();
    widget(c, "Panel", {0, 0}, {1280, 720}, {0.9f, 0.9f, 0.9f, 1});
    auto w = openWindow();
    // The frame is spelled out because the overlay commands have to be given after the engine's
    // step and before the draw.
    w->pollEvents();
    engine.runFrame(1 / 60.f);
    // The frame's commands stay readable until the next frame's overlay passes.
    auto& overlay = eng::Overlay::of(engine);
    overlay.setColor({0, 0, 0, 0.5f});
    overlay.drawTexture({0, 0, 640, 720}, {});
    w->draw();
    Image img = w->capture();
    w->present();
    Rgb covered = at(img, 100, 360), open = at(img, 1000, 360);
    // 0.9 gives about 230, and half black over it leaves half, 115. The overlay covers x 0 to 639,
    // so column 100 is under it and column 1000 is not.
    EXPECT_NEAR(covered.r, 115, 6);
    EXPECT_NEAR(open.r, 230, 4);
}

// A HUD prompt offers the pick-up once: on a touch screen the interact button
// carries its text and the prompt itself is not drawn.
TEST_F(WindowTest, WithTheTouchControlsUpTheHudPromptGivesWayToTheInteractButton) {
    auto& c = canvas();
    auto* hud = c.addComponent<eng::TouchHud>();
    // The prompt's own image is fully transparent, so white pixels in its box can only be letters.
    auto& prompt = widget(c, "PickupPrompt", {100, 560}, {500, 80}, {0, 0, 0, 0});
    auto* t = prompt.addComponent<eng::Text>();
    t->text = "PICK UP SWORD";
    t->fontSize = 40;
    t->color = eng::Color::white();
    hud->interactPrompts.emplace_back(t);
    // The second argument brings the touch controls up from the start, with no finger needed
    // first; the assertion after the frame confirms it.
    auto w = openWindow(std::nullopt, true);
    auto letters = [](const Image& img) {
        int n = 0;
        for (int y = 560; y < 640; ++y)
            for (int x = 100; x < 600; ++x) {
                Rgb p = at(img, x, y);
                n += p.r > 200 && p.g > 200 && p.b > 200;
            }
        return n;
    };
    Image touch = frame(*w);
    ASSERT_TRUE(w->touchControlsShown());
    const eng::window::TouchLayout* layout = w->touchLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(std::any_of(layout->buttons.begin(), layout->buttons.end(), [](const auto& b) {
        return b.button == eng::window::TouchButton::Interact;
    })) << "the offer is on the interact button";
    EXPECT_EQ(letters(touch), 0) << "and not in the HUD as well";
    // Where the controls do not apply the prompt shows as usual.
    hud->setEnabled(false);
    Image plain = frame(*w);
    ASSERT_FALSE(w->touchControlsShown());
    // The same box must show letters once the controls are gone. This also proves that the earlier
    // count of 0 was not due to a text that cannot be drawn.
    EXPECT_GT(letters(plain), 200);
}

TEST_F(WindowTest, ResizeKeepsTheUiAnchored) {
    auto& c = canvas();
    auto& corner = engine.createObject("Corner", &c);
    auto* rt = corner.addComponent<eng::RectTransform>();
    // Anchors and pivot at the upper right keep the box in that corner: x 1180 to 1279 and y 670
    // to 719 before the resize.
    rt->anchorMin = rt->anchorMax = rt->pivot = {1, 1};
    rt->sizeDelta = {100, 50};
    corner.addComponent<eng::Image>()->color = {1, 0, 0, 1};
    auto w = openWindow();
    Image before = frame(*w);
    EXPECT_GT(at(before, 1275, 715).r, 200);
    w->resize(800, 600);
    Image after;
    // The new size comes through the window system some time later, so frames are run until the
    // engine's screen reports it, at most 50 rounds with 20 ms of waiting in each.
    for (int i = 0; i < 50 && eng::Screen::of(engine).width() != 800; ++i) {
        SDL_Delay(20);
        after = frame(*w);
    }
    // One more frame, so that the picture looked at is drawn wholly at the new size. If the size
    // did not arrive in time, the assertion below stops the test.
    after = frame(*w);
    ASSERT_EQ(eng::Screen::of(engine).width(), 800);
    ASSERT_EQ(after.width, 800);
    // The canvas keeps the reference width, so the corner widget scales with it.
    float k = 800.0f / 1280.0f;
    EXPECT_GT(at(after, 795, 595).r, 200);
    // 800 / 1280 is 0.625, so the box is now 62.5 wide and starts at 737.5. The sample at 733 lies
    // just left of it; an unscaled box would start at 700 and be red there.
    EXPECT_LT(at(after, static_cast<int>(800 - 100 * k - 4), 595).r, 60);
}

TEST_F(WindowTest, AskedSizesOpenAsAskedOrScaledDownToFitTheDisplay) {
    // The virtual display is 1280 x 720.
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    // One factor shrinks both sides: 720 x 1280 is limited by its height, 720 / 1280 = 0.5625,
    // giving 405 x 720, and 2560 x 720 by its width, 0.5, giving 1280 x 360.
    for (Case c :
         {Case{640, 480, 640, 480}, Case{720, 1280, 405, 720}, Case{2560, 720, 1280, 360}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The engine is declared before the window that refers to it, so the window is destroyed
        // first at the end of the round.
        eng::Engine local;
        eng::window::WindowOptions o;
        o.interactive = false;
        o.audio = false;
        o.width = c.width;
        o.height = c.height;
        eng::window::GameWindow w(local, o);
        std::string error;
        ASSERT_TRUE(w.open(error)) << error;
        eng::Vec2 screen = eng::Screen::of(local).size();
        EXPECT_NEAR(screen.x, c.wantWidth, 1);
        EXPECT_NEAR(screen.y, c.wantHeight, 1);
    }
}

// SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value on
// error, so just 1 will do.
void push(SDL_Event e) {
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST_F(WindowTest, ClicksPressButtonsAndKeysFeedTheAxes) {
    auto& c = canvas();
    auto& b = widget(c, "Go", {100, 100}, {200, 80}, {0.2f, 0.4f, 0.8f, 1});
    int presses = 0;
    b.addComponent<eng::Button>()->addClickListener([&] { ++presses; });
    auto w = openWindow();
    // A first frame lays out and draws the button before the click arrives.
    frame(*w);

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = w->windowId();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 150;
    // Row 590 counted from the top is y 130 counted from the bottom, inside the button's 100 to
    // 179.
    e.button.y = 720 - 130; // window rows go down
    push(e);
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
    // SDL_Event is a union, so the mouse fields left in it would be read as parts of the key event
    // if it were not cleared.
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_d;
    push(e);
    e.key.keysym.sym = SDLK_SPACE;
    push(e);
    // All four events are taken in this one frame: a press and release in the same poll still make
    // one click, and the keys, which get no release, are read as held.
    frame(*w);
    EXPECT_EQ(presses, 1);
    auto& in = eng::Input::of(engine);
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), 1);
    EXPECT_TRUE(in.buttonDown("X")) << "Space jumps";
    EXPECT_TRUE(in.buttonDown("Submit")) << "and presses in menus";

    // A press that ends off the button presses nothing.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 150;
    e.button.y = 590;
    push(e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.x = 900;
    push(e);
    // Down at x 150 is on the button and up at x 900 is far past its right edge at 299, so the
    // count stays at 1.
    frame(*w);
    EXPECT_EQ(presses, 1);
}

TEST_F(WindowTest, FocusSendsTheBackgroundNotificationOnlyWhenAPersonPlays) {
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "scripted");
        eng::Engine local;
        eng::window::WindowOptions o;
        o.interactive = interactive;
        o.audio = false;
        eng::window::GameWindow w(local, o);
        std::string error;
        ASSERT_TRUE(w.open(error)) << error;
        // Let the window's own start-up events (the first focus) arrive first.
        for (int i = 0; i < 5; ++i) {
            // Real focus events may still be on their way from the window system; taken later,
            // they could undo the pause that the test checks.
            SDL_Delay(20);
            w.pollEvents();
        }
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = w.windowId();
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        push(e);
        w.pollEvents();
        // The expected value is the flag itself: the engine pauses when interactive is on and runs
        // on when it is off. Regaining the focus must leave it running in both cases.
        EXPECT_EQ(local.applicationPaused(), interactive);
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        push(e);
        w.pollEvents();
        EXPECT_FALSE(local.applicationPaused());
    }
}

TEST_F(WindowTest, AFullScreenAdCoversTheGameAndTakesTheClick) {
    eng::AdSdkStandInConfig cfg;
    cfg.initLatencySeconds = 0;
    cfg.units.interstitial = "0123456789abcdef";
    cfg.of(eng::AdFormat::Interstitial).loadLatencySeconds = 0;
    // Long enough that the ad is still up for the few frames of this test, while the zero
    // latencies above spare it the waiting.
    cfg.of(eng::AdFormat::Interstitial).onScreenSeconds = 30;
    auto sdk = eng::AdSdkStandIn::create(engine, cfg);
    // Registered with the engine before the window opens, so the SDK can be found there once
    // drawing starts.
    engine.provide<eng::AdSdk>(sdk);
    auto& c = canvas();
    widget(c, "Game", {0, 0}, {1280, 720}, {0.1f, 0.5f, 0.1f, 1});
    std::vector<std::string> trace;
    eng::Trace::enable(true);
    eng::Trace::setSink([&](const std::string& l) { trace.push_back(l); });

    auto w = openWindow();
    sdk->setSdkKey(std::string(86, 'k'));
    sdk->initializeSdk();
    // Even without latency the SDK's work is carried forward by the engine's frames, so a few are
    // run before an ad is asked for.
    for (int i = 0; i < 5; ++i)
        frame(*w);
    sdk->loadInterstitial(cfg.units.interstitial);
    // Stops as soon as the ad is ready, or after five frames, in which case the assertion below
    // fails.
    for (int i = 0; i < 5 && !sdk->isInterstitialReady(cfg.units.interstitial); ++i)
        frame(*w);
    ASSERT_TRUE(sdk->isInterstitialReady(cfg.units.interstitial));
    // The picture before the ad fixes the starting point: the game's green is about 128 over the
    // whole screen, so a value under 40 later means that it is covered.
    Rgb game = at(frame(*w), 640, 360);
    EXPECT_GT(game.g, 100);
    sdk->showInterstitial(cfg.units.interstitial);
    frame(*w);
    Image shown = frame(*w);
    // One sample falls on the ad's bright card and the other near the left edge of the screen,
    // where the ad must hide the game too.
    Rgb card = at(shown, 640, 250), edge = at(shown, 20, 360);
    EXPECT_GT(card.r, 200);
    EXPECT_LT(edge.g, 40) << "the ad covers the game";

    // The tap lands on the card sampled above, in the same coordinates, and a frame then passes it
    // on.
    w->tap({640, 250});
    frame(*w);
    bool clicked = false;
    for (const auto& l : trace)
        clicked |= l.find("ad click interstitial") != std::string::npos;
    // The sink refers to the local trace list, so it has to be taken out before that list goes
    // away.
    eng::Trace::setSink({});
    eng::Trace::enable(false);
    EXPECT_TRUE(clicked);
    sdk->shutdown();
}

} // namespace
