#include "platform/kit/button_action.h"
#include "platform/core/fields.h"

#include "platform/input/input.h"

namespace eng {

GAME_COMPONENT(ButtonAction) {
    t.field("button", &ButtonAction::button)
        .field("use", &ButtonAction::use)
        .field("onPressed", &ButtonAction::onPressed)
        .method("Press", &ButtonAction::press);
}

void ButtonAction::onUpdate() {
    if (!use || button.empty()) return;
    // "Down" holds in exactly one frame per press, and this runs once a frame.
    if (Input::of(engine()).buttonDown(button)) press();
}

void ButtonAction::press() {
    ++presses_;
    invokeAll(onPressed);
}

} // namespace eng
