#pragma once
// The component registry. Each component class registers, once and in its own
// file, its name, its scene-settable fields with their defaults (the values a
// new instance holds), and its operations callable by name. The scene loader,
// message dispatch and scheduling all read it.
#include "platform/core/field_types.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace eng {

using Json = nlohmann::json;

class ReadContext;
class WriteContext;
class CloneMap;

// How a field type is read from scene data, written back in the same form
// (read(write(v)) gives v again) and copied into a clone. Specialise
// FieldCodec<T> for new field types; references must remap in copy().
template <class T, class Enable = void> struct FieldCodec;

// The copy of a field type with no references in it.
template <class T> struct PlainCopy {
    static void copy(T& dst, const T& src, const CloneMap&) { dst = src; }
};

struct FieldInfo {
    std::string name;
    std::string typeName;
    std::function<void(Component&, const Json&, ReadContext&)> read;
    std::function<Json(const Component&, WriteContext&)> write;
    std::function<void(Component& dst, const Component& src, const CloneMap&)> copy;
};

struct MethodInfo {
    std::string name;
    MessageId id = kNoMessage;
    TypeKey argType = nullptr; // null: takes no argument
    std::string argTypeName;   // for error messages
    bool argArithmetic = false;
    std::function<void(Component&, MsgArg)> call;
};

class ComponentType {
public:
    const std::string& name() const { return name_; }
    std::unique_ptr<Component> create() const;
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FieldInfo* field(std::string_view name) const;
    const MethodInfo* method(MessageId id) const {
        auto it = std::lower_bound(methodIds_.begin(), methodIds_.end(), id);
        if (it == methodIds_.end() || *it != id) return nullptr;
        return &methods_[static_cast<std::size_t>(it - methodIds_.begin())];
    }
    const MethodInfo* method(std::string_view name) const { return method(findMessage(name)); }
    const std::vector<MethodInfo>& methods() const { return methods_; }
    std::type_index cppType() const { return cpp_; }
    // Which callbacks the class overrides, so the frame loop skips the rest.
    bool hasFixedUpdate = false, hasUpdate = false, hasLateUpdate = false, hasOverlay = false;

private:
    friend class Registry;
    template <class T> friend class TypeBuilder;
    ComponentType(std::string name, std::type_index cpp) : name_(std::move(name)), cpp_(cpp) {}
    void addMethod(MethodInfo m);
    void addField(FieldInfo f);

    std::string name_;
    std::type_index cpp_;
    std::function<std::unique_ptr<Component>()> factory_;
    std::vector<FieldInfo> fields_;
    std::vector<MessageId> methodIds_; // sorted, parallel to methods_
    std::vector<MethodInfo> methods_;
    std::type_index base_ = typeid(void);
    bool finished_ = false;
    std::function<void(ComponentType&)> build_;
};

class Registry {
public:
    static Registry& instance();
    const ComponentType* find(std::string_view name);
    const ComponentType* find(std::type_index t);
    template <class T> const ComponentType& of() {
        const ComponentType* t = find(typeid(T));
        if (!t)
            throw std::logic_error(std::string("component class not registered: ") +
                                   typeid(T).name());
        return *t;
    }
    std::vector<std::string> names();

    // Called by the registration macros from static initialisers.
    void add(std::string name, std::type_index t,
             std::function<std::unique_ptr<Component>()> factory,
             std::function<void(ComponentType&)> build);

private:
    void finish(ComponentType& t);
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> byName_;
    std::unordered_map<std::type_index, ComponentType*> byType_;
};

// Logs an operation called with an argument of the wrong type.
void argumentMismatch(Component& c, const std::string& method, MsgArg arg);

