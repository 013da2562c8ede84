/*
 * Turns finger events into axis and button contributions to the input mapper, and draws the
 * controls those fingers act on. The per-frame call comes first: it copies the names from the hud,
 * decides whether the controls apply, and rebuilds the layout that later finger events and drawing
 * read. A finger gets its role when it lands and keeps it until it lifts, whatever the layout does
 * meanwhile. Positions are screen pixels with y growing upwards, and sizes are shares of the short
 * side.
 */
#include "platform/window/touch_controls.h"

#include "platform/ui/touch_hud.h"
#include "platform/window/frame_renderer.h"

#include <algorithm>
#include <cmath>

namespace eng::window {

namespace {

// The stick's own source: one stick at a time, whichever finger holds it.
constexpr const char* kStickSource = "touch:stick";
// Stick travel below this share of its radius reads as rest.
constexpr float kDeadZone = 0.12f;

Rect disc(Vec2 centre, float radius) {
    return {centre.x - radius, centre.y - radius, 2 * radius, 2 * radius};
}

// Angles run counter-clockwise from the right because y grows upwards: 90 is straight above
// `from`, 180 is to its left.
Vec2 polar(Vec2 from, float radius, float degrees) {
    float a = degrees * 3.14159265f / 180;
    return {from.x + radius * std::cos(a), from.y + radius * std::sin(a)};
}

// The reference points into `hud`, so a name needed after the hud is gone has to be copied, as
// frame does into names_.
const std::string& nameOf(const TouchHud& hud, TouchButton b) {
    switch (b) {
    case TouchButton::Fire:
        return hud.fireButton;
    case TouchButton::Attack:
        return hud.attackButton;
    case TouchButton::Block:
        return hud.blockButton;
    case TouchButton::Jump:
        return hud.jumpButton;
    case TouchButton::Roll:
        return hud.rollButton;
    case TouchButton::LockOn:
        return hud.lockOnButton;
    case TouchButton::Interact:
        break;
    }
    return hud.interactButton;
}

} // namespace

bool TouchSpot::contains(Vec2 p) const {
    if (!round) return rect.contains(p);
    Vec2 c = rect.center();
    float r = rect.width / 2;
    float dx = p.x - c.x, dy = p.y - c.y;
    // Comparing squares needs no root; a point exactly on the rim counts as inside.
    return dx * dx + dy * dy <= r * r;
}

float minimumControlSize(Vec2 screen) {
    return 0.08f * std::min(screen.x, screen.y);
}

float interactTextSize(Vec2 screen) {
    return 0.042f * std::min(screen.x, screen.y);
}

TouchLayout touchLayout(Vec2 screen, float interactWidth, const TouchHud* hud) {
    const float w = screen.x, h = screen.y, s = std::min(w, h);
    const float margin = 0.035f * s;
    TouchLayout l{};
    // The buttons gather round the fire button in the bottom right corner:
    // three on an inner arc, two on an outer one between them.
    const float fire = 0.1f * s, small = 0.065f * s;
    const Vec2 f{w - margin - fire, margin + fire};
    // With s = 1080 the inner radius is 108 + 70.2 + 27 = 205.2. Discs 45 degrees apart on it have
    // centres about 157 pixels apart and a diameter of 140.4, which leaves a gap of about 17.
    const float inner = fire + small + 0.025f * s, outer = 0.32f * s;
    auto add = [&](TouchButton b, const char* label, Rect r, bool round = true) {
        // A button the hud does not name gets no spot at all, so it is neither drawn nor hit.
        if (hud && nameOf(*hud, b).empty()) return;
        l.buttons.push_back({b, label, r, round});
    };
    add(TouchButton::Fire, "FIRE", disc(f, fire));
    add(TouchButton::Attack, "ATTACK", disc(polar(f, inner, 180), small));
    add(TouchButton::Block, "BLOCK", disc(polar(f, inner, 135), small));
    add(TouchButton::Jump, "JUMP", disc(polar(f, inner, 90), small));
    add(TouchButton::Roll, "ROLL", disc(polar(f, outer, 157.5f), small));
    add(TouchButton::LockOn, "LOCK", disc(polar(f, outer, 112.5f), small));
    const float clusterTop = f.y + outer * std::sin(112.5f * 3.14159265f / 180) + small;
    if (interactWidth > 0) {
        // A bar above the cluster, as wide as its label needs, within the screen.
        float bh = 0.12f * s;
        // The bounds cannot cross, as clamp requires: w is at least s, so the upper one is at
        // least 0.93 s against a lower one of 0.3 s.
        float bw = std::clamp(interactWidth + 0.08f * s, 0.3f * s, w - 2 * margin);
        add(TouchButton::Interact, "", {w - margin - bw, clusterTop + 0.03f * s, bw, bh}, false);
    }
    l.stickRadius = 0.13f * s;
    l.knobRadius = 0.06f * s;
    // Leaves the resting ring, whose radius is stickRadius + knobRadius, exactly one margin from
    // the left and bottom edges.
    l.stickHome = {margin + l.stickRadius + l.knobRadius, margin + l.stickRadius + l.knobRadius};
    // The top of the screen stays for the HUD (health, pause).
    l.stickArea = {0, 0, w * 0.5f, h * 0.72f};
    l.lookArea = {w * 0.5f, 0, w * 0.5f, h * 0.82f};
    return l;
}

void TouchControls::frame(const TouchHud* hud, bool covered, Vec2 screen,
                          const std::string& offered, float interactWidth, float dt) {
    // Without a hud the names of the last one stay, so the release below still reaches the axes
    // that were being steered.
    if (hud) {
        moveX_ = hud->moveXAxis;
        moveY_ = hud->moveYAxis;
        aim_ = hud->aimButton;
        for (TouchButton b :
             {TouchButton::Fire, TouchButton::Attack, TouchButton::Block, TouchButton::Jump,
              TouchButton::Roll, TouchButton::LockOn, TouchButton::Interact})
            names_[b] = nameOf(*hud, b);
    }
    bool now = enabled_ && hud && hud->controlsApply() && !covered;
    if (active_ && !now) releaseAll();
    active_ = now;
    // With nothing on offer the width passed on becomes 0, which leaves the interact button out of
    // the layout.
    offered_ = now ? offered : std::string();
    screen_ = screen;
    layout_ = touchLayout(screen, offered_.empty() ? 0 : interactWidth, hud);
    // Holding fire keeps shooting.
    for (auto& [id, f] : fingers_) {
        if (f.role != Role::Button || f.button != TouchButton::Fire) continue;
        fireClock_ += dt;
        if (fireClock_ < kFireRepeat) continue;
        // Subtracting the interval instead of zeroing the clock keeps the average rate: at 0.016 s
        // a frame the 19th frame reaches 0.304, and 0.004 carries over. The 0 followed by 1 below
        // makes a new press of a button that never left the finger; the aim button stays down
        // throughout.
        fireClock_ -= kFireRepeat;
        const std::string& name = names_[TouchButton::Fire];
        if (name.empty()) continue;
        mapper_.contribute(source(id), name, 0, true);
        mapper_.contribute(source(id), name, 1, true);
    }
}

std::vector<std::string> TouchControls::buttonsFor(TouchButton b) const {
    std::vector<std::string> out;
    auto it = names_.find(b);
    if (it != names_.end() && !it->second.empty()) out.push_back(it->second);
    // The gun turns to the nearest enemy while fire is held.
    if (b == TouchButton::Fire && !aim_.empty()) out.push_back(aim_);
    return out;
}

bool TouchControls::fingerDown(int id, Vec2 p) {
    if (!active_ || fingers_.count(id)) return false;
    // Buttons are tried before the areas because the fire cluster lies inside lookArea; the other
    // way round they would only turn the camera.
    for (const TouchSpot& spot : layout_.buttons) {
        if (!spot.contains(p)) continue;
        Finger f;
        f.role = Role::Button;
        f.button = spot.button;
        // The finger keeps its own copy of the names, so fingerUp lets go of exactly what was
        // pressed here even if the hud has changed since.
        f.holds = buttonsFor(spot.button);
        f.origin = f.at = p;
        for (const std::string& name : f.holds)
            mapper_.contribute(source(id), name, 1, true);
        if (spot.button == TouchButton::Fire) fireClock_ = 0;
        fingers_[id] = f;
        return true;
    }
    bool stickTaken = std::any_of(fingers_.begin(), fingers_.end(),
                                  [](const auto& e) { return e.second.role == Role::Stick; });
    Finger f;
    f.origin = f.at = p;
    if (!stickTaken && layout_.stickArea.contains(p)) {
        f.role = Role::Stick;
    } else if (layout_.lookArea.contains(p)) {
        f.role = Role::Look;
    } else {
        return false;
    }
    fingers_[id] = f;
    return true;
}

void TouchControls::setStick(Vec2 offset) {
    // Before the first frame the radius is still 0; 1 avoids dividing by it.
    float r = layout_.stickRadius > 0 ? layout_.stickRadius : 1;
    Vec2 v{offset.x / r, offset.y / r};
    float len = std::sqrt(v.x * v.x + v.y * v.y);
    if (len > 1) v = {v.x / len, v.y / len};
    // Beyond the dead zone the value is not rescaled: with a radius of 140 pixels, an offset of 14
    // gives 0.1 and reads as rest, while 21 gives 0.15 as it is.
    if (len < kDeadZone) v = {0, 0};
    mapper_.contribute(kStickSource, moveX_, v.x, false);
    mapper_.contribute(kStickSource, moveY_, v.y, false);
}

void TouchControls::fingerMove(int id, Vec2 p) {
    auto it = fingers_.find(id);
    if (it == fingers_.end()) return;
    Finger& f = it->second;
    Vec2 was = f.at;
    f.at = p;
    if (f.role == Role::Stick) {
        // The stick measures from where the finger landed, the camera drag from the finger's
        // previous position.
        setStick({p.x - f.origin.x, p.y - f.origin.y});
    } else if (f.role == Role::Look) {
        // As a mouse drag: SDL's y grows downwards.
        mapper_.mouseMotion(p.x - was.x, -(p.y - was.y));
    }
}

void TouchControls::fingerUp(int id) {
    auto it = fingers_.find(id);
    if (it == fingers_.end()) return;
    const Finger& f = it->second;
    if (f.role == Role::Stick) setStick({0, 0});
    for (const std::string& name : f.holds)
        mapper_.contribute(source(id), name, 0, true);
    // Erased last, because `f` refers into this entry and its `holds` are read just above.
    fingers_.erase(it);
}

void TouchControls::releaseAll() {
    // The ids are copied first because fingerUp erases from fingers_, which would break a loop
    // running over it.
    std::vector<int> ids;
    for (const auto& [id, f] : fingers_)
        ids.push_back(id);
    for (int id : ids)
        fingerUp(id);
}

bool TouchControls::stickHeld() const {
    return std::any_of(fingers_.begin(), fingers_.end(),
                       [](const auto& e) { return e.second.role == Role::Stick; });
}

Vec2 TouchControls::stickCentre() const {
    for (const auto& [id, f] : fingers_)
        if (f.role == Role::Stick) return f.origin;
    return layout_.stickHome;
}

Vec2 TouchControls::knob() const {
    for (const auto& [id, f] : fingers_)
        if (f.role == Role::Stick) {
            Vec2 d{f.at.x - f.origin.x, f.at.y - f.origin.y};
            float len = std::sqrt(d.x * d.x + d.y * d.y);
            // The finger may wander past the ring; the knob stops at full travel in the same
            // direction, matching the length limit in setStick.
            if (len > layout_.stickRadius && len > 0)
                d = {d.x * layout_.stickRadius / len, d.y * layout_.stickRadius / len};
            return {f.origin.x + d.x, f.origin.y + d.y};
        }
    return layout_.stickHome;
}

bool TouchControls::held(TouchButton b) const {
    return std::any_of(fingers_.begin(), fingers_.end(), [b](const auto& e) {
        return e.second.role == Role::Button && e.second.button == b;
    });
}

void TouchControls::draw(FrameRenderer& r, float k) const {
    if (!active_) return;
    auto px = [k](Rect q) { return Rect{q.x * k, q.y * k, q.width * k, q.height * k}; };
    // The stick: a ring where it rests or where the thumb landed, the knob under the thumb.
    const bool stick = stickHeld();
    // The ring's radius includes the knob's, so a knob at full travel just touches its edge from
    // inside.
    Rect base = px(disc(stickCentre(), layout_.stickRadius + layout_.knobRadius));
    r.roundRect(base, {1, 1, 1, stick ? 0.22f : 0.12f}, base.width / 2);
    Rect inner = px(disc(stickCentre(), layout_.stickRadius * 0.55f));
    r.roundRect(inner, {0, 0, 0, 0.12f}, inner.width / 2);
    Rect knobRect = px(disc(knob(), layout_.knobRadius));
    r.roundRect(knobRect, {1, 1, 1, stick ? 0.7f : 0.4f}, knobRect.width / 2);

    for (const TouchSpot& spot : layout_.buttons) {
        Rect q = px(spot.rect);
        bool down = held(spot.button);
        bool fire = spot.button == TouchButton::Fire;
        bool interact = spot.button == TouchButton::Interact;
        Color face = interact ? Color{0.95f, 0.75f, 0.2f, down ? 0.95f : 0.8f}
                     : fire   ? Color{0.85f, 0.2f, 0.15f, down ? 0.85f : 0.55f}
                              : Color{0.1f, 0.12f, 0.18f, down ? 0.75f : 0.45f};
        float radius = spot.round ? q.width / 2 : q.height / 2;
        r.roundRect(q, face, radius, 2 * k);
        std::string label = interact ? offered_ : std::string(spot.label);
        float size = interact ? interactTextSize(screen_) * k : q.width * 0.2f;
        // A label longer than the widest bar shrinks to fit it.
        float need = r.measure(label, size).x;
        // A label measuring 200 on a 140 pixel disc may take 128.8, so its size is multiplied by
        // 0.644.
        if (need > q.width * 0.92f && need > 0) size *= q.width * 0.92f / need;
        r.text(label, q, size, interact ? Color{0.1f, 0.08f, 0.02f, 1} : Color{1, 1, 1, 0.9f},
               TextAnchor::MiddleCenter);
    }
}

} // namespace eng::window
