#pragma once
// The frame renderer's insides, shared by its passes (one file each): the
// GPU caches, the programs, the frame's draw lists and the targets the
// passes draw into. Only platform/window includes this.
#include "platform/render/quality.h"
#include "platform/render/scene_lighting.h"
#include "platform/window/frame_renderer.h"
#include "platform/window/gl_api.h"

#include <SDL_ttf.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace eng {
class Camera;
class Canvas;
class Collider;
class Light;
class LineRenderer;
class Material;
class Mesh;
class MeshRenderer;
class ModelRenderer;
class ParticleSystem;
class SpriteRenderer;
} // namespace eng

namespace eng::window {

// Window notes go to standard error once each: the log feeds the trace.
void noteOnce(const std::string& line);

// ---- GL helpers
struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;
    GLint operator[](const char* name);
    void use() const { glUseProgram(id); }
};
// Throws std::runtime_error naming the shader when it does not build.
Program buildProgram(const std::string& head, const char* vertex, const char* fragment,
                     const char* what);

GLuint uploadTexture(const std::uint8_t* rgba, int w, int h, bool smooth, bool repeat,
                     int rowPixels = 0);

// A colour texture (and optionally a depth texture) to draw into.
struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    int w = 0, h = 0;
    GLenum format = 0;
    bool ensure(int width, int height, GLenum colorFormat, bool withDepth);
    void release();
};

// ---- what is drawn
struct MeshVertex {
    float px, py, pz;
    float nx, ny, nz;
    float u, v;
    float r, g, b, a;
};

struct FlatVertex {
    float px, py, pz;
    float u, v;
    float r, g, b, a;
    float lx = 0, ly = 0, hw = 0, hh = 0; // rounded shapes: offset from centre, half size
    float radius = 0, border = 0;
};

struct Instance {
    float model[16];
    float tint[4];
    float emission[4]; // rgb, a: lit
    float surface[4];  // metallic, glossiness, depth rank, unused
};

// Meshes with the same content share one upload (every "Cube" in scene
// data is a mesh of its own), so their draws instance together.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLuint skinVbo = 0; // joints and weights (attributes 11 and 12) of a skinned mesh
    GLsizei count = 0;
    std::uint64_t lastFrame = 0;
    Vec3 boundsMin, boundsMax; // in the mesh's own space
};

struct MeshSeen {
    std::uint64_t hash = 0;
    std::uint64_t lastFrame = 0;
    std::weak_ptr<const Mesh> alive;
};

struct TextImage {
    GLuint tex = 0;
    int w = 0, h = 0;
    std::uint64_t lastFrame = 0;
};

struct MeshDraw {
    GpuMesh* mesh = nullptr;
    GLuint tex = 0;
    Mat4 model;
    Color color;
    Color emission{0, 0, 0, 0};
    bool lit = true;
    bool additive = false;
    bool transparent = false;
    float metallic = 0, gloss = 0.2f;
    float rank = 0;    // depth nudge of flat pieces lying on others
    bool flat = false; // lies on the ground: casts no shadow
    float depth = 0;   // distance along the view, for sorting
    int bones = -1;    // the frame's bone set of a posed skinned part; -1: none
};

// A run of opaque draws of one mesh and texture: one instanced call.
struct DrawGroup {
    GpuMesh* mesh;
    GLuint tex;
    int first, count; // in the frame's instance list
    int bones = -1;   // a posed skinned part's bone set: drawn on its own
};

struct SceneItems {
    std::vector<MeshRenderer*> meshRenderers;
    std::vector<ModelRenderer*> models;
    std::vector<Collider*> shapes;
    std::vector<SpriteRenderer*> sprites;
    std::vector<LineRenderer*> lines;
    std::vector<ParticleSystem*> particles;
    std::vector<Light*> lights;
    std::vector<Canvas*> canvases;
    const SceneLighting* lighting = nullptr;
};
void collectScene(Engine& engine, SceneItems& out);

// What the passes of one quality level do.
struct QualityLook {
    int shadowSize = 0; // 0: no shadow map
    int shadowTaps = 0; // 1 or 4 filtered taps
    float shadowDistance = 0;
    bool hdr = false; // off: straight to the screen, tone mapped in place
    int bloomLevels = 0;
    bool fxaa = false;
    bool softParticles = false;
};
QualityLook qualityLook(Quality q);

// The frame's view and light, worked out once and read by every pass.
struct FrameView {
    Camera* camera = nullptr;
    Mat4 view, proj, viewProj;
    Vec3 camPos, camFwd, camRight, camUp;
    LightingValues light;
    bool sky = false; // a lit scene (it has a SceneLighting): sky and fog
    Color background;
    Vec3 sunToward;                           // unit, toward the sun
    Vec3 sunColor;                            // linear, times intensity
    Vec3 ambientSky, ambientGround, fogColor; // linear
    float fogDensity = 0;
    // Point and spot lights: xyz position, range; colour, spot cosine (-2 point); direction.
    float lightPos[32] = {}, lightColor[32] = {}, lightDir[24] = {};
    int lightCount = 0;
    Mat4 shadowViewProj;
    float shadowTexelWorld = 0;
    bool shadow = false;
};