template <class T> class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& t) : t_(t) {}

    // Inherits the fields and operations of a registered base class.
    template <class B> TypeBuilder& base() {
        static_assert(std::is_base_of_v<B, T>);
        t_.base_ = typeid(B);
        return *this;
    }

    template <class F, class C> TypeBuilder& field(std::string name, F C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        FieldInfo f;
        f.name = name;
        f.typeName = FieldCodec<F>::name();
        f.read = [member](Component& c, const Json& j, ReadContext& ctx) {
            FieldCodec<F>::read(j, static_cast<T&>(c).*member, ctx);
        };
        f.write = [member](const Component& c, WriteContext& ctx) {
            return FieldCodec<F>::write(static_cast<const T&>(c).*member, ctx);
        };
        f.copy = [member](Component& dst, const Component& src, const CloneMap& map) {
            FieldCodec<F>::copy(static_cast<T&>(dst).*member, static_cast<const T&>(src).*member,
                                map);
        };
        t_.addField(std::move(f));
        return *this;
    }

    // A field reached through an accessor, for numbered fields kept in an array
    // (`level1` … `level30` as elements of one array).
    template <class F, class Get> TypeBuilder& fieldAt(std::string name, Get get) {
        FieldInfo f;
        f.name = name;
        f.typeName = FieldCodec<F>::name();
        f.read = [get](Component& c, const Json& j, ReadContext& ctx) {
            FieldCodec<F>::read(j, get(static_cast<T&>(c)), ctx);
        };
        f.write = [get](const Component& c, WriteContext& ctx) {
            return FieldCodec<F>::write(get(const_cast<T&>(static_cast<const T&>(c))), ctx);
        };
        f.copy = [get](Component& dst, const Component& src, const CloneMap& map) {
            FieldCodec<F>::copy(get(static_cast<T&>(dst)),
                                get(const_cast<T&>(static_cast<const T&>(src))), map);
        };
        t_.addField(std::move(f));
        return *this;
    }

    // An operation callable by name (messages, scheduling, button bindings).
    template <class R, class C> TypeBuilder& method(std::string name, R (C::*fn)()) {
        static_assert(std::is_base_of_v<C, T>);
        MethodInfo m;
        m.name = name;
        m.call = [fn](Component& c, MsgArg) { (static_cast<T&>(c).*fn)(); };
        t_.addMethod(std::move(m));
        return *this;
    }
    template <class R, class C, class P> TypeBuilder& method(std::string name, R (C::*fn)(P)) {
        static_assert(std::is_base_of_v<C, T>);
        using A = std::decay_t<P>;
        MethodInfo m;
        m.name = name;
        m.argType = typeKey<A>();
        m.argTypeName = fieldCodecName<A>();
        m.argArithmetic = std::is_arithmetic_v<A>;
        m.call = [fn, name](Component& c, MsgArg arg) {
            if (arg.is<A>()) {
                (static_cast<T&>(c).*fn)(arg.as<A>());
                return;
            }
            if constexpr (std::is_arithmetic_v<A>) {
                if (auto v = arithmetic<A>(arg)) {
                    (static_cast<T&>(c).*fn)(*v);
                    return;
                }
            }
            argumentMismatch(c, name, arg);
        };
        t_.addMethod(std::move(m));
        return *this;
    }

private:
    template <class A> static std::string fieldCodecName() {
        if constexpr (requires { FieldCodec<A>::name(); })
            return FieldCodec<A>::name();
        else
            return typeid(A).name();
    }
    template <class A> static std::optional<A> arithmetic(MsgArg a) {
        if (a.is<int>()) return static_cast<A>(a.as<int>());
        if (a.is<float>()) return static_cast<A>(a.as<float>());
        if (a.is<double>()) return static_cast<A>(a.as<double>());
        if (a.is<bool>()) return static_cast<A>(a.as<bool>());
        if (a.is<long>()) return static_cast<A>(a.as<long>());
        return std::nullopt;
    }
    ComponentType& t_;
};

namespace detail {
template <class T> struct Registrar {
    Registrar(const char* name, void (*build)(TypeBuilder<T>&)) {
        Registry::instance().add(
            name, typeid(T), [] { return std::unique_ptr<Component>(new T()); },
            [build](ComponentType& t) {
                TypeBuilder<T> b(t);
                build(b);
                t.hasFixedUpdate =
                    !std::is_same_v<decltype(&T::onFixedUpdate), void (Component::*)()>;
                t.hasUpdate = !std::is_same_v<decltype(&T::onUpdate), void (Component::*)()>;
                t.hasLateUpdate =
                    !std::is_same_v<decltype(&T::onLateUpdate), void (Component::*)()>;
                t.hasOverlay = !std::is_same_v<decltype(&T::onOverlay), void (Component::*)()>;
            });
    }
};
} // namespace detail

} // namespace eng

// Registers a component class under its own name; the block that follows
// declares its fields and operations on `t`.
#define GAME_COMPONENT_NAMED(Type, Name)                                                           \
    static void gameRegister_##Type(::eng::TypeBuilder<Type>& t);                                  \
    static const ::eng::detail::Registrar<Type> gameRegistrar_##Type(Name, &gameRegister_##Type);  \
    static void gameRegister_##Type([[maybe_unused]] ::eng::TypeBuilder<Type>& t)
#define GAME_COMPONENT(Type) GAME_COMPONENT_NAMED(Type, #Type)
