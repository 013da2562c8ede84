#include "platform/window/frame_renderer.h"

#include "platform/core/screen.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/image.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/model.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/overlay.h"

#include <SDL_ttf.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace eng::window {

namespace {

struct Vertex {
    float px, py, pz;
    float nx, ny, nz;
    float u, v;
    float r, g, b, a;
};

// Diagnostics of the window go to standard error only: the log feeds the
// trace, and drawing must leave the trace as it is without a window.
void noteOnce(const std::string& line) {
    static std::set<std::string> seen;
    if (seen.insert(line).second) std::fprintf(stderr, "game: %s\n", line.c_str());
}

const char* kVertexBody = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aColor;
uniform mat4 uMVP;
uniform mat4 uModel;
uniform mat3 uNormalMat;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUV;
out vec4 vColor;
void main() {
    vWorld = (uModel * vec4(aPos, 1.0)).xyz;
    vNormal = uNormalMat * aNormal;
    vUV = aUV;
    vColor = aColor;
    gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

const char* kFragmentBody = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUV;
in vec4 vColor;
uniform sampler2D uTex;
uniform vec4 uColor;
uniform vec3 uEmission;
uniform int uLit;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec4 uLightPos[4];    // w: 0 directional, 1 point, 2 spot
uniform vec3 uLightDir[4];    // direction the light shines
uniform vec3 uLightColor[4];  // colour times intensity
uniform vec2 uLightParams[4]; // range, cosine of the spot's half angle
// Scrolling beams: x 1 when on, y the texture offset along the line, z the
// share of the line shown from its start (u runs 0 to 1 along the line).
uniform vec3 uBeam;
out vec4 fragColor;
void main() {
    vec2 uv = vUV;
    if (uBeam.x > 0.5) {
        if (vUV.x > uBeam.z) discard;
        uv.x = fract(vUV.x + uBeam.y);
    }
    vec4 base = texture(uTex, uv) * vColor * uColor;
    if (uLit == 1) {
        vec3 n = normalize(vNormal);
        vec3 light = uAmbient;
        for (int i = 0; i < 4; ++i) {
            if (i >= uLightCount) break;
            vec3 l;
            float att = 1.0;
            if (uLightPos[i].w < 0.5) {
                l = -uLightDir[i];
            } else {
                vec3 d = uLightPos[i].xyz - vWorld;
                float dist = length(d);
                l = d / max(dist, 0.0001);
                float x = clamp(dist / max(uLightParams[i].x, 0.0001), 0.0, 1.0);
                att = (1.0 - x * x);
                if (uLightPos[i].w > 1.5) {
                    float c = dot(-l, uLightDir[i]);
                    att *= smoothstep(uLightParams[i].y, uLightParams[i].y + 0.05, c);
                }
            }
            light += uLightColor[i] * max(dot(n, l), 0.0) * att;
        }
        base.rgb *= light;
    }
    base.rgb += uEmission;
    fragColor = base;
}
)";

GLuint compile(GLenum kind, const std::string& src) {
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
        throw std::runtime_error(std::string("the window's shader does not compile: ") + log);
    }
    return s;
}

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    std::uint64_t hash = 0;
    std::uint64_t lastFrame = 0;
    std::weak_ptr<const Mesh> alive;
};

struct TextImage {
    GLuint tex = 0;
    int w = 0, h = 0;
    std::uint64_t lastFrame = 0;
};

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
            v.push_back(d * 0.5f);
            n.push_back(d);
            uv.push_back({static_cast<float>(s) / segments, static_cast<float>(r) / rings});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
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
    for (int s = 0; s <= segments; ++s) {
        float ph = 2 * kPi * s / segments;
        Vec3 d{std::cos(ph), 0, std::sin(ph)};
        v.push_back({d.x * 0.5f, -0.5f, d.z * 0.5f});
        v.push_back({d.x * 0.5f, 0.5f, d.z * 0.5f});
        n.push_back(d);
        n.push_back(d);
    }
    for (int s = 0; s < segments; ++s) {
        int a = s * 2;
        t.insert(t.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
    }
    m->setVertices(v);
    m->setNormals(n);
    m->setTriangles(t);
    return m;
}

Mat4 ortho(float w, float h) {
    Mat4 m;
    m.at(0, 0) = 2 / w;
    m.at(1, 1) = 2 / h;
    m.at(2, 2) = -1;
    m.at(0, 3) = -1;
    m.at(1, 3) = -1;
    return m;
}

Mat4 translateScale(Vec3 t, Vec3 s) {
    return Mat4::trs(t, Quat::identity(), s);
}

bool isBeam(const Material& m) {
    return m.shader == "BeamScroll";
}

// Beams glow: they add light like the additive shaders do.
bool isAdditive(const Material& m) {
    return m.shader.find("Additive") != std::string::npos ||
           m.shader.find("additive") != std::string::npos || isBeam(m);
}

// What the beam shader gets: on, scroll offset, visible share.
Vec3 beamParams(const Material* m) {
    if (!m || !isBeam(*m)) return {0, 0, 1};
    return {1, m->floatValue("_AddTex"), std::clamp(m->floatValue("_BeamLength"), 0.0f, 1.0f)};
}

