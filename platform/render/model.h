#pragma once
// Models from glTF 2.0 files (.glb or .gltf): a node tree, meshes with their
// materials, skins and animation clips, as plain data in the engine's frame
// (glTF's x is mirrored on load, so a model that faces +z in its file faces
// +z here, and triangles wind as Mesh expects). The `ModelRenderer`
// component draws one; nothing here touches the GPU.
#include "platform/core/registry.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace eng {

// What is wrong with a model file: "<file>: <fault>".
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ModelNode {
    std::string name;
    int parent = -1;
    std::vector<int> children;
    // The pose in the file (the bind pose for joints), relative to the parent.
    Vec3 translation;
    Quat rotation;
    Vec3 scale = Vec3::one();
    Mat4 local() const { return Mat4::trs(translation, rotation, scale); }
};

// One drawn piece: a mesh with one material under a node. A skinned part's
// vertices are in model space and follow its skin's joints instead.
struct ModelPart {
    int node = -1;
    std::shared_ptr<const Mesh> mesh;
    Material material;
    int skin = -1;
};

struct ModelSkin {
    std::string name;
    std::vector<int> joints;       // node indices
    std::vector<Mat4> inverseBind; // one per joint
};

enum class ClipPath { Translation, Rotation, Scale };
enum class ClipInterpolation { Linear, Step };

struct ClipChannel {
    int node = -1;
    ClipPath path = ClipPath::Translation;
    ClipInterpolation interpolation = ClipInterpolation::Linear;
    std::vector<float> times; // seconds, not decreasing
    std::vector<Vec4> values; // x, y, z (translation, scale) or a rotation x, y, z, w
};

struct ModelClip {
    std::string name;
    float duration = 0; // the last key time
    std::vector<ClipChannel> channels;
};

// A picture the model uses: `bytes` holds an embedded picture's encoded data;
// a picture in a file of its own is named by `texture` (under the scenes folder).
struct ModelImage {
    std::string texture;
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
};

struct Model {
    std::string name; // the file under the scenes folder, e.g. "models/hero.glb"
    std::vector<ModelNode> nodes;
    std::vector<int> roots;
    std::vector<ModelPart> parts;
    std::vector<ModelSkin> skins;
    std::vector<ModelClip> clips;
    std::vector<ModelImage> images;
    std::vector<Mat4> bindWorld; // each node's model-space matrix in the file's pose
    Mesh::Bounds bounds;         // of every part in that pose, model space

    // -1 when no node has that name.
    int findNode(std::string_view nodeName) const;
    const ModelClip* findClip(std::string_view clipName) const;
    // Model-space matrices of every node from local matrices (one per node).
    std::vector<Mat4> worldFromLocal(const std::vector<Mat4>& local) const;
};

// Limits a model file must keep; more is refused as damaged.
struct ModelLimits {
    static constexpr std::uintmax_t fileBytes = 64u << 20;
    static constexpr std::size_t vertices = 1u << 21; // over all parts
    static constexpr std::size_t indices = 3u << 21;
    static constexpr std::size_t nodes = 4096;
    static constexpr std::size_t parts = 1024;
    static constexpr std::size_t joints = 64;     // per skin, as the window draws them
    static constexpr std::size_t keys = 1u << 20; // over all clips
    static constexpr std::size_t images = 64;
};

// Reads a model from its bytes. `name` is the file under the scenes folder
// (its folder is where external buffers and pictures are looked up; they may
// not leave `scenesDir`). Throws ModelError naming the file and the fault.
std::shared_ptr<Model> parseModel(const std::string& bytes, const std::string& name,
                                  const std::filesystem::path& scenesDir);

// A model file under the scenes folder, read once and then shared. Throws
// ModelError as parseModel does, or when the file cannot be read.
std::shared_ptr<const Model> loadModel(const std::filesystem::path& scenesDir,
                                       const std::string& name);

// Why `name` cannot name a model file, or empty when it can.
std::string modelNameProblem(const std::string& name);

// Draws a model at its object: scene data names the file
// ({"type": "ModelRenderer", "model": "models/crate.glb"}). A material in
// `materials` replaces the model's material of the same name.
class ModelRenderer : public Renderer {
public:
    std::shared_ptr<const Model> model;
    // Model-space matrices per node, set by whoever animates the model; empty
    // means the file's pose.
    std::vector<Mat4> animatedNodes;

    const Mat4& nodeWorld(int node) const;
    // Joint matrices of a skin in model space (node matrix × inverse bind),
    // for skinned parts drawn with the object's own matrix.
    void skinMatrices(int skin, std::vector<Mat4>& out) const;
    // The material a part is drawn with.
    const Material& materialOf(const ModelPart& part) const;
};

// A joint of the model that follows an object: the object's turn and shift
// away from where it stood when the model started move the joint alike.
struct JointFollow {
    std::string joint;
    Ref<GameObject> object;
    static void describe(RecordFields<JointFollow>& r) {
        r.field("joint", &JointFollow::joint).field("object", &JointFollow::object);
    }
};

// Poses the ModelRenderer on its object from other objects (a ragdoll's loose
// limbs): joints not listed keep their place under their parent.
class ModelFollow : public Component {
public:
    std::vector<JointFollow> joints;

    void onStart() override;
    void onLateUpdate() override;

private:
    struct Bound {
        int node = -1;
        Ref<GameObject> object;
        Mat4 start; // the object in the model's space when it started
    };
    std::vector<Bound> bound_;
};

template <>
struct FieldCodec<std::shared_ptr<const Model>> : PlainCopy<std::shared_ptr<const Model>> {
    static std::string name() { return "model"; }
    static void read(const Json& j, std::shared_ptr<const Model>& v, ReadContext& c);
    static Json write(const std::shared_ptr<const Model>& v, WriteContext& c);
};

} // namespace eng
