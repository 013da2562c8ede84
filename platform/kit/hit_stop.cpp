/*
 * Slows game time for a moment and restores it: request finds the component, freeze starts or
 * extends the slowdown, and onUpdate or onDisable ends it through release.
 */
#include "platform/kit/hit_stop.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"

namespace eng {

GAME_COMPONENT(HitStop) {
    t.field("duration", &HitStop::duration).field("scale", &HitStop::scale);
}

void HitStop::request(Engine& engine) {
    if (HitStop* h = engine.findObjectOfType<HitStop>()) h->freeze();
}

void HitStop::freeze() {
    if (!isActiveAndEnabled() || duration <= 0) return;
    if (!frozen()) {
        if (engine().timeScale() != 1.0f) return; // paused or slowed by someone else
        engine().setTimeScale(scale);
        if (Trace::enabled()) Trace::emit("feedback", "hit-stop");
    }
    // Also reached while frozen, so a blow 0.04 s into a 0.06 s freeze moves its end to 0.10 s.
    until_ = engine().time().unscaledTime + duration;
}

void HitStop::release() {
    if (!frozen()) return;
    until_ = -1;
    if (engine().timeScale() == scale) engine().setTimeScale(1);
}

void HitStop::onUpdate() {
    if (frozen() && engine().time().unscaledTime >= until_) release();
}

void HitStop::onDisable() {
    release();
}

} // namespace eng