Color baseColor(const Material& m) {
    Color c = m.color();
    if (m.hasProperty("_TintColor")) {
        Color t = m.color("_TintColor");
        c = {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a};
    }
    return c;
}

Color mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// A default look for collider shapes that have no renderer, by tag.
Color shapeColor(const GameObject& o) {
    if (o.compareTag("Player")) return {0.25f, 0.55f, 0.95f, 1};
    if (o.compareTag("Enemy")) return {0.85f, 0.25f, 0.2f, 1};
    if (o.compareTag("enemybullet")) return {1, 0.5f, 0.1f, 1};
    if (o.compareTag("bullet") || o.compareTag("Bullet")) return {1, 0.9f, 0.2f, 1};
    if (o.compareTag("Weapon")) return {0.8f, 0.8f, 0.85f, 1};
    return {0.62f, 0.64f, 0.6f, 1};
}

} // namespace

Color buttonTint(const Button& b, const PointerState& p) {
    if (!b.canPress()) return {0.45f, 0.45f, 0.45f, 0.75f};
    if (p.pressed == &b && p.hovered == &b) return {0.7f, 0.7f, 0.7f, 1};
    if (p.hovered == &b) return {1.12f, 1.12f, 1.12f, 1};
    return {1, 1, 1, 1};
}

struct FrameRenderer::Impl {
    bool gles;
    std::string fontFile;
    GLuint program = 0;
    GLint uMVP, uModel, uNormalMat, uTex, uColor, uEmission, uLit, uAmbient, uLightCount, uLightPos,
        uLightDir, uLightColor, uLightParams, uBeam;
    GLuint streamVao = 0, streamVbo = 0;
    GLuint white = 0, soft = 0, beamTex = 0;
    std::vector<Vertex> batch;
    GLuint batchTex = 0;
    bool batchAdditive = false;
    Vec3 batchBeam{0, 0, 1};
    float oversample = 1; // text pixels per unit drawn in
    Mat4 batchMVP;
    DrawStats* stats = nullptr;
    std::uint64_t frame = 0;

    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::shared_ptr<Mesh> cube = Mesh::cube(), quadMesh = Mesh::quad(), sphere = makeSphere(12, 18),
                          cylinder = makeCylinder(18);
    std::map<std::string, GLuint> textures; // by scene texture name; 0 for unreadable
    std::map<int, TTF_Font*> fonts;
    std::unordered_map<std::string, TextImage> texts;
    std::filesystem::path scenesDir;

    Impl(bool g, std::string font) : gles(g), fontFile(std::move(font)) {
        const std::string head =
            gles ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
        GLuint vs = compile(GL_VERTEX_SHADER, head + kVertexBody);
        GLuint fs = compile(GL_FRAGMENT_SHADER, head + kFragmentBody);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            throw std::runtime_error(std::string("the window's shaders do not link: ") + log);
        }
        auto u = [&](const char* n) { return glGetUniformLocation(program, n); };
        uMVP = u("uMVP");
        uModel = u("uModel");
        uNormalMat = u("uNormalMat");
        uTex = u("uTex");
        uColor = u("uColor");
        uEmission = u("uEmission");
        uLit = u("uLit");
        uAmbient = u("uAmbient");
        uLightCount = u("uLightCount");
        uLightPos = u("uLightPos");
        uLightDir = u("uLightDir");
        uLightColor = u("uLightColor");
        uLightParams = u("uLightParams");
        uBeam = u("uBeam");

        glGenVertexArrays(1, &streamVao);
        glGenBuffers(1, &streamVbo);
        glBindVertexArray(streamVao);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
        attribs();
        glBindVertexArray(0);

        std::uint8_t px[4] = {255, 255, 255, 255};
        white = upload(px, 1, 1, false);
        std::vector<std::uint8_t> dot(32 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                float dx = (x + 0.5f) / 16 - 1, dy = (y + 0.5f) / 16 - 1;
                float a = std::clamp(1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                std::uint8_t* p = &dot[(y * 32 + x) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = static_cast<std::uint8_t>(a * a * 255);
            }
        soft = upload(dot.data(), 32, 32, true);
        // A beam without a texture of its own: a bright core across it and
        // bands along it, so the scroll shows.
        std::vector<std::uint8_t> streak(64 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) {
                float across = 1 - std::fabs((y + 0.5f) / 8 - 1);
                float along = 0.7f + 0.3f * std::cos(2 * kPi * 4 * (x + 0.5f) / 64);
                std::uint8_t* p = &streak[(y * 64 + x) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = static_cast<std::uint8_t>(std::clamp(across * along, 0.0f, 1.0f) * 255);
            }
        beamTex = upload(streak.data(), 64, 16, true);
        if (TTF_WasInit() == 0 && TTF_Init() != 0)
            noteOnce(std::string("text is not drawn: ") + TTF_GetError());
    }

    ~Impl() {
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
        glDeleteVertexArrays(1, &streamVao);
        glDeleteProgram(program);
    }

    static void attribs() {
        const GLsizei st = sizeof(Vertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(24));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(32));
    }

    static GLuint upload(const std::uint8_t* rgba, int w, int h, bool smooth, int rowPixels = 0) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        GLint f = smooth ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return t;
    }

