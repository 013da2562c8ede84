// The renderer's GPU resources: programs, textures, meshes, text images,
// render targets and the streamed batch of 2D and camera-facing geometry.
#include "platform/render/image.h"
#include "platform/render/mesh.h"
#include "platform/window/frame_internal.h"
#include "platform/window/shaders.h"
#include "platform/window/text_layout.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace eng::window {

// The set lives as long as the process and holds each distinct line printed so far, so code that
// runs every frame can report the same problem again and stderr still gets it one time.
void noteOnce(const std::string& line) {
    static std::set<std::string> seen;
    if (seen.insert(line).second) std::fprintf(stderr, "game: %s\n", line.c_str());
}

// The driver is asked for a location on the first use of a name and the answer is kept, including
// -1 for a uniform the linker dropped; glUniform calls ignore -1. The kept numbers belong to this
// linked program, so linking again under the same id would need an empty map.
GLint Program::operator[](const char* name) {
    auto it = locations.find(name);
    if (it == locations.end()) it = locations.emplace(name, glGetUniformLocation(id, name)).first;
    return it->second;
}

namespace {

// Returns a shader object that the caller has to delete. On a compile error the object is deleted
// here first and the driver's log, cut to the buffer, travels in the exception.
GLuint compile(GLenum kind, const std::string& src, const char* what) {
    GLuint s = glCreateShader(kind);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        throw std::runtime_error(std::string("the window's ") + what +
                                 " shader does not compile: " + log);
    }
    return s;
}

// Makes the content key that gpuMesh uses for its buffer table: each byte is xored in, then the
// sum is multiplied, so the order of bytes matters. Mesh objects with the same arrays get the same
// key and share one upload, while an edited vertex gives a new key.
std::uint64_t hashMesh(const Mesh& m) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(m.vertices().data(), m.vertices().size() * sizeof(Vec3));
    mix(m.triangles().data(), m.triangles().size() * sizeof(int));
    mix(m.normals().data(), m.normals().size() * sizeof(Vec3));
    mix(m.uv().data(), m.uv().size() * sizeof(Vec2));
    return h;
}

// Unit-diameter sphere built as a grid of (rings + 1) by (segments + 1) vertices. The last column
// repeats the first so that u can run to 1 at the seam instead of jumping back to 0. With 12 rings
// and 18 segments that is 13 * 19 = 247 vertices and 432 triangles.
std::shared_ptr<Mesh> makeSphere(int rings, int segments) {
    auto m = std::make_shared<Mesh>();
    m->name = "Sphere";
    std::vector<Vec3> v, n;
    std::vector<Vec2> uv;
    std::vector<int> t;
    for (int r = 0; r <= rings; ++r) {
        float th = kPi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            float ph = 2 * kPi * s / segments;
            Vec3 d{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
            // The direction d has length 1, so it serves as the normal unchanged and half of it is
            // the position at radius 0.5.
            v.push_back(d * 0.5f);
            n.push_back(d);
            uv.push_back({static_cast<float>(s) / segments, static_cast<float>(r) / rings});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // A row holds segments + 1 vertices, so b is the vertex straight below a. With 18
            // segments, r = 1 and s = 2 give a = 21 and b = 40.
            int a = r * (segments + 1) + s, b = a + segments + 1;
            t.insert(t.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    m->setVertices(v);
    m->setNormals(n);
    m->setUV(uv);
    m->setTriangles(t);
    return m;
}

// Open cylinder of diameter 1 and height 1 along y, centred.
std::shared_ptr<Mesh> makeCylinder(int segments) {
    auto m = std::make_shared<Mesh>();
    m->name = "Cylinder";
    std::vector<Vec3> v, n;
    std::vector<int> t;
    // Runs one step past the last segment to repeat the first column and close the wall. Each
    // column pushes its bottom vertex, then its top one, so even indices are at the bottom.
    for (int s = 0; s <= segments; ++s) {
        float ph = 2 * kPi * s / segments;
        Vec3 d{std::cos(ph), 0, std::sin(ph)};
        v.push_back({d.x * 0.5f, -0.5f, d.z * 0.5f});
        v.push_back({d.x * 0.5f, 0.5f, d.z * 0.5f});
        n.push_back(d);
        n.push_back(d);
    }
    for (int s = 0; s < segments; ++s) {
        // For s = 3 the wall piece uses vertices 6 and 7 (bottom and top of this column) and 8 and
        // 9 (the next column).
        int a = s * 2;
        t.insert(t.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
    }
    m->setVertices(v);
    m->setNormals(n);
    m->setTriangles(t);
    return m;
}

// Records the layout into the bound vertex array and reads from the bound GL_ARRAY_BUFFER, so both
// must be bound first. The byte offsets follow the order in which gpuMesh fills a MeshVertex:
// position at 0, normal at 12, uv at 24, colour at 32. A change to that struct has to be made here
// too.
void meshAttribs() {
    const GLsizei st = sizeof(MeshVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(24));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(32));
    // Attributes 4 to 10 advance once per instance instead of once per vertex. They are enabled
    // without a pointer, so a draw with this vertex array must first point them at a buffer of
    // instance data.
    for (GLuint a = 4; a <= 10; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribDivisor(a, 1);
    }
}

// Works on the bound vertex array and buffer, as meshAttribs does. Offsets are counted in floats:
// 3 of position, 2 of uv, 4 of colour, then a group of 4 and a group of 2, which makes 15 floats
// that must match the field order of FlatVertex.
void flatAttribs() {
    const GLsizei st = sizeof(FlatVertex);
    auto at = [](std::size_t floats) { return reinterpret_cast<void*>(floats * sizeof(float)); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, st, at(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, st, at(3));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, st, at(5));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, st, at(9));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, st, at(13));
}

} // namespace

