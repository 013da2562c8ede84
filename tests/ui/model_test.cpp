// glTF models: the committed hero as the renderer and animator see it, the
// cache, a scene naming a model, and a table of damaged files.
#include "platform/core/registry.h"
#include "platform/render/model.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>

using eng::Vec3;
using ::testing::HasSubstr;
using Json = nlohmann::json;

namespace {

const std::filesystem::path kScenes = std::filesystem::path(GAME_SOURCE_DIR) / "scenes";

// Binary mode keeps line-end bytes as they are, which .glb data needs. A file that cannot be
// opened gives an empty string, not an exception.
std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Model, TheHeroLoadsSkinnedInTheEngineFrame) {
    auto hero = eng::loadModel(kScenes, "models/hero.glb");
    ASSERT_TRUE(hero);
    // This compares pointers, not contents: the second call has to hand back the very same model
    // object.
    EXPECT_EQ(eng::loadModel(kScenes, "models/hero.glb"), hero) << "loaded once, then shared";

    // Every humanoid bone is a joint node of the one skin.
    ASSERT_EQ(hero->skins.size(), 1u);
    // Joints are stored as node indices, so a bone found by name can be looked up in this list
    // directly.
    const auto& joints = hero->skins[0].joints;
    for (const char* bone :
         {"Hips", "Spine", "Chest", "UpperChest", "Neck", "Head", "LeftUpperArm", "LeftLowerArm",
          "LeftHand", "RightUpperLeg", "RightLowerLeg", "RightFoot"}) {
        int n = hero->findNode(bone);
        // A negative index means that no node has this name.
        ASSERT_GE(n, 0) << bone;
        EXPECT_NE(std::find(joints.begin(), joints.end(), n), joints.end()) << bone;
    }
    EXPECT_GE(joints.size(), 15u);

    // Standing 1.8 m on the ground; its left hand on the engine's left (-x).
    EXPECT_NEAR(hero->bounds.min().y, 0.0f, 0.02f);
    EXPECT_NEAR(hero->bounds.max().y, 1.8f, 0.1f);
    // Transforming the origin by a node's bind matrix gives the place of that joint in the model.
    Vec3 left = hero->bindWorld[hero->findNode("LeftHand")].transformPoint({});
    EXPECT_LT(left.x, -0.1f);

    // Joint matrices of the bind pose are identities: the skin leaves the mesh where it is.
    eng::ModelRenderer r;
    // animatedNodes stays unset here, so skinMatrices works from the bind pose.
    r.model = hero;
    std::vector<eng::Mat4> skin;
    r.skinMatrices(0, skin);
    ASSERT_EQ(skin.size(), joints.size());
    // A default-made Mat4 serves as the identity to compare with, element by element.
    for (const auto& m : skin)
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(m.m[i], eng::Mat4{}.m[i], 1e-4f);

    // Parts carry what the renderer reads: normals, UVs, tangents, weights summing to one.
    ASSERT_FALSE(hero->parts.empty());
    // Counts the parts tied to a skin. The comparison after the loop then demands that no part of
    // the hero is left unskinned, since such a part would not follow the joints.
    std::size_t skinned = 0;
    for (const auto& p : hero->parts) {
        const eng::Mesh& m = *p.mesh;
        EXPECT_EQ(m.normals().size(), m.vertexCount());
        EXPECT_EQ(m.tangents().size(), m.vertexCount());
        EXPECT_TRUE(p.material.hasProperty("_Color")) << p.material.name;
        if (p.skin < 0) continue;
        ++skinned;
        // If the four weights did not sum to one, a skinned vertex would be scaled towards or away
        // from the origin even in the bind pose.
        for (const auto& w : m.weights())
            EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-4f);
    }
    EXPECT_EQ(skinned, hero->parts.size());
    // The cape catches the eye: a material of its own.
    EXPECT_TRUE(std::any_of(hero->parts.begin(), hero->parts.end(),
                            [](const auto& p) { return p.material.name == "Cape"; }));
}

