/*
 * Lets a body go limp and brings it back to its feet. Limb bodies are kinematic while animated;
 * ActivateRagdoll frees them and starts the fall() coroutine, which waits for rest, lets the body
 * lie, and raises it if it still has health. Getting up either fades back into the animator's pose
 * or blends the limbs to the local poses stored by onLoad. phase_ marks the stage and keeps a
 * second activation out until finishGettingUp.
 */
#include "platform/kit/ragdoll.h"
#include "platform/core/fields.h"

#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/kit/character.h"
#include "platform/physics/physics.h"

#include <algorithm>

namespace eng {

GAME_COMPONENT(Ragdoll) {
    t.field("collisionSound", &Ragdoll::collisionSound)
        .field("settleSpeed", &Ragdoll::settleSpeed)
        .field("maxFallTime", &Ragdoll::maxFallTime)
        .field("lyingTime", &Ragdoll::lyingTime)
        .field("getUpTime", &Ragdoll::getUpTime)
        .method("ActivateRagdoll", &Ragdoll::ActivateRagdoll)
        .method("OnRagdollCollisionEnter", &Ragdoll::OnRagdollCollisionEnter);
}

// The force is really the relative speed of the contact, with no mass in it; without a collision
// it is 0.
RagdollCollision::RagdollCollision(GameObject* sender_, const Collision* collision_)
    : sender(sender_), collision(collision_),
      impactForce(collision_ ? collision_->relativeVelocity.length() : 0) {}

// Must run while the body is in its normal pose, because the local poses stored here are where
// getting up ends. The object's own Rigidbody is not a limb and is left alone.
void Ragdoll::onLoad() {
    animator_.reset(getComponent<Animator>());
    limbs_.clear();
    Rigidbody* own = getComponent<Rigidbody>();
    for (Rigidbody* rb : gameObject().getComponentsInChildren<Rigidbody>(true)) {
        if (rb == own) continue;
        Transform& t = rb->transform();
        limbs_.push_back({Ref<Rigidbody>(rb), t.localPosition(), t.localRotation()});
    }
    setLimbsFree(false);
}

// Goes through the components by cast, since the interface is not itself a component type; the
// first match is used.
RagdollCharacter* Ragdoll::character() const {
    for (const auto& c : gameObject().components())
        if (auto* r = dynamic_cast<RagdollCharacter*>(c.get())) return r;
    return nullptr;
}

bool Ragdoll::hasHealth() const {
    for (const auto& c : gameObject().components())
        if (auto* ch = dynamic_cast<ICharacter*>(c.get())) return ch->currentHealth() > 0;
    // With no character to ask, the body counts as healthy and gets up again.
    return true;
}

void Ragdoll::setLimbsFree(bool free) {
    for (Limb& l : limbs_)
        if (Rigidbody* rb = l.body.get()) {
            rb->isKinematic = !free;
            rb->useGravity = free;
        }
}

// One limb faster than settleSpeed is enough to say no; a body with no limbs is at rest at once.
bool Ragdoll::settled() const {
    for (const Limb& l : limbs_)
        if (Rigidbody* rb = l.body.get())
            if (rb->velocity().length() > settleSpeed) return false;
    return true;
}

void Ragdoll::ActivateRagdoll() {
    if (phase_ != Phase::Animated) return;
    if (RagdollCharacter* c = character()) c->EnableRagdoll();
    // A posed body's limbs are its bone objects: they fall from the pose of this
    // moment and the skinned body follows them. Without clips the animator stops.
    posed_ = animator_ && animator_->clipSet() && animator_->drivenBoneCount() > 0;
    if (posed_)
        animator_->setFollowBones(true);
    else if (animator_)
        animator_->setEnabled(false);
    // Freed only after the animator has let go of the bones, so the two don't both move them.
    setLimbsFree(true);
    phase_ = Phase::Falling;
    stopAllCoroutines();
    startCoroutine(fall());
}

Task Ragdoll::fall() {
    // Give the limbs a step to start moving before asking whether they rest.
    co_await NextFrame{};
    float fallen = 0;
    // The time limit ends the fall even if a limb keeps twitching or sliding.
    while (fallen < maxFallTime && !settled()) {
        co_await NextFrame{};
        fallen += engine().deltaTime();
    }
    phase_ = Phase::Lying;
    co_await WaitSeconds{lyingTime};
    // A body without health stays down.
    if (!hasHealth()) co_return;

    phase_ = Phase::GettingUp;
    if (RagdollCharacter* c = character()) c->RagdollGettingUp();
    // Stand the body up where its first limb (the hips) came to rest; the limbs
    // stay where they lie.
    if (!limbs_.empty())
        if (Rigidbody* hips = limbs_.front().body.get()) {
            // World poses are saved because the limbs sit below this object and would be carried
            // along when it moves.
            std::vector<std::pair<Vec3, Quat>> lying;
            for (Limb& l : limbs_)
                if (Rigidbody* rb = l.body.get())
                    lying.emplace_back(rb->transform().position(), rb->transform().rotation());
            Vec3 at = hips->transform().position();
            Vec3 p = transform().position();
            Vec3 worldOffset = transform().transformVector(limbs_.front().restPosition);
            // Only x and z follow the hips; the height stays. Hips at x 5 with a rest offset of
            // 0.2 put the body at 4.8.
            transform().setPosition({at.x - worldOffset.x, p.y, at.z - worldOffset.z});
            std::size_t k = 0;
            for (Limb& l : limbs_)
                if (Rigidbody* rb = l.body.get()) {
                    rb->transform().setPosition(lying[k].first);
                    rb->transform().setRotation(lying[k].second);
                    // Advances only for limbs that still have a body, matching how `lying` was
                    // filled.
                    ++k;
                }
        }
    if (posed_ && animator_) {
        // Back under animation, blending out of the pose the body lies in.
        setLimbsFree(false);
        // The limbs are kinematic again by now, so physics no longer pulls at the bones the
        // animator takes over.
        animator_->setFollowBones(false);
        animator_->fadeFromBones(getUpTime);
        float t = 0;
        while (t < getUpTime) {
            co_await NextFrame{};
            t += engine().deltaTime();
        }
        finishGettingUp();
        co_return;
    }
    // Has an entry for every limb, even one whose body is gone, so that index i fits both lists.
    std::vector<std::pair<Vec3, Quat>> from;
    for (Limb& l : limbs_)
        if (Rigidbody* rb = l.body.get())
            from.emplace_back(rb->transform().localPosition(), rb->transform().localRotation());
        else
            from.emplace_back(l.restPosition, l.restRotation);
    setLimbsFree(false);
    float t = 0;
    while (t < getUpTime) {
        co_await NextFrame{};
        t += engine().deltaTime();
        // Capped at 1 because the last frame overshoots: 1.02 of 1 second would otherwise carry
        // limbs past their rest pose.
        float k = getUpTime > 0 ? std::min(1.0f, t / getUpTime) : 1.0f;
        for (std::size_t i = 0; i < limbs_.size(); ++i)
            if (Rigidbody* rb = limbs_[i].body.get()) {
                rb->transform().setLocalPosition(lerp(from[i].first, limbs_[i].restPosition, k));
                rb->transform().setLocalRotation(slerp(from[i].second, limbs_[i].restRotation, k));
            }
    }
    // Sets the exact rest pose, also when getUpTime is 0 and the loop above never ran.
    for (Limb& l : limbs_)
        if (Rigidbody* rb = l.body.get()) {
            rb->transform().setLocalPosition(l.restPosition);
            rb->transform().setLocalRotation(l.restRotation);
        }
    if (animator_) animator_->setEnabled(true);
    finishGettingUp();
}

void Ragdoll::finishGettingUp() {
    // Set before the characters are told, so they find the body already back in its animated
    // state.
    phase_ = Phase::Animated;
    if (RagdollCharacter* c = character()) {
        c->ResetRagdoll();
    } else {
        // A kit character keeps its own flag; it is back on its feet now.
        for (const auto& comp : gameObject().components())
            if (auto* ch = dynamic_cast<ICharacter*>(comp.get())) ch->ResetRagdoll();
    }
}

void Ragdoll::OnRagdollCollisionEnter(const RagdollCollision& c) {
    // Contacts at speed 1 or less are silent. Above that the volume grows with speed: 10 plays at
    // 0.5.
    if (!collisionSound || c.ImpactForce() <= 1) return;
    AudioSource* src = getComponent<AudioSource>();
    if (!src) {
        src = gameObject().addComponent<AudioSource>();
        // A source made here on demand must not start playing by itself.
        src->playOnAwake = false;
    }
    src->playOneShot(collisionSound, c.ImpactForce() * 0.05f);
    ++soundsPlayed_;
}

} // namespace eng
