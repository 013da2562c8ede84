/*
 * Translates keyboard, mouse and game controller input into named virtual buttons and axes on an
 * Input object. Static tables tie physical controls to target names, and the same tables feed the
 * event handling, the button prompts and the help screen, so a changed binding shows up in all
 * three. Events pass through setContribution(), which remembers what each physical source gives to
 * a target and reports only changes in the combined result. Mouse movement and the wheel take
 * another path: they add up between calls and go out in frame().
 */
#include "platform/window/input_map.h"

#include <algorithm>
#include <cmath>

namespace eng::window {

// The third value selects the kind of target: 0 makes it a button, anything else is the axis value
// the key gives while held. Order matters too, since the first button entry for a target supplies
// its prompt: Submit is shown as Space and not Enter.
const std::vector<KeyBinding>& keyBindings() {
    // One key may feed several names: Enter is the pad's Start and presses in menus.
    static const std::vector<KeyBinding> k = {
        {SDLK_w, "Vertical", 1},
        {SDLK_s, "Vertical", -1},
        {SDLK_a, "Horizontal", -1},
        {SDLK_d, "Horizontal", 1},
        {SDLK_UP, "RightStickVertical", 1},
        {SDLK_DOWN, "RightStickVertical", -1},
        {SDLK_LEFT, "RightStickHorizontal", -1},
        {SDLK_RIGHT, "RightStickHorizontal", 1},
        {SDLK_e, "A", 0},
        {SDLK_LCTRL, "B", 0},
        {SDLK_SPACE, "X", 0},
        {SDLK_SPACE, "Submit", 0},
        {SDLK_c, "Y", 0},
        {SDLK_q, "LB", 0},
        {SDLK_r, "RB", 0},
        {SDLK_v, "LT", 0},
        {SDLK_f, "RT", 0},
        {SDLK_LSHIFT, "LeftStickClick", 0},
        {SDLK_TAB, "RightStickClick", 0},
        {SDLK_RETURN, "Start", 0},
        {SDLK_RETURN, "Submit", 0},
        {SDLK_KP_ENTER, "Start", 0},
        {SDLK_KP_ENTER, "Submit", 0},
        {SDLK_ESCAPE, "Cancel", 0},
        {SDLK_g, "Back", 0},
    };
    return k;
}

// Uses the same rule as keyBindings(): 0 means a button, and the d-pad's 1 and -1 are axis values,
// so the d-pad steers the same axes as the left stick.
const std::vector<PadButtonBinding>& padButtonBindings() {
    static const std::vector<PadButtonBinding> b = {
        {SDL_CONTROLLER_BUTTON_A, "A", 0},
        {SDL_CONTROLLER_BUTTON_A, "Submit", 0},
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

// The third value is a sign applied to sticks. SDL reports a stick pushed up as negative, so -1
// turns up into positive, in line with the W key and d-pad up. The last value marks the triggers,
// which act as buttons and ignore the sign.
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

// Buttons count from 0 here, left then right, unlike SDL's own numbers, which start at 1. The
// right button feeds two targets at once.
const std::vector<MouseBinding>& mouseBindings() {
    static const std::vector<MouseBinding> m = {
        {0, "RB"},
        {1, "LT"},
        {1, "AimLock"},
    };
    return m;
}

// Both Enter keys get one name, so that addName() can merge them into a single entry in the help.
std::string keyName(SDL_Keycode key) {
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return "Enter";
    case SDLK_ESCAPE:
        return "Esc";
    case SDLK_LCTRL:
        return "Left Ctrl";
    default:
        break;
    }
    // SDL returns an empty string for a key it has no name for; the numeric code is shown then.
    const char* n = SDL_GetKeyName(key);
    return n && *n ? n : "key " + std::to_string(key);
}

// These are display names and need not equal the binding targets: the left stick button feeds
// LeftStickClick but reads LS. The four d-pad directions share one name so that the help lists it
// once.
std::string padButtonName(SDL_GameControllerButton button) {
    static constexpr std::pair<SDL_GameControllerButton, const char*> kNames[] = {
        {SDL_CONTROLLER_BUTTON_A, "A"},
        {SDL_CONTROLLER_BUTTON_B, "B"},
        {SDL_CONTROLLER_BUTTON_X, "X"},
        {SDL_CONTROLLER_BUTTON_Y, "Y"},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "LB"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "RB"},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, "LS"},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "RS"},
        {SDL_CONTROLLER_BUTTON_START, "Start"},
        {SDL_CONTROLLER_BUTTON_BACK, "Back"},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, "d-pad"},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, "d-pad"},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, "d-pad"},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, "d-pad"},
    };
    for (const auto& [b, n] : kNames)
        if (b == button) return n;
    return "button " + std::to_string(static_cast<int>(button));
}

