// Every screen of the game laid out on phones held upright and sideways. A
// screen's widgets and each panel over it (anything with its own keys and pad
// navigation: options, pause, completion ...) form layers. Within a layer no
// shown widget partly covers another; a panel may lie over the layers behind
// it but never over part of a button there (a half-hidden button reads as one
// of the panel's); nothing leaves the screen; every text fits its box in the
// window's font; over play the touch controls keep clear of the HUD.
#include "game/game_run.h"
#include "platform/core/screen.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/navigation.h"
#include "platform/ui/touch_hud.h"
#include "platform/window/game_window.h"
#include "platform/window/text_layout.h"
#include "platform/window/touch_controls.h"

#include <SDL_ttf.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace {

using eng::Rect;
using eng::Vec2;
using eng::Vec3;

struct Widget {
    eng::GameObject* object;
    Rect rect; // a text's: where its letters are drawn (in its box)
    Rect box;  // its RectTransform's
    int layer; // index into ScreenLayout::layers_, in drawing order
};

struct Layer {
    eng::GameObject* root; // the panel (or the canvas) it belongs to
    Rect rect;
    bool drawn; // the panel has a picture of its own, hiding what is behind
};

bool overlap(Rect a, Rect b) {
    const float e = 0.5f; // touching edges are apart
    return a.x + e < b.x + b.width && b.x + e < a.x + a.width && a.y + e < b.y + b.height &&
           b.y + e < a.y + a.height;
}

bool contains(Rect outer, Rect inner) {
    const float e = 0.5f;
    return inner.x >= outer.x - e && inner.y >= outer.y - e &&
           inner.x + inner.width <= outer.x + outer.width + e &&
           inner.y + inner.height <= outer.y + outer.height + e;
}

bool same(Rect a, Rect b) {
    return std::fabs(a.x - b.x) < 0.5f && std::fabs(a.y - b.y) < 0.5f &&
           std::fabs(a.width - b.width) < 0.5f && std::fabs(a.height - b.height) < 0.5f;
}

std::string describe(const eng::GameObject& o, Rect r) {
    std::ostringstream s;
    s << eng::objectPath(o) << " [" << r.x << ", " << r.y << " " << r.width << "x" << r.height
      << "]";
    return s.str();
}

std::string describe(const Widget& w) {
    return describe(*w.object, w.rect);
}

// The window's font, opened at each pixel size asked for.
class Fonts {
public:
    Fonts() { ready_ = TTF_Init() == 0; }
    ~Fonts() {
        for (auto& [px, f] : fonts_)
            if (f) TTF_CloseFont(f);
        if (ready_) TTF_Quit();
    }
    // The size `s` takes drawn at `px` pixels wrapped at `wrap` (0: one
    // line), as the window draws it.
    Vec2 size(const std::string& s, int px, int wrap) {
        TTF_Font*& f = fonts_[px];
        if (!f && ready_) f = TTF_OpenFont(eng::window::WindowOptions{}.fontFile.c_str(), px);
        if (!f) return {-1, -1};
        eng::window::TextLines t = eng::window::layoutText(f, s, wrap);
        if (t.width <= 0) return {-1, -1};
        return {static_cast<float>(t.width), static_cast<float>(t.height)};
    }

private:
    bool ready_ = false;
    std::map<int, TTF_Font*> fonts_;
};

class ScreenLayout : public GameRun, public ::testing::WithParamInterface<Vec2> {
protected:
    Vec2 screen() const { return GetParam(); }
    void open(const std::string& scene) {
        if (!engine) start();
        eng::Screen::of(*engine).setSize(static_cast<int>(screen().x),
                                         static_cast<int>(screen().y));
        engine->loadSceneNow(scene);
        frames(2);
    }
    void show(const std::string& path, bool on = true) {
        eng::GameObject* o = eng::findObjectByPath(*engine, path);
        ASSERT_NE(o, nullptr) << path;
        o->setActive(on);
        frames(1);
    }
    void setText(const std::string& path, const std::string& text) {
        eng::GameObject* o = eng::findObjectByPath(*engine, path);
        ASSERT_NE(o, nullptr) << path;
        o->getComponent<eng::Text>()->text = text;
    }

