/*
 * Keeps a fighter's health, stamina and reaction state and passes it on to the animator. onUpdate
 * runs the timers and mirrors weapon and shield into animator parameters, while onLateUpdate
 * derives the walking speed and swings the hand of bodies without posed clips. An attack takes two
 * steps: startAttack fires the trigger, and OnAttackEnter and OnAttackExit bracket the time in
 * which attacking_ holds. TakeDamage sorts a hit into dodged, blocked or taken and leads to died
 * at zero health when that is allowed; Revive undoes the dead state.
 */
#include "platform/kit/melee_character.h"
#include "platform/core/fields.h"
#include "platform/kit/damage_listener.h"

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
const Msg kTriggerRecoil{"TriggerRecoil"};
const Msg kActivateRagdoll{"ActivateRagdoll"};
const Msg kDropWeapon{"DropWeapon"};
const Msg kDropShield{"DropShield"};
} // namespace

GAME_COMPONENT(MeleeCharacter) {
    using C = MeleeCharacter;
    t.field("maxHealth", &C::maxHealth)
        .field("maxStamina", &C::maxStamina)
        .field("staminaRecovery", &C::staminaRecovery)
        .field("hitReactionTime", &C::hitReactionTime)
        .field("recoilTime", &C::recoilTime)
        .field("destroyAfterDeath", &C::destroyAfterDeath)
        .field("swingArc", &C::swingArc)
        .field("contactDamageTag", &C::contactDamageTag)
        .field("contactDamage", &C::contactDamage)
        .field("dieAtZeroHealth", &C::dieAtZeroHealth)
        .field("swingClips", &C::swingClips)
        .field("blockClip", &C::blockClip)
        .method("TakeDamage", &C::TakeDamage)
        .method("TriggerRecoil", &C::TriggerRecoil)
        .method("OnAttackEnter", &C::OnAttackEnter)
        .method("OnAttackExit", &C::OnAttackExit)
        .method("ActivateRagdoll", &C::ActivateRagdoll)
        .method("ResetRagdoll", &C::ResetRagdoll)
        .method("Revive", &C::Revive);
}

int blockedDamage(int value, float defenseRate) {
    float v = static_cast<float>(value);
    // The cast drops the fraction, in the defender's favour: 15 at a rate of 30 gives 10.5 and so
    // 10.
    return static_cast<int>(v - defenseRate * v / 100.0f);
}

void MeleeCharacter::onLoad() {
    health_ = maxHealth;
    stamina_ = maxStamina;
    animator_.reset(getComponent<Animator>());
}

void MeleeCharacter::onStart() {
    lastPosition_ = transform().position();
    if (!animator_) animator_.reset(getComponent<Animator>());
    if (Animator* a = animator_.get())
        if (Transform* hand = a->getBoneTransform(HumanBodyBones::RightHand)) {
            swingBone_.reset(&hand->gameObject());
            swingRest_ = hand->localRotation();
        }
}

void MeleeCharacter::onLateUpdate() {
    Animator* a = animator_.get();
    // Ground speed for the walk / run blend, from where this frame took the body.
    Vec3 p = transform().position();
    float dt = engine().deltaTime();
    if (dt > 0) {
        // Height is left out, so falling does not count as walking. At 60 frames per second the
        // blend below closes a fifth of the gap each frame (12 / 60).
        float moved = std::hypot(p.x - lastPosition_.x, p.z - lastPosition_.z) / dt;
        // Teleports (a respawn, getting up elsewhere) are not a sprint.
        groundSpeed_ =
            moved > 20 ? 0 : groundSpeed_ + (moved - groundSpeed_) * std::min(1.0f, dt * 12);
        if (a && a->hasParameter("Speed")) a->setFloat("Speed", groundSpeed_);
    }
    lastPosition_ = p;
    GameObject* bone = swingBone_.get();
    // A posed body swings its own hand.
    if (!bone || !a || swingArc == 0 || a->clipSet()) return;
    if (attacking_) {
        // Wound up until the weapon's damage window opens, then across the arc
        // in the share of the state a strike takes, then held until the state ends.
        auto* source = dynamic_cast<MeleeHitSource*>(weapon());
        // No weapon, or one that has no hit window, swings at once.
        bool open = source ? source->hitWindowOpen() : true;
        AnimatorStateInfo info = a->getCurrentAnimatorStateInfo(0);
        // Latched, so the hand does not jump back to the wound-up angle when the window closes
        // during the swing.
        if (open && !swingOpened_) swingOpened_ = true;
        if (swingOpened_) {
            // The whole arc takes 45% of the state's length: 90 degrees in a 1 s state means 200
            // degrees per second. The floor keeps a state of length 0 from dividing by zero.
            float rate = swingArc / std::max(0.05f, 0.45f * info.length);
            swingAngle_ = std::min(swingArc * 0.5f, swingAngle_ + rate * engine().deltaTime());
        } else {
            swingAngle_ = -swingArc * 0.5f;
        }
        bone->transform().setLocalRotation(swingRest_ * Quat::euler(0, swingAngle_, 0));
        swinging_ = true;
    } else if (swinging_) {
        // Done once, on the first frame after the attack; from then on the bone is left alone.
        bone->transform().setLocalRotation(swingRest_);
        swinging_ = false;
        swingOpened_ = false;
    }
}

