#pragma once
// The kit's ragdoll: on "ActivateRagdoll" the body's limbs (child rigid
// bodies) fall freely; once they have settled and lain for `lyingTime`, a
// body with health left gets up over `getUpTime`. When the limbs are bone
// objects of a posed animator, they fall from the pose of that moment, the
// skinned body follows them while limp and getting up blends from the lying
// pose back into the animation; otherwise the animator stops while limp and
// the limbs blend back to their rest places. Characters
// that take part implement RagdollCharacter and are told at each moment.
//
// Receives "ActivateRagdoll" and "OnRagdollCollisionEnter" (RagdollCollision);
// the second plays `collisionSound` for impacts above 1 m/s at volume
// impact × 0.05.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"

#include <vector>

namespace eng {

class Rigidbody;
class Animator;
struct Collision;

// One body part's contact, forwarded to the body's root.
class RagdollCollision {
public:
    RagdollCollision(GameObject* sender, const Collision* collision);
    GameObject* Sender() const { return sender; }
    const Collision* getCollision() const { return collision; }
    float ImpactForce() const { return impactForce; }

private:
    GameObject* sender;
    const Collision* collision;
    float impactForce = 0;
};

// What the ragdoll tells the character it belongs to.
class RagdollCharacter {
public:
    virtual ~RagdollCharacter() = default;
    virtual void EnableRagdoll() = 0;    // the limbs take over
    virtual void RagdollGettingUp() = 0; // the body starts to get up
    virtual void ResetRagdoll() = 0;     // back under animation
};

class Ragdoll : public Component {
public:
    AudioClipPtr collisionSound;
    float settleSpeed = 0.2f; // limbs slower than this (m/s) have settled
    float maxFallTime = 4;    // seconds before the limbs count as settled anyway
    float lyingTime = 1.5f;
    float getUpTime = 0.5f;

    void onLoad() override;

    void ActivateRagdoll();
    void OnRagdollCollisionEnter(const RagdollCollision& c);

    enum class Phase { Animated, Falling, Lying, GettingUp };
    Phase phase() const { return phase_; }
    std::size_t limbCount() const { return limbs_.size(); }
    int soundsPlayed() const { return soundsPlayed_; }

private:
    struct Limb {
        Ref<Rigidbody> body;
        Vec3 restPosition; // local pose under animation
        Quat restRotation;
    };
    Task fall();
    void finishGettingUp();
    void setLimbsFree(bool free);
    bool settled() const;
    RagdollCharacter* character() const;
    bool hasHealth() const;

    std::vector<Limb> limbs_;
    Ref<Animator> animator_;
    Phase phase_ = Phase::Animated;
    bool posed_ = false; // the animator poses the limbs (they are its bone objects)
    int soundsPlayed_ = 0;
};

} // namespace eng
