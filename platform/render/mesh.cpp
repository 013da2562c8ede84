/*
 * Holds triangle meshes, derives their bounds, normals and tangents, and supplies the built-in
 * shapes. The setters keep two rules: a triangle index names an existing vertex, and a per-vertex
 * array is either empty or as long as the vertices. A setter that would break a rule logs an
 * error, returns false and changes nothing. Vertices therefore go in first, then the other arrays
 * and the triangles. MeshFilter adds copy on first edit, so that a shared mesh is not altered
 * through mesh().
 */
#include "platform/render/mesh.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"

#include <limits>

namespace eng {

namespace {
std::string meshLabel(const Mesh& m) {
    return m.name.empty() ? std::string("mesh") : "mesh \"" + m.name + "\"";
}
// -1 for an empty list, which lets setVertices accept any count, even none, while there are no
// triangles.
int highestIndex(const std::vector<int>& t) {
    int hi = -1;
    for (int i : t)
        hi = std::max(hi, i);
    return hi;
}
} // namespace

// To shrink below an index in use, empty the triangles first: with a highest index of 3, three
// vertices are refused and four accepted. Per-vertex arrays whose length still fits are kept as
// they are, so normals and tangents need recalculating after vertices move.
bool Mesh::setVertices(std::vector<Vec3> v) {
    int hi = highestIndex(triangles_);
    if (hi >= static_cast<int>(v.size())) {
        Log::error(meshLabel(*this) + ": " + std::to_string(v.size()) +
                   " vertices refused; the triangles use vertex " + std::to_string(hi));
        return false;
    }
    vertices_ = std::move(v);
    if (uv_.size() != vertices_.size()) uv_.clear();
    if (normals_.size() != vertices_.size()) normals_.clear();
    if (tangents_.size() != vertices_.size()) tangents_.clear();
    // setSkin keeps joints and weights equally long, so one test serves for both.
    if (joints_.size() != vertices_.size()) {
        joints_.clear();
        weights_.clear();
    }
    recalculateBounds();
    return true;
}

// An empty list is accepted and removes the coordinates; setNormals, setTangents and setSkin treat
// empty lists the same way.
bool Mesh::setUV(std::vector<Vec2> uv) {
    if (!uv.empty() && uv.size() != vertices_.size()) {
        Log::error(meshLabel(*this) + ": " + std::to_string(uv.size()) +
                   " texture coordinates refused for " + std::to_string(vertices_.size()) +
                   " vertices");
        return false;
    }
    uv_ = std::move(uv);
    return true;
}

bool Mesh::setNormals(std::vector<Vec3> n) {
    if (!n.empty() && n.size() != vertices_.size()) {
        Log::error(meshLabel(*this) + ": " + std::to_string(n.size()) + " normals refused for " +
                   std::to_string(vertices_.size()) + " vertices");
        return false;
    }
    normals_ = std::move(n);
    return true;
}

bool Mesh::setTangents(std::vector<Vec4> t) {
    if (!t.empty() && t.size() != vertices_.size()) {
        Log::error(meshLabel(*this) + ": " + std::to_string(t.size()) + " tangents refused for " +
                   std::to_string(vertices_.size()) + " vertices");
        return false;
    }
    tangents_ = std::move(t);
    return true;
}

bool Mesh::setSkin(std::vector<Vec4> joints, std::vector<Vec4> weights) {
    if (joints.size() != weights.size() || (!joints.empty() && joints.size() != vertices_.size())) {
        Log::error(meshLabel(*this) + ": skin of " + std::to_string(joints.size()) +
                   " joints and " + std::to_string(weights.size()) + " weights refused for " +
                   std::to_string(vertices_.size()) + " vertices");
        return false;
    }
    joints_ = std::move(joints);
    weights_ = std::move(weights);
    return true;
}

bool Mesh::setTriangles(std::vector<int> t) {
    if (t.size() % 3 != 0) {
        Log::error(meshLabel(*this) + ": " + std::to_string(t.size()) +
                   " triangle indices refused; they must come in threes");
        return false;
    }
    // The whole list is checked before anything is stored, because the recalculations index the
    // vertices without a check of their own.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] < 0 || t[i] >= static_cast<int>(vertices_.size())) {
            Log::error(meshLabel(*this) + ": triangle index " + std::to_string(i) + " is " +
                       std::to_string(t[i]) + ", but the mesh has " +
                       std::to_string(vertices_.size()) + " vertices");
            return false;
        }
    triangles_ = std::move(t);
    recalculateBounds();
    return true;
}

