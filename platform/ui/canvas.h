#pragma once
// Canvases and the rectangles of the widgets on them.
//
// A canvas is laid out in reference pixels: its size follows the screen's
// aspect while one side (or a blend of both, matchWidthOrHeight) keeps the
// reference resolution, and scaleFactor turns its units into screen pixels.
// With matchShortSide the screen's short side matches the reference's short
// side, so a phone held upright gets the same sizes as held sideways: its
// canvas is narrow and tall. On a squarer screen than the reference the long
// sides match instead, so the canvas is never smaller than the reference
// (turned upright when the screen is). Each widget's RectTransform places it inside its
// parent's rectangle by anchors, pivot, position and size, so a resize keeps
// it anchored; its `portrait` placement, when given, holds instead while the
// screen is taller than wide. All rectangles have their origin at the bottom
// left, y up.
#include "platform/core/engine.h"
#include "platform/render/render_types.h"

#include <optional>

namespace eng {

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

template <> struct EnumNames<RenderMode> {
    static const std::vector<std::pair<RenderMode, const char*>>& list();
};

class Canvas : public Component {
public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Vec2 referenceResolution{1280, 720};
    float matchWidthOrHeight = 0; // 0 keeps the reference width, 1 the height
    bool matchShortSide = false;  // the short sides match instead (see above)
    int sortingOrder = 0;         // overlay canvases with higher values draw on top

    // Screen pixels per canvas unit for a screen of `screenSize` pixels.
    float scaleFactor(Vec2 screenSize) const;
    float scaleFactor() const;
    // The canvas's own size in canvas units. A world-space canvas takes the
    // size of its RectTransform.
    Vec2 size(Vec2 screenSize) const;
    Vec2 size() const;
    // A canvas with no canvas above it.
    bool isRootCanvas() const;
};

// Where a RectTransform puts its rectangle, as its own fields do.
struct RectPlacement {
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition;
    Vec2 sizeDelta{100, 100};
    Rect rectIn(Rect parent) const;
    static void describe(RecordFields<RectPlacement>& r);
};

class RectTransform : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f}; // fractions of the parent rectangle
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};   // fraction of this rectangle that sits at the anchored position
    Vec2 anchoredPosition;    // from the anchor reference point to the pivot
    Vec2 sizeDelta{100, 100}; // size beyond the anchors' spread
    // Used instead of the fields above while the screen is taller than wide.
    // Scene data lays out static screens with it; code that moves a widget
    // (a marker over a target) works on the fields above and gives none.
    std::optional<RectPlacement> portrait;

    // This rectangle inside `parent` (both in the same units), in the
    // portrait placement when asked and there is one.
    Rect rectIn(Rect parent, bool portraitScreen = false) const;
    // Size in canvas units on the current screen.
    Vec2 size() const { return canvasRect().size(); }
    // In the units of the canvas it sits on, for the current or a given screen.
    Rect canvasRect() const;
    Rect canvasRect(Vec2 screenSize) const;
    // In screen pixels (overlay canvases; a world-space canvas gives canvas units).
    Rect screenRect() const;
    Rect screenRect(Vec2 screenSize) const;
};

// The nearest canvas on the object or above it, and the root canvas above that.
Canvas* canvasOf(const GameObject& o);
Canvas* rootCanvasOf(const GameObject& o);
// Rectangles of any object on a canvas; an object without a RectTransform
// covers its parent's rectangle. An object on no canvas covers the screen.
Rect canvasRectOf(const GameObject& o, Vec2 screenSize);
Rect screenRectOf(const GameObject& o, Vec2 screenSize);
// False when a canvas the object sits on is disabled: nothing under it shows
// or takes taps.
bool canvasesShown(const GameObject& o);
// The shown screen-space root canvases, back to front (by sorting order, then scene order):
// what a tap tests, the last one on top.
std::vector<Canvas*> overlayCanvasesInOrder(Engine& engine);

} // namespace eng