// Both axes of a stick share a name for the same reason as the d-pad directions.
std::string padAxisName(SDL_GameControllerAxis axis) {
    static constexpr std::pair<SDL_GameControllerAxis, const char*> kNames[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, "left stick"},   {SDL_CONTROLLER_AXIS_LEFTY, "left stick"},
        {SDL_CONTROLLER_AXIS_RIGHTX, "right stick"}, {SDL_CONTROLLER_AXIS_RIGHTY, "right stick"},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, "LT"},     {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, "RT"},
    };
    for (const auto& [a, n] : kNames)
        if (a == axis) return n;
    return "axis " + std::to_string(static_cast<int>(axis));
}

std::string mouseButtonName(int button) {
    return button == 0 ? "Left click" : button == 1 ? "Right click" : "Middle click";
}

namespace {

// Names joined by ", " without repeats.
void addName(std::string& to, const std::string& name) {
    // A match counts as a repeat only if it fills a whole entry. Adding D to "Up, Down, Left,
    // Right, W, S, A" finds the D of Down, but "ow" follows it, so the search goes on and D is
    // appended.
    for (std::size_t at = 0; (at = to.find(name, at)) != std::string::npos; at += name.size()) {
        bool starts = at == 0 || to.compare(at - 2, 2, ", ") == 0;
        bool ends = at + name.size() == to.size() || to.compare(at + name.size(), 2, ", ") == 0;
        if (starts && ends) return;
    }
    if (!to.empty()) to += ", ";
    to += name;
}

// Names follow the order of the targets, and for each target mouse buttons come before keys: LT
// gives "Right click, V". A target without a binding adds nothing.
std::string keysFor(const std::vector<std::string>& targets) {
    std::string out;
    for (const std::string& t : targets) {
        for (const MouseBinding& m : mouseBindings())
            if (t == m.target) addName(out, mouseButtonName(m.button));
        for (const KeyBinding& k : keyBindings())
            if (t == k.target) addName(out, keyName(k.key));
    }
    return out;
}

// Buttons come before axes here. For Vertical and Horizontal the result is "d-pad, left stick",
// the repeats having been dropped by addName().
std::string padFor(const std::vector<std::string>& targets) {
    std::string out;
    for (const std::string& t : targets) {
        for (const PadButtonBinding& b : padButtonBindings())
            if (t == b.target) addName(out, padButtonName(b.button));
        for (const PadAxisBinding& a : padAxisBindings())
            if (t == a.target) addName(out, padAxisName(a.axis));
    }
    return out;
}

} // namespace

std::vector<HelpRow> helpRows() {
    // What the game's hero and menus do with each virtual button; the keys
    // and pad buttons come from the tables above.
    struct Action {
        const char* what;
        // Compared as plain text with the table targets, so a misspelt name raises no error and
        // only leaves its keys out of the row.
        std::vector<std::string> targets;
    };
    const Action actions[] = {
        {"move", {"Vertical", "Horizontal"}},
        {"fire", {"RB"}},
        {"aim at the nearest enemy (right click also locks on)", {"LT"}},
        {"melee attack", {"RT"}},
        {"block with the shield", {"LB"}},
        {"jump", {"X"}},
        {"roll", {"B"}},
        {"crouch", {"Y"}},
        {"sprint", {"LeftStickClick"}},
        {"pick up, climb, step up", {"A"}},
        {"lock on / off", {"RightStickClick"}},
        {"switch target while locked on", {"RightStickHorizontal"}},
        {"drop weapon and shield", {"Back"}},
        {"pause", {"Cancel", "Start"}},
        {"menus: move the focus",
         {"RightStickVertical", "RightStickHorizontal", "Vertical", "Horizontal"}},
        {"menus: press", {"Submit"}},
        {"menus: back", {"Cancel", "B"}},
    };
    std::vector<HelpRow> rows;
    // Mouse movement has no entry in the tables, so its text is written by hand and only the pad
    // column is looked up.
    rows.push_back({"look around", "mouse (held in play)", padFor({"RightStickHorizontal"})});
    for (const Action& a : actions)
        rows.push_back({a.what, keysFor(a.targets), padFor(a.targets)});
    // F1 and F5 are absent from keyBindings(), so handle() returns false for them and these rows
    // don't follow the tables.
    rows.push_back({"show or hide this help", "F1", ""});
    rows.push_back({"reload the scene from its files", "F5", ""});
    return rows;
}