// The head goes in front of both sources because GLSL wants the #version line before anything
// else; defines for a variant are appended to the head. Throws when a stage does not compile or
// the two do not link, otherwise the caller owns the program id.
Program buildProgram(const std::string& head, const char* vertex, const char* fragment,
                     const char* what) {
    GLuint vs = compile(GL_VERTEX_SHADER, head + vertex, what);
    GLuint fs = 0;
    // Without this catch the finished vertex shader would leak when the fragment shader throws.
    try {
        fs = compile(GL_FRAGMENT_SHADER, head + fragment, what);
    } catch (...) {
        glDeleteShader(vs);
        throw;
    }
    Program p;
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    // Both shaders are still attached, so GL only marks them for deletion and frees them together
    // with the program. The same two calls therefore serve the success and the failure path.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        glDeleteProgram(p.id);
        throw std::runtime_error(std::string("the window's ") + what +
                                 " shaders do not link: " + log);
    }
    return p;
}

// Uploads four bytes per pixel and returns a texture the caller owns, left bound on the active
// unit. rowPixels is the length of a source row when the picture is part of a wider one; 0 means
// that rows are exactly w pixels long.
GLuint uploadTexture(const std::uint8_t* rgba, int w, int h, bool smooth, bool repeat,
                     int rowPixels) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Pixel store settings belong to the context, not to the texture, so a row length left behind
    // would skew the next upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLint f = smooth ? GL_LINEAR : GL_NEAREST;
    if (repeat) {
        // Mipmaps are built from the level just uploaded, so this has to follow glTexImage2D.
        // Repeating surfaces use them whatever `smooth` says, which then decides only the
        // magnification filter.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        // This must be set even for plain textures: GL's default minification filter expects
        // mipmaps, and a texture without them would count as incomplete and not sample its
        // picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return t;
}

// Keeps the existing buffers when size, format and presence of depth all match, else frees them
// and builds new ones. A colorFormat of 0 asks for a depth-only target. A rebuild leaves
// framebuffer 0 bound and a reuse leaves the binding alone, so callers must bind fbo themselves.
// After a failure the target is empty and the next call tries again.
bool Target::ensure(int width, int height, GLenum colorFormat, bool withDepth) {
    if (fbo && w == width && h == height && format == colorFormat && (depth != 0) == withDepth)
        return true;
    release();
    w = width;
    h = height;
    format = colorFormat;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (colorFormat) {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        // The pixel type has to agree with the internal format even though no pixels are passed.
        // Every format other than GL_RGBA16F is treated as 8-bit RGBA, so a new kind of format
        // needs its own case here.
        GLenum type = colorFormat == GL_RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colorFormat), w, h, 0, GL_RGBA, type,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    } else {
        // With no colour texture attached, drawing to and reading from colour must be switched
        // off, or the framebuffer can be reported incomplete.
        GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    }
    if (withDepth) {
        glGenTextures(1, &depth);
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        // Depth is sampled without filtering because ES 3.0 does not allow linear filtering of a
        // depth texture that has no compare mode.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    }
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) release();
    return ok;
}

// Zeroing the ids makes a second call do nothing and makes the next ensure() rebuild, since that
// tests fbo first. The GL context must be current.
void Target::release() {
    if (color) glDeleteTextures(1, &color);
    if (depth) glDeleteTextures(1, &depth);
    if (fbo) glDeleteFramebuffers(1, &fbo);
    fbo = color = depth = 0;
    w = h = 0;
}

