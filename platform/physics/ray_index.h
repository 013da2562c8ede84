#pragma once
// Ray queries over collider shapes without the general convex caster: a
// bounding-volume tree, walked nearest box first while the ray shortens to the
// best hit so far, whose leaves are exact boxes, spheres and capsules.
// Internal to the physics module; the world fills it from its colliders.
#include "platform/core/math.h"

#include <cstdint>
#include <vector>

namespace eng::physics_detail {

enum class RayShapeKind : std::uint8_t { Box, Sphere, Capsule };

// A shape as placed in the world.
struct RayShape {
    Vec3 axis[3]; // world directions of the shape's local x, y, z (unit, orthogonal)
    Vec3 center;
    // Box: half extents. Sphere: radius in x. Capsule: radius in x, half the
    // length of its core segment in y.
    Vec3 half;
    RayShapeKind kind = RayShapeKind::Box;
    std::uint8_t along = 1; // the capsule's long axis
};

struct RayHitInfo {
    float t = 0;
    Vec3 normal; // unit, outward
};

// The first point where a ray (unit `dir`) enters the shape within
// (0, maxT]. A ray that starts inside the shape or on its surface does not
// hit it (a ray cast from within a character's own colliders sees past
// them); one that touches the surface further on does.
bool rayShape(const RayShape& s, Vec3 origin, Vec3 dir, float maxT, RayHitInfo& out);

// World-space box around a shape.
void shapeBounds(const RayShape& s, Vec3& lo, Vec3& hi);

class RayTree {
public:
    // Decides whether a geometric hit on `owner` counts (layers, triggers).
    using Accept = bool (*)(const void* context, void* owner);
    struct Hit {
        float t = 0;
        Vec3 normal;
        void* owner = nullptr;
    };

    // Replaces the contents; shapes and owners go in pairs.
    void build(std::vector<RayShape> shapes, std::vector<void*> owners);
    void clear() { build({}, {}); }
    // Shapes and owners in the tree's own order: after changing poses in
    // place, call refit().
    std::vector<RayShape>& shapes() { return shapes_; }
    const std::vector<void*>& owners() const { return owners_; }
    // Bounds follow the shapes; rebuilds when the tree has grown loose.
    void refit();
    bool empty() const { return shapes_.empty(); }

    // The nearest accepted hit closer than `best.t` (set it to the ray's
    // length first); true when `best` was replaced.
    bool closest(Vec3 origin, Vec3 dir, Hit& best, Accept accept, const void* context) const;
    // Every accepted hit within `maxT`, in no order.
    void all(Vec3 origin, Vec3 dir, float maxT, Accept accept, const void* context,
             std::vector<Hit>& out) const;

private:
    struct Node {
        float box[6];        // low x, y, z, then high x, y, z
        std::uint32_t first; // leaf: first shape; inner: left child (right is first + 1)
        std::uint32_t count; // shapes in a leaf; 0 for an inner node
        Vec3 lo() const { return {box[0], box[1], box[2]}; }
        Vec3 hi() const { return {box[3], box[4], box[5]}; }
        void set(Vec3 l, Vec3 h) {
            box[0] = l.x, box[1] = l.y, box[2] = l.z;
            box[3] = h.x, box[4] = h.y, box[5] = h.z;
        }
    };
    // Four children to a node, from the binary tree: the walk takes half the
    // steps, and the four box tests of a step run side by side.
    struct Wide {
        float box[6][4];        // low x, y, z, high x, y, z of each child
        std::int32_t child[4];  // a wide node, or ~first shape of a leaf
        std::uint32_t count[4]; // shapes of a leaf child; 0 for a node or an empty slot
    };
    void collapse();
    void split(std::uint32_t node, std::vector<Vec3>& centres, std::vector<Vec3>& los,
               std::vector<Vec3>& his, std::vector<std::uint32_t>& order);
    float looseness() const;

    std::vector<Node> nodes_;
    std::vector<Wide> wide_;
    std::vector<RayShape> shapes_;
    std::vector<void*> owners_;
    float builtLooseness_ = 0;
};

// The world's two trees: colliders that never move by themselves, and those
// on bodies. Each remembers the world's change counts it was made at.
struct RayCache {
    RayTree statics, movers;
    std::uint64_t staticLayout = ~std::uint64_t{0}, staticMoves = ~std::uint64_t{0};
    std::uint64_t movingLayout = ~std::uint64_t{0}, movingMoves = ~std::uint64_t{0};
};

} // namespace eng::physics_detail
