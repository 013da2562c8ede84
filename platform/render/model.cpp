/*
 * Turns a glTF 2 file, binary or text, into the engine's Model and then serves that model to
 * scenes, drawing and joint following. A load runs through loadModel, which checks the name and
 * the cache, and parseModel, which checks the header and version and has tinygltf fill a raw
 * model. A Converter then rewrites that raw model into engine data. The Converter's steps share
 * one half-built Model and must run in order, as parts are made from the pictures, skins and
 * reached nodes of earlier steps. Failures in loading surface as ModelError with the file's name
 * in front. At run time ModelFollow writes ModelRenderer's animated node matrices, which nodeWorld
 * and skinMatrices prefer over the file's pose.
 */
#include "platform/render/model.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

#include <stb_image.h>

#include <fstream>
#include <sstream>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_FS
#define TINYGLTF_NO_INCLUDE_JSON
#include <nlohmann/json.hpp>
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <tiny_gltf.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace eng {

namespace fs = std::filesystem;

namespace {

// Loading and conversion failures end here, so each message starts with the model's name. It never
// returns, which lets callers go on after a failed check without an else or a dummy return value.
[[noreturn]] void fault(const std::string& file, const std::string& what) {
    throw ModelError(file + ": " + what);
}

// A file under `root`, refused when the path leaves it or the file is too large.
bool readConfined(const fs::path& root, const fs::path& file, std::uintmax_t limit,
                  std::string& bytes, std::string& why) {
    // Both paths are made canonical before they are compared, so links and ".." steps are resolved
    // first and a link inside the folder cannot stand for a place outside it. weakly_canonical
    // also accepts a path whose last parts do not exist, so a missing file gets as far as the read
    // and is reported from there.
    std::error_code ec;
    fs::path full = fs::weakly_canonical(file, ec);
    fs::path base = fs::weakly_canonical(root, ec);
    // With a base of /g/scenes, /g/scenes/a/b.bin gives "a/b.bin" and passes, while /g/other/b.bin
    // gives "../other/b.bin" and is refused. An empty result means the two paths have no relative
    // form at all, for example on different drives.
    auto rel = full.lexically_relative(base);
    if (ec || rel.empty() || *rel.begin() == "..") {
        why = "\"" + file.filename().string() + "\" lies outside the scenes folder";
        return false;
    }
    // The exception becomes a plain reason here because the two callers word it differently: one
    // throws a ModelError, the other has to answer tinygltf with false.
    try {
        bytes = files::readWhole(full, rel.generic_string(), limit);
    } catch (const files::FileError& e) {
        why = e.reason();
        return false;
    }
    return true;
}

// State shared by the file callbacks during one parse, reached through their user pointer. It
// carries the reason for a refused file past tinygltf, whose own message would not tell it.
struct LoadContext {
    fs::path scenesDir;
    std::string lastFsError;
    std::set<std::string> lookedInside; // names of files looked for inside the folder
};

// Answers tinygltf's question whether a file is there. A path outside the scenes folder counts as
// absent, so the loader moves on to its next place instead of opening it. A folder counts as
// absent too, since only regular files pass.
bool fileExists(const std::string& path, void* user) {
    auto* ctx = static_cast<LoadContext*>(user);
    std::error_code ec;
    auto rel =
        fs::weakly_canonical(path, ec).lexically_relative(fs::weakly_canonical(ctx->scenesDir, ec));
    // The loader looks beside the model, then in the working folder: a file
    // found in neither place is said to lie outside only when no place it was
    // looked for is inside, not as the loader's "File not found".
    std::string name = fs::path(path).filename().string();
    if (ec || rel.empty() || *rel.begin() == "..") {
        // The reason is kept only for a name not yet looked for inside the folder. If "a.bin" was
        // missing beside the model and is then looked for in a working folder elsewhere, the plain
        // "File not found" stands, because the file really is missing.
        if (!ctx->lookedInside.count(name))
            ctx->lastFsError = "\"" + name + "\" lies outside the scenes folder";
        return false;
    }
    ctx->lookedInside.insert(name);
    return fs::is_regular_file(path, ec);
}

// Paths are handed back unchanged, so a "~" or a variable name in a file's URI is taken literally
// and not expanded.
std::string expandPath(const std::string& path, void*) {
    return path;
}

// Reads a buffer or picture file that the model names. The folder check is made again here, so the
// read does not depend on fileExists having been asked first, and the size limit for such a file
// is the same as for the model itself.
bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                   void* user) {
    auto* ctx = static_cast<LoadContext*>(user);
    std::string bytes, why;
    if (!readConfined(ctx->scenesDir, path, ModelLimits::fileBytes, bytes, why)) {
        // The reason goes to the context and to the loader's error text, because parseModel may
        // pick either one for the final message.
        why = "\"" + fs::path(path).filename().string() + "\": " + why;
        ctx->lastFsError = why;
        if (err) *err += why;
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// The callback table has a slot for writing. Nothing here saves a model, so the slot is filled
// with a function that refuses.
bool writeWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                    void*) {
    if (err) *err += "models are not written";
    return false;
}

// Pictures stay encoded: only their header is read here, so a headless run
// never decodes pixels. The window decodes them when it first draws.
bool keepImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
               const unsigned char* bytes, int size, void*) {
    // stbi_info_from_memory reads the size and channel count without unpacking pixels. Returning
    // false from this callback makes the loader report the picture as an error, so a damaged
    // picture fails the load instead of surfacing at the first draw.
    int w = 0, h = 0, n = 0;
    // A picture in its own file is named by it, so the file at fault is plain.
    const std::string which = "picture " + std::to_string(index) +
                              (image->uri.empty() || image->uri.rfind("data:", 0) == 0
                                   ? ""
                                   : " \"" + files::printable(image->uri) + "\"");
    if (!stbi_info_from_memory(bytes, size, &w, &h, &n)) {
        if (err)
            *err += which + " is not a picture that can be read (" +
                    (stbi_failure_reason() ? stbi_failure_reason() : "unknown") + ")";
        return false;
    }
    // A side may be 1 to 8192 pixels. Checking the header here bounds what a later decode has to
    // allocate, since a small compressed file can claim a huge picture.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        if (err) *err += which + " is " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    image->width = w;
    image->height = h;
    image->component = n;
    image->bits = 8;
    // as_is marks the bytes as still encoded. The length of the image data is therefore the file's
    // size, not width times height times channels.
    image->as_is = true;
    image->image.assign(bytes, bytes + size);
    return true;
}

// glTF is right-handed; the engine is left-handed with the same up and
// forward, so x is mirrored.
Vec3 mirror(Vec3 v) {
    return {-v.x, v.y, v.z};
}
// A mirrored rotation turns the other way about axes lying in the mirror plane, so y and z change
// sign while x and w stay. A quarter turn about y, (0, 0.707, 0, 0.707), becomes (0, -0.707, 0,
// 0.707).
Quat mirror(Quat q) {
    return {q.x, -q.y, -q.z, q.w};
}
// Applies the x mirror on both sides of the matrix, so that mirrored points in give mirrored
// points out. Row 0 and column 0 are negated; element (0, 0) lies in both, is negated twice and so
// keeps its value.
Mat4 mirror(const Mat4& m) {
    Mat4 r = m;
    for (int i = 0; i < 4; ++i) {
        r.at(0, i) = -r.at(0, i);
        r.at(i, 0) = -r.at(i, 0);
    }
    return r;
}

bool finite(float v) {
    return std::isfinite(v);
}

// Reads accessors with every offset checked against its buffer.
class Reader {
public:
    // The model is held by reference and must outlive the reader. The file name is copied, as it
    // is only needed for messages.
    Reader(const tinygltf::Model& m, std::string file) : m_(m), file_(std::move(file)) {}

    // `width` components of float per element (integers converted, normalised
    // ones scaled to 0 … 1 or -1 … 1).
    std::vector<float> floats(int index, int width, const std::string& what,
                              std::size_t maxCount) const {
        // The order matters: the count is compared with the caller's limit before the output is
        // allocated, so a file that claims billions of elements is refused before any memory is
        // taken for them.
        const auto& a = accessor(index, what);
        expectType(a, width, what);
        checkCount(a, what, maxCount);
        std::vector<float> out(a.count * width);
        each(a, width, what, maxCount, [&](std::size_t i, const unsigned char* p, int comp) {
            float v = 0;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT:
                // Values are copied out with memcpy because an accessor's offset need not be
                // aligned for the type, and reading through a cast pointer would then be
                // undefined.
                std::memcpy(&v, p, 4);
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                // Normalised bytes are divided by their largest value, so 51 becomes 0.2 and 255
                // becomes 1. Without the flag 51 stays 51.
                v = a.normalized ? *p / 255.0f : *p;
                break;
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                auto s = static_cast<std::int8_t>(*p);
                // The signed range has one more negative step than positive ones: -128 / 127 is
                // about -1.008, so it is held at -1. The 16-bit case below does the same for
                // -32768.
                v = a.normalized ? std::max(s / 127.0f, -1.0f) : s;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t u;
                std::memcpy(&u, p, 2);
                v = a.normalized ? u / 65535.0f : u;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                std::int16_t s;
                std::memcpy(&s, p, 2);
                v = a.normalized ? std::max(s / 32767.0f, -1.0f) : s;
                break;
            }
            default:
                // Component types without a case above, such as 32-bit unsigned integers, are
                // refused here. The failure comes at the first component, so an empty accessor of
                // such a type does not reach it.
                fail(what + " has component type " + std::to_string(a.componentType));
            }
            // Infinity and NaN are stopped at this one point, so the positions, weights and key
            // times built from these arrays need no check of their own.
            if (!finite(v)) fail(what + " holds a value that is not a number");
            out[i * width + comp] = v;
        });
        return out;
    }

    // Unsigned integers (indices, joints).
    std::vector<std::uint32_t> uints(int index, int width, const std::string& what,
                                     std::size_t maxCount) const {
        const auto& a = accessor(index, what);
        expectType(a, width, what);
        // Only the three unsigned types pass. A signed or float accessor is refused outright, as a
        // cast could turn a negative or fractional number into an index that looks valid.
        if (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            fail(what + " must hold unsigned integers");
        checkCount(a, what, maxCount);
        std::vector<std::uint32_t> out(a.count * width);
        each(a, width, what, maxCount, [&](std::size_t i, const unsigned char* p, int comp) {
            std::uint32_t v = 0;
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                v = *p;
            } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                std::uint16_t u;
                std::memcpy(&u, p, 2);
                v = u;
            } else {
                std::memcpy(&v, p, 4);
            }
            out[i * width + comp] = v;
        });
        return out;
    }

    // Gives the element count without touching the data, so the converter can compare it with the
    // vertex count and report a mismatch before reading.
    std::size_t count(int index, const std::string& what) const {
        return accessor(index, what).count;
    }

    [[noreturn]] void fail(const std::string& what) const { fault(file_, what); }