struct FrameRenderer::Impl {
    bool gles;
    std::string fontFile;
    Quality quality = kDefaultQuality;
    QualityLook look = qualityLook(kDefaultQuality);
    bool floatTargets = false; // colour buffers can hold light above 1

    Program mesh, meshSkinned, depth, depthSkinned, flat, sky, bright, down, up, composite;
    GLuint streamVao = 0, streamVbo = 0, instanceVbo = 0, emptyVao = 0;
    GLuint white = 0, soft = 0, beamTex = 0;

    // Streamed 2D and camera-facing geometry.
    std::vector<FlatVertex> batch;
    GLuint batchTex = 0;
    bool batchAdditive = false;
    bool batchScene = false;
    Vec3 batchBeam{0, 0, 1};
    float oversample = 1;        // text pixels per unit drawn in
    bool widgetsInScene = false; // widgets drawn in the lit world (world-space canvases)
    Mat4 batchMVP;

    DrawStats* stats = nullptr;
    std::uint64_t frame = 0;
    int width = 0, height = 0;

    // Targets: the lit picture (HDR), its depth copy for soft particles, the
    // glow chain and the shadow map.
    Target hdr, depthCopy;
    std::vector<Target> bloom;
    GLuint shadowFbo = 0, shadowTex = 0;
    int shadowSize = 0;

    std::unordered_map<const Mesh*, MeshSeen> meshesSeen;
    std::unordered_map<std::uint64_t, GpuMesh> meshes; // by content
    std::shared_ptr<const Mesh> cube, quadMesh, sphere, cylinder;
    std::map<std::string, GLuint> textures; // by scene texture name; 0 for unreadable
    std::map<int, TTF_Font*> fonts;
    std::unordered_map<std::string, TextImage> texts;
    std::filesystem::path scenesDir;

    // The frame's draws.
    FrameView fv;
    std::vector<MeshDraw> draws;
    std::vector<Instance> instances;
    std::vector<DrawGroup> groups;           // opaque, instanced
    std::vector<DrawGroup> shadowGroups;     // what casts: opaque, not lying flat
    std::vector<DrawGroup> skinnedGroups;    // posed skinned parts, one draw each
    std::vector<std::vector<Mat4>> boneSets; // their skin matrices this frame
    std::vector<int> transparentOrder;

    Impl(bool gles, std::string font);
    ~Impl();

    // ---- caches
    GLuint texture(const Texture& t);
    GpuMesh* gpuMesh(const std::shared_ptr<const Mesh>& mesh);
    void dropUnused();
    static void freeMesh(GpuMesh& m);

    // ---- streamed geometry
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col, Vec2 uv0 = {0, 1}, Vec2 uv1 = {1, 0});
    void use(GLuint tex, bool additive, bool scene = false, Vec3 beam = {0, 0, 1});
    void flush();
    void blend(bool additive);
    void setSceneUniforms(Program& p);

    // ---- text and 2D
    TTF_Font* font(int px);
    // `column`: 0 left, 1 centre, 2 right, how wrapped lines line up.
    const TextImage* textImage(const std::string& s, int px, int wrap, int column);
    void text(const std::string& s, Rect r, float pixelSize, Color c, TextAnchor anchor);
    Vec2 measure(const std::string& s, float pixelSize, float boxWidth);
    void rect(Rect r, Color c, GLuint tex = 0);
    // A rounded rectangle; `border` darkens a rim that wide (pixels).
    void roundRect(Rect r, Color c, float radius, float border = 0);
    void filledImage(Rect r, Color c, GLuint tex, FillMethod method, float fill);
    void triangle(Vec2 a, Vec2 b, Vec2 c, Color col);
    void icon(int kind, Rect box, Color c);
    void buttonLook(Rect r, Color c, const Button& b, const PointerState& p, float scale);
    void panelLook(Rect r, Color c, float scale);
    bool coversScreen(Rect r) const; // r in drawable pixels

    // ---- passes, in the order a frame runs them
    void prepareView(Engine& engine, const SceneItems& items);
    void buildDraws(const SceneItems& items);
    void shadowPass();
    void opaquePass();
    void meshUniforms(Program& p); // the lit mesh pass's uniforms on `p`, in use
    void skyPass();
    void transparentPass(const SceneItems& items, const PointerState& pointer, Vec2 screen);
    void postPass();
    void uiPass(Engine& engine, const SceneItems& items, const PointerState& pointer);

    void drawGroup(Program& p, const DrawGroup& g);
    void fullScreen();
    // Widgets of a canvas in hierarchy order; `rectOf` places each in the
    // units being drawn in, `scale` turns font sizes into those units.
    void drawWidgets(GameObject& canvasObject, const std::function<Rect(const GameObject&)>& rectOf,
                     float scale, const PointerState& pointer);
};

} // namespace eng::window