void Mesh::clear() {
    vertices_.clear();
    uv_.clear();
    normals_.clear();
    triangles_.clear();
    tangents_.clear();
    joints_.clear();
    weights_.clear();
    bounds_ = {};
}

void Mesh::recalculateBounds() {
    // Without this the infinite starting values would remain, and their sum would make the centre
    // NaN.
    if (vertices_.empty()) {
        bounds_ = {};
        return;
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (Vec3 v : vertices_) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    // Centre and half size: x from -1 to 3 gives centre 1 and extent 2. Vertices that no triangle
    // uses count too.
    bounds_ = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// Sums the face normals at each vertex, then normalizes. The cross product is as long as twice the
// triangle's area, so larger faces weigh more. Vertices shared between faces come out smooth; a
// hard edge needs separate vertices on each side.
void Mesh::recalculateNormals() {
    std::vector<Vec3> n(vertices_.size());
    for (std::size_t i = 0; i + 2 < triangles_.size(); i += 3) {
        int a = triangles_[i], b = triangles_[i + 1], c = triangles_[i + 2];
        // Clockwise front faces in a left-handed frame: this order points outward.
        Vec3 face = cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
        n[a] += face;
        n[b] += face;
        n[c] += face;
    }
    for (Vec3& v : n)
        v = v.normalized();
    normals_ = std::move(n);
}

// Solves each triangle's edges for the directions in which u and v grow, sums them per vertex, and
// makes the result perpendicular to the normal. It replaces the normals when their count does not
// match the vertices.
void Mesh::recalculateTangents() {
    if (normals_.size() != vertices_.size()) recalculateNormals();
    const std::size_t n = vertices_.size();
    std::vector<Vec3> tan(n), bit(n);
    if (uv_.size() == n) {
        for (std::size_t i = 0; i + 2 < triangles_.size(); i += 3) {
            int a = triangles_[i], b = triangles_[i + 1], c = triangles_[i + 2];
            Vec3 e1 = vertices_[b] - vertices_[a], e2 = vertices_[c] - vertices_[a];
            Vec2 d1 = uv_[b] - uv_[a], d2 = uv_[c] - uv_[a];
            float det = d1.x * d2.y - d2.x * d1.y;
            // The UVs of this triangle span no area, so they give no direction and 1 / det would
            // blow up.
            if (std::fabs(det) < 1e-12f) continue;
            float r = 1.0f / det;
            // From e1 = t * d1.x + s * d1.y and the same for e2. Edges (2, 0, 0) and (0, 2, 0)
            // with UV steps (1, 0) and (0, 1) give det 1, t = (2, 0, 0) and s = (0, 2, 0).
            Vec3 t = (e1 * d2.y - e2 * d1.y) * r;
            Vec3 s = (e2 * d1.x - e1 * d2.x) * r;
            for (int v : {a, b, c}) {
                tan[v] += t;
                bit[v] += s;
            }
        }
    }
    std::vector<Vec4> out(n);
    for (std::size_t v = 0; v < n; ++v) {
        Vec3 nn = normals_[v];
        // Gram-Schmidt against the normal; any perpendicular where the UVs give none.
        Vec3 t = tan[v] - nn * dot(nn, tan[v]);
        if (t.length() < 1e-4f) {
            // The helper must not be nearly parallel to the normal, or the cross product would
            // vanish; a normal pointing up therefore takes right.
            Vec3 helper = std::fabs(nn.y) < 0.9f ? Vec3::up() : Vec3::right();
            t = cross(helper, nn);
        }
        t = t.normalized();
        // w is the sign that makes cross(normal, tangent) * w point the way v grows. On the
        // built-in quad the cross product is (0, -1, 0) while v grows along +y, so w is -1.
        // Without UVs it is 1.
        float w = dot(cross(nn, t), bit[v]) < 0 ? -1.0f : 1.0f;
        out[v] = {t.x, t.y, t.z, w};
    }
    tangents_ = std::move(out);
}

std::shared_ptr<Mesh> Mesh::quad() {
    auto m = std::make_shared<Mesh>();
    m->name = "Quad";
    m->setVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
    m->setUV({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    // Both triangles face -z, matching the normals set below: the first has edges (0, 1, 0) and
    // (1, 0, 0), whose cross product is (0, 0, -1).
    m->setTriangles({0, 2, 1, 2, 3, 1});
    m->setNormals({Vec3::back(), Vec3::back(), Vec3::back(), Vec3::back()});
    return m;
}

std::shared_ptr<Mesh> Mesh::cube() {
    auto m = std::make_shared<Mesh>();
    m->name = "Cube";
    std::vector<Vec3> v;
    std::vector<Vec2> uv;
    std::vector<int> t;
    // One quad per face, so each face has its own flat normal.
    const Vec3 normals[6] = {Vec3::right(), Vec3::left(),    Vec3::up(),
                             Vec3::down(),  Vec3::forward(), Vec3::back()};
    for (Vec3 n : normals) {
        // Top and bottom cannot use up, since its cross product with their normal is zero.
        Vec3 u = std::fabs(n.y) > 0.5f ? Vec3::right() : Vec3::up();
        Vec3 r = cross(n, u); // right, as seen by a viewer facing the face
        // Index of this face's first corner. The second face starts at 4 and adds 4, 6, 5 and 6,
        // 7, 5; six faces make 24 vertices and 36 indices.
        int base = static_cast<int>(v.size());
        Vec3 c = n * 0.5f;
        v.push_back(c - r * 0.5f - u * 0.5f);
        v.push_back(c + r * 0.5f - u * 0.5f);
        v.push_back(c - r * 0.5f + u * 0.5f);
        v.push_back(c + r * 0.5f + u * 0.5f);
        uv.insert(uv.end(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        t.insert(t.end(), {base, base + 2, base + 1, base + 2, base + 3, base + 1});
    }
    m->setVertices(std::move(v));
    m->setUV(std::move(uv));
    m->setTriangles(std::move(t));
    m->recalculateNormals();
    return m;
}

// Builds a new mesh on each call, so two callers do not share one. Names are case-sensitive.
std::shared_ptr<Mesh> Mesh::builtIn(std::string_view name) {
    if (name == "Quad") return quad();
    if (name == "Cube") return cube();
    return nullptr;
}

void FieldCodec<std::shared_ptr<Mesh>>::read(const Json& j, std::shared_ptr<Mesh>& v,
                                             ReadContext& c) {
    v.reset();
    if (j.is_null()) return;
    if (!j.is_string()) c.fail(std::string("expected a mesh name or null, got ") + jsonTypeName(j));
    v = Mesh::builtIn(j.get<std::string>());
    if (!v) c.fail("unknown mesh \"" + j.get<std::string>() + "\" (known: Quad, Cube)");
}

Json FieldCodec<std::shared_ptr<Mesh>>::write(const std::shared_ptr<Mesh>& v, WriteContext&) {
    // Goes by name alone. The copy made by MeshFilter::mesh() is called "Cube (instance)", matches
    // no built-in and is written as null.
    if (v && Mesh::builtIn(v->name)) return v->name;
    return nullptr;
}

// Gives a mesh this filter may edit. owned_ remembers which mesh that is; if sharedMesh has since
// been pointed elsewhere, the new one is copied first and its other holders see no change. Later
// calls return the same copy. The reference lasts only while that mesh is held.
Mesh& MeshFilter::mesh() {
    if (!sharedMesh) {
        sharedMesh = std::make_shared<Mesh>();
        owned_ = sharedMesh;
    } else if (owned_.lock() != sharedMesh) {
        auto copy = std::make_shared<Mesh>(*sharedMesh);
        copy->name = sharedMesh->name + " (instance)";
        sharedMesh = std::move(copy);
        owned_ = sharedMesh;
    }
    return *sharedMesh;
}

void MeshFilter::setMesh(std::shared_ptr<Mesh> m) {
    sharedMesh = std::move(m);
    // Marks the given mesh as owned, so mesh() returns it without copying and edits reach whoever
    // else holds it. After null, mesh() starts an empty one.
    owned_ = sharedMesh;
}

GAME_COMPONENT(MeshFilter) {
    // Reading scene data sets sharedMesh but not owned_, so a loaded mesh is copied at the first
    // mesh() call.
    t.field("mesh", &MeshFilter::sharedMesh);
}

} // namespace eng
