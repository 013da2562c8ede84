// The 3D passes: what the scene holds, the frame's view and lights, the
// sun's shadow map, the opaque lit pass (instanced), the sky, and the
// transparent pass (blended meshes, decals, lines, beams, particles and
// world-space canvases).
#include "platform/core/screen.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/model.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/ui/canvas.h"
#include "platform/window/frame_internal.h"

#include <algorithm>
#include <cmath>

namespace eng::window {

namespace {

// How much brighter glowing (additive) light is drawn than its colour when
// the picture keeps light above 1, so the glow pass picks it up.
constexpr float kGlow = 3.5f;

// Raises each channel to 2.2, so 0.5 becomes about 0.218 and values above 1 stay above 1. Negative
// channels are cut to 0 first, because pow of a negative base with a fractional exponent is not a
// number. Alpha is dropped.
Vec3 linear(Color c) {
    return {std::pow(std::max(c.r, 0.0f), 2.2f), std::pow(std::max(c.g, 0.0f), 2.2f),
            std::pow(std::max(c.b, 0.0f), 2.2f)};
}

Mat4 translateScale(Vec3 t, Vec3 s) {
    return Mat4::trs(t, Quat::identity(), s);
}

bool isBeam(const Material& m) {
    return m.shader == "BeamScroll";
}

// Beams glow: they add light like the additive shaders do.
bool isAdditive(const Material& m) {
    // The search is case-sensitive and looks for a part of the name, so any shader with either
    // spelling somewhere in its name counts.
    return m.shader.find("Additive") != std::string::npos ||
           m.shader.find("additive") != std::string::npos || isBeam(m);
}

// What the beam shader gets: on, scroll offset, visible share.
Vec3 beamParams(const Material* m) {
    // Without a beam material the values mean off, no scroll and the whole length visible, so a
    // caller can pass them for ordinary lines too.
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
    // The first matching tag decides, and an object with none of them gets the grey-green at the
    // end.
    if (o.compareTag("Player")) return {0.25f, 0.55f, 0.95f, 1};
    if (o.compareTag("Enemy")) return {0.85f, 0.25f, 0.2f, 1};
    if (o.compareTag("enemybullet")) return {1, 0.5f, 0.1f, 1};
    if (o.compareTag("bullet") || o.compareTag("Bullet")) return {1, 0.9f, 0.2f, 1};
    if (o.compareTag("Weapon")) return {0.8f, 0.8f, 0.85f, 1};
    return {0.62f, 0.64f, 0.6f, 1};
}

// Shots glow of themselves.
Color shapeEmission(const GameObject& o) {
    if (o.compareTag("enemybullet")) return {1.2f, 0.45f, 0.1f, 1};
    if (o.compareTag("bullet") || o.compareTag("Bullet")) return {1.1f, 0.95f, 0.35f, 1};
    return {0, 0, 0, 0};
}

// Colliders under a model (a character's limbs and hit volumes) stay unseen:
// the model is what shows of them.
void collect(GameObject& o, SceneItems& out, bool underModel = false) {
    // An inactive object ends the walk here, so its children are left out with it.
    if (!o.activeInHierarchy()) return;
    bool hasMesh = underModel;
    bool model = underModel;
    Collider* shape = nullptr;
    for (const auto& up : o.components()) {
        Component* c = up.get();
        // A disabled component counts as absent. An object whose only renderer is disabled can
        // therefore still show its collider shape.
        if (!c->enabled()) continue;
        if (auto* mr = dynamic_cast<MeshRenderer*>(c)) {
            out.meshRenderers.push_back(mr);
            hasMesh = true;
        } else if (auto* md = dynamic_cast<ModelRenderer*>(c)) {
            // A model renderer without a model still hides this object's own collider, but it does
            // not set the flag handed to the children, so their colliders can show.
            if (md->model) {
                out.models.push_back(md);
                model = true;
            }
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
        } else if (auto* sl = dynamic_cast<SceneLighting*>(c)) {
            out.lighting = sl; // the last one in scene order wins
        } else if (auto* col = dynamic_cast<Collider*>(c)) {
            // Only the first solid collider with a drawable shape is kept. Whether it is drawn is
            // decided after the loop, so the order of collider and renderer among the components
            // does not matter.
            if (!col->isTrigger && !shape && col->shapeDesc().shape != Collider::Shape::None)
                shape = col;
        }
    }
    if (shape && !hasMesh) out.shapes.push_back(shape);
    for (const auto& ch : o.children())
        collect(*ch, out, model);
}

// A symmetric box projection looking down negative z: x and y within the half sizes map to -1..1,
// z of -nearZ maps to -1 and z of -farZ to 1. The two distances must differ, as must the half
// sizes from 0.
Mat4 orthographic(float halfW, float halfH, float nearZ, float farZ) {
    Mat4 m;
    m.at(0, 0) = 1 / halfW;
    m.at(1, 1) = 1 / halfH;
    m.at(2, 2) = -2 / (farZ - nearZ);
    m.at(2, 3) = -(farZ + nearZ) / (farZ - nearZ);
    return m;
}

// World-space bounds of a mesh's box under a matrix.
void worldBounds(const GpuMesh& g, const Mat4& model, Vec3& lo, Vec3& hi) {
    lo = {1e30f, 1e30f, 1e30f};
    hi = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i pick the corner: i = 5 takes the largest x, the smallest y and
        // the largest z. Boxing all eight transformed corners keeps the result right under
        // rotation, though it can be looser than the mesh itself.
        Vec3 p{i & 1 ? g.boundsMax.x : g.boundsMin.x, i & 2 ? g.boundsMax.y : g.boundsMin.y,
               i & 4 ? g.boundsMax.z : g.boundsMin.z};
        Vec3 w = model.transformPoint(p);
        lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
        hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
}

} // namespace

// Adds to what `out` already holds and clears nothing, so it needs a fresh SceneItems for each
// walk. The lists keep plain pointers into the scene, which must outlive their use.
void collectScene(Engine& engine, SceneItems& out) {
    for (const auto& r : engine.roots())
        collect(*r, out);
}

// Builds the whole view in a local value and stores it in fv at the end, so nothing of the
// previous frame's view is left over. It has to run before buildDraws and the passes, which all
// read fv. Without a camera only background, sky and lighting are filled in, and the 3D passes
// test fv.camera or fv.shadow before drawing.
void FrameRenderer::Impl::prepareView(Engine& engine, const SceneItems& items) {
    FrameView v;
    v.camera = Camera::main(engine);
    v.background = v.camera ? v.camera->backgroundColor : Color{0.08f, 0.08f, 0.1f, 1};
    v.sky = items.lighting != nullptr;
    v.light = items.lighting ? items.lighting->resolved() : LightingValues{};
    if (!v.camera) {
        fv = v;
        return;
    }
    Camera& cam = *v.camera;
    v.view = cam.worldToCameraMatrix();
    v.proj = cam.projectionMatrix();
    v.viewProj = v.proj * v.view;
    v.camPos = cam.transform().position();
    v.camFwd = cam.transform().forward();
    v.camRight = cam.transform().right();
    v.camUp = cam.transform().up();

    // The sun: the scene's lighting, else its brightest directional light,
    // else a default one. Scenes without a lighting of their own keep a
    // plain ambient and no fog, as they always looked.
    std::vector<Light*> lit;
    for (Light* l : items.lights)
        if (l->isLit()) lit.push_back(l);
    Light* sunLight = nullptr;
    // The strict comparison keeps the first of equally bright directional lights, so the choice
    // does not flicker between them.
    for (Light* l : lit)
        if (l->type == LightType::Directional && (!sunLight || l->intensity > sunLight->intensity))
            sunLight = l;
    const LightingValues& L = v.light;
    if (items.lighting) {
        // Lighting directions point the way the light travels; sunToward points back to the sun,
        // which is what the shaders and the shadow camera use.
        v.sunToward = (L.sunDirection * -1.0f).normalized();
        Vec3 c = linear(L.sunColor);
        v.sunColor = c * L.sunIntensity;
        v.ambientSky = linear(L.ambientSky) * L.ambientIntensity;
        v.ambientGround = linear(L.ambientGround) * L.ambientIntensity;
        v.fogColor = linear(L.drawSky ? L.skyHorizon : L.fogColor);
        if (!L.drawSky) v.fogColor = linear(L.fogColor);
        v.fogDensity = std::max(0.0f, L.fogDensity);
    } else {
        Vec3 d = sunLight ? sunLight->transform().forward() : Vec3{-0.35f, -1, 0.45f};
        v.sunToward = (d * -1.0f).normalized();
        float k = sunLight ? sunLight->intensity : 0.75f;
        Color c = sunLight ? sunLight->color : Color::white();
        v.sunColor = linear(c) * (k * 1.1f);
        v.ambientSky = linear({0.62f, 0.66f, 0.74f, 1}) * 0.9f;
        v.ambientGround = linear({0.42f, 0.4f, 0.38f, 1}) * 0.9f;
        v.fogColor = linear(v.background);
        v.fogDensity = 0;
        // The other lighting values stay at their defaults; only exposure is fixed to 1 here.
        v.light.exposure = 1;
    }
    // If the direction comes out as nearly zero, straight up stands in, since the shadow camera
    // needs a real direction to look along.
    if (v.sunToward.sqrLength() < 1e-6f) v.sunToward = Vec3::up();

    // Point and spot lights: the eight that reach the most of the view.
    std::vector<Light*> local;
    for (Light* l : lit)
        if (l->type != LightType::Directional) local.push_back(l);
    std::stable_sort(local.begin(), local.end(), [&](Light* a, Light* b) {
        auto weight = [&](Light* l) {
            float d = distance(l->transform().position(), v.camPos);
            // Strength times range, falling with distance from the camera: intensity 2 and range
            // 10 at distance 4 weigh 4, intensity 1 and range 30 at distance 9 weigh 3. The 1 in
            // the divisor avoids dividing by zero when the camera sits in the light. Equal weights
            // keep scene order.
            return l->intensity * l->range / (1 + d);
        };
        return weight(a) > weight(b);
    });
    for (Light* l : local) {
        // The uniform arrays hold eight lights; the rest, already sorted as weaker, are dropped.
        if (v.lightCount == 8) break;
        int i = v.lightCount++;
        Vec3 p = l->transform().position(), d = l->transform().forward();
        Vec3 c = linear(l->color) * l->intensity;
        v.lightPos[i * 4 + 0] = p.x;
        v.lightPos[i * 4 + 1] = p.y;
        v.lightPos[i * 4 + 2] = p.z;
        v.lightPos[i * 4 + 3] = l->range;
        v.lightColor[i * 4 + 0] = c.x;
        v.lightColor[i * 4 + 1] = c.y;
        v.lightColor[i * 4 + 2] = c.z;
        // The fourth value is the cosine of half the cone, about 0.866 for a 60 degree spot. Point
        // lights carry -2, which no cosine can reach, so the two kinds stay distinguishable.
        v.lightColor[i * 4 + 3] =
            l->type == LightType::Spot ? std::cos(l->spotAngle * 0.5f * kDeg2Rad) : -2.0f;
        v.lightDir[i * 3 + 0] = d.x;
        v.lightDir[i * 3 + 1] = d.y;
        v.lightDir[i * 3 + 2] = d.z;
    }

    // The sun's shadow covers a sphere around the near part of the view.
    // Its size depends only on the field of view and the distance, and its
    // centre moves in whole texels of the map, so edges stand still while
    // the camera moves and turns.
    if (look.shadowSize > 0) {
        float n = cam.nearClipPlane, f = std::min(look.shadowDistance, cam.farClipPlane);
        float ty = std::tan(cam.fieldOfView * 0.5f * kDeg2Rad), tx = ty * cam.aspect();
        float k2 = tx * tx + ty * ty;
        // The point on the view axis equally far from the near and far corners, but never beyond
        // the far distance. With a 60 degree view, aspect 1, n = 0.3 and f = 50, k2 is about
        // 0.667, cz about 41.9 and the radius about 41.6.
        float cz = std::min(f, (k2 + 1) * (f + n) / 2);
        float radius = std::sqrt(k2 * f * f + (f - cz) * (f - cz));
        // Rounding up to a whole unit, 41.6 to 42, absorbs tiny float differences that would
        // otherwise change the texel size and make the edges crawl.
        radius = std::ceil(radius);
        Vec3 centre = v.camPos + v.camFwd * cz;
        // lookAt cannot build its axes when the up vector is parallel to the view direction, so a
        // nearly vertical sun uses another one.
        Vec3 up = std::fabs(v.sunToward.y) > 0.99f ? Vec3::forward() : Vec3::up();
        // The shadow camera stands 60 units outside the sphere, so casters between it and the view
        // are still caught. The far plane reaches 20 units past the sphere's other side.
        const float back = radius + 60;
        Mat4 lightView = Mat4::lookAt(centre + v.sunToward * back, centre, up);
        Mat4 lightProj = orthographic(radius, radius, 0.1f, back + radius + 20);
        Mat4 vp = lightProj * lightView;
        const float half = look.shadowSize * 0.5f;
        // Projects the world origin and measures it in texels, then shifts the projection so that
        // it lands on a whole one. For a 2048 map, x = 0.3 gives 307.2 texels, and the shift is
        // -0.2 / 1024. Since the origin is fixed in the world, the grid is too.
        Vec4 o = vp.transform({0, 0, 0, 1});
        float ox = o.x * half, oy = o.y * half;
        lightProj.at(0, 3) += (std::round(ox) - ox) / half;
        lightProj.at(1, 3) += (std::round(oy) - oy) / half;
        v.shadowViewProj = lightProj * lightView;
        v.shadowTexelWorld = 2 * radius / look.shadowSize;
        v.shadow = true;
    }
    fv = v;
}

// Turns the collected items into draws, sorts them and uploads one Instance for each. Opaque and
// posed draws come first in the buffer, and the blended ones fill its tail in the order of
// transparentOrder, which transparentPass relies on. It needs fv from prepareView. The lists are
// cleared before the camera test, so a frame without a camera does not repeat the last one.
void FrameRenderer::Impl::buildDraws(const SceneItems& items) {
    draws.clear();
    instances.clear();
    groups.clear();
    shadowGroups.clear();
    skinnedGroups.clear();
    boneSets.clear();
    transparentOrder.clear();
    if (!fv.camera) return;
    auto add = [&](GpuMesh* g, const Mat4& model, const Material* mat, Color tint, GLuint tex,
                   Color emission) {
        // A missing mesh adds nothing. Callers that touch draws.back() afterwards must first check
        // that the list grew, or they would change an earlier draw.
        if (!g) return;
        MeshDraw d;
        d.mesh = g;
        d.model = model;
        d.tex = tex;
        d.color = mat ? mul(baseColor(*mat), tint) : tint;
        // A material's own emission wins over the one passed in, which is meant for shapes without
        // a material.
        d.emission =
            mat && mat->hasProperty("_EmissionColor") ? mat->color("_EmissionColor") : emission;
        d.additive = mat && isAdditive(*mat);
        d.lit = !d.additive;
        // An additive shader, an alpha below 0.999 or a shader name with Transparent or Fade sends
        // the draw to the blended pass. Colour and tint alpha are already multiplied together
        // here.
        d.transparent = d.additive || d.color.a < 0.999f ||
                        (mat && (mat->shader.find("Transparent") != std::string::npos ||
                                 mat->shader.find("Fade") != std::string::npos));
        if (mat) {
            d.metallic = mat->floatValue("_Metallic");
            d.gloss = mat->hasProperty("_Glossiness") ? mat->floatValue("_Glossiness") : 0.2f;
        }
        Vec3 p = model.transformPoint({0, 0, 0});
        // Distance along the view direction to the object's origin, not to its nearest point. The
        // blended draws are sorted by it.
        d.depth = dot(p - fv.camPos, fv.camFwd);
        draws.push_back(d);
    };
    for (MeshRenderer* mr : items.meshRenderers) {
        auto* mf = mr->getComponent<MeshFilter>();
        if (!mf || !mf->sharedMesh) continue;
        const Material* mat = mr->materials.empty() ? nullptr : &mr->materials.front();
        add(gpuMesh(mf->sharedMesh), mr->transform().localToWorld(), mat, Color::white(),
            mat ? texture(mat->mainTexture()) : white, {0, 0, 0, 0});
    }
    // Models in their pose; skinned parts of a posed model follow its joints on the GPU,
    // those of a model in its file's pose are already in place.
    for (ModelRenderer* md : items.models) {
        const Mat4& world = md->transform().localToWorld();
        for (const ModelPart& part : md->model->parts) {
            const Material& mat = md->materialOf(part);
            std::size_t before = draws.size();
            // A skinned part is placed by the object's transform alone, while a rigid part also
            // takes the transform of its node.
            add(gpuMesh(part.mesh), part.skin >= 0 ? world : world * md->nodeWorld(part.node), &mat,
                Color::white(), mat.mainTexture() ? texture(mat.mainTexture()) : white,
                {0, 0, 0, 0});
            // Blended parts get no bones, because transparentPass draws with the unskinned mesh
            // program.
            if (draws.size() == before || part.skin < 0 || md->animatedNodes.empty() ||
                !draws.back().mesh->skinVbo || draws.back().transparent)
                continue;
            boneSets.emplace_back();
            md->skinMatrices(part.skin, boneSets.back());
            // The passes read the first matrix of each set, so an empty one must not stay. A part
            // with more than 64 joints is drawn without its pose instead.
            if (boneSets.back().empty() || boneSets.back().size() > 64) {
                boneSets.pop_back();
                continue;
            }
            // An index is kept and not a pointer, because boneSets may move its contents as it
            // grows.
            draws.back().bones = static_cast<int>(boneSets.size()) - 1;
        }
    }
    for (Collider* col : items.shapes) {
        Collider::ShapeDesc s = col->shapeDesc();
        const Mat4& world = col->transform().localToWorld();
        auto* r = col->getComponent<Renderer>();
        const Material* mat = r && !r->materials.empty() ? &r->materials.front() : nullptr;
        Color tint = mat ? Color::white() : shapeColor(col->gameObject());
        Color glow = mat ? Color{0, 0, 0, 0} : shapeEmission(col->gameObject());
        if (s.shape == Collider::Shape::Box) {
            add(gpuMesh(cube), world * translateScale(s.center, s.size), mat, tint, white, glow);
        } else if (s.shape == Collider::Shape::Sphere) {
            float dd = s.radius * 2;
            add(gpuMesh(sphere), world * translateScale(s.center, {dd, dd, dd}), mat, tint, white,
                glow);
        } else if (s.shape == Collider::Shape::Capsule) {
            float dd = s.radius * 2;
            // A radius of 0.5 and a height of 2 give a cylinder 1 long with sphere centres at 0.5
            // above and below, 2 in total. When the height is less than the diameter the body
            // shrinks to 0 and the capsule becomes a sphere.
            float body = std::max(0.0f, s.height - dd);
            // The cylinder stands along y; axis 0 turns it onto x, axis 2 onto z, and other values
            // leave it upright.
            Quat axis = s.axis == 0   ? Quat::angleAxis(90, Vec3::forward())
                        : s.axis == 2 ? Quat::angleAxis(90, Vec3::right())
                                      : Quat::identity();
            Mat4 base = world * Mat4::trs(s.center, axis, {1, 1, 1});
            add(gpuMesh(cylinder), base * translateScale({}, {dd, body, dd}), mat, tint, white,
                glow);
            add(gpuMesh(sphere), base * translateScale({0, body / 2, 0}, {dd, dd, dd}), mat, tint,
                white, glow);
            add(gpuMesh(sphere), base * translateScale({0, -body / 2, 0}, {dd, dd, dd}), mat, tint,
                white, glow);
        }
    }
    for (SpriteRenderer* sr : items.sprites) {
        const Material* mat = sr->materials.empty() ? nullptr : &sr->materials.front();
        Vec3 s{sr->flipX ? -1.f : 1.f, sr->flipY ? -1.f : 1.f, 1};
        Color tint = sr->color;
        // Just under the 0.999 limit in `add`, so even a fully opaque sprite goes to the blended
        // pass.
        tint.a = std::min(tint.a, 0.9989f); // sprites blend
        std::size_t before = draws.size();
        add(gpuMesh(quadMesh), sr->transform().localToWorld() * translateScale({}, s), mat, tint,
            texture(sr->sprite), {0, 0, 0, 0});
        // Done after `add`, which marks every draw that is not additive as lit.
        if (draws.size() > before) draws.back().lit = false;
    }

    // Flat pieces lying on one another (ground patches, marks on them): the
    // larger lies under the smaller, each a rank above the highest it
    // overlaps, so coplanar tops never fight and the pick is the same from
    // every angle and on every frame.
    struct Flat {
        int index;
        Vec3 lo, hi;
        float area;
    };
    std::vector<Flat> flats;
    for (int i = 0; i < static_cast<int>(draws.size()); ++i) {
        Vec3 lo, hi;
        worldBounds(*draws[i].mesh, draws[i].model, lo, hi);
        float sx = hi.x - lo.x, sy = hi.y - lo.y, sz = hi.z - lo.z;
        // Flat means under 0.3 high and under a quarter of the shorter side. A 10 by 10 patch 0.1
        // high passes; a plate 0.5 wide and 0.2 high fails, as its limit is 0.125.
        if (sy < 0.3f && sy < 0.25f * std::min(sx, sz)) {
            flats.push_back({i, lo, hi, sx * sz});
            draws[i].flat = true;
        }
    }
    std::stable_sort(flats.begin(), flats.end(),
                     [](const Flat& a, const Flat& b) { return a.area > b.area; });
    for (std::size_t i = 0; i < flats.size(); ++i) {
        float rank = 0;
        // Only larger pieces come before i, and their ranks are already settled. A 20 by 20 ground
        // gets 0, a 5 by 5 patch on it 1, and a mark on that patch 2. Pieces that merely touch at
        // an edge do not overlap, and tops 0.03 or more apart in height need no ranking.
        for (std::size_t j = 0; j < i; ++j) {
            const Flat &a = flats[i], &b = flats[j];
            bool overlap = a.lo.x < b.hi.x && b.lo.x < a.hi.x && a.lo.z < b.hi.z && b.lo.z < a.hi.z;
            if (overlap && std::fabs(a.hi.y - b.hi.y) < 0.03f)
                rank = std::max(rank, draws[b.index].rank + 1);
        }
        // The cap limits how far the rank can push a piece, so in a stack deeper than that the top
        // pieces share rank 8.
        draws[flats[i].index].rank = std::min(rank, 8.0f);
    }

    // Opaque draws by mesh and texture, each run one instanced call; then
    // the blended ones, back to front, one call each.
    std::vector<int> opaque;
    for (int i = 0; i < static_cast<int>(draws.size()); ++i)
        (draws[i].transparent ? transparentOrder : opaque).push_back(i);
    // Larger depth first; the stable sort leaves equal depths in the order they were added, so
    // they do not swap between frames.
    std::stable_sort(transparentOrder.begin(), transparentOrder.end(),
                     [&](int a, int b) { return draws[a].depth > draws[b].depth; });
    auto instanceOf = [&](const MeshDraw& d) {
        Instance in;
        std::copy_n(d.model.m, 16, in.model);
        in.tint[0] = d.color.r;
        in.tint[1] = d.color.g;
        in.tint[2] = d.color.b;
        in.tint[3] = d.color.a;
        in.emission[0] = d.emission.r;
        in.emission[1] = d.emission.g;
        in.emission[2] = d.emission.b;
        // The shader gets the lit flag in the fourth emission value, in place of the emission's
        // alpha.
        in.emission[3] = d.lit ? 1.0f : 0.0f;
        in.surface[0] = d.metallic;
        in.surface[1] = d.gloss;
        in.surface[2] = d.rank;
        in.surface[3] = 0;
        return in;
    };
    // Casters first within each run, so the shadow pass draws a prefix.
    std::stable_sort(opaque.begin(), opaque.end(), [&](int a, int b) {
        const MeshDraw &x = draws[a], &y = draws[b];
        // Pointer order means nothing in itself; it only brings equal meshes together.
        if (x.mesh != y.mesh) return x.mesh < y.mesh;
        if (x.tex != y.tex) return x.tex < y.tex;
        return !x.flat && y.flat;
    });
    for (int i : opaque) {
        const MeshDraw& d = draws[i];
        if (d.bones >= 0) { // its own draw with its own bones
            skinnedGroups.push_back(
                {d.mesh, d.tex, static_cast<int>(instances.size()), 1, d.bones});
            instances.push_back(instanceOf(d));
            continue;
        }
        if (groups.empty() || groups.back().mesh != d.mesh || groups.back().tex != d.tex)
            groups.push_back({d.mesh, d.tex, static_cast<int>(instances.size()), 0});
        if (!d.flat) {
            // Shadow runs ignore the texture: one per mesh.
            DrawGroup* last = shadowGroups.empty() ? nullptr : &shadowGroups.back();
            // A shadow run grows only while its instances lie side by side. If a mesh has casters
            // at 0 and 1, a flat piece at 2 and a caster with another texture at 3, the result is
            // two runs, 0 to 1 and 3 alone.
            if (last && last->mesh == d.mesh && last->first + last->count == int(instances.size()))
                last->count++;
            else
                shadowGroups.push_back({d.mesh, d.tex, static_cast<int>(instances.size()), 1});
        }
        instances.push_back(instanceOf(d));
        groups.back().count++;
    }
    for (int i : transparentOrder)
        instances.push_back(instanceOf(draws[i]));
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(Instance)),
                 instances.data(), GL_STREAM_DRAW);
}

