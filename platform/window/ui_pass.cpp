// The UI: widgets of the overlay canvases in sorting order (and of
// world-space canvases, called from the transparent pass), then the
// immediate-mode overlay.
#include "platform/core/screen.h"
#include "platform/ui/canvas.h"
#include "platform/ui/overlay.h"
#include "platform/window/frame_internal.h"

#include <algorithm>
#include <cmath>

namespace eng::window {

namespace {

// Alpha is multiplied too, so a see-through tint also fades what it is applied to.
Color mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Maps pixels with the origin at the bottom left to clip space: for w = 800, x = 0 gives -1, 400
// gives 0 and 800 gives 1.
Mat4 ortho(float w, float h) {
    Mat4 m;
    m.at(0, 0) = 2 / w;
    m.at(1, 1) = 2 / h;
    m.at(2, 2) = -1;
    m.at(0, 3) = -1;
    m.at(1, 3) = -1;
    return m;
}

// What a button's name says it does, for its icon.
enum class Icon { None, Play, Pause, Back, Sound, Mute, Lock, Check, Previous, Next };

// The match is on the object's exact name, so renaming a button in a scene costs it its icon.
Icon iconOf(const GameObject& o, const Button& b) {
    const std::string& n = o.name;
    if (n == "PauseButton") return Icon::Pause;
    if (n == "PlayButton" || n == "ResumeButton") return Icon::Play;
    if (n == "BackButton" || n == "HomeButton") return Icon::Back;
    if (n == "PreviousButton") return Icon::Previous;
    if (n == "NextButton") return Icon::Next;
    if (n == "SoundOnButton") return Icon::Sound;
    if (n == "SoundOffButton") return Icon::Mute;
    (void)b;
    return Icon::None;
}

// A level button whose stars row is shown has been won.
bool isWon(const GameObject& o) {
    // activeSelf looks at the row's own switch, not its parents'; an object where no such row is
    // found counts as not won.
    const GameObject* stars = o.find("Stars");
    return stars && stars->activeSelf();
}

// Tells a panel from a plain coloured image: one active direct child is enough, whatever
// components it has.
bool hasWidgets(const GameObject& o) {
    for (const auto& ch : o.children())
        if (ch->activeSelf()) return true;
    return false;
}

} // namespace

void FrameRenderer::Impl::triangle(Vec2 a, Vec2 b, Vec2 c, Color col) {
    // The batch has to be set up for `white` before the vertices go in; the corners differ only in
    // position, so the fill is one flat colour.
    use(white, false);
    batch.push_back({a.x, a.y, 0, 0, 0, col.r, col.g, col.b, col.a});
    batch.push_back({b.x, b.y, 0, 0, 0, col.r, col.g, col.b, col.a});
    batch.push_back({c.x, c.y, 0, 0, 0, col.r, col.g, col.b, col.a});
}

// Icons drawn from shapes in a square `box`, in `c`.
void FrameRenderer::Impl::icon(int kind, Rect box, Color c) {
    // Only the width is used as the size, so a box that is not square gives an icon that does not
    // fill it. In the shapes below (0, 0) is the lower left corner and (1, 1) the upper right.
    const float s = box.width, x = box.x, y = box.y;
    auto at = [&](float u, float v) { return Vec2{x + u * s, y + v * s}; };
    switch (static_cast<Icon>(kind)) {
    case Icon::Play:
        triangle(at(0.25f, 0.15f), at(0.85f, 0.5f), at(0.25f, 0.85f), c);
        break;
    case Icon::Pause:
        roundRect({x + s * 0.22f, y + s * 0.15f, s * 0.2f, s * 0.7f}, c, s * 0.05f);
        roundRect({x + s * 0.58f, y + s * 0.15f, s * 0.2f, s * 0.7f}, c, s * 0.05f);
        break;
    case Icon::Previous:
    case Icon::Next: {
        // A chevron pointing right; "previous" is its mirror image.
        const bool left = static_cast<Icon>(kind) == Icon::Previous;
        // Mirroring turns u into 1 - u: the tip at 0.77 lands at 0.23 for "previous", while
        // heights stay as they are.
        auto pt = [&](float u, float v) { return at(left ? 1 - u : u, v); };
        const Vec2 a = pt(0.3f, 0.14f), b = pt(0.47f, 0.14f), tip = pt(0.77f, 0.5f),
                   d = pt(0.47f, 0.86f), e = pt(0.3f, 0.86f), in = pt(0.6f, 0.5f);
        // The first two triangles form the lower arm, the other two the upper. Both arms are 0.17
        // of the box wide, measured across.
        triangle(a, b, tip, c);
        triangle(a, tip, in, c);
        triangle(in, tip, d, c);
        triangle(in, d, e, c);
        break;
    }
    case Icon::Back:
        triangle(at(0.12f, 0.5f), at(0.5f, 0.85f), at(0.5f, 0.15f), c);
        roundRect({x + s * 0.45f, y + s * 0.38f, s * 0.43f, s * 0.24f}, c, s * 0.04f);
        break;
    case Icon::Sound:
    case Icon::Mute:
        roundRect({x + s * 0.1f, y + s * 0.35f, s * 0.22f, s * 0.3f}, c, s * 0.03f);
        triangle(at(0.18f, 0.5f), at(0.55f, 0.88f), at(0.55f, 0.12f), c);
        if (static_cast<Icon>(kind) == Icon::Sound) {
            roundRect({x + s * 0.66f, y + s * 0.38f, s * 0.08f, s * 0.24f}, c, s * 0.04f);
            roundRect({x + s * 0.8f, y + s * 0.28f, s * 0.08f, s * 0.44f}, c, s * 0.04f);
        } else {
            Color red{0.95f, 0.3f, 0.25f, c.a};
            // Each bar of the cross is a quad made of two triangles; the red keeps the caller's
            // alpha so it fades with the rest.
            triangle(at(0.62f, 0.3f), at(0.68f, 0.24f), at(0.94f, 0.7f), red);
            triangle(at(0.62f, 0.3f), at(0.94f, 0.7f), at(0.88f, 0.76f), red);
            triangle(at(0.62f, 0.7f), at(0.88f, 0.24f), at(0.94f, 0.3f), red);
            triangle(at(0.62f, 0.7f), at(0.94f, 0.3f), at(0.68f, 0.76f), red);
        }
        break;
    case Icon::Lock: {
        Color dark{0.1f, 0.1f, 0.14f, c.a};
        // The order makes the shape: a filled arch, a dark hole in it, then the body over the
        // lower ends of both, and the keyhole on top.
        roundRect({x + s * 0.26f, y + s * 0.5f, s * 0.48f, s * 0.42f}, c, s * 0.24f);
        roundRect({x + s * 0.36f, y + s * 0.5f, s * 0.28f, s * 0.3f}, dark, s * 0.14f);
        roundRect({x + s * 0.15f, y + s * 0.08f, s * 0.7f, s * 0.52f}, c, s * 0.1f);
        roundRect({x + s * 0.45f, y + s * 0.2f, s * 0.1f, s * 0.2f}, dark, s * 0.05f);
        break;
    }
    case Icon::Check: // a tick in a gold disc
    {
        // Only the alpha of `c` is used here; the disc and tick have their own colours.
        const Color gold{1, 0.8f, 0.22f, c.a}, ink{0.12f, 0.1f, 0.06f, c.a};
        roundRect(box, {0, 0, 0, 0.35f * c.a}, s / 2);
        roundRect({x + s * 0.06f, y + s * 0.06f, s * 0.88f, s * 0.88f}, gold, s * 0.44f);
        // Two strokes: down to the bottom point, then up to the right.
        auto stroke = [&](Vec2 a, Vec2 b, float w) {
            Vec2 d{b.x - a.x, b.y - a.y};
            float len = std::sqrt(d.x * d.x + d.y * d.y);
            // A vector across the stroke, half its width long: from (0, 0) to (3, 4) with w = 2 it
            // is (-0.8, 0.6). The two ends must differ, since the length divides.
            Vec2 n{-d.y / len * w / 2, d.x / len * w / 2};
            triangle({a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, ink);
            triangle({a.x + n.x, a.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}, ink);
        };
        stroke(at(0.26f, 0.52f), at(0.44f, 0.32f), s * 0.13f);
        // Starts a little before the first stroke's end so that the two overlap and the corner has
        // no notch.
        stroke(at(0.4f, 0.3f), at(0.76f, 0.7f), s * 0.13f);
        break;
    }
    case Icon::None:
        break;
    }
}

void FrameRenderer::Impl::drawWidgets(GameObject& canvasObject,
                                      const std::function<Rect(const GameObject&)>& rectOf,
                                      float scale, const PointerState& pointer) {
    // Overlay widgets get their looks; world-space ones stay plain.
    const bool styled = !widgetsInScene;
    // Draws an object, then its children over it, depth first. An early return drops the whole
    // subtree, not just the object. The lambda receives itself as `self` because it cannot name
    // itself while it is being defined.
    auto walk = [&](auto& self, GameObject& o, float alphaScale) -> void {
        if (!o.activeInHierarchy()) return;
        if (auto* nested = o.getComponent<Canvas>(); nested && !nested->enabled()) return;
        if (styled &&
            std::find(pointer.hidden.begin(), pointer.hidden.end(), &o) != pointer.hidden.end())
            return;
        Rect r = rectOf(o);
        auto* button = o.getComponent<Button>();
        Color tint = button && button->enabled() ? buttonTint(*button, pointer) : Color::white();
        auto* sl = o.getComponent<Slider>();
        // A disabled slider or image is treated as absent from here on, so the tests below need
        // only check for null.
        if (sl && !sl->enabled()) sl = nullptr;
        auto* img = o.getComponent<Image>();
        if (img && !img->enabled()) img = nullptr;
        // A slider that cannot be moved and carries its own image is a
        // gauge (a health bar): the image cut to the value's share from
        // the left. Otherwise the image is the slider's background.
        const bool gauge = sl && img && !sl->interactable;
        const Component* widget = button ? static_cast<const Component*>(button) : sl;
        // `widget` is tested first because `focused` may be null as well: without that, an object
        // with neither button nor slider would match when nothing has the focus.
        if (styled && widget && widget == pointer.focused) {
            // The keyboard and pad focus: a bright rim round the widget.
            const float g = 5 * scale;
            // Drawn before the widget so that only the edge shows. The extra 3 * scale at the
            // bottom makes up for the shadow buttonLook puts there: at scale 1 a 200 by 60 button
            // gets a rim 210 by 73.
            roundRect({r.x - g, r.y - g - 3 * scale, r.width + 2 * g, r.height + 2 * g + 3 * scale},
                      {0.55f, 0.88f, 1, alphaScale}, std::min(r.width, r.height) * 0.22f + g);
        }
        if (img) {
            Color c = mul(img->color, tint);
            c.a *= alphaScale;
            GLuint tex = texture(img->sprite);
            // The first match wins: a gauge goes by the slider's value even if the image has a
            // fill of its own, and the drawn looks further down apply only to images without a
            // sprite.
            if (gauge)
                filledImage(r, c, tex, FillMethod::Horizontal, sl->normalizedValue());
            else if (img->imageType == ImageType::Filled)
                filledImage(r, c, tex, img->fillMethod, img->fillAmount());
            else if (styled && !img->sprite && o.name == "Lock" && !button)
                icon(static_cast<int>(Icon::Lock),
                     {r.center().x - std::min(r.width, r.height) / 2,
                      r.center().y - std::min(r.width, r.height) / 2, std::min(r.width, r.height),
                      std::min(r.width, r.height)},
                     {0.85f, 0.87f, 0.92f, c.a});
            else if (styled && button && !img->sprite) {
                // A won level wears a gold rim round its face.
                if (isWon(o)) {
                    const float g = 4 * scale;
                    roundRect({r.x - g, r.y - g, r.width + 2 * g, r.height + 2 * g},
                              {1, 0.8f, 0.22f, c.a}, std::min(r.width, r.height) * 0.22f + g);
                }
                buttonLook(r, c, *button, pointer, scale);
            } else if (styled && !img->sprite && hasWidgets(o) && c.a >= 0.5f && !coversScreen(r))
                panelLook(r, c, scale); // a full-screen backdrop keeps square edges
            else
                rect(r, c, tex);
        }
        Icon ic = styled && button && img && !img->sprite ? iconOf(o, *button) : Icon::None;
        bool iconOnly = false;
        if (ic != Icon::None) {
            // Alone on a square button; before the label on a wide one; a
            // lock over a locked level's number.
            bool wide = r.width >= r.height * 1.6f;
            // A 200 by 60 button counts as wide, since 200 is at least 96, and gets an icon of
            // 25.2; a 60 by 60 one gets 30, centred.
            float side = std::min(r.width, r.height) * (wide ? 0.42f : 0.5f);
            bool square = r.width < r.height * 1.6f;
            // The same 2 * scale that buttonLook lowers a pressed face by; the two must agree or
            // the icon slides on the button.
            float down = pointer.pressed == button && pointer.hovered == button ? 2 * scale : 0;
            Rect box =
                square && ic != Icon::Lock ? Rect{r.x + (r.width - side) / 2,
                                                  r.y + (r.height - side) / 2 - down, side, side}
                : ic == Icon::Lock
                    ? Rect{r.x + r.width - side * 1.05f, r.y + r.height - side * 1.05f, side, side}
                    : Rect{r.x + side * 0.3f, r.y + (r.height - side) / 2 - down, side, side};
            Color ink{1, 1, 1, alphaScale * (button->canPress() ? 0.95f : 0.8f)};
            icon(static_cast<int>(ic), box, ink);
            // Remembered for the loop over the children, which then leaves out a short text label.
            iconOnly = square && ic != Icon::Lock;
        }
        if (styled && button && img && !img->sprite && isWon(o)) {
            // ... and a tick on its upper left corner.
            const float side = std::min(r.width, r.height) * 0.3f;
            // Sticks out by 0.3 of its side to the left and above: on a 100 by 100 button the side
            // is 30, and the box runs from x - 9 to x + 21 and up to 9 above the top.
            icon(static_cast<int>(Icon::Check),
                 {r.x - side * 0.3f, r.y + r.height - side * 0.7f, side, side},
                 {1, 1, 1, alphaScale});
        }
        if (sl && !gauge) {
            float t = sl->normalizedValue();
            // Never thinner than 4 pixels: a slider 10 high would otherwise get a track of 3.
            float track = std::max(4.0f, r.height * 0.3f);
            Rect bar{r.x, r.y + (r.height - track) / 2, r.width, track};
            Color dim = sl->interactable ? Color{1, 1, 1, 1} : Color{0.5f, 0.5f, 0.5f, 0.7f};
            rect(bar, mul({0.15f, 0.15f, 0.18f, 0.9f}, dim));
            rect({bar.x, bar.y, bar.width * t, bar.height}, mul({0.3f, 0.6f, 1, 1}, dim));
            float k = r.height;
            // Centred on the value, so at either end half the handle lies outside the rect: for a
            // height of 40 it is 20 wide and reaches 10 beyond.
            rect({r.x + r.width * t - k / 4, r.y, k / 2, k}, mul({0.95f, 0.95f, 0.95f, 1}, dim));
        }
        float childAlpha = alphaScale;
        // Fades what lies on a button that cannot be pressed, such as its label. The factor is
        // passed down and multiplies, so a second such button inside would be at 0.3025. The
        // object's own text below still uses alphaScale.
        if (button && button->enabled() && !button->canPress()) childAlpha *= 0.55f;
        if (auto* tx = o.getComponent<Text>(); tx && tx->enabled()) {
            Color c = tx->color;
            c.a *= alphaScale;
            text(tx->text, r, tx->fontSize * scale, c, tx->alignment);
        }
        for (const auto& ch : o.children()) {
            // A square icon button's short label ("II") gives way to its icon.
            if (iconOnly)
                if (auto* t = ch->getComponent<Text>(); t && t->text.size() <= 2) continue;
            // A child skipped above is left out along with everything under it.
            self(self, *ch, childAlpha);
        }
    };
    walk(walk, canvasObject, 1.0f);
}

bool FrameRenderer::Impl::coversScreen(Rect r) const {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Half a pixel of slack on each side absorbs rounding from the scaling: on a width of 1920, a
    // rect from 0.4 to 1919.6 still covers it.
    return r.x <= 0.5f && r.y <= 0.5f && r.x + r.width >= w - 0.5f && r.y + r.height >= h - 0.5f;
}

void FrameRenderer::Impl::buttonLook(Rect r, Color c, const Button& b, const PointerState& p,
                                     float scale) {
    const float radius = std::min(r.width, r.height) * 0.22f;
    // A press shows only while the pointer is still over the button; sliding off raises the face
    // again.
    const bool down = p.pressed == &b && p.hovered == &b;
    const float lift = down ? 0 : 3 * scale;
    // The shadow goes first and the face covers most of it, leaving a strip 3 * scale high below a
    // raised button.
    roundRect({r.x, r.y - lift, r.width, r.height}, {0, 0, 0, 0.35f * c.a}, radius);
    Rect face{r.x, r.y - (down ? 2 * scale : 0), r.width, r.height};
    roundRect(face, c, radius, 2.5f * scale);
    if (!down) // the light catches the upper half
        roundRect({face.x + 3 * scale, face.y + face.height * 0.5f, face.width - 6 * scale,
                   face.height * 0.5f - 3 * scale},
                  {1, 1, 1, 0.13f * c.a}, radius * 0.8f);
}

void FrameRenderer::Impl::panelLook(Rect r, Color c, float scale) {
    // Panels are opaque: nothing behind shows through them.
    const float radius = 18 * scale;
    roundRect({r.x + 4 * scale, r.y - 6 * scale, r.width, r.height}, {0, 0, 0, 0.4f}, radius);
    // The alpha of `c` is dropped, which is why drawWidgets sends only images of at least 0.5
    // alpha here and draws fainter ones as plain rects.
    Color solid{c.r, c.g, c.b, 1};
    // The sum decides: (0.04, 0.04, 0.04) gives 0.12 and is replaced, (0.06, 0.06, 0.06) gives
    // 0.18 and stays.
    if (solid.r + solid.g + solid.b < 0.15f)
        solid = {0.07f, 0.09f, 0.14f, 1}; // black: deep blue-grey
    roundRect(r, solid, radius, 3 * scale);
    // A thin line of light that ends 4 * scale below the top edge and starts as far in from the
    // left.
    roundRect({r.x + 4 * scale, r.y + r.height - 8 * scale, r.width - 8 * scale, 4 * scale},
              {1, 1, 1, 0.08f}, 2 * scale);
}

void FrameRenderer::Impl::uiPass(Engine& engine, const SceneItems& items,
                                 const PointerState& pointer) {
    // With no depth test, later drawing covers earlier, so order alone decides what is on top.
    // Depth writes come back on at the end, while the test is left off for whatever is drawn next.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    const Vec2 screen = Screen::of(engine).size();
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    batchMVP = ortho(w, h);
    // Screen units to drawable pixels: a 1280 by 720 screen on a 2560 by 1440 drawable gives 2 for
    // both. The lower limit of 1 avoids dividing by an empty screen.
    const float sx = w / std::max(1.0f, screen.x), sy = h / std::max(1.0f, screen.y);
    auto toPixels = [&](Rect r) { return Rect{r.x * sx, r.y * sy, r.width * sx, r.height * sy}; };
    std::vector<Canvas*> roots;
    // Nested canvases are left out because the walk through their root's children reaches them;
    // listing them too would draw them twice.
    for (Canvas* c : items.canvases)
        if (c->renderMode == RenderMode::ScreenSpaceOverlay && c->isRootCanvas())
            roots.push_back(c);
    // Stable, so canvases with equal sortingOrder keep their order in the scene items and the
    // later one ends up on top.
    std::stable_sort(roots.begin(), roots.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    for (Canvas* canvas : roots) {
        if (!canvas->enabled()) continue;
        // Takes the canvas's factor on to drawable pixels, as toPixels does for rects: 1.5 with sy
        // = 2 gives 3, so a font size of 20 becomes 60.
        const float scale = canvas->scaleFactor(screen) * sy;
        drawWidgets(
            canvas->gameObject(),
            [&](const GameObject& o) { return toPixels(screenRectOf(o, screen)); }, scale, pointer);
    }

    // The immediate-mode overlay, back to front.
    for (const OverlayCommand& c : Overlay::of(engine).drawOrder())
        rect(toPixels(c.rect), c.color, texture(c.texture));
    // What is still batched has to be drawn before depth writes are switched on again.
    flush();
    glDepthMask(GL_TRUE);
}

} // namespace eng::window
