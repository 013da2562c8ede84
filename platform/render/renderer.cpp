/*
 * Gives renderers their first material, guards access to a line's points, and registers the mesh,
 * sprite and line components. All three registrations go through describeRenderer, so the shared
 * materials field is declared in one place.
 */
#include "platform/render/renderer.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace eng {

// The reference points into the materials vector, so adding materials later may leave it dangling;
// fetch it again after such a change.
Material& Renderer::material() {
    if (materials.empty()) materials.emplace_back();
    return materials.front();
}

void LineRenderer::setPositionCount(int n) {
    positions_.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
}

// Shared guard for reads and writes. With three points, index 3 is logged as outside 0 … 2; on an
// empty line every index is refused.
bool LineRenderer::checkIndex(int index, const char* what) const {
    if (index >= 0 && index < positionCount()) return true;
    Log::error(std::string("line renderer on \"") + gameObject().name + "\": " + what + " index " +
               std::to_string(index) + " is outside 0 … " + std::to_string(positionCount() - 1));
    return false;
}

void LineRenderer::setPosition(int index, Vec3 position) {
    if (checkIndex(index, "setPosition")) positions_[static_cast<std::size_t>(index)] = position;
}

Vec3 LineRenderer::getPosition(int index) const {
    if (!checkIndex(index, "getPosition")) return {};
    return positions_[static_cast<std::size_t>(index)];
}

// In local space a refused index gives the object's own position, because the origin that
// getPosition returns is transformed too.
Vec3 LineRenderer::worldPosition(int index) const {
    Vec3 p = getPosition(index);
    return useWorldSpace ? p : transform().transformPoint(p);
}

GAME_COMPONENT(MeshRenderer) {
    Renderer::describeRenderer(t);
}

GAME_COMPONENT(SpriteRenderer) {
    Renderer::describeRenderer(t);
    t.field("color", &SpriteRenderer::color)
        .field("sprite", &SpriteRenderer::sprite)
        .field("flipX", &SpriteRenderer::flipX)
        .field("flipY", &SpriteRenderer::flipY);
}

// A member rather than part of the registration below, since positions_ is private.
void LineRenderer::describe(TypeBuilder<LineRenderer>& t) {
    describeRenderer(t);
    t.field("positions", &LineRenderer::positions_)
        .field("useWorldSpace", &LineRenderer::useWorldSpace)
        .field("startWidth", &LineRenderer::startWidth)
        .field("endWidth", &LineRenderer::endWidth)
        .field("startColor", &LineRenderer::startColor)
        .field("endColor", &LineRenderer::endColor);
}

GAME_COMPONENT(LineRenderer) {
    LineRenderer::describe(t);
}

} // namespace eng
