#pragma once
// The character's footstep component: it takes the step records its feet
// report, names terrain steps after the terrain texture under the foot,
// ignores a foot that steps twice in a row and hands the step to the first
// surface whose names occur in the step's name (or to the default surface).
//
// Foot triggers and surfaces are game classes; the kit sees them through the
// two bases below.
#include "platform/core/engine.h"

#include <string>
#include <vector>

namespace eng {

class Collider;

// One step: which foot, and the name of what it stepped on (empty for
// terrain until the footstep component fills in the texture's name).
struct FootStepObject {
    std::string name;
    Transform* sender = nullptr;
    FootStepObject(Transform* sender, std::string name) : name(std::move(name)), sender(sender) {}
};

// A foot's trigger volume as the footstep component sees it.
class FootStepSensor : public Component {
public:
    virtual Collider* trigger() = 0;
    // The character's own colliders, which a foot never steps on.
    bool ignores(const Collider& c) const;
    void setIgnored(std::vector<Ref<Collider>> own) { ignored_ = std::move(own); }

private:
    std::vector<Ref<Collider>> ignored_;
};

// A sound surface: the names that select it and how it plays a step.
class FootStepSurface : public Component {
public:
    virtual const std::vector<std::string>& surfaceNames() const = 0;
    virtual void PlayRandomClip(const FootStepObject& step) = 0;
};

class FootStep : public Component {
public:
    // Surfaces are shared templates: one surface serves every character.
    TemplateComponent<FootStepSurface> defaultSurface;
    std::vector<TemplateComponent<FootStepSurface>> customSurfaces;
    Ref<FootStepSensor> leftFootTrigger;
    Ref<FootStepSensor> rightFootTrigger;

    void onStart() override;

    // A foot touched terrain: the step takes the name of the dominant texture there.
    void stepOnTerrain(const FootStepObject& step);
    // A foot touched a mesh whose surface name the foot worked out.
    void stepOnMesh(const FootStepObject& step);

    // The first custom surface with a name that occurs in `stepName`
    // (case-sensitive, list order), else the default surface; null for none.
    FootStepSurface* surfaceFor(const std::string& stepName) const;

private:
    void play(const FootStepObject& step);
    Transform* lastFoot_ = nullptr;
    std::weak_ptr<char> lastFootAlive_;
};

// Lifts the feet in turn while the character covers ground, for bodies
// without animated legs: each foot rises by `liftHeight` once per stride, so
// its trigger leaves the ground and steps down on it again.
class StrideFeet : public Component {
public:
    Ref<GameObject> leftFoot;
    Ref<GameObject> rightFoot;
    float strideLength = 0.7f; // metres covered per step of one foot
    float liftHeight = 0.15f;

    void onStart() override;
    void onUpdate() override;

    float phase() const { return phase_; }

private:
    Vec3 last_;
    float leftRest_ = 0, rightRest_ = 0;
    float phase_ = 0; // steps taken, fractional
};

} // namespace eng