// Draws g.count instances starting at g.first by pointing the instance attributes at that offset
// in the shared buffer. The program must already be in use. Enabling the attributes and setting
// their divisor is not done here, so the mesh's vertex array must carry both. The vertex array
// stays bound afterwards.
void FrameRenderer::Impl::drawGroup(Program&, const DrawGroup& g) {
    glBindVertexArray(g.mesh->vao);
    // glVertexAttribPointer records the buffer bound at the time of the call, so this binding has
    // to come first.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const GLsizei st = sizeof(Instance);
    const std::size_t base = static_cast<std::size_t>(g.first) * sizeof(Instance);
    // Locations 4 to 10 each take four floats: four columns of the matrix, then tint, emission and
    // surface. That is 28 floats, in the order instanceOf fills them.
    for (GLuint a = 0; a < 7; ++a)
        glVertexAttribPointer(4 + a, 4, GL_FLOAT, GL_FALSE, st,
                              reinterpret_cast<void*>(base + a * 4 * sizeof(float)));
    glDrawElementsInstanced(GL_TRIANGLES, g.mesh->count, GL_UNSIGNED_INT, nullptr, g.count);
    stats->drawCalls++;
    stats->triangles += g.mesh->count / 3 * g.count;
}

// Sets what the mesh programs share with others. Uniforms go to the program in use, so p must be
// bound before the call.
void FrameRenderer::Impl::setSceneUniforms(Program& p) {
    glUniform3f(p["uCamPos"], fv.camPos.x, fv.camPos.y, fv.camPos.z);
    glUniform4f(p["uFog"], fv.fogColor.x, fv.fogColor.y, fv.fogColor.z, fv.fogDensity);
    glUniform1f(p["uExposure"], fv.light.exposure);
    glUniform1i(p["uInlineTonemap"], look.hdr ? 0 : 1);
    // Glowing light: above 1 where it can be kept, so the glow pass finds it.
    glUniform1f(p["uGlow"], look.hdr && floatTargets ? kGlow : 1.0f);
}