// Only Medium and High are spelled out; any other value keeps the defaults of QualityLook. A
// quality added to the enum gets those defaults too until it has a branch here.
QualityLook qualityLook(Quality q) {
    QualityLook l;
    if (q == Quality::Medium) {
        l.shadowSize = 1024;
        l.shadowTaps = 1;
        l.shadowDistance = 28;
        l.hdr = true;
        l.bloomLevels = 3;
    } else if (q == Quality::High) {
        l.shadowSize = 2048;
        l.shadowTaps = 4;
        l.shadowDistance = 36;
        l.hdr = true;
        l.bloomLevels = 4;
        l.fxaa = true;
        l.softParticles = true;
    }
    return l;
}

FrameRenderer::Impl::Impl(bool g, std::string fontName) : gles(g), fontFile(std::move(fontName)) {
    // The same shader sources serve ES and desktop GL; only this head differs. The SKINNED and
    // SHADOW defines turn the one mesh vertex shader into four programs, and they are appended
    // after the head so that #version stays first.
    const std::string head = gles
                                 ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                 : "#version 330 core\n";
    mesh = buildProgram(head, shaders::kMeshVertex, shaders::kMeshFragment, "mesh");
    meshSkinned = buildProgram(head + "#define SKINNED 1\n", shaders::kMeshVertex,
                               shaders::kMeshFragment, "skinned mesh");
    depth = buildProgram(head + "#define SHADOW 1\n", shaders::kMeshVertex, shaders::kDepthFragment,
                         "shadow");
    depthSkinned = buildProgram(head + "#define SHADOW 1\n#define SKINNED 1\n",
                                shaders::kMeshVertex, shaders::kDepthFragment, "skinned shadow");
    flat = buildProgram(head, shaders::kFlatVertex, shaders::kFlatFragment, "flat");
    sky = buildProgram(head, shaders::kScreenVertex, shaders::kSkyFragment, "sky");
    bright = buildProgram(head, shaders::kScreenVertex, shaders::kBrightFragment, "glow");
    down = buildProgram(head, shaders::kScreenVertex, shaders::kDownFragment, "glow");
    up = buildProgram(head, shaders::kScreenVertex, shaders::kUpFragment, "glow");
    composite = buildProgram(head, shaders::kScreenVertex, shaders::kCompositeFragment, "tone");

    // Light above 1 needs float colour buffers: desktop GL has them, ES 3.0
    // and WebGL 2 through an extension; without it the glow stays within 1.
    floatTargets = !gles || hasGlExtension("GL_EXT_color_buffer_float") ||
                   hasGlExtension("GL_EXT_color_buffer_half_float");

    // The vertex array remembers streamVbo by name, so flush() can replace the buffer's contents
    // each time without describing the attributes again. The buffer must be bound before
    // flatAttribs() runs.
    glGenVertexArrays(1, &streamVao);
    glGenBuffers(1, &streamVbo);
    glBindVertexArray(streamVao);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
    flatAttribs();
    // A core profile draws only while a vertex array is bound, even when the shader reads no
    // attributes; this one has none.
    glGenVertexArrays(1, &emptyVao);
    glBindVertexArray(0);
    glGenBuffers(1, &instanceVbo);

    cube = Mesh::cube();
    quadMesh = Mesh::quad();
    sphere = makeSphere(12, 18);
    cylinder = makeCylinder(18);

    // One white pixel lets untextured shapes go through the textured shader: multiplied by white,
    // the vertex colour stays as it is. texture() and flush() fall back to it as well.
    std::uint8_t px[4] = {255, 255, 255, 255};
    white = uploadTexture(px, 1, 1, false, false);
    std::vector<std::uint8_t> dot(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Pixel centres are mapped to the range -1 to 1, so the dot is symmetric: x = 0 gives
            // -0.97 and x = 31 gives 0.97. Alpha falls with the square of the distance left to the
            // rim, so halfway out it is 0.5 * 0.5, or 63 of 255.
            float dx = (x + 0.5f) / 16 - 1, dy = (y + 0.5f) / 16 - 1;
            float a = std::clamp(1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            std::uint8_t* p = &dot[(y * 32 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(a * a * 255);
        }
    soft = uploadTexture(dot.data(), 32, 32, true, false);
    // A beam without a texture of its own: a white-hot core across it, a
    // coloured halo and bands along it, so the scroll shows.
    std::vector<std::uint8_t> streak(64 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // This is close to 1 on the middle rows and close to 0 at both edges. The sixth power
            // keeps the core narrow: at 0.5 the core adds under 0.02 while the halo still adds
            // 0.15.
            float across = 1 - std::fabs((y + 0.5f) / 16 - 1);
            float core = std::pow(across, 6.0f);
            float halo = across * across;
            // Four full waves fit into the 64 pixels, one every 16, swinging between 0.5 and 1, so
            // the bands match up where the picture meets itself.
            float along = 0.75f + 0.25f * std::cos(2 * kPi * 4 * (x + 0.5f) / 64);
            std::uint8_t* p = &streak[(y * 64 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            // In the middle rows core and halo add up to about 1.39, so the clamp is needed before
            // the value is turned into a byte.
            p[3] = static_cast<std::uint8_t>(std::clamp((core + halo * 0.6f) * along, 0.0f, 1.0f) *
                                             255);
        }
    beamTex = uploadTexture(streak.data(), 64, 32, true, false);
    // A failure here does not stop the window: font() then finds SDL_ttf not started, hands out
    // null, and text is left out while the rest is drawn.
    if (TTF_WasInit() == 0 && TTF_Init() != 0)
        noteOnce(std::string("text is not drawn: ") + TTF_GetError());
}

// The GL context must still be current, since nearly everything here is freed through it. An id of
// 0 in `textures` and a null in `fonts` stand for loads that failed and are skipped.
FrameRenderer::Impl::~Impl() {
    for (auto& [k, m] : meshes)
        freeMesh(m);
    for (auto& [k, t] : textures)
        if (t) glDeleteTextures(1, &t);
    for (auto& [k, t] : texts)
        glDeleteTextures(1, &t.tex);
    for (auto& [k, f] : fonts)
        if (f) TTF_CloseFont(f);
    glDeleteTextures(1, &white);
    glDeleteTextures(1, &soft);
    glDeleteTextures(1, &beamTex);
    glDeleteBuffers(1, &streamVbo);
    glDeleteBuffers(1, &instanceVbo);
    glDeleteVertexArrays(1, &streamVao);
    glDeleteVertexArrays(1, &emptyVao);
    hdr.release();
    depthCopy.release();
    for (Target& t : bloom)
        t.release();
    if (shadowTex) glDeleteTextures(1, &shadowTex);
    if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
    for (Program* p :
         {&mesh, &meshSkinned, &depth, &depthSkinned, &flat, &sky, &bright, &down, &up, &composite})
        glDeleteProgram(p->id);
}

// Deletes the GL objects but leaves the ids in the struct, so the caller must drop the entry
// afterwards, as dropUnused and the destructor do. skinVbo is 0 for a mesh without skin data.
void FrameRenderer::Impl::freeMesh(GpuMesh& m) {
    if (m.skinVbo) glDeleteBuffers(1, &m.skinVbo);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
    glDeleteVertexArrays(1, &m.vao);
}

// Loads a texture on its first use and keeps it by name until the renderer goes away; dropUnused
// does not touch this table. A failed load is stored as 0, so the file is not tried again on each
// draw and white is returned in its place.
GLuint FrameRenderer::Impl::texture(const Texture& t) {
    if (!t) return white;
    auto it = textures.find(t.name);
    if (it == textures.end()) {
        GLuint id = 0;
        std::string problem = textureNameProblem(t.name);
        if (!problem.empty()) {
            noteOnce("texture \"" + t.name + "\" is drawn plain: " + problem);
        } else if (scenesDir.empty()) {
            noteOnce("texture \"" + t.name + "\" is drawn plain: no scenes folder");
        } else {
            try {
                Picture img = loadTextureImage(t, scenesDir);
                std::vector<std::uint8_t> rgba;
                const std::uint8_t* px = img.data.data();
                // uploadTexture takes RGBA only, so three-channel pictures get an opaque alpha
                // byte per pixel. Any other channel count is passed on as if it were four.
                if (img.channels == 3) {
                    rgba.resize(static_cast<std::size_t>(img.width) * img.height * 4);
                    for (std::size_t i = 0, n = rgba.size() / 4; i < n; ++i) {
                        std::copy_n(&img.data[i * 3], 3, &rgba[i * 4]);
                        rgba[i * 4 + 3] = 255;
                    }
                    px = rgba.data();
                }
                // Rows go top first into the texture; quads map v = 0 to their top.
                // Square power-of-two pictures tile (ground and wall surfaces).
                bool tiles = img.width == img.height && img.width >= 16 &&
                             (img.width & (img.width - 1)) == 0;
                // A side of 256 tiles because 256 & 255 is 0; a side of 48 does not, since 48 & 47
                // is 32, and such a picture is clamped at its edges and gets no mipmaps.
                id = uploadTexture(px, img.width, img.height, true, tiles);
            } catch (const std::exception& e) {
                noteOnce(std::string("texture drawn plain: ") + e.what());
            }
        }
        it = textures.emplace(t.name, id).first;
    }
    return it->second ? it->second : white;
}

// Finds the buffers in two steps: meshesSeen maps the object's address to its content hash, and
// `meshes` maps that hash to the buffers, uploading when the hash is new. Returns null for a mesh
// without vertices or triangles. The result points into the table, so it must not be kept past
// dropUnused().
GpuMesh* FrameRenderer::Impl::gpuMesh(const std::shared_ptr<const Mesh>& meshPtr) {
    const Mesh& m = *meshPtr;
    if (m.triangles().empty() || m.vertices().empty()) return nullptr;
    MeshSeen& seen = meshesSeen[&m];
    // Hashing costs; a mesh seen this frame already is current.
    if (!(seen.lastFrame == frame && seen.hash && !seen.alive.expired() &&
          seen.alive.lock() == meshPtr)) {
        // Runs once per frame for each mesh drawn, so a change made after its first draw in a
        // frame shows from the next frame on. The weak pointer check covers a new Mesh placed at
        // the address of a dead one, which would otherwise inherit its hash.
        seen.hash = hashMesh(m);
        seen.alive = meshPtr;
        seen.lastFrame = frame;
    }
    // An unknown hash creates an empty entry here, and its vao of 0 is what triggers the upload
    // below.
    GpuMesh& g = meshes[seen.hash];
    if (g.vao == 0) {
        std::vector<MeshVertex> vs(m.vertexCount());
        std::vector<Vec3> normals = m.normals();
        // Missing or mismatched normals are worked out on a copy, because the shared mesh is const
        // and must keep its own data.
        if (normals.size() != m.vertexCount()) {
            Mesh copy = m;
            copy.recalculateNormals();
            normals = copy.normals();
        }
        for (std::size_t i = 0; i < vs.size(); ++i) {
            Vec3 p = m.vertices()[i];
            Vec3 n = i < normals.size() ? normals[i] : Vec3::up();
            Vec2 uv = i < m.uv().size() ? m.uv()[i] : Vec2{};
            // v is flipped because textures are uploaded top row first: a mesh's v = 1 becomes 0,
            // the first row. The four ones are a white vertex colour.
            vs[i] = {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, 1 - uv.y, 1, 1, 1, 1};
        }
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vs.size() * sizeof(MeshVertex)),
                     vs.data(), GL_STATIC_DRAW);
        meshAttribs();
        // Skin data is used only when there is one joint set and one weight set per vertex;
        // otherwise attributes 11 and 12 stay disabled. Each vertex takes eight floats, 32 bytes,
        // with the weights starting at byte 16.
        if (m.joints().size() == m.vertexCount() && m.weights().size() == m.vertexCount()) {
            std::vector<float> sw;
            sw.reserve(m.vertexCount() * 8);
            for (std::size_t i = 0; i < m.vertexCount(); ++i) {
                const Vec4 &j = m.joints()[i], &wt = m.weights()[i];
                sw.insert(sw.end(), {j.x, j.y, j.z, j.w, wt.x, wt.y, wt.z, wt.w});
            }
            glGenBuffers(1, &g.skinVbo);
            glBindBuffer(GL_ARRAY_BUFFER, g.skinVbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sw.size() * sizeof(float)),
                         sw.data(), GL_STATIC_DRAW);
            glEnableVertexAttribArray(11);
            glVertexAttribPointer(11, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
            glEnableVertexAttribArray(12);
            glVertexAttribPointer(12, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(16));
        }
        std::vector<std::uint32_t> idx(m.triangles().begin(), m.triangles().end());
        // The index buffer binding is stored in the bound vertex array, so it has to happen before
        // the vertex array is unbound, and the buffer must not be unbound ahead of it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)), idx.data(),
                     GL_STATIC_DRAW);
        glBindVertexArray(0);
        g.count = static_cast<GLsizei>(idx.size());
        g.boundsMin = m.bounds().min();
        g.boundsMax = m.bounds().max();
    }
    g.lastFrame = frame;
    return &g;
}

// Frees what has gone unused for more than 120 frames: something last drawn in frame 100 goes in
// frame 221. Buffers go by age alone, not with their Mesh, because several meshes can share them.
// Meshes and texts that keep changing leave an entry per version, and this is what clears those
// away.
void FrameRenderer::Impl::dropUnused() {
    for (auto it = meshesSeen.begin(); it != meshesSeen.end();)
        if (frame - it->second.lastFrame > 120 || it->second.alive.expired())
            it = meshesSeen.erase(it);
        else
            ++it;
    for (auto it = meshes.begin(); it != meshes.end();)
        if (frame - it->second.lastFrame > 120) {
            freeMesh(it->second);
            it = meshes.erase(it);
        } else {
            ++it;
        }
    for (auto it = texts.begin(); it != texts.end();)
        if (frame - it->second.lastFrame > 120) {
            glDeleteTextures(1, &it->second.tex);
            it = texts.erase(it);
        } else {
            ++it;
        }
}

void FrameRenderer::Impl::blend(bool additive) {
    glEnable(GL_BLEND);
    if (additive)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    else
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Appends two triangles to the batch, a b c and a c d. They are drawn with whatever use() set
// last, so use() has to come first. uv0 belongs to corner a and uv1 to corner c.
void FrameRenderer::Impl::quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col, Vec2 uv0, Vec2 uv1) {
    // a bottom-left, b bottom-right, c top-right, d top-left
    FlatVertex va{a.x, a.y, a.z, uv0.x, uv0.y, col.r, col.g, col.b, col.a};
    FlatVertex vb{b.x, b.y, b.z, uv1.x, uv0.y, col.r, col.g, col.b, col.a};
    FlatVertex vc{c.x, c.y, c.z, uv1.x, uv1.y, col.r, col.g, col.b, col.a};
    FlatVertex vd{d.x, d.y, d.z, uv0.x, uv1.y, col.r, col.g, col.b, col.a};
    batch.insert(batch.end(), {va, vb, vc, va, vc, vd});
}

// Call this before adding vertices. When a setting changes, the waiting batch is flushed before
// the new values are stored, because its vertices belong to the old ones; shapes with equal
// settings share one draw call. batchMVP and widgetsInScene are read at flush time and not
// compared here, so code that changes them has to flush first.
void FrameRenderer::Impl::use(GLuint tex, bool additive, bool scene, Vec3 beam) {
    scene = scene || widgetsInScene;
    if (tex != batchTex || additive != batchAdditive || scene != batchScene ||
        beam.x != batchBeam.x || beam.y != batchBeam.y || beam.z != batchBeam.z)
        flush();
    batchTex = tex;
    batchAdditive = additive;
    batchScene = scene;
    batchBeam = beam;
}

void FrameRenderer::Impl::flush() {
    if (batch.empty()) return;
    flat.use();
    glBindVertexArray(streamVao);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
    // Giving the buffer new storage each time spares the driver from waiting for an earlier draw
    // that still reads the old contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.size() * sizeof(FlatVertex)),
                 batch.data(), GL_STREAM_DRAW);
    glUniformMatrix4fv(flat["uMVP"], 1, GL_FALSE, batchMVP.m);
    glUniform3f(flat["uBeam"], batchBeam.x, batchBeam.y, batchBeam.z);
    glUniform1i(flat["uScene"], batchScene ? 1 : 0);
    glUniform1i(flat["uAdditive"], batchAdditive ? 1 : 0);
    glUniform1i(flat["uExact"], widgetsInScene ? 1 : 0);
    glUniform1i(flat["uTex"], 0);
    if (batchScene) setSceneUniforms(flat);
    // Unit 0 is selected after setSceneUniforms so that the batch's texture lands on the unit uTex
    // names, whichever unit was active before.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batchTex ? batchTex : white);
    blend(batchAdditive);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch.size()));
    stats->drawCalls++;
    stats->triangles += static_cast<int>(batch.size() / 3);
    batch.clear();
}

