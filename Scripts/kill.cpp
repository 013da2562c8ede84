/*
 * Starts a level's kill count at zero and publishes the first child as the enemy group, or clears
 * the group when there is no child.
 */
#include "Scripts/kill.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"

namespace game {

int kill::killcount = 0;
eng::Ref<eng::GameObject> kill::_enemies;

void kill::onStart() {
    killcount = 0;
    if (gameObject().childCount() == 0) {
        eng::Log::error("kill on \"" + gameObject().path() +
                        "\": no first child to hold the enemy group");
        _enemies.reset();
        return;
    }
    _enemies.reset(&gameObject().child(0));
}

GAME_COMPONENT(kill) {}

} // namespace game