    static void freeMesh(GpuMesh& m) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }

    // A scene texture by name; the white texture when it cannot be read.
    GLuint texture(const Texture& t) {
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
                    if (img.channels == 3) {
                        rgba.resize(static_cast<std::size_t>(img.width) * img.height * 4);
                        for (std::size_t i = 0, n = rgba.size() / 4; i < n; ++i) {
                            std::copy_n(&img.data[i * 3], 3, &rgba[i * 4]);
                            rgba[i * 4 + 3] = 255;
                        }
                        px = rgba.data();
                    }
                    // Rows go top first into the texture; quads map v = 0 to their top.
                    id = upload(px, img.width, img.height, true);
                } catch (const std::exception& e) {
                    noteOnce(std::string("texture drawn plain: ") + e.what());
                }
            }
            it = textures.emplace(t.name, id).first;
        }
        return it->second ? it->second : white;
    }

    GpuMesh* gpuMesh(const std::shared_ptr<const Mesh>& mesh) {
        const Mesh& m = *mesh;
        if (m.triangles().empty() || m.vertices().empty()) return nullptr;
        GpuMesh& g = meshes[&m];
        std::uint64_t h = hashMesh(m);
        bool stale = g.vao == 0 || g.alive.expired() || g.alive.lock() != mesh || g.hash != h;
        if (stale) {
            if (g.vao) freeMesh(g);
            g = {};
            std::vector<Vertex> vs(m.vertexCount());
            std::vector<Vec3> normals = m.normals();
            if (normals.size() != m.vertexCount()) {
                Mesh copy = m;
                copy.recalculateNormals();
                normals = copy.normals();
            }
            for (std::size_t i = 0; i < vs.size(); ++i) {
                Vec3 p = m.vertices()[i];
                Vec3 n = i < normals.size() ? normals[i] : Vec3::up();
                Vec2 uv = i < m.uv().size() ? m.uv()[i] : Vec2{};
                vs[i] = {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, 1 - uv.y, 1, 1, 1, 1};
            }
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
            glBindVertexArray(g.vao);
            glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vs.size() * sizeof(Vertex)),
                         vs.data(), GL_STATIC_DRAW);
            attribs();
            std::vector<std::uint32_t> idx(m.triangles().begin(), m.triangles().end());
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)), idx.data(),
                         GL_STATIC_DRAW);
            glBindVertexArray(0);
            g.count = static_cast<GLsizei>(idx.size());
            g.hash = h;
            g.alive = mesh;
        }
        g.lastFrame = frame;
        return &g;
    }

    void dropUnused() {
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

    void setModel(const Mat4& mvp, const Mat4& model, bool lit) {
        glUniformMatrix4fv(uMVP, 1, GL_FALSE, mvp.m);
        glUniformMatrix4fv(uModel, 1, GL_FALSE, model.m);
        Mat4 inv = model.inverse();
        float n[9];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                n[c * 3 + r] = inv.at(c, r); // transpose of the inverse
        glUniformMatrix3fv(uNormalMat, 1, GL_FALSE, n);
        glUniform1i(uLit, lit ? 1 : 0);
    }

    void blend(bool additive) {
        glEnable(GL_BLEND);
        if (additive)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                GL_ONE_MINUS_SRC_ALPHA);
    }

    // ---- streamed geometry (UI, lines, particles)
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col, Vec2 uv0 = {0, 1}, Vec2 uv1 = {1, 0}) {
        // a bottom-left, b bottom-right, c top-right, d top-left
        Vertex va{a.x, a.y, a.z, 0, 0, 1, uv0.x, uv0.y, col.r, col.g, col.b, col.a};
        Vertex vb{b.x, b.y, b.z, 0, 0, 1, uv1.x, uv0.y, col.r, col.g, col.b, col.a};
        Vertex vc{c.x, c.y, c.z, 0, 0, 1, uv1.x, uv1.y, col.r, col.g, col.b, col.a};
        Vertex vd{d.x, d.y, d.z, 0, 0, 1, uv0.x, uv1.y, col.r, col.g, col.b, col.a};
        batch.insert(batch.end(), {va, vb, vc, va, vc, vd});
    }

    void use(GLuint tex, bool additive, Vec3 beam = {0, 0, 1}) {
        if (tex != batchTex || additive != batchAdditive || beam.x != batchBeam.x ||
            beam.y != batchBeam.y || beam.z != batchBeam.z)
            flush();
        batchTex = tex;
        batchAdditive = additive;
        batchBeam = beam;
    }

    void flush() {
        if (batch.empty()) return;
        glBindVertexArray(streamVao);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.size() * sizeof(Vertex)),
                     batch.data(), GL_STREAM_DRAW);
        setModel(batchMVP, Mat4::identity(), false);
        glUniform4f(uColor, 1, 1, 1, 1);
        glUniform3f(uEmission, 0, 0, 0);
        glUniform3f(uBeam, batchBeam.x, batchBeam.y, batchBeam.z);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, batchTex ? batchTex : white);
        blend(batchAdditive);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch.size()));
        stats->drawCalls++;
        stats->triangles += static_cast<int>(batch.size() / 3);
        batch.clear();
    }

    // ---- text
    TTF_Font* font(int px) {
        px = std::clamp(px, 4, 256);
        auto it = fonts.find(px);
        if (it != fonts.end()) return it->second;
        TTF_Font* f = TTF_WasInit() ? TTF_OpenFont(fontFile.c_str(), px) : nullptr;
        if (!f) noteOnce("text is not drawn: the font " + fontFile + " does not open");
        fonts[px] = f;
        return f;
    }

    const TextImage* textImage(const std::string& s, int px, int wrap) {
        if (s.empty()) return nullptr;
        std::string key = std::to_string(px) + "|" + std::to_string(wrap) + "|" + s;
        auto it = texts.find(key);
        if (it == texts.end()) {
            TTF_Font* f = font(px);
            if (!f) return nullptr;
            SDL_Color c{255, 255, 255, 255};
            SDL_Surface* raw =
                TTF_RenderUTF8_Blended_Wrapped(f, s.c_str(), c, static_cast<Uint32>(wrap));
            if (!raw) return nullptr;
            SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
            SDL_FreeSurface(raw);
            if (!conv) return nullptr;
            TextImage ti;
            ti.w = conv->w;
            ti.h = conv->h;
            SDL_LockSurface(conv);
            ti.tex = upload(static_cast<const std::uint8_t*>(conv->pixels), conv->w, conv->h, true,
                            conv->pitch / 4);
            SDL_UnlockSurface(conv);
            SDL_FreeSurface(conv);
            it = texts.emplace(key, ti).first;
        }
        it->second.lastFrame = frame;
        return &it->second;
    }

    void text(const std::string& s, Rect r, float pixelSize, Color c, TextAnchor anchor) {
        // `oversample` renders the letters finer than the units they are
        // placed in (canvases in the world are seen much larger than their units).
        const float k = oversample;
        int px = static_cast<int>(std::lround(pixelSize * k));
        // Wrap inside the rectangle unless that leaves too little room.
        int wrap = r.width * k >= px * 2 ? static_cast<int>(r.width * k) : 0;
        const TextImage* ti = textImage(s, px, wrap);
        if (!ti) return;
        const float tw = ti->w / k, th = ti->h / k;
        int col = static_cast<int>(anchor) % 3, row = static_cast<int>(anchor) / 3;
        float x = col == 0 ? r.x : col == 1 ? r.x + (r.width - tw) / 2 : r.x + r.width - tw;
        float y = row == 0 ? r.y + r.height - th : row == 1 ? r.y + (r.height - th) / 2 : r.y;
        if (k == 1) { // on whole pixels on screen
            x = std::round(x);
            y = std::round(y);
        }
        use(ti->tex, false);
        quad({x, y, 0}, {x + tw, y, 0}, {x + tw, y + th, 0}, {x, y + th, 0}, c);
    }

    Vec2 measure(const std::string& s, float pixelSize) {
        TTF_Font* f = font(static_cast<int>(std::lround(pixelSize)));
        int w = 0, h = 0;
        if (f && !s.empty()) TTF_SizeUTF8(f, s.c_str(), &w, &h);
        return {static_cast<float>(w), static_cast<float>(h)};
    }

    void rect(Rect r, Color c, GLuint tex = 0) {
        use(tex ? tex : white, false);
        quad({r.x, r.y, 0}, {r.x + r.width, r.y, 0}, {r.x + r.width, r.y + r.height, 0},
             {r.x, r.y + r.height, 0}, c);
    }

    // A filled image: the share `fill` of the rectangle, cut as the method says.
    void filledImage(Rect r, Color c, GLuint tex, FillMethod method, float fill) {
        if (fill <= 0) return;
        if (method == FillMethod::Horizontal || method == FillMethod::Vertical || fill >= 1) {
            Rect part = r;
            Vec2 uv1{1, 0};
            if (fill < 1 && method == FillMethod::Horizontal) {
                part.width *= fill;
                uv1.x = fill;
            } else if (fill < 1) {
                part.height *= fill;
                uv1.y = 1 - fill;
            }
            use(tex, false);
            quad({part.x, part.y, 0}, {part.x + part.width, part.y, 0},
                 {part.x + part.width, part.y + part.height, 0}, {part.x, part.y + part.height, 0},
                 c, {0, 1}, uv1);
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
        float start = method == FillMethod::Radial90 ? kPi / 2 : kPi / 2;
        if (method == FillMethod::Radial180) start = kPi;
        const int steps = 48;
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
        int n = std::max(1, static_cast<int>(std::ceil(steps * fill)));
        for (int i = 0; i < n; ++i) {
            float a0 = start - sweep * fill * i / n, a1 = start - sweep * fill * (i + 1) / n;
            Vec2 p0 = edge(a0), p1 = edge(a1);
            Vec2 uc = uvOf(centre), u0 = uvOf(p0), u1 = uvOf(p1);
            batch.push_back({centre.x, centre.y, 0, 0, 0, 1, uc.x, uc.y, c.r, c.g, c.b, c.a});
            batch.push_back({p0.x, p0.y, 0, 0, 0, 1, u0.x, u0.y, c.r, c.g, c.b, c.a});
            batch.push_back({p1.x, p1.y, 0, 0, 0, 1, u1.x, u1.y, c.r, c.g, c.b, c.a});
        }
    }
};