// Opens the font file once per pixel size, limited to 4 to 256. Null is stored as well, so a font
// that does not open is not tried again at that size.
TTF_Font* FrameRenderer::Impl::font(int px) {
    px = std::clamp(px, 4, 256);
    auto it = fonts.find(px);
    if (it != fonts.end()) return it->second;
    TTF_Font* f = TTF_WasInit() ? TTF_OpenFont(fontFile.c_str(), px) : nullptr;
    if (!f) noteOnce("text is not drawn: the font " + fontFile + " does not open");
    fonts[px] = f;
    return f;
}

// Returns a cached image of the text, or null when the text is empty, the font is missing or
// nothing was rendered. The text comes last in the key, as in "24|300|1|Score", so a bar inside it
// cannot be confused with a separator. Colour is not in the key: text() applies it to the quad, so
// one image serves every colour.
const TextImage* FrameRenderer::Impl::textImage(const std::string& s, int px, int wrap,
                                                int column) {
    if (s.empty()) return nullptr;
    std::string key =
        std::to_string(px) + "|" + std::to_string(wrap) + "|" + std::to_string(column) + "|" + s;
    auto it = texts.find(key);
    if (it == texts.end()) {
        TTF_Font* f = font(px);
        if (!f) return nullptr;
        // Each wrapped line lines up as the block does: centred in a centred
        // block, to the right in a right-aligned one.
        TextPixels pic = renderText(f, layoutText(f, s, wrap), column);
        if (pic.rgba.empty()) return nullptr;
        TextImage ti;
        ti.w = pic.width;
        ti.h = pic.height;
        ti.tex = uploadTexture(pic.rgba.data(), pic.width, pic.height, true, false);
        it = texts.emplace(key, ti).first;
    }
    it->second.lastFrame = frame;
    return &it->second;
}