InputMapper::InputMapper(Input& input) : input_(input) {
    // Prompts name the first key (or mouse button) and pad button that feed each virtual button.
    std::map<std::string, std::string> keys, pads;
    // try_emplace keeps the first name for a target and ignores later ones. Axis bindings are
    // skipped, since one key or direction would not describe a whole axis.
    for (const KeyBinding& k : keyBindings())
        if (k.value == 0) keys.try_emplace(k.target, keyName(k.key));
    for (const PadButtonBinding& b : padButtonBindings())
        if (b.value == 0) pads.try_emplace(b.target, padButtonName(b.button));
    // Only the triggers pass this test, which gives LT and RT their pad labels.
    for (const PadAxisBinding& a : padAxisBindings())
        if (a.asButton) pads.try_emplace(a.target, padAxisName(a.axis));
    for (auto& [target, name] : keys)
        input_.setButtonLabel(InputDevice::Keyboard, target, name);
    for (auto& [target, name] : pads)
        input_.setButtonLabel(InputDevice::Pad, target, name);
}

void InputMapper::contribute(const std::string& source, const std::string& target, float value,
                             bool button) {
    setContribution(source, target, value, button);
}

// The device is noted on release as well as on press, while keys and pad buttons note it only on
// press.
void InputMapper::mouseButton(int button, bool down) {
    input_.noteDevice(InputDevice::Mouse);
    for (const MouseBinding& m : mouseBindings())
        if (m.button == button)
            setContribution("mouse:" + std::to_string(button), m.target, down ? 1 : 0, true);
}

// Clears only the mouse's share. If R is also held, RB stays down, because the key is a separate
// source.
void InputMapper::releaseMouseButtons() {
    for (const MouseBinding& m : mouseBindings())
        setContribution("mouse:" + std::to_string(m.button), m.target, 0, true);
}

// Stores one source's current value for a target and tells input_ only if the combined result
// changed. A source name must therefore be the same on press and release, and differ between
// physical controls, or one control would overwrite another.
void InputMapper::setContribution(const std::string& source, const std::string& target, float value,
                                  bool button) {
    if (button) {
        auto& m = buttons_[target];
        // A button is down while at least one source holds it. With Space and Enter both held,
        // letting go of one leaves Submit down and sends nothing.
        bool before = std::any_of(m.begin(), m.end(), [](auto& p) { return p.second; });
        m[source] = value != 0;
        bool after = std::any_of(m.begin(), m.end(), [](auto& p) { return p.second; });
        if (before != after) input_.setButton(target, after);
        return;
    }
    auto& m = axes_[target];
    // Axis sources add up, so W and S held together give 1 + -1 = 0.
    float before = 0;
    for (auto& [s, v] : m)
        before += v;
    m[source] = value;
    float after = 0;
    for (auto& [s, v] : m)
        after += v;
    // Clamped before the comparison, so a change beyond the limit is not sent: going from 1 to 1.5
    // is 1 both times.
    before = std::clamp(before, -1.0f, 1.0f);
    after = std::clamp(after, -1.0f, 1.0f);
    if (before != after) input_.setAxis(target, after);
}

