/*
 * Answers from the live scene which HUD is in force, whether its controls may show and what its
 * interact button says. Nothing is cached, so a panel opening or closing counts from the next
 * call.
 */
#include "platform/ui/touch_hud.h"
#include "platform/core/fields.h"
#include "platform/ui/widgets.h"

namespace eng {

TouchHud* TouchHud::current(Engine& engine) {
    TouchHud* found = nullptr;
    // There is no early exit: a later match replaces an earlier one, so the last wins.
    for (const auto& r : engine.roots())
        for (TouchHud* h : r->getComponentsInChildren<TouchHud>())
            if (h->isActiveAndEnabled()) found = h;
    return found;
}

bool TouchHud::controlsApply() const {
    // Null entries are skipped, and an empty list leaves the controls on.
    for (const Ref<GameObject>& o : hideWhile)
        if (o && o->activeInHierarchy()) return false;
    return true;
}

std::string TouchHud::offered() const {
    // A shown prompt with empty text does not block the ones after it.
    for (const Ref<Text>& t : interactPrompts)
        if (t && t->gameObject().activeInHierarchy() && !t->text.empty()) return t->text;
    return {};
}

GAME_COMPONENT(TouchHud) {
    t.field("hideWhile", &TouchHud::hideWhile)
        .field("interactPrompts", &TouchHud::interactPrompts)
        .field("moveXAxis", &TouchHud::moveXAxis)
        .field("moveYAxis", &TouchHud::moveYAxis)
        .field("fireButton", &TouchHud::fireButton)
        .field("aimButton", &TouchHud::aimButton)
        .field("attackButton", &TouchHud::attackButton)
        .field("blockButton", &TouchHud::blockButton)
        .field("jumpButton", &TouchHud::jumpButton)
        .field("rollButton", &TouchHud::rollButton)
        .field("lockOnButton", &TouchHud::lockOnButton)
        .field("interactButton", &TouchHud::interactButton);
}

} // namespace eng
