/*
 * Switches a list of objects on or off along with its component, skipping empty references and
 * objects already in the wanted state.
 */
#include "environment/level_props.h"
#include "platform/core/fields.h"

namespace game {

void LevelProps::show(bool on) {
    for (auto& p : props)
        if (eng::GameObject* o = p.get(); o && o->activeSelf() != on) o->setActive(on);
}

GAME_COMPONENT(LevelProps) {
    t.field("props", &LevelProps::props);
}

} // namespace game
