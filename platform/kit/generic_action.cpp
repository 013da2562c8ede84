/*
 * Offers the action of the zone the hero is in and carries him through it. The trigger callbacks
 * keep the current zone in zone_, and either a button press or an automatic zone leads to
 * perform(), which starts the carry() coroutine. While acting_ is set, new offers and presses are
 * ignored; at the end carry() clears zone_ so that onTriggerStay() can offer again.
 */
#include "platform/kit/generic_action.h"
#include "platform/core/fields.h"

#include "platform/anim/animator.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/kit/action_trigger.h"
#include "platform/kit/third_person_controller.h"
#include "platform/physics/physics.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace eng {

GAME_COMPONENT(GenericAction) {
    using G = GenericAction;
    t.field("interactButton", &G::interactButton)
        .field("prompt", &G::prompt)
        .field("climbUpTime", &G::climbUpTime)
        .field("stepUpTime", &G::stepUpTime)
        .field("jumpOverTime", &G::jumpOverTime)
        .field("jumpOverArc", &G::jumpOverArc);
}

float GenericAction::durationOf(const std::string& tag) const {
    if (tag == "ClimbUp") return climbUpTime;
    if (tag == "StepUp") return stepUpTime;
    if (tag == "JumpOver") return jumpOverTime;
    // offer() turns down negative durations only, so a time of 0 is valid and moves the hero
    // straight to the target.
    return -1;
}

void GenericAction::showPrompt(const std::string& text) {
    shown_ = text;
    if (!prompt) return;
    refreshPrompt();
    prompt->gameObject().setActive(!text.empty());
}

void GenericAction::refreshPrompt() {
    if (!prompt || shown_.empty()) return;
    std::string label = Input::of(engine()).prompt(interactButton, shown_);
    // The label is rebuilt each frame, but the widget is written only when the text differs.
    if (prompt->text != label) prompt->text = std::move(label);
}

void GenericAction::offer(Collider& other) {
    if (acting_) return;
    auto* z = other.getComponent<ActionTrigger>();
    if (!z || !z->isActiveAndEnabled() || durationOf(other.gameObject().tag) < 0) return;
    // Entering another valid zone replaces the current offer; the same zone again changes nothing.
    if (zone_.get() == z) return;
    zone_.reset(z);
    if (z->autoAction) {
        perform();
        return;
    }
    showPrompt(z->message);
}

void GenericAction::onTriggerEnter(Collider& other) {
    offer(other);
}

void GenericAction::onTriggerStay(Collider& other) {
    // A zone left during an action is offered again once it is over.
    if (!zone_) offer(other);
}

void GenericAction::onTriggerExit(Collider& other) {
    // Leaving some other zone must not withdraw the current offer.
    if (zone_ && other.getComponent<ActionTrigger>() == zone_.get()) {
        zone_.reset();
        if (!acting_) showPrompt("");
    }
}

void GenericAction::onUpdate() {
    refreshPrompt();
    if (acting_ || !zone_) return;
    // A zone switched off under the hero is dropped here, without waiting for an exit event.
    if (!zone_->isActiveAndEnabled()) {
        zone_.reset();
        showPrompt("");
        return;
    }
    if (Input::of(engine()).buttonDown(interactButton)) perform();
}

void GenericAction::perform() {
    ActionTrigger* z = zone_.get();
    if (!z) return;
    std::string action = z->gameObject().tag;
    // The fallback when the zone has no target: start and end are then the same, though a jump
    // over still rises and falls.
    Vec3 to = transform().position();
    if (z->target)
        to = z->target->transform().position();
    else
        Log::info("Action zone " + z->gameObject().path() +
                  " has no target; the action keeps the hero where he stands");
    showPrompt("");
    startCoroutine(carry(action, to, durationOf(action)));
}

// The tag and target are taken by value, because the coroutine runs on after perform() has
// returned and its locals are gone.
Task GenericAction::carry(std::string action, Vec3 to, float seconds) {
    acting_ = true;
    auto* walker = getComponent<ThirdPersonController>();
    // Remembered so that a controller that was already off is not switched on at the end.
    bool walkerWasOn = walker && walker->enabled();
    if (walker) walker->setEnabled(false);
    // Stepping up and climbing share the climb clip; a jump over plays the jump.
    const char* clip = action == "JumpOver" ? "Jump" : "Climb";
    if (auto* a = getComponent<Animator>(); a && a->hasParameter(clip)) a->setTrigger(clip);

    Vec3 from = transform().position();
    float t = 0;
    while (t < seconds) {
        co_await NextFrame{};
        t += engine().deltaTime();
        float k = seconds > 0 ? std::min(1.0f, t / seconds) : 1.0f;
        Vec3 p;
        if (action == "ClimbUp") {
            // Up first, then onto the ledge.
            float up = std::min(1.0f, k / 0.7f);
            // The climb spends the first 70% of its time rising, 0.84 s of the default 1.2 s. At k
            // = 0.85 the hero is at full height and halfway across.
            float over = std::max(0.0f, (k - 0.7f) / 0.3f);
            p = {lerp(from.x, to.x, over), lerp(from.y, to.y, up), lerp(from.z, to.z, over)};
        } else {
            p = lerp(from, to, k);
            // The sine is zero at both ends and one at k = 0.5, so the full arc is added halfway.
            if (action == "JumpOver") p.y += jumpOverArc * std::sin(k * kPi);
        }
        transform().setPosition(p);
    }
    // Sets the exact end point, and is the only move when the duration is 0 and the loop never
    // runs.
    transform().setPosition(to);
    if (walker && walkerWasOn) walker->setEnabled(true);
    acting_ = false;
    ++done_;
    zone_.reset();
}

} // namespace eng
