#pragma once
// The hero's health as the level rules see it, and the end-of-run panels.
// Shots tagged "enemybullet" take 2 each (no lower bound); melee hits, which
// the kit's character reports after its own defence rules, take what they
// dealt but stop at 0, so a blade that empties the bar offers the continue
// just as shots do.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"
#include "platform/kit/damage_listener.h"
#include "platform/ui/widgets.h"

namespace game {

class shakeeffect;

class PlayerHealth : public eng::Component, public eng::DamageListener {
public:
    eng::Ref<eng::GameObject> cont;
    eng::AudioClipPtr fire;
    eng::AudioClipPtr deathClip; // when health first runs out (again after a continue)
    eng::Ref<eng::GameObject> blood;
    eng::Ref<eng::Image> currentHealthbar;
    eng::Ref<eng::GameObject> _gameOverPanal;
    eng::Ref<eng::GameObject> _complete;
    float Playerhealth = 100;
    // Hit feedback: a red flash over the screen that fades, and a short shake.
    eng::Ref<eng::Image> hitFlash;
    float hitFlashAlpha = 0.45f;
    float hitFlashTime = 0.35f; // seconds of game time to fade out
    eng::Ref<shakeeffect> hitShake;
    float hitShakeTime = 0.15f;
    float hitShakeAmount = 0.12f;

    void onStart() override;
    void onUpdate() override;
    void onCollisionEnter(const eng::Collision& collision) override;
    void showhealth();
    void Gameover();
    // A melee hit the hero's character took, after its defence rules.
    void Damage(float value) override;
    // A continue: full health, a full bar, the low-health tint gone and the
    // hero's character back on its feet.
    void restore();

    bool gameOverSeen() const { return GameOver; }
    // Health lost in this run, by shots and blades.
    float damageTaken() const { return damageTaken_; }
    int continuesUsed() const { return continues_; }
    float maxHealth() const { return maxHitpoint; }

private:
    void hurt(float lost);

    float maxHitpoint = 100;
    bool GameOver = false;
    float damageTaken_ = 0;
    int continues_ = 0;
    float flashLeft_ = 0;
};

} // namespace game
