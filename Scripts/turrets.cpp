#include "Scripts/turrets.h"
#include "platform/core/fields.h"

#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"

namespace game {

namespace {
constexpr float kLaunchForce = 5000;
}

void launcher::fire() {
    if (!rocketprefab || !barrelEnd) {
        if (!reported)
            eng::Log::error(type().name() + " on \"" + gameObject().path() + "\": no " +
                            (rocketprefab ? "barrelEnd" : "rocketprefab") + " set; it cannot fire");
        reported = true;
        return;
    }
    const eng::Transform& end = barrelEnd->transform();
    eng::Rigidbody* body = engine().instantiate(rocketprefab, end.position(), end.rotation());
    if (body) body->addForce(end.forward() * kLaunchForce);
    if (!body) return;
    if (shotClip) eng::Audio::of(engine()).playClipAtPoint(shotClip, end.position(), shotVolume);
    // The body holding the launcher plays its shot, unless its arms are behind the shield: a
    // trigger waits until a state takes it, so the gesture would come after the block, long
    // after the shot.
    if (auto* a = getComponentInParent<eng::Animator>(); a && a->hasParameter("Shoot")) {
        bool blocking = a->hasParameter("IsBlocking") && a->getBool("IsBlocking");
        if (!blocking) a->setTrigger("Shoot");
    }
}

bool launcher::coolDownRanOut() {
    if (coolTimer > 0) coolTimer -= engine().deltaTime();
    if (coolTimer > 0) return false;
    // The part of the frame that took the timer below zero is dropped.
    coolTimer = coolDown;
    return true;
}

void firing::onUpdate() {
    // Frozen game time: a turret with no cool-down would otherwise pile shots up at its barrel.
    if (engine().deltaTime() <= 0) return;
    if (coolDownRanOut()) fire();
}

void bulletdestroy::onStart() {
    engine().destroy(gameObject(), 0.2f);
}

void bulletlifetime::onStart() {
    engine().destroy(gameObject(), lifetime);
}

void bulletlifetime::onCollisionEnter(const eng::Collision&) {
    if (removeOnContact) engine().destroy(gameObject());
}

GAME_COMPONENT(firing) {
    launcher::describe(t);
}

GAME_COMPONENT(playerfiring) {
    launcher::describe(t);
}

GAME_COMPONENT(bulletdestroy) {}

GAME_COMPONENT(bulletlifetime) {
    t.field("lifetime", &bulletlifetime::lifetime)
        .field("removeOnContact", &bulletlifetime::removeOnContact);
}

} // namespace game
