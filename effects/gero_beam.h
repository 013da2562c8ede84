#pragma once
// The heavy beam: a thick 16-point beam that trails behind a turning shooter,
// with its hit effect, muzzle sparks and muzzle flash.
#include "effects/beam.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"

#include <array>

namespace game {

class GeroBeamHit;
class ShotParticleEmitter;

class GeroBeam : public eng::Component {
public:
    static constexpr int kPoints = 16;

    eng::TemplateRef HitEffect; // kept with the template; the beam places its child instead
    float MaxLength = 16;
    float AddLength = 0.1f;
    float Width = 10;
    float NowLengthGlobal = 0;

    void onStart() override;
    void onUpdate() override;

    float nowLength() const { return NowLength; }
    // Direction of segment i: the forward axis of i frames ago.
    eng::Vec3 direction(int i) const { return F_Vec[static_cast<std::size_t>(i)]; }
    bool hitThisFrame() const { return hit_; }

private:
    eng::Ref<ShotParticleEmitter> SHP_Emitter;
    float NowLength = 0;
    eng::Ref<eng::LineRenderer> LR;
    std::array<eng::Vec3, kPoints> F_Vec{};
    int LRSize = 0;
    eng::Ref<GeroBeamHit> HitObj;
    eng::Ref<BeamParam> BP;
    eng::Ref<eng::GameObject> Flash;
    float FlashSize = 0;

    bool hit_ = false;
    double destroyDue_ = -1; // game time of the earliest removal asked for, -1 before any
};

// The heavy beam's hit effect: starts hidden, shown by SetViewPat(true).
class GeroBeamHit : public eng::Component {
public:
    eng::Color col{1, 1, 1, 1};

    void onStart() override;
    void onUpdate() override;
    void SetViewPat(bool b);

private:
    eng::Ref<eng::GameObject> ParticleA, ParticleB, HitFlash;
    float PatA_rate = 0, PatB_rate = 0;
    eng::Ref<eng::ParticleSystem> PatA, PatB;
};

// Bursts of spark streaks from the muzzle, counted down in frames.
class ShotParticleEmitter : public eng::Component {
public:
    eng::TemplateRef ShotParticle;
    float ShotPower = 0;
    float Disturbance = 0;
    float RldTime = 2;
    eng::Color col{1, 1, 1, 1};

    void onStart() override;
    void onUpdate() override;

private:
    float Rld = 0;
};

// A spark streak: a two-point line from the muzzle that lengthens and thins.
class ShotParticle_Scale : public eng::Component {
public:
    void onStart() override;
    void onUpdate() override;

    float widthFactor() const { return width; }

private:
    void draw();

    eng::Ref<eng::LineRenderer> LR;
    float width = 1;
    float length = 0;
    float time = 0;
    eng::Vec3 forwad;
};

// Jitters its object's scale around DefScale.
class ScaleWiggle : public eng::Component {
public:
    float MaxWiggle = 1;
    float WiggleSpd = 0.5f;
    eng::Vec3 DefScale{1, 1, 1};

    void onStart() override;
    void onUpdate() override;

    eng::Vec3 target() const { return TgtScale; }

private:
    eng::Vec3 TgtScale, PrevScale;
    float TgtTime = 1;
};

} // namespace game