void MeleeCharacter::onCollisionEnter(const Collision& c) {
    if (contactDamageTag.empty() || !c.gameObject || !c.gameObject->compareTag(contactDamageTag))
        return;
    TakeDamage(Damage(contactDamage, true, false, nullptr, Damage::Recoil_ID::low));
}

MeleeEquipment* MeleeCharacter::equipment() const {
    return gameObject().getComponent<MeleeEquipment>();
}

MeleeWeaponStats* MeleeCharacter::weapon() const {
    MeleeEquipment* e = equipment();
    return e ? e->equippedWeapon() : nullptr;
}

MeleeShieldStats* MeleeCharacter::shield() const {
    MeleeEquipment* e = equipment();
    return e ? e->equippedShield() : nullptr;
}

void MeleeCharacter::setStamina(float s) {
    stamina_ = std::clamp(s, 0.0f, maxStamina);
}

void MeleeCharacter::spendStamina(float amount, float delay) {
    stamina_ = std::max(0.0f, stamina_ - amount);
    // Replaces a delay still running instead of adding to it, so the last spend decides when
    // recovery resumes.
    recoveryDelay_ = delay;
}

void MeleeCharacter::setParam(const char* name, int v) {
    if (Animator* a = animator_.get(); a && a->hasParameter(name)) a->setInteger(name, v);
}

void MeleeCharacter::setParam(const char* name, bool v) {
    if (Animator* a = animator_.get(); a && a->hasParameter(name)) a->setBool(name, v);
}

void MeleeCharacter::startAttack() {
    // Swings follow one another (slash, chop, thrust) while they come quickly.
    double now = engine().time().time;
    // The index runs 0, 1, 2, 0 while attacks start less than 1.5 s apart; a longer pause returns
    // it to 0.
    swing_ = now - lastSwingAt_ < 1.5 ? (swing_ + 1) % 3 : 0;
    lastSwingAt_ = now;
    setParam("Swing", swing_);
    trigger("MeleeAttack");
    if (!swingClips.empty()) {
        // Fewer clips than swings wrap round: with two clips, swing 2 plays clip 0.
        const AudioClipPtr& c = swingClips[static_cast<std::size_t>(swing_) % swingClips.size()];
        if (c) Audio::of(engine()).playClipAtPoint(c, transform().position());
    }
}

void MeleeCharacter::trigger(const char* name) {
    if (Animator* a = animator_.get(); a && a->hasParameter(name)) a->setTrigger(name);
}

void MeleeCharacter::onUpdate() {
    float dt = engine().deltaTime();
    reactionTimer_ = std::max(0.0f, reactionTimer_ - dt);
    rollTimer_ = std::max(0.0f, rollTimer_ - dt);
    // Recovery waits out the delay, and starts only on the frame after it reaches 0.
    if (recoveryDelay_ > 0)
        recoveryDelay_ = std::max(0.0f, recoveryDelay_ - dt);
    else if (!dead_)
        stamina_ = std::min(maxStamina, stamina_ + staminaRecovery * dt);

    MeleeWeaponStats* w = weapon();
    MeleeShieldStats* s = shield();
    setParam("ATK_ID", w ? w->attackSet() : 0);
    // A raised shield's move set wins over the weapon's.
    int moveSet = (blocking_ && s) ? s->shieldMoveSet() : (w ? w->weaponMoveSet() : 0);
    setParam("MoveSet_ID", moveSet);
    setParam("IsBlocking", isBlocking());
}

