/*
 * Turns bullet contacts and melee hits into lost health, keeps the bar in step and plays the hit
 * feedback. Both damage paths change the value first, then call showhealth, which redraws the bar
 * and catches the exact zero, then hurt, which adds to the damage total and starts flash and
 * shake. The per-frame update fades the flash and watches for health at or below zero, where it
 * schedules Gameover as a delayed way to the same offer. restore refills health and rearms that
 * watch, but keeps the damage total.
 */
#include "Scripts/PlayerHealth.h"
#include "platform/core/fields.h"

#include "Scripts/catalogue.h"
#include "Scripts/shakeeffect.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs_store.h"

#include <algorithm>

namespace game {

namespace {
const eng::Msg kRevive{"Revive"};
} // namespace

void PlayerHealth::onStart() {
    // Called by its text name, so the string must match the one registered at the end of the file;
    // the same goes for "Gameover" in onUpdate.
    invoke("showhealth", 1.75f);
}

void PlayerHealth::onCollisionEnter(const eng::Collision& collision) {
    if (!collision.gameObject || collision.gameObject->tag != "enemybullet") return;
    Playerhealth -= 2;
    showhealth();
    hurt(2);
}

void PlayerHealth::Damage(float value) {
    // Already down: the continue offer runs, and only shots keep lowering the value.
    if (value <= 0 || Playerhealth <= 0) return;
    // Only health the hero still had counts as taken: a blow of 30 at 12 health adds 12 to the
    // total. The clamp below then leaves exactly 0, the value showhealth tests for.
    float lost = std::min(value, Playerhealth);
    Playerhealth = std::max(0.0f, Playerhealth - value);
    showhealth();
    hurt(lost);
}

void PlayerHealth::hurt(float lost) {
    damageTaken_ += lost;
    if (fire) eng::Audio::of(engine()).playClipAtPoint(fire, transform().position());
    if (eng::Image* flash = hitFlash.get()) {
        flash->gameObject().setActive(true);
        flash->color.a = hitFlashAlpha;
        flashLeft_ = hitFlashTime;
    }
    if (shakeeffect* shake = hitShake.get()) {
        // The longer of the two durations wins, so a hit never cuts short a shake that still has
        // more time to run.
        shake->shakeDuration = std::max(shake->shakeDuration, hitShakeTime);
        shake->shakeAmount = hitShakeAmount;
        shake->setEnabled(true);
    }
    if (eng::Trace::enabled())
        eng::Trace::emit("feedback", "hero-hit " + std::to_string(static_cast<int>(Playerhealth)));
}

void PlayerHealth::showhealth() {
    if (currentHealthbar) currentHealthbar->setFillAmount(Playerhealth / maxHitpoint);
    // Exact equality: from 100 in steps of 2 the value meets 0; a value that skips it does not
    // count.
    if (Playerhealth == 0) {
        eng::PrefsStore& prefs = engine().prefs();
        int c = prefs.getInt(catalogue::kKelmoAd);
        prefs.setInt(catalogue::kKelmoAd, c + 1);
        // The count before this death picks the branch: 0 opens the panel directly and stores 1,
        // and the next death finds 1 and goes through Gameover. Health is 0 here, so Gameover
        // shows the panel too.
        if (c % 2 != 0)
            Gameover();
        else
            cont->setActive(true);
    }
}

void PlayerHealth::onUpdate() {
    if (flashLeft_ > 0) {
        flashLeft_ = std::max(0.0f, flashLeft_ - engine().deltaTime());
        if (eng::Image* flash = hitFlash.get()) {
            // Alpha falls in proportion to the time left: 0.175 s of 0.35 s gives half of 0.45, so
            // 0.225. The test avoids dividing by a fade time of 0.
            flash->color.a = hitFlashTime > 0 ? hitFlashAlpha * flashLeft_ / hitFlashTime : 0;
            if (flashLeft_ <= 0) flash->gameObject().setActive(false);
        }
    }
    if (GameOver) return;
    if (Playerhealth <= 0) {
        // Set at once so that the clip and the delayed call start once per death; restore clears
        // it.
        GameOver = true;
        if (deathClip) eng::Audio::of(engine()).playClipAtPoint(deathClip, transform().position());
        invoke("Gameover", 0.5f);
        return;
    }
    if (Playerhealth <= 30) blood->setActive(true);
}

void PlayerHealth::Gameover() {
    // A continue granted in the meantime wins over the late reminder.
    if (Playerhealth > 0) return;
    cont->setActive(true);
}

void PlayerHealth::restore() {
    Playerhealth = maxHitpoint;
    ++continues_;
    // The watch runs again, so the tint comes back when health falls low once more.
    GameOver = false;
    if (currentHealthbar) currentHealthbar->setFillAmount(1);
    if (blood) blood->setActive(false);
    gameObject().sendMessage(kRevive.id);
}

GAME_COMPONENT(PlayerHealth) {
    t.field("cont", &PlayerHealth::cont)
        .field("fire", &PlayerHealth::fire)
        .field("deathClip", &PlayerHealth::deathClip)
        .field("blood", &PlayerHealth::blood)
        .field("currentHealthbar", &PlayerHealth::currentHealthbar)
        .field("_gameOverPanal", &PlayerHealth::_gameOverPanal)
        .field("_complete", &PlayerHealth::_complete)
        .field("Playerhealth", &PlayerHealth::Playerhealth)
        .field("hitFlash", &PlayerHealth::hitFlash)
        .field("hitFlashAlpha", &PlayerHealth::hitFlashAlpha)
        .field("hitFlashTime", &PlayerHealth::hitFlashTime)
        .field("hitShake", &PlayerHealth::hitShake)
        .field("hitShakeTime", &PlayerHealth::hitShakeTime)
        .field("hitShakeAmount", &PlayerHealth::hitShakeAmount)
        .method("showhealth", &PlayerHealth::showhealth)
        .method("Gameover", &PlayerHealth::Gameover);
}

} // namespace game