private:
    const tinygltf::Accessor& accessor(int index, const std::string& what) const {
        if (index < 0 || index >= static_cast<int>(m_.accessors.size()))
            fail(what + " names accessor " + std::to_string(index) + ", but the file has " +
                 std::to_string(m_.accessors.size()));
        return m_.accessors[static_cast<std::size_t>(index)];
    }

    // Checks the accessor's shape against what the caller will unpack. A width of 1 to 4 means a
    // scalar or vector, and any other width is taken as a 4 x 4 matrix, which the callers here ask
    // for as 16.
    void expectType(const tinygltf::Accessor& a, int width, const std::string& what) const {
        int want = width == 1   ? TINYGLTF_TYPE_SCALAR
                   : width == 2 ? TINYGLTF_TYPE_VEC2
                   : width == 3 ? TINYGLTF_TYPE_VEC3
                   : width == 4 ? TINYGLTF_TYPE_VEC4
                                : TINYGLTF_TYPE_MAT4;
        if (a.type != want)
            fail(what + " has " +
                 std::to_string(
                     tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type))) +
                 " components per element where " + std::to_string(width) + " belong");
    }

    void checkCount(const tinygltf::Accessor& a, const std::string& what,
                    std::size_t maxCount) const {
        if (a.count > maxCount)
            fail(what + " has " + std::to_string(a.count) + " elements, more than the " +
                 std::to_string(maxCount) + " a model may hold");
    }

    // Calls f(element, pointer, component) for each component after proving that the last byte
    // lies inside the buffer view and the view inside its buffer. The callers can then read
    // through the pointer without further checks.
    template <class F>
    void each(const tinygltf::Accessor& a, int width, const std::string& what, std::size_t maxCount,
              F&& f) const {
        if (a.sparse.isSparse) fail(what + " is a sparse accessor, which is not read");
        if (a.count > maxCount)
            fail(what + " has " + std::to_string(a.count) + " elements, more than the " +
                 std::to_string(maxCount) + " a model may hold");
        // An empty accessor returns before its buffer view is looked at, so it may lack one. With
        // elements to read, a missing view is an error.
        if (a.count == 0) return;
        const int compSize =
            tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
        if (compSize <= 0) fail(what + " has an unknown component type");
        if (a.bufferView < 0 || a.bufferView >= static_cast<int>(m_.bufferViews.size()))
            fail(what + " names buffer view " + std::to_string(a.bufferView) +
                 ", but the file has " + std::to_string(m_.bufferViews.size()));
        const auto& view = m_.bufferViews[static_cast<std::size_t>(a.bufferView)];
        if (view.buffer < 0 || view.buffer >= static_cast<int>(m_.buffers.size()))
            fail(what + ": buffer view " + std::to_string(a.bufferView) + " names buffer " +
                 std::to_string(view.buffer) + ", but the file has " +
                 std::to_string(m_.buffers.size()));
        const auto& buf = m_.buffers[static_cast<std::size_t>(view.buffer)].data;
        // The length is compared with what is left after the offset, not by adding the two,
        // because the sum of two huge values could wrap round and pass.
        if (view.byteOffset > buf.size() || view.byteLength > buf.size() - view.byteOffset)
            fail(what + ": buffer view " + std::to_string(a.bufferView) +
                 " runs past the end of its buffer (truncated buffer)");
        const std::size_t elem = static_cast<std::size_t>(compSize) * width;
        // A stride of zero means the elements are packed, so the step is the element's own size. A
        // stride smaller than the element would make neighbours overlap and is refused below.
        const std::size_t stride = view.byteStride ? view.byteStride : elem;
        if (stride < elem || stride > 252)
            fail(what + ": a stride of " + std::to_string(stride) + " bytes does not fit " +
                 std::to_string(elem) + "-byte elements");
        // count ≤ maxCount and stride ≤ 252 keep this product far from overflowing.
        const std::size_t need = stride * (a.count - 1) + elem;
        // The last element needs only its own bytes, not a full stride. Ten positions of 12 bytes
        // at a stride of 32 need 32 * 9 + 12 = 300 bytes, not 320, so interleaved data that ends
        // right after its last position is accepted.
        if (a.byteOffset > view.byteLength || need > view.byteLength - a.byteOffset)
            fail(what + " runs past the end of its buffer view (truncated buffer)");
        const unsigned char* base = buf.data() + view.byteOffset + a.byteOffset;
        for (std::size_t i = 0; i < a.count; ++i)
            for (int c = 0; c < width; ++c)
                f(i, base + i * stride + static_cast<std::size_t>(c) * compSize, c);
    }

    const tinygltf::Model& m_;
    std::string file_;
};

// Fewer than three numbers give the fallback. Exactly three, as for emission, give an opaque
// colour with alpha 1.
Color color4(const std::vector<double>& v, Color fallback) {
    if (v.size() < 3) return fallback;
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
            v.size() > 3 ? static_cast<float>(v[3]) : 1.0f};
}

