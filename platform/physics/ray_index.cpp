/*
 * Finds where rays meet boxes, spheres and capsules by walking a tree of bounding boxes. Building
 * sorts the shapes into a binary tree in nodes_, whose leaves cover contiguous runs of shapes_ and
 * the parallel owners_, and then folds that tree into the four-child nodes of wide_. The
 * nearest-hit walk reads wide_ and shortens its reach as it finds hits, while the walk that
 * gathers every hit reads nodes_, so the two must be kept in step. Both test leaf shapes with
 * rayShape and then ask a callback whether the owner counts. When shapes change, a refit
 * recomputes the bounds from the leaves up, and rebuilds the tree if it has become too loose.
 */
#include "platform/physics/ray_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace eng::physics_detail {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Nodes this small stay leaves. Where no binned plane pays off, split also leaves up to 4 *
// kLeafMax = 8 shapes together.
constexpr std::uint32_t kLeafMax = 2;
constexpr int kBins = 12;
// Past this depth nodes split at the median, which keeps the walk's stack bounded.
constexpr int kSahDepth = 40;
// Sizes the stacks of both walks. Binned splits stop at depth 40, and halving a 32-bit count down
// to a leaf takes at most 32 more levels, so no path goes deeper than 72. Raising kSahDepth uses
// up that margin.
constexpr int kStack = 96;
// Bounds are widened a little so rounding never loses a surface that touches them.
constexpr float kPad = 1e-4f;

