/*
 * Registers a box with the navigation world for as long as the component lives, and reports that
 * box in world space on request.
 */
#include "platform/kit/nav_obstacle.h"
#include "platform/core/fields.h"

#include <cmath>

namespace eng {

GAME_COMPONENT(NavMeshObstacle) {
    t.field("center", &NavMeshObstacle::center)
        .field("size", &NavMeshObstacle::size)
        .field("carving", &NavMeshObstacle::carving);
}

void NavMeshObstacle::onLoad() {
    NavMeshWorld::of(engine()).track(this);
}

void NavMeshObstacle::onDestroy() {
    // Looks the system up without insisting on it, since it may already be gone.
    if (auto* w = engine().system<NavMeshWorld>()) w->untrack(this);
}

void NavMeshObstacle::navBox(Vec3& c, Vec3& halfExtents, float& yawDegrees) const {
    const Transform& t = transform();
    c = t.transformPoint(center);
    Vec3 s = t.lossyScale();
    // Mirrored objects have negative scale; extents must stay positive: size 2 at scale -1.5 gives
    // 1.5.
    halfExtents = {std::fabs(size.x * s.x) * 0.5f, std::fabs(size.y * s.y) * 0.5f,
                   std::fabs(size.z * s.z) * 0.5f};
    Vec3 f = t.forward();
    // Only the heading is kept, tilt is dropped: forward (1, 0, 0) gives 90.
    yawDegrees = std::atan2(f.x, f.z) * kRad2Deg;
}

} // namespace eng