// Rewrites one parsed glTF file into one Model. The running vertex and index totals span all
// meshes, so the limits apply to the whole model and not to each mesh alone.
struct Converter {
    Converter(const tinygltf::Model& model, const std::string& f, Model& o)
        : g(model), file(f), out(o), read(model, f) {}
    // The parsed model, the file name and the output are held by reference, so a converter must
    // not outlive the call that made it.
    const tinygltf::Model& g;
    const std::string& file;
    Model& out;
    Reader read;
    std::size_t vertexTotal = 0, indexTotal = 0;

    [[noreturn]] void fail(const std::string& what) const { fault(file, what); }

    // Follows a material's texture index to its picture and returns the name it is drawn by. An
    // empty result means no texture. A picture packed in the model has no file name, so it gets
    // the model's name and its index, as in "props/crate.glb#2".
    std::string textureName(int textureIndex, const std::string& what) {
        if (textureIndex < 0) return {};
        if (textureIndex >= static_cast<int>(g.textures.size()))
            fail(what + " names texture " + std::to_string(textureIndex) + ", but the file has " +
                 std::to_string(g.textures.size()));
        int src = g.textures[static_cast<std::size_t>(textureIndex)].source;
        // The picture index is checked against the converted pictures, which is why images() has
        // to run before any material is built.
        if (src < 0 || src >= static_cast<int>(out.images.size()))
            fail(what + ": texture " + std::to_string(textureIndex) + " names picture " +
                 std::to_string(src) + ", but the file has " + std::to_string(out.images.size()));
        const ModelImage& img = out.images[static_cast<std::size_t>(src)];
        return img.texture.empty() ? out.name + "#" + std::to_string(src) : img.texture;
    }

    // Each picture is added at the same index it has in the file, so a texture's source number can
    // be used on out.images directly. None may be skipped, or later textures would show the wrong
    // picture.
    void images() {
        if (g.images.size() > ModelLimits::images)
            fail(std::to_string(g.images.size()) + " pictures are more than a model may hold");
        const std::string folder = fs::path(out.name).parent_path().generic_string();
        for (std::size_t i = 0; i < g.images.size(); ++i) {
            const auto& src = g.images[i];
            ModelImage img;
            img.width = src.width;
            img.height = src.height;
            // Empty data means that the loader kept the picture's entry but got no bytes for it.
            // Such a model is refused here, with the name of the file at fault when there is one.
            if (src.image.empty())
                fail("picture " + std::to_string(i) +
                     (src.uri.empty()
                          ? std::string(" holds no data")
                          : " \"" + src.uri + "\" is missing or lies outside the scenes folder"));
            // A URI is relative to the model's own folder. For "props/crate.gltf", the URI
            // "../tex/wood.png" becomes "tex/wood.png" relative to the scenes folder, and the
            // normalised name is what textureNameProblem judges. A "data:" URI carries its bytes
            // itself and is kept like a packed picture.
            if (!src.uri.empty() && src.uri.rfind("data:", 0) != 0) {
                // A file of its own: drawn through the scenes folder's texture cache.
                std::string name = fs::path(folder.empty() ? src.uri : folder + "/" + src.uri)
                                       .lexically_normal()
                                       .generic_string();
                if (std::string why = textureNameProblem(name); !why.empty())
                    fail("picture " + std::to_string(i) + " \"" + src.uri + "\": " + why);
                img.texture = name;
            } else {
                img.bytes.assign(src.image.begin(), src.image.end());
            }
            out.images.push_back(std::move(img));
        }
    }

    // Builds the engine material for a glTF material index. A negative index means that the
    // primitive names none and gets glTF's default: white, fully metallic and fully rough.
    Material material(int index) {
        Material m;
        m.shader = "Standard";
        if (index < 0) {
            m.name = "default";
            m.setColor("_Color", Color::white());
            m.setFloat("_Metallic", 1);
            m.setFloat("_Glossiness", 0);
            return m;
        }
        if (index >= static_cast<int>(g.materials.size()))
            fail("a mesh names material " + std::to_string(index) + ", but the file has " +
                 std::to_string(g.materials.size()));
        const auto& src = g.materials[static_cast<std::size_t>(index)];
        const std::string what = "material " + std::to_string(index);
        const auto& pbr = src.pbrMetallicRoughness;
        m.name = src.name.empty() ? what : src.name;
        m.setColor("_Color", color4(pbr.baseColorFactor, Color::white()));
        m.setFloat("_Metallic", static_cast<float>(std::clamp(pbr.metallicFactor, 0.0, 1.0)));
        // glTF stores roughness and the engine's property is its opposite, so a roughness of 0.3
        // becomes a glossiness of 0.7. Clamping first keeps the result between 0 and 1.
        m.setFloat("_Glossiness",
                   1.0f - static_cast<float>(std::clamp(pbr.roughnessFactor, 0.0, 1.0)));
        Color e = color4(src.emissiveFactor, Color::black());
        // The emission colour is set only when some channel is above zero, so a material that
        // gives off no light goes without the property.
        if (e.r > 0 || e.g > 0 || e.b > 0) m.setColor("_EmissionColor", {e.r, e.g, e.b, 1});
        auto tex = [&](const char* prop, int i) {
            std::string name = textureName(i, what);
            if (!name.empty()) m.setTexture(prop, Texture{name, 0, 0});
        };
        tex("_MainTex", pbr.baseColorTexture.index);
        tex("_MetallicGlossMap", pbr.metallicRoughnessTexture.index);
        tex("_EmissionMap", src.emissiveTexture.index);
        tex("_BumpMap", src.normalTexture.index);
        // glTF multiplies the emission picture by the emission factor, and the factor is black
        // unless given. The step above left a black factor out, so it is written down here where a
        // picture goes with it.
        if (src.emissiveTexture.index >= 0 && !m.hasProperty("_EmissionColor"))
            m.setColor("_EmissionColor", Color::black());
        // The third glTF alpha mode, opaque, needs nothing and keeps the Standard shader. The
        // cutoff is set for masked materials only.
        if (src.alphaMode == "BLEND") {
            m.shader = "Transparent";
        } else if (src.alphaMode == "MASK") {
            m.setFloat("_Cutoff", static_cast<float>(src.alphaCutoff));
        }
        if (src.doubleSided) m.setFloat("_Cull", 0);
        return m;
    }

    // What one glTF mesh becomes: a Mesh with its material index for each primitive, as each
    // primitive can have its own material. The joint fields cover all primitives together and let
    // parts() check the mesh against a node's skin.
    struct MeshParts {
        std::vector<std::pair<std::shared_ptr<const Mesh>, int>> prims; // mesh, material
        std::uint32_t highestJoint = 0;
        bool hasJoints = false;
    };