    // The shown widgets of the overlay canvases, in drawing order, with the
    // layers they belong to. Pictures stretched over the whole screen (the
    // splash, the hit flash) are backgrounds, not widgets.
    std::vector<Widget> widgets() {
        std::vector<Widget> out;
        layers_.clear();
        const Vec2 s = screen();
        std::function<void(eng::GameObject&, int)> walk = [&](eng::GameObject& o, int layer) {
            if (!o.activeInHierarchy() || !eng::canvasesShown(o)) return;
            auto* text = o.getComponent<eng::Text>();
            auto* image = o.getComponent<eng::Image>();
            const Rect box = eng::screenRectOf(o, s);
            Rect r = box;
            if (text && !text->text.empty()) r = drawnText(*text, box);
            if (layer < 0 || o.getComponent<eng::MenuNavigation>()) {
                layers_.push_back({&o, r, image && image->color.a > 0});
                layer = static_cast<int>(layers_.size()) - 1;
            }
            bool drawn = (text && !text->text.empty()) || (image && image->color.a > 0);
            bool background = image && !text && contains(r, {0, 0, s.x, s.y});
            if (drawn && !background && r.width > 0 && r.height > 0)
                out.push_back({&o, r, box, layer});
            for (const auto& c : o.children())
                walk(*c, layer);
        };
        for (eng::Canvas* c : eng::overlayCanvasesInOrder(*engine))
            walk(c->gameObject(), -1);
        return out;
    }

    void expectLaidOut(const std::string& what, const std::vector<Widget>& ws) {
        SCOPED_TRACE(what);
        const Vec2 s = screen();
        ASSERT_FALSE(ws.empty());
        for (const Widget& w : ws)
            EXPECT_TRUE(contains({0, 0, s.x, s.y}, w.rect)) << describe(w) << " leaves the screen";
        for (std::size_t i = 0; i < ws.size(); ++i)
            for (std::size_t j = i + 1; j < ws.size(); ++j) {
                const Widget& a = ws[i];
                const Widget& b = ws[j];
                if (a.layer != b.layer) continue;
                if (b.object->isDescendantOf(*a.object) || a.object->isDescendantOf(*b.object))
                    continue;
                if (same(a.box, b.box)) continue; // one layer on another on purpose
                EXPECT_FALSE(overlap(a.rect, b.rect)) << describe(a) << " and " << describe(b);
            }
        for (const Widget& w : ws) {
            if (!w.object->getComponent<eng::Button>()) continue;
            for (std::size_t l = w.layer + 1; l < layers_.size(); ++l) {
                const Layer& panel = layers_[l];
                if (!panel.drawn || w.object->isDescendantOf(*panel.root)) continue;
                EXPECT_TRUE(contains(panel.rect, w.box) || !overlap(panel.rect, w.box))
                    << describe(*panel.root, panel.rect) << " hides part of " << describe(w);
            }
        }
        for (const Widget& w : ws)
            expectTextFits(w);
    }