float component(Vec3 v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}
Vec3 minOf(Vec3 a, Vec3 b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vec3 maxOf(Vec3 a, Vec3 b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
// Half the surface of a box: the share of rays that cross it, up to a constant.
float halfArea(Vec3 lo, Vec3 hi) {
    // An empty bin has lo = +inf and hi = -inf. Clamping its edges to zero gives it area 0, where
    // the product of two -inf edges would be +inf.
    Vec3 e = maxOf(hi - lo, Vec3{});
    return e.x * e.y + e.y * e.z + e.z * e.x;
}
// Keeps the inverse finite. With an infinite one, a box bound level with the ray's origin would
// give 0 * inf = NaN, while 0 * 1e30 stays 0. The sign survives even for -0, because makeRay picks
// near and far sides from it.
float safeInverse(float v) {
    if (std::fabs(v) < 1e-30f) return std::signbit(v) ? -1e30f : 1e30f;
    return 1.0f / v;
}

// The direction must have unit length, because the quadratic is solved without its leading
// coefficient. For a unit sphere at the origin with o = (-5, 0, 0) and d = (1, 0, 0): b = -5, q =
// 0, disc = 1, so t = 5 - 1 = 4 and the normal is (-1, 0, 0).
bool raySphere(Vec3 centre, float r, Vec3 o, Vec3 d, float maxT, RayHitInfo& out) {
    Vec3 rel = o - centre;
    if (rel.sqrLength() <= r * r) return false; // starts inside or on it
    float b = dot(rel, d);
    if (b > 0) return false; // outside and moving away
    Vec3 q = rel - d * b;    // the ray's closest approach, without cancellation
    float disc = r * r - q.sqrLength();
    if (disc < 0) return false;
    float t = std::max(-b - std::sqrt(disc), 0.0f);
    if (t > maxT) return false;
    out.t = t;
    out.normal = (rel + d * t).normalized();
    // With a zero radius the hit point can fall on the centre, which leaves no direction to
    // normalize, so the normal faces back along the ray.
    if (out.normal.sqrLength() == 0) out.normal = -d;
    return true;
}

// Slabs in the box's own frame, without branches until the answer.
bool rayBox(const RayShape& s, Vec3 o, Vec3 d, float maxT, RayHitInfo& out) {
    // Works in the box's axes by projecting the ray on them. For half = (1, 1, 1) at the origin
    // with world axes, o = (-3, 0, 0) and d = (1, 0, 0): the first slab spans t = 2 to 4 and the
    // other two about -1e30 to 1e30, so enter = 2, exit = 4, and the normal is (-1, 0, 0).
    const Vec3 rel = o - s.center;
    const float d0 = dot(d, s.axis[0]), d1 = dot(d, s.axis[1]), d2 = dot(d, s.axis[2]);
    const float o0 = dot(rel, s.axis[0]), o1 = dot(rel, s.axis[1]), o2 = dot(rel, s.axis[2]);
    // Along an axis the ray does not move, its slab is all or nothing: a tiny
    // step toward the centre keeps a ray on a face's plane in (it grazes).
    const float i0 = 1.0f / (d0 != 0 ? d0 : (o0 > 0 ? -1e-30f : 1e-30f));
    const float i1 = 1.0f / (d1 != 0 ? d1 : (o1 > 0 ? -1e-30f : 1e-30f));
    const float i2 = 1.0f / (d2 != 0 ? d2 : (o2 > 0 ? -1e-30f : 1e-30f));
    const float a0 = (-s.half.x - o0) * i0, b0 = (s.half.x - o0) * i0;
    const float a1 = (-s.half.y - o1) * i1, b1 = (s.half.y - o1) * i1;
    const float a2 = (-s.half.z - o2) * i2, b2 = (s.half.z - o2) * i2;
    const float n0 = std::min(a0, b0), n1 = std::min(a1, b1), n2 = std::min(a2, b2);
    const float enter = std::max(n0, std::max(n1, n2));
    const float exit = std::min(std::max(a0, b0), std::min(std::max(a1, b1), std::max(a2, b2)));
    // Starting inside or on it (enter <= 0) is no hit.
    if (!(enter <= exit) || enter <= 0 || enter > maxT) return false;
    // The face hit belongs to the slab entered last. On an exact edge or corner several are equal
    // and the lowest axis wins.
    const int face = enter == n0 ? 0 : (enter == n1 ? 1 : 2);
    const float along = face == 0 ? d0 : (face == 1 ? d1 : d2);
    out.t = enter;
    out.normal = along > 0 ? -s.axis[face] : s.axis[face];
    return true;
}

// Here half.x is the radius and half.y half the length of the core segment, without the round
// ends, which runs along axis[along]. The side and the two end spheres are tested separately and
// the nearest hit is kept.
bool rayCapsule(const RayShape& s, Vec3 o, Vec3 d, float maxT, RayHitInfo& out) {
    const float r = s.half.x, length = 2 * s.half.y;
    const Vec3 u = s.axis[s.along];
    const Vec3 a = s.center - u * s.half.y; // one end of the core segment
    Vec3 oa = o - a;
    float ou = dot(oa, u);
    Vec3 nearest = a + u * std::clamp(ou, 0.0f, length);
    // This has to cover the whole capsule before the parts are tried. With radius 1 and half.y =
    // 2, a ray from the middle along the axis starts outside both end spheres and would otherwise
    // report the inner surface of one at t = 1.
    if ((o - nearest).sqrLength() <= r * r) return false; // starts inside or on it
    bool found = false;
    float best = maxT;
    // The side: an infinite cylinder, kept where it lies along the segment.
    float du = dot(d, u);
    // The parts of the direction and the origin offset perpendicular to the axis reduce the side
    // to a circle test in two dimensions.
    Vec3 dp = d - u * du, op = oa - u * ou;
    float qa = dp.sqrLength();
    // A ray almost parallel to the axis has no usable quadratic and can enter only through an end.
    // A zero length is a plain sphere, which the ends also cover.
    if (qa > 1e-12f && length > 0) {
        float qb = dot(op, dp), qc = op.sqrLength() - r * r;
        float disc = qb * qb - qa * qc;
        if (disc >= 0) {
            // Only the nearer root is an entry. If it is negative, or lands beyond the segment (y
            // outside 0..length), the way in can only be through an end sphere.
            float t = (-qb - std::sqrt(disc)) / qa;
            float y = ou + t * du;
            if (t >= 0 && t <= best && y >= 0 && y <= length) {
                Vec3 p = o + d * t;
                out.t = best = t;
                out.normal = (p - (a + u * y)).normalized();
                found = true;
            }
        }
    }
    // The ends: spheres around each end of the segment.
    RayHitInfo cap;
    // Passing best as the limit makes raySphere reject an end that lies behind a side hit already
    // found. On a tie the earlier hit stays.
    for (Vec3 end : {a, a + u * length})
        if (raySphere(end, r, o, d, best, cap) && (!found || cap.t < best)) {
            out = cap;
            best = cap.t;
            found = true;
        }
    return found;
}

} // namespace

// Accepts a hit at exactly maxT, and writes out only when it returns true. A sphere keeps its
// radius in half.x.
bool rayShape(const RayShape& s, Vec3 origin, Vec3 dir, float maxT, RayHitInfo& out) {
    switch (s.kind) {
    case RayShapeKind::Box:
        return rayBox(s, origin, dir, maxT, out);
    case RayShapeKind::Sphere:
        return raySphere(s.center, s.half.x, origin, dir, maxT, out);
    case RayShapeKind::Capsule:
        return rayCapsule(s, origin, dir, maxT, out);
    }
    return false;
}

// Gives the world-aligned box around a shape, widened on every side.
void shapeBounds(const RayShape& s, Vec3& lo, Vec3& hi) {
    Vec3 e;
    switch (s.kind) {
    case RayShapeKind::Box:
        // A rotated box reaches along world axis j by the sum of its half sizes, each weighted by
        // how far its own axis leans that way. A cube of half size 1 turned 45 degrees about z
        // reaches 0.707 + 0.707 = 1.414 in x and y, and still 1 in z.
        for (int j = 0; j < 3; ++j) {
            float v = 0;
            for (int i = 0; i < 3; ++i)
                v += std::fabs(component(s.axis[i], j)) * component(s.half, i);
            (j == 0 ? e.x : (j == 1 ? e.y : e.z)) = v;
        }
        break;
    case RayShapeKind::Sphere:
        e = {s.half.x, s.half.x, s.half.x};
        break;
    case RayShapeKind::Capsule: {
        Vec3 u = s.axis[s.along] * s.half.y;
        float r = s.half.x;
        e = {std::fabs(u.x) + r, std::fabs(u.y) + r, std::fabs(u.z) + r};
        break;
    }
    }
    // Float rounding grows with the coordinate, so the margin does too: at x = 1000 it is 0.0001 +
    // 0.001 = 0.0011.
    Vec3 pad = Vec3{kPad, kPad, kPad} +
               Vec3{std::fabs(s.center.x), std::fabs(s.center.y), std::fabs(s.center.z)} * 1e-6f;
    lo = s.center - e - pad;
    hi = s.center + e + pad;
}

// ---------------------------------------------------------------- building

void RayTree::build(std::vector<RayShape> shapes, std::vector<void*> owners) {
    // Replaces the whole tree. Empty input, or lists of different lengths, leave an empty tree
    // that both walks treat as a miss.
    nodes_.clear();
    const auto n = static_cast<std::uint32_t>(shapes.size());
    if (n == 0 || owners.size() != shapes.size()) {
        shapes_.clear();
        owners_.clear();
        wide_.clear();
        builtLooseness_ = 0;
        return;
    }
    std::vector<Vec3> los(n), his(n), centres(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        shapeBounds(shapes[i], los[i], his[i]);
        centres[i] = (los[i] + his[i]) * 0.5f;
    }
    // split permutes only these indices. Its leaves are ranges of this order, so shapes and owners
    // are copied through it afterwards to make each leaf a contiguous run.
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Each leaf holds at least one shape, so there are at most n leaves and 2n - 1 nodes, and
    // split never makes the vector reallocate.
    nodes_.reserve(2 * static_cast<std::size_t>(n));
    nodes_.push_back({{}, 0, n});
    split(0, centres, los, his, order);
    shapes_.resize(n);
    owners_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        shapes_[i] = shapes[order[i]];
        owners_[i] = owners[order[i]];
    }
    // The baseline that refit later compares with, so it must be taken from the freshly split
    // tree.
    builtLooseness_ = looseness();
    collapse();
}

