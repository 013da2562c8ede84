/*
 * Stores and runs handler bindings: a target object, a component type name, a method name and an
 * optional bound argument. Reading checks the component and method against the registry, and the
 * method's parameter type decides how the argument is read. Whether the target has that component
 * is checked later, when references resolve. Running a binding looks up the object, component and
 * method afresh on each call, so a target that has since gone is logged and not called.
 */
#include "platform/core/binding.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace eng {

bool Binding::invoke(MsgArg dynamic) const {
    GameObject* o = target.get();
    if (!o) {
        Log::error("handler " + component + "." + method + ": its target object is gone");
        return false;
    }
    Component* found = nullptr;
    // The first component with the type name wins if the object carries several of that type.
    for (const auto& c : o->components())
        if (c->type().name() == component) {
            found = c.get();
            break;
        }
    if (!found) {
        Log::error("handler " + component + "." + method + ": \"" + o->name + "\" has no " +
                   component);
        return false;
    }
    MessageId id = findMessage(method);
    return std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, std::monostate>) {
                // With no bound argument the caller's value goes through, such as a slider
                // position. In the other branches the bound argument replaces it.
                return found->call(id, dynamic);
            } else if constexpr (std::is_same_v<A, Ref<GameObject>>) {
                // Resolved at the time of the call, so the handler gets a plain object pointer,
                // and null if that object has gone.
                GameObject* g = a.get();
                return found->call(id, MsgArg::of(g));
            } else {
                return found->call(id, MsgArg::of(a));
            }
        },
        arg);
}

void invokeAll(const Bindings& bindings, MsgArg dynamic) {
    // Copy: a handler may change the list it was called from (a scene load does not,
    // but a handler may edit another button).
    Bindings copy = bindings;
    for (const auto& b : copy)
        b.invoke(dynamic);
}

Json FieldCodec<Binding>::write(const Binding& v, WriteContext& c) {
    Json j{{"target", FieldCodec<Ref<GameObject>>::write(v.target, c)},
           {"component", v.component},
           {"method", v.method}};
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            // No bound argument writes no "arg" key, which read takes as unbound.
            if constexpr (std::is_same_v<A, std::monostate>) {
            } else if constexpr (std::is_same_v<A, Ref<GameObject>>) {
                j["arg"] = FieldCodec<Ref<GameObject>>::write(a, c);
            } else if constexpr (std::is_same_v<A, float>) {
                j["arg"] = writeFloat(a);
            } else {
                j["arg"] = a;
            }
        },
        v.arg);
    return j;
}

void FieldCodec<Binding>::read(const Json& j, Binding& v, ReadContext& c) {
    if (!j.is_object()) c.fail(std::string("expected a handler binding, got ") + jsonTypeName(j));
    c.onlyKeys(j, {"target", "component", "method", "arg"}, "a handler binding");
    auto need = [&](const char* key) -> std::string {
        ReadContext::Scope s(c, key);
        if (!j.contains(key) || !j[key].is_string())
            c.fail(std::string("a binding needs \"") + key + "\" text");
        return j[key].get<std::string>();
    };
    // Component and method come first because the argument cannot be read until the method's
    // parameter type is known.
    v.component = need("component");
    v.method = need("method");
    {
        ReadContext::Scope s(c, "component");
        const ComponentType* t = Registry::instance().find(v.component);
        // The code after each failed check relies on fail not returning: t and m are used straight
        // after their null tests.
        if (!t) c.fail("unknown component \"" + v.component + "\"");
        const MethodInfo* m = t->method(v.method);
        ReadContext::Scope sm(c, "method");
        if (!m) c.fail(v.component + " has no operation \"" + v.method + "\"");
        // Resets what an earlier read may have left in v; a missing or null "arg" keeps it
        // unbound.
        v.arg = std::monostate{};
        if (j.contains("arg") && !j["arg"].is_null()) {
            ReadContext::Scope sa(c, "arg");
            const Json& a = j["arg"];
            if (!m->argType) c.fail(v.component + "." + v.method + " takes no argument");
            if (m->argType == typeKey<std::string>()) {
                if (!a.is_string()) c.fail("expected text for " + v.component + "." + v.method);
                v.arg = a.get<std::string>();
            } else if (m->argType == typeKey<int>()) {
                int x = 0;
                FieldCodec<int>::read(a, x, c);
                // Stored through a local of the exact type, so the variant holds the alternative
                // that invoke will pass on.
                v.arg = x;
            } else if (m->argType == typeKey<float>() || m->argType == typeKey<double>()) {
                // BoundArg has no double alternative, so a double parameter is also held as a
                // float.
                float x = 0;
                FieldCodec<float>::read(a, x, c);
                v.arg = x;
            } else if (m->argType == typeKey<bool>()) {
                bool x = false;
                FieldCodec<bool>::read(a, x, c);
                v.arg = x;
            } else if (m->argType == typeKey<GameObject*>()) {
                // The empty reference is stored first because std::get throws unless the variant
                // already holds that alternative.
                v.arg = Ref<GameObject>();
                FieldCodec<Ref<GameObject>>::read(a, std::get<Ref<GameObject>>(v.arg), c);
            } else {
                c.fail(v.component + "." + v.method + " takes a " + m->argTypeName +
                       ", which a binding cannot hold");
            }
        }
    }
    ReadContext::Scope st(c, "target");
    FieldCodec<Ref<GameObject>>::read(j.contains("target") ? j["target"] : Json(), v.target, c);
    if (!j.contains("target") || j["target"].is_null())
        c.fail("a binding needs a \"target\" object path");
    // The target must carry the component: checked once the reference resolves.
    std::string comp = v.component;
    std::string path = j["target"].get<std::string>();
    // The checks run after this function has returned, so the lambda keeps its own copy of the
    // component name.
    c.deferComponent(
        path, typeid(Component), comp, 0, [comp](Component& x) { return x.type().name() == comp; },
        [](Component&) {});
}

} // namespace eng
