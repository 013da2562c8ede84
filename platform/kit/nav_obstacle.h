#pragma once
// A navigation obstacle: while enabled, AI navigation steers around it; with
// `carving` it cuts its shape out of the walkable area instead.
#include "platform/core/engine.h"

namespace eng {

class NavMeshObstacle : public Component {
public:
    Vec3 center;
    Vec3 size{1, 1, 1};
    bool carving = false;

    // Whether navigation should treat the obstacle as there now.
    bool blocking() const { return isActiveAndEnabled(); }
};

} // namespace eng