// Returns true if the event belongs to a binding, even when the virtual state did not change. Key
// repeats match none of the branches and return false.
bool InputMapper::handle(const SDL_Event& e) {
    if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && !e.key.repeat) {
        bool down = e.type == SDL_KEYDOWN;
        if (down) input_.noteDevice(InputDevice::Keyboard);
        bool mapped = false;
        for (const KeyBinding& k : keyBindings())
            if (k.key == e.key.keysym.sym) {
                std::string src = "key:" + std::to_string(k.key);
                // A button binding holds 0 in the table, so a press is sent as 1; an axis key
                // sends its own value. Release sends 0 in both cases.
                setContribution(src, k.target, down ? (k.value != 0 ? k.value : 1) : 0,
                                k.value == 0);
                mapped = true;
            }
        return mapped;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        if (down) input_.noteDevice(InputDevice::Pad);
        bool mapped = false;
        for (const PadButtonBinding& b : padButtonBindings())
            if (b.button == e.cbutton.button) {
                // The controller's instance id is part of the source, so two pads can hold the
                // same button without releasing it for each other.
                std::string src =
                    "pad" + std::to_string(e.cbutton.which) + ":b" + std::to_string(b.button);
                setContribution(src, b.target, down ? (b.value != 0 ? b.value : 1) : 0,
                                b.value == 0);
                mapped = true;
            }
        return mapped;
    }
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        for (const PadAxisBinding& a : padAxisBindings())
            if (a.axis == e.caxis.axis) {
                // SDL's range is -32768 to 32767, so full negative travel lands slightly below -1;
                // the clamp further down takes care of sticks.
                float v = e.caxis.value / 32767.0f;
                // Half travel is required before the pad counts as the device in use, so a
                // slightly drifting stick does not claim it.
                if (std::fabs(v) > 0.5f) input_.noteDevice(InputDevice::Pad);
                std::string src =
                    "pad" + std::to_string(e.caxis.which) + ":a" + std::to_string(a.axis);
                if (a.asButton) {
                    // A trigger is pressed above half travel and released at or below it.
                    setContribution(src, a.target, v > 0.5f ? 1 : 0, true);
                } else {
                    // A dead zone keeps a resting stick from drifting.
                    float dz = 0.2f;
                    // The dead zone is subtracted and the rest stretched, so output starts at 0 at
                    // the edge without a jump and still reaches 1. For 0.6 it gives (0.6 - 0.2) /
                    // 0.8 = 0.5.
                    float s = std::fabs(v) < dz ? 0 : (v - std::copysign(dz, v)) / (1 - dz);
                    setContribution(src, a.target, std::clamp(s * a.scale, -1.0f, 1.0f), false);
                }
                return true;
            }
        return false;
    }
    return false;
}

// Several motion events may arrive between two calls of frame(), so they are summed and not sent
// at once.
void InputMapper::mouseMotion(float dx, float dy) {
    mouseDx_ += dx;
    mouseDy_ += dy;
}

void InputMapper::mouseWheel(float dy) {
    wheel_ += dy;
}

// Sends the summed mouse movement and starts the sums anew, so it is meant to run once per frame.
// These axes skip setContribution() and its stored sources.
void InputMapper::frame() {
    bool any = mouseDx_ != 0 || mouseDy_ != 0 || wheel_ != 0;
    // mouseAxesSet_ gives one more pass after movement ends, which writes zeros; without it the
    // axes would keep their last value. Later idle frames write nothing.
    if (any || mouseAxesSet_) {
        input_.setAxis("Mouse X", mouseDx_ * 0.1f);
        // The sign is turned, so a dy of -20 gives 2.
        input_.setAxis("Mouse Y", -mouseDy_ * 0.1f);
        input_.setAxis("Mouse ScrollWheel", wheel_ * 0.1f);
        mouseAxesSet_ = any;
    }
    mouseDx_ = mouseDy_ = wheel_ = 0;
}

// Forgets every stored source and sends a release for what was still active. A key that stays
// physically held does not come back by repeating, since handle() ignores repeats; it needs a new
// press. Its later release finds nothing held and sends nothing.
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
        // Sources that cancel out had already left the axis at 0, so there is nothing to send for
        // them.
        if (v != 0) input_.setAxis(target, 0);
    }
}

} // namespace eng::window