    // Drawn as the window draws it: at the font size times the canvas scale,
    // wrapped inside the box when it is at least two letters wide, placed in
    // the box by its alignment.
    Rect drawnText(const eng::Text& text, Rect box) {
        float scale = eng::rootCanvasOf(text.gameObject())->scaleFactor(screen());
        int px = static_cast<int>(std::lround(text.fontSize * scale));
        Vec2 d = fonts_.size(text.text, px, eng::window::wrapWidth(box.width, px));
        if (d.x < 0) {
            ADD_FAILURE() << "the window's font does not draw \"" << text.text << "\"";
            return box;
        }
        int col = static_cast<int>(text.alignment) % 3, row = static_cast<int>(text.alignment) / 3;
        float x = col == 0   ? box.x
                  : col == 1 ? box.x + (box.width - d.x) / 2
                             : box.x + box.width - d.x;
        float y = row == 0   ? box.y + box.height - d.y
                  : row == 1 ? box.y + (box.height - d.y) / 2
                             : box.y;
        return {x, y, d.x, d.y};
    }
    void expectTextFits(const Widget& w) {
        auto* text = w.object->getComponent<eng::Text>();
        if (!text || text->text.empty()) return;
        EXPECT_TRUE(contains(w.box, w.rect))
            << "\"" << text->text << "\" takes " << describe(*w.object, w.rect)
            << ", more than its box " << describe(*w.object, w.box);
    }

    std::vector<Layer> layers_;
    Fonts fonts_;
};

TEST_P(ScreenLayout, FrontEndScreens) {
    struct Case {
        const char* scene;
        std::vector<const char*> presses;
    };
    const Case cases[] = {
        {"Startup", {}},
        {"MainMenu", {}},
        {"MainMenu", {"Canvas/OptionsButton"}},
        {"MainMenu", {"Canvas/InfoButton"}},
        {"modes", {}},
        {"career", {}},
        {"career", {"Canvas/Pages/Page1/NextButton"}},
        {"career", {"Canvas/Pages/Page1/NextButton", "Canvas/Pages/Page2/NextButton"}},
        {"career",
         {"Canvas/Pages/Page1/NextButton", "Canvas/Pages/Page2/NextButton",
          "Canvas/Pages/Page3/NextButton"}},
        {"story", {}},
        {"story", {"Canvas/Pages/Page1/NextButton", "Canvas/Pages/Page2/NextButton"}},
    };
    for (const Case& c : cases) {
        open(c.scene);
        std::string what = c.scene;
        for (const char* p : c.presses) {
            press(p);
            frames(1);
            what += std::string(" > ") + p;
        }
        expectLaidOut(what, widgets());
    }
}

TEST_P(ScreenLayout, WonAndLockedLevelButtons) {
    // Every level won with its stars shown, and (on the story screen) all locked.
    start();
    for (int n = 2; n <= 49; ++n)
        prefs->setInt("level" + std::to_string(n), n);
    open("career");
    for (int n = 1; n <= 8; ++n)
        show("Canvas/Pages/Page1/Level" + std::string(n < 10 ? "0" : "") + std::to_string(n) +
             "/Stars");
    expectLaidOut("career, all won", widgets());
    open("story");
    expectLaidOut("story, unlocked", widgets());
}

TEST_P(ScreenLayout, LevelHudAndPanelsWithTheTouchControls) {
    play("career", 0);
    open("GamePlay");
    // Both prompts on offer at once: the most the HUD shows in play.
    for (const char* p : {"HUD/PickupPrompt", "HUD/ActionPrompt"}) {
        setText(p, "Pick up Sword (20 ATK)");
        show(p);
    }
    std::vector<Widget> hud = widgets();
    expectLaidOut("play", hud);

    // The touch controls, with the widest interact bar there can be, over
    // what the HUD draws while they show (its prompts give way to that bar).
    auto* touchHud =
        eng::findObjectByPath(*engine, "HUD/TouchControls")->getComponent<eng::TouchHud>();
    ASSERT_NE(touchHud, nullptr);
    ASSERT_FALSE(touchHud->interactPrompts.empty());
    std::erase_if(hud, [&](const Widget& w) {
        for (const auto& prompt : touchHud->interactPrompts)
            if (prompt && &prompt->gameObject() == w.object) return true;
        return false;
    });
    auto touch = eng::window::touchLayout(screen(), screen().x);
    Rect stick = {touch.stickHome.x - touch.stickRadius - touch.knobRadius,
                  touch.stickHome.y - touch.stickRadius - touch.knobRadius,
                  2 * (touch.stickRadius + touch.knobRadius),
                  2 * (touch.stickRadius + touch.knobRadius)};
    std::vector<Rect> controls{stick};
    for (const auto& b : touch.buttons)
        controls.push_back(b.rect);
    for (Rect c : controls)
        for (const Widget& w : hud)
            EXPECT_FALSE(overlap(c, w.rect)) << "a touch control covers " << describe(w);

    for (const char* prompt : {"HUD/PickupPrompt", "HUD/ActionPrompt"})
        show(prompt, false);
    press("HUD/PauseButton");
    frames(1);
    expectLaidOut("paused", widgets());
    press("HUD/PausePanel/ResumeButton");
    frames(1);
    // The longest texts the panels get in play.
    setText("HUD/CompletePanel/TimeText", "Time 59:59");
    setText("HUD/CompletePanel/KillsText", "Kills 25");
    setText("HUD/CompletePanel/DamageText", "Damage taken 100");
    for (const char* panel : {"HUD/ContinuePanel", "HUD/CompletePanel", "HUD/GameOverPanel"}) {
        show(panel);
        expectLaidOut(panel, widgets());
        show(panel, false);
    }
    // The last level of a mode also offers the way to the modes and the menu.
    show("HUD/CompletePanel");
    show("HUD/CompletePanel/GameComplete");
    expectLaidOut("last level complete", widgets());
}