// Rebuilds wide_ from nodes_. Each wide node takes the two children of a binary node and replaces
// the largest inner one by its own two children until four slots are filled or only leaves remain.
// It has to run after any change to the bounds in nodes_, or closest would walk stale boxes.
void RayTree::collapse() {
    wide_.clear();
    if (nodes_.empty()) return;
    auto area = [](const Node& n) { return halfArea(n.lo(), n.hi()); };
    struct Work {
        std::uint32_t node; // in the binary tree
        std::uint32_t wide;
    };
    std::vector<Work> work{{0, 0}};
    wide_.push_back({});
    while (!work.empty()) {
        const Work w = work.back();
        work.pop_back();
        std::uint32_t slots[4];
        int n = 0;
        const Node& top = nodes_[w.node];
        if (top.count) {
            slots[n++] = w.node; // a tree that is one leaf
        } else {
            slots[n++] = top.first;
            slots[n++] = top.first + 1;
            // Open the largest inner child until four are held.
            while (n < 4) {
                int pick = -1;
                float largest = -1;
                for (int i = 0; i < n; ++i) {
                    const Node& c = nodes_[slots[i]];
                    // A larger box is crossed by more rays, so opening it saves the most visits.
                    // Leaves (count > 0) have nothing to open.
                    if (c.count == 0 && area(c) > largest) {
                        largest = area(c);
                        pick = i;
                    }
                }
                if (pick < 0) break;
                const std::uint32_t opened = slots[pick];
                slots[pick] = nodes_[opened].first;
                slots[n++] = nodes_[opened].first + 1;
            }
        }
        // Filled as a local and stored at the end, because the push_back calls below can move the
        // elements of wide_.
        Wide made{};
        for (int k = 0; k < 4; ++k)
            for (int side = 0; side < 6; ++side)
                made.box[side][k] = side < 3 ? kInf : -kInf; // an empty slot is never entered
        for (int k = 0; k < n; ++k) {
            const Node& c = nodes_[slots[k]];
            for (int side = 0; side < 6; ++side)
                made.box[side][k] = c.box[side];
            if (c.count) {
                // A leaf stores the complement of its first shape index, so first = 5 becomes -6,
                // and closest undoes it with the same operator. An inner child stores its index in
                // wide_ and keeps a count of 0.
                made.child[k] = ~static_cast<std::int32_t>(c.first);
                made.count[k] = c.count;
            } else {
                // The child's place is reserved now, so its index is known before its contents are
                // worked out.
                made.child[k] = static_cast<std::int32_t>(wide_.size());
                work.push_back({slots[k], static_cast<std::uint32_t>(wide_.size())});
                wide_.push_back({});
            }
        }
        wide_[w.wide] = made;
    }
}