// Mirroring one axis turns the winding of a triangle round, so a loader that mirrors positions
// must also swap the index order. The test compares the cross product of two edges with the sum of
// the three stored vertex normals; both should point to the same side.
TEST(Model, FrontFacesWindAsTheEnginesMeshesDo) {
    // A triangle facing +z in the file faces +z here, with the same outward
    // cross product Mesh::recalculateNormals uses.
    auto tri = eng::loadModel(kScenes, "models/hero.glb");
    const eng::Mesh& m = *tri->parts.front().mesh;
    int agree = 0, total = 0;
    for (std::size_t i = 0; i < m.triangles().size(); i += 3) {
        int a = m.triangles()[i], b = m.triangles()[i + 1], c = m.triangles()[i + 2];
        Vec3 face = cross(m.vertices()[b] - m.vertices()[a], m.vertices()[c] - m.vertices()[a]);
        // A triangle with almost no area has no usable direction, so it counts neither for nor
        // against.
        if (face.length() < 1e-9f) continue;
        Vec3 n = m.normals()[a] + m.normals()[b] + m.normals()[c];
        agree += dot(face, n) > 0;
        ++total;
    }
    // Smooth normals may disagree with a few faces, so 95 percent is enough. With 200 triangles
    // the limit is 190 and at least 191 must agree. With no usable triangle 0 > 0 fails, so an
    // empty mesh cannot pass.
    EXPECT_GT(agree, total * 95 / 100);
}

TEST(Model, SkinsAndClipsLoadMirroredAndPoseTheJoints) {
    // A two-joint strip with a clip: a LINEAR turn of the upper joint, a STEP lift of the root.
    std::string text = readBytes(std::filesystem::path(GAME_SOURCE_DIR) / "fuzz" / "corpus" /
                                 "model" / "skinned.gltf");
    // The text is parsed straight from memory; "models/strip.gltf" is just the name handed to the
    // parser, not the file that was read above.
    auto m = eng::parseModel(text, "models/strip.gltf", kScenes);
    ASSERT_EQ(m->skins.size(), 1u);
    ASSERT_EQ(m->skins[0].joints.size(), 2u);
    ASSERT_EQ(m->parts.size(), 1u);
    EXPECT_EQ(m->parts[0].skin, 0);

    ASSERT_EQ(m->clips.size(), 1u);
    const eng::ModelClip* clip = m->findClip("Bend");
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->duration, 1.0f);
    ASSERT_EQ(clip->channels.size(), 2u);
    const auto& turn = clip->channels[0];
    EXPECT_EQ(turn.path, eng::ClipPath::Rotation);
    EXPECT_EQ(turn.interpolation, eng::ClipInterpolation::Linear);
    EXPECT_EQ(turn.times, (std::vector<float>{0, 0.5f, 1}));
    // 30 degrees about (1, 1, 0) in the file is (x, -y, -z, w) here.
    const float s = std::sin(15 * eng::kDeg2Rad) / std::sqrt(2.0f);
    // A quaternion holds the half angle, 15 degrees, and the axis (1, 1, 0) has length sqrt(2). So
    // x is sin(15) / sqrt(2), about 0.183, y is the same with its sign turned by the mirroring,
    // and w is about 0.966. Index 1 is the key at 0.5 seconds.
    EXPECT_NEAR(turn.values[1].x, s, 1e-5f);
    EXPECT_NEAR(turn.values[1].y, -s, 1e-5f);
    EXPECT_NEAR(turn.values[1].w, std::cos(15 * eng::kDeg2Rad), 1e-5f);
    const auto& lift = clip->channels[1];
    EXPECT_EQ(lift.path, eng::ClipPath::Translation);
    EXPECT_EQ(lift.interpolation, eng::ClipInterpolation::Step);
    EXPECT_NEAR(lift.values[1].y, 0.1f, 1e-6f);

    // Posing the upper joint moves the skin matrix of that joint only.
    std::vector<eng::Mat4> local;
    // Starts from the resting transform of each node, so that the one entry replaced below is the
    // sole difference from the bind pose.
    for (const auto& n : m->nodes)
        local.push_back(n.local());
    const int spine = m->findNode("Spine");
    ASSERT_GE(spine, 0);
    eng::Quat q{turn.values[1].x, turn.values[1].y, turn.values[1].z, turn.values[1].w};
    // The clip turns the joint but does not move or scale it, so translation and scale come from
    // the node.
    local[spine] = eng::Mat4::trs(m->nodes[spine].translation, q, m->nodes[spine].scale);
    eng::ModelRenderer r;
    r.model = m;
    // worldFromLocal takes transforms relative to the parent and returns them in model space, the
    // form that animatedNodes holds. skinMatrices then uses these in place of the bind pose.
    r.animatedNodes = m->worldFromLocal(local);
    std::vector<eng::Mat4> skin;
    r.skinMatrices(0, skin);
    ASSERT_EQ(skin.size(), 2u);
    Vec3 top{0, 1, 0};
    // The root was not posed, so its skin matrix must leave any point where it was.
    EXPECT_NEAR((skin[0].transformPoint(top) - top).length(), 0.0f, 1e-5f);
    Vec3 moved = skin[1].transformPoint(top);
    // A skin matrix carries a bind-pose point to its posed place. For a plain turn that means
    // rotating about the joint's own origin: take the pivot off, turn, and add it back.
    Vec3 pivot = m->bindWorld[spine].transformPoint({});
    Vec3 want = pivot + q * (top - pivot);
    EXPECT_NEAR((moved - want).length(), 0.0f, 1e-5f);
    // Without this, a turn that had been lost and left the point in place could go unnoticed if
    // the expected point had not moved either.
    EXPECT_GT((moved - top).length(), 0.1f);
}

