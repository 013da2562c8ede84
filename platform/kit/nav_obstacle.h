#pragma once
// A navigation obstacle: while enabled with `carving`, its box (`center` and
// `size` in the object's space) is cut out of the AI navigation mesh, and
// follows the object as it moves (a door leaf swinging).
#include "platform/core/engine.h"
#include "platform/nav/navmesh.h"

namespace eng {

class NavMeshObstacle : public Component, public NavObstacleSource {
public:
    Vec3 center;
    Vec3 size{1, 1, 1};
    bool carving = false;

    // Whether navigation should treat the obstacle as there now.
    bool blocking() const { return isActiveAndEnabled(); }

    void onLoad() override;
    void onDestroy() override;

    bool navBlocking() const override { return carving && blocking(); }
    void navBox(Vec3& center, Vec3& halfExtents, float& yawDegrees) const override;
    std::uint64_t navVersion() const override { return transform().version(); }
    // A carving obstacle takes the place of its own object's colliders in the
    // baked mesh: it is what moves (a door leaf).
    const GameObject* navStandsFor() const override { return carving ? &gameObject() : nullptr; }
};

} // namespace eng