// Divides the root's range of order until each part is small enough for a leaf, using a work list
// instead of recursion. Children are appended as an adjacent pair after their parent, and refit,
// collapse and the walks depend on that layout.
void RayTree::split(std::uint32_t rootNode, std::vector<Vec3>& centres, std::vector<Vec3>& los,
                    std::vector<Vec3>& his, std::vector<std::uint32_t>& order) {
    struct Work {
        std::uint32_t node;
        int depth;
    };
    std::vector<Work> work{{rootNode, 0}};
    while (!work.empty()) {
        Work w = work.back();
        work.pop_back();
        const std::uint32_t first = nodes_[w.node].first, count = nodes_[w.node].count;
        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        // Bounds of the centres alone. Shapes are sorted into bins by centre, so bins laid over
        // the full bounds would leave some unused.
        Vec3 clo = lo, chi = hi;
        for (std::uint32_t k = first; k < first + count; ++k) {
            std::uint32_t i = order[k];
            lo = minOf(lo, los[i]);
            hi = maxOf(hi, his[i]);
            clo = minOf(clo, centres[i]);
            chi = maxOf(chi, centres[i]);
        }
        nodes_[w.node].set(lo, hi);
        if (count <= kLeafMax) continue;

        auto begin = order.begin() + first, end = begin + count;
        std::uint32_t leftCount = 0;
        if (w.depth < kSahDepth) {
            // Binned surface-area split: the cheapest expected walk through the two halves.
            int bestAxis = -1, bestBin = 0;
            // Splitting must beat this. With area 10 and 4 shapes a leaf costs 40, while two
            // halves of area 4 with 2 shapes each cost 5 + 8 + 8 = 21, so the node is split.
            float bestCost = halfArea(lo, hi) * static_cast<float>(count); // as a leaf
            for (int axis = 0; axis < 3; ++axis) {
                float cmin = component(clo, axis), extent = component(chi, axis) - cmin;
                // With all centres level on this axis no plane can separate them, and the scale
                // below would divide by zero.
                if (!(extent > 0)) continue;
                struct Bin {
                    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
                    std::uint32_t n = 0;
                };
                std::array<Bin, kBins> bins{};
                float scale = kBins / extent;
                for (std::uint32_t k = first; k < first + count; ++k) {
                    std::uint32_t i = order[k];
                    // An extent of 6 gives a scale of 2, so a centre 2.6 from the low end falls in
                    // bin 5. The centre at the high end gives 12 and is clamped to bin 11.
                    int b = std::min(
                        kBins - 1, static_cast<int>((component(centres[i], axis) - cmin) * scale));
                    bins[static_cast<std::size_t>(b)].lo =
                        minOf(bins[static_cast<std::size_t>(b)].lo, los[i]);
                    bins[static_cast<std::size_t>(b)].hi =
                        maxOf(bins[static_cast<std::size_t>(b)].hi, his[i]);
                    ++bins[static_cast<std::size_t>(b)].n;
                }
                std::array<float, kBins> rightCost{};
                Vec3 rlo{kInf, kInf, kInf}, rhi{-kInf, -kInf, -kInf};
                std::uint32_t rn = 0;
                // Sweeps from the right so that rightCost[b] covers bins b to 11. The sweep from
                // the left then prices the plane after bin b with rightCost[b + 1], without
                // visiting the shapes again.
                for (int b = kBins - 1; b > 0; --b) {
                    const Bin& bin = bins[static_cast<std::size_t>(b)];
                    rlo = minOf(rlo, bin.lo);
                    rhi = maxOf(rhi, bin.hi);
                    rn += bin.n;
                    rightCost[static_cast<std::size_t>(b)] =
                        rn ? halfArea(rlo, rhi) * static_cast<float>(rn) : 0;
                }
                Vec3 llo{kInf, kInf, kInf}, lhi{-kInf, -kInf, -kInf};
                std::uint32_t ln = 0;
                for (int b = 0; b < kBins - 1; ++b) {
                    const Bin& bin = bins[static_cast<std::size_t>(b)];
                    llo = minOf(llo, bin.lo);
                    lhi = maxOf(lhi, bin.hi);
                    ln += bin.n;
                    // A plane with every shape on one side divides nothing.
                    if (ln == 0 || ln == count) continue;
                    // One box test for the node, then the halves' shapes as often as
                    // rays cross them.
                    float cost = halfArea(lo, hi) * 0.5f + halfArea(llo, lhi) * ln +
                                 rightCost[static_cast<std::size_t>(b + 1)];
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestAxis = axis;
                        bestBin = b;
                    }
                }
            }
            if (bestAxis < 0) {
                // Leaving the loop here keeps the node's count, which makes it a leaf. Larger
                // groups, such as many shapes with the same centre, go on to be halved by count.
                if (count <= 4 * kLeafMax) continue; // a leaf is as cheap
            } else {
                float cmin = component(clo, bestAxis);
                float scale = kBins / (component(chi, bestAxis) - cmin);
                // The bin formula must match the one used for pricing exactly. Otherwise shapes
                // could cross the chosen plane and the halves would not be the ones that were
                // costed.
                auto mid = std::partition(begin, end, [&](std::uint32_t i) {
                    int b = std::min(
                        kBins - 1,
                        static_cast<int>((component(centres[i], bestAxis) - cmin) * scale));
                    return b <= bestBin;
                });
                leftCount = static_cast<std::uint32_t>(mid - begin);
            }
        }
        if (leftCount == 0 || leftCount == count) {
            // Deep, or no useful plane: halve by count along the widest spread.
            Vec3 spread = chi - clo;
            int axis =
                spread.x >= spread.y && spread.x >= spread.z ? 0 : (spread.y >= spread.z ? 1 : 2);
            // Halving by position gives two non-empty parts even when all centres are equal: 9
            // shapes become 4 and 5.
            leftCount = count / 2;
            std::nth_element(begin, begin + leftCount, end, [&](std::uint32_t a, std::uint32_t b) {
                return component(centres[a], axis) < component(centres[b], axis);
            });
        }
        const auto left = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({{}, first, leftCount});
        nodes_.push_back({{}, first + leftCount, count - leftCount});
        // first changes meaning here. In a leaf it is the first shape of the range, and in an
        // inner node, marked by count = 0, it is the left child, with the right child at first +
        // 1.
        nodes_[w.node].first = left;
        nodes_[w.node].count = 0;
        work.push_back({left + 1, w.depth + 1});
        work.push_back({left, w.depth + 1});
    }
}

