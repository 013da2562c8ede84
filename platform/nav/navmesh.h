#pragma once
// AI navigation: a navigation mesh built from the static colliders of the
// level, paths across it, a crowd of agents that follow their paths and keep
// apart, and box obstacles that cut their shape out of the mesh while they
// stand (a closed door leaf).
//
// The mesh is built the first time an agent or a query needs it after a
// scene load, from every active, enabled, solid collider without a rigid
// body. When it cannot be built (no walkable ground, an area too large), the
// reason is logged once and ready() stays false: agents then report no path
// and their owners walk straight.
#include "platform/core/engine.h"

#include <memory>
#include <string>
#include <vector>

namespace eng {

// Something that cuts a box out of the mesh while it blocks (the kit's
// navigation obstacle); the world reads it whenever the crowd steps.
class NavObstacleSource {
public:
    virtual ~NavObstacleSource() = default;
    virtual bool navBlocking() const = 0;
    // World-space centre, half extents and turn about the vertical (degrees).
    virtual void navBox(Vec3& center, Vec3& halfExtents, float& yawDegrees) const = 0;
    // Changes whenever the box may have moved.
    virtual std::uint64_t navVersion() const = 0;
    // An object whose solid colliders the box stands for (a door leaf that
    // swings): they stay out of the baked mesh, so only the box blocks.
    virtual const GameObject* navStandsFor() const { return nullptr; }
};

struct NavSettings {
    float agentRadius = 0.4f;
    float agentHeight = 1.8f;
    float maxClimb = 0.4f;   // steps up to this high are walked
    float maxSlope = 45;     // degrees
    float cellSize = 0.2f;   // metres across one cell of the voxel grid
    float cellHeight = 0.1f; // metres up one cell
    int tileSize = 48;       // cells across one tile
    float maxExtent = 600;   // metres; larger levels are refused
    int maxAgents = 64;
    int maxObstacles = 128;
};

class NavMeshWorld : public EngineSystem {
public:
    explicit NavMeshWorld(Engine& engine);
    ~NavMeshWorld() override;
    static NavMeshWorld& of(Engine& engine) { return engine.systemOrCreate<NavMeshWorld>(); }

    NavSettings settings;

    // Builds now from the colliders in the scene (true when a mesh stands);
    // on failure the reason is logged and kept.
    bool build();
    // Builds on first use after a scene load.
    bool ensureBuilt();
    bool ready() const { return ready_; }
    bool attempted() const { return attempted_; }
    const std::string& failure() const { return failure_; }
    int tileCount() const;
    int polygonCount() const;

    // The corners of a path from `from` to `to` on the mesh, both ends
    // included; false (and no corners) when either end is off the mesh or no
    // path joins them. A partial path to the nearest reachable point is
    // returned with true.
    bool findPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners);
    // Whether a point lies on the mesh within `reach` metres (across and up).
    bool onMesh(Vec3 p, float reach = 1) const;

    // ---- crowd agents; ids are stable until removed, -1 when none could be made
    int addAgent(Vec3 position, float radius, float speed);
    void removeAgent(int id);
    bool hasAgent(int id) const;
    // Heads the agent for `target` (re-planned when the target has moved far enough).
    void setTarget(int id, Vec3 target);
    void stop(int id);
    void setSpeed(int id, float speed);
    // Where the crowd moved the agent in this frame's step (its position
    // when the agent is unknown): the crowd steps once per frame, on the
    // first call that needs it.
    Vec3 agentPosition(int id);
    Vec3 agentVelocity(int id);
    // The agent's owner ended up here (it may not have moved at all).
    void place(int id, Vec3 position);

    // ---- obstacles: oriented boxes (yaw only), cut out while present
    int addObstacle(Vec3 center, Vec3 halfExtents, float yawDegrees);
    void removeObstacle(int id);
    int obstacleCount() const;
    // Lets pending obstacle changes reach the mesh (the crowd step does this too).
    void updateObstacles(float dt);
    // Sources are followed from now until untracked: added while they
    // block, moved when their version changes, removed when they stop.
    void track(NavObstacleSource* source);
    void untrack(NavObstacleSource* source);

    void sceneLoaded() override;

private:
    struct Impl;
    void reset();
    void releaseMesh(); // drops the built mesh, its crowd and obstacles (build-specific)
    void stepCrowd();
    void fail(const std::string& why);

    Engine& engine_;
    std::unique_ptr<Impl> impl_;
    bool ready_ = false;
    bool attempted_ = false;
    std::string failure_;
    std::uint64_t steppedFrame_ = ~std::uint64_t{0};
    struct Tracked {
        NavObstacleSource* source = nullptr;
        int obstacle = -1;
        std::uint64_t version = 0;
    };
    std::vector<Tracked> tracked_;
};

} // namespace eng
