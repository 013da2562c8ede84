/*
 * Fires light and heavy beams and animates the rings and flashes around them. MultiShooter creates
 * shots from templates, copies its own BeamParam onto them and adds a wave ring; the heavy beam is
 * spread over delayed calls that share NowShot. For a ring, Create_MyLineMesh lays out a flat
 * strip once, BM_WaveEffect bends it into a circle each frame, and BeamWave drives that circle's
 * radii and colour. The strip's row layout and the ring's angle formula depend on each other and
 * must change together. BeamWave and Flash destroy their own objects when their time is up.
 */
#include "effects/shooter.h"
#include "platform/core/fields.h"

#include "platform/audio/audio.h"
#include "platform/core/log.h"

#include <algorithm>
#include <cmath>

namespace game {

// ---------------------------------------------------------------- MultiShooter

namespace {
constexpr float kHeavyBeamDelay = 1.8f; // seconds from the call to the heavy beam
}

void MultiShooter::onStart() {
    NowShot.reset();
}

// Logs the failed operation by name and returns null, so callers just stop.
BeamParam* MultiShooter::ownParam(const char* operation) {
    BeamParam* p = getComponent<BeamParam>();
    if (!p)
        eng::Log::error(std::string("MultiShooter on \"") + gameObject().path() +
                        "\": " + operation + " needs a BeamParam on the shooter");
    return p;
}

namespace {
BeamParam* shotParam(eng::GameObject& shot, const eng::TemplateRef& tmpl, const char* field) {
    BeamParam* p = shot.getComponent<BeamParam>();
    if (!p)
        eng::Log::error(std::string("MultiShooter: template \"") + tmpl.name + "\" (" + field +
                        ") has no BeamParam on its root");
    return p;
}
} // namespace

bool MultiShooter::makeWave(const BeamParam& param, float scale) {
    eng::Transform& tr = transform();
    eng::GameObject* wave = engine().instantiate(Wave, tr.position(), tr.rotation());
    if (!wave) return false;
    eng::Transform& w = wave->transform();
    if (scale != 1) w.setLocalScale(w.localScale() * scale);
    // BM_WaveEffect lays the ring in its local x-z plane; this quarter turn about x stands it up.
    w.rotate(eng::Vec3{-1, 0, 0}, 90.0f);
    auto* ring = wave->getComponent<BeamWave>();
    if (!ring) {
        eng::Log::error("MultiShooter: template \"" + Wave.name + "\" (Wave) has no BeamWave");
        return false;
    }
    // BeamWave writes this to the material in its update, having started the ring black.
    ring->col = param.BeamColor;
    return true;
}

void MultiShooter::beamshot() {
    eng::Transform& tr = transform();
    eng::GameObject* shot = engine().instantiate(Shot1, tr.position(), tr.rotation());
    if (!shot) return;
    BeamParam* own = ownParam("beamshot");
    if (!own) return;
    BeamParam* p = shotParam(*shot, Shot1, "Shot1");
    if (!p) return;
    p->SetBeamParam(*own);
    // A quarter-size ring. The result is not checked, so a light beam goes out even without a
    // ring, whereas startbeam gives up.
    makeWave(*own, 0.25f);
    play(beamClip);
}

void MultiShooter::play(const eng::AudioClipPtr& clip) {
    if (clip) eng::Audio::of(engine()).playClipAtPoint(clip, transform().position());
}

void MultiShooter::gerobeamshot() {
    invoke("startbeam", kHeavyBeamDelay);
    // Counted from this call, not from the beam's start, so the beam runs for 10 - 1.8 = 8.2
    // seconds before it begins to end.
    invoke("stopbeam", 10);
    // A charge clip of 1.5 s starts after 0.3 s and ends as the beam appears; one longer than the
    // delay starts with no wait and overlaps it.
    if (chargeClip) invoke("charge", std::max(0.0f, kHeavyBeamDelay - chargeClip->length()));
}

void MultiShooter::charge() {
    play(chargeClip);
}

void MultiShooter::startbeam() {
    BeamParam* own = ownParam("startbeam");
    if (!own) return;
    if (!makeWave(*own, 1)) return;
    eng::Transform& tr = transform();
    eng::GameObject* shot = engine().instantiate(Shot2, tr.position(), tr.rotation());
    if (!shot) return;
    // Kept so that stopbeam, run by a later call, can reach this shot.
    NowShot = shot;
    BeamParam* p = shotParam(*shot, Shot2, "Shot2");
    if (!p) return;
    // A heavy beam moves and turns with the muzzle.
    if (p->bGero) shot->setParent(&gameObject(), true);
    float s = own->Scale;
    // Set after the parenting above, so for a heavy beam this scale is relative to the shooter.
    shot->transform().setLocalScale({s, s, s});
    p->SetBeamParam(*own);
    play(fireClip);
}

void MultiShooter::stopbeam() {
    if (!NowShot) return;
    // Just raises the flag; a GeroBeam on the shot sees it in its next update, thins out and
    // removes the object itself.
    if (auto* p = NowShot->getComponent<BeamParam>()) p->bEnd = true;
}

// The names given to invoke in gerobeamshot match the methods registered here, so rename them
// together.
GAME_COMPONENT(MultiShooter) {
    t.field("Shot1", &MultiShooter::Shot1)
        .field("Shot2", &MultiShooter::Shot2)
        .field("Wave", &MultiShooter::Wave)
        .field("Disturbance", &MultiShooter::Disturbance)
        .field("ShotType", &MultiShooter::ShotType)
        .field("beamClip", &MultiShooter::beamClip)
        .field("chargeClip", &MultiShooter::chargeClip)
        .field("fireClip", &MultiShooter::fireClip)
        .method("beamshot", &MultiShooter::beamshot)
        .method("gerobeamshot", &MultiShooter::gerobeamshot)
        .method("startbeam", &MultiShooter::startbeam)
        .method("stopbeam", &MultiShooter::stopbeam)
        .method("charge", &MultiShooter::charge);
}

// ---------------------------------------------------------------- Create_MyLineMesh

std::shared_ptr<eng::Mesh> Create_MyLineMesh::build(int s) {
    // Must not be given a negative s, which the cast would turn into a huge count; onStart guards
    // its own call. With s at 0 both loops are skipped and the mesh is empty.
    const auto rows = static_cast<std::size_t>(2 * s);
    std::vector<eng::Vec3> vertices(2 * rows);
    std::vector<eng::Vec2> uv(2 * rows);
    for (std::size_t c = 0; c < rows; ++c) {
        float z = static_cast<float>(c);
        vertices[2 * c] = {-0.5f, 0, z};
        vertices[2 * c + 1] = {0.5f, 0, z};
        // Reaches 1 at row s, the last row the triangles use: with s at 4, row 2 gets 0.5 and row
        // 4 gets 1.
        float u = z / static_cast<float>(s);
        uv[2 * c] = {u, 0};
        uv[2 * c + 1] = {u, 1};
    }
    std::vector<int> triangles(static_cast<std::size_t>(6 * s));
    for (int q = 0; q < s; ++q) {
        int n = 2 * q;
        int* t = &triangles[static_cast<std::size_t>(6 * q)];
        // Two triangles between row q and the next, sharing the edge n + 1 to n + 2. Quad 1 has n
        // = 2 and gives 2, 4, 3 and 4, 5, 3.
        t[0] = n;
        t[1] = n + 2;
        t[2] = n + 1;
        t[3] = n + 2;
        t[4] = n + 3;
        t[5] = n + 1;
    }
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->setVertices(std::move(vertices));
    mesh->setUV(std::move(uv));
    mesh->setTriangles(std::move(triangles));
    mesh->name = "MyLineMesh";
    return mesh;
}

void Create_MyLineMesh::onStart() {
    int s = SplitMesh;
    if (s < 0) {
        eng::Log::error("Create_MyLineMesh on \"" + gameObject().path() + "\": SplitMesh " +
                        std::to_string(s) + " is negative; building an empty strip");
        s = 0;
    }
    mesh = build(s);
    if (auto* filter = getComponent<eng::MeshFilter>()) filter->setMesh(mesh);
}

GAME_COMPONENT(Create_MyLineMesh) {
    t.field("SplitMesh", &Create_MyLineMesh::SplitMesh);
}

// ---------------------------------------------------------------- BM_WaveEffect

void BM_WaveEffect::shape(std::vector<eng::Vec3>& v) const {
    const std::size_t n = v.size();
    if (n == 0) return;
    // InSize is a share of the outer radius, so at 1 both edges have the same radius.
    const float inner = OutSize * eng::clamp01(InSize);
    // An unpaired last vertex is left where it is.
    for (std::size_t p = 0; 2 * p + 1 < n; ++p) {
        // Two full turns over all the vertices, because a strip of S quads has 4S of them but
        // draws just rows 0 to S. With S at 8, n is 32: pair 1 lies at 45 degrees and pair 8 at
        // 360, which closes the ring.
        float theta = (static_cast<float>(2 * p) / static_cast<float>(n)) * 4 * eng::kPi;
        float c = std::cos(theta), s = std::sin(theta);
        v[2 * p] = {c * inner, 0, s * inner};
        v[2 * p + 1] = {c * OutSize, Height, s * OutSize};
    }
}

void BM_WaveEffect::onUpdate() {
    auto* filter = getComponent<eng::MeshFilter>();
    if (!filter) return;
    eng::Mesh& m = filter->mesh();
    std::vector<eng::Vec3> v = m.vertices();
    // Positions come from each vertex's index, not its old place, so reshaping every frame does
    // not build up error.
    shape(v);
    m.setVertices(std::move(v));
}

GAME_COMPONENT(BM_WaveEffect) {
    t.field("InSize", &BM_WaveEffect::InSize)
        .field("OutSize", &BM_WaveEffect::OutSize)
        .field("Height", &BM_WaveEffect::Height);
}

// ---------------------------------------------------------------- BeamWave

void BeamWave::onStart() {
    wave_ = getComponent<BM_WaveEffect>();
    if (!wave_) return;
    // Must be read before the first update, which overwrites OutSize.
    DefOutSize = wave_->OutSize;
    wave_->InSize = 0;
    transform().rotate(eng::Vec3::up(), engine().random().value() * 360);
    if (auto* r = getComponent<eng::Renderer>()) r->material().setColor("_Color", {0, 0, 0, 1});
}

void BeamWave::onUpdate() {
    // Life follows game time; the spin is a fixed step per frame.
    AnmTime += engine().deltaTime() * AnmSpd;
    transform().rotate(eng::Vec3::up(), RotateSpd);
    if (!wave_) return;
    float rest = 1 - AnmTime;
    // The high powers make the ring jump outward and then slow down. At AnmTime 0.25, rest is
    // 0.75, InSize about 0.90 and OutSize about 0.92 of full. InSize nears 1 as rest nears 0,
    // which thins the ring away. The clamps cover the last update, where rest is negative.
    wave_->InSize = std::clamp(1 - std::pow(rest, 8.0f), 0.0f, 1.0f);
    wave_->OutSize = std::clamp(1 - std::pow(rest, 9.0f), 0.0f, 1.0f) * (MaxScale + DefOutSize);
    auto* r = getComponent<eng::Renderer>();
    if (!r) return;
    r->material().setColor("_Color", col);
    if (AnmTime > 1) engine().destroy(gameObject());
}

GAME_COMPONENT(BeamWave) {
    t.field("col", &BeamWave::col)
        .field("RotateSpd", &BeamWave::RotateSpd)
        .field("AnmSpd", &BeamWave::AnmSpd)
        .field("AnmTime", &BeamWave::AnmTime)
        .field("MaxScale", &BeamWave::MaxScale);
}

// ---------------------------------------------------------------- Flash

void Flash::onStart() {
    // Hides the object until the first update gives it a size.
    transform().setLocalScale({0, 0, 0});
    pl = getComponent<eng::Light>();
}

void Flash::onUpdate() {
    // Three blends in a row: a grows to MaxSize while t goes to 1, b sinks to half of it while t
    // goes to 2, and s fades with NowAnm. With MaxSize 1 and AnimationSpd 0.1, the fifth update
    // has t = 1 and NowAnm = 0.4, so s is 0.6; the ninth has t = 2 and 0.8, so s is 0.1.
    float a = MaxSize * eng::clamp01(t);
    float b = a + (MaxSize * 0.5f - a) * eng::clamp01(t - 1);
    float s = b + (0 - b) * eng::clamp01(NowAnm);
    t += 0.25f;
    transform().setLocalScale({s, s, s});
    if (pl) pl->intensity = s * 0.1f;
    NowAnm += AnimationSpd;
    if (NowAnm > 1) engine().destroy(gameObject());
}

GAME_COMPONENT(Flash) {
    t.field("MaxSize", &Flash::MaxSize).field("AnimationSpd", &Flash::AnimationSpd);
}

GAME_COMPONENT(ShotBase) {
    t.field("bEnd", &ShotBase::bEnd);
}

} // namespace game