// Estimates the work of a walk: the area of every node, weighted by the shapes in a leaf and by 1
// for an inner node, relative to the root's area. A tree that is one leaf of 2 shapes scores 2.
// The floor on the divisor avoids dividing by zero when the root box has no area.
float RayTree::looseness() const {
    if (nodes_.empty()) return 0;
    auto area = [](const Node& n) { return halfArea(n.lo(), n.hi()); };
    float total = 0;
    for (const Node& n : nodes_)
        total += area(n) * static_cast<float>(n.count ? n.count : 1);
    return total / std::max(area(nodes_[0]), 1e-12f);
}

// Recomputes every box from shapes_ as they now stand, keeping the grouping chosen by the last
// build.
void RayTree::refit() {
    if (nodes_.empty()) return;
    // Children always come after their parent: walking back visits them first.
    for (std::size_t k = nodes_.size(); k-- > 0;) {
        Node& n = nodes_[k];
        Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        if (n.count) {
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
                Vec3 slo, shi;
                shapeBounds(shapes_[i], slo, shi);
                lo = minOf(lo, slo);
                hi = maxOf(hi, shi);
            }
        } else {
            for (const Node* c : {&nodes_[n.first], &nodes_[n.first + 1]}) {
                lo = minOf(lo, c->lo());
                hi = maxOf(hi, c->hi());
            }
        }
        n.set(lo, hi);
    }
    // Shapes that drift apart stretch the boxes they share and make walks slower. With a built
    // score of 4, rebuilding starts above 4 * 1.5 + 1 = 7. A rebuild reorders shapes_ and owners_,
    // so positions in them from before the call no longer hold. Both branches end by refreshing
    // wide_.
    if (looseness() > builtLooseness_ * 1.5f + 1.0f)
        build(std::move(shapes_), std::move(owners_));
    else
        collapse();
}

