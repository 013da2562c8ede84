/*
 * Carries out what the widgets do when used. A tap at a point and a press by path both end in
 * Button::press, which checks the button, then runs the bound handlers, its own listeners and the
 * engine's ButtonPresses. Slider::setValue notifies in a similar order, but only on a change.
 * Image and Slider may hold any number after loading and bring it into range when it is read. The
 * last part registers the fields and the enum names.
 */
#include "platform/ui/widgets.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace eng {

// ---------------------------------------------------------------- Button

bool Button::canPress() const {
    return interactable && isActiveAndEnabled() && canvasesShown(gameObject());
}

bool Button::press() {
    if (!canPress()) return false;
    if (Trace::enabled()) Trace::emit("button", objectPath(gameObject()));
    invokeAll(onClick);
    // A listener may add listeners; run the ones present at the press.
    auto run = listeners_;
    for (auto& fn : run)
        fn();
    // Comes last, so those told of the press see the state its handlers left.
    ButtonPresses::of(engine()).pressed(*this);
    return true;
}

// Made on first use and then handed to the engine, so later calls get the same instance.
ButtonPresses& ButtonPresses::of(Engine& engine) {
    if (ButtonPresses* p = engine.service<ButtonPresses>()) return *p;
    auto p = std::make_shared<ButtonPresses>();
    engine.provide<ButtonPresses>(p);
    return *p;
}

// `owner` is only a key for forget and is not dereferenced. One owner may add several functions;
// forget removes them all.
void ButtonPresses::listen(const void* owner, std::function<void(Button&)> fn) {
    listeners_.emplace_back(owner, std::move(fn));
}

void ButtonPresses::forget(const void* owner) {
    std::erase_if(listeners_, [owner](const auto& l) { return l.first == owner; });
}

void ButtonPresses::pressed(Button& b) {
    // Works on a copy, so a callback may call listen or forget. Such a change counts from the next
    // press; one forgotten midway still runs in this round.
    auto run = listeners_;
    for (auto& [owner, fn] : run)
        fn(b);
}

// ---------------------------------------------------------------- Image

float Image::fillAmount() const {
    // Scene data may hold any number; what shows is always a share.
    return std::isnan(fillAmount_) ? 0.0f : clamp01(fillAmount_);
}

void Image::setFillAmount(float v) {
    fillAmount_ = std::isnan(v) ? 0.0f : clamp01(v);
}

// fillAmount is bound to the raw member, so loaded values bypass setFillAmount. That is why
// fillAmount() has to clamp as well.
void Image::describe(TypeBuilder<Image>& t) {
    t.field("color", &Image::color)
        .field("sprite", &Image::sprite)
        .field("imageType", &Image::imageType)
        .field("fillMethod", &Image::fillMethod)
        .field("fillAmount", &Image::fillAmount_);
}

// ---------------------------------------------------------------- Slider

float Slider::constrain(float v) const {
    // The bounds may be given in either order, while std::clamp needs the lower one first.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    if (std::isnan(v)) v = lo;
    // Rounding comes before the clamp so that it cannot push the value out of range. With a range
    // of 0 to 2.5, 2.6 rounds to 3 and is cut to 2.5, so a fractional bound can still come out.
    if (wholeNumbers) v = std::nearbyint(v);
    v = std::clamp(v, lo, hi);
    return v;
}

void Slider::setValue(float v) {
    // Compares with what value() reported, not with the raw member: a loaded 7 on a 0 to 1 slider
    // already reads as 1, so setting 1 corrects value_ but notifies nobody.
    float before = value();
    value_ = constrain(v);
    if (value_ == before) return;
    // A handler may call setValue again and change value_; the copy makes this round report one
    // and the same number throughout.
    const float now = value_;
    if (Trace::enabled())
        Trace::emit("ui", "slider " + objectPath(gameObject()) + " " + std::to_string(now));
    invokeAll(onValueChanged, MsgArg::of(now));
    auto run = listeners_;
    for (auto& fn : run)
        fn(now);
}

float Slider::normalizedValue() const {
    float span = maxValue - minValue;
    // An empty range would divide by zero below.
    if (span == 0) return 0;
    // A reversed range works too, as both signs flip: from 10 to 0, the value 7.5 gives -2.5 / -10
    // = 0.25.
    return clamp01((value() - minValue) / span);
}

void Slider::setNormalizedValue(float t) {
    // Goes through setValue, so rounding and notification apply: 0.34 on a whole-number slider
    // from 0 to 10 becomes 3 and reads back as 0.3.
    setValue(lerp(minValue, maxValue, clamp01(t)));
}

// `value` is bound to the raw member. As value() constrains on reading, it does not matter whether
// the range or the value is loaded first.
void Slider::describe(TypeBuilder<Slider>& t) {
    t.field("minValue", &Slider::minValue)
        .field("maxValue", &Slider::maxValue)
        .field("wholeNumbers", &Slider::wholeNumbers)
        .field("interactable", &Slider::interactable)
        .field("value", &Slider::value_)
        .field("onValueChanged", &Slider::onValueChanged);
}

