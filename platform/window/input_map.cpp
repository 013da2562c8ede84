#include "platform/window/input_map.h"

#include <algorithm>
#include <cmath>

namespace eng::window {

const std::vector<KeyBinding>& keyBindings() {
    static const std::vector<KeyBinding> k = {
        {SDLK_w, "Vertical", 1},
        {SDLK_s, "Vertical", -1},
        {SDLK_a, "Horizontal", -1},
        {SDLK_d, "Horizontal", 1},
        {SDLK_UP, "RightStickVertical", 1},
        {SDLK_DOWN, "RightStickVertical", -1},
        {SDLK_LEFT, "RightStickHorizontal", -1},
        {SDLK_RIGHT, "RightStickHorizontal", 1},
        {SDLK_SPACE, "A", 0},
        {SDLK_LSHIFT, "B", 0},
        {SDLK_j, "X", 0},
        {SDLK_k, "Y", 0},
        {SDLK_q, "LB", 0},
        {SDLK_e, "RB", 0},
        {SDLK_u, "LT", 0},
        {SDLK_i, "RT", 0},
        {SDLK_c, "LeftStickClick", 0},
        {SDLK_TAB, "RightStickClick", 0},
        {SDLK_RETURN, "Start", 0},
        {SDLK_ESCAPE, "Back", 0},
    };
    return k;
}

const std::vector<PadButtonBinding>& padButtonBindings() {
    static const std::vector<PadButtonBinding> b = {
        {SDL_CONTROLLER_BUTTON_A, "A", 0},
        {SDL_CONTROLLER_BUTTON_B, "B", 0},
        {SDL_CONTROLLER_BUTTON_X, "X", 0},
        {SDL_CONTROLLER_BUTTON_Y, "Y", 0},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "LB", 0},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "RB", 0},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, "LeftStickClick", 0},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "RightStickClick", 0},
        {SDL_CONTROLLER_BUTTON_START, "Start", 0},
        {SDL_CONTROLLER_BUTTON_BACK, "Back", 0},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "Vertical", 1},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "Vertical", -1},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "Horizontal", -1},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "Horizontal", 1},
    };
    return b;
}

const std::vector<PadAxisBinding>& padAxisBindings() {
    static const std::vector<PadAxisBinding> a = {
        {SDL_CONTROLLER_AXIS_LEFTX, "Horizontal", 1, false},
        {SDL_CONTROLLER_AXIS_LEFTY, "Vertical", -1, false},
        {SDL_CONTROLLER_AXIS_RIGHTX, "RightStickHorizontal", 1, false},
        {SDL_CONTROLLER_AXIS_RIGHTY, "RightStickVertical", -1, false},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, "LT", 1, true},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, "RT", 1, true},
    };
    return a;
}

std::vector<std::pair<std::string, std::string>> helpRows() {
    return {
        {"W A S D / left stick / d-pad", "move (Horizontal, Vertical)"},
        {"arrow keys / right stick", "camera (RightStickHorizontal, RightStickVertical)"},
        {"right mouse drag", "look (Mouse X, Mouse Y); wheel: Mouse ScrollWheel"},
        {"Space / pad A", "A"},
        {"Left Shift / pad B", "B"},
        {"J / pad X", "X"},
        {"K / pad Y", "Y"},
        {"Q / left shoulder", "LB"},
        {"E / right shoulder", "RB"},
        {"U / left trigger", "LT"},
        {"I / right trigger", "RT"},
        {"C / left stick click", "LeftStickClick"},
        {"Tab / right stick click", "RightStickClick"},
        {"Enter / pad Start", "Start"},
        {"Esc / pad Back", "Back"},
        {"left click / tap", "press the UI button under it"},
        {"F1", "show or hide this help"},
    };
}

void InputMapper::setContribution(const std::string& source, const std::string& target, float value,
                                  bool button) {
    if (button) {
        auto& m = buttons_[target];
        bool before = std::any_of(m.begin(), m.end(), [](auto& p) { return p.second; });
        m[source] = value != 0;
        bool after = std::any_of(m.begin(), m.end(), [](auto& p) { return p.second; });
        if (before != after) input_.setButton(target, after);
        return;
    }
    auto& m = axes_[target];
    float before = 0;
    for (auto& [s, v] : m)
        before += v;
    m[source] = value;
    float after = 0;
    for (auto& [s, v] : m)
        after += v;
    before = std::clamp(before, -1.0f, 1.0f);
    after = std::clamp(after, -1.0f, 1.0f);
    if (before != after) input_.setAxis(target, after);
}

bool InputMapper::handle(const SDL_Event& e) {
    if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && !e.key.repeat) {
        bool down = e.type == SDL_KEYDOWN;
        bool mapped = false;
        for (const KeyBinding& k : keyBindings())
            if (k.key == e.key.keysym.sym) {
                std::string src = "key:" + std::to_string(k.key);
                setContribution(src, k.target, down ? (k.value != 0 ? k.value : 1) : 0,
                                k.value == 0);
                mapped = true;
            }
        return mapped;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        for (const PadButtonBinding& b : padButtonBindings())
            if (b.button == e.cbutton.button) {
                std::string src =
                    "pad" + std::to_string(e.cbutton.which) + ":b" + std::to_string(b.button);
                setContribution(src, b.target, down ? (b.value != 0 ? b.value : 1) : 0,
                                b.value == 0);
                return true;
            }
        return false;
    }
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        for (const PadAxisBinding& a : padAxisBindings())
            if (a.axis == e.caxis.axis) {
                float v = e.caxis.value / 32767.0f;
                std::string src =
                    "pad" + std::to_string(e.caxis.which) + ":a" + std::to_string(a.axis);
                if (a.asButton) {
                    setContribution(src, a.target, v > 0.5f ? 1 : 0, true);
                } else {
                    // A dead zone keeps a resting stick from drifting.
                    float dz = 0.2f;
                    float s = std::fabs(v) < dz ? 0 : (v - std::copysign(dz, v)) / (1 - dz);
                    setContribution(src, a.target, std::clamp(s * a.scale, -1.0f, 1.0f), false);
                }
                return true;
            }
        return false;
    }
    return false;
}

void InputMapper::mouseMotion(float dx, float dy) {
    mouseDx_ += dx;
    mouseDy_ += dy;
}

void InputMapper::mouseWheel(float dy) {
    wheel_ += dy;
}

void InputMapper::frame() {
    bool any = mouseDx_ != 0 || mouseDy_ != 0 || wheel_ != 0;
    if (any || mouseAxesSet_) {
        input_.setAxis("Mouse X", mouseDx_ * 0.1f);
        input_.setAxis("Mouse Y", -mouseDy_ * 0.1f);
        input_.setAxis("Mouse ScrollWheel", wheel_ * 0.1f);
        mouseAxesSet_ = any;
    }
    mouseDx_ = mouseDy_ = wheel_ = 0;
}

void InputMapper::releaseAll() {
    for (auto& [target, m] : buttons_) {
        bool held = std::any_of(m.begin(), m.end(), [](auto& p) { return p.second; });
        m.clear();
        if (held) input_.setButton(target, false);
    }
    for (auto& [target, m] : axes_) {
        float v = 0;
        for (auto& [s, x] : m)
            v += x;
        m.clear();
        if (v != 0) input_.setAxis(target, 0);
    }
}

} // namespace eng::window
