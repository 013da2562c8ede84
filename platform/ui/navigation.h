#pragma once
// Menus by keyboard and pad. A `MenuNavigation` marks a part of the interface
// (a screen's canvas, a panel); of those on active objects the innermost (the
// deepest in the hierarchy, the latest enabled on a tie) is in force. Its
// buttons and interactable sliders take the focus: the movement axes and the
// right stick (WASD, arrows, sticks, d-pad) move it to the nearest one that
// way, holding repeats; left and right move a focused slider; "Submit"
// (Enter, Space, pad A) presses the focused button; "Cancel" or "B" (Esc,
// pad B) presses the part's `back` button. A part with `navigate` false (the
// HUD in play) takes no focus: only "Cancel" and "Start" press its `back`
// (Esc or pad Start pauses). Coming back to a part restores its last focus.
// Behind a full-screen ad (game time held) and in the background no key acts.
//
// The focus is shown once a person has used a device, while the one used last
// is the keyboard or a pad;
// a press always goes through Button::press, as a tap does.
#include "platform/core/engine.h"

#include <vector>

namespace eng {

class Button;
class Slider;

class MenuNavigation : public Component {
public:
    Ref<Button> back;            // what Esc / pad B presses here
    Ref<Button> first;           // the focus on arriving, when it can be pressed
    bool navigate = true;        // false: only `back` works here (a HUD in play)
    bool capturePointer = false; // in force: the pointer is held by the game (mouse look)

    void onEnable() override;
    void onDisable() override;
};

class UiNavigation : public EngineSystem {
public:
    explicit UiNavigation(Engine& engine) : engine_(engine) {}
    static UiNavigation& of(Engine& engine) { return engine.systemOrCreate<UiNavigation>(); }

    // The part in force, null when none is.
    MenuNavigation* scope() const;
    // The focused Button or Slider, null when none.
    Component* focused() const { return focus_.get(); }
    // The focus is to be drawn: a part that navigates is in force and keys or a pad were used
    // last (by a person: scripted input names no device).
    bool focusShown() const;
    // The part in force asks for the pointer (the window captures it then).
    bool wantsPointer() const;
    // What takes the focus in the part in force, in hierarchy order.
    std::vector<Component*> focusable() const;
    void setFocus(Component* c);

    void endOfFrame() override;
    void sceneLoaded() override;

    void enrol(MenuNavigation* m);
    void leave(MenuNavigation* m);

private:
    enum class Dir { None, Left, Right, Up, Down };
    void move(Dir d, const std::vector<Component*>& candidates);
    Component* initial(MenuNavigation& s, const std::vector<Component*>& candidates) const;
    void remember();

    Engine& engine_;
    std::vector<Ref<MenuNavigation>> scopes_; // enabled ones, in enabling order
    Ref<MenuNavigation> current_;
    Ref<Component> focus_;
    std::vector<std::pair<Ref<MenuNavigation>, Ref<Component>>> memory_;
    Dir held_ = Dir::None;
    double repeatAt_ = 0;
};

} // namespace eng
