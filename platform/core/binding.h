#pragma once
// Handler bindings set in scene data: a button press or a slider change runs
// an operation, by name, of a component on a target object, with an argument
// bound on the button.
//   [{"target": "Canvas/Menu", "component": "menu", "method": "InvokedSceneOpner", "arg": "modes"}]
#include "platform/core/fields.h"

#include <variant>

namespace eng {

using BoundArg = std::variant<std::monostate, bool, int, float, std::string, Ref<GameObject>>;

struct Binding {
    Ref<GameObject> target;
    std::string component;
    std::string method;
    BoundArg arg;

    // Runs the operation; `dynamic` is passed when no argument is bound
    // (a slider's value). False when the target or its component is gone.
    bool invoke(MsgArg dynamic = {}) const;
};

using Bindings = std::vector<Binding>;

// Runs every binding in order.
void invokeAll(const Bindings& bindings, MsgArg dynamic = {});

template <> struct FieldCodec<Binding> {
    static std::string name() { return "handler binding"; }
    static void read(const Json& j, Binding& v, ReadContext& c);
    static Json write(const Binding& v, WriteContext& c);
    static void copy(Binding& dst, const Binding& src, const CloneMap& m) {
        dst = src;
        FieldCodec<Ref<GameObject>>::copy(dst.target, src.target, m);
        if (auto* r = std::get_if<Ref<GameObject>>(&src.arg)) {
            Ref<GameObject> mapped;
            FieldCodec<Ref<GameObject>>::copy(mapped, *r, m);
            dst.arg = mapped;
        }
    }
};

} // namespace eng
