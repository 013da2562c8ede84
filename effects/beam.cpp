/*
 * Runs a beam that grows while it thins out, stops at the first surface it reaches and spawns an
 * effect there. BeamParam on the root object holds the shared settings, which the GetColor
 * components copy into line, sprite, light and particles as they start. BeamLine advances the
 * animation, and BeamCollision compares its current length with a ray cast to decide when the beam
 * has arrived. StopLength then fixes the length while the line goes on thinning until its object
 * is destroyed.
 */
#include "effects/beam.h"
#include "platform/core/fields.h"

#include "platform/physics/physics.h"
#include "platform/render/light.h"
#include "platform/render/particles.h"

namespace game {

// ---------------------------------------------------------------- BeamParam

BeamParam* BeamParam::ofRoot(eng::GameObject& o) {
    return o.root().getComponent<BeamParam>();
}

void BeamParam::onStart() {
    // On the root object this copies the settings onto themselves, which changes nothing.
    if (BeamParam* root = ofRoot(gameObject())) SetBeamParam(*root);
}

// Copies the four shared settings only; bEnd and bGero stay as set on each object.
void BeamParam::SetBeamParam(const BeamParam& param) {
    BeamColor = param.BeamColor;
    AnimationSpd = param.AnimationSpd;
    Scale = param.Scale;
    MaxLength = param.MaxLength;
}

GAME_COMPONENT(BeamParam) {
    t.field("BeamColor", &BeamParam::BeamColor)
        .field("AnimationSpd", &BeamParam::AnimationSpd)
        .field("Scale", &BeamParam::Scale)
        .field("MaxLength", &BeamParam::MaxLength)
        .field("bEnd", &BeamParam::bEnd)
        .field("bGero", &BeamParam::bGero);
}

// ---------------------------------------------------------------- BeamLine

void BeamLine::onStart() {
    line = getComponent<eng::LineRenderer>();
    if (line) {
        line->startColor = BeamColor;
        line->endColor = BeamColor;
    }
    NowAnm = 0;
    NowLength = 0;
    bStop = false;
    draw();
}

void BeamLine::onUpdate() {
    // A fixed step per frame, whatever the frame time.
    NowAnm += AnimationSpd;
    // The test is strictly greater than 1: with a step of 0.25 the fourth update reaches 1 at full
    // length and zero width, and the fifth destroys the object.
    if (NowAnm > 1) engine().destroy(gameObject());
    draw();
}

void BeamLine::StopLength(float length) {
    NowLength = length;
    bStop = true;
}

void BeamLine::draw() {
    float t = eng::clamp01(NowAnm);
    // At t 0.25, a MaxLength of 10 gives length 2.5 and a StartSize of 0.5 gives width 0.375. Once
    // StopLength has been called, only the width keeps changing.
    if (!bStop) NowLength = MaxLength * t;
    if (!line) return;
    float width = StartSize + (0 - StartSize) * t;
    line->startWidth = width;
    line->endWidth = width;
    // Both ends are set again on every draw, so the line follows its transform.
    eng::Vec3 p = transform().position();
    line->setPosition(0, p);
    line->setPosition(1, p + transform().forward() * NowLength);
}

GAME_COMPONENT(BeamLine) {
    t.field("MaxLength", &BeamLine::MaxLength)
        .field("StartSize", &BeamLine::StartSize)
        .field("AnimationSpd", &BeamLine::AnimationSpd)
        .field("BeamColor", &BeamLine::BeamColor)
        .method("StopLength", &BeamLine::StopLength);
}

// ---------------------------------------------------------------- BeamCollision

std::uint32_t beamRayMask(int noBeamHitLayer) {
    // Masking with 31 keeps the shift valid for any input; -1, for example, becomes bit 31. For
    // layer 8 the result has every bit set except 8 and 2.
    std::uint32_t noHit = 1u << (static_cast<unsigned>(noBeamHitLayer) & 31u);
    return ~(noHit | (1u << 2));
}

std::uint32_t beamRayMask(const eng::Engine& engine) {
    return beamRayMask(engine.nameToLayer("NoBeamHit"));
}

void BeamCollision::onStart() {
    if (eng::GameObject* child = gameObject().find("BeamLine"))
        BL = child->getComponent<BeamLine>();
    BP = BeamParam::ofRoot(gameObject());
}

void BeamCollision::onUpdate() {
    std::uint32_t mask = beamRayMask(engine());
    // Without a HitEffect the whole test is skipped, so the line is not shortened either. bHit
    // limits the beam to one impact.
    if (!HitEffect || bHit) return;

    eng::Transform& tr = transform();
    eng::Vec3 origin = tr.position();
    eng::Vec3 forward = tr.forward();
    eng::RaycastHit hit;
    if (!eng::PhysicsWorld::of(engine()).raycast(origin, forward, hit, eng::PhysicsWorld::Infinity,
                                                 mask))
        return;
    if (!BL) return;
    // The line has not reached the surface yet; the test runs again next frame.
    if (!(hit.distance < BL->GetNowLength())) return;
    BL->StopLength(hit.distance);
    bHit = true;

    eng::Quat rotation;
    if (Reflect) {
        // Mirrors the direction at the surface: forward (0.6, -0.8, 0) on normal (0, 1, 0) has dot
        // product -0.8, so 1.6 times the normal is added and the result is (0.6, 0.8, 0).
        eng::Vec3 reflected = forward + hit.normal * (-2 * eng::dot(forward, hit.normal));
        rotation = eng::Quat::lookRotation(reflected, eng::Vec3::up());
    } else {
        // Half a turn about the beam's own up axis makes the effect face back along the beam.
        rotation = eng::Quat::angleAxis(180, tr.up()) * tr.rotation();
    }
    eng::GameObject* effect =
        engine().instantiate(HitEffect, origin + forward * hit.distance, rotation);
    if (!effect || !BP) return;
    BeamParam* effectParam = effect->getComponent<BeamParam>();
    // An effect without a BeamParam keeps its own look and its own scale.
    if (!effectParam) return;
    effectParam->SetBeamParam(*BP);
    effect->transform().setLocalScale(tr.localScale());
}

GAME_COMPONENT(BeamCollision) {
    t.field("Reflect", &BeamCollision::Reflect).field("HitEffect", &BeamCollision::HitEffect);
}

// ---------------------------------------------------------------- colour copies

void GetColor_BeamLine::onStart() {
    BeamParam* root = BeamParam::ofRoot(gameObject());
    if (!root) return;
    BeamLine* line = getComponent<BeamLine>();
    if (!line) return;
    // BeamLine::onStart copies BeamColor to the renderer once and draw never does, so the color
    // must be set before that start to show. Size, speed and length are read on each draw or
    // update.
    line->BeamColor = root->BeamColor;
    // StartSize is half the scale, so a Scale of 2 starts the line at width 1.
    line->StartSize = root->Scale * 0.5f;
    line->AnimationSpd = root->AnimationSpd;
    line->MaxLength = root->MaxLength;
}

void GetColor_Flash::onStart() {
    BeamParam* root = BeamParam::ofRoot(gameObject());
    if (!root) return;
    auto* sprite = getComponent<eng::SpriteRenderer>();
    if (!sprite) return;
    sprite->color = root->BeamColor;
    auto* light = getComponent<eng::Light>();
    // The light is optional: without one, the sprite has already been colored.
    if (!light) return;
    light->color = root->BeamColor;
    // Multiplies the range set on the light, so it has to run just once; a second run at Scale 2
    // would give four times the range.
    light->range *= root->Scale;
}

void GetColor_Particle::onStart() {
    auto* particles = getComponent<eng::ParticleSystem>();
    BeamParam* root = BeamParam::ofRoot(gameObject());
    if (!particles || !root) return;
    particles->startColor = root->BeamColor;
    // Scales the size set on the particle system instead of replacing it, so effects keep their
    // relative sizes.
    particles->startSize *= root->Scale;
}

GAME_COMPONENT(GetColor_BeamLine) {}
GAME_COMPONENT(GetColor_Flash) {}
GAME_COMPONENT(GetColor_Particle) {}

} // namespace game