// ---------------------------------------------------------------- walking

namespace {

// A ray prepared for box tests. nearSide and farSide index a box's six bounds, low x, y, z in 0 to
// 2 and high x, y, z in 3 to 5.
struct Ray {
    Vec3 o, d;
    float inv[3];
    float org[3];
    int nearSide[3];
    int farSide[3];
};

Ray makeRay(Vec3 o, Vec3 d) {
    Ray r{o, d, {safeInverse(d.x), safeInverse(d.y), safeInverse(d.z)}, {o.x, o.y, o.z}, {}, {}};
    // Which bound of each axis the ray meets first (by the inverse's sign, so
    // that -0 agrees with it).
    for (int i = 0; i < 3; ++i) {
        // For d = (1, 0, -1) the near sides are 0, 1, 5 and the far sides 3, 4, 2. Choosing them
        // once spares each box test a min and max per axis.
        r.nearSide[i] = r.inv[i] < 0 ? 3 + i : i;
        r.farSide[i] = r.inv[i] < 0 ? i : 3 + i;
    }
    return r;
}

// Where the ray enters a node's box, if it does before `maxT`.
inline bool enters(const float* box, const Ray& r, float maxT, float& t) {
    const float nx = (box[r.nearSide[0]] - r.org[0]) * r.inv[0];
    const float ny = (box[r.nearSide[1]] - r.org[1]) * r.inv[1];
    const float nz = (box[r.nearSide[2]] - r.org[2]) * r.inv[2];
    const float fx = (box[r.farSide[0]] - r.org[0]) * r.inv[0];
    const float fy = (box[r.farSide[1]] - r.org[1]) * r.inv[1];
    const float fz = (box[r.farSide[2]] - r.org[2]) * r.inv[2];
    // The floor of 0 lets a ray that starts within the box enter it at once, and drops boxes
    // wholly behind the origin.
    const float near = std::max(std::max(nx, ny), std::max(nz, 0.0f));
    const float far = std::min(std::min(fx, fy), std::min(fz, maxT));
    t = near;
    return near <= far;
}

} // namespace

