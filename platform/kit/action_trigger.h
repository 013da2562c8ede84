#pragma once
// What an action zone (climb up, step up, jump over) tells the character that
// acts in it. The game's zone component derives from this and adds nothing.
#include "platform/core/engine.h"

#include <string>

namespace eng {

class ActionTrigger : public Component {
public:
    bool autoAction = false; // runs without the interact button
    std::string message;     // the HUD prompt's text
    Ref<GameObject> target;  // the height to reach
};

} // namespace eng
