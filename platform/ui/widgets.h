#pragma once
// Buttons, labels, images and sliders. Scene data binds handlers to buttons
// and sliders; code can add its own listeners, which run after the bound ones.
#include "platform/core/binding.h"
#include "platform/core/engine.h"
#include "platform/render/render_types.h"

#include <functional>
#include <string_view>
#include <vector>

namespace eng {

class Button : public Component {
public:
    bool interactable = true;
    Bindings onClick;

    // What a tap runs: the bound handlers in order, then the listeners. A
    // button that is not interactable, is disabled, sits on an inactive
    // object or under a disabled canvas does nothing and gives false.
    bool press();
    bool canPress() const;
    void addClickListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
    void removeAllListeners() { listeners_.clear(); }

private:
    std::vector<std::function<void()>> listeners_;
};

// Told of every press of any button that went through, after its handlers
// (the interface sounds listen here).
class ButtonPresses {
public:
    static ButtonPresses& of(Engine& engine);
    void listen(const void* owner, std::function<void(Button&)> fn);
    void forget(const void* owner);
    void pressed(Button& b);

private:
    std::vector<std::pair<const void*, std::function<void(Button&)>>> listeners_;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
template <> struct EnumNames<TextAnchor> {
    static const std::vector<std::pair<TextAnchor, const char*>>& list();
};

class Text : public Component {
public:
    std::string text;
    int fontSize = 14;
    Color color{0.196f, 0.196f, 0.196f, 1};
    TextAnchor alignment = TextAnchor::UpperLeft;
};

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
template <> struct EnumNames<ImageType> {
    static const std::vector<std::pair<ImageType, const char*>>& list();
};
template <> struct EnumNames<FillMethod> {
    static const std::vector<std::pair<FillMethod, const char*>>& list();
};

// A picture (or a plain coloured rectangle when it has no sprite). A filled
// image shows the share fillAmount of itself, cut by fillMethod.
class Image : public Component {
public:
    Color color = Color::white();
    Texture sprite;
    ImageType imageType = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;

    // Always within 0 … 1: values outside are clamped, and not-a-number is 0.
    float fillAmount() const;
    void setFillAmount(float v);

    static void describe(TypeBuilder<Image>& t);

private:
    float fillAmount_ = 1;
};

class Slider : public Component {
public:
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false; // values are rounded, halves to the even neighbour
    bool interactable = true;
    Bindings onValueChanged; // handlers without a bound argument receive the value

    // Always within minValue … maxValue, whatever was set (and whatever the
    // range has become since).
    float value() const { return constrain(value_); }
    // Stores the constrained value and, when it differs from the value before,
    // runs the bound handlers, then the listeners.
    void setValue(float v);
    void setValueWithoutNotify(float v) { value_ = constrain(v); }
    // 0 … 1 across the range.
    float normalizedValue() const;
    void setNormalizedValue(float t);

    void addValueChangedListener(std::function<void(float)> fn) {
        listeners_.push_back(std::move(fn));
    }
    void removeAllListeners() { listeners_.clear(); }

    static void describe(TypeBuilder<Slider>& t);

private:
    float constrain(float v) const;
    float value_ = 0;
    std::vector<std::function<void(float)>> listeners_;
};

// "Canvas/Panel/Button" from the scene root (or an object's name alone).
std::string objectPath(const GameObject& o);
GameObject* findObjectByPath(Engine& engine, std::string_view path);

// Runs what a tap on the button at `path` would. False when the tap does
// nothing (see Button::press); an unknown path, or an object without a
// button, is logged.
bool pressButton(Engine& engine, std::string_view path);

// The button a tap at `screenPoint` (pixels, origin bottom left) reaches: the
// top-most one that can be pressed and whose rectangle holds the point, over
// every overlay canvas. Canvases draw in sortingOrder, and on one canvas
// later objects in the hierarchy draw over earlier ones.
Button* buttonAt(Engine& engine, Vec2 screenPoint);
bool tapScreen(Engine& engine, Vec2 screenPoint);

} // namespace eng
