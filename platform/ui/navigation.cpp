/*
 * Turns the keyboard and pad state of each frame into focus moves, slider steps and button
 * presses. MenuNavigation components enrol when enabled and leave when disabled, and scope()
 * chooses among them afresh on each call. endOfFrame drives the rest: it notices a change of
 * scope, checks the focus against what can take it now, then reads the axes and finally the
 * buttons. focus_ is the live focus, while memory_ holds one entry per scope, written through
 * setFocus, from which initial() restores it.
 */
#include "platform/ui/navigation.h"
#include "platform/core/fields.h"

#include "platform/core/screen.h"
#include "platform/input/input.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {

constexpr float kPushed = 0.5f;       // an axis this far over counts as a push
constexpr double kFirstRepeat = 0.4;  // seconds held before the focus moves on by itself
constexpr double kRepeatEvery = 0.12; // seconds between moves while held
// On a slider from 0 to 1 a step is 0.05, so twenty pushes cross the range.
constexpr int kSliderSteps = 20;      // a push moves a slider by this share of its range

int depthOf(const GameObject& o) {
    int d = 0;
    for (const GameObject* p = o.parent(); p; p = p->parent())
        ++d;
    return d;
}

// Slider has no canPress of its own, so the same conditions are spelled out for it here.
bool canFocus(const Component& c) {
    if (auto* b = dynamic_cast<const Button*>(&c))
        return b->canPress() && canvasesShown(b->gameObject());
    if (auto* s = dynamic_cast<const Slider*>(&c))
        return s->isActiveAndEnabled() && s->interactable && canvasesShown(s->gameObject());
    return false;
}

// The stronger of two axes.
float stronger(float a, float b) {
    // The sign is kept, and on equal strength `a` wins.
    return std::fabs(a) >= std::fabs(b) ? a : b;
}

} // namespace

// ---------------------------------------------------------------- MenuNavigation

void MenuNavigation::onEnable() {
    UiNavigation::of(engine()).enrol(this);
}

void MenuNavigation::onDisable() {
    // Looks the system up without creating it: if there is none, there is no list to leave.
    if (auto* nav = engine().system<UiNavigation>()) nav->leave(this);
}

GAME_COMPONENT(MenuNavigation) {
    t.field("back", &MenuNavigation::back)
        .field("first", &MenuNavigation::first)
        .field("navigate", &MenuNavigation::navigate)
        .field("capturePointer", &MenuNavigation::capturePointer);
}

// ---------------------------------------------------------------- UiNavigation

void UiNavigation::enrol(MenuNavigation* m) {
    // Leaving first prevents duplicates and puts a component enabled again at the end, the order
    // scope() relies on to break ties.
    leave(m);
    scopes_.emplace_back(m);
}

void UiNavigation::leave(MenuNavigation* m) {
    // Entries whose component is gone are dropped in the same sweep.
    std::erase_if(scopes_, [m](const Ref<MenuNavigation>& r) { return !r || r.get() == m; });
}

MenuNavigation* UiNavigation::scope() const {
    MenuNavigation* best = nullptr;
    int bestDepth = -1;
    for (const auto& r : scopes_) {
        MenuNavigation* m = r.get();
        if (!m || !m->isActiveAndEnabled()) continue;
        int d = depthOf(m->gameObject());
        // With >= the later entry wins a tie: depths 2, 3, 3 give the third. Starting from -1 lets
        // a root object, at depth 0, be chosen.
        if (d >= bestDepth) best = m, bestDepth = d;
    }
    return best;
}

bool UiNavigation::focusShown() const {
    MenuNavigation* s = scope();
    // The focus is tested again because endOfFrame checks it only once a frame, and the widget may
    // have been disabled since.
    if (!s || !s->navigate || !focus_ || !canFocus(*focus_)) return false;
    auto* in = engine_.service<Input>();
    if (!in || !in->deviceNoted()) return false;
    InputDevice d = in->lastDevice();
    return d == InputDevice::Keyboard || d == InputDevice::Pad;
}

bool UiNavigation::wantsPointer() const {
    MenuNavigation* s = scope();
    return s && s->capturePointer;
}

std::vector<Component*> UiNavigation::focusable() const {
    std::vector<Component*> out;
    MenuNavigation* s = scope();
    if (!s || !s->navigate) return out;
    // Buttons and sliders in hierarchy order, whichever comes first in the tree.
    auto walk = [&](auto& self, GameObject& o) -> void {
        // Stops the whole branch, as nothing below an inactive object is active in the hierarchy.
        if (!o.activeInHierarchy()) return;
        for (const auto& c : o.components())
            if ((dynamic_cast<Button*>(c.get()) || dynamic_cast<Slider*>(c.get())) && canFocus(*c))
                out.push_back(c.get());
        for (const auto& ch : o.children())
            self(self, *ch);
    };
    walk(walk, s->gameObject());
    return out;
}

void UiNavigation::setFocus(Component* c) {
    focus_.reset(c);
    remember();
}

// Files the focus under current_, the scope endOfFrame last took up, replacing that scope's
// earlier entry. Without a current scope nothing is stored.
void UiNavigation::remember() {
    MenuNavigation* s = current_.get();
    if (!s) return;
    for (auto& [scope, focus] : memory_)
        if (scope.get() == s) {
            focus = focus_;
            return;
        }
    memory_.emplace_back(Ref<MenuNavigation>(s), focus_);
}

