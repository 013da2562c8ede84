/*
 * Bends a thick beam along the directions its object faced in recent frames, cuts it at the first
 * surface it meets and keeps its attached effects in step. GeroBeam::onUpdate leads: it reads the
 * BeamParam, moves the line's points, casts rays segment by segment, then pushes size, colour and
 * power into the ScaleWiggle, GeroBeamHit and ShotParticleEmitter it found at start. Those parts
 * act on the pushed values in their own updates. Setting bEnd on the BeamParam makes the beam thin
 * out and ask for its own removal. Most steps advance by frame, not by elapsed time.
 */
#include "effects/gero_beam.h"
#include "platform/core/fields.h"

#include "platform/physics/physics.h"

namespace game {

namespace {
eng::Renderer* rendererOf(const eng::Ref<eng::GameObject>& o) {
    return o ? o->getComponent<eng::Renderer>() : nullptr;
}
} // namespace

// ---------------------------------------------------------------- GeroBeam

void GeroBeam::onStart() {
    BP = getComponent<BeamParam>();
    LRSize = kPoints;
    NowLength = 0;
    LR = getComponent<eng::LineRenderer>();
    if (LR) LR->setPositionCount(LRSize);
    if (eng::GameObject* o = gameObject().find("GeroBeamHit"))
        HitObj = o->getComponent<GeroBeamHit>();
    if (eng::GameObject* o = gameObject().find("ShotParticle_Emitter"))
        SHP_Emitter = o->getComponent<ShotParticleEmitter>();
    Flash = gameObject().find("BeamFlash");
    // With the whole history set to the current forward axis, the beam starts out straight.
    F_Vec.fill(transform().forward());
    if (Flash) FlashSize = Flash->transform().localScale().x;
}

void GeroBeam::onUpdate() {
    hit_ = false;
    if (!BP) return;
    if (BP->bEnd) {
        BP->Scale *= 0.9f;
        if (!SHP_Emitter) return;
        SHP_Emitter->ShotPower = 0;
        // The drawn width is Width times Scale and both shrink by a tenth, so it falls to 0.81 of
        // itself each frame. From a Width of 10 it takes 66 frames to get under 0.01.
        Width *= 0.9f;
        // Asking again later could only name a later time, so once is enough.
        if (Width < 0.01f && destroyDue_ < 0) {
            engine().destroy(gameObject(), 2);
            destroyDue_ = engine().time().time + 2;
        }
    } else {
        if (!SHP_Emitter) return;
        SHP_Emitter->ShotPower = 1;
    }

    // NowLength is a fraction of MaxLength. It grows by AddLength each frame, and a hit below
    // pulls it back, so the beam keeps probing one step past the surface and grows on when that
    // surface moves away.
    NowLength = std::min(NowLength + AddLength, 1.0f);

    if (!LR) return;
    LR->startWidth = Width * BP->Scale;
    LR->endWidth = Width * BP->Scale;
    LR->startColor = BP->BeamColor;
    LR->endColor = BP->BeamColor;

    MaxLength = BP->MaxLength;

    eng::Transform& tr = transform();
    // Runs from the far end down so that each entry is copied before it is overwritten; the other
    // way round, one direction would spread through the whole array.
    for (int k = LRSize - 1; k >= 1; --k)
        F_Vec[static_cast<std::size_t>(k)] = F_Vec[static_cast<std::size_t>(k - 1)];
    F_Vec[0] = tr.forward();

    const eng::Vec3 origin = tr.position();
    // Length of one segment: a MaxLength of 32 over 16 points gives 2.
    const float c = MaxLength / static_cast<float>(LRSize);
    eng::Vec3 sum;
    for (int k = 0; k < LRSize; ++k) {
        // Set before sum grows, so point 0 sits on the muzzle and point k lies k past directions
        // further on.
        LR->setPosition(k, origin + sum * c);
        sum += F_Vec[static_cast<std::size_t>(k)];
    }

    // The same length counted in segments: a fraction of 0.5 is 8 of 16.
    NowLengthGlobal = NowLength * static_cast<float>(LRSize);

    if (!HitObj) return;
    if (Width >= 0.01f) {
        const std::uint32_t mask = beamRayMask(engine());
        eng::PhysicsWorld& physics = eng::PhysicsWorld::of(engine());
        sum = {};
        for (int i = 0; i < LRSize; ++i) {
            const eng::Vec3 start = origin + sum * c;
            const eng::Vec3 dir = F_Vec[static_cast<std::size_t>(i)];
            sum += dir;
            // The share of segment i the beam has reached. At 2.5 segments, the first two give 1,
            // the third 0.5, and the fourth is negative and ends the loop.
            float covered = std::min(NowLengthGlobal - static_cast<float>(i), 1.0f);
            if (covered <= 0) break;
            eng::RaycastHit hit;
            if (physics.raycast(start, dir, hit, c * covered, mask)) {
                // Whole segments before this one plus the distance into it. With c at 2, a hit 1
                // unit into segment 3 gives (6 + 1) / 32, about 0.22.
                NowLength = (c * static_cast<float>(i) + hit.distance) / MaxLength;
                eng::Transform& h = HitObj->transform();
                h.setPosition(start + dir * hit.distance);
                // Faces back toward the shooter.
                h.setRotation(eng::Quat::angleAxis(180, tr.up()) * tr.rotation());
                hit_ = true;
                break;
            }
        }
    }

    if (!Flash) return;
    auto* wiggle = Flash->getComponent<ScaleWiggle>();
    if (!wiggle) return;
    // Follows Width, so the muzzle flash shrinks with an ending beam. The wiggle uses the new
    // DefScale when it next picks a target.
    float flash = FlashSize * Width * 5;
    wiggle->DefScale = {flash, flash, flash};

    HitObj->SetViewPat(hit_ && !BP->bEnd);

    eng::Material& m = LR->material();
    // The scroll offset falls by 0.5 x AnimationSpd per frame since the application started.
    m.setFloat("_AddTex",
               static_cast<float>(engine().time().frameCount) * -0.05f * BP->AnimationSpd * 10);
    m.setFloat("_BeamLength", NowLength);

    const eng::Color doubled = BP->BeamColor * 2;
    eng::Renderer* flashRenderer = rendererOf(Flash);
    if (!flashRenderer) return;
    flashRenderer->material().setColor("_Color", doubled);
    // The emitter is known to exist here, since both branches at the top return without one.
    SHP_Emitter->col = doubled;
    HitObj->col = doubled;
}

GAME_COMPONENT(GeroBeam) {
    t.field("HitEffect", &GeroBeam::HitEffect)
        .field("MaxLength", &GeroBeam::MaxLength)
        .field("AddLength", &GeroBeam::AddLength)
        .field("Width", &GeroBeam::Width)
        .field("NowLengthGlobal", &GeroBeam::NowLengthGlobal);
}

// ---------------------------------------------------------------- GeroBeamHit

void GeroBeamHit::onStart() {
    col = {1, 1, 1, 1};
    ParticleA = gameObject().find("GeroParticleA");
    ParticleB = gameObject().find("GeroParticleB");
    HitFlash = gameObject().find("BeamFlash");
    // The template's rates are kept for SetViewPat; the effect starts silent.
    if (ParticleA) PatA = ParticleA->getComponent<eng::ParticleSystem>();
    if (!PatA) return;
    // The rate must be read before it is set to 0, or SetViewPat would have nothing to bring back.
    PatA_rate = PatA->emissionRate;
    PatA->emissionRate = 0;
    if (ParticleB) PatB = ParticleB->getComponent<eng::ParticleSystem>();
    if (!PatB) return;
    PatB_rate = PatB->emissionRate;
    PatB->emissionRate = 0;
    if (eng::Renderer* r = rendererOf(HitFlash)) r->setEnabled(false);
}

void GeroBeamHit::onUpdate() {
    if (!PatA || !PatB) return;
    PatA->startColor = col;
    PatB->startColor = col;
    // The beam hands over a col that is already doubled, so a BeamColor channel of 0.2 arrives as
    // 0.4 and the flash gets 0.6.
    if (eng::Renderer* r = rendererOf(HitFlash)) r->material().setColor("_Color", col * 1.5f);
}

void GeroBeamHit::SetViewPat(bool b) {
    // Once shown, the hit effect stays on until the beam goes.
    if (!b) return;
    if (!PatA || !PatB) return;
    PatA->emissionRate = PatA_rate;
    PatB->emissionRate = PatB_rate;
    if (eng::Renderer* r = rendererOf(HitFlash)) r->setEnabled(true);
}

GAME_COMPONENT(GeroBeamHit) {
    t.field("col", &GeroBeamHit::col).method("SetViewPat", &GeroBeamHit::SetViewPat);
}

// ---------------------------------------------------------------- ShotParticleEmitter

void ShotParticleEmitter::onStart() {
    ShotPower = 0;
    Rld = 0;
}

void ShotParticleEmitter::onUpdate() {
    // A whole RldTime of 2 fires every third frame: the counter goes 2, 1, 0 and fires at -1.
    Rld -= 1;
    if (Rld >= 0) return;
    // The countdown keeps falling while off, so the next non-zero power fires at once.
    if (ShotPower == 0) return;
    Rld = RldTime;
    if (ShotPower < 0) return;
    if (!ShotParticle) return;

    eng::Transform& tr = transform();
    eng::Random& rnd = engine().random();
    // Zero is included, so a power of 1 makes two streaks and a power of 0.5 makes one.
    for (float n = ShotPower; n >= 0; n -= 1) {
        // Centres the spread on zero: with a Disturbance of 10, a random value of 0.75 gives 7.5 -
        // 5 = 2.5 degrees.
        float a1 = rnd.value() * Disturbance + Disturbance * -0.5f;
        float a2 = rnd.value() * Disturbance + Disturbance * -0.5f;
        eng::Quat rot = eng::Quat::angleAxis(a1, tr.right()) * eng::Quat::angleAxis(a2, tr.up());
        eng::GameObject* streak = engine().instantiate(ShotParticle, eng::Vec3{}, rot);
        if (!streak) return;
        if (auto* line = streak->getComponent<eng::LineRenderer>()) {
            line->startColor = col;
            line->endColor = col;
        }
        streak->setParent(gameObject().parent(), true);
    }
}

GAME_COMPONENT(ShotParticleEmitter) {
    t.field("ShotParticle", &ShotParticleEmitter::ShotParticle)
        .field("ShotPower", &ShotParticleEmitter::ShotPower)
        .field("Disturbance", &ShotParticleEmitter::Disturbance)
        .field("RldTime", &ShotParticleEmitter::RldTime)
        .field("col", &ShotParticleEmitter::col);
}

// ---------------------------------------------------------------- ShotParticle_Scale

void ShotParticle_Scale::onStart() {
    LR = getComponent<eng::LineRenderer>();
    width = 1;
    length = 0;
    time = 0;
    // Taken once, as a direction relative to the parent; draw turns it by the parent's rotation
    // each time, so a streak follows the turning beam.
    forwad = transform().forward();
    draw();
}

void ShotParticle_Scale::onUpdate() {
    draw();
    // The share lost grows with time squared: nothing at first, a quarter of what is left at time
    // 0.5, and all of it once time reaches 1, after about 20 frames.
    width = width + (0 - width) * std::min(time * time, 1.0f);
    length += 0.1125f;
    time += 0.05f;
}

void ShotParticle_Scale::draw() {
    eng::GameObject* p = gameObject().parent();
    if (!p || !LR) return;
    const eng::Transform& pt = p->transform();
    eng::Vec3 v = pt.rotation() * forwad;
    eng::Vec3 scale = pt.localScale();
    eng::Vec3 from = pt.position();
    LR->setPosition(0, from);
    LR->setPosition(1, from + (v * scale.z) * length);
    LR->startWidth = scale.x * width;
    LR->endWidth = scale.x * width;
}

GAME_COMPONENT(ShotParticle_Scale) {}

// ---------------------------------------------------------------- ScaleWiggle

void ScaleWiggle::onStart() {
    DefScale = TgtScale = PrevScale = transform().localScale();
    // A finished TgtTime makes the first update pick a target.
    TgtTime = 1;
}

void ScaleWiggle::onUpdate() {
    eng::Transform& tr = transform();
    if (TgtTime >= 1) {
        TgtTime = 0;
        float r = engine().random().value() * MaxWiggle;
        eng::Vec3 w = DefScale * r;
        // Works out as DefScale plus half of w: a DefScale of 2 with r at 0.5 gives w = 1 and a
        // target of 2.5. Starting from the current scale avoids a jump when targets change.
        TgtScale = w + (DefScale + w * -0.5f);
        PrevScale = tr.localScale();
    } else {
        TgtTime += WiggleSpd;
    }
    tr.setLocalScale(PrevScale + (TgtScale - PrevScale) * eng::clamp01(TgtTime));
}

GAME_COMPONENT(ScaleWiggle) {
    t.field("MaxWiggle", &ScaleWiggle::MaxWiggle)
        .field("WiggleSpd", &ScaleWiggle::WiggleSpd)
        .field("DefScale", &ScaleWiggle::DefScale);
}

} // namespace game
