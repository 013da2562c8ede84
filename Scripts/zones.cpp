/*
 * Lets two kinds of trigger zone share one helper that swaps the zone for its hidden wave once the
 * player enters, and registers the wave's references as named fields.
 */
#include "Scripts/zones.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"
#include "platform/physics/physics.h"

namespace game {

namespace {

// Destroys the zone (it goes at the end of the frame), then shows the wave in order.
void release(eng::Component& zone, eng::Collider& other,
             std::initializer_list<const eng::Ref<eng::GameObject>*> wave) {
    // Other bodies passing through leave the zone in place, still waiting for the player.
    if (!other.gameObject().compareTag("Player")) return;
    zone.engine().destroy(zone.gameObject());
    // Empty references are skipped, so a zone may fill only some of its slots.
    for (const auto* o : wave)
        if (*o) (*o)->setActive(true);
    eng::Log::info("done");
}

} // namespace

void activeenemy::onTriggerEnter(eng::Collider& other) {
    // The hostage stands last in the list, so it is activated after the enemies.
    release(*this, other, {&enemy1, &enemy2, &enemy3, &hostage});
}

void moreenemies::onTriggerEnter(eng::Collider& other) {
    release(*this, other, {&enemy1, &enemy2, &enemy3, &enemy4, &enemy5, &hostage});
}

GAME_COMPONENT(activeenemy) {
    t.field("enemy1", &activeenemy::enemy1)
        .field("enemy2", &activeenemy::enemy2)
        .field("enemy3", &activeenemy::enemy3)
        .field("hostage", &activeenemy::hostage);
}

GAME_COMPONENT(moreenemies) {
    t.field("enemy1", &moreenemies::enemy1)
        .field("enemy2", &moreenemies::enemy2)
        .field("enemy3", &moreenemies::enemy3)
        .field("enemy4", &moreenemies::enemy4)
        .field("enemy5", &moreenemies::enemy5)
        .field("hostage", &moreenemies::hostage);
}

} // namespace game