// Renders the casters chosen by buildDraws into a depth texture seen from the sun, making the
// texture anew when the wanted size changes. It leaves the shadow framebuffer and its viewport
// bound, and opaquePass sets neither, so the scene's target must be bound in between.
void FrameRenderer::Impl::shadowPass() {
    if (!fv.shadow || (shadowGroups.empty() && skinnedGroups.empty())) return;
    if (shadowSize != look.shadowSize) {
        if (shadowTex) glDeleteTextures(1, &shadowTex);
        if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
        shadowSize = look.shadowSize;
        glGenTextures(1, &shadowTex);
        glBindTexture(GL_TEXTURE_2D, shadowTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize, shadowSize, 0,
                     GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        // Compared on lookup and filtered: each tap is already four taps blended.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &shadowFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
        // The framebuffer has only a depth attachment, so drawing and reading of colour are
        // switched off before its completeness is checked.
        GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            noteOnce("shadows are off: the shadow map cannot be drawn into");
            // With the size at 0 prepareView sets up no shadow in later frames, and clearing
            // fv.shadow makes this frame's lit pass go without one.
            look.shadowSize = 0;
            fv.shadow = false;
        }
    }
    if (!fv.shadow) return;
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    // glClear obeys the depth mask, so writing must be on or the old depths would remain.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    // Pushes the stored depths slightly away from the sun, more on steep slopes, so that surfaces
    // do not shadow themselves. It is switched off again below so the camera passes are not
    // shifted.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    depth.use();
    glUniformMatrix4fv(depth["uViewProj"], 1, GL_FALSE, fv.shadowViewProj.m);
    for (const DrawGroup& g : shadowGroups)
        drawGroup(depth, g);
    if (!skinnedGroups.empty()) {
        depthSkinned.use();
        glUniformMatrix4fv(depthSkinned["uViewProj"], 1, GL_FALSE, fv.shadowViewProj.m);
        for (const DrawGroup& g : skinnedGroups) {
            const auto& b = boneSets[static_cast<std::size_t>(g.bones)];
            // Bones are a uniform of the program, so each posed draw uploads its own set just
            // before it is drawn.
            glUniformMatrix4fv(depthSkinned["uBones"], static_cast<GLsizei>(b.size()), GL_FALSE,
                               b[0].m);
            drawGroup(depthSkinned, g);
        }
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindVertexArray(0);
}

// Draws the instanced groups, then the posed parts, with depth written so that the sky and the
// blended pass can test against it. It also sets the mesh program's uniforms, which
// transparentPass reuses without setting them again.
void FrameRenderer::Impl::opaquePass() {
    if (!fv.camera) return;
    meshUniforms(mesh);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    for (const DrawGroup& g : groups) {
        glBindTexture(GL_TEXTURE_2D, g.tex);
        drawGroup(mesh, g);
    }
    if (!skinnedGroups.empty()) {
        // Uniforms belong to one program, so the skinned one needs the full set as well.
        meshUniforms(meshSkinned);
        for (const DrawGroup& g : skinnedGroups) {
            const auto& b = boneSets[static_cast<std::size_t>(g.bones)];
            glUniformMatrix4fv(meshSkinned["uBones"], static_cast<GLsizei>(b.size()), GL_FALSE,
                               b[0].m);
            glBindTexture(GL_TEXTURE_2D, g.tex);
            drawGroup(meshSkinned, g);
        }
    }
    glBindVertexArray(0);
}

void FrameRenderer::Impl::meshUniforms(Program& p) {
    p.use();
    glUniformMatrix4fv(p["uViewProj"], 1, GL_FALSE, fv.viewProj.m);
    glUniformMatrix4fv(p["uShadowViewProj"], 1, GL_FALSE, fv.shadowViewProj.m);
    // The offset along the normal follows the texel size: a radius of 42 on a 2048 map gives
    // texels of about 0.041 units and a bias of about 0.062.
    glUniform1f(p["uShadowNormalBias"], fv.shadowTexelWorld * 1.5f);
    // Zero taps tells the shader that there is no shadow map to read this frame.
    glUniform1i(p["uShadowTaps"], fv.shadow ? look.shadowTaps : 0);
    // shadowSize is 0 until a map has been made; the floor of 1 avoids dividing by it.
    glUniform2f(p["uShadowTexel"], 1.0f / std::max(1, shadowSize), 1.0f / std::max(1, shadowSize));
    glUniform3f(p["uSunDir"], fv.sunToward.x, fv.sunToward.y, fv.sunToward.z);
    glUniform3f(p["uSunColor"], fv.sunColor.x, fv.sunColor.y, fv.sunColor.z);
    glUniform3f(p["uAmbientSky"], fv.ambientSky.x, fv.ambientSky.y, fv.ambientSky.z);
    glUniform3f(p["uAmbientGround"], fv.ambientGround.x, fv.ambientGround.y, fv.ambientGround.z);
    glUniform1i(p["uLightCount"], fv.lightCount);
    glUniform4fv(p["uLightPos"], 8, fv.lightPos);
    glUniform4fv(p["uLightColor"], 8, fv.lightColor);
    glUniform3fv(p["uLightDir"], 8, fv.lightDir);
    // transparentPass changes this on the same program and does not put it back, so each frame has
    // to reset it here.
    glUniform1i(p["uAdditive"], 0);
    glUniform1i(p["uTex"], 0);
    glUniform1i(p["uShadowMap"], 1);
    setSceneUniforms(p);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fv.shadow ? shadowTex : 0);
    // Unit 0 is made active again because the callers bind each group's texture without choosing a
    // unit.
    glActiveTexture(GL_TEXTURE0);
}

