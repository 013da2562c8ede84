#pragma once
// The default mapping from keyboard and game controller to the game's axes
// and virtual buttons, and the state that turns SDL events into Input feeds.
// The help screen and docs/window.md show the same table.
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

const std::vector<KeyBinding>& keyBindings();
const std::vector<PadButtonBinding>& padButtonBindings();
const std::vector<PadAxisBinding>& padAxisBindings();

// Rows of the help screen: what to press, and what it does.
std::vector<std::pair<std::string, std::string>> helpRows();

// Holds what each source contributes to each axis, so keyboard and
// controller add up and releasing one leaves the other.
class InputMapper {
public:
    explicit InputMapper(Input& input) : input_(input) {}

    // True when the event was a mapped key or controller input.
    bool handle(const SDL_Event& e);
    // Mouse look: motion since the last frame feeds "Mouse X" / "Mouse Y".
    void mouseMotion(float dx, float dy);
    void mouseWheel(float dy);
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
