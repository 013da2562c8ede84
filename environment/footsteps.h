#pragma once
// Footsteps: foot triggers that name the surface under a foot, sound surfaces
// that play one of their clips without repeating the last one, self-removing
// sound objects and step marks left on the ground.
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/kit/footstep.h"

#include <cstdint>
#include <string>
#include <vector>

namespace eng {
class Collider;
class AudioSource;
} // namespace eng

namespace game {

using FootStepObject = eng::FootStepObject;

// Hands out 0 … len−1 in shuffled passes; a pass never starts with the value
// the previous pass ended on (up to ten shuffles).
class FisherYatesRandom {
public:
    int Next(int len, eng::Random& rng);

private:
    void shuffle(eng::Random& rng);
    std::vector<int> randomIndices;
    int randomIndex = 0;
    int prevValue = -1;
};

// On each foot, with the foot's collider.
class FootStepTrigger : public eng::FootStepSensor {
public:
    eng::Collider* trigger() override;

    void onStart() override;
    void onTriggerEnter(eng::Collider& other) override;

protected:
    eng::Ref<eng::Collider> _trigger;
    eng::Ref<eng::FootStep> _fT;
};

enum class StepHandleType { materialName = 0, textureName = 1 };

// On level objects: which material slot, and whether its name or its main
// texture's name, names the surface.
class FootStepHandler : public eng::Component {
public:
    StepHandleType stepHandleType = StepHandleType::materialName;
    int material_ID() const { return materialIndex; }
    void setMaterialIndex(int i) { materialIndex = i; }

    // For the scene registration of the private slot number.
    static int FootStepHandler::*materialIndexField() { return &FootStepHandler::materialIndex; }

private:
    int materialIndex = 0;
};

// The temporary object a step sound plays from; it goes once the sound ends.
class AudioSurfaceControl : public eng::Component {
public:
    void onLoad() override;
    void onUpdate() override;

    void PlayOneShot(const eng::AudioClipPtr& clip);
    void setOutputAudioMixerGroup(const std::string& group);
    bool working() const { return isWorking; }

private:
    eng::AudioSource* audioSource();
    eng::Ref<eng::AudioSource> source;
    bool isWorking = false;
};

// A sound surface, kept as a template and shared by everyone who steps on it.
class AudioSurface : public eng::FootStepSurface {
public:
    std::string audioMixerGroup; // output group name; empty: none
    std::vector<std::string> TextureOrMaterialNames;
    std::vector<eng::AudioClipPtr> audioClips;
    eng::TemplateRef particleObject;

    const std::vector<std::string>& surfaceNames() const override { return TextureOrMaterialNames; }
    void PlayRandomClip(const FootStepObject& footStepObject) override;

private:
    FisherYatesRandom randomSource;
};

// On a surface's particle template: leaves a mark where the step met ground.
class InstantiateStepMark : public eng::Component {
public:
    eng::TemplateRef stepMark;
    std::uint32_t stepLayer = 0;
    float timeToDestroy = 5;

    void StepMark(eng::Transform* foot);
};

} // namespace game

template <> struct eng::EnumNames<game::StepHandleType> {
    static const std::vector<std::pair<game::StepHandleType, const char*>>& list();
};
