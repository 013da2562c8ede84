#pragma once
// The character interface of the kit: what lock-on, health bars and the
// game's ragdolls read of any character, and the ragdoll operations.
namespace eng {

class ICharacter {
public:
    virtual ~ICharacter() = default;
    virtual float startingHealth() const = 0;
    virtual float currentHealth() const = 0;
    virtual bool isDead() const { return currentHealth() <= 0; }
    virtual bool ragdolled() const = 0;
    // Message "ActivateRagdoll": the character goes limp.
    virtual void ActivateRagdoll() = 0;
    // Back on its feet (restarts, revives).
    virtual void ResetRagdoll() = 0;
};

} // namespace eng