void FrameRenderer::Impl::text(const std::string& s, Rect r, float pixelSize, Color c,
                               TextAnchor anchor) {
    // `oversample` renders the letters finer than the units they are
    // placed in (canvases in the world are seen much larger than their units).
    const float k = oversample;
    int px = static_cast<int>(std::lround(pixelSize * k));
    // Wrap inside the rectangle unless that leaves too little room.
    int wrap = wrapWidth(r.width * k, px);
    // Anchors count row by row from the top left in threes: value 5 gives column 2 and row 1,
    // which is right-aligned and in the middle of the height.
    int col = static_cast<int>(anchor) % 3, row = static_cast<int>(anchor) / 3;
    const TextImage* ti = textImage(s, px, wrap, col);
    if (!ti) return;
    // Turns image pixels back into the units of the rectangle: with an oversample of 2, an image
    // 200 pixels wide takes up 100 units.
    const float tw = ti->w / k, th = ti->h / k;
    float x = col == 0 ? r.x : col == 1 ? r.x + (r.width - tw) / 2 : r.x + r.width - tw;
    // y grows upward, so the top row is placed down from the rectangle's upper edge. Text larger
    // than the rectangle runs over it and is not cut.
    float y = row == 0 ? r.y + r.height - th : row == 1 ? r.y + (r.height - th) / 2 : r.y;
    if (k == 1) { // on whole pixels on screen
        x = std::round(x);
        y = std::round(y);
    }
    use(ti->tex, false);
    quad({x, y, 0}, {x + tw, y, 0}, {x + tw, y + th, 0}, {x, y + th, 0}, c);
}

