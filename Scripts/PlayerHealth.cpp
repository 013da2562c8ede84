#include "Scripts/PlayerHealth.h"

#include "Scripts/catalogue.h"
#include "platform/audio/audio.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs_store.h"

namespace game {

void PlayerHealth::onStart() {
    invoke("showhealth", 1.75f);
}

void PlayerHealth::onCollisionEnter(const eng::Collision& collision) {
    if (!collision.gameObject || collision.gameObject->tag != "enemybullet") return;
    Playerhealth -= 2;
    showhealth();
    if (fire) eng::Audio::of(engine()).playClipAtPoint(fire, transform().position());
}

void PlayerHealth::showhealth() {
    if (currentHealthbar) currentHealthbar->setFillAmount(Playerhealth / maxHitpoint);
    // Exact equality: from 100 in steps of 2 the value meets 0; a value that skips it does not
    // count.
    if (Playerhealth == 0) {
        eng::PrefsStore& prefs = engine().prefs();
        int c = prefs.getInt(catalogue::kKelmoAd);
        prefs.setInt(catalogue::kKelmoAd, c + 1);
        if (c % 2 != 0)
            Gameover();
        else
            cont->setActive(true);
    }
}

void PlayerHealth::onUpdate() {
    if (GameOver) return;
    if (Playerhealth <= 0) {
        GameOver = true;
        invoke("Gameover", 0.5f);
        return;
    }
    if (Playerhealth <= 30) blood->setActive(true);
}

void PlayerHealth::Gameover() {
    cont->setActive(true);
}

GAME_COMPONENT(PlayerHealth) {
    t.field("cont", &PlayerHealth::cont)
        .field("fire", &PlayerHealth::fire)
        .field("blood", &PlayerHealth::blood)
        .field("currentHealthbar", &PlayerHealth::currentHealthbar)
        .field("_gameOverPanal", &PlayerHealth::_gameOverPanal)
        .field("_complete", &PlayerHealth::_complete)
        .field("Playerhealth", &PlayerHealth::Playerhealth)
        .method("showhealth", &PlayerHealth::showhealth)
        .method("Gameover", &PlayerHealth::Gameover);
}

} // namespace game
