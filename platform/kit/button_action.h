#pragma once
// Runs its bound handlers once each time a virtual button is pressed: the
// hero's fire button, a shield, an interaction. The button is named as the
// input layer names it ("A", "B", "X", "Y", "RB", "LB", "RT", "LT",
// "LeftStickClick", "RightStickClick", "Start", "Back").
//
//   {"type": "ButtonAction", "button": "RB",
//    "onPressed": [{"target": "Hero/Gun", "component": "playerfiring", "method": "fire"}]}
#include "platform/core/binding.h"
#include "platform/core/engine.h"

#include <string>

namespace eng {

class ButtonAction : public Component {
public:
    std::string button = "RB";
    bool use = true; // false: the button is inert
    Bindings onPressed;

    // What a press does; also callable by name ("Press").
    void press();
    int pressCount() const { return presses_; }

    void onUpdate() override;

private:
    int presses_ = 0;
};

} // namespace eng