// Holds one small valid model as JSON plus its binary buffer. Tests change one of the two, write
// both into the temporary folder and expect a particular fault, so the starting model itself has
// to be sound.
class BadModels : public ui_test::UiFixture {
protected:
    // One red triangle in a .gltf with its buffer beside it.
    Json base() {
        // The 44 bytes are 36 for three positions of three 4-byte floats, 6 for three 2-byte
        // indices, and 2 of padding. A change to this layout has to be made in bin() too.
        return Json::parse(R"({
          "asset": {"version": "2.0"},
          "buffers": [{"uri": "tri.bin", "byteLength": 44}],
          "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                          {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
          "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                         "min": [0, 0, 0], "max": [1, 1, 0]},
                        {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
          "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
          "materials": [{"name": "M", "pbrMetallicRoughness": {"baseColorFactor": [1, 0, 0, 1]}}],
          "nodes": [{"name": "Tri", "mesh": 0}],
          "scenes": [{"nodes": [0]}], "scene": 0})");
    }
    // lastIndex is the third corner of the triangle. There are three vertices, so 0 to 2 are valid
    // and a case can pass 7 to point past them.
    std::string bin(std::uint16_t lastIndex = 2) {
        const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // The fourth index is padding outside the 6-byte view; it brings the copy below to 8 bytes
        // and fills the buffer.
        const std::uint16_t idx[4] = {0, 1, lastIndex, 0};
        std::string b(44, '\0');
        std::memcpy(b.data(), pos, 36);
        std::memcpy(b.data() + 36, idx, 8);
        return b;
    }
    // parseModel is given the JSON as text, but it finds tri.bin on disk beside the model's name.
    // The buffer therefore has to be written before parsing.
    void write(const std::string& gltf, const std::string& buffer) {
        std::filesystem::create_directories(dir / "models");
        testing_support::writeFile(dir / "models" / "bad.gltf", gltf);
        testing_support::writeFile(dir / "models" / "tri.bin", buffer);
    }
};

// Guards the table of damaged models: if the unchanged model were refused, those cases could fail
// for a reason other than the damage they introduce.
TEST_F(BadModels, TheFixtureItselfLoads) {
    write(base().dump(), bin());
    auto m = eng::parseModel(base().dump(), "models/bad.gltf", dir.path());
    ASSERT_EQ(m->parts.size(), 1u);
    EXPECT_EQ(m->parts[0].mesh->vertexCount(), 3u);
    EXPECT_EQ(m->parts[0].material.color(), (eng::Color{1, 0, 0, 1}));
    // Mirrored: the vertex at x = 1 in the file is at x = -1 here.
    EXPECT_EQ(m->parts[0].mesh->vertices()[1], (Vec3{-1, 0, 0}));
}

