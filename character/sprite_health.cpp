/*
 * Drives a floating health bar that belongs to the nearest character at or above its object. Each
 * frame it turns to the main camera and copies the character's current health, and it removes its
 * object once that character is dead or gone. Damage adds a running total as text and starts a
 * coroutine that lets a second, delayed bar sink to the first.
 */
#include "character/sprite_health.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"
#include "platform/kit/character.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

#include <cmath>
#include <cstdio>

namespace game {

GAME_COMPONENT(SpriteHealth) {
    using S = SpriteHealth;
    t.field("healthSlider", &S::healthSlider)
        .field("damageDelay", &S::damageDelay)
        .field("smoothDamageDelay", &S::smoothDamageDelay)
        .field("damageCounter", &S::damageCounter)
        .field("damageCounterTimer", &S::damageCounterTimer)
        .method("Damage", &S::Damage);
}

std::string SpriteHealth::formatDamage(float value) {
    long v = std::lround(value);
    char buf[32];
    // Rounded and padded to two digits, with the sign written apart so that it doesn't use up the
    // padding: 7.4 gives "07", -3 gives "-03" and 125 stays "125".
    std::snprintf(buf, sizeof buf, "%s%02ld", v < 0 ? "-" : "", v < 0 ? -v : v);
    return buf;
}

eng::ICharacter* SpriteHealth::character() const {
    // iChar alone doesn't tell whether the character still exists, so it is handed out only while
    // charComponent_ holds the component.
    return charComponent_ ? iChar : nullptr;
}

void SpriteHealth::onStart() {
    // Searches this object first and then its parents; the break leaves one object's components
    // and the !iChar test ends the climb.
    for (eng::GameObject* o = &gameObject(); o && !iChar; o = o->parent())
        for (const auto& c : o->components())
            if (auto* ch = dynamic_cast<eng::ICharacter*>(c.get())) {
                iChar = ch;
                charComponent_.reset(c.get());
                break;
            }
    if (!iChar) {
        eng::Log::info("The character must have a ICharacter Interface");
        engine().destroy(gameObject());
        return;
    }
    float start = iChar->startingHealth();
    if (healthSlider) {
        healthSlider->maxValue = start;
        healthSlider->setValue(start);
    }
    if (damageDelay) {
        damageDelay->maxValue = start;
        damageDelay->setValue(healthSlider ? healthSlider->maxValue : start);
    }
    if (damageCounter) damageCounter->text.clear();
}

void SpriteHealth::onUpdate() {
    SpriteBehaviour();
}

void SpriteHealth::SpriteBehaviour() {
    if (eng::Camera* cam = eng::Camera::main(engine()))
        transform().lookAt(cam->transform().position(), eng::Vec3::up());
    eng::ICharacter* ch = character();
    if (!ch || ch->currentHealth() <= 0) {
        engine().destroy(gameObject());
        if (!ch) return;
    }
    if (healthSlider) healthSlider->setValue(ch->currentHealth());
}

void SpriteHealth::Damage(float value) {
    if (!healthSlider || !damageDelay || !damageCounter) {
        // Without its widgets the bar can only step aside; its object stays.
        engine().destroy(*this);
        return;
    }
    // Lowers the bar at once so that the coroutine sees a gap to close; the next update sets it
    // from the character's real health.
    healthSlider->setValue(healthSlider->value() - value);
    damage += value;
    damageCounter->text = formatDamage(damage);
    // While a drain is running, further hits only raise the total and lower its goal: 10 and then
    // 5 show "15".
    if (!inDelay) startCoroutine(DamageDelay());
}

eng::Task SpriteHealth::DamageDelay() {
    inDelay = true;
    // One step per frame: from 100 towards 80 with a step of 5 takes four frames. The widgets are
    // tested again after each wait, since they may have gone meanwhile.
    while (damageDelay && healthSlider && damageDelay->value() > healthSlider->value()) {
        damageDelay->setValue(damageDelay->value() - smoothDamageDelay);
        co_await eng::NextFrame{};
    }
    inDelay = false;
    // The total restarts before the wait, so a hit during it counts from zero while the old text
    // is still showing.
    damage = 0;
    co_await eng::WaitSeconds{damageCounterTimer};
    if (damageCounter) damageCounter->text.clear();
}

} // namespace game