bool MeleeCharacter::mayBlock(const Damage&) const {
    return true;
}

void MeleeCharacter::TakeDamage(const Damage& damage) {
    if (dead_) return;
    // A roll dodges everything that respects defence.
    if (isRolling() && !damage.ignoreDefense) return;
    MeleeShieldStats* s = shield();
    // ignoreDefense gets past both the roll above and the shield here; s is tested before
    // inDefenseArc is called on it.
    bool blocked = blocking_ && s && !damage.ignoreDefense && mayBlock(damage) &&
                   s->inDefenseArc(damage.sender);
    int recoil = static_cast<int>(damage.recoil_id);
    if (blocked) {
        ++hitsBlocked_;
        // With recoil 1 and 3 absorbed the defender gets level -2, while a shield that breaks
        // attacks sends the attacker 1 + 3 = 4.
        gameObject().sendMessage(kTriggerRecoil.id, MsgArg::of(recoil - s->absorbedRecoil()));
        if (s->breaksAttack() && damage.sender) {
            int back = recoil + s->absorbedRecoil();
            damage.sender->gameObject().sendMessage(kTriggerRecoil.id, MsgArg::of(back));
        }
        // The stamina cost is the full damage value, whatever share the shield absorbs.
        spendStamina(static_cast<float>(damage.value), s->blockStaminaRecoveryDelay());
        trigger("BlockHit");
        if (blockClip) Audio::of(engine()).playClipAtPoint(blockClip, transform().position());
        float lost = static_cast<float>(blockedDamage(damage.value, s->absorbedPercent()));
        health_ -= lost;
        if (lost > 0) notifyDamage(gameObject(), lost);
    } else {
        ++hitsTaken_;
        health_ -= static_cast<float>(damage.value);
        // What the health bar over the character shows, after the defence rules.
        if (damage.value > 0) notifyDamage(gameObject(), static_cast<float>(damage.value));
        lastRecoil_ = recoil;
        reactionTimer_ = hitReactionTime;
        setParam("RecoilID", recoil);
        trigger("TriggerReaction");
    }
    // Applies to blocked hits too, and comes before the health check.
    if (damage.activeRagdoll) gameObject().sendMessage(kActivateRagdoll.id);
    if (health_ <= 0) {
        health_ = 0;
        // With dieAtZeroHealth off the character stays at 0 and goes on taking hits.
        if (dieAtZeroHealth) died();
    }
}

void MeleeCharacter::TriggerRecoil(int level) {
    if (dead_) return;
    lastRecoil_ = level;
    reactionTimer_ = recoilTime;
    setParam("RecoilID", level);
    trigger("TriggerRecoil");
}

void MeleeCharacter::OnAttackEnter() {
    attacking_ = true;
    // Paid on entering the attack and not in startAttack, so a trigger that leads to no attack
    // costs nothing.
    if (MeleeWeaponStats* w = weapon())
        spendStamina(w->attackStaminaCost(), w->attackStaminaRecoveryDelay());
}

void MeleeCharacter::OnAttackExit() {
    attacking_ = false;
}

// blocking_ and attacking_ need no reset after a death, since died has cleared them. Dropped
// equipment is not given back here.
void MeleeCharacter::Revive() {
    health_ = maxHealth;
    stamina_ = maxStamina;
    recoveryDelay_ = 0;
    reactionTimer_ = 0;
    dead_ = false;
    ragdolled_ = false;
    setParam("IsDead", false);
}

void MeleeCharacter::ActivateRagdoll() {
    ragdolled_ = true;
}

void MeleeCharacter::ResetRagdoll() {
    ragdolled_ = false;
}

void MeleeCharacter::died() {
    // Set before the messages go out, so a hit or recoil that a receiver causes is turned away by
    // the dead_ checks.
    dead_ = true;
    blocking_ = false;
    attacking_ = false;
    setParam("IsDead", true);
    gameObject().sendMessage(kDropWeapon.id);
    gameObject().sendMessage(kDropShield.id);
    gameObject().sendMessage(kActivateRagdoll.id);
    Trace::emit("melee.dead", gameObject().name);
    // A negative value keeps the body in the scene.
    if (destroyAfterDeath >= 0) engine().destroy(gameObject(), destroyAfterDeath);
}

} // namespace eng
