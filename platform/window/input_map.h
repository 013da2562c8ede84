#pragma once
// The default mapping from keyboard, mouse and game controller to the game's
// axes and virtual buttons, and the state that turns SDL events into Input
// feeds. The help screen (F1) is made from these tables; docs/window.md shows
// the same.
#include "platform/input/input.h"

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

namespace eng::window {

struct KeyBinding {
    SDL_Keycode key;
    const char* target; // an axis or a virtual button
    float value;        // axis contribution; 0 for a button
};

struct PadButtonBinding {
    SDL_GameControllerButton button;
    const char* target;
    float value;
};

struct PadAxisBinding {
    SDL_GameControllerAxis axis;
    const char* target;
    float scale;   // -1 flips (SDL's sticks point down for positive y)
    bool asButton; // triggers press a button past half travel
};

struct MouseBinding {
    int button; // 0 left, 1 right, 2 middle
    const char* target;
};

const std::vector<KeyBinding>& keyBindings();
const std::vector<PadButtonBinding>& padButtonBindings();
const std::vector<PadAxisBinding>& padAxisBindings();
// What the mouse buttons press while the game holds the pointer (in play).
const std::vector<MouseBinding>& mouseBindings();

// The names players know: "E", "Space", "Enter"; "A", "LB", "LS" on a pad;
// "Left click".
std::string keyName(SDL_Keycode key);
std::string padButtonName(SDL_GameControllerButton button);
std::string padAxisName(SDL_GameControllerAxis axis);
std::string mouseButtonName(int button);

// One row of the help screen: an action, then what does it on the keyboard
// and mouse and on a pad, named from the binding tables.
struct HelpRow {
    std::string action, keys, pad;
};
std::vector<HelpRow> helpRows();

// Holds what each source contributes to each axis, so keyboard and
// controller add up and releasing one leaves the other. It tells the input
// service which device was used last and what each device calls the keys
// and buttons that feed the virtual buttons (for prompts).
class InputMapper {
public:
    explicit InputMapper(Input& input);

    // True when the event was a mapped key or controller input.
    bool handle(const SDL_Event& e);
    // A mouse button while the game holds the pointer: what it presses in play.
    void mouseButton(int button, bool down);
    // Lets go of what the mouse buttons hold (the pointer is given back).
    void releaseMouseButtons();
    // Mouse look: motion since the last frame feeds "Mouse X" / "Mouse Y".
    void mouseMotion(float dx, float dy);
    void mouseWheel(float dy);
    // Another source (on-screen controls) adding to an axis or holding a button.
    void contribute(const std::string& source, const std::string& target, float value, bool button);
    // Called once per frame before the engine's frame: settles the per-frame axes.
    void frame();
    // Everything let go (focus lost).
    void releaseAll();

private:
    void setContribution(const std::string& source, const std::string& target, float value,
                         bool button);
    Input& input_;
    // target -> (source -> value)
    std::map<std::string, std::map<std::string, float>> axes_;
    std::map<std::string, std::map<std::string, bool>> buttons_;
    float mouseDx_ = 0, mouseDy_ = 0, wheel_ = 0;
    bool mouseAxesSet_ = false;
};

} // namespace eng::window
