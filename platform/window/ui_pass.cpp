// The UI: widgets of the overlay canvases in sorting order (and of
// world-space canvases, called from the transparent pass), then the
// immediate-mode overlay.
#include "platform/ui/canvas.h"
#include "platform/ui/overlay.h"
#include "platform/core/screen.h"
#include "platform/window/frame_internal.h"

#include <algorithm>

namespace eng::window {

namespace {

Color mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

Mat4 ortho(float w, float h) {
    Mat4 m;
    m.at(0, 0) = 2 / w;
    m.at(1, 1) = 2 / h;
    m.at(2, 2) = -1;
    m.at(0, 3) = -1;
    m.at(1, 3) = -1;
    return m;
}

} // namespace

void FrameRenderer::Impl::drawWidgets(GameObject& canvasObject,
                                      const std::function<Rect(const GameObject&)>& rectOf,
                                      float scale, const PointerState& pointer) {
    auto walk = [&](auto& self, GameObject& o, float alphaScale) -> void {
        if (!o.activeInHierarchy()) return;
        if (auto* nested = o.getComponent<Canvas>(); nested && !nested->enabled()) return;
        Rect r = rectOf(o);
        auto* button = o.getComponent<Button>();
        Color tint = button && button->enabled() ? buttonTint(*button, pointer) : Color::white();
        auto* sl = o.getComponent<Slider>();
        if (sl && !sl->enabled()) sl = nullptr;
        auto* img = o.getComponent<Image>();
        if (img && !img->enabled()) img = nullptr;
        // A slider that cannot be moved and carries its own image is a
        // gauge (a health bar): the image cut to the value's share from
        // the left. Otherwise the image is the slider's background.
        const bool gauge = sl && img && !sl->interactable;
        if (img) {
            Color c = mul(img->color, tint);
            c.a *= alphaScale;
            GLuint tex = texture(img->sprite);
            if (gauge)
                filledImage(r, c, tex, FillMethod::Horizontal, sl->normalizedValue());
            else if (img->imageType == ImageType::Filled)
                filledImage(r, c, tex, img->fillMethod, img->fillAmount());
            else
                rect(r, c, tex);
        }
        if (sl && !gauge) {
            float t = sl->normalizedValue();
            float track = std::max(4.0f, r.height * 0.3f);
            Rect bar{r.x, r.y + (r.height - track) / 2, r.width, track};
            Color dim = sl->interactable ? Color{1, 1, 1, 1} : Color{0.5f, 0.5f, 0.5f, 0.7f};
            rect(bar, mul({0.15f, 0.15f, 0.18f, 0.9f}, dim));
            rect({bar.x, bar.y, bar.width * t, bar.height}, mul({0.3f, 0.6f, 1, 1}, dim));
            float k = r.height;
            rect({r.x + r.width * t - k / 4, r.y, k / 2, k}, mul({0.95f, 0.95f, 0.95f, 1}, dim));
        }
        float childAlpha = alphaScale;
        if (button && button->enabled() && !button->canPress()) childAlpha *= 0.55f;
        if (auto* tx = o.getComponent<Text>(); tx && tx->enabled()) {
            Color c = tx->color;
            c.a *= alphaScale;
            text(tx->text, r, tx->fontSize * scale, c, tx->alignment);
        }
        for (const auto& ch : o.children())
            self(self, *ch, childAlpha);
    };
    walk(walk, canvasObject, 1.0f);
}

void FrameRenderer::Impl::uiPass(Engine& engine, const SceneItems& items,
                                 const PointerState& pointer) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    const Vec2 screen = Screen::of(engine).size();
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    batchMVP = ortho(w, h);
    const float sx = w / std::max(1.0f, screen.x), sy = h / std::max(1.0f, screen.y);
    auto toPixels = [&](Rect r) { return Rect{r.x * sx, r.y * sy, r.width * sx, r.height * sy}; };
    std::vector<Canvas*> roots;
    for (Canvas* c : items.canvases)
        if (c->renderMode == RenderMode::ScreenSpaceOverlay && c->isRootCanvas())
            roots.push_back(c);
    std::stable_sort(roots.begin(), roots.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    for (Canvas* canvas : roots) {
        if (!canvas->enabled()) continue;
        const float scale = canvas->scaleFactor(screen) * sy;
        drawWidgets(
            canvas->gameObject(),
            [&](const GameObject& o) { return toPixels(screenRectOf(o, screen)); }, scale, pointer);
    }

    // The immediate-mode overlay, back to front.
    for (const OverlayCommand& c : Overlay::of(engine).drawOrder())
        rect(toPixels(c.rect), c.color, texture(c.texture));
    flush();
    glDepthMask(GL_TRUE);
}

} // namespace eng::window