FrameRenderer::FrameRenderer(bool gles, std::string fontFile)
    : impl_(std::make_unique<Impl>(gles, std::move(fontFile))) {
    impl_->stats = &stats_;
}

FrameRenderer::~FrameRenderer() = default;

namespace {

struct SceneItems {
    std::vector<MeshRenderer*> meshRenderers;
    std::vector<ModelRenderer*> models;
    std::vector<Collider*> shapes;
    std::vector<SpriteRenderer*> sprites;
    std::vector<LineRenderer*> lines;
    std::vector<ParticleSystem*> particles;
    std::vector<Light*> lights;
    std::vector<Canvas*> canvases;
};

// Colliders under a model (a character's limbs and hit volumes) stay unseen:
// the model is what shows of them.
void collect(GameObject& o, SceneItems& out, bool underModel = false) {
    if (!o.activeInHierarchy()) return;
    bool hasMesh = underModel;
    Collider* shape = nullptr;
    for (const auto& up : o.components()) {
        Component* c = up.get();
        if (!c->enabled()) continue;
        if (auto* mr = dynamic_cast<MeshRenderer*>(c)) {
            out.meshRenderers.push_back(mr);
            hasMesh = true;
        } else if (auto* md = dynamic_cast<ModelRenderer*>(c)) {
            if (md->model) out.models.push_back(md);
            hasMesh = true;
        } else if (auto* sr = dynamic_cast<SpriteRenderer*>(c)) {
            out.sprites.push_back(sr);
            hasMesh = true;
        } else if (auto* lr = dynamic_cast<LineRenderer*>(c)) {
            out.lines.push_back(lr);
        } else if (auto* ps = dynamic_cast<ParticleSystem*>(c)) {
            out.particles.push_back(ps);
        } else if (auto* l = dynamic_cast<Light*>(c)) {
            out.lights.push_back(l);
        } else if (auto* cv = dynamic_cast<Canvas*>(c)) {
            out.canvases.push_back(cv);
        } else if (auto* col = dynamic_cast<Collider*>(c)) {
            if (!col->isTrigger && !shape && col->shapeDesc().shape != Collider::Shape::None)
                shape = col;
        }
    }
    if (shape && !hasMesh) out.shapes.push_back(shape);
    bool model = underModel;
    for (const auto& up : o.components())
        if (auto* md = dynamic_cast<ModelRenderer*>(up.get()); md && md->enabled() && md->model)
            model = true;
    for (const auto& ch : o.children())
        collect(*ch, out, model);
}

struct Draw3D {
    GpuMesh* mesh;
    Mat4 model;
    Color color;
    Color emission;
    GLuint tex;
    bool additive;
    bool transparent;
    float depth; // distance along the view, for sorting
    Vec3 beam;
};

} // namespace

