#pragma once
// Light beams: the beam values every shot carries, the growing beam line, the
// ray test that stops it and places its hit effect, and the colour copies.
#include "platform/core/engine.h"
#include "platform/render/renderer.h"

namespace game {

class BeamLine;

// The look of a shot. The first four fields are the beam values that shots,
// hit effects and effect parts copy; bEnd and bGero are never copied.
class BeamParam : public eng::Component {
public:
    eng::Color BeamColor{1, 1, 1, 1};
    float AnimationSpd = 0.1f;
    float Scale = 1;
    float MaxLength = 32;
    bool bEnd = false;
    bool bGero = false;

    void onStart() override;
    void SetBeamParam(const BeamParam& param);

    // The BeamParam on the topmost ancestor of `o` (or on `o` itself).
    static BeamParam* ofRoot(eng::GameObject& o);
};

// A straight line growing along its object's forward axis; it thins out and
// removes its object once its life fraction passes 1.
class BeamLine : public eng::Component {
public:
    float MaxLength = 1;
    float StartSize = 1;
    float AnimationSpd = 0.1f;
    eng::Color BeamColor{1, 1, 1, 1};

    void onStart() override;
    void onUpdate() override;

    float GetNowLength() const { return NowLength; }
    // Freezes the length; the width keeps falling until the line ends.
    void StopLength(float length);

    float lifeFraction() const { return NowAnm; }
    bool stopped() const { return bStop; }

private:
    void draw();

    float NowAnm = 0;
    eng::Ref<eng::LineRenderer> line;
    float NowLength = 0;
    bool bStop = false;
};

// Casts a ray along the beam each frame until the line reaches a surface,
// then stops the line there and creates the hit effect once.
class BeamCollision : public eng::Component {
public:
    bool Reflect = false;
    eng::TemplateRef HitEffect;

    void onStart() override;
    void onUpdate() override;

    bool hasHit() const { return bHit; }

private:
    eng::Ref<BeamLine> BL;
    bool bHit = false;
    eng::Ref<BeamParam> BP;
};

// Rays of beams leave out the "NoBeamHit" layer and the built-in layer 2. An
// unknown layer (-1) leaves out layer 31 instead: the shift wraps at 32.
std::uint32_t beamRayMask(int noBeamHitLayer);
std::uint32_t beamRayMask(const eng::Engine& engine);

// Copy the root's beam values into the parts of an effect, once at start.
class GetColor_BeamLine : public eng::Component {
public:
    void onStart() override;
};

class GetColor_Flash : public eng::Component {
public:
    void onStart() override;
};

class GetColor_Particle : public eng::Component {
public:
    void onStart() override;
};

} // namespace game
