// What every navigation world does whether or not it can build meshes: the
// state kept across a scene, the log line of a failure, and the obstacle
// sources it follows. The builds differ only in the mesh itself
// (navmesh.cpp with Recast/Detour, navmesh_without_recast.cpp without),
// which also construct and destroy the world, as only they know its Impl.
#include "platform/core/log.h"
#include "platform/nav/navmesh.h"

namespace eng {

void NavMeshWorld::reset() {
    releaseMesh();
    for (Tracked& t : tracked_)
        t.obstacle = -1;
    ready_ = false;
    attempted_ = false;
    failure_.clear();
    steppedFrame_ = ~std::uint64_t{0};
}

void NavMeshWorld::sceneLoaded() {
    reset();
}

void NavMeshWorld::fail(const std::string& why) {
    failure_ = why;
    ready_ = false;
    releaseMesh();
    Log::error("navigation: no mesh for scene \"" + engine_.activeSceneName() + "\": " + why +
               "; guards walk straight");
}

bool NavMeshWorld::ensureBuilt() {
    if (!attempted_) build();
    return ready_;
}

void NavMeshWorld::track(NavObstacleSource* source) {
    for (const Tracked& t : tracked_)
        if (t.source == source) return;
    tracked_.push_back({source, -1, 0});
}

void NavMeshWorld::untrack(NavObstacleSource* source) {
    for (std::size_t i = 0; i < tracked_.size(); ++i)
        if (tracked_[i].source == source) {
            removeObstacle(tracked_[i].obstacle);
            tracked_.erase(tracked_.begin() + static_cast<long>(i));
            return;
        }
}

} // namespace eng