// Draws one triangle without vertex buffers, so the bound program's vertex shader has to place the
// three corners itself. A vertex array must still be bound in a core profile, hence the empty one.
void FrameRenderer::Impl::fullScreen() {
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    stats->drawCalls++;
}

void FrameRenderer::Impl::skyPass() {
    if (!fv.camera || !fv.sky || !fv.light.drawSky) return;
    // Drawn at the far plane behind the opaque world, so only open sky pays.
    sky.use();
    // The inverse lets the shader turn a point on the screen back into a direction in the world.
    Mat4 inv = fv.viewProj.inverse();
    glUniformMatrix4fv(sky["uInvViewProj"], 1, GL_FALSE, inv.m);
    glUniform3f(sky["uCamPos"], fv.camPos.x, fv.camPos.y, fv.camPos.z);
    Vec3 z = linear(fv.light.skyZenith), h = linear(fv.light.skyHorizon);
    glUniform3f(sky["uZenith"], z.x, z.y, z.z);
    glUniform3f(sky["uHorizon"], h.x, h.y, h.z);
    // Both colours were made linear in prepareView, so they are mixed as they are, unlike zenith
    // and horizon.
    Vec3 g = fv.ambientGround * 0.6f + fv.fogColor * 0.4f;
    glUniform3f(sky["uGround"], g.x, g.y, g.z);
    glUniform3f(sky["uSunDir"], fv.sunToward.x, fv.sunToward.y, fv.sunToward.z);
    glUniform3f(sky["uSunColor"], fv.sunColor.x, fv.sunColor.y, fv.sunColor.z);
    glUniform1f(sky["uExposure"], fv.light.exposure);
    glUniform1i(sky["uInlineTonemap"], look.hdr ? 0 : 1);
    glEnable(GL_DEPTH_TEST);
    // Cleared depth equals the far plane, so the test must accept equal values for the sky to show
    // at all.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    fullScreen();
    glDepthMask(GL_TRUE);
}

