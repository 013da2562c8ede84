#pragma once
// The shooter that fires light and heavy beams, the expanding wave ring drawn
// on a generated strip mesh, and the pop-and-fade flash.
#include "effects/beam.h"
#include "platform/audio/audio_clip.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"

namespace game {

class MultiShooter : public eng::Component {
public:
    eng::TemplateRef Shot1; // light beam
    eng::TemplateRef Shot2; // heavy beam
    eng::TemplateRef Wave;
    float Disturbance = 0; // kept with the scene; no operation reads it
    int ShotType = 0;      // kept with the scene; no operation reads it
    // Heard at the muzzle: a light beam's shot, the heavy beam's charge (timed
    // to end as the beam comes out) and its release.
    eng::AudioClipPtr beamClip;
    eng::AudioClipPtr chargeClip;
    eng::AudioClipPtr fireClip;

    void onStart() override;
    void beamshot();
    void gerobeamshot();
    void startbeam();
    void stopbeam();
    void charge();

    eng::GameObject* nowShot() const { return NowShot.get(); }

private:
    BeamParam* ownParam(const char* operation);
    // A wave ring at the muzzle in the shooter's colour; false when it cannot be made.
    bool makeWave(const BeamParam& param, float scale);
    void play(const eng::AudioClipPtr& clip);

    eng::Ref<eng::GameObject> NowShot;
};

// Builds a strip of SplitMesh quads once, as the object's shared mesh.
class Create_MyLineMesh : public eng::Component {
public:
    int SplitMesh = 1;

    void onStart() override;

    // The strip: 4 x S vertices in rows z = 0 ... 2S - 1, triangles over rows 0 ... S.
    static std::shared_ptr<eng::Mesh> build(int splitMesh);

private:
    std::shared_ptr<eng::Mesh> mesh;
};

// Bends its object's mesh into a ring of inner radius InSize x OutSize every frame.
class BM_WaveEffect : public eng::Component {
public:
    float InSize = 0;
    float OutSize = 1;
    float Height = 0;

    void onUpdate() override;
    // The ring shape applied to `vertices` (pairs of inner and outer points).
    void shape(std::vector<eng::Vec3>& vertices) const;
};

// Spins and widens the ring, then thins and removes it once its life passes 1.
class BeamWave : public eng::Component {
public:
    eng::Color col{0.5f, 0.5f, 0.5f, 0.5f};
    float RotateSpd = 3;
    float AnmSpd = 2;
    float AnmTime = 0;
    float MaxScale = 1;

    void onStart() override;
    void onUpdate() override;

private:
    eng::Ref<BM_WaveEffect> wave_;
    float DefOutSize = 0;
};

// Pops up, sinks to half and fades out; drives the light on its object.
class Flash : public eng::Component {
public:
    float MaxSize = 1;
    float AnimationSpd = 0.1f;

    void onStart() override;
    void onUpdate() override;

private:
    float NowAnm = 0;
    float t = 0;
    eng::Ref<eng::Light> pl;
};

class ShotBase : public eng::Component {
public:
    bool bEnd = false;
};

} // namespace game
