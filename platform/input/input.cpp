/*
 * Turns raw input changes, which may arrive at any time, into a view that holds still for a frame.
 * The feed methods write the raw state under mutex_; latch() polls the providers, copies the raw
 * state into the view and resets the edge counts, and the readers look only at the view. The latch
 * reposts itself through the engine to run once per frame. ScriptedInput is a provider that
 * replays steps by frame number through the same feed methods.
 */
#include "platform/input/input.h"
#include "platform/core/log.h"

#include <algorithm>

namespace eng {

namespace {
const char* const kAxes[] = {"Horizontal",        "Vertical",          "Mouse X",
                             "Mouse Y",           "Mouse ScrollWheel", "RightStickHorizontal",
                             "RightStickVertical"};
const char* const kButtons[] = {"A",
                                "B",
                                "X",
                                "Y",
                                "RB",
                                "LB",
                                "RT",
                                "LT",
                                "LeftStickClick",
                                "RightStickClick",
                                "Start",
                                "Back",
                                "Submit",
                                "Cancel",
                                "AimLock"};
} // namespace

Input& Input::of(Engine& engine) {
    if (Input* in = engine.service<Input>()) return *in;
    auto in = std::make_shared<Input>(engine);
    engine.provide<Input>(in);
    return *in;
}

// The standard names exist before the first latch is posted. Until that latch runs, everything in
// the view reads as zero or false.
Input::Input(Engine& engine) : engine_(engine) {
    for (const char* a : kAxes)
        defineAxis(a);
    for (const char* b : kButtons)
        defineButton(b);
    scheduleLatch();
}

void Input::scheduleLatch() {
    // The callback holds a bare this, so it must test the token before touching any member. The
    // weak pointer does not keep the service alive; it expires when the service's token_ is
    // destroyed.
    engine_.post([this, alive = std::weak_ptr<char>(token_)] {
        if (alive.expired()) return;
        latch();
        scheduleLatch(); // posted work run now waits for the next frame
    });
}

void Input::defineAxis(std::string name) {
    std::lock_guard lock(mutex_);
    // The raw and latched maps get the same name, which is what lets the feeders and the readers
    // each detect an unknown one in their own map. Defining a name again keeps its current value.
    // The name is copied here and moved only in the second call.
    rawAxes_.try_emplace(name, 0.f);
    axes_.try_emplace(std::move(name), 0.f);
}

void Input::defineButton(std::string name) {
    std::lock_guard lock(mutex_);
    rawButtons_.try_emplace(name);
    buttons_.try_emplace(std::move(name));
}

// Has its own mutex because feeders call it while holding mutex_, which is not recursive. The
// order is mutex_ first, then warnMutex_; taking mutex_ in here would deadlock. The kind is part
// of the key, so an axis and a button of the same name are each reported once.
void Input::warnOnce(const std::string& name, const char* kind) const {
    std::lock_guard lock(warnMutex_);
    std::string key = std::string(kind) + ":" + name;
    if (std::find(warned_.begin(), warned_.end(), key) != warned_.end()) return;
    warned_.push_back(key);
    Log::error(std::string("Input: unknown ") + kind + " \"" + name + "\"");
}

// Counts changes, not calls: repeating the current state adds nothing, so key repeat gives no new
// press. Down then up between two latches leaves down false with one press and one release, and
// the frame shows pressed and released but not held.
void Input::edge(ButtonRaw& b, bool down) {
    if (down == b.down) return;
    b.down = down;
    ++(down ? b.presses : b.releases);
}

// ---------------------------------------------------------------- feeding

void Input::setButtonLabel(InputDevice d, std::string button, std::string label) {
    std::lock_guard lock(mutex_);
    labels_[{d, std::move(button)}] = std::move(label);
}

// Mouse is folded into Keyboard here, at lookup only, so a label stored under Mouse is never
// found.
std::string Input::buttonLabel(std::string_view button, InputDevice d) const {
    if (d == InputDevice::Touch) return {};
    if (d == InputDevice::Mouse) d = InputDevice::Keyboard;
    std::lock_guard lock(mutex_);
    auto it = labels_.find(std::pair<InputDevice, std::string>{d, std::string(button)});
    return it == labels_.end() ? std::string() : it->second;
}

std::string Input::buttonLabel(std::string_view button) const {
    return buttonLabel(button, lastDevice());
}

// An empty text stays empty even when the button has a label, so no bare "E: " is shown.
std::string Input::prompt(std::string_view button, const std::string& text) const {
    if (text.empty()) return text;
    std::string label = buttonLabel(button);
    return label.empty() ? text : label + ": " + text;
}

void Input::setAxis(std::string_view axis, float value) {
    std::lock_guard lock(mutex_);
    auto it = rawAxes_.find(std::string(axis));
    if (it == rawAxes_.end()) return warnOnce(std::string(axis), "axis");
    it->second = value;
}

void Input::setButton(std::string_view button, bool down) {
    std::lock_guard lock(mutex_);
    auto it = rawButtons_.find(std::string(button));
    if (it == rawButtons_.end()) return warnOnce(std::string(button), "button");
    edge(it->second, down);
}

void Input::setMousePosition(Vec2 p) {
    std::lock_guard lock(mutex_);
    rawMousePos_ = p;
}

void Input::setMouseButton(int button, bool down) {
    // Checked before the lock, as the index goes straight into the three-element rawMouse_.
    if (button < 0 || button > 2) return warnOnce(std::to_string(button), "mouse button");
    std::lock_guard lock(mutex_);
    edge(rawMouse_[button], down);
}

void Input::touchDown(int fingerId, Vec2 position) {
    std::lock_guard lock(mutex_);
    // A finger that was lifted or cancelled keeps its entry until latch() has reported it.
    // Skipping such entries lets the same id go down again at once as a new touch, so two entries
    // may share an id for a while.
    for (auto& [id, t] : rawTouches_)
        if (id == fingerId && !t.ended && !t.canceled) {
            t.position = position; // already down: a move
            return;
        }
    TouchRaw t;
    // Both positions start equal, so there is no movement to report yet.
    t.position = t.latchedPosition = position;
    t.began = true;
    rawTouches_.emplace_back(fingerId, t);
}

void Input::touchMove(int fingerId, Vec2 position) {
    std::lock_guard lock(mutex_);
    for (auto& [id, t] : rawTouches_)
        if (id == fingerId && !t.ended && !t.canceled) {
            t.position = position;
            return;
        }
    warnOnce(std::to_string(fingerId), "touch (moved while not down)");
}

void Input::touchUp(int fingerId, Vec2 position) {
    std::lock_guard lock(mutex_);
    for (auto& [id, t] : rawTouches_)
        if (id == fingerId && !t.ended && !t.canceled) {
            t.position = position;
            // Only marked here; latch() erases the entry after the frame that shows the end.
            t.ended = true;
            return;
        }
    warnOnce(std::to_string(fingerId), "touch (lifted while not down)");
}

// Unlike a move or a lift, a cancel for a finger that is not down is ignored without a message.
void Input::touchCancel(int fingerId) {
    std::lock_guard lock(mutex_);
    for (auto& [id, t] : rawTouches_)
        if (id == fingerId && !t.ended && !t.canceled) {
            t.canceled = true;
            return;
        }
}

void Input::addProvider(std::shared_ptr<InputProvider> p) {
    std::lock_guard lock(mutex_);
    if (p) providers_.push_back(std::move(p));
}

void Input::removeProvider(const InputProvider* p) {
    std::lock_guard lock(mutex_);
    std::erase_if(providers_, [p](const auto& q) { return q.get() == p; });
}

// ---------------------------------------------------------------- latching

void Input::latch() {
    // Polling a copy also lets a provider add or remove providers during its poll: the change
    // applies from the next latch, and the shared pointers keep a removed one alive until this
    // loop ends.
    std::vector<std::shared_ptr<InputProvider>> providers;
    {
        std::lock_guard lock(mutex_);
        providers = providers_;
    }
    // Providers feed through the locking operations, so poll them unlocked.
    for (auto& p : providers)
        p->poll(*this, engine_.time().frameCount);

    // Taken again after polling, so whatever the providers just fed is part of this frame's view.
    std::lock_guard lock(mutex_);
    for (auto& [name, value] : rawAxes_)
        axes_[name] = value;
    for (auto& [name, raw] : rawButtons_) {
        ButtonView& v = buttons_[name];
        v.held = raw.down;
        v.pressed = raw.presses > 0;
        v.released = raw.releases > 0;
        // Only the counts are cleared; down carries over, so a button kept pressed stays held
        // without being pressed again.
        raw.presses = raw.releases = 0;
    }
    for (int i = 0; i < 3; ++i) {
        ButtonRaw& raw = rawMouse_[i];
        mouseButtons_[i] = {raw.down, raw.presses > 0, raw.releases > 0};
        raw.presses = raw.releases = 0;
    }
    mouse_ = rawMousePos_;

    // The list is rebuilt each frame, so a reference from touch() must not be kept across a latch.
    touches_.clear();
    for (auto it = rawTouches_.begin(); it != rawTouches_.end();) {
        auto& [id, t] = *it;
        Touch out;
        out.fingerId = id;
        out.position = t.position;
        // Measured from the position at the previous latch, however many moves came between:
        // latched at (14,10), then moved to (18,10) and (20,10), gives (6,0).
        out.deltaPosition = t.position - t.latchedPosition;
        bool remove = false;
        // At most one phase is reported per frame. With a tap that goes down and up between two
        // latches, this frame shows Began and the flag is cleared; ended is still set, so the next
        // latch reports Ended and erases the entry.
        if (t.began) {
            // A touch that began and ended between two frames still shows Began first.
            out.phase = TouchPhase::Began;
            out.deltaPosition = {};
            t.began = false;
        } else if (t.ended || t.canceled) {
            out.phase = t.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
            remove = true;
        } else {
            out.phase = out.deltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved;
        }
        t.latchedPosition = t.position;
        touches_.push_back(out);
        // Both branches give the next entry: erase() returns it, and otherwise the iterator steps
        // on.
        it = remove ? rawTouches_.erase(it) : it + 1;
    }
}

// ---------------------------------------------------------------- reading

float Input::axis(std::string_view axis) const {
    // Like the other readers, this takes no lock on the view, so it belongs on the thread that
    // runs latch().
    auto it = axes_.find(std::string(axis));
    if (it == axes_.end()) {
        warnOnce(std::string(axis), "axis");
        return 0;
    }
    return it->second;
}

bool Input::button(std::string_view button) const {
    auto it = buttons_.find(std::string(button));
    if (it == buttons_.end()) {
        warnOnce(std::string(button), "button");
        return false;
    }
    return it->second.held;
}

bool Input::buttonDown(std::string_view button) const {
    auto it = buttons_.find(std::string(button));
    if (it == buttons_.end()) {
        warnOnce(std::string(button), "button");
        return false;
    }
    // True if at least one press arrived since the previous latch, even if the button is up again
    // by now; button() gives the state at the latch.
    return it->second.pressed;
}

bool Input::buttonUp(std::string_view button) const {
    auto it = buttons_.find(std::string(button));
    if (it == buttons_.end()) {
        warnOnce(std::string(button), "button");
        return false;
    }
    return it->second.released;
}

bool Input::mouseButton(int button) const {
    if (button < 0 || button > 2) {
        warnOnce(std::to_string(button), "mouse button");
        return false;
    }
    return mouseButtons_[button].held;
}

bool Input::mouseButtonDown(int button) const {
    if (button < 0 || button > 2) {
        warnOnce(std::to_string(button), "mouse button");
        return false;
    }
    return mouseButtons_[button].pressed;
}

bool Input::mouseButtonUp(int button) const {
    if (button < 0 || button > 2) {
        warnOnce(std::to_string(button), "mouse button");
        return false;
    }
    return mouseButtons_[button].released;
}

// ---------------------------------------------------------------- scripts

ScriptedInput& ScriptedInput::at(std::uint64_t frame, std::function<void(Input&)> step) {
    // The search starts at next_, so steps already run are never disturbed. With frames 1, 5, 5
    // and the first one done, another step for 5 goes after both, keeping the order of adding,
    // while one for frame 0 goes to index 1 and runs at the next poll.
    auto pos = std::upper_bound(steps_.begin() + static_cast<std::ptrdiff_t>(next_), steps_.end(),
                                frame, [](std::uint64_t f, const Step& s) { return f < s.frame; });
    steps_.insert(pos, Step{frame, std::move(step)});
    return *this;
}

ScriptedInput& ScriptedInput::press(std::uint64_t frame, std::string button) {
    return at(frame, [b = std::move(button)](Input& in) { in.pressButton(b); });
}

ScriptedInput& ScriptedInput::release(std::uint64_t frame, std::string button) {
    return at(frame, [b = std::move(button)](Input& in) { in.releaseButton(b); });
}

ScriptedInput& ScriptedInput::axis(std::uint64_t frame, std::string axis, float value) {
    return at(frame, [a = std::move(axis), value](Input& in) { in.setAxis(a, value); });
}

// Runs the steps due by this frame in order and moves next_ past them; the steps stay in the list.
// latch() calls this without holding the input's lock, which the steps need free because they call
// the feed methods.
void ScriptedInput::poll(Input& input, std::uint64_t frame) {
    // Steps for frames already gone (added late) run now rather than never.
    while (next_ < steps_.size() && steps_[next_].frame <= frame)
        steps_[next_++].run(input);
}

} // namespace eng