    // Converts all primitives of one mesh. The caller must have checked the index, and parts()
    // calls this once per mesh however many nodes use it, so shared meshes count once towards the
    // limits.
    MeshParts mesh(int index) {
        const auto& src = g.meshes[static_cast<std::size_t>(index)];
        MeshParts parts;
        for (std::size_t p = 0; p < src.primitives.size(); ++p) {
            const auto& prim = src.primitives[p];
            const std::string what =
                "mesh " + std::to_string(index) + " primitive " + std::to_string(p);
            // A mode of -1 is accepted as triangles as well. Strips, fans, lines and points are
            // refused, because the code below takes the indices three at a time.
            if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1)
                fail(what + " is not a list of triangles (mode " + std::to_string(prim.mode) + ")");
            auto attr = [&](const char* n) {
                auto it = prim.attributes.find(n);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            int posIndex = attr("POSITION");
            if (posIndex < 0) fail(what + " has no POSITION");
            // The room left is what the whole model may still add. The read refuses more than
            // that, so vertexTotal cannot pass the limit and this subtraction cannot go below
            // zero.
            const std::size_t room = ModelLimits::vertices - vertexTotal;
            auto pos = read.floats(posIndex, 3, what + " POSITION", room);
            const std::size_t n = pos.size() / 3;
            vertexTotal += n;
            auto mesh = std::make_shared<Mesh>();
            // A mesh with several primitives gives each a numbered name, such as "crate/0" and
            // "crate/1". A single primitive keeps the plain name.
            mesh->name = (src.name.empty() ? "mesh " + std::to_string(index) : src.name) +
                         (src.primitives.size() > 1 ? "/" + std::to_string(p) : "");
            std::vector<Vec3> v(n);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = mirror(Vec3{pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]});

            std::vector<int> tris;
            if (prim.indices >= 0) {
                auto idx = read.uints(prim.indices, 1, what + " indices",
                                      ModelLimits::indices - indexTotal);
                tris.reserve(idx.size());
                for (std::size_t i = 0; i < idx.size(); ++i) {
                    // Each index is checked while still unsigned, so a value too large for an int
                    // is caught before the cast could make it negative.
                    if (idx[i] >= n)
                        fail(what + ": index " + std::to_string(i) + " is " +
                             std::to_string(idx[i]) + ", out of range for " + std::to_string(n) +
                             " vertices");
                    tris.push_back(static_cast<int>(idx[i]));
                }
            } else {
                // Without an index list the vertices form triangles in the order they are stored,
                // so the indices are simply 0, 1, 2 and so on.
                tris.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    tris[i] = static_cast<int>(i);
            }
            indexTotal += tris.size();
            if (tris.size() % 3 != 0)
                fail(what + " has " + std::to_string(tris.size()) +
                     " indices, which is not a whole number of triangles");
            // Mirroring turns the winding over; swap two corners to keep fronts in front.
            for (std::size_t i = 0; i + 2 < tris.size(); i += 3)
                std::swap(tris[i + 1], tris[i + 2]);
            // Vertices go in first because setTriangles checks its indices against them. Normals
            // and texture coordinates follow before the tangents, as recalculateTangents builds on
            // both.
            mesh->setVertices(std::move(v));
            mesh->setTriangles(std::move(tris));

            if (int ni = attr("NORMAL"); ni >= 0) {
                if (read.count(ni, what) != n) fail(what + " NORMAL count differs from POSITION");
                auto nr = read.floats(ni, 3, what + " NORMAL", n);
                std::vector<Vec3> normals(n);
                // Normals are mirrored like positions and normalised again, since a file may store
                // them rounded or as small integers.
                for (std::size_t i = 0; i < n; ++i)
                    normals[i] = mirror(Vec3{nr[i * 3], nr[i * 3 + 1], nr[i * 3 + 2]}).normalized();
                mesh->setNormals(std::move(normals));
            } else {
                mesh->recalculateNormals();
            }
            if (int ui = attr("TEXCOORD_0"); ui >= 0) {
                if (read.count(ui, what) != n)
                    fail(what + " TEXCOORD_0 count differs from POSITION");
                auto uv = read.floats(ui, 2, what + " TEXCOORD_0", n);
                std::vector<Vec2> uvs(n);
                for (std::size_t i = 0; i < n; ++i)
                    uvs[i] = {uv[i * 2], uv[i * 2 + 1]};
                mesh->setUV(std::move(uvs));
            }
            if (int ti = attr("TANGENT"); ti >= 0) {
                if (read.count(ti, what) != n) fail(what + " TANGENT count differs from POSITION");
                auto t = read.floats(ti, 4, what + " TANGENT", n);
                std::vector<Vec4> tangents(n);
                // The x mirror also turns the cross product of normal and tangent round, so the
                // sign in w has to flip to keep the bitangent on its side. A w of 1 becomes -1,
                // and a negative w becomes 1.
                for (std::size_t i = 0; i < n; ++i)
                    tangents[i] = {-t[i * 4], t[i * 4 + 1], t[i * 4 + 2],
                                   t[i * 4 + 3] < 0 ? 1.0f : -1.0f};
                mesh->setTangents(std::move(tangents));
            } else {
                mesh->recalculateTangents();
            }
            int ji = attr("JOINTS_0"), wi = attr("WEIGHTS_0");
            // Joint indices without weights, or weights without joints, say nothing usable, so one
            // without the other is an error. With neither, the mesh is left unskinned.
            if ((ji >= 0) != (wi >= 0)) fail(what + " has JOINTS_0 or WEIGHTS_0 without the other");
            if (ji >= 0) {
                if (read.count(ji, what) != n || read.count(wi, what) != n)
                    fail(what + " JOINTS_0 / WEIGHTS_0 count differs from POSITION");
                auto j = read.uints(ji, 4, what + " JOINTS_0", n);
                auto w = read.floats(wi, 4, what + " WEIGHTS_0", n);
                std::vector<Vec4> joints(n), weights(n);
                for (std::size_t i = 0; i < n; ++i) {
                    float sum = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (w[i * 4 + k] < 0) fail(what + " has a negative weight");
                        sum += w[i * 4 + k];
                        // Only joints that pull on a vertex count towards the highest joint.
                        // Unused slots may hold filler indices, and these must not make the range
                        // check in parts() fail.
                        if (w[i * 4 + k] > 0) {
                            parts.highestJoint = std::max(parts.highestJoint, j[i * 4 + k]);
                        }
                    }
                    // Weights that do not add up to one are scaled; none at all follow joint 0.
                    float s = sum > 1e-6f ? 1.0f / sum : 0.0f;
                    joints[i] = {float(j[i * 4]), float(j[i * 4 + 1]), float(j[i * 4 + 2]),
                                 float(j[i * 4 + 3])};
                    weights[i] = sum > 1e-6f ? Vec4{w[i * 4] * s, w[i * 4 + 1] * s,
                                                    w[i * 4 + 2] * s, w[i * 4 + 3] * s}
                                             : Vec4{1, 0, 0, 0};
                    if (sum <= 1e-6f) joints[i] = {};
                }
                mesh->setSkin(std::move(joints), std::move(weights));
                parts.hasJoints = true;
            }
            // material() checks this index too, but here the message can name the primitive at
            // fault.
            if (prim.material >= static_cast<int>(g.materials.size()))
                fail(what + " names material " + std::to_string(prim.material) +
                     ", but the file has " + std::to_string(g.materials.size()));
            parts.prims.emplace_back(std::move(mesh), prim.material);
        }
        return parts;
    }

    // Fills in the node tree, its roots and the bind pose in model space. It also leaves behind
    // which nodes the scene reaches, and parts() draws only those.
    void nodes() {
        if (g.nodes.size() > ModelLimits::nodes)
            fail(std::to_string(g.nodes.size()) + " nodes are more than a model may hold");
        // All nodes are created up front, so a parent can be written into a child that comes later
        // in the file and the reference n stays valid through the loop.
        out.nodes.resize(g.nodes.size());
        for (std::size_t i = 0; i < g.nodes.size(); ++i) {
            const auto& src = g.nodes[i];
            ModelNode& n = out.nodes[i];
            n.name = src.name;
            const std::string what = "node " + std::to_string(i);
            // A node carries either a matrix or separate translation, rotation and scale. A matrix
            // is taken apart into those three, because ModelNode stores them separately and clips
            // animate them one by one.
            if (src.matrix.size() == 16) {
                Mat4 m;
                for (int k = 0; k < 16; ++k)
                    m.m[k] = static_cast<float>(src.matrix[static_cast<std::size_t>(k)]);
                m = mirror(m);
                n.translation = {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
                Vec3 c0{m.at(0, 0), m.at(1, 0), m.at(2, 0)}, c1{m.at(0, 1), m.at(1, 1), m.at(2, 1)},
                    c2{m.at(0, 2), m.at(1, 2), m.at(2, 2)};
                // The length of each column is the scale along that axis. A length near zero is
                // refused because the columns are divided by these lengths to get the pure
                // rotation.
                n.scale = {c0.length(), c1.length(), c2.length()};
                if (n.scale.x < 1e-8f || n.scale.y < 1e-8f || n.scale.z < 1e-8f)
                    fail(what + " has a matrix that flattens it");
                // A negative determinant means that the matrix also mirrors, which no quaternion
                // can express. The mirror is moved into the x scale: columns (-2, 0, 0), (0, 1,
                // 0), (0, 0, 1) give scale (-2, 1, 1), and dividing by it leaves the identity
                // rotation.
                if (dot(cross(c0, c1), c2) < 0) n.scale.x = -n.scale.x;
                n.rotation = rotationOf(c0 / n.scale.x, c1 / n.scale.y, c2 / n.scale.z);
            } else if (!src.matrix.empty()) {
                fail(what + " has a matrix of " + std::to_string(src.matrix.size()) + " numbers");
            } else {
                if (src.translation.size() == 3)
                    n.translation =
                        mirror(Vec3{float(src.translation[0]), float(src.translation[1]),
                                    float(src.translation[2])});
                if (src.rotation.size() == 4)
                    n.rotation = mirror(Quat{float(src.rotation[0]), float(src.rotation[1]),
                                             float(src.rotation[2]), float(src.rotation[3])})
                                     .normalized();
                if (src.scale.size() == 3)
                    n.scale = {float(src.scale[0]), float(src.scale[1]), float(src.scale[2])};
            }
            // This check comes after both ways of reading a transform. It catches NaN, which slips
            // through the comparisons above, and doubles too large for a float, which turn into
            // infinity when narrowed.
            for (float f :
                 {n.translation.x, n.translation.y, n.translation.z, n.rotation.x, n.rotation.y,
                  n.rotation.z, n.rotation.w, n.scale.x, n.scale.y, n.scale.z})
                if (!finite(f)) fail(what + " has a transform that is not a number");
            for (int c : src.children) {
                if (c < 0 || c >= static_cast<int>(g.nodes.size()))
                    fail(what + " names child " + std::to_string(c) + ", but the file has " +
                         std::to_string(g.nodes.size()) + " nodes");
                // A parent that is already set means that another node claimed this child, or that
                // this one lists it twice. Allowing either would put the child into two children
                // lists and visit it twice in the walks below.
                if (out.nodes[static_cast<std::size_t>(c)].parent != -1 || c == int(i))
                    fail("node " + std::to_string(c) + " has more than one parent");
                out.nodes[static_cast<std::size_t>(c)].parent = static_cast<int>(i);
                n.children.push_back(c);
            }
        }
        // Roots: the default scene's nodes, else every node without a parent.
        int sceneIndex = g.defaultScene >= 0 ? g.defaultScene : 0;
        // The scene may list only nodes without a parent. A listed child would be placed as a root
        // and again under its parent, so it is refused.
        if (!g.scenes.empty()) {
            if (sceneIndex >= static_cast<int>(g.scenes.size()))
                fail("the default scene is " + std::to_string(sceneIndex) + ", but the file has " +
                     std::to_string(g.scenes.size()));
            for (int r : g.scenes[static_cast<std::size_t>(sceneIndex)].nodes) {
                if (r < 0 || r >= static_cast<int>(g.nodes.size()))
                    fail("the scene names node " + std::to_string(r) + ", but the file has " +
                         std::to_string(g.nodes.size()));
                if (out.nodes[static_cast<std::size_t>(r)].parent != -1)
                    fail("the scene's node " + std::to_string(r) + " is also a child");
                out.roots.push_back(r);
            }
        } else {
            for (std::size_t i = 0; i < out.nodes.size(); ++i)
                if (out.nodes[i].parent == -1) out.roots.push_back(static_cast<int>(i));
        }
        // Model-space matrices, walking down from the roots; a node never reached
        // sits on a cycle or outside the scene and is left at its own matrix.
        out.bindWorld.assign(out.nodes.size(), Mat4{});
        // Each slot starts with the default matrix and only nodes the walk reaches are
        // overwritten. A child goes on the stack only while its parent is handled, so the parent's
        // matrix is ready when the child needs it.
        std::vector<char> seen(out.nodes.size(), 0);
        std::vector<int> stack(out.roots.rbegin(), out.roots.rend());
        for (int r : out.roots) {
            if (seen[static_cast<std::size_t>(r)])
                fail("the scene names node " + std::to_string(r) + " twice");
            seen[static_cast<std::size_t>(r)] = 1;
        }
        while (!stack.empty()) {
            int i = stack.back();
            stack.pop_back();
            const ModelNode& n = out.nodes[static_cast<std::size_t>(i)];
            out.bindWorld[static_cast<std::size_t>(i)] =
                n.parent < 0 ? n.local()
                             : out.bindWorld[static_cast<std::size_t>(n.parent)] * n.local();
            for (int c : n.children) {
                if (seen[static_cast<std::size_t>(c)]) fail("the node tree has a cycle");
                seen[static_cast<std::size_t>(c)] = 1;
                stack.push_back(c);
            }
        }
        for (std::size_t i = 0; i < out.nodes.size(); ++i)
            if (!seen[i] && out.nodes[i].parent != -1) {
                // Parents set but never reached from a root: a loop of parents.
                int k = static_cast<int>(i), steps = 0;
                while (k >= 0 && !seen[static_cast<std::size_t>(k)] &&
                       steps++ <= static_cast<int>(out.nodes.size()))
                    k = out.nodes[static_cast<std::size_t>(k)].parent;
                if (k >= 0 && !seen[static_cast<std::size_t>(k)]) fail("the node tree has a cycle");
            }
        reached_ = std::move(seen);
    }

    // Expects unit columns at right angles that do not mirror. It divides by four times one
    // quaternion component and picks a branch where that component is large, since a divisor near
    // zero would magnify rounding errors. For the identity the trace is 3, s is 4 and w comes out
    // as 1.
    static Quat rotationOf(Vec3 x, Vec3 y, Vec3 z) {
        // A rotation matrix's columns to a quaternion.
        float tr = x.x + y.y + z.z;
        Quat q;
        if (tr > 0) {
            float s = std::sqrt(tr + 1.0f) * 2;
            // This branch works while the trace is positive. In a half turn w is zero, so the
            // branches below start from the largest diagonal element instead: a half turn about y
            // has diagonal -1, 1, -1 and takes the y branch with s = 4, giving y = 1.
            q = {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25f * s};
        } else if (x.x > y.y && x.x > z.z) {
            float s = std::sqrt(1.0f + x.x - y.y - z.z) * 2;
            q = {0.25f * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
        } else if (y.y > z.z) {
            float s = std::sqrt(1.0f + y.y - x.x - z.z) * 2;
            q = {(y.x + x.y) / s, 0.25f * s, (z.y + y.z) / s, (z.x - x.z) / s};
        } else {
            float s = std::sqrt(1.0f + z.z - x.x - y.y) * 2;
            q = {(z.x + x.z) / s, (z.y + y.z) / s, 0.25f * s, (x.y - y.x) / s};
        }
        return q.normalized();
    }

    // Converts each skin into a list of node indices and a matching list of inverse bind matrices.
    // A mesh's joint numbers are positions in this list, not node indices, so the file's order has
    // to be kept.
    void skins() {
        for (std::size_t s = 0; s < g.skins.size(); ++s) {
            const auto& src = g.skins[s];
            const std::string what = "skin " + std::to_string(s);
            if (src.joints.empty()) fail(what + " has no joints");
            if (src.joints.size() > ModelLimits::joints)
                fail(what + " has " + std::to_string(src.joints.size()) + " joints; at most " +
                     std::to_string(ModelLimits::joints) + " are drawn");
            ModelSkin skin;
            skin.name = src.name;
            for (int j : src.joints) {
                if (j < 0 || j >= static_cast<int>(g.nodes.size()))
                    fail(what + " names joint node " + std::to_string(j) + ", but the file has " +
                         std::to_string(g.nodes.size()) + " nodes");
                skin.joints.push_back(j);
            }
            if (src.inverseBindMatrices >= 0) {
                auto m = read.floats(src.inverseBindMatrices, 16, what + " inverse bind matrices",
                                     ModelLimits::joints);
                // More matrices than joints are allowed and the extra ones ignored. Fewer would
                // leave a joint without one.
                if (m.size() / 16 < skin.joints.size())
                    fail(what + " has " + std::to_string(m.size() / 16) +
                         " inverse bind matrices for " + std::to_string(skin.joints.size()) +
                         " joints");
                for (std::size_t j = 0; j < skin.joints.size(); ++j) {
                    // Inverse bind matrices are mirrored like the nodes and vertices, so that all
                    // three agree. With only some of them mirrored, a skinned mesh would tear
                    // apart even in its bind pose.
                    Mat4 ib;
                    std::memcpy(ib.m, &m[j * 16], sizeof ib.m);
                    skin.inverseBind.push_back(mirror(ib));
                }
            } else {
                // glTF lets the matrices be left out, meaning the identity for each joint.
                skin.inverseBind.assign(skin.joints.size(), Mat4{});
            }
            out.skins.push_back(std::move(skin));
        }
    }

    // Makes one drawn part for each primitive of each reached node that has a mesh. It needs
    // reached_ and bindWorld from nodes() and the skins from skins().
    void parts() {
        std::vector<MeshParts> meshes(g.meshes.size());
        std::vector<char> built(g.meshes.size(), 0);
        std::map<int, Material> materials;
        for (std::size_t i = 0; i < g.nodes.size(); ++i) {
            if (!reached_[i]) continue;
            const auto& src = g.nodes[i];
            if (src.mesh < 0) continue;
            const std::string what = "node " + std::to_string(i);
            if (src.mesh >= static_cast<int>(g.meshes.size()))
                fail(what + " names mesh " + std::to_string(src.mesh) + ", but the file has " +
                     std::to_string(g.meshes.size()));
            if (src.skin >= static_cast<int>(out.skins.size()))
                fail(what + " names skin " + std::to_string(src.skin) + ", but the file has " +
                     std::to_string(out.skins.size()));
            auto m = static_cast<std::size_t>(src.mesh);
            // Meshes are converted at first use and then shared, so ten nodes with the same mesh
            // make ten sets of parts around one copy of the vertices. A mesh that no reached node
            // uses is not converted and does not count towards the limits.
            if (!built[m]) {
                meshes[m] = mesh(src.mesh);
                built[m] = 1;
            }
            const MeshParts& mp = meshes[m];
            // The joint range is checked for each node and not once per mesh, because two nodes
            // may use the same mesh with skins of different sizes.
            if (src.skin >= 0 && mp.hasJoints &&
                mp.highestJoint >= out.skins[static_cast<std::size_t>(src.skin)].joints.size())
                fail(what + ": its mesh uses joint " + std::to_string(mp.highestJoint) +
                     ", out of range for skin " + std::to_string(src.skin) + " of " +
                     std::to_string(out.skins[static_cast<std::size_t>(src.skin)].joints.size()) +
                     " joints");
            for (const auto& [mesh, matIndex] : mp.prims) {
                if (out.parts.size() >= ModelLimits::parts)
                    fail("more than " + std::to_string(ModelLimits::parts) +
                         " drawn parts are more than a model may hold");
                // Materials are cached by index, with a negative index standing for the default
                // one. Each part still gets its own copy of the material.
                auto it = materials.find(matIndex);
                if (it == materials.end())
                    it = materials.emplace(matIndex, material(matIndex)).first;
                ModelPart part;
                part.node = static_cast<int>(i);
                part.mesh = mesh;
                part.material = it->second;
                // Skinning needs both sides: a skin on the node and joints in the mesh. If either
                // is missing the part is marked -1 and is placed by its node alone.
                part.skin = src.skin >= 0 && mp.hasJoints ? src.skin : -1;
                out.parts.push_back(std::move(part));
            }
        }
        // Bounds of the file's pose.
        constexpr float inf = std::numeric_limits<float>::infinity();
        Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        for (const ModelPart& p : out.parts) {
            // glTF ignores the node's own transform for a skinned mesh, so those vertices are
            // measured as stored. Other parts are measured where their node puts them.
            const Mat4& w = p.skin >= 0 ? Mat4{} : out.bindWorld[static_cast<std::size_t>(p.node)];
            for (Vec3 v : p.mesh->vertices()) {
                Vec3 q = w.transformPoint(v);
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
            }
        }
        // With no vertices at all, lo is still above hi from its infinite start. The bounds are
        // then left at their default instead of becoming infinite.
        if (lo.x <= hi.x) out.bounds = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
    }

    // Converts the animations. The key total runs across all clips, so the limit holds for the
    // whole model, and a sampler shared by two channels is read and counted for each.
    void clips() {
        std::size_t keys = 0;
        for (std::size_t a = 0; a < g.animations.size(); ++a) {
            const auto& src = g.animations[a];
            const std::string what = "animation " + std::to_string(a);
            ModelClip clip;
            clip.name = src.name.empty() ? what : src.name;
            for (std::size_t c = 0; c < src.channels.size(); ++c) {
                const auto& ch = src.channels[c];
                const std::string cw = what + " channel " + std::to_string(c);
                ClipChannel chan;
                if (ch.target_path == "translation")
                    chan.path = ClipPath::Translation;
                else if (ch.target_path == "rotation")
                    chan.path = ClipPath::Rotation;
                else if (ch.target_path == "scale")
                    chan.path = ClipPath::Scale;
                else
                    continue; // morph weights are not drawn
                if (ch.target_node < 0 || ch.target_node >= static_cast<int>(g.nodes.size()))
                    fail(cw + " targets node " + std::to_string(ch.target_node) +
                         ", but the file has " + std::to_string(g.nodes.size()) + " nodes");
                chan.node = ch.target_node;
                if (ch.sampler < 0 || ch.sampler >= static_cast<int>(src.samplers.size()))
                    fail(cw + " names sampler " + std::to_string(ch.sampler) +
                         ", but the clip has " + std::to_string(src.samplers.size()));
                const auto& s = src.samplers[static_cast<std::size_t>(ch.sampler)];
                // Cubic keys are played as linear ones: their values are kept and their tangents
                // dropped. A missing interpolation also means linear, which is glTF's default.
                bool cubic = s.interpolation == "CUBICSPLINE";
                if (s.interpolation == "STEP")
                    chan.interpolation = ClipInterpolation::Step;
                else if (s.interpolation.empty() || s.interpolation == "LINEAR" || cubic)
                    chan.interpolation = ClipInterpolation::Linear;
                else
                    fail(cw + " has interpolation \"" + s.interpolation + "\"");
                chan.times = read.floats(s.input, 1, cw + " times", ModelLimits::keys - keys);
                keys += chan.times.size();
                if (chan.times.empty()) fail(cw + " has no keys");
                // Key times may repeat but not go back, so playback can rely on sorted times. With
                // the first time checked against zero, none of them can be negative.
                for (std::size_t k = 1; k < chan.times.size(); ++k)
                    if (chan.times[k] < chan.times[k - 1]) fail(cw + " has key times that go back");
                if (chan.times.front() < 0) fail(cw + " has a negative key time");
                const int width = chan.path == ClipPath::Rotation ? 4 : 3;
                auto v = read.floats(s.output, width, cw + " values",
                                     chan.times.size() * (cubic ? 3 : 1));
                const std::size_t per = cubic ? 3 : 1;
                if (v.size() != chan.times.size() * width * per)
                    fail(cw + " has " + std::to_string(v.size() / width) + " values for " +
                         std::to_string(chan.times.size()) + " key times");
                chan.values.resize(chan.times.size());
                for (std::size_t k = 0; k < chan.times.size(); ++k) {
                    // A cubic key's value sits between its in and out tangents.
                    const float* x = &v[(k * per + (cubic ? 1 : 0)) * width];
                    if (chan.path == ClipPath::Rotation) {
                        Quat q = mirror(Quat{x[0], x[1], x[2], x[3]}).normalized();
                        chan.values[k] = {q.x, q.y, q.z, q.w};
                    } else if (chan.path == ClipPath::Translation) {
                        // Values get the same mirroring as the nodes they replace: x is negated
                        // for a translation and y and z for a rotation, while a scale stays as it
                        // is. The spare fourth number is 0 for the last two kinds.
                        chan.values[k] = {-x[0], x[1], x[2], 0};
                    } else {
                        chan.values[k] = {x[0], x[1], x[2], 0};
                    }
                }
                // The clip lasts as long as its longest channel. A channel whose last key comes
                // earlier does not shorten it.
                clip.duration = std::max(clip.duration, chan.times.back());
                clip.channels.push_back(std::move(chan));
            }
            out.clips.push_back(std::move(clip));
        }
    }

    // One flag per node, set when the node can be reached from the scene's roots. nodes() fills it
    // and parts() reads it.
    std::vector<char> reached_;
};

} // namespace

