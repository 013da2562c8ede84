/*
 * Turns an object towards its target's current position each frame; an empty reference, or an
 * inactive targetobj for arrow, leaves the last rotation as it was.
 */
#include "Scripts/facing.h"
#include "platform/core/fields.h"

namespace game {

void arrow::onUpdate() {
    if (!targetobj || !targetobj->activeInHierarchy() || !target) return;
    transform().lookAt(target->transform().position());
}

void lookAt::onUpdate() {
    if (theplayer) transform().lookAt(theplayer->transform().position());
}

GAME_COMPONENT(arrow) {
    t.field("targetobj", &arrow::targetobj).field("target", &arrow::target);
}

GAME_COMPONENT(lookAt) {
    t.field("theplayer", &lookAt::theplayer);
}

} // namespace game
