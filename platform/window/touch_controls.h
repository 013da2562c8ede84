#pragma once
// On-screen controls for playing by touch: a floating stick where the left
// thumb lands, a drag on the right for the camera, and buttons for fire,
// attack, block, jump, roll, lock-on and (while something is offered)
// interact. They feed the same axes and virtual buttons as keys and pads,
// through the InputMapper, so the game reads no touch of its own. They apply
// only where the scene's TouchHud says so (platform/ui/touch_hud.h).
#include "platform/core/engine.h"
#include "platform/render/render_types.h"
#include "platform/window/input_map.h"

#include <map>
#include <string>
#include <vector>

namespace eng {
class TouchHud;
}

namespace eng::window {

class FrameRenderer;

enum class TouchButton { Fire, Attack, Block, Jump, Roll, LockOn, Interact };

struct TouchSpot {
    TouchButton button;
    const char* label;
    Rect rect;         // screen pixels, origin bottom left
    bool round = true; // a disc inside `rect`, else a rounded bar (interact)
    bool contains(Vec2 p) const;
};

// Where the controls sit on a screen of `screen` pixels. Sizes follow the
// short side, so a phone held either way gets thumb-sized controls.
struct TouchLayout {
    Rect stickArea;    // a finger landing here places the stick
    Vec2 stickHome;    // where the stick is drawn while no finger holds it
    float stickRadius; // the knob's full travel
    float knobRadius;  // the knob drawn under the thumb
    Rect lookArea;     // a finger landing here (off the buttons) turns the camera
    std::vector<TouchSpot> buttons;
};

// `interactWidth` (pixels) is the width the interact button's label needs;
// 0 leaves the button out. Buttons whose virtual button is not named are
// left out when `hud` is given.
TouchLayout touchLayout(Vec2 screen, float interactWidth, const TouchHud* hud = nullptr);

// The smallest size a control may have: 8% of the screen's short side.
float minimumControlSize(Vec2 screen);
// The pixel size of the interact button's label.
float interactTextSize(Vec2 screen);

class TouchControls {
public:
    explicit TouchControls(InputMapper& mapper) : mapper_(mapper) {}

    // Shown from the first touch on, or from the start when asked (`--touch`).
    void enable() { enabled_ = true; }
    bool enabled() const { return enabled_; }

    // Once per frame before the engine's frame: what applies now (`hud` null
    // where no TouchHud applies, `covered` while an ad or the help covers
    // the game), the screen size, the label on offer and the frame's real
    // time. When the controls stop applying, everything they hold is let go.
    void frame(const TouchHud* hud, bool covered, Vec2 screen, const std::string& offered,
               float interactWidth, float dt);
    // True while the controls show and take fingers.
    bool active() const { return active_; }
    const TouchLayout& layout() const { return layout_; }
    const std::string& offered() const { return offered_; }

    // Fingers in screen pixels. fingerDown is true when a control took the
    // finger (it then keeps it until it lifts).
    bool fingerDown(int id, Vec2 p);
    void fingerMove(int id, Vec2 p);
    void fingerUp(int id);

    // The stick's centre and knob while a finger holds it.
    bool stickHeld() const;
    Vec2 stickCentre() const;
    Vec2 knob() const;
    bool held(TouchButton b) const;

    // Draws the controls (screen pixels times `scale` = drawable pixels).
    void draw(FrameRenderer& r, float scale) const;

    // Seconds between two shots while the fire button stays down.
    static constexpr float kFireRepeat = 0.3f;

private:
    enum class Role { Stick, Look, Button };
    struct Finger {
        Role role = Role::Look;
        TouchButton button = TouchButton::Fire;
        std::vector<std::string> holds; // virtual buttons it holds
        Vec2 origin, at;
    };
    void releaseAll();
    void setStick(Vec2 offset);
    std::vector<std::string> buttonsFor(TouchButton b) const;
    std::string source(int id) const { return "touch:" + std::to_string(id); }

    InputMapper& mapper_;
    bool enabled_ = false;
    bool active_ = false;
    TouchLayout layout_{};
    Vec2 screen_;
    std::string offered_;
    // The names of the TouchHud that applied last, kept so a lift after the
    // scene changed still lets go of what was pressed.
    std::string moveX_ = "Horizontal", moveY_ = "Vertical";
    std::map<TouchButton, std::string> names_;
    std::string aim_;
    std::map<int, Finger> fingers_;
    float fireClock_ = 0;
};

} // namespace eng::window