// Searches in file order, so when several nodes share a name the first one wins. The result is -1
// when there is none.
int Model::findNode(std::string_view nodeName) const {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == nodeName) return static_cast<int>(i);
    return -1;
}

// The pointer leads into this model's own clip list, so it is good only while the model lives and
// the list is not changed. Of clips with the same name the first is returned.
const ModelClip* Model::findClip(std::string_view clipName) const {
    for (const ModelClip& c : clips)
        if (c.name == clipName) return &c;
    return nullptr;
}

// Multiplies local matrices down the tree, parent before child, using the same kind of walk as the
// bind pose. The result has one entry per node, and nodes not reached from the roots keep the
// default matrix.
std::vector<Mat4> Model::worldFromLocal(const std::vector<Mat4>& local) const {
    std::vector<Mat4> world(nodes.size());
    std::vector<int> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        auto k = static_cast<std::size_t>(i);
        const Mat4& l = k < local.size() ? local[k] : bindWorld[k];
        world[k] = nodes[k].parent < 0 ? l : world[static_cast<std::size_t>(nodes[k].parent)] * l;
        for (int c : nodes[k].children)
            stack.push_back(c);
    }
    return world;
}

// Returns why a name cannot be used, or an empty string when it can. The extension is compared
// exactly, so "crate.GLB" is refused.
std::string modelNameProblem(const std::string& name) {
    if (std::string why = textureNameProblem(name); !why.empty()) {
        // The same rules as for textures, in a model's words.
        auto at = why.find("texture");
        if (at != std::string::npos) why.replace(at, 7, "model");
        return why;
    }
    auto ext = fs::path(name).extension().string();
    if (ext != ".glb" && ext != ".gltf") return "a model is a .glb or .gltf file";
    return {};
}

