#include "platform/kit/nav_obstacle.h"

namespace eng {

GAME_COMPONENT(NavMeshObstacle) {
    t.field("center", &NavMeshObstacle::center)
        .field("size", &NavMeshObstacle::size)
        .field("carving", &NavMeshObstacle::carving);
}

} // namespace eng