// Uses the same wrapping and layout as text(), so the size agrees with what is drawn at an
// oversample of 1, but makes no texture. A box width of zero or less passes a wrap of 0; empty
// text or a missing font measures 0 by 0.
Vec2 FrameRenderer::Impl::measure(const std::string& s, float pixelSize, float boxWidth) {
    const int px = static_cast<int>(std::lround(pixelSize));
    TTF_Font* f = font(px);
    if (!f || s.empty()) return {0, 0};
    TextLines t = layoutText(f, s, boxWidth > 0 ? wrapWidth(boxWidth, px) : 0);
    return {static_cast<float>(t.width), static_cast<float>(t.height)};
}

void FrameRenderer::Impl::rect(Rect r, Color c, GLuint tex) {
    use(tex ? tex : white, false);
    quad({r.x, r.y, 0}, {r.x + r.width, r.y, 0}, {r.x + r.width, r.y + r.height, 0},
         {r.x, r.y + r.height, 0}, c);
}

// Adds one quad whose vertices carry their offset from the centre, the half size, the radius and
// the border, so the shape is worked out per pixel. A 100 by 40 rectangle at the origin has its
// lower left vertex at (-1, -1) with an offset of (-51, -21) and half sizes 50 and 20.
void FrameRenderer::Impl::roundRect(Rect r, Color c, float radius, float border) {
    if (r.width <= 0 || r.height <= 0) return;
    use(white, false);
    const float hw = r.width / 2, hh = r.height / 2;
    // The radius cannot pass half the shorter side: 30 on a 100 by 40 rectangle becomes 20, which
    // makes the ends half circles.
    radius = std::clamp(radius, 0.0f, std::min(hw, hh));
    // A pixel of margin so the edge's smoothing has room.
    const float m = 1;
    auto v = [&](float x, float y) {
        FlatVertex fv{x, y, 0, 0, 0, c.r, c.g, c.b, c.a};
        fv.lx = x - (r.x + hw);
        fv.ly = y - (r.y + hh);
        fv.hw = hw;
        fv.hh = hh;
        fv.radius = std::max(radius, 0.001f);
        fv.border = border;
        return fv;
    };
    FlatVertex a = v(r.x - m, r.y - m), b = v(r.x + r.width + m, r.y - m),
               cc = v(r.x + r.width + m, r.y + r.height + m), d = v(r.x - m, r.y + r.height + m);
    batch.insert(batch.end(), {a, b, cc, a, cc, d});
}

