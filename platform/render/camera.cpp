/*
 * Maps points between world, viewport and screen space and builds the two matrices used for
 * drawing. The perspective maths sits in worldToViewportPoint and its inverse,
 * viewportToWorldPoint; the screen versions go through these and scale by the pixel size.
 * Transform, lens fields and screen size are read on each call, so a change shows at the next one.
 */
#include "platform/render/camera.h"
#include "platform/core/fields.h"
#include "platform/core/screen.h"

namespace eng {

namespace {
// Keeps a point in the camera's plane from dividing by zero; such a point
// lands far off the view instead.
float safeDepth(float z) {
    constexpr float kTiny = 1e-7f;
    if (std::fabs(z) >= kTiny) return z;
    return z < 0 ? -kTiny : kTiny;
}
} // namespace

Camera* Camera::main(Engine& engine) {
    for (GameObject* o : engine.findAllWithTag("MainCamera"))
        for (Camera* c : o->getComponents<Camera>())
            if (c->enabled()) return c;
    return nullptr;
}

Vec2 Camera::pixelSize() const {
    return Screen::of(engine()).size();
}

float Camera::aspect() const {
    Vec2 s = pixelSize();
    return s.x / s.y;
}

Vec3 Camera::worldToViewportPoint(Vec3 world) const {
    const Transform& t = transform();
    Vec3 local = t.rotation().inverse() * (world - t.position());
    float tanHalf = std::tan(fieldOfView * kDeg2Rad * 0.5f);
    // Only the divisor is clamped: the returned z is the true depth, and a negative one marks a
    // point behind the camera, whose x and y come out mirrored. With a 90 degree view and aspect
    // 2, local (2, 0, 4) gives x = 0.5 + 0.5 * 2 / (4 * 1 * 2) = 0.625.
    float z = safeDepth(local.z);
    return {0.5f + 0.5f * local.x / (z * tanHalf * aspect()), 0.5f + 0.5f * local.y / (z * tanHalf),
            local.z};
}

Vec3 Camera::viewportToWorldPoint(Vec3 v) const {
    const Transform& t = transform();
    float tanHalf = std::tan(fieldOfView * kDeg2Rad * 0.5f);
    Vec3 local{(v.x - 0.5f) * 2.0f * v.z * tanHalf * aspect(), (v.y - 0.5f) * 2.0f * v.z * tanHalf,
               v.z};
    return t.position() + t.rotation() * local;
}

Vec3 Camera::viewportToScreenPoint(Vec3 v) const {
    Vec2 s = pixelSize();
    return {v.x * s.x, v.y * s.y, v.z};
}

Vec3 Camera::screenToViewportPoint(Vec3 p) const {
    Vec2 s = pixelSize();
    return {p.x / s.x, p.y / s.y, p.z};
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    return viewportToScreenPoint(worldToViewportPoint(world));
}

Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
    return viewportToWorldPoint(screenToViewportPoint(screen));
}

Ray Camera::viewportPointToRay(Vec2 v) const {
    // The near plane distance must not be 0, or this point falls on the camera and leaves no
    // direction.
    Vec3 onNear = viewportToWorldPoint({v.x, v.y, nearClipPlane});
    return {onNear, (onNear - transform().position()).normalized()};
}

Ray Camera::screenPointToRay(Vec2 screen) const {
    Vec3 v = screenToViewportPoint({screen.x, screen.y, 0});
    return viewportPointToRay({v.x, v.y});
}

Mat4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    Mat4 flipZ;
    flipZ.at(2, 2) = -1;
    // Unit scale keeps the object's own scale out of the view.
    return flipZ * Mat4::trs(t.position(), t.rotation(), Vec3::one()).inverse();
}

Mat4 Camera::projectionMatrix() const {
    return Mat4::perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

GAME_COMPONENT(Camera) {
    t.field("fieldOfView", &Camera::fieldOfView)
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("backgroundColor", &Camera::backgroundColor);
}

} // namespace eng
