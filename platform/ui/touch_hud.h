#pragma once
// Where on-screen touch controls apply. A front end that draws touch controls
// shows them only while an enabled TouchHud sits on an active object (the
// gameplay HUD carries one; menus have none and are tapped directly), and
// hides them while any object of `hideWhile` is shown (the pause, continue,
// completion and game-over panels). The controls press the virtual buttons
// named here, the same ones keyboard and pad press, so the game reads no
// touch of its own; an empty name leaves that control out. The interact
// button shows only while one of `interactPrompts` is shown, labelled with
// its text; the prompts themselves are not drawn while the controls show.
//
//   {"type": "TouchHud", "hideWhile": ["HUD/PausePanel"],
//    "interactPrompts": ["HUD/PickupPrompt", "HUD/ActionPrompt"]}
#include "platform/core/engine.h"

#include <string>
#include <vector>

namespace eng {

class Text;

class TouchHud : public Component {
public:
    std::vector<Ref<GameObject>> hideWhile;
    std::vector<Ref<Text>> interactPrompts;
    std::string moveXAxis = "Horizontal";
    std::string moveYAxis = "Vertical";
    std::string fireButton = "RB";
    std::string aimButton = "LT"; // held with the fire button: the gun turns to the nearest enemy
    std::string attackButton = "RT";
    std::string blockButton = "LB";
    std::string jumpButton = "X";
    std::string rollButton = "B";
    std::string lockOnButton = "RightStickClick";
    std::string interactButton = "A";

    // The TouchHud that applies now: the last enabled one on an active object, or null.
    static TouchHud* current(Engine& engine);
    // False while a `hideWhile` object is shown.
    bool controlsApply() const;
    // The text of the first shown interact prompt; empty when nothing is offered.
    std::string offered() const;
};

} // namespace eng
