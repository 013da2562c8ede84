#pragma once
// Player input: named axes, named virtual buttons, touches and the mouse.
//
// Providers (a script, a bot, the window) feed raw changes at any time and
// from any thread. At the start of every frame, together with the work posted
// to the main thread, the input service polls its providers and latches what
// arrived into the frame's view, which stays fixed for the whole frame (fixed
// steps included). So "pressed this frame" holds in exactly the one frame that
// follows the press: a press and release that both arrive between two frames
// show as pressed and released in the same frame, never lost.
// Fixed steps read the frame's view: a frame with no fixed step lets a
// fixed-step reader miss a press, one with two shows it twice.
#include "platform/core/engine.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace eng {

class Input;

// What the player used last: prompts name that device's key or button.
enum class InputDevice { Keyboard, Mouse, Pad, Touch };

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position;
    Vec2 deltaPosition; // since the previous frame
    TouchPhase phase = TouchPhase::Began;
};

// A source of input polled at the start of each frame; it reports changes
// through the feed operations of Input.
class InputProvider {
public:
    virtual ~InputProvider() = default;
    virtual void poll(Input& input, std::uint64_t frame) = 0;
};

class Input {
public:
    // The input service of `engine`, created and installed on first use.
    static Input& of(Engine& engine);

    explicit Input(Engine& engine);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Names beyond the standard set, for projects that need more.
    void defineAxis(std::string name);
    void defineButton(std::string name);

    // ---- feeding (any thread); unknown names are logged once and ignored
    void setAxis(std::string_view axis, float value);
    void setButton(std::string_view button, bool down);
    void pressButton(std::string_view button) { setButton(button, true); }
    void releaseButton(std::string_view button) { setButton(button, false); }
    void setMousePosition(Vec2 p);
    void setMouseButton(int button, bool down); // 0 left, 1 right, 2 middle
    void touchDown(int fingerId, Vec2 position);
    void touchMove(int fingerId, Vec2 position);
    void touchUp(int fingerId, Vec2 position);
    void touchCancel(int fingerId);

    // The device a person used last (any thread); Keyboard until told otherwise.
    void noteDevice(InputDevice d) {
        lastDevice_.store(d, std::memory_order_relaxed);
        deviceNoted_.store(true, std::memory_order_relaxed);
    }
    InputDevice lastDevice() const { return lastDevice_.load(std::memory_order_relaxed); }
    // A person has used some device (a menu shows its focus only then).
    bool deviceNoted() const { return deviceNoted_.load(std::memory_order_relaxed); }
    // What the front end calls the key or button that feeds a virtual button
    // on a device ("E" for "A" on the keyboard, "A" on a pad). The mouse shares
    // the keyboard's names; touch has none (its buttons show their own text).
    void setButtonLabel(InputDevice d, std::string button, std::string label);
    // The name for the device used last, "" when it has none.
    std::string buttonLabel(std::string_view button) const;
    std::string buttonLabel(std::string_view button, InputDevice d) const;
    // "E: Pick up Sword" for the device used last, or the text alone.
    std::string prompt(std::string_view button, const std::string& text) const;

    void addProvider(std::shared_ptr<InputProvider> p);
    void removeProvider(const InputProvider* p);

    // ---- this frame's view; unknown names read 0 / false and are logged once
    float axis(std::string_view axis) const;
    bool button(std::string_view button) const;     // held
    bool buttonDown(std::string_view button) const; // pressed this frame
    bool buttonUp(std::string_view button) const;   // released this frame
    bool mouseButton(int button) const;
    bool mouseButtonDown(int button) const;
    bool mouseButtonUp(int button) const;
    Vec2 mousePosition() const { return mouse_; }
    int touchCount() const { return static_cast<int>(touches_.size()); }
    // Throws std::out_of_range for an index outside 0 … touchCount()-1.
    const Touch& touch(int index) const { return touches_.at(static_cast<std::size_t>(index)); }
    const std::vector<Touch>& touches() const { return touches_; }

    // Polls the providers and latches; the frame start runs this.
    void latch();

private:
    struct ButtonRaw {
        bool down = false;
        int presses = 0, releases = 0; // edges since the last latch
    };
    struct ButtonView {
        bool held = false, pressed = false, released = false;
    };
    struct TouchRaw {
        Vec2 position;
        Vec2 latchedPosition;
        bool began = false; // not yet reported as Began
        bool ended = false;
        bool canceled = false;
        bool reported = false; // has been in a frame's view
    };
    void scheduleLatch();
    void warnOnce(const std::string& name, const char* kind) const;
    static void edge(ButtonRaw& b, bool down);

    Engine& engine_;
    // Watched by the posted latch, so a latch left queued after the service
    // is gone does nothing.
    std::shared_ptr<char> token_ = std::make_shared<char>(0);

    mutable std::mutex mutex_; // guards the raw state and the providers
    std::unordered_map<std::string, float> rawAxes_;
    std::unordered_map<std::string, ButtonRaw> rawButtons_;
    ButtonRaw rawMouse_[3];
    Vec2 rawMousePos_;
    std::vector<std::pair<int, TouchRaw>> rawTouches_;
    std::vector<std::shared_ptr<InputProvider>> providers_;

    std::unordered_map<std::string, float> axes_;
    std::unordered_map<std::string, ButtonView> buttons_;
    ButtonView mouseButtons_[3];
    Vec2 mouse_;
    std::vector<Touch> touches_;
    std::atomic<InputDevice> lastDevice_{InputDevice::Keyboard};
    std::atomic<bool> deviceNoted_{false};
    std::map<std::pair<InputDevice, std::string>, std::string, std::less<>> labels_; // guarded
    mutable std::mutex warnMutex_;
    mutable std::vector<std::string> warned_;
};

// Feeds input from a list of steps, each at a frame number (the engine's
// frame counter: the first frame is 1). Scripts and bots use it.
class ScriptedInput : public InputProvider {
public:
    ScriptedInput& at(std::uint64_t frame, std::function<void(Input&)> step);
    ScriptedInput& press(std::uint64_t frame, std::string button);
    ScriptedInput& release(std::uint64_t frame, std::string button);
    ScriptedInput& axis(std::uint64_t frame, std::string axis, float value);
    void poll(Input& input, std::uint64_t frame) override;
    bool done() const { return next_ >= steps_.size(); }

private:
    struct Step {
        std::uint64_t frame;
        std::function<void(Input&)> run;
    };
    std::vector<Step> steps_; // kept in frame order
    std::size_t next_ = 0;
};

} // namespace eng
