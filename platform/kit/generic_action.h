#pragma once
// The hero's actions in action zones (climb up, step up, jump over). While
// the hero stands in a zone (a trigger volume with an ActionTrigger, whose
// object's tag names the action) the HUD prompt shows the zone's message;
// the interact button, or the zone's autoAction alone, performs the action:
// the hero is carried to the zone's target point over the action's time,
// with the walking controller paused meanwhile. The animator's Climb trigger
// (Jump for a jump over) is set when the animator has it.
#include "platform/core/engine.h"

#include <string>

namespace eng {

class ActionTrigger;
class Collider;
class Text;

class GenericAction : public Component {
public:
    std::string interactButton = "A";
    Ref<Text> prompt; // its object is shown while an action is offered
    float climbUpTime = 1.2f;
    float stepUpTime = 0.6f;
    float jumpOverTime = 0.8f;
    float jumpOverArc = 0.5f; // metres above the straight path at half way

    void onUpdate() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    void onTriggerExit(Collider& other) override;

    bool acting() const { return acting_; }
    // The zone whose action is offered now, or null.
    ActionTrigger* offered() const { return zone_.get(); }
    int actionsDone() const { return done_; }

    // Seconds an action takes; a negative value for a tag that is no action.
    float durationOf(const std::string& tag) const;

private:
    void offer(Collider& other);
    void showPrompt(const std::string& text);
    void refreshPrompt();
    void perform();
    Task carry(std::string action, Vec3 to, float seconds);

    Ref<ActionTrigger> zone_;
    std::string shown_; // the prompt's text without its key
    bool acting_ = false;
    int done_ = 0;
};

} // namespace eng