// The title screen's hero, as the menu camera sees him: wholly on screen and
// clear of the buttons and the title, beside them held sideways and between
// them held upright.
TEST_P(ScreenLayout, TheTitleHeroStandsClearOfTheMenu) {
    open("MainMenu");
    frames(2);
    eng::Camera* cam = eng::Camera::main(*engine);
    ASSERT_NE(cam, nullptr);
    eng::GameObject* hero = engine->find("Backdrop/Hero");
    ASSERT_NE(hero, nullptr);
    const eng::Transform& t = hero->transform();
    // His outline: feet, head and both shoulders' width.
    float height = 1.8f * t.lossyScale().y;
    Vec3 base = t.position();
    std::vector<Vec2> outline;
    for (Vec3 p : {base, base + Vec3{0, height, 0}, base + Vec3{-0.45f, height * 0.8f, 0},
                   base + Vec3{0.45f, height * 0.8f, 0}}) {
        Vec3 s = cam->worldToScreenPoint(p);
        ASSERT_GT(s.z, 0);
        outline.push_back({s.x, s.y});
    }
    Rect seen{outline[0].x, outline[0].y, 0, 0};
    for (Vec2 p : outline) {
        float x1 = std::max(seen.x + seen.width, p.x), y1 = std::max(seen.y + seen.height, p.y);
        seen.x = std::min(seen.x, p.x);
        seen.y = std::min(seen.y, p.y);
        seen.width = x1 - seen.x;
        seen.height = y1 - seen.y;
    }
    const Vec2 s = screen();
    EXPECT_TRUE(contains({0, 0, s.x, s.y}, seen)) << "the hero leaves the screen";
    EXPECT_GT(seen.height, s.y * 0.25f) << "the hero is too small to see";
    for (const Widget& w : widgets()) {
        if (!w.object->getComponent<eng::Button>() && w.object->name != "Title") continue;
        EXPECT_FALSE(overlap(seen, w.rect)) << "the hero stands behind " << describe(w);
    }
}

// 16:9 both ways, and a tall phone's 19.5:9 both ways.
INSTANTIATE_TEST_SUITE_P(Phones, ScreenLayout,
                         ::testing::Values(Vec2{720, 1280}, Vec2{1280, 720}, Vec2{1080, 2340},
                                           Vec2{2340, 1080}),
                         [](const auto& info) {
                             std::ostringstream s;
                             s << (info.param.x < info.param.y ? "Upright" : "Sideways")
                               << static_cast<int>(info.param.x) << "x"
                               << static_cast<int>(info.param.y);
                             return s.str();
                         });

} // namespace