void FrameRenderer::drawFrame(Engine& engine, int w, int h, const PointerState& pointer) {
    Impl& I = *impl_;
    stats_ = {};
    ++I.frame;
    I.scenesDir = engine.project().scenesDir;
    glViewport(0, 0, w, h);
    glUseProgram(I.program);
    glUniform1i(I.uTex, 0);

    SceneItems items;
    for (const auto& r : engine.roots())
        collect(*r, items);

    // Widgets of a canvas in hierarchy order; `rectOf` places each in the
    // units being drawn in, `scale` turns font sizes into those units.
    const Vec2 screen = Screen::of(engine).size();
    auto drawWidgets = [&](GameObject& canvasObject,
                           const std::function<Rect(const GameObject&)>& rectOf, float scale) {
        auto walk = [&](auto& self, GameObject& o, float alphaScale) -> void {
            if (!o.activeInHierarchy()) return;
            if (auto* nested = o.getComponent<Canvas>(); nested && !nested->enabled()) return;
            Rect r = rectOf(o);
            auto* button = o.getComponent<Button>();
            Color tint =
                button && button->enabled() ? buttonTint(*button, pointer) : Color::white();
            auto* sl = o.getComponent<Slider>();
            if (sl && !sl->enabled()) sl = nullptr;
            auto* img = o.getComponent<Image>();
            if (img && !img->enabled()) img = nullptr;
            // A slider that cannot be moved and carries its own image is a
            // gauge (a health bar): the image cut to the value's share from
            // the left. Otherwise the image is the slider's background.
            const bool gauge = sl && img && !sl->interactable;
            if (img) {
                Color c = mul(img->color, tint);
                c.a *= alphaScale;
                GLuint tex = I.texture(img->sprite);
                if (gauge)
                    I.filledImage(r, c, tex, FillMethod::Horizontal, sl->normalizedValue());
                else if (img->imageType == ImageType::Filled)
                    I.filledImage(r, c, tex, img->fillMethod, img->fillAmount());
                else
                    I.rect(r, c, tex);
            }
            if (sl && !gauge) {
                float t = sl->normalizedValue();
                float track = std::max(4.0f, r.height * 0.3f);
                Rect bar{r.x, r.y + (r.height - track) / 2, r.width, track};
                Color dim = sl->interactable ? Color{1, 1, 1, 1} : Color{0.5f, 0.5f, 0.5f, 0.7f};
                I.rect(bar, mul({0.15f, 0.15f, 0.18f, 0.9f}, dim));
                I.rect({bar.x, bar.y, bar.width * t, bar.height}, mul({0.3f, 0.6f, 1, 1}, dim));
                float k = r.height;
                I.rect({r.x + r.width * t - k / 4, r.y, k / 2, k},
                       mul({0.95f, 0.95f, 0.95f, 1}, dim));
            }
            float childAlpha = alphaScale;
            if (button && button->enabled() && !button->canPress()) childAlpha *= 0.55f;
            if (auto* tx = o.getComponent<Text>(); tx && tx->enabled()) {
                Color c = tx->color;
                c.a *= alphaScale;
                I.text(tx->text, r, tx->fontSize * scale, c, tx->alignment);
            }
            for (const auto& ch : o.children())
                self(self, *ch, childAlpha);
        };
        walk(walk, canvasObject, 1.0f);
    };

    Camera* cam = Camera::main(engine);
    Color bg = cam ? cam->backgroundColor : Color{0.08f, 0.08f, 0.1f, 1};
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);

    if (cam) {
        const Mat4 view = cam->worldToCameraMatrix();
        const Mat4 viewProj = cam->projectionMatrix() * view;
        const Vec3 camPos = cam->transform().position();
        const Vec3 camFwd = cam->transform().forward();
        const Vec3 camRight = cam->transform().right();
        const Vec3 camUp = cam->transform().up();

        // Lights: the four brightest reach the shader; a scene with none gets a sun.
        float lp[16] = {}, ld[12] = {}, lc[12] = {}, lq[8] = {};
        int nl = 0;
        std::vector<Light*> lit;
        for (Light* l : items.lights)
            if (l->isLit()) lit.push_back(l);
        std::stable_sort(lit.begin(), lit.end(), [&](Light* a, Light* b) {
            auto weight = [&](Light* l) {
                if (l->type == LightType::Directional) return 1e9f * l->intensity;
                float d = distance(l->transform().position(), camPos);
                return l->intensity * l->range / (1 + d);
            };
            return weight(a) > weight(b);
        });
        for (Light* l : lit) {
            if (nl == 4) break;
            Vec3 p = l->transform().position(), d = l->transform().forward();
            lp[nl * 4 + 0] = p.x;
            lp[nl * 4 + 1] = p.y;
            lp[nl * 4 + 2] = p.z;
            lp[nl * 4 + 3] = l->type == LightType::Directional ? 0.f
                             : l->type == LightType::Point     ? 1.f
                                                               : 2.f;
            ld[nl * 3 + 0] = d.x;
            ld[nl * 3 + 1] = d.y;
            ld[nl * 3 + 2] = d.z;
            lc[nl * 3 + 0] = l->color.r * l->intensity;
            lc[nl * 3 + 1] = l->color.g * l->intensity;
            lc[nl * 3 + 2] = l->color.b * l->intensity;
            lq[nl * 2 + 0] = l->range;
            lq[nl * 2 + 1] = std::cos(l->spotAngle * 0.5f * kDeg2Rad);
            ++nl;
        }
        bool anyDirectional = false;
        for (int i = 0; i < nl; ++i)
            anyDirectional |= lp[i * 4 + 3] == 0.f;
        if (!anyDirectional && nl < 4) {
            Vec3 d = Vec3{-0.35f, -1, 0.45f}.normalized();
            lp[nl * 4 + 3] = 0;
            ld[nl * 3 + 0] = d.x;
            ld[nl * 3 + 1] = d.y;
            ld[nl * 3 + 2] = d.z;
            lc[nl * 3 + 0] = lc[nl * 3 + 1] = lc[nl * 3 + 2] = nl == 0 ? 0.75f : 0.35f;
            ++nl;
        }
        glUniform3f(I.uAmbient, 0.38f, 0.4f, 0.45f);
        glUniform1i(I.uLightCount, nl);
        glUniform4fv(I.uLightPos, 4, lp);
        glUniform3fv(I.uLightDir, 4, ld);
        glUniform3fv(I.uLightColor, 4, lc);
        glUniform2fv(I.uLightParams, 4, lq);

        std::vector<Draw3D> draws;
        auto add = [&](GpuMesh* g, const Mat4& model, const Material* mat, Color tint, GLuint tex) {
            if (!g) return;
            Color c = mat ? mul(baseColor(*mat), tint) : tint;
            Color e = mat && mat->hasProperty("_EmissionColor") ? mat->color("_EmissionColor")
                                                                : Color{0, 0, 0, 0};
            bool additive = mat && isAdditive(*mat);
            bool transparent = additive || c.a < 0.999f ||
                               (mat && (mat->shader.find("Transparent") != std::string::npos ||
                                        mat->shader.find("Fade") != std::string::npos));
            Vec3 p = model.transformPoint({0, 0, 0});
            draws.push_back({g, model, c, e, tex, additive, transparent, dot(p - camPos, camFwd),
                             beamParams(mat)});
        };
        for (MeshRenderer* mr : items.meshRenderers) {
            auto* mf = mr->getComponent<MeshFilter>();
            if (!mf || !mf->sharedMesh) continue;
            const Material* mat = mr->materials.empty() ? nullptr : &mr->materials.front();
            add(I.gpuMesh(mf->sharedMesh), mr->transform().localToWorld(), mat, Color::white(),
                mat ? I.texture(mat->mainTexture()) : I.white);
        }
        // Models in their file's pose; skinned parts are already in model space.
        for (ModelRenderer* md : items.models) {
            const Mat4& world = md->transform().localToWorld();
            for (const ModelPart& part : md->model->parts) {
                const Material& mat = md->materialOf(part);
                add(I.gpuMesh(part.mesh), part.skin >= 0 ? world : world * md->nodeWorld(part.node),
                    &mat, Color::white(),
                    mat.mainTexture() ? I.texture(mat.mainTexture()) : I.white);
            }
        }
        for (Collider* col : items.shapes) {
            Collider::ShapeDesc s = col->shapeDesc();
            const Mat4& world = col->transform().localToWorld();
            auto* r = col->getComponent<Renderer>();
            const Material* mat = r && !r->materials.empty() ? &r->materials.front() : nullptr;
            Color tint = mat ? Color::white() : shapeColor(col->gameObject());
            if (s.shape == Collider::Shape::Box) {
                add(I.gpuMesh(I.cube), world * translateScale(s.center, s.size), mat, tint,
                    I.white);
            } else if (s.shape == Collider::Shape::Sphere) {
                float d = s.radius * 2;
                add(I.gpuMesh(I.sphere), world * translateScale(s.center, {d, d, d}), mat, tint,
                    I.white);
            } else if (s.shape == Collider::Shape::Capsule) {
                float d = s.radius * 2;
                float body = std::max(0.0f, s.height - d);
                Quat axis = s.axis == 0   ? Quat::angleAxis(90, Vec3::forward())
                            : s.axis == 2 ? Quat::angleAxis(90, Vec3::right())
                                          : Quat::identity();
                Mat4 base = world * Mat4::trs(s.center, axis, {1, 1, 1});
                add(I.gpuMesh(I.cylinder), base * translateScale({}, {d, body, d}), mat, tint,
                    I.white);
                add(I.gpuMesh(I.sphere), base * translateScale({0, body / 2, 0}, {d, d, d}), mat,
                    tint, I.white);
                add(I.gpuMesh(I.sphere), base * translateScale({0, -body / 2, 0}, {d, d, d}), mat,
                    tint, I.white);
            }
        }
        for (SpriteRenderer* sr : items.sprites) {
            const Material* mat = sr->materials.empty() ? nullptr : &sr->materials.front();
            Vec3 s{sr->flipX ? -1.f : 1.f, sr->flipY ? -1.f : 1.f, 1};
            Color tint = sr->color;
            tint.a = std::min(tint.a, 0.9989f); // sprites blend
            add(I.gpuMesh(I.quadMesh), sr->transform().localToWorld() * translateScale({}, s), mat,
                tint, I.texture(sr->sprite));
        }
        std::stable_partition(draws.begin(), draws.end(),
                              [](const Draw3D& d) { return !d.transparent; });
        auto firstTransparent =
            std::find_if(draws.begin(), draws.end(), [](const Draw3D& d) { return d.transparent; });
        std::stable_sort(firstTransparent, draws.end(),
                         [](const Draw3D& a, const Draw3D& b) { return a.depth > b.depth; });

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glActiveTexture(GL_TEXTURE0);
        for (const Draw3D& d : draws) {
            glDepthMask(d.transparent ? GL_FALSE : GL_TRUE);
            if (d.transparent)
                I.blend(d.additive);
            else
                glDisable(GL_BLEND);
            I.setModel(viewProj * d.model, d.model, !d.additive);
            glUniform4f(I.uColor, d.color.r, d.color.g, d.color.b, d.color.a);
            glUniform3f(I.uEmission, d.emission.r, d.emission.g, d.emission.b);
            glUniform3f(I.uBeam, d.beam.x, d.beam.y, d.beam.z);
            glBindTexture(GL_TEXTURE_2D, d.tex);
            glBindVertexArray(d.mesh->vao);
            glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
            stats_.drawCalls++;
            stats_.triangles += d.mesh->count / 3;
            stats_.meshes++;
        }
        glBindVertexArray(0);

        // Lines and particles face the camera, unlit, after the solid world.
        glDepthMask(GL_FALSE);
        I.batchMVP = viewProj;
        for (LineRenderer* lr : items.lines) {
            int n = lr->positionCount();
            if (n < 2) continue;
            const Material* mat = lr->materials.empty() ? nullptr : &lr->materials.front();
            Color mc = mat ? baseColor(*mat) : Color::white();
            GLuint tex = mat ? I.texture(mat->mainTexture()) : I.white;
            if (mat && isBeam(*mat) && !mat->mainTexture()) tex = I.beamTex;
            I.use(tex, mat && isAdditive(*mat), beamParams(mat));
            for (int i = 0; i + 1 < n; ++i) {
                Vec3 a = lr->worldPosition(i), b = lr->worldPosition(i + 1);
                float ta = static_cast<float>(i) / (n - 1),
                      tb = static_cast<float>(i + 1) / (n - 1);
                Vec3 dir = (b - a).normalized();
                Vec3 side = cross(dir, (camPos - (a + b) * 0.5f).normalized()).normalized();
                if (side.sqrLength() == 0) side = camRight;
                Vec3 sa = side * (lr->widthAt(ta) * 0.5f), sb = side * (lr->widthAt(tb) * 0.5f);
                Color ca = mul(lr->colorAt(ta), mc), cb = mul(lr->colorAt(tb), mc);
                Vertex v0{(a - sa).x, (a - sa).y, (a - sa).z, 0,    0,    1,
                          ta,         1,          ca.r,       ca.g, ca.b, ca.a};
                Vertex v1{(a + sa).x, (a + sa).y, (a + sa).z, 0,    0,    1,
                          ta,         0,          ca.r,       ca.g, ca.b, ca.a};
                Vertex v2{(b + sb).x, (b + sb).y, (b + sb).z, 0,    0,    1,
                          tb,         0,          cb.r,       cb.g, cb.b, cb.a};
                Vertex v3{(b - sb).x, (b - sb).y, (b - sb).z, 0,    0,    1,
                          tb,         1,          cb.r,       cb.g, cb.b, cb.a};
                I.batch.insert(I.batch.end(), {v0, v1, v2, v0, v2, v3});
            }
        }
        I.flush();
        for (ParticleSystem* ps : items.particles) {
            if (ps->particleCount() == 0) continue;
            auto* r = ps->getComponent<Renderer>();
            const Material* mat = r && !r->materials.empty() ? &r->materials.front() : nullptr;
            Color mc = mat ? baseColor(*mat) : Color::white();
            GLuint tex = mat && mat->mainTexture() ? I.texture(mat->mainTexture()) : I.soft;
            I.use(tex, mat ? isAdditive(*mat) : false);
            for (const Particle& p : ps->particles()) {
                Vec3 rx = camRight * (p.size * 0.5f), uy = camUp * (p.size * 0.5f);
                Color c = mul(p.color, mc);
                I.quad(p.position - rx - uy, p.position + rx - uy, p.position + rx + uy,
                       p.position - rx + uy, c);
            }
        }
        I.flush();

        // World-space canvases sit in the scene at their object's transform,
        // one canvas unit to one unit of that transform, farthest first.
        std::vector<std::pair<float, Canvas*>> world;
        for (Canvas* c : items.canvases)
            if (c->renderMode == RenderMode::WorldSpace && c->isRootCanvas())
                world.push_back({dot(c->transform().position() - camPos, camFwd), c});
        std::stable_sort(world.begin(), world.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto& [depth, canvas] : world) {
            I.batchMVP = viewProj * canvas->transform().localToWorld();
            I.oversample = 4;
            drawWidgets(
                canvas->gameObject(), [&](const GameObject& o) { return canvasRectOf(o, screen); },
                1.0f);
            I.flush();
            I.oversample = 1;
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }

    // ---- overlay canvases, in sorting order, each in hierarchy order
    I.batchMVP = ortho(static_cast<float>(w), static_cast<float>(h));
    const float sx = w / std::max(1.0f, screen.x), sy = h / std::max(1.0f, screen.y);
    auto toPixels = [&](Rect r) { return Rect{r.x * sx, r.y * sy, r.width * sx, r.height * sy}; };
    std::vector<Canvas*> roots;
    for (Canvas* c : items.canvases)
        if (c->renderMode == RenderMode::ScreenSpaceOverlay && c->isRootCanvas())
            roots.push_back(c);
    std::stable_sort(roots.begin(), roots.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    for (Canvas* canvas : roots) {
        if (!canvas->enabled()) continue;
        const float scale = canvas->scaleFactor(screen) * sy;
        drawWidgets(
            canvas->gameObject(),
            [&](const GameObject& o) { return toPixels(screenRectOf(o, screen)); }, scale);
    }

    // ---- the immediate-mode overlay, back to front
    for (const OverlayCommand& c : Overlay::of(engine).drawOrder())
        I.rect(toPixels(c.rect), c.color, I.texture(c.texture));
    I.flush();
    I.dropUnused();
    stats_.textures = static_cast<int>(I.texts.size() + I.textures.size());
}

void FrameRenderer::rect(Rect r, Color c) {
    impl_->rect(r, c);
}
void FrameRenderer::text(const std::string& s, Rect r, float pixelSize, Color c, TextAnchor a) {
    impl_->text(s, r, pixelSize, c, a);
}
Vec2 FrameRenderer::measure(const std::string& s, float pixelSize) {
    return impl_->measure(s, pixelSize);
}
void FrameRenderer::flush2D() {
    impl_->flush();
}

} // namespace eng::window
