#pragma once
// A perspective camera. It looks along its object's forward axis (+z) with
// the object's up as up; the picture fills the whole screen, so its aspect
// is the screen's.
//
// Viewport coordinates run 0 … 1 across the view with the origin at the
// bottom left; their z is the distance in front of the camera, measured along
// its forward axis. Screen coordinates are the same in pixels.
#include "platform/core/engine.h"
#include "platform/render/render_types.h"

namespace eng {

class Camera : public Component {
public:
    float fieldOfView = 60; // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1};

    // The enabled camera on an active object tagged "MainCamera" (the first
    // in scene order), or null.
    static Camera* main(Engine& engine);

    Vec2 pixelSize() const;
    float aspect() const;

    Vec3 worldToViewportPoint(Vec3 world) const;
    Vec3 worldToScreenPoint(Vec3 world) const;
    Vec3 viewportToWorldPoint(Vec3 viewport) const;
    Vec3 screenToWorldPoint(Vec3 screen) const;
    Vec3 screenToViewportPoint(Vec3 screen) const;
    Vec3 viewportToScreenPoint(Vec3 viewport) const;
    // Starts on the near plane and points away from the camera through the point.
    Ray viewportPointToRay(Vec2 viewport) const;
    Ray screenPointToRay(Vec2 screen) const;

    // For drawing: world to a right-handed view space that looks down -z, and
    // the projection from it to clip space (depth −1 … 1).
    Mat4 worldToCameraMatrix() const;
    Mat4 projectionMatrix() const;
};

} // namespace eng