// ---------------------------------------------------------------- lookup and taps

std::string objectPath(const GameObject& o) {
    return o.path();
}

GameObject* findObjectByPath(Engine& engine, std::string_view path) {
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty()) return nullptr;
    if (path.find('/') == std::string_view::npos) {
        // A bare name: the first object of that name, active or not.
        GameObject* found = nullptr;
        // Depth first, parents before children; returning true ends the search at all levels.
        auto walk = [&](auto& self, GameObject& o) -> bool {
            if (o.name == path) {
                found = &o;
                return true;
            }
            for (const auto& c : o.children())
                if (self(self, *c)) return true;
            return false;
        };
        for (const auto& r : engine.roots())
            if (walk(walk, *r)) break;
        return found;
    }
    // Several roots may share a name, so when the rest of the path is not found under one, the
    // next is tried.
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash), rest = path.substr(slash + 1);
    for (const auto& r : engine.roots())
        if (r->name == first)
            if (GameObject* o = r->find(rest)) return o;
    return nullptr;
}

bool pressButton(Engine& engine, std::string_view path) {
    GameObject* o = findObjectByPath(engine, path);
    if (!o) {
        Log::error("press button: no object \"" + std::string(path) + "\" in the scene");
        return false;
    }
    Button* b = o->getComponent<Button>();
    if (!b) {
        Log::error("press button: \"" + std::string(path) + "\" has no Button");
        return false;
    }
    // A refused press gives false without a log line, unlike the two failures above.
    return b->press();
}

Button* buttonAt(Engine& engine, Vec2 point) {
    const Vec2 screen = Screen::of(engine).size();
    const std::vector<Canvas*> canvases = overlayCanvasesInOrder(engine);
    // Overwritten by each hit: canvases and buttons come in drawing order, so the last hit is the
    // one on top. A button that cannot be pressed is passed over and lets the tap reach one
    // beneath it.
    Button* top = nullptr;
    for (Canvas* c : canvases)
        for (Button* b : c->gameObject().getComponentsInChildren<Button>())
            if (b->canPress() && screenRectOf(b->gameObject(), screen).contains(point)) top = b;
    return top;
}

bool tapScreen(Engine& engine, Vec2 point) {
    Button* b = buttonAt(engine, point);
    return b && b->press();
}

// ---------------------------------------------------------------- registration

const std::vector<std::pair<TextAnchor, const char*>>& EnumNames<TextAnchor>::list() {
    // A local static is built on the first call, so the list is ready even if asked for while
    // other files' globals are being initialised.
    static const std::vector<std::pair<TextAnchor, const char*>> l{
        {TextAnchor::UpperLeft, "UpperLeft"},       {TextAnchor::UpperCenter, "UpperCenter"},
        {TextAnchor::UpperRight, "UpperRight"},     {TextAnchor::MiddleLeft, "MiddleLeft"},
        {TextAnchor::MiddleCenter, "MiddleCenter"}, {TextAnchor::MiddleRight, "MiddleRight"},
        {TextAnchor::LowerLeft, "LowerLeft"},       {TextAnchor::LowerCenter, "LowerCenter"},
        {TextAnchor::LowerRight, "LowerRight"}};
    return l;
}

// Nothing ties this list to the enum, so a new enumerator needs its own row here.
const std::vector<std::pair<ImageType, const char*>>& EnumNames<ImageType>::list() {
    static const std::vector<std::pair<ImageType, const char*>> l{{ImageType::Simple, "Simple"},
                                                                  {ImageType::Sliced, "Sliced"},
                                                                  {ImageType::Tiled, "Tiled"},
                                                                  {ImageType::Filled, "Filled"}};
    return l;
}

const std::vector<std::pair<FillMethod, const char*>>& EnumNames<FillMethod>::list() {
    static const std::vector<std::pair<FillMethod, const char*>> l{
        {FillMethod::Horizontal, "Horizontal"},
        {FillMethod::Vertical, "Vertical"},
        {FillMethod::Radial90, "Radial90"},
        {FillMethod::Radial180, "Radial180"},
        {FillMethod::Radial360, "Radial360"}};
    return l;
}

GAME_COMPONENT(Button) {
    t.field("interactable", &Button::interactable).field("onClick", &Button::onClick);
}

GAME_COMPONENT(Text) {
    t.field("text", &Text::text)
        .field("fontSize", &Text::fontSize)
        .field("color", &Text::color)
        .field("alignment", &Text::alignment);
}

// Image and Slider register through a static member, which can reach the private fillAmount_ and
// value_.
GAME_COMPONENT(Image) {
    Image::describe(t);
}

GAME_COMPONENT(Slider) {
    Slider::describe(t);
}

} // namespace eng
