// The navigation world on Recast/Detour (navmesh_without_recast.cpp stands in
// for it in a build that has no Recast/Detour).
#ifndef GAME_NAV_WITHOUT_RECAST
#include "platform/nav/navmesh.h"

#include "platform/core/log.h"
#include "platform/physics/physics.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace eng {

namespace {

// The only polygon flag in use. WalkableFlags sets it and the query filter asks for it, so the two
// must agree or queries find no polygon.
constexpr unsigned short kWalkFlag = 1;
// Walkable floors kept one above another in a tile; a bridge over a road needs two. It also sizes
// the tile cache, and further layers are left out.
constexpr int kLayersPerTile = 4;
// Bounds the polygons and the corners of a path, both held on the stack. A route through more
// polygons is cut short and then handled as a partial one.
constexpr int kMaxPath = 256;

// Tiles stay uncompressed: levels are small and rebuilding a tile under an
// obstacle should not pay for unpacking.
struct PlainCompressor : dtTileCacheCompressor {
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override {
        if (bufferSize > maxCompressedSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(compressed, buffer, static_cast<std::size_t>(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize,
                        unsigned char* buffer, const int maxBufferSize, int* bufferSize) override {
        if (compressedSize > maxBufferSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(buffer, compressed, static_cast<std::size_t>(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

// The tile cache runs this for each tile it builds, rebuilds under obstacles included. Polygons of
// another area get flag 0, which the filter rejects.
struct WalkableFlags : dtTileCacheMeshProcess {
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas,
                 unsigned short* polyFlags) override {
        for (int i = 0; i < params->polyCount; ++i)
            polyFlags[i] = polyAreas[i] == DT_TILECACHE_WALKABLE_AREA ? kWalkFlag : 0;
    }
};

// Collects the solid static shapes as triangles in world space.
struct Geometry {
    std::vector<float> verts;
    std::vector<int> tris;
    Vec3 bmin{1e30f, 1e30f, 1e30f}, bmax{-1e30f, -1e30f, -1e30f};

    // Adds the point without looking for a duplicate. box() relies on that: its eight corners get
    // consecutive indices from base on.
    int vertex(Vec3 p) {
        verts.insert(verts.end(), {p.x, p.y, p.z});
        bmin = {std::min(bmin.x, p.x), std::min(bmin.y, p.y), std::min(bmin.z, p.z)};
        bmax = {std::max(bmax.x, p.x), std::max(bmax.y, p.y), std::max(bmax.z, p.z)};
        return static_cast<int>(verts.size() / 3) - 1;
    }
    // A box given by its eight corners (bit 0: +x, bit 1: +y, bit 2: +z).
    void box(const Vec3 (&c)[8]) {
        static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        Vec3 mid;
        for (const Vec3& v : c)
            mid = mid + v * 0.125f;
        int base = vertex(c[0]);
        for (int i = 1; i < 8; ++i)
            vertex(c[i]);
        for (const auto& f : faces) {
            Vec3 a = c[f[0]], b = c[f[1]], d = c[f[2]];
            Vec3 faceMid = (c[f[0]] + c[f[1]] + c[f[2]] + c[f[3]]) * 0.25f;
            // Recast judges slope by the triangle's normal, so faces must be wound to point
            // outwards. A mirrored transform turns the winding round; swapping the second and
            // fourth corner turns it back. For an unmirrored box the face {2, 6, 7, 3} has its
            // normal along +y and stays as it is.
            bool outward = dot(cross(b - a, d - a), faceMid - mid) >= 0;
            int q[4] = {f[0], f[1], f[2], f[3]};
            if (!outward) std::swap(q[1], q[3]);
            tris.insert(tris.end(), {base + q[0], base + q[1], base + q[2]});
            tris.insert(tris.end(), {base + q[0], base + q[2], base + q[3]});
        }
    }
    // Box colliders are transformed corner by corner, so a tilted one stays a ramp instead of
    // growing to its bounds.
    void collider(const Collider& col) {
        Collider::ShapeDesc d = col.shapeDesc();
        Vec3 corners[8];
        if (d.shape == Collider::Shape::Box) {
            const Mat4& m = col.transform().localToWorld();
            Vec3 h = d.size * 0.5f;
            for (int i = 0; i < 8; ++i)
                corners[i] = m.transformPoint(
                    d.center + Vec3{i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z});
        } else if (d.shape != Collider::Shape::None) {
            // Round shapes stand in as their world box: they only block.
            Bounds b = col.bounds();
            Vec3 lo = b.min(), hi = b.max();
            for (int i = 0; i < 8; ++i)
                corners[i] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        } else {
            return;
        }
        box(corners);
    }
};

// A collider with a rigidbody may move, so it stays out of the baked mesh, as do triggers and
// disabled ones.
bool solidStatic(const Collider& c) {
    return c.isActiveAndEnabled() && !c.isTrigger && !c.attachedRigidbody();
}

// Smallest power of two not below v. The decrement keeps exact powers: 8 becomes 7, stays 7 and
// returns 8, while 36 becomes 35, fills to 63 and returns 64. 0 wraps round and returns 0.
unsigned int nextPow2(unsigned int v) {
    v--;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

unsigned int ilog2(unsigned int v) {
    unsigned int r = 0;
    while (v >>= 1)
        ++r;
    return r;
}

} // namespace

struct NavMeshWorld::Impl {
    rcContext ctx{false};
    PlainCompressor compressor;
    WalkableFlags process;
    dtTileCacheAlloc alloc;
    dtTileCache* cache = nullptr;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    dtQueryFilter filter;
    int tilesW = 0, tilesH = 0;
    struct Agent {
        int index = -1;
        Vec3 target;
        bool hasTarget = false;
    };
    std::vector<Agent> agents; // by id
    std::vector<dtObstacleRef> obstacles;

    // Crowd and query use the mesh, so they go before it. The free functions accept null, which
    // lets an early return from build() drop a half-made Impl.
    ~Impl() {
        dtFreeCrowd(crowd);
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        dtFreeTileCache(cache);
    }
};

NavMeshWorld::NavMeshWorld(Engine& engine) : engine_(engine) {}
NavMeshWorld::~NavMeshWorld() = default;

void NavMeshWorld::releaseMesh() {
    impl_.reset();
}

// Bakes the static colliders into tile cache layers tile by tile, turns those into mesh tiles and
// sets up query and crowd. The work sits in a local Impl that an early return frees, and ready_ is
// set only after the last check.
bool NavMeshWorld::build() {
    reset();
    attempted_ = true;
    const NavSettings& s = settings;
    // Written as !(x > 0) so that NaN is refused too. The upper limit of 250 keeps the tile's
    // width and height within the unsigned char fields of the layer header.
    if (!(s.cellSize > 0) || !(s.cellHeight > 0) || s.tileSize < 8 || s.tileSize > 250 ||
        !(s.agentRadius > 0) || !(s.agentHeight > 0)) {
        fail("the navigation settings are out of range");
        return false;
    }

    // Objects that a tracked source stands for are cut out later as obstacles by
    // updateObstacles(). Baked in, they would leave a hole that stays when they stop blocking.
    std::vector<const GameObject*> moving;
    for (const Tracked& t : tracked_)
        if (const GameObject* o = t.source->navStandsFor()) moving.push_back(o);
    Geometry geo;
    for (const auto& root : engine_.roots()) {
        if (!root->activeInHierarchy()) continue;
        for (Collider* c : root->getComponentsInChildren<Collider>())
            if (solidStatic(*c) &&
                std::find(moving.begin(), moving.end(), &c->gameObject()) == moving.end())
                geo.collider(*c);
    }
    if (geo.tris.empty()) {
        fail("the level has no static colliders to walk on");
        return false;
    }
    Vec3 ext = geo.bmax - geo.bmin;
    if (!std::isfinite(ext.x) || !std::isfinite(ext.z) || ext.x > s.maxExtent ||
        ext.z > s.maxExtent) {
        fail("the static colliders span more than " + std::to_string(int(s.maxExtent)) +
             " m across");
        return false;
    }
    // Room above the highest collider for agents standing on it.
    geo.bmax.y += s.agentHeight;

    auto impl = std::make_unique<Impl>();
    const float tcs = static_cast<float>(s.tileSize) * s.cellSize;
    int gw = 0, gh = 0;
    rcCalcGridSize(&geo.bmin.x, &geo.bmax.x, s.cellSize, &gw, &gh);
    // Rounds up to whole tiles: 100 cells with tiles of 48 give (100 + 47) / 48 = 3.
    impl->tilesW = (gw + s.tileSize - 1) / s.tileSize;
    impl->tilesH = (gh + s.tileSize - 1) / s.tileSize;

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.maxSlope;
    // Height and radius round up and climb rounds down, so the voxel limits are never looser than
    // the agent's. With cells of 0.25, a height of 1.8 gives 8, a climb of 0.4 gives 1 and a
    // radius of 0.4 gives 2.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
    cfg.walkableClimb = static_cast<int>(std::floor(s.maxClimb / s.cellHeight));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
    cfg.maxEdgeLen = static_cast<int>(12 / s.cellSize);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = s.tileSize;
    // Each tile is voxelised with a margin, so erosion at its edge sees the neighbour's walls and
    // the seams match. A radius of 2 cells makes the margin 5, and a tile of 48 becomes 58 wide.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;

    dtTileCacheParams tcp{};
    dtVcopy(tcp.orig, &geo.bmin.x);
    tcp.cs = s.cellSize;
    tcp.ch = s.cellHeight;
    tcp.width = s.tileSize;
    tcp.height = s.tileSize;
    // In metres, unlike the voxel counts in cfg; the tile cache converts them itself.
    tcp.walkableHeight = s.agentHeight;
    tcp.walkableRadius = s.agentRadius;
    tcp.walkableClimb = s.maxClimb;
    tcp.maxSimplificationError = cfg.maxSimplificationError;
    tcp.maxTiles = impl->tilesW * impl->tilesH * kLayersPerTile;
    tcp.maxObstacles = s.maxObstacles;
    impl->cache = dtAllocTileCache();
    if (!impl->cache ||
        dtStatusFailed(impl->cache->init(&tcp, &impl->alloc, &impl->compressor, &impl->process))) {
        fail("the tile cache could not be set up");
        return false;
    }

    dtNavMeshParams nmp{};
    dtVcopy(nmp.orig, &geo.bmin.x);
    nmp.tileWidth = tcs;
    nmp.tileHeight = tcs;
    // Tile and polygon numbers share 22 bits of a 32-bit reference. With 9 tiles of 4 layers
    // maxTiles is 36, rounded up to 64: 6 bits for tiles and 16 for polygons, or 65536 a tile. The
    // cap of 14 leaves at least 8 bits, 256 polygons.
    unsigned int tileBits = std::min(14u, ilog2(nextPow2(static_cast<unsigned int>(tcp.maxTiles))));
    nmp.maxTiles = 1 << tileBits;
    nmp.maxPolys = 1 << (22 - tileBits);
    impl->mesh = dtAllocNavMesh();
    if (!impl->mesh || dtStatusFailed(impl->mesh->init(&nmp))) {
        fail("the navigation mesh could not be set up");
        return false;
    }

    const int nverts = static_cast<int>(geo.verts.size() / 3);
    const int ntris = static_cast<int>(geo.tris.size() / 3);
    std::vector<unsigned char> areas(static_cast<std::size_t>(ntris));
    rcContext& ctx = impl->ctx;
    int layersMade = 0;
    for (int ty = 0; ty < impl->tilesH; ++ty)
        for (int tx = 0; tx < impl->tilesW; ++tx) {
            rcConfig tc = cfg;
            tc.bmin[0] = geo.bmin.x + static_cast<float>(tx) * tcs - cfg.borderSize * cfg.cs;
            tc.bmin[1] = geo.bmin.y;
            tc.bmin[2] = geo.bmin.z + static_cast<float>(ty) * tcs - cfg.borderSize * cfg.cs;
            tc.bmax[0] = geo.bmin.x + static_cast<float>(tx + 1) * tcs + cfg.borderSize * cfg.cs;
            tc.bmax[1] = geo.bmax.y;
            tc.bmax[2] = geo.bmin.z + static_cast<float>(ty + 1) * tcs + cfg.borderSize * cfg.cs;

            rcHeightfield* solid = rcAllocHeightfield();
            rcCompactHeightfield* chf = nullptr;
            rcHeightfieldLayerSet* lset = nullptr;
            // Each stage runs only if the one before it worked; a failure falls through to the
            // frees below before the build gives up.
            bool ok = solid && rcCreateHeightfield(&ctx, *solid, tc.width, tc.height, tc.bmin,
                                                   tc.bmax, tc.cs, tc.ch);
            if (ok) {
                // rcMarkWalkableTriangles only sets the walkable entries and leaves the others
                // alone, so they start from 0 for each tile.
                std::fill(areas.begin(), areas.end(), 0);
                rcMarkWalkableTriangles(&ctx, tc.walkableSlopeAngle, geo.verts.data(), nverts,
                                        geo.tris.data(), ntris, areas.data());
                ok = rcRasterizeTriangles(&ctx, geo.verts.data(), nverts, geo.tris.data(),
                                          areas.data(), ntris, *solid, tc.walkableClimb);
            }
            if (ok) {
                // This filter can make spans walkable again, so it has to come before the ledge
                // filter, whose result it would otherwise undo.
                rcFilterLowHangingWalkableObstacles(&ctx, tc.walkableClimb, *solid);
                rcFilterLedgeSpans(&ctx, tc.walkableHeight, tc.walkableClimb, *solid);
                rcFilterWalkableLowHeightSpans(&ctx, tc.walkableHeight, *solid);
                chf = rcAllocCompactHeightfield();
                ok = chf &&
                     rcBuildCompactHeightfield(&ctx, tc.walkableHeight, tc.walkableClimb, *solid,
                                               *chf) &&
                     rcErodeWalkableArea(&ctx, tc.walkableRadius, *chf);
            }
            if (ok) {
                lset = rcAllocHeightfieldLayerSet();
                ok = lset &&
                     rcBuildHeightfieldLayers(&ctx, *chf, tc.borderSize, tc.walkableHeight, *lset);
            }
            if (ok) {
                for (int i = 0; i < std::min(lset->nlayers, kLayersPerTile); ++i) {
                    const rcHeightfieldLayer& layer = lset->layers[i];
                    dtTileCacheLayerHeader h{};
                    h.magic = DT_TILECACHE_MAGIC;
                    h.version = DT_TILECACHE_VERSION;
                    h.tx = tx;
                    h.ty = ty;
                    h.tlayer = i;
                    dtVcopy(h.bmin, layer.bmin);
                    dtVcopy(h.bmax, layer.bmax);
                    h.width = static_cast<unsigned char>(layer.width);
                    h.height = static_cast<unsigned char>(layer.height);
                    h.minx = static_cast<unsigned char>(layer.minx);
                    h.maxx = static_cast<unsigned char>(layer.maxx);
                    h.miny = static_cast<unsigned char>(layer.miny);
                    h.maxy = static_cast<unsigned char>(layer.maxy);
                    h.hmin = static_cast<unsigned short>(layer.hmin);
                    h.hmax = static_cast<unsigned short>(layer.hmax);
                    unsigned char* data = nullptr;
                    int size = 0;
                    // A layer that fails here is left out without failing the build; layersMade
                    // counts those that got in.
                    if (dtStatusFailed(dtBuildTileCacheLayer(&impl->compressor, &h, layer.heights,
                                                             layer.areas, layer.cons, &data,
                                                             &size)))
                        continue;
                    // With DT_COMPRESSEDTILE_FREE_DATA the cache owns the data once addTile
                    // succeeds; after a failure it is still ours to free.
                    if (dtStatusFailed(
                            impl->cache->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, nullptr)))
                        dtFree(data);
                    else
                        ++layersMade;
                }
            }
            rcFreeHeightfieldLayerSet(lset);
            rcFreeCompactHeightfield(chf);
            rcFreeHeightField(solid);
            if (!ok) {
                fail("voxelising tile " + std::to_string(tx) + "," + std::to_string(ty) +
                     " failed");
                return false;
            }
            // Comes after the layer loop because it builds from the layers already in the cache at
            // tx, ty.
            impl->cache->buildNavMeshTilesAt(tx, ty, impl->mesh);
        }
    if (layersMade == 0) {
        fail("no collider has a top an agent of " + std::to_string(s.agentHeight).substr(0, 4) +
             " m can stand on");
        return false;
    }

    impl->query = dtAllocNavMeshQuery();
    impl->crowd = dtAllocCrowd();
    // 2048 is the limit of search nodes; a search that runs out gives a partial path. The crowd's
    // largest agent radius is agentRadius * 2, which addAgent() keeps to.
    if (!impl->query || dtStatusFailed(impl->query->init(impl->mesh, 2048)) || !impl->crowd ||
        !impl->crowd->init(s.maxAgents, s.agentRadius * 2, impl->mesh)) {
        fail("the path planner could not be set up");
        return false;
    }
    impl->filter.setIncludeFlags(kWalkFlag);
    impl->filter.setExcludeFlags(0);
    // Has to move before the check, as polygonCount() reads impl_.
    impl_ = std::move(impl);
    if (polygonCount() == 0) {
        fail("the walkable area came out empty");
        return false;
    }
    ready_ = true;
    // A collider becomes a box of 6 faces with 2 triangles each, hence ntris / 12.
    Log::info("navigation: mesh of " + std::to_string(polygonCount()) + " polygons in " +
              std::to_string(tileCount()) + " tiles from " + std::to_string(ntris / 12) +
              " static colliders");
    return true;
}

int NavMeshWorld::tileCount() const {
    if (!impl_ || !impl_->mesh) return 0;
    int n = 0;
    const dtNavMesh* m = impl_->mesh;
    for (int i = 0; i < m->getMaxTiles(); ++i)
        if (const dtMeshTile* t = m->getTile(i); t && t->header) ++n;
    return n;
}

int NavMeshWorld::polygonCount() const {
    if (!impl_ || !impl_->mesh) return 0;
    int n = 0;
    const dtNavMesh* m = impl_->mesh;
    for (int i = 0; i < m->getMaxTiles(); ++i)
        if (const dtMeshTile* t = m->getTile(i); t && t->header) n += t->header->polyCount;
    return n;
}

// The search box is square, so the distance check trims its corners: with reach 1 a nearest point
// 0.8 off in both x and z lies in the box, but 1.28 is more than 1. Height is limited by the box
// alone.
bool NavMeshWorld::onMesh(Vec3 p, float reach) const {
    if (!ready_) return false;
    const float ext[3] = {reach, reach, reach};
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(impl_->query->findNearestPoly(&p.x, ext, &impl_->filter, &ref, nearest)) ||
        !ref)
        return false;
    float dx = nearest[0] - p.x, dz = nearest[2] - p.z;
    return dx * dx + dz * dz <= reach * reach;
}

// Snaps both ends to the mesh, finds the polygon corridor and pulls it straight into corners. A
// partial route counts as success, so a caller that needs to arrive must compare the last corner
// with its goal.
bool NavMeshWorld::findPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) {
    corners.clear();
    if (!ensureBuilt()) return false;
    updateObstacles(0);
    dtNavMeshQuery& q = *impl_->query;
    // Half sizes of the search box: an end may lie about 2 m beside the mesh and 4 m above or
    // below it.
    const float ext[3] = {2, 4, 2};
    dtPolyRef a = 0, b = 0;
    float pa[3], pb[3];
    if (dtStatusFailed(q.findNearestPoly(&from.x, ext, &impl_->filter, &a, pa)) || !a ||
        dtStatusFailed(q.findNearestPoly(&to.x, ext, &impl_->filter, &b, pb)) || !b)
        return false;
    dtPolyRef polys[kMaxPath];
    int npolys = 0;
    if (dtStatusFailed(q.findPath(a, b, pa, pb, &impl_->filter, polys, &npolys, kMaxPath)) ||
        npolys == 0)
        return false;
    float end[3];
    dtVcopy(end, pb);
    if (polys[npolys - 1] != b) // partial: go as near as the last polygon allows
        q.closestPointOnPoly(polys[npolys - 1], pb, end, nullptr);
    float straight[kMaxPath * 3];
    int n = 0;
    if (dtStatusFailed(
            q.findStraightPath(pa, end, polys, npolys, straight, nullptr, nullptr, &n, kMaxPath)))
        return false;
    for (int i = 0; i < n; ++i)
        corners.push_back({straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
    return !corners.empty();
}

// ---------------------------------------------------------------- crowd

int NavMeshWorld::addAgent(Vec3 position, float radius, float speed) {
    if (!ensureBuilt()) return -1;
    dtCrowdAgentParams p{};
    // The crowd was set up for agents up to this radius, so a wider one is planned narrower.
    p.radius = std::min(radius, settings.agentRadius * 2);
    p.height = settings.agentHeight;
    p.maxAcceleration = 30;
    p.maxSpeed = speed;
    p.collisionQueryRange = p.radius * 12;
    p.pathOptimizationRange = p.radius * 30;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_SEPARATION;
    p.separationWeight = 2;
    int index = impl_->crowd->addAgent(&position.x, &p);
    if (index < 0) return -1;
    // Ids are slots in agents, not crowd indices. Freed slots are filled first, so an id must not
    // be used after removeAgent(): it may belong to a new agent.
    for (std::size_t id = 0; id < impl_->agents.size(); ++id)
        if (impl_->agents[id].index < 0) {
            impl_->agents[id] = {index, {}, false};
            return static_cast<int>(id);
        }
    impl_->agents.push_back({index, {}, false});
    return static_cast<int>(impl_->agents.size()) - 1;
}

bool NavMeshWorld::hasAgent(int id) const {
    return impl_ && id >= 0 && id < static_cast<int>(impl_->agents.size()) &&
           impl_->agents[static_cast<std::size_t>(id)].index >= 0;
}

void NavMeshWorld::removeAgent(int id) {
    if (!hasAgent(id)) return;
    auto& a = impl_->agents[static_cast<std::size_t>(id)];
    impl_->crowd->removeAgent(a.index);
    a.index = -1;
}

void NavMeshWorld::setTarget(int id, Vec3 target) {
    if (!hasAgent(id)) return;
    auto& a = impl_->agents[static_cast<std::size_t>(id)];
    Vec3 d = target - a.target;
    // Moves under 25 cm since the last accepted target are ignored, which spares a new request
    // each frame for a moving goal. Small steps add up, as a.target changes only when a request
    // goes out.
    if (a.hasTarget && d.x * d.x + d.z * d.z < 0.25f * 0.25f) return;
    const float ext[3] = {2, 4, 2};
    dtPolyRef ref = 0;
    float nearest[3];
    if (dtStatusFailed(
            impl_->query->findNearestPoly(&target.x, ext, &impl_->filter, &ref, nearest)) ||
        !ref)
        return;
    impl_->crowd->requestMoveTarget(a.index, ref, nearest);
    a.target = target;
    a.hasTarget = true;
}

void NavMeshWorld::stop(int id) {
    if (!hasAgent(id)) return;
    auto& a = impl_->agents[static_cast<std::size_t>(id)];
    if (a.hasTarget) impl_->crowd->resetMoveTarget(a.index);
    // Cleared so that setTarget() accepts the same point again.
    a.hasTarget = false;
}

void NavMeshWorld::setSpeed(int id, float speed) {
    if (!hasAgent(id)) return;
    int index = impl_->agents[static_cast<std::size_t>(id)].index;
    const dtCrowdAgent* ag = impl_->crowd->getAgent(index);
    if (std::fabs(ag->params.maxSpeed - speed) < 1e-3f) return;
    dtCrowdAgentParams p = ag->params;
    p.maxSpeed = speed;
    impl_->crowd->updateAgentParameters(index, &p);
}

void NavMeshWorld::updateObstacles(float dt) {
    if (!ready_) return;
    for (Tracked& t : tracked_) {
        bool want = t.source->navBlocking();
        std::uint64_t v = t.source->navVersion();
        // A tile cache obstacle cannot be moved, so a new version means taking it out and adding
        // it again.
        if (t.obstacle >= 0 && (!want || v != t.version)) {
            removeObstacle(t.obstacle);
            t.obstacle = -1;
        }
        if (want && t.obstacle < 0) {
            Vec3 c, h;
            float yaw = 0;
            t.source->navBox(c, h, yaw);
            // A failed add leaves -1, so the next update tries again.
            t.obstacle = addObstacle(c, h, yaw);
            t.version = v;
        }
    }
    bool upToDate = false;
    // One call rebuilds at most one tile. The limit of 8 spreads a big change over several
    // updates, during which the mesh is still partly old.
    for (int i = 0; i < 8 && !upToDate; ++i)
        impl_->cache->update(dt, impl_->mesh, &upToDate);
}

void NavMeshWorld::stepCrowd() {
    // The first agent read in a frame steps the crowd for the rest; without this check it would
    // advance once per agent.
    if (steppedFrame_ == engine_.time().frameCount) return;
    steppedFrame_ = engine_.time().frameCount;
    updateObstacles(engine_.deltaTime());
    float dt = engine_.deltaTime();
    if (dt > 0) impl_->crowd->update(dt, nullptr);
}

Vec3 NavMeshWorld::agentPosition(int id) {
    if (!hasAgent(id)) return {};
    stepCrowd();
    const dtCrowdAgent* ag =
        impl_->crowd->getAgent(impl_->agents[static_cast<std::size_t>(id)].index);
    return {ag->npos[0], ag->npos[1], ag->npos[2]};
}

Vec3 NavMeshWorld::agentVelocity(int id) {
    if (!hasAgent(id)) return {};
    stepCrowd();
    const dtCrowdAgent* ag =
        impl_->crowd->getAgent(impl_->agents[static_cast<std::size_t>(id)].index);
    return {ag->vel[0], ag->vel[1], ag->vel[2]};
}

void NavMeshWorld::place(int id, Vec3 position) {
    if (!hasAgent(id)) return;
    dtCrowdAgent* ag =
        impl_->crowd->getEditableAgent(impl_->agents[static_cast<std::size_t>(id)].index);
    float dx = ag->npos[0] - position.x, dz = ag->npos[2] - position.z;
    if (dx * dx + dz * dz < 1e-8f) return;
    // Keep the mesh height; only the ground plane position comes from the owner.
    float p[3] = {position.x, ag->npos[1], position.z};
    // Slides along the mesh, so a position off the mesh ends at its edge. npos is then read back
    // from the corridor, keeping the two in step.
    ag->corridor.movePosition(p, impl_->query, &impl_->filter);
    dtVcopy(ag->npos, ag->corridor.getPos());
}

// ---------------------------------------------------------------- obstacles

int NavMeshWorld::addObstacle(Vec3 center, Vec3 halfExtents, float yawDegrees) {
    if (!ensureBuilt()) return -1;
    dtObstacleRef ref = 0;
    // A box standing on the floor must reach a little below it to cut the floor's cells.
    halfExtents.y += settings.maxClimb;
    // The mesh's y-rotation runs the other way round from the scene's.
    float yaw = -yawDegrees * kDeg2Rad;
    // Only queues the box; the mesh changes when update() runs on the cache. It fails when
    // maxObstacles are in use.
    if (dtStatusFailed(impl_->cache->addBoxObstacle(&center.x, &halfExtents.x, yaw, &ref)) || !ref)
        return -1;
    // Ids are slots as with agents, and a ref of 0 marks a free one.
    for (std::size_t i = 0; i < impl_->obstacles.size(); ++i)
        if (!impl_->obstacles[i]) {
            impl_->obstacles[i] = ref;
            return static_cast<int>(i);
        }
    impl_->obstacles.push_back(ref);
    return static_cast<int>(impl_->obstacles.size()) - 1;
}

void NavMeshWorld::removeObstacle(int id) {
    if (!impl_ || id < 0 || id >= static_cast<int>(impl_->obstacles.size())) return;
    auto& ref = impl_->obstacles[static_cast<std::size_t>(id)];
    // A second removal of the same id finds 0 and does nothing.
    if (ref) impl_->cache->removeObstacle(ref);
    ref = 0;
}

int NavMeshWorld::obstacleCount() const {
    if (!impl_) return 0;
    return static_cast<int>(std::count_if(impl_->obstacles.begin(), impl_->obstacles.end(),
                                          [](dtObstacleRef r) { return r != 0; }));
}

} // namespace eng
#endif
