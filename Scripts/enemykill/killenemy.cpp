/*
 * Counts bullet contacts on an enemy down to its death and reports the win once enough enemies
 * have died. Enabling reads the target from the group held by kill, so kill must have started
 * first. die starts the effects, schedules the destroy and raises the shared kill count;
 * countkills then compares that count with the target, shows the completion object and hands over
 * to pause.
 */
#include "Scripts/enemykill/killenemy.h"
#include "platform/core/fields.h"

#include "Scripts/kill.h"
#include "Scripts/levelrun.h"
#include "Scripts/shakeeffect.h"
#include "platform/core/log.h"
#include "platform/kit/damage_listener.h"
#include "platform/physics/physics.h"

namespace game {

void killenemybase::onEnable() {
    if (!kill::_enemies) {
        // No kill object has started in this run: the layout shows enemies too early.
        targetKnown = false;
        eng::Log::error(type().name() + " on \"" + gameObject().path() +
                        "\": enabled before its level's kill started; it cannot win the level");
        return;
    }
    // The target is the group's size at this moment; enemies destroyed later do not lower it
    // unless this object is enabled again.
    enemyToKill = static_cast<int>(kill::_enemies->childCount());
    targetKnown = true;
    eng::Log::info(std::to_string(enemyToKill));
}

void killenemybase::onCollisionEnter(const eng::Collision& collision) {
    if (collision.gameObject && collision.gameObject->compareTag("bullet")) {
        // Two bullets take life from 2 to 0. A further one makes it -1, which neither notifies the
        // displays nor repeats the death.
        --life;
        eng::Log::info("dead");
        // The displays of its health (hit feedback) hear of the point lost.
        if (life >= 0) eng::notifyDamage(gameObject(), 1);
    }
    // Any contact during the dying second (life exactly 0) repeats the death.
    if (life == 0) die();
}

void killenemybase::die() {
    if (ShakeEffect) {
        if (auto* shake = ShakeEffect->getComponent<shakeeffect>())
            shake->setEnabled(true);
        else
            eng::Log::error(type().name() + " on \"" + gameObject().path() + "\": \"" +
                            ShakeEffect->path() + "\" has no shakeeffect");
    }
    // Scheduled before the destroy so the shake is switched off although the object goes then.
    invoke("effectend", 1);
    engine().destroy(gameObject(), 1);
    if (effect) effect->setActive(true);
    // Raised before countkills reads it: in a group of 5, the fifth death compares 5 with 5 and
    // wins.
    ++kill::killcount;
    std::string line = std::to_string(kill::killcount) + ">" + std::to_string(enemyToKill);
    if (logsKillCount()) eng::Log::info(line);
    eng::Trace::emit("kill", std::to_string(kill::killcount) + "/" + std::to_string(enemyToKill));
    countkills();
}

void killenemybase::countkills() {
    // Tests for reaching or passing the target, because repeated deaths are counted too and can
    // carry the count beyond it.
    if (!targetKnown || kill::killcount < enemyToKill) return;
    if (complete) complete->setActive(true);
    if (!pause::p) {
        eng::Log::error(type().name() + " on \"" + gameObject().path() +
                        "\": the level is won but the scene has no pause controller");
        return;
    }
    pause::p->CompleteLevel();
}

void killenemybase::effectend() {
    // Switches off the shake that die switched on. A missing component passes silently here, since
    // die has already logged it.
    if (!ShakeEffect) return;
    if (auto* shake = ShakeEffect->getComponent<shakeeffect>()) shake->setEnabled(false);
}

GAME_COMPONENT(killenemy) {
    killenemybase::describe(t);
}

// Type must derive from killenemyvariant, which declares playercam; killenemy itself has no such
// field and registers only the shared members.
#define GAME_KILLENEMY_VARIANT(Type)                                                               \
    GAME_COMPONENT(Type) {                                                                         \
        killenemybase::describe(t);                                                                \
        t.field("playercam", &Type::playercam);                                                    \
    }

GAME_KILLENEMY_VARIANT(killenemy5)
GAME_KILLENEMY_VARIANT(killenemy8)
GAME_KILLENEMY_VARIANT(killenemy10)
GAME_KILLENEMY_VARIANT(killenemy11)
GAME_KILLENEMY_VARIANT(killenemy15)
GAME_KILLENEMY_VARIANT(killenemy18)

} // namespace game