// Draws the part of an image that `fill` uncovers. Zero or less draws nothing, and 1 or more draws
// the whole quad for every method, so the fan below only handles radial fills strictly between the
// two.
void FrameRenderer::Impl::filledImage(Rect r, Color c, GLuint tex, FillMethod method, float fill) {
    if (fill <= 0) return;
    if (method == FillMethod::Horizontal || method == FillMethod::Vertical || fill >= 1) {
        Rect part = r;
        Vec2 uv1{1, 0};
        // The texture is cut along with the quad, so the picture is cropped and not squeezed: at
        // 0.25 a 200 wide image shows its left 50 pixels with u from 0 to 0.25.
        if (fill < 1 && method == FillMethod::Horizontal) {
            part.width *= fill;
            uv1.x = fill;
        } else if (fill < 1) {
            // Fills from the bottom up. v = 1 is the bottom, so a fill of 0.25 shows v from 1 to
            // 0.75.
            part.height *= fill;
            uv1.y = 1 - fill;
        }
        use(tex, false);
        quad({part.x, part.y, 0}, {part.x + part.width, part.y, 0},
             {part.x + part.width, part.y + part.height, 0}, {part.x, part.y + part.height, 0}, c,
             {0, 1}, uv1);
        return;
    }
    // Radial fills: a fan around the centre (360), the bottom centre (180) or
    // the bottom-left corner (90), clockwise from the top.
    Vec2 centre = method == FillMethod::Radial360   ? r.center()
                  : method == FillMethod::Radial180 ? Vec2{r.x + r.width / 2, r.y}
                                                    : Vec2{r.x, r.y};
    float sweep = method == FillMethod::Radial360   ? 2 * kPi
                  : method == FillMethod::Radial180 ? kPi
                                                    : kPi / 2;
    // Angles shrink from here, which turns clockwise. The half circle starts at the left and
    // passes over the top to the right; the other two start straight up.
    float start = method == FillMethod::Radial180 ? kPi : kPi / 2;
    const int steps = 48;
    // Finds where a ray from the centre meets the rectangle's border by taking the nearest of the
    // sides it faces. In a 100 by 40 rectangle centred at (50, 20), 45 degrees meets the top
    // first, at (70, 40). The 1e-6 limits also matter when the centre lies on an edge: rounding in
    // cos or sin would otherwise pick that edge at distance 0 and collapse the slice.
    auto edge = [&](float ang) {
        Vec2 d{std::cos(ang), std::sin(ang)};
        float best = 1e9f;
        if (d.x > 1e-6f) best = std::min(best, (r.x + r.width - centre.x) / d.x);
        if (d.x < -1e-6f) best = std::min(best, (r.x - centre.x) / d.x);
        if (d.y > 1e-6f) best = std::min(best, (r.y + r.height - centre.y) / d.y);
        if (d.y < -1e-6f) best = std::min(best, (r.y - centre.y) / d.y);
        return centre + d * best;
    };
    auto uvOf = [&](Vec2 p) { return Vec2{(p.x - r.x) / r.width, 1 - (p.y - r.y) / r.height}; };
    use(tex, false);
    // The number of slices follows the fill, so they stay about equally fine: 0.3 gives 14.4,
    // rounded up to 15. At least one is drawn however small the fill.
    int n = std::max(1, static_cast<int>(std::ceil(steps * fill)));
    for (int i = 0; i < n; ++i) {
        float a0 = start - sweep * fill * i / n, a1 = start - sweep * fill * (i + 1) / n;
        Vec2 p0 = edge(a0), p1 = edge(a1);
        Vec2 uc = uvOf(centre), u0 = uvOf(p0), u1 = uvOf(p1);
        batch.push_back({centre.x, centre.y, 0, uc.x, uc.y, c.r, c.g, c.b, c.a});
        batch.push_back({p0.x, p0.y, 0, u0.x, u0.y, c.r, c.g, c.b, c.a});
        batch.push_back({p1.x, p1.y, 0, u1.x, u1.y, c.r, c.g, c.b, c.a});
    }
}

} // namespace eng::window