TEST_F(BadModels, NodeTransformsMirrorAsPositionsDo) {
    // A child under a turned, moved parent lands where the file puts it, mirrored on x.
    Json j = base();
    // The squares sum to 0.04 + 0.16 + 0.01 + 0.79 = 1, so this is a unit quaternion and turns
    // without scaling.
    const float q[4] = {0.2f, 0.4f, -0.1f, 0.8888194f};
    // In these nested lists, pairs that start with a string become JSON objects and {1} becomes an
    // array, so Parent has node 1 as its child.
    j["nodes"] = {{{"name", "Parent"},
                   {"translation", {0.5, 0, -1}},
                   {"rotation", {q[0], q[1], q[2], q[3]}},
                   {"children", {1}}},
                  {{"name", "Child"}, {"translation", {1, 2, 3}}, {"mesh", 0}}};
    write(j.dump(), bin());
    auto m = eng::parseModel(j.dump(), "models/bad.gltf", dir.path());
    // Works out the place in the file's own frame: the child's offset is turned by the parent,
    // then moved by the parent. Only x should differ in sign after loading.
    Vec3 inFile = eng::Quat{q[0], q[1], q[2], q[3]} * Vec3{1, 2, 3} + Vec3{0.5f, 0, -1};
    Vec3 got = m->bindWorld[1].transformPoint({});
    EXPECT_NEAR(got.x, -inFile.x, 1e-4f);
    EXPECT_NEAR(got.y, inFile.y, 1e-4f);
    EXPECT_NEAR(got.z, inFile.z, 1e-4f);
    // The triangle's vertex at (1, 0, 0) of the child's space follows the same rule.
    Vec3 v = m->bindWorld[1].transformPoint(m->parts[0].mesh->vertices()[1]);
    // The vertex (1, 0, 0) plus the child's translation (1, 2, 3) gives (2, 2, 3) in the parent's
    // space.
    Vec3 vFile = eng::Quat{q[0], q[1], q[2], q[3]} * Vec3{2, 2, 3} + Vec3{0.5f, 0, -1};
    EXPECT_NEAR((v - Vec3{-vFile.x, vFile.y, vFile.z}).length(), 0.0f, 1e-4f);
}