// On entry best.t is the greatest distance allowed, and best is changed only when an accepted hit
// is found. Visiting near children first shrinks best.t early, which lets farther ones be skipped.
bool RayTree::closest(Vec3 origin, Vec3 dir, Hit& best, Accept accept, const void* context) const {
    if (wide_.empty()) return false;
    const Ray ray = makeRay(origin, dir);
    struct Entry {
        std::int32_t child;
        std::uint32_t count; // 0: a wide node
        float t;
    };
    // Each step leaves at most three children waiting.
    Entry stack[3 * kStack + 1];
    int top = 0;
    // Starts at wide node 0, the root. Its count of 0 marks it as a node and not a leaf.
    Entry at{0, 0, 0};
    bool found = false;
    const int nx = ray.nearSide[0], ny = ray.nearSide[1], nz = ray.nearSide[2];
    const int fx = ray.farSide[0], fy = ray.farSide[1], fz = ray.farSide[2];
    for (;;) {
        if (at.count == 0) {
            const Wide& w = wide_[static_cast<std::size_t>(at.child)];
            float tn[4], tf[4];
            for (int k = 0; k < 4; ++k) {
                const float ax = (w.box[nx][k] - ray.org[0]) * ray.inv[0];
                const float ay = (w.box[ny][k] - ray.org[1]) * ray.inv[1];
                const float az = (w.box[nz][k] - ray.org[2]) * ray.inv[2];
                const float bx = (w.box[fx][k] - ray.org[0]) * ray.inv[0];
                const float by = (w.box[fy][k] - ray.org[1]) * ray.inv[1];
                const float bz = (w.box[fz][k] - ray.org[2]) * ray.inv[2];
                tn[k] = std::max(std::max(ax, ay), std::max(az, 0.0f));
                // The far end is capped by the current best.t, so each hit found narrows later box
                // tests.
                tf[k] = std::min(std::min(bx, by), std::min(bz, best.t));
            }
            Entry hit[4];
            int h = 0;
            for (int k = 0; k < 4; ++k)
                if (tn[k] <= tf[k]) hit[h++] = {w.child[k], w.count[k], tn[k]};
            if (h > 0) {
                // Farthest first onto the stack; the nearest is walked now.
                for (int i = 1; i < h; ++i)
                    for (int j = i; j > 0 && hit[j - 1].t < hit[j].t; --j)
                        std::swap(hit[j - 1], hit[j]);
                for (int i = 0; i + 1 < h; ++i)
                    stack[top++] = hit[i];
                at = hit[h - 1];
                continue;
            }
        } else {
            const auto first = static_cast<std::uint32_t>(~at.child);
            for (std::uint32_t i = first; i < first + at.count; ++i) {
                RayHitInfo hi;
                if (!rayShape(shapes_[i], origin, dir, best.t, hi)) continue;
                // The first hit may lie exactly at the limit, but later ones must be strictly
                // nearer, so on a tie the first one found stays.
                if (found && !(hi.t < best.t)) continue;
                // Asked last, so the callback runs only for hits that would win. A refused owner
                // leaves best.t alone and does not hide what lies behind it.
                if (!accept(context, owners_[i])) continue;
                best = {hi.t, hi.normal, owners_[i]};
                found = true;
            }
        }
        // The next waiting child that can still hold something nearer.
        for (;;) {
            if (top == 0) return found;
            const Entry e = stack[--top];
            // best.t may have shrunk since this entry was stacked, so its distance is checked
            // again before it is walked.
            if (e.t <= best.t) {
                at = e;
                break;
            }
        }
    }
}

// Appends every accepted hit up to maxT in tree order, not by distance, and does not clear out
// first. An owner with several shapes can appear more than once. The reach never shrinks, so the
// order of visits does not matter.
void RayTree::all(Vec3 origin, Vec3 dir, float maxT, Accept accept, const void* context,
                  std::vector<Hit>& out) const {
    if (nodes_.empty()) return;
    const Ray ray = makeRay(origin, dir);
    std::uint32_t stack[kStack];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        float t;
        if (!enters(n.box, ray, maxT, t)) continue;
        if (n.count) {
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
                RayHitInfo h;
                if (rayShape(shapes_[i], origin, dir, maxT, h) && accept(context, owners_[i]))
                    out.push_back({h.t, h.normal, owners_[i]});
            }
            continue;
        }
        // One node is popped for the two pushed, so the stack grows by at most one per level and
        // stays within kStack.
        stack[top++] = n.first + 1;
        stack[top++] = n.first;
    }
}

} // namespace eng::physics_detail
