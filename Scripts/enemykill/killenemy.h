#pragma once
// An enemy that dies at its second "bullet" contact and decides the win of
// its level. killenemy writes the kill-count line; the numbered variants do
// not, and carry an unused playercam reference. As characters of the kit they
// have two points of health, one per bullet, so lock-on and health displays
// treat them like any other enemy.
#include "platform/core/engine.h"
#include "platform/kit/character.h"

namespace game {

class killenemybase : public eng::Component, public eng::ICharacter {
public:
    eng::Ref<eng::GameObject> effect;
    eng::Ref<eng::GameObject> ShakeEffect;
    eng::Ref<eng::GameObject> complete;

    void onEnable() override;
    void onCollisionEnter(const eng::Collision& collision) override;
    void countkills();
    void effectend();

    int lifeLeft() const { return life; }
    int target() const { return enemyToKill; }

    // ---- character interface
    float startingHealth() const override { return 2; }
    float currentHealth() const override { return life > 0 ? static_cast<float>(life) : 0.0f; }
    bool ragdolled() const override { return false; }
    void ActivateRagdoll() override {}
    void ResetRagdoll() override {}

    // Registers the shared fields and operations on a concrete class.
    template <class T> static void describe(eng::TypeBuilder<T>& t) {
        t.field("effect", &T::effect)
            .field("ShakeEffect", &T::ShakeEffect)
            .field("complete", &T::complete)
            .method("countkills", &T::countkills)
            .method("effectend", &T::effectend);
    }

protected:
    virtual bool logsKillCount() const = 0;

private:
    void die();

    int life = 2;
    int enemyToKill = 0;
    // False when no enemy group was known at enable time: such an enemy never wins.
    bool targetKnown = false;
};

class killenemy : public killenemybase {
protected:
    bool logsKillCount() const override { return true; }
};

// The six variants are the same class under six names.
class killenemyvariant : public killenemybase {
public:
    eng::Ref<eng::GameObject> playercam;

protected:
    bool logsKillCount() const override { return false; }
};

class killenemy5 : public killenemyvariant {};
class killenemy8 : public killenemyvariant {};
class killenemy10 : public killenemyvariant {};
class killenemy11 : public killenemyvariant {};
class killenemy15 : public killenemyvariant {};
class killenemy18 : public killenemyvariant {};

} // namespace game