// Tries the remembered focus, then `first`, then the position on screen. The first two must be
// among the candidates, so a widget hidden or disabled in the meantime is passed over.
Component* UiNavigation::initial(MenuNavigation& s,
                                 const std::vector<Component*>& candidates) const {
    if (candidates.empty()) return nullptr;
    for (const auto& [scope, focus] : memory_)
        if (scope.get() == &s && focus &&
            std::find(candidates.begin(), candidates.end(), focus.get()) != candidates.end())
            return focus.get();
    if (Button* f = s.first.get())
        if (std::find(candidates.begin(), candidates.end(), f) != candidates.end()) return f;
    // The top one, the leftmost of a row.
    const Vec2 screen = Screen::of(engine_).size();
    Component* best = nullptr;
    Vec2 bestAt;
    for (Component* c : candidates) {
        Vec2 p = screenRectOf(c->gameObject(), screen).center();
        // Centres at most a pixel apart in height count as one row: after (300, 500), a button at
        // (100, 500.4) is taken for being further left, not for being higher.
        if (!best || p.y > bestAt.y + 1 || (std::fabs(p.y - bestAt.y) <= 1 && p.x < bestAt.x))
            best = c, bestAt = p;
    }
    return best;
}

void UiNavigation::move(Dir d, const std::vector<Component*>& candidates) {
    Component* from = focus_.get();
    if (!from) return;
    // Returns even when the slider is at its end, so the focus leaves a slider only by up or down.
    if (auto* s = dynamic_cast<Slider*>(from); s && (d == Dir::Left || d == Dir::Right)) {
        float step = (s->maxValue - s->minValue) / kSliderSteps;
        // A step under 1 could be rounded away by setValue and leave the slider stuck. A range of
        // 0 to 5 gives 0.25, raised to 1; 0 to 50 gives 2.5, rounded to 3.
        if (s->wholeNumbers) step = std::max(1.0f, std::round(step));
        s->setValue(s->value() + (d == Dir::Right ? step : -step));
        return;
    }
    const Vec2 screen = Screen::of(engine_).size();
    Vec2 at = screenRectOf(from->gameObject(), screen).center();
    Vec2 way = d == Dir::Left    ? Vec2{-1, 0}
               : d == Dir::Right ? Vec2{1, 0}
               : d == Dir::Up    ? Vec2{0, 1}
                                 : Vec2{0, -1};
    Component* best = nullptr;
    float bestScore = 0;
    for (Component* c : candidates) {
        if (c == from) continue;
        Vec2 v = screenRectOf(c->gameObject(), screen).center() - at;
        float along = v.x * way.x + v.y * way.y;
        // Skips what lies behind or level with the focus, so a move does not wrap around.
        if (along <= 1) continue;
        float across = std::fabs(v.x * way.y - v.y * way.x);
        // Straight on beats nearer but far off to the side.
        float score = along + 2.5f * across;
        // The lowest score wins: a widget 100 ahead and 60 aside scores 250 and loses to one 200
        // straight ahead. On equal scores the earlier in hierarchy order stays.
        if (!best || score < bestScore) best = c, bestScore = score;
    }
    if (best) setFocus(best);
}

void UiNavigation::sceneLoaded() {
    // Scopes that went away with their scene would otherwise leave entries piling up here.
    std::erase_if(memory_, [](const auto& p) { return !p.first; });
    held_ = Dir::None;
}

void UiNavigation::endOfFrame() {
    MenuNavigation* s = scope();
    // Clearing the focus along with the scope makes the check further down call initial(), which
    // looks in memory_.
    if (s != current_.get()) {
        current_.reset(s);
        focus_.reset();
        held_ = Dir::None;
    }
    if (!s) return;
    // Behind a full-screen ad or in the background nothing under it takes keys.
    if (engine_.gameTimeHeld() || engine_.applicationPaused()) {
        // A direction still held afterwards then counts as a new push.
        held_ = Dir::None;
        return;
    }
    Input& in = Input::of(engine_);
    auto pressBack = [&] {
        if (Button* b = s->back.get(); b && b->canPress()) b->press();
    };
    if (!s->navigate) {
        if (in.buttonDown("Cancel") || in.buttonDown("Start")) pressBack();
        return;
    }
    std::vector<Component*> candidates = focusable();
    // A focus that is still a candidate stays. A replacement is set directly, not through
    // setFocus, so a default pick is not written to memory_.
    if (!focus_ ||
        std::find(candidates.begin(), candidates.end(), focus_.get()) == candidates.end())
        focus_.reset(initial(*s, candidates));

    float h = stronger(in.axis("Horizontal"), in.axis("RightStickHorizontal"));
    float v = stronger(in.axis("Vertical"), in.axis("RightStickVertical"));
    Dir d = Dir::None;
    // On an exact diagonal the horizontal wins: h and v both 0.7 give Right.
    if (std::max(std::fabs(h), std::fabs(v)) >= kPushed)
        d = std::fabs(h) >= std::fabs(v) ? (h > 0 ? Dir::Right : Dir::Left)
                                         : (v > 0 ? Dir::Up : Dir::Down);
    // Real time: the pause panel holds game time.
    double now = engine_.time().unscaledTime;
    // A push at 10.0 s moves at once, again from 10.4 s, then every 0.12 s. The next time is
    // counted from `now`, so a slow frame causes one move, not a burst.
    if (d != held_) {
        held_ = d;
        repeatAt_ = now + kFirstRepeat;
        if (d != Dir::None) move(d, candidates);
    } else if (d != Dir::None && now >= repeatAt_) {
        repeatAt_ = now + kRepeatEvery;
        move(d, candidates);
    }

    if (in.buttonDown("Submit"))
        if (auto* b = dynamic_cast<Button*>(focus_.get())) {
            // A press may load a scene or hide this part; the focus is looked at again next frame.
            b->press();
            // Returning also keeps pressBack from running on `s`, a raw pointer that the press may
            // have made stale.
            return;
        }
    if (in.buttonDown("Cancel") || in.buttonDown("B")) pressBack();
}

} // namespace eng
