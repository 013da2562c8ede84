/*
 * Shakes a transform by putting it at a random offset from a remembered rest position until
 * shakeDuration runs out, then holds it at rest.
 */
#include "Scripts/shakeeffect.h"
#include "platform/core/fields.h"

namespace game {

void shakeeffect::onLoad() {
    if (!camTransform) camTransform.reset(&gameObject());
}

void shakeeffect::onEnable() {
    if (camTransform) originalPos = camTransform->transform().localPosition();
}

// Switched off in the middle of a shake: the camera goes back to where it was.
void shakeeffect::onDisable() {
    if (camTransform) camTransform->transform().setLocalPosition(originalPos);
}

void shakeeffect::onUpdate() {
    if (!camTransform) return;
    eng::Transform& t = camTransform->transform();
    if (shakeDuration > 0) {
        // Offsets start from the rest position, not the current one, so they never add up.
        t.setLocalPosition(originalPos + engine().random().insideUnitSphere() * shakeAmount);
        shakeDuration -= engine().deltaTime() * decreaseFactor;
    } else {
        shakeDuration = 0;
        // This also runs on every idle frame, so other changes to the target's local position are
        // overwritten.
        t.setLocalPosition(originalPos);
    }
}

GAME_COMPONENT(shakeeffect) {
    t.field("camTransform", &shakeeffect::camTransform)
        .field("shakeDuration", &shakeeffect::shakeDuration)
        .field("shakeAmount", &shakeeffect::shakeAmount)
        .field("decreaseFactor", &shakeeffect::decreaseFactor);
}

} // namespace game