// Draws blended meshes, lines, particles and world-space canvases in that order, testing against
// the opaque depth without writing their own. It must follow opaquePass, whose mesh uniforms it
// reuses. The order between these kinds is fixed, so a particle is blended over a transparent mesh
// even when it lies behind it.
void FrameRenderer::Impl::transparentPass(const SceneItems& items, const PointerState& pointer,
                                          Vec2 screen) {
    if (!fv.camera) return;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);

    // Blended meshes, back to front; marks on the ground keep their rank.
    if (!transparentOrder.empty()) {
        Program& p = mesh;
        p.use();
        glActiveTexture(GL_TEXTURE0);
        // The blended instances are the last ones in the buffer: with 10 instances and 3 blended
        // draws the slots are 7, 8 and 9, in the same order as transparentOrder.
        int slot = static_cast<int>(instances.size() - transparentOrder.size());
        for (int i : transparentOrder) {
            const MeshDraw& d = draws[i];
            blend(d.additive);
            glUniform1i(p["uAdditive"], d.additive ? 1 : 0);
            // Additive draws get 3.5 times the exposure when the target can hold light above 1;
            // the plain value is restored after the loop.
            glUniform1f(p["uExposure"],
                        fv.light.exposure * (d.additive && look.hdr && floatTargets ? kGlow : 1));
            glBindTexture(GL_TEXTURE_2D, d.tex);
            drawGroup(p, {d.mesh, d.tex, slot++, 1});
        }
        glUniform1f(p["uExposure"], fv.light.exposure);
        glBindVertexArray(0);
    }

    // Soft particles read the opaque depth from a copy.
    bool softOn = look.softParticles && depthCopy.depth && hdr.depth;
    flat.use();
    glUniform1i(flat["uSoft"], 0);
    glUniform1i(flat["uDepth"], 2);
    glUniform2f(flat["uScreenSize"], static_cast<float>(width), static_cast<float>(height));
    glUniform2f(flat["uNearFar"], fv.camera->nearClipPlane, fv.camera->farClipPlane);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, softOn ? depthCopy.depth : 0);
    glActiveTexture(GL_TEXTURE0);

    // Lines and particles face the camera, after the solid world.
    batchMVP = fv.viewProj;
    for (LineRenderer* lr : items.lines) {
        int n = lr->positionCount();
        if (n < 2) continue;
        const Material* mat = lr->materials.empty() ? nullptr : &lr->materials.front();
        Color mc = mat ? baseColor(*mat) : Color::white();
        GLuint tex = mat ? texture(mat->mainTexture()) : white;
        bool beam = mat && isBeam(*mat);
        if (beam && !mat->mainTexture()) tex = beamTex;
        use(tex, mat && isAdditive(*mat), true, beamParams(mat));
        for (int i = 0; i + 1 < n; ++i) {
            Vec3 a = lr->worldPosition(i), b = lr->worldPosition(i + 1);
            // Position along the line goes by point number, not by length: five points give 0,
            // 0.25, 0.5, 0.75 and 1 however they are spaced. At least two points are sure here, so
            // n - 1 is never 0.
            float ta = static_cast<float>(i) / (n - 1), tb = static_cast<float>(i + 1) / (n - 1);
            Vec3 dir = (b - a).normalized();
            // At right angles to both the segment and the direction from its middle to the camera,
            // which turns the strip's broad side to the viewer. A segment pointing straight at the
            // camera has no such direction, so the camera's right is used.
            Vec3 side = cross(dir, (fv.camPos - (a + b) * 0.5f).normalized()).normalized();
            if (side.sqrLength() == 0) side = fv.camRight;
            // A beam keeps a visible width far away: at least a few pixels.
            float minWidth = 0;
            if (beam) {
                float dist = std::max(0.1f, dot((a + b) * 0.5f - fv.camPos, fv.camFwd));
                // The world size of one pixel at that depth. At distance 50 with a 60 degree view
                // and 1080 rows it is about 0.053, so a beam is at least about 0.32 wide there.
                float pxWorld = 2 * dist * std::tan(fv.camera->fieldOfView * 0.5f * kDeg2Rad) /
                                std::max(1, height);
                minWidth = pxWorld * 6;
            }
            Vec3 sa = side * (std::max(lr->widthAt(ta), minWidth) * 0.5f),
                 sb = side * (std::max(lr->widthAt(tb), minWidth) * 0.5f);
            Color ca = mul(lr->colorAt(ta), mc), cb = mul(lr->colorAt(tb), mc);
            FlatVertex v0{(a - sa).x, (a - sa).y, (a - sa).z, ta, 1, ca.r, ca.g, ca.b, ca.a};
            FlatVertex v1{(a + sa).x, (a + sa).y, (a + sa).z, ta, 0, ca.r, ca.g, ca.b, ca.a};
            FlatVertex v2{(b + sb).x, (b + sb).y, (b + sb).z, tb, 0, cb.r, cb.g, cb.b, cb.a};
            FlatVertex v3{(b - sb).x, (b - sb).y, (b - sb).z, tb, 1, cb.r, cb.g, cb.b, cb.a};
            // Two triangles sharing the diagonal from v0 to v2. Each segment has its own corners,
            // so neighbouring segments are not joined at a bend.
            batch.insert(batch.end(), {v0, v1, v2, v0, v2, v3});
        }
    }
    // Lines still waiting in the batch must be drawn before uSoft changes, or they would be
    // softened like particles.
    flush();
    flat.use();
    glUniform1i(flat["uSoft"], softOn ? 1 : 0);
    for (ParticleSystem* ps : items.particles) {
        if (ps->particleCount() == 0) continue;
        auto* r = ps->getComponent<Renderer>();
        const Material* mat = r && !r->materials.empty() ? &r->materials.front() : nullptr;
        Color mc = mat ? baseColor(*mat) : Color::white();
        GLuint tex = mat && mat->mainTexture() ? texture(mat->mainTexture()) : soft;
        use(tex, mat ? isAdditive(*mat) : false, true);
        for (const Particle& pt : ps->particles()) {
            // Half the size each way along the camera's axes, so the square always faces the view.
            // Particles are drawn in the order their system holds them, without sorting by depth.
            Vec3 rx = fv.camRight * (pt.size * 0.5f), uy = fv.camUp * (pt.size * 0.5f);
            Color c = mul(pt.color, mc);
            quad(pt.position - rx - uy, pt.position + rx - uy, pt.position + rx + uy,
                 pt.position - rx + uy, c);
        }
    }
    flush();
    flat.use();
    glUniform1i(flat["uSoft"], 0);

    // World-space canvases sit in the scene at their object's transform,
    // one canvas unit to one unit of that transform, farthest first. They
    // are screen colours: a health bar reads the same in any light.
    std::vector<std::pair<float, Canvas*>> world;
    for (Canvas* c : items.canvases)
        if (c->renderMode == RenderMode::WorldSpace && c->isRootCanvas())
            world.push_back({dot(c->transform().position() - fv.camPos, fv.camFwd), c});
    std::stable_sort(world.begin(), world.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [dist, canvas] : world) {
        // The batch holds canvas units, so each canvas needs its own matrix and must be flushed
        // before the next one replaces it.
        batchMVP = fv.viewProj * canvas->transform().localToWorld();
        oversample = 4;
        widgetsInScene = true;
        drawWidgets(
            canvas->gameObject(), [&](const GameObject& o) { return canvasRectOf(o, screen); },
            1.0f, pointer);
        flush();
        widgetsInScene = false;
        oversample = 1;
    }
    // Writing is switched on again because a later clear of the depth buffer would otherwise have
    // no effect.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

} // namespace eng::window
