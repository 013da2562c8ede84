#pragma once
// What objects draw with: mesh, line and sprite renderers. Nothing is drawn
// here; the window's renderer reads these each frame. A renderer shows while
// it is enabled and its object is active.
#include "platform/core/engine.h"
#include "platform/render/material.h"

#include <vector>

namespace eng {

class Renderer : public Component {
public:
    // This object's own material instances, in slot order.
    std::vector<Material> materials;

    // The first material; a renderer without any gets one.
    Material& material();
    bool isVisible() const { return isActiveAndEnabled(); }

    // Registers the fields every renderer has, for a class derived from it.
    template <class T> static void describeRenderer(TypeBuilder<T>& t) {
        t.field("materials", static_cast<std::vector<Material> T::*>(&Renderer::materials));
    }
};

class MeshRenderer : public Renderer {};

class SpriteRenderer : public Renderer {
public:
    Color color = Color::white(); // tint
    Texture sprite;
    bool flipX = false;
    bool flipY = false;
};

// A strip through a list of points: in world space, or in the object's own
// space when useWorldSpace is off. Width and colour run from the start values
// at the first point to the end values at the last.
class LineRenderer : public Renderer {
public:
    bool useWorldSpace = true;
    float startWidth = 1;
    float endWidth = 1;
    Color startColor = Color::white();
    Color endColor = Color::white();

    int positionCount() const { return static_cast<int>(positions_.size()); }
    // Grows with points at the origin or drops points from the end; a negative
    // count is taken as 0.
    void setPositionCount(int n);
    // An index outside 0 … positionCount − 1 is logged and ignored (reads give
    // the origin).
    void setPosition(int index, Vec3 position);
    Vec3 getPosition(int index) const;
    void setPositions(std::vector<Vec3> positions) { positions_ = std::move(positions); }
    const std::vector<Vec3>& positions() const { return positions_; }

    // A point in world space, whichever space the line is kept in.
    Vec3 worldPosition(int index) const;
    // Width and colour at a fraction 0 … 1 of the way along the points.
    float widthAt(float t) const { return lerp(startWidth, endWidth, clamp01(t)); }
    Color colorAt(float t) const { return lerp(startColor, endColor, clamp01(t)); }

    static void describe(TypeBuilder<LineRenderer>& t);

private:
    bool checkIndex(int index, const char* what) const;
    std::vector<Vec3> positions_;
};

} // namespace eng