std::shared_ptr<Model> parseModel(const std::string& bytes, const std::string& name,
                                  const fs::path& scenesDir) {
    if (bytes.size() > ModelLimits::fileBytes)
        fault(name, std::to_string(bytes.size()) + " bytes are more than a model may hold");
    // Binary files are recognised by their first four bytes, not by their extension, so a binary
    // file named .gltf still takes the binary path.
    const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
    if (binary) {
        // Header and chunk lengths first: the loader trusts them.
        if (bytes.size() < 20) fault(name, "the binary header is truncated");
        std::uint32_t version, total, jsonLen, jsonType;
        std::memcpy(&version, bytes.data() + 4, 4);
        std::memcpy(&total, bytes.data() + 8, 4);
        std::memcpy(&jsonLen, bytes.data() + 12, 4);
        std::memcpy(&jsonType, bytes.data() + 16, 4);
        if (version != 2)
            fault(name, "not glTF 2 (binary version " + std::to_string(version) + ")");
        if (total > bytes.size())
            fault(name, "truncated: the header says " + std::to_string(total) +
                            " bytes, the file has " + std::to_string(bytes.size()));
        if (jsonType != 0x4E4F534Au || jsonLen > total - 20)
            fault(name, "the JSON chunk is damaged or truncated");
        std::size_t binAt = 20 + static_cast<std::size_t>(jsonLen);
        // Bytes left after the JSON belong to the binary chunk, and a file that ends there simply
        // has none. With a total of 100 and 40 bytes of JSON, the chunk header starts at 60, 8 of
        // the remaining 40 bytes go to it, and the chunk may claim at most 32.
        if (binAt < total) {
            if (total - binAt < 8) fault(name, "the binary chunk header is truncated");
            std::uint32_t binLen;
            std::memcpy(&binLen, bytes.data() + binAt, 4);
            if (binLen > total - binAt - 8) fault(name, "the binary chunk is truncated");
        }
    } else {
        // Leading white space is allowed before the opening brace. Anything else at the front is
        // refused here with a clear message, where a JSON parser would only give a syntax error.
        auto first = bytes.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || bytes[first] != '{')
            fault(name, "not a glTF file (neither binary glTF nor a JSON object)");
    }
    {
        // The version before anything else, so an old or foreign file says so.
        std::size_t at = binary ? 20 : 0;
        std::size_t len = binary ? [&] {
            std::uint32_t l;
            std::memcpy(&l, bytes.data() + 12, 4);
            return static_cast<std::size_t>(l);
        }()
                                 : bytes.size();
        // Parsing with exceptions turned off gives a discarded value for broken JSON, which is
        // tested next. This document serves only to read the version, as tinygltf parses the text
        // again for itself.
        auto doc = nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(at + len),
                                         nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) fault(name, "the glTF JSON is damaged");
        auto asset = doc.find("asset");
        if (asset == doc.end() || !asset->is_object() || !asset->contains("version") ||
            !(*asset)["version"].is_string())
            fault(name, "not glTF 2 (no asset version)");
        std::string version = (*asset)["version"].get<std::string>();
        // The text must begin with "2.", so "2.0" passes and "1.0" does not.
        if (version.rfind("2.", 0) != 0)
            fault(name, "not glTF 2 (asset version \"" + version + "\")");
    }

    LoadContext ctx{scenesDir, {}, {}};
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keepImage, nullptr);
    // With these callbacks tinygltf opens no file by itself: buffers and pictures named by the
    // model go through the folder and size checks above. The context is passed by address and has
    // to stay alive until loading is done.
    loader.SetFsCallbacks({fileExists, expandPath, readWholeFile, writeWholeFile, &ctx});
    tinygltf::Model g;
    std::string err, warn;
    // URIs in the model are looked up relative to the folder the model lies in, not the scenes
    // folder itself.
    const std::string baseDir = (scenesDir / fs::path(name).parent_path()).string();
    bool ok = false;
    // An exception from the loader is turned into a ModelError, so callers have a single type to
    // catch for a bad file.
    try {
        ok = binary
                 ? loader.LoadBinaryFromMemory(&g, &err, &warn,
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               static_cast<unsigned int>(bytes.size()), baseDir)
                 : loader.LoadASCIIFromString(&g, &err, &warn, bytes.data(),
                                              static_cast<unsigned int>(bytes.size()), baseDir);
    } catch (const std::exception& e) {
        fault(name, std::string("not a glTF file that can be read (") + e.what() + ")");
    }
    if (!ok) {
        // The loader may collect several lines of errors. Only the first is shown, since the later
        // ones tend to follow from it.
        while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
            err.pop_back();
        auto nl = err.find('\n');
        std::string first = nl == std::string::npos ? err : err.substr(0, nl);
        if (first.find("File size mismatch") != std::string::npos)
            first = "truncated buffer (" + first + ")";
        // The loader can only say that a file was not found. When a callback refused the file for
        // lying outside the folder, its stored reason replaces that text.
        if (!ctx.lastFsError.empty() && first.find("File not found") != std::string::npos)
            first = ctx.lastFsError;
        fault(name,
              first.empty() ? "not a glTF file that can be read" : files::printable(first, 200));
    }
    if (g.asset.version.empty() || g.asset.version[0] != '2')
        fault(name, "not glTF 2 (asset version \"" + g.asset.version + "\")");

    auto model = std::make_shared<Model>();
    model->name = name;
    // The converter fills the model in place, and the first problem throws and drops the
    // half-built model. A caller therefore gets either a fully converted model or an exception.
    Converter conv(g, name, *model);
    conv.images();
    conv.nodes();
    conv.skins();
    conv.parts();
    conv.clips();
    return model;
}