TEST_F(BadModels, EachIsOneLineNamingTheFileAndTheFault) {
    // An empty edit leaves the JSON as it is, for cases where the buffer carries the damage. The
    // fault is a piece of the expected message, not the whole of it.
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        std::string buffer;
        const char* fault;
    };
    std::string glbHero = readBytes(kScenes / "models" / "hero.glb");
    const Case cases[] = {
        {"glTF 1", [](Json& j) { j["asset"]["version"] = "1.0"; }, bin(), "not glTF 2"},
        {"no asset", [](Json& j) { j.erase("asset"); }, bin(), "not glTF 2"},
        {"truncated buffer", nullptr, bin().substr(0, 30), "truncated buffer"},
        {"view past its buffer",
         [](Json& j) {
             // The view starts at byte 36, so a length of 60 would end at 96, well past the 44
             // bytes of the buffer.
             j["bufferViews"][1]["byteLength"] = 60;
             j["buffers"][0]["byteLength"] = 44;
         },
         bin(), "truncated buffer"},
        {"index out of range", nullptr, bin(7), "out of range"},
        {"missing texture",
         [](Json& j) {
             j["images"] = {{{"uri", "missing.png"}}};
             j["textures"] = {{{"source", 0}}};
             j["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
         },
         bin(), "missing.png"},
        {"damaged texture file",
         [](Json& j) {
             // No material uses this texture, yet the model has to be refused all the same.
             j["images"] = {{{"uri", "broken.png"}}};
             j["textures"] = {{{"source", 0}}};
         },
         bin(), "picture 0 \"broken.png\" is not a picture that can be read"},
        {"texture outside the scenes folder",
         [](Json& j) {
             j["images"] = {{{"uri", "../../../../../../etc/hostname"}}};
             j["textures"] = {{{"source", 0}}};
         },
         bin(), "hostname"},
        {"buffer outside the scenes folder",
         [](Json& j) { j["buffers"][0]["uri"] = "../../../../../../etc/passwd"; }, bin(),
         "\"passwd\" lies outside the scenes folder"},
        {"buffer missing beside the model", [](Json& j) { j["buffers"][0]["uri"] = "gone.bin"; },
         bin(), "not found : gone.bin"},
        {"absurd count", [](Json& j) { j["accessors"][0]["count"] = 1000000000; }, bin(),
         "more than"},
        {"accessor names no view", [](Json& j) { j["accessors"][0]["bufferView"] = 9; }, bin(),
         "buffer view 9"},
        {"material out of range", [](Json& j) { j["meshes"][0]["primitives"][0]["material"] = 4; },
         bin(), "material 4"},
        {"node cycle",
         [](Json& j) {
             // A has B as its child and B has A, so following children from the scene's root would
             // not end.
             j["nodes"] = {{{"name", "A"}, {"children", {1}}}, {{"name", "B"}, {"children", {0}}}};
         },
         bin(), "child"},
        {"joint out of range",
         [](Json& j) {
             // The model has one node, so joint 0 exists and joint 12 does not.
             j["skins"] = {{{"joints", {0, 12}}}};
         },
         bin(), "joint node 12"},
        {"not json", [](Json& j) { j = "hello"; }, bin(), "not a glTF file"},
    };
    std::filesystem::create_directories(dir / "models");
    // The file must be there with unreadable contents, so that its case tests a damaged picture
    // and not a missing one.
    testing_support::writeFile(dir / "models" / "broken.png", "not a picture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json j = base();
        if (c.edit) c.edit(j);
        // The "not json" case turns the document into a string. dump() would add quotes and make
        // it valid JSON again, so the bare text is taken instead.
        std::string text = j.is_string() ? j.get<std::string>() : j.dump();
        // Both files are written anew for each case, so damage from one does not reach the next.
        write(text, c.buffer);
        try {
            eng::parseModel(text, "models/bad.gltf", dir.path());
            ADD_FAILURE() << "accepted";
        } catch (const eng::ModelError& e) {
            std::string m = e.what();
            EXPECT_EQ(m.rfind("models/bad.gltf: ", 0), 0u) << m;
            EXPECT_THAT(m, HasSubstr(c.fault));
            EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        }
    }
    // Binary files cut short or from the wrong version.
    std::string v1 = glbHero;
    // A .glb starts with four magic bytes, then the version with its lowest byte first; changing
    // that byte turns version 2 into 1.
    v1[4] = 1;
    // 14 bytes are the full 12-byte file header and 2 of the 8 bytes that head the first chunk.
    for (const auto& [what, bytes, fault] :
         {std::tuple{"glb cut in half", glbHero.substr(0, glbHero.size() / 2), "truncated"},
          std::tuple{"glb header only", glbHero.substr(0, 14), "truncated"},
          std::tuple{"glb version 1", v1, "not glTF 2"}}) {
        SCOPED_TRACE(what);
        try {
            eng::parseModel(bytes, "models/hero.glb", kScenes);
            ADD_FAILURE() << "accepted";
        } catch (const eng::ModelError& e) {
            EXPECT_THAT(e.what(), HasSubstr("models/hero.glb: "));
            EXPECT_THAT(e.what(), HasSubstr(fault));
        }
    }
}

TEST_F(BadModels, AScenesModelIsCheckedWhenTheSceneLoads) {
    Json j = base();
    j["asset"]["version"] = "1.0";
    write(j.dump(), bin());
    const std::string crate =
        R"([{"name": "Crate", "components": [{"type": "ModelRenderer", "model": "models/bad.gltf"}]}])";
    std::string error = loadError(crate);
    EXPECT_THAT(error, HasSubstr("test.json"));
    EXPECT_THAT(error, HasSubstr("models/bad.gltf: not glTF 2"));
    // The names carry their own quotes because they are pasted into the JSON as they stand, which
    // lets 3 go in as a number.
    for (const char* name : {"\"../x.glb\"", "\"models/x.obj\"", "3", "\"models/none.glb\""}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(
            loadError(std::string(
                          R"([{"name": "C", "components": [{"type": "ModelRenderer", "model": )") +
                      name + "}]}]"),
            HasSubstr("test.json"));
    }
    // The same path was refused a moment ago. Loading it now shows that the failure was not kept
    // for that name.
    write(base().dump(), bin());
    ASSERT_EQ(loadError(crate), "");
    auto* r = obj("Crate").getComponent<eng::ModelRenderer>();
    ASSERT_TRUE(r && r->model);
    EXPECT_EQ(r->model->parts.size(), 1u);
}

} // namespace
