#pragma once
// A character that fights in melee: health, stamina, taking damage with the
// blocking rules of its shield, hit reactions and recoil, and the attack
// marks sent by its attack animation states. The hero's controller and the
// melee AI build on it; on its own it is a damageable dummy.
//
// Messages it receives: "TakeDamage" (Damage), "TriggerRecoil" (int level),
// "OnAttackEnter", "OnAttackExit", "ActivateRagdoll", "Revive".
// Messages it sends: "TriggerRecoil" to itself and to a blocked attacker,
// "ActivateRagdoll" to itself, "DropWeapon" and "DropShield" when it dies.
//
// Animator parameters kept when present: "ATK_ID" and "MoveSet_ID" (int),
// "IsBlocking" (bool), "RecoilID" (int) with the triggers "TriggerReaction"
// (a hit) and "TriggerRecoil" (a recoil), "IsDead" (bool), "Speed" (float,
// ground speed), "Swing" (int, which swing) and the trigger "BlockHit" (a
// blocked hit).
#include "platform/anim/animator.h"
#include "platform/kit/character.h"
#include "platform/kit/melee_types.h"

#include "platform/audio/audio_clip.h"

#include <string>
#include <vector>

namespace eng {

class MeleeCharacter : public Component, public ICharacter {
public:
    float maxHealth = 100;
    float maxStamina = 100;
    float staminaRecovery = 40;   // per second once the recovery delay has run out
    float hitReactionTime = 0.4f; // seconds a hit reaction keeps it from acting
    float recoilTime = 0.6f;      // seconds a recoil keeps it from acting
    float destroyAfterDeath = -1; // seconds; below 0 the body stays
    // A body without clips swings its right hand across this arc (degrees
    // about its up axis) once the weapon's damage window opens, so the hit
    // boxes sweep through what stands in front; 0 leaves the hand alone. A
    // posed body swings as its attack clip does.
    float swingArc = 140;
    // Contacts with objects of this tag (projectiles) take `contactDamage`
    // each; empty: none.
    std::string contactDamageTag;
    int contactDamage = 50;
    // False: health stops at 0 and the character stays on its feet, armed,
    // because someone else (the level rules) decides what running out means.
    bool dieAtZeroHealth = true;
    // Sounds at the character: one swing clip per swing of a series (slash,
    // chop, thrust; fewer clips repeat), and a blow taken on the shield.
    std::vector<AudioClipPtr> swingClips;
    AudioClipPtr blockClip;

    // ---- character interface
    float startingHealth() const override { return maxHealth; }
    float currentHealth() const override { return health_; }
    bool ragdolled() const override { return ragdolled_; }
    void ActivateRagdoll() override;
    void ResetRagdoll() override;

    // ---- state
    float stamina() const { return stamina_; }
    void setStamina(float s);
    float staminaRecoveryDelay() const { return recoveryDelay_; }
    void setHealth(float h) { health_ = h; }
    bool isBlocking() const { return blocking_ && shield() != nullptr; }
    // Raises or lowers the shield (the hero and the AI decide this themselves).
    void setBlocking(bool on) { blocking_ = on; }
    bool isAttacking() const { return attacking_; }
    bool isRolling() const { return rollTimer_ > 0; }
    // A hit reaction or recoil is playing.
    bool isStaggered() const { return reactionTimer_ > 0; }
    // Metres per second over the ground, smoothed (the animator's "Speed").
    float groundSpeed() const { return groundSpeed_; }
    int lastRecoilLevel() const { return lastRecoil_; }
    int hitsTaken() const { return hitsTaken_; }
    int hitsBlocked() const { return hitsBlocked_; }

    MeleeEquipment* equipment() const;
    MeleeWeaponStats* weapon() const;
    MeleeShieldStats* shield() const;
    Animator* animator() const { return animator_.get(); }

    // ---- messages
    void TakeDamage(const Damage& damage);
    void TriggerRecoil(int level);
    void OnAttackEnter();
    void OnAttackExit();
    // Back to full health and stamina, on its feet (a continue).
    void Revive();

    void onLoad() override;
    void onStart() override;
    void onUpdate() override;
    void onLateUpdate() override;
    void onCollisionEnter(const Collision& c) override;

protected:
    // Whether a hit of this damage may be blocked, given the shield and arc tests
    // pass; the hero also needs stamina above the hit's value.
    virtual bool mayBlock(const Damage& damage) const;
    virtual void died();
    void startRoll(float seconds) { rollTimer_ = seconds; }
    // Removes stamina (not below 0) and restarts the recovery wait.
    void spendStamina(float amount, float recoveryDelay);
    void setParam(const char* name, int v);
    void setParam(const char* name, bool v);
    void trigger(const char* name);
    // Starts a swing: trigger "MeleeAttack" with int "Swing" 0, 1 or 2 (the
    // next of the three swings while attacks follow quickly).
    void startAttack();

    float health_ = 100;
    float stamina_ = 100;
    float recoveryDelay_ = 0;
    float reactionTimer_ = 0;
    float rollTimer_ = 0;
    bool blocking_ = false;
    bool attacking_ = false;
    bool ragdolled_ = false;
    bool dead_ = false;
    int lastRecoil_ = 0;
    int hitsTaken_ = 0;
    int hitsBlocked_ = 0;
    Ref<Animator> animator_;
    Ref<GameObject> swingBone_;
    Quat swingRest_;
    bool swinging_ = false;
    bool swingOpened_ = false;
    float swingAngle_ = 0;
    Vec3 lastPosition_;
    float groundSpeed_ = 0;
    int swing_ = 0;
    double lastSwingAt_ = -10;
};

// Rounds a blocked hit's damage the way the shield values mean it: the share
// `defenseRate` percent absorbed, in single precision, truncated toward zero.
int blockedDamage(int value, float defenseRate);

} // namespace eng