// Returns the shared, read-only model for a name, reading the file only the first time. The cache
// holds its models until the program ends, so a file changed on disk is not picked up again.
// Failures are not cached, so a later call tries the file anew.
std::shared_ptr<const Model> loadModel(const fs::path& scenesDir, const std::string& name) {
    if (std::string why = modelNameProblem(name); !why.empty()) fault(name, why);
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Model>> cache;
    // The path is normalised so that "a/../crate.glb" and "crate.glb" in the same folder share one
    // entry.
    const std::string key = (scenesDir / name).lexically_normal().string();
    {
        // The lock covers only the lookup and is released before the slow parse, so loading one
        // model does not hold up others.
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    std::string bytes, why;
    if (!readConfined(scenesDir, scenesDir / name, ModelLimits::fileBytes, bytes, why))
        fault(name, why);
    std::shared_ptr<const Model> model = parseModel(bytes, name, scenesDir);
    std::lock_guard<std::mutex> lock(mutex);
    // Two threads may have parsed the same file at once. emplace keeps the entry that came first
    // and drops the other, so both callers get the same model.
    return cache.emplace(key, std::move(model)).first->second;
}

// Gives a node's matrix in model space: the animated one when present, else the file's pose. A
// missing model or a bad index gives the identity. The reference may point into animatedNodes, so
// it should not be kept across an update that refills that list.
const Mat4& ModelRenderer::nodeWorld(int node) const {
    static const Mat4 identity;
    auto k = static_cast<std::size_t>(node);
    if (node < 0 || !model || k >= model->nodes.size()) return identity;
    return k < animatedNodes.size() ? animatedNodes[k] : model->bindWorld[k];
}

void ModelRenderer::skinMatrices(int skin, std::vector<Mat4>& out) const {
    out.clear();
    if (!model || skin < 0 || skin >= static_cast<int>(model->skins.size())) return;
    const ModelSkin& s = model->skins[static_cast<std::size_t>(skin)];
    out.reserve(s.joints.size());
    // The inverse bind matrix takes a vertex from the bind pose into the joint's own space, and
    // the joint's current matrix takes it out to where the joint is now. In the order of the
    // skin's joints, entry j serves the vertices that name joint j. A bad skin index leaves the
    // list empty.
    for (std::size_t j = 0; j < s.joints.size(); ++j)
        out.push_back(nodeWorld(s.joints[j]) * s.inverseBind[j]);
}

// A material on the renderer replaces the model's own when their names match, and the first match
// wins. Model materials that share a name are therefore all replaced by the same one.
const Material& ModelRenderer::materialOf(const ModelPart& part) const {
    for (const Material& m : materials)
        if (m.name == part.material.name) return m;
    return part.material;
}

void FieldCodec<std::shared_ptr<const Model>>::read(const Json& j, std::shared_ptr<const Model>& v,
                                                    ReadContext& c) {
    // The field is cleared before anything is checked, so null in the scene data means no model,
    // and an old value is not left behind when reading fails.
    v.reset();
    if (j.is_null()) return;
    if (!j.is_string())
        c.fail(std::string("expected a model file or null, got ") + jsonTypeName(j));
    const std::string name = j.get<std::string>();
    if (std::string why = modelNameProblem(name); !why.empty())
        c.fail(why + " (got \"" + name + "\")");
    try {
        // Loading goes through the cache, so objects that name the same file share one model. A
        // load error is passed on as an error of the scene data being read.
        v = loadModel(c.engine().project().scenesDir, name);
    } catch (const ModelError& e) {
        c.fail(e.what());
    }
}

Json FieldCodec<std::shared_ptr<const Model>>::write(const std::shared_ptr<const Model>& v,
                                                     WriteContext&) {
    // Only the name is written, the same text that read() turns back into the model.
    return v ? Json(v->name) : Json();
}

// Ties joints to scene objects by recording where each object stands, in model space, at the
// start. The list is cleared first, so starting again takes fresh positions instead of adding to
// the old ones.
void ModelFollow::onStart() {
    bound_.clear();
    auto* look = getComponent<ModelRenderer>();
    if (!look || !look->model) return;
    const Mat4 toModel = transform().localToWorld().inverse();
    for (const JointFollow& j : joints) {
        int node = look->model->findNode(j.joint);
        GameObject* o = j.object.get();
        // A joint name the model lacks is logged and skipped, so the other joints still follow. An
        // entry with no object is passed over without a message.
        if (node < 0) {
            Log::error("ModelFollow on \"" + gameObject().name + "\": " + look->model->name +
                       " has no joint \"" + j.joint + "\"");
            continue;
        }
        if (o) bound_.push_back({node, j.object, toModel * o->transform().localToWorld()});
    }
}

// Poses the model from the objects bound at the start and writes the result to the renderer's
// animatedNodes, from which nodeWorld and skinMatrices then read.
void ModelFollow::onLateUpdate() {
    auto* look = getComponent<ModelRenderer>();
    if (!look || !look->model || bound_.empty()) return;
    const Model& m = *look->model;
    // Objects are measured relative to the model, so moving or turning the whole model together
    // with them leaves the pose unchanged.
    const Mat4 toModel = transform().localToWorld().inverse();
    // Followed joints: the object's move since the start, applied to the joint's bind pose.
    std::vector<const Mat4*> fixed(m.nodes.size(), nullptr);
    // The list has its full size from the start because fixed holds pointers into it, and growing
    // it would leave those pointers dangling.
    std::vector<Mat4> moved(bound_.size());
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const Bound& b = bound_[i];
        GameObject* o = b.object.get();
        if (!o) continue; // gone: the joint keeps its place under its parent
        // Read from the right: the joint's bind pose, the undoing of the object's start pose, then
        // the object's pose now. An object that went from (1, 0, 0) to (1, 2, 0) without turning
        // moves a joint at (0, 3, 0) to (0, 5, 0). Because only the change counts, the object need
        // not have started at the joint.
        moved[i] = toModel * o->transform().localToWorld() * b.start.inverse() *
                   m.bindWorld[static_cast<std::size_t>(b.node)];
        // If two entries follow the same joint, the later one overwrites the earlier.
        fixed[static_cast<std::size_t>(b.node)] = &moved[i];
    }
    std::vector<Mat4>& world = look->animatedNodes;
    world.assign(m.nodes.size(), Mat4{});
    std::vector<int> stack(m.roots.rbegin(), m.roots.rend());
    while (!stack.empty()) {
        auto k = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        const ModelNode& n = m.nodes[k];
        // A followed joint takes its matrix as it is, whatever its parent does. Other nodes hang
        // from their parent's new matrix, so fingers move along with a followed hand.
        world[k] = fixed[k]       ? *fixed[k]
                   : n.parent < 0 ? n.local()
                                  : world[static_cast<std::size_t>(n.parent)] * n.local();
        for (int c : n.children)
            stack.push_back(c);
    }
}

// Only the joint list is declared as scene data. The recorded start poses are left out, because
// onStart works them out again.
GAME_COMPONENT(ModelFollow) {
    t.field("joints", &ModelFollow::joints);
}

// The shared renderer fields come first, then the model. animatedNodes is not declared, as it is
// filled while the game runs.
GAME_COMPONENT(ModelRenderer) {
    Renderer::describeRenderer(t);
    t.field("model", &ModelRenderer::model);
}

} // namespace eng
