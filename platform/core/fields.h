#pragma once
// Field types that scene data can set, and how references are resolved and
// remapped. A field type needs a FieldCodec<T> with name(), read() and copy().
#include "platform/core/registry.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

namespace eng {

// The first key of the object `j` that is not one of `known`, if any.
std::optional<std::string> firstUnknownKey(const Json& j,
                                           std::initializer_list<std::string_view> known);
// `unknown key "colour" of an object (known: name, tag, …)`: the one wording
// every loader uses for a key it does not read.
std::string unknownKeyMessage(const std::string& key, std::string_view what,
                              std::initializer_list<std::string_view> known);

// What the loader knows while reading one file: where it is (for errors),
// and the references still to resolve once every object exists.
class ReadContext {
public:
    ReadContext(Engine& engine, std::string file) : engine_(engine), file_(std::move(file)) {}

    Engine& engine() const { return engine_; }
    const std::string& file() const { return file_; }
    std::string place() const;
    [[noreturn]] void fail(const std::string& what) const;
    // Fails at the first key of the object `j` that is not one of `known`,
    // with that key in the place (see unknownKeyMessage).
    void onlyKeys(const Json& j, std::initializer_list<std::string_view> known,
                  std::string_view what);

    struct Scope {
        Scope(ReadContext& c, std::string key) : c_(c) { c_.path_.push_back(std::move(key)); }
        Scope(ReadContext& c, std::size_t index) : c_(c) {
            c_.path_.push_back(std::to_string(index));
        }
        ~Scope() { c_.path_.pop_back(); }
        ReadContext& c_;
    };

    // Records an object path to resolve after the whole file is built.
    void deferObject(std::string path, std::function<void(GameObject&)> assign);
    // Records a component reference: the component of `type` on the object at `path`.
    void deferComponent(std::string path, std::type_index type, std::string typeName, int index,
                        std::function<bool(Component&)> matches,
                        std::function<void(Component&)> assign);
    // Template prototypes, loaded on first use.
    const GameObject* templatePrototype(const std::string& name);

