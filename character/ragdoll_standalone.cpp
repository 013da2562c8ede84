/*
 * Keeps health and ragdoll state for a body that is hit, and passes contacts on its parts up to
 * the root. A hit lowers the health and may send the message that starts the ragdoll;
 * EnableRagdoll and RagdollGettingUp then switch the main capsule and rigid body off and on again.
 * ResetRagdoll alone clears the flag among these steps.
 */
#include "character/ragdoll_standalone.h"
#include "platform/core/fields.h"

#include "platform/kit/damage_listener.h"

#include "platform/anim/animator.h"
#include "platform/physics/physics.h"

namespace game {

namespace {
const eng::Msg kActivateRagdoll{"ActivateRagdoll"};
const eng::Msg kOnRagdollCollisionEnter{"OnRagdollCollisionEnter"};
} // namespace

GAME_COMPONENT(RagdollStandalone) {
    // The start value is private, so its member pointer comes from the class's own accessor.
    t.field("startHealth", RagdollStandalone::startHealthField())
        .method("TakeDamage", &RagdollStandalone::TakeDamage);
}

GAME_COMPONENT(CollisionMessage) {
    t.field("root", &CollisionMessage::root);
}

void RagdollStandalone::onStart() {
    currentHealth_ = startHealth;
    if (auto* a = getComponent<eng::Animator>())
        a->updateMode = eng::AnimatorUpdateMode::AnimatePhysics;
    _rigidbody.reset(getComponent<eng::Rigidbody>());
    _capsuleCollider.reset(getComponent<eng::CapsuleCollider>());
}

void RagdollStandalone::TakeDamage(const eng::Damage& damage) {
    // Not clamped: a hit of 30 at health 20 leaves -10, so readers should test for zero or less.
    currentHealth_ -= static_cast<float>(damage.value);
    // Its health bar and hit feedback hear of the loss.
    if (damage.value > 0) eng::notifyDamage(gameObject(), static_cast<float>(damage.value));
    if (damage.activeRagdoll) gameObject().sendMessage(kActivateRagdoll.id);
}

void RagdollStandalone::ActivateRagdoll() {
    gameObject().sendMessage(kActivateRagdoll.id);
}

void RagdollStandalone::EnableRagdoll() {
    ragdolled_ = true;
    // The main capsule and body stand aside while the parts fall: without collision, gravity or
    // response to forces they can't disturb them. RagdollGettingUp must undo all three settings.
    if (_capsuleCollider) _capsuleCollider->setEnabled(false);
    if (_rigidbody) {
        _rigidbody->useGravity = false;
        _rigidbody->isKinematic = true;
    }
}

void RagdollStandalone::RagdollGettingUp() {
    if (_rigidbody) {
        _rigidbody->useGravity = true;
        _rigidbody->isKinematic = false;
    }
    if (_capsuleCollider) _capsuleCollider->setEnabled(true);
}

void RagdollStandalone::ResetRagdoll() {
    ragdolled_ = false;
}

void CollisionMessage::onStart() {
    root.reset(&gameObject().root());
}

void CollisionMessage::onCollisionEnter(const eng::Collision& collision) {
    // The root is set on start, so a contact before that is dropped.
    if (!root) return;
    RagdollCollision rc(&gameObject(), &collision);
    root->sendMessage(kOnRagdollCollisionEnter.id, eng::MsgArg::of(rc));
}

} // namespace game
