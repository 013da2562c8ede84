/*
 * Works out canvas sizes and where widgets sit on them. A widget's rectangle is found by climbing
 * its parents to the root canvas, whose size starts the chain, then placing each level inside the
 * one above. The root's scale factor turns the result into screen pixels. No rectangle is cached,
 * so each query works from the current fields and the given screen size, or the one Screen
 * reports.
 */
#include "platform/ui/canvas.h"
#include "platform/core/fields.h"

#include "platform/core/screen.h"
#include <algorithm>

namespace eng {

const std::vector<std::pair<RenderMode, const char*>>& EnumNames<RenderMode>::list() {
    static const std::vector<std::pair<RenderMode, const char*>> l{
        {RenderMode::ScreenSpaceOverlay, "ScreenSpaceOverlay"},
        {RenderMode::WorldSpace, "WorldSpace"}};
    return l;
}

float Canvas::scaleFactor(Vec2 screen) const {
    if (renderMode == RenderMode::WorldSpace) return 1;
    // Falling back to 1 keeps zero and negative sizes out of the divisions and logarithms below.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return 1;
    if (matchShortSide) {
        // Short side to short side; a squarer screen (a tablet) would then
        // leave the long side short of the reference's, so it scales by the
        // long sides instead and the reference layout still fits.
        float shortSide =
            std::min(screen.x, screen.y) / std::min(referenceResolution.x, referenceResolution.y);
        float longSide =
            std::max(screen.x, screen.y) / std::max(referenceResolution.x, referenceResolution.y);
        // For a 1280x720 reference, a 2400x1080 screen gives 1.5 and 1.875, so 1.5 is used. A
        // 2048x1536 screen gives about 2.13 and 1.6, so 1.6 is used and the canvas is 1280x960.
        return std::min(shortSide, longSide);
    }
    // Blend in log space, so matching halfway between a wider and a taller
    // screen scales by the geometric mean.
    float w = std::log2(screen.x / referenceResolution.x);
    float h = std::log2(screen.y / referenceResolution.y);
    // A 2560x720 screen on a 1280x720 reference gives w = 1 and h = 0; halfway between, the factor
    // is 2 to the power 0.5, about 1.41.
    return std::exp2(lerp(w, h, clamp01(matchWidthOrHeight)));
}

float Canvas::scaleFactor() const {
    return scaleFactor(Screen::of(engine()).size());
}

Vec2 Canvas::size(Vec2 screen) const {
    if (renderMode == RenderMode::WorldSpace) {
        if (auto* rt = getComponent<RectTransform>()) return rt->sizeDelta;
        return {};
    }
    float f = scaleFactor(screen);
    return {screen.x / f, screen.y / f};
}

Vec2 Canvas::size() const {
    return size(Screen::of(engine()).size());
}

// The search starts at the parent because canvasOf includes the object itself and would find this
// canvas.
bool Canvas::isRootCanvas() const {
    GameObject* p = gameObject().parent();
    return !p || !canvasOf(*p);
}

Canvas* canvasOf(const GameObject& o) {
    return o.getComponentInParent<Canvas>();
}

// Climbs to the top and overwrites the result at each canvas, so the highest one wins, enabled or
// not. Null when there is none.
Canvas* rootCanvasOf(const GameObject& o) {
    Canvas* root = nullptr;
    for (const GameObject* g = &o; g; g = g->parent())
        if (Canvas* c = g->getComponent<Canvas>()) root = c;
    return root;
}

Rect canvasRectOf(const GameObject& o, Vec2 screen) {
    Canvas* own = o.getComponent<Canvas>();
    // Only a root canvas ends the climb here; a nested canvas is placed inside its parent like any
    // widget.
    if (own && own->isRootCanvas()) {
        Vec2 s = own->size(screen);
        if (own->renderMode == RenderMode::WorldSpace) {
            Vec2 pivot{0.5f, 0.5f};
            if (auto* rt = o.getComponent<RectTransform>()) pivot = rt->pivot;
            // The origin sits at the pivot: a 200x100 canvas with a central pivot starts at -100,
            // -50.
            return {-s.x * pivot.x, -s.y * pivot.y, s.x, s.y};
        }
        return {0, 0, s.x, s.y};
    }
    GameObject* parent = o.parent();
    if (!parent) return {0, 0, screen.x, screen.y};
    Rect parentRect = canvasRectOf(*parent, screen);
    auto* rt = o.getComponent<RectTransform>();
    // Portrait is judged by the whole screen, not by the parent's shape, so all levels switch
    // together.
    return rt ? rt->rectIn(parentRect, screen.y > screen.x) : parentRect;
}

Rect screenRectOf(const GameObject& o, Vec2 screen) {
    Rect r = canvasRectOf(o, screen);
    Canvas* root = rootCanvasOf(o);
    if (!root) return r;
    // The root's factor serves the whole tree; a nested canvas's own scaling fields have no effect
    // here.
    float f = root->scaleFactor(screen);
    return {r.x * f, r.y * f, r.width * f, r.height * f};
}

// Checks every canvas up to the top, since one disabled ancestor hides all below it. It does not
// look at whether the objects are active.
bool canvasesShown(const GameObject& o) {
    for (const GameObject* g = &o; g; g = g->parent())
        for (Canvas* c : g->getComponents<Canvas>())
            if (!c->enabled()) return false;
    return true;
}

Rect RectTransform::rectIn(Rect parent, bool portraitScreen) const {
    if (portraitScreen && portrait) return portrait->rectIn(parent);
    return RectPlacement{anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta}.rectIn(parent);
}

// With a 1280x720 parent at the origin, anchors (0, 0) to (1, 0), pivot (0.5, 0), position (0, 10)
// and sizeDelta (-40, 100), the spread is 1280x0 and the size 1240x100. The pivot lands at (640,
// 10), so the rectangle starts at (20, 10).
Rect RectPlacement::rectIn(Rect parent) const {
    Vec2 lo{parent.x + parent.width * anchorMin.x, parent.y + parent.height * anchorMin.y};
    Vec2 hi{parent.x + parent.width * anchorMax.x, parent.y + parent.height * anchorMax.y};
    Vec2 spread = hi - lo;
    Vec2 size = spread + sizeDelta;
    Vec2 at{lo.x + spread.x * pivot.x + anchoredPosition.x,
            lo.y + spread.y * pivot.y + anchoredPosition.y};
    return {at.x - size.x * pivot.x, at.y - size.y * pivot.y, size.x, size.y};
}

Rect RectTransform::canvasRect(Vec2 screen) const {
    return canvasRectOf(gameObject(), screen);
}

Rect RectTransform::canvasRect() const {
    return canvasRect(Screen::of(engine()).size());
}

Rect RectTransform::screenRect(Vec2 screen) const {
    return screenRectOf(gameObject(), screen);
}

Rect RectTransform::screenRect() const {
    return screenRect(Screen::of(engine()).size());
}

GAME_COMPONENT(Canvas) {
    t.field("renderMode", &Canvas::renderMode)
        .field("referenceResolution", &Canvas::referenceResolution)
        .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
        .field("matchShortSide", &Canvas::matchShortSide)
        .field("sortingOrder", &Canvas::sortingOrder);
}

GAME_COMPONENT(RectTransform) {
    t.field("anchorMin", &RectTransform::anchorMin)
        .field("anchorMax", &RectTransform::anchorMax)
        .field("pivot", &RectTransform::pivot)
        .field("anchoredPosition", &RectTransform::anchoredPosition)
        .field("sizeDelta", &RectTransform::sizeDelta)
        .field("portrait", &RectTransform::portrait);
}

// These fields mirror those of RectTransform, so a portrait record uses the same keys.
void RectPlacement::describe(RecordFields<RectPlacement>& r) {
    r.field("anchorMin", &RectPlacement::anchorMin)
        .field("anchorMax", &RectPlacement::anchorMax)
        .field("pivot", &RectPlacement::pivot)
        .field("anchoredPosition", &RectPlacement::anchoredPosition)
        .field("sizeDelta", &RectPlacement::sizeDelta);
}

std::vector<Canvas*> overlayCanvasesInOrder(Engine& engine) {
    std::vector<Canvas*> canvases;
    for (const auto& r : engine.roots())
        for (Canvas* c : r->getComponentsInChildren<Canvas>())
            if (c->isRootCanvas() && c->renderMode == RenderMode::ScreenSpaceOverlay &&
                c->isActiveAndEnabled())
                canvases.push_back(c);
    // The sort must be stable: canvases with equal sortingOrder keep the order they were collected
    // in, which decides the one on top.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return canvases;
}

} // namespace eng
