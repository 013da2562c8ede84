#pragma once
// Triangle meshes, built in code or named in scene data, and the component
// that holds an object's mesh.
#include "platform/core/engine.h"
#include "platform/core/registry.h"

#include <memory>
#include <string>
#include <vector>

namespace eng {

class Mesh {
public:
    struct Bounds {
        Vec3 center;
        Vec3 extents; // half the size
        Vec3 min() const { return center - extents; }
        Vec3 max() const { return center + extents; }
        Vec3 size() const { return extents * 2.0f; }
    };

    std::string name;

    const std::vector<Vec3>& vertices() const { return vertices_; }
    const std::vector<Vec2>& uv() const { return uv_; }
    const std::vector<Vec3>& normals() const { return normals_; }
    const std::vector<int>& triangles() const { return triangles_; }
    // Per vertex: tangent xyz with the bitangent's sign in w (bitangent =
    // w × cross(normal, tangent)); skin joint indices and weights, four each.
    // Empty when not set.
    const std::vector<Vec4>& tangents() const { return tangents_; }
    const std::vector<Vec4>& joints() const { return joints_; }
    const std::vector<Vec4>& weights() const { return weights_; }
    bool skinned() const { return !joints_.empty(); }
    const Bounds& bounds() const { return bounds_; }
    std::size_t vertexCount() const { return vertices_.size(); }

    // Each setter checks the data against what the mesh already holds and,
    // when it does not fit, logs why and leaves the mesh as it was.
    // Fewer vertices than the triangles use is refused.
    bool setVertices(std::vector<Vec3> v);
    // Empty, or one entry per vertex.
    bool setUV(std::vector<Vec2> uv);
    bool setNormals(std::vector<Vec3> n);
    bool setTangents(std::vector<Vec4> t);
    // Both empty, or one entry each per vertex.
    bool setSkin(std::vector<Vec4> joints, std::vector<Vec4> weights);
    // Three indices per triangle, each naming an existing vertex. Recomputes
    // the bounds.
    bool setTriangles(std::vector<int> t);
    void clear();

    void recalculateBounds();
    // Smooth normals: each vertex gets the normalised sum of the faces using it.
    void recalculateNormals();
    // Tangents along the texture's u direction (any direction across the
    // normal where the mesh has no texture coordinates).
    void recalculateTangents();

    // Built-in shapes that scene data can name.
    static std::shared_ptr<Mesh> quad(); // 1 x 1 in the x-y plane, facing -z
    static std::shared_ptr<Mesh> cube(); // 1 x 1 x 1, centred
    static std::shared_ptr<Mesh> builtIn(std::string_view name); // null when unknown

private:
    std::vector<Vec3> vertices_;
    std::vector<Vec2> uv_;
    std::vector<Vec3> normals_;
    std::vector<int> triangles_;
    std::vector<Vec4> tangents_, joints_, weights_;
    Bounds bounds_;
};

// Scene data names a built-in shape ("Quad", "Cube") or null. Copies of an
// object share the mesh, as the original did.
template <> struct FieldCodec<std::shared_ptr<Mesh>> : PlainCopy<std::shared_ptr<Mesh>> {
    static std::string name() { return "mesh"; }
    static void read(const Json& j, std::shared_ptr<Mesh>& v, ReadContext& c);
    // A built-in mesh by its name; null for one made or edited in code.
    static Json write(const std::shared_ptr<Mesh>& v, WriteContext& c);
};

class MeshFilter : public Component {
public:
    // The mesh as set, possibly shared with other objects.
    std::shared_ptr<Mesh> sharedMesh;

    // This object's own mesh: on first use after the shared mesh was set, a
    // private copy replaces it, so editing it touches no other object. An
    // empty filter gets a new empty mesh.
    Mesh& mesh();
    void setMesh(std::shared_ptr<Mesh> m);

private:
    std::weak_ptr<Mesh> owned_; // the mesh that is this object's own
};

} // namespace eng
