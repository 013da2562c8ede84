#pragma once
// A small world-space health bar over a character: faces the camera, shows
// current health, a trailing bar that slides down after a hit and the recent
// damage as a number that clears a moment after the trailing bar caught up.
#include "platform/core/engine.h"
#include "platform/kit/damage_listener.h"

#include <string>

namespace eng {
class ICharacter;
class Slider;
class Text;
} // namespace eng

namespace game {

class SpriteHealth : public eng::Component, public eng::DamageListener {
public:
    eng::ICharacter* iChar = nullptr;
    eng::Ref<eng::Slider> healthSlider;
    eng::Ref<eng::Slider> damageDelay;
    float smoothDamageDelay = 0; // trailing bar drop per frame
    eng::Ref<eng::Text> damageCounter;
    float damageCounterTimer = 1.5f;

    void onStart() override;
    void onUpdate() override;

    void SpriteBehaviour();
    // The character lost `value` health (its kit calls this, or eng::notifyDamage).
    void Damage(float value) override;

    bool catchingUp() const { return inDelay; }
    float recentDamage() const { return damage; }

    // "00": a whole number of at least two digits.
    static std::string formatDamage(float value);

private:
    eng::Task DamageDelay();
    eng::ICharacter* character() const;

    eng::Ref<eng::Component> charComponent_; // the component behind iChar
    bool inDelay = false;
    float damage = 0;
};

} // namespace game
