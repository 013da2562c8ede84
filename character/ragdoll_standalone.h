#pragma once
// A humanoid body that is not one of the kit's characters but takes hits and
// falls as a ragdoll like one, and the component on each body part that
// reports the part's contacts to the body's root.
#include "platform/core/engine.h"
#include "platform/kit/character.h"
#include "platform/kit/melee_types.h"
#include "platform/kit/ragdoll.h"

namespace eng {
class Rigidbody;
class CapsuleCollider;
} // namespace eng

namespace game {

using RagdollCollision = eng::RagdollCollision;

class RagdollStandalone : public eng::Component,
                          public eng::ICharacter,
                          public eng::RagdollCharacter {
public:
    // ---- character interface
    float startingHealth() const override { return startHealth; }
    float currentHealth() const override { return currentHealth_; }
    void setCurrentHealth(float h) { currentHealth_ = h; }
    bool ragdolled() const override { return ragdolled_; }
    void setRagdolled(bool r) { ragdolled_ = r; }
    // Asks the kit's ragdoll on this object to take over.
    void ActivateRagdoll() override;
    void EnableRagdoll() override;
    void RagdollGettingUp() override;
    void ResetRagdoll() override;

    void onStart() override;
    void TakeDamage(const eng::Damage& damage);

    // For the scene registration of the private start value.
    static float RagdollStandalone::*startHealthField() { return &RagdollStandalone::startHealth; }

private:
    float startHealth = 100;
    float currentHealth_ = 100;
    bool ragdolled_ = false;
    eng::Ref<eng::Rigidbody> _rigidbody;
    eng::Ref<eng::CapsuleCollider> _capsuleCollider;
};

// On each body part with a collider.
class CollisionMessage : public eng::Component {
public:
    eng::Ref<eng::GameObject> root; // found on start

    void onStart() override;
    void onCollisionEnter(const eng::Collision& collision) override;
};

} // namespace game