    // Resolves every deferred reference against `roots` (paths from the scene
    // root, or from a template's root when `templateRoot` is set).
    void resolve(const std::vector<GameObject*>& roots, GameObject* templateRoot);

private:
    struct Pending {
        std::string path;
        std::string place;
        std::function<void(GameObject&)> object;
        std::type_index type = typeid(void);
        std::string typeName;
        int index = 0;
        std::function<bool(Component&)> matches;
        std::function<void(Component&)> component;
    };
    Engine& engine_;
    std::string file_;
    std::vector<std::string> path_;
    std::vector<Pending> pending_;
};

// What the writer knows while writing a scene: which roots it writes, so a
// reference is written as a path only when it points into them.
class WriteContext {
public:
    WriteContext(Engine& engine, std::vector<const GameObject*> roots)
        : engine_(engine), roots_(std::move(roots)) {}
    Engine& engine() const { return engine_; }
    // The path a reference to `o` is written as; empty when `o` lies outside
    // the written roots (a template's prototype, a long-lived service).
    std::optional<std::string> pathOf(const GameObject* o) const;

private:
    Engine& engine_;
    std::vector<const GameObject*> roots_;
};

// A float as the shortest number that reads back as the same float (0.1f is
// written 0.1, not 0.10000000149011612); infinities as the largest float.
Json writeFloat(float v);

// Object and component correspondences of one clone, for remapping references.
class CloneMap {
public:
    void add(const GameObject* from, GameObject* to) { objects_[from] = to; }
    void add(const Component* from, Component* to) { components_[from] = to; }
    GameObject* map(GameObject* o) const {
        auto it = objects_.find(o);
        return it == objects_.end() ? o : it->second;
    }
    Component* map(Component* c) const {
        auto it = components_.find(c);
        return it == components_.end() ? c : it->second;
    }

private:
    std::unordered_map<const GameObject*, GameObject*> objects_;
    std::unordered_map<const Component*, Component*> components_;
};

const char* jsonTypeName(const Json& j);

template <> struct FieldCodec<bool> : PlainCopy<bool> {
    static std::string name() { return "bool"; }
    static void read(const Json& j, bool& v, ReadContext& c) {
        if (!j.is_boolean()) c.fail(std::string("expected true or false, got ") + jsonTypeName(j));
        v = j.get<bool>();
    }
    static Json write(bool v, WriteContext&) { return v; }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    : PlainCopy<T> {
    static std::string name() { return "integer"; }
    static void read(const Json& j, T& v, ReadContext& c) {
        if (j.is_number_integer()) {
            auto x = j.get<long long>();
            if (x < static_cast<long long>(std::numeric_limits<T>::min()) ||
                (x > 0 && static_cast<unsigned long long>(x) >
                              static_cast<unsigned long long>(std::numeric_limits<T>::max())))
                c.fail("integer " + std::to_string(x) + " is out of range");
            v = static_cast<T>(x);
            return;
        }
        if (j.is_number_float()) {
            double d = j.get<double>();
            if (std::floor(d) == d && std::fabs(d) < 1e15) {
                v = static_cast<T>(d);
                return;
            }
        }
        c.fail(std::string("expected an integer, got ") + jsonTypeName(j));
    }
    static Json write(T v, WriteContext&) { return v; }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> : PlainCopy<T> {
    static std::string name() { return "number"; }
    static void read(const Json& j, T& v, ReadContext& c) {
        if (!j.is_number()) c.fail(std::string("expected a number, got ") + jsonTypeName(j));
        v = j.get<T>();
    }
    static Json write(T v, WriteContext&) {
        if constexpr (std::is_same_v<T, float>)
            return writeFloat(v);
        else
            return std::isfinite(v) ? Json(v) : Json(v > 0 ? 1.7e308 : -1.7e308);
    }
};

template <> struct FieldCodec<std::string> : PlainCopy<std::string> {
    static std::string name() { return "text"; }
    static void read(const Json& j, std::string& v, ReadContext& c) {
        if (!j.is_string()) c.fail(std::string("expected text, got ") + jsonTypeName(j));
        v = j.get<std::string>();
    }
    static Json write(const std::string& v, WriteContext&) { return v; }
};

// Reads an array of exactly `n` numbers (or `alt` when alt > 0).
void readNumbers(const Json& j, float* out, std::size_t n, ReadContext& c, std::size_t alt = 0,
                 std::size_t* got = nullptr);
Json writeNumbers(const float* v, std::size_t n);

template <> struct FieldCodec<Vec2> : PlainCopy<Vec2> {
    static std::string name() { return "vector2"; }
    static void read(const Json& j, Vec2& v, ReadContext& c) { readNumbers(j, &v.x, 2, c); }
    static Json write(const Vec2& v, WriteContext&) { return writeNumbers(&v.x, 2); }
};
template <> struct FieldCodec<Vec3> : PlainCopy<Vec3> {
    static std::string name() { return "vector3"; }
    static void read(const Json& j, Vec3& v, ReadContext& c) { readNumbers(j, &v.x, 3, c); }
    static Json write(const Vec3& v, WriteContext&) { return writeNumbers(&v.x, 3); }
};
template <> struct FieldCodec<Vec4> : PlainCopy<Vec4> {
    static std::string name() { return "vector4"; }
    static void read(const Json& j, Vec4& v, ReadContext& c) { readNumbers(j, &v.x, 4, c); }
    static Json write(const Vec4& v, WriteContext&) { return writeNumbers(&v.x, 4); }
};
// Three numbers are euler degrees, four a quaternion (x, y, z, w); written as
// the quaternion, which euler angles could not give back exactly.
template <> struct FieldCodec<Quat> : PlainCopy<Quat> {
    static std::string name() { return "rotation"; }
    static void read(const Json& j, Quat& v, ReadContext& c);
    static Json write(const Quat& v, WriteContext&);
};
// [r, g, b] or [r, g, b, a] in 0 … 1, or "#rrggbb" / "#rrggbbaa".
template <> struct FieldCodec<Color> : PlainCopy<Color> {
    static std::string name() { return "colour"; }
    static void read(const Json& j, Color& v, ReadContext& c);
    static Json write(const Color& v, WriteContext&);
};

template <class T> struct FieldCodec<std::vector<T>> {
    static std::string name() { return "list of " + FieldCodec<T>::name(); }
    static void read(const Json& j, std::vector<T>& v, ReadContext& c) {
        if (!j.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(j));
        v.clear();
        v.resize(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            ReadContext::Scope s(c, i);
            FieldCodec<T>::read(j[i], v[i], c);
        }
    }
    static Json write(const std::vector<T>& v, WriteContext& c) {
        Json out = Json::array();
        for (const T& x : v)
            out.push_back(FieldCodec<T>::write(x, c));
        return out;
    }
    static void copy(std::vector<T>& dst, const std::vector<T>& src, const CloneMap& m) {
        dst.clear();
        dst.resize(src.size());
        for (std::size_t i = 0; i < src.size(); ++i)
            FieldCodec<T>::copy(dst[i], src[i], m);
    }
};

// An optional value: null (or the key left out) is none; keys a record leaves
// out take the record's defaults.
template <class T> struct FieldCodec<std::optional<T>> {
    static std::string name() { return "optional " + FieldCodec<T>::name(); }
    static void read(const Json& j, std::optional<T>& v, ReadContext& c) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        v.emplace();
        FieldCodec<T>::read(j, *v, c);
    }
    static Json write(const std::optional<T>& v, WriteContext& c) {
        return v ? FieldCodec<T>::write(*v, c) : Json();
    }
    static void copy(std::optional<T>& dst, const std::optional<T>& src, const CloneMap& m) {
        if (!src) {
            dst.reset();
            return;
        }
        if (!dst) dst.emplace();
        FieldCodec<T>::copy(*dst, *src, m);
    }
};

// An object reference is a path of names from the scene root ("Canvas/Panel"),
// or from the template root inside a template ("." is the root itself); null is none.
template <> struct FieldCodec<Ref<GameObject>> {
    static std::string name() { return "object"; }
    static void read(const Json& j, Ref<GameObject>& v, ReadContext& c) {
        v.reset();
        if (j.is_null()) return;
        if (!j.is_string())
            c.fail(std::string("expected an object path or null, got ") + jsonTypeName(j));
        c.deferObject(j.get<std::string>(), [&v](GameObject& o) { v.reset(&o); });
    }
    static Json write(const Ref<GameObject>& v, WriteContext& c) {
        std::optional<std::string> path = c.pathOf(v.get());
        return path ? Json(*path) : Json();
    }
    static void copy(Ref<GameObject>& dst, const Ref<GameObject>& src, const CloneMap& m) {
        dst.reset(src ? m.map(src.get()) : nullptr);
    }
};

// A component reference: the path of its object (the component of the field's
// type on it), or {"object": path, "index": n} for the n-th such component.
template <class T> struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static std::string name() { return "component"; }
    static void read(const Json& j, Ref<T>& v, ReadContext& c) {
        v.reset();
        if (j.is_null()) return;
        std::string path;
        int index = 0;
        if (j.is_string()) {
            path = j.get<std::string>();
        } else if (j.is_object() && j.contains("object") && j["object"].is_string()) {
            path = j["object"].get<std::string>();
            if (j.contains("index")) {
                if (!j["index"].is_number_integer()) c.fail("\"index\" must be an integer");
                index = j["index"].get<int>();
            }
            c.onlyKeys(j, {"object", "index"}, "a component reference");
        } else {
            c.fail(std::string("expected an object path or null, got ") + jsonTypeName(j));
        }
        c.deferComponent(
            path, typeid(T), typeid(T).name(), index,
            [](Component& comp) { return dynamic_cast<T*>(&comp) != nullptr; },
            [&v](Component& comp) { v.reset(dynamic_cast<T*>(&comp)); });
    }
    static Json write(const Ref<T>& v, WriteContext& c) {
        if (!v) return nullptr;
        const GameObject& o = v->gameObject();
        std::optional<std::string> path = c.pathOf(&o);
        if (!path) return nullptr;
        int index = 0;
        for (const auto& comp : o.components()) {
            if (comp.get() == static_cast<const Component*>(v.get())) break;
            if (dynamic_cast<T*>(comp.get())) ++index;
        }
        if (index == 0) return *path;
        return Json{{"object", *path}, {"index", index}};
    }
    static void copy(Ref<T>& dst, const Ref<T>& src, const CloneMap& m) {
        dst.reset(src ? static_cast<T*>(m.map(static_cast<Component*>(src.get()))) : nullptr);
    }
};

template <> struct FieldCodec<TemplateRef> : PlainCopy<TemplateRef> {
    static std::string name() { return "template"; }
    static void read(const Json& j, TemplateRef& v, ReadContext& c) {
        v = {};
        if (j.is_null()) return;
        if (!j.is_string())
            c.fail(std::string("expected a template name or null, got ") + jsonTypeName(j));
        v.name = j.get<std::string>();
        v.prototype = c.templatePrototype(v.name);
    }
    static Json write(const TemplateRef& v, WriteContext&) {
        return v.prototype ? Json(v.name) : Json();
    }
};

template <class T> struct FieldCodec<TemplateComponent<T>> : PlainCopy<TemplateComponent<T>> {
    static std::string name() { return "template component"; }
    static void read(const Json& j, TemplateComponent<T>& v, ReadContext& c) {
        FieldCodec<TemplateRef>::read(j, v.tmpl, c);
        if (v.tmpl && !v.tmpl.prototype->template getComponent<T>()) {
            const ComponentType* t = Registry::instance().find(typeid(T));
            c.fail("template \"" + v.tmpl.name + "\" has no " +
                   (t ? t->name() : std::string("such")) + " component on its root");
        }
    }
    static Json write(const TemplateComponent<T>& v, WriteContext& c) {
        return FieldCodec<TemplateRef>::write(v.tmpl, c);
    }
};

template <class E> struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> : PlainCopy<E> {
    static std::string name() { return "choice"; }
    static void read(const Json& j, E& v, ReadContext& c) {
        const auto& list = EnumNames<E>::list();
        if (j.is_string())
            if (std::optional<E> value = enumValue(list, j.get<std::string>())) {
                v = *value;
                return;
            }
        std::string names;
        for (const auto& [value, text] : list)
            names += (names.empty() ? "" : ", ") + std::string(text);
        c.fail("expected one of " + names + ", got " + j.dump());
    }
    static Json write(E v, WriteContext&) { return enumName(v); }
};

// Plain records edited as part of a field: a struct with
//   static void describe(eng::RecordFields<T>& r) { r.field("a", &T::a); }
template <class R> class RecordFields {
public:
    template <class F> RecordFields& field(std::string name, F R::*member) {
        entries_.push_back(
            {std::move(name),
             [member](R& r, const Json& j, ReadContext& c) {
                 FieldCodec<F>::read(j, r.*member, c);
             },
             [member](const R& r, WriteContext& c) { return FieldCodec<F>::write(r.*member, c); },
             [member](R& d, const R& s, const CloneMap& m) {
                 FieldCodec<F>::copy(d.*member, s.*member, m);
             }});
        return *this;
    }
    struct Entry {
        std::string name;
        std::function<void(R&, const Json&, ReadContext&)> read;
        std::function<Json(const R&, WriteContext&)> write;
        std::function<void(R&, const R&, const CloneMap&)> copy;
    };
    std::vector<Entry> entries_;
};

template <class R> const RecordFields<R>& recordFields() {
    static const RecordFields<R> fields = [] {
        RecordFields<R> f;
        R::describe(f);
        return f;
    }();
    return fields;
}

template <class R> struct FieldCodec<R, std::void_t<decltype(&R::describe)>> {
    static std::string name() { return "record"; }
    static void read(const Json& j, R& v, ReadContext& c) {
        if (!j.is_object()) c.fail(std::string("expected a record, got ") + jsonTypeName(j));
        const auto& f = recordFields<R>();
        for (auto& [key, value] : j.items()) {
            // clang before 16 cannot capture a structured binding.
            const auto& name = key;
            auto it = std::find_if(f.entries_.begin(), f.entries_.end(),
                                   [&](const auto& e) { return e.name == name; });
            ReadContext::Scope s(c, key);
            if (it == f.entries_.end()) c.fail("unknown field \"" + key + "\"");
            it->read(v, value, c);
        }
    }
    static Json write(const R& v, WriteContext& c) {
        Json out = Json::object();
        for (const auto& e : recordFields<R>().entries_)
            out[e.name] = e.write(v, c);
        return out;
    }
    static void copy(R& dst, const R& src, const CloneMap& m) {
        for (const auto& e : recordFields<R>().entries_)
            e.copy(dst, src, m);
    }
};

} // namespace eng
