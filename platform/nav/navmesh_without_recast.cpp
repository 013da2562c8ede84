// The navigation world of a build without Recast/Detour (the browser build
// where its source could not be had): no mesh is ever built, the reason is
// logged once per scene, and agents report no path, so their owners walk
// straight as they do wherever a mesh cannot be built.
#ifdef GAME_NAV_WITHOUT_RECAST
#include "platform/nav/navmesh.h"

namespace eng {

struct NavMeshWorld::Impl {};

NavMeshWorld::NavMeshWorld(Engine& engine) : engine_(engine) {}
NavMeshWorld::~NavMeshWorld() = default;

void NavMeshWorld::releaseMesh() {
    impl_.reset();
}

bool NavMeshWorld::build() {
    attempted_ = true;
    fail("this build has no navigation meshes (built without Recast/Detour)");
    return false;
}

int NavMeshWorld::tileCount() const {
    return 0;
}
int NavMeshWorld::polygonCount() const {
    return 0;
}
bool NavMeshWorld::onMesh(Vec3, float) const {
    return false;
}

bool NavMeshWorld::findPath(Vec3, Vec3, std::vector<Vec3>& corners) {
    corners.clear();
    ensureBuilt();
    return false;
}

int NavMeshWorld::addAgent(Vec3, float, float) {
    ensureBuilt();
    return -1;
}
bool NavMeshWorld::hasAgent(int) const {
    return false;
}
void NavMeshWorld::removeAgent(int) {}
void NavMeshWorld::setTarget(int, Vec3) {}
void NavMeshWorld::stop(int) {}
void NavMeshWorld::setSpeed(int, float) {}
Vec3 NavMeshWorld::agentPosition(int) {
    return {};
}
Vec3 NavMeshWorld::agentVelocity(int) {
    return {};
}
void NavMeshWorld::place(int, Vec3) {}
void NavMeshWorld::stepCrowd() {}

int NavMeshWorld::addObstacle(Vec3, Vec3, float) {
    return -1;
}
void NavMeshWorld::removeObstacle(int) {}
int NavMeshWorld::obstacleCount() const {
    return 0;
}
void NavMeshWorld::updateObstacles(float) {}

} // namespace eng
#endif
