/*
 * Reads scene JSON into field values and writes them back, with object and component references
 * settled in a second step. Codecs read through a ReadContext, whose stack of keys and indices
 * gives the place named in a DataError. A reference is queued as a path with an assignment, and
 * resolve() later finds the target and runs it. So resolve() must come after the objects are
 * built, while the fields those assignments refer to are still at the same address. Writing goes
 * through a WriteContext, which yields a path just for objects under its roots.
 */
#include "platform/core/fields.h"
#include "platform/core/engine.h"
#include "platform/core/float_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace eng {

const char* jsonTypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "text";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::object:
        return "an object";
    default:
        return "an unexpected value";
    }
}

// Builds a JSON pointer from the open scopes: keys "objects", "2", "a/b" give "/objects/2/a~1b",
// and no open scope gives the empty string. Escaping goes character by character, so the '~' it
// adds is not escaped again.
std::string ReadContext::place() const {
    std::string p;
    for (const auto& s : path_) {
        p.push_back('/');
        for (char ch : s) {
            if (ch == '~')
                p += "~0";
            else if (ch == '/')
                p += "~1";
            else
                p.push_back(ch);
        }
    }
    return p;
}

void ReadContext::fail(const std::string& what) const {
    throw DataError(file_, place(), what);
}

std::optional<std::string> firstUnknownKey(const Json& j,
                                           std::initializer_list<std::string_view> known) {
    // A value that is not an object passes as having no unknown key; its type is for the caller to
    // check.
    if (!j.is_object()) return std::nullopt;
    for (auto& [key, _] : j.items())
        if (std::find(known.begin(), known.end(), key) == known.end()) return key;
    return std::nullopt;
}

std::string unknownKeyMessage(const std::string& key, std::string_view what,
                              std::initializer_list<std::string_view> known) {
    std::string list;
    for (std::string_view k : known) {
        if (!list.empty()) list += ", ";
        list += k;
    }
    return "unknown key \"" + key + "\" of " + std::string(what) + " (known: " + list + ")";
}

void ReadContext::onlyKeys(const Json& j, std::initializer_list<std::string_view> known,
                           std::string_view what) {
    if (std::optional<std::string> key = firstUnknownKey(j, known)) {
        // fail() builds the place before the stack unwinds, so the message still includes this
        // key.
        Scope s(*this, *key);
        fail(unknownKeyMessage(*key, what, known));
    }
}

void ReadContext::deferObject(std::string path, std::function<void(GameObject&)> assign) {
    Pending p;
    p.path = std::move(path);
    // The place is stored as text now, because the scopes that make it up are closed by the time
    // resolve() runs.
    p.place = place();
    p.object = std::move(assign);
    pending_.push_back(std::move(p));
}

// `matches` alone decides which components count towards `index`; `type` and `typeName` serve to
// word the error when none is found.
void ReadContext::deferComponent(std::string path, std::type_index type, std::string typeName,
                                 int index, std::function<bool(Component&)> matches,
                                 std::function<void(Component&)> assign) {
    Pending p;
    p.path = std::move(path);
    p.place = place();
    p.type = type;
    p.typeName = std::move(typeName);
    p.index = index;
    p.matches = std::move(matches);
    p.component = std::move(assign);
    pending_.push_back(std::move(p));
}

const GameObject* ReadContext::templatePrototype(const std::string& name) {
    return &engine_.templatePrototype(name);
}

namespace {
// In a template the whole path is relative to its root. In a scene the first name picks a root and
// the rest is looked up under it: "Canvas/Panel" looks for "Panel" under "Canvas". When several
// roots share that name, the search goes on to the next if the rest is not found.
GameObject* findPath(const std::vector<GameObject*>& roots, GameObject* templateRoot,
                     std::string_view path) {
    if (templateRoot) {
        if (path.empty() || path == ".") return templateRoot;
        return templateRoot->find(path);
    }
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    for (GameObject* r : roots)
        if (r->name == first) {
            if (GameObject* o = r->find(rest)) return o;
        }
    return nullptr;
}
} // namespace

// Assignments run in the order they were queued. A missing target throws at once, leaving the
// earlier ones applied and the queue uncleared.
void ReadContext::resolve(const std::vector<GameObject*>& roots, GameObject* templateRoot) {
    for (auto& p : pending_) {
        GameObject* o = findPath(roots, templateRoot, p.path);
        if (!o)
            throw DataError(file_, p.place,
                            "no object \"" + p.path + "\" in the " +
                                (templateRoot ? "template" : "scene"));
        if (p.object) {
            p.object(*o);
            continue;
        }
        int seen = 0;
        Component* found = nullptr;
        for (const auto& c : o->components())
            if (p.matches(*c) && seen++ == p.index) {
                found = c.get();
                break;
            }
        if (!found) {
            const ComponentType* want = Registry::instance().find(p.type);
            throw DataError(file_, p.place,
                            "object \"" + p.path + "\" has no " +
                                (want ? want->name() : p.typeName) + " component" +
                                (p.index ? " number " + std::to_string(p.index) : ""));
        }
        p.component(*found);
    }
    pending_.clear();
}

// `out` needs room for the larger of `n` and `alt`. With `alt` at 0 just `n` is accepted. Slots
// beyond the list's length keep what the caller put there, which is how callers supply defaults.
void readNumbers(const Json& j, float* out, std::size_t n, ReadContext& c, std::size_t alt,
                 std::size_t* got) {
    bool sizeOk = j.is_array() && (j.size() == n || (alt && j.size() == alt));
    if (!sizeOk) {
        std::string want = std::to_string(n) + (alt ? " or " + std::to_string(alt) : "");
        c.fail("expected a list of " + want + " numbers, got " +
               (j.is_array() ? j.dump() : jsonTypeName(j)));
    }
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) {
            ReadContext::Scope s(c, i);
            c.fail(std::string("expected a number, got ") + jsonTypeName(j[i]));
        }
        out[i] = j[i].get<float>();
    }
    if (got) *got = j.size();
}

void FieldCodec<Quat>::read(const Json& j, Quat& v, ReadContext& c) {
    float f[4] = {0, 0, 0, 1};
    std::size_t got = 0;
    readNumbers(j, f, 3, c, 4, &got);
    if (got == 3) {
        v = Quat::euler(f[0], f[1], f[2]);
        return;
    }
    // A quaternion already of unit length stays as written, so one written
    // back from a live scene reads as exactly the same rotation.
    Quat q{f[0], f[1], f[2], f[3]};
    // The squared length is enough for a test against 1 and needs no root: (0, 0, 0, 2) gives 4
    // and is normalized.
    float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    v = std::fabs(len2 - 1.0f) < 1e-5f ? q : q.normalized();
}

Json FieldCodec<Quat>::write(const Quat& v, WriteContext&) {
    return Json::array({writeFloat(v.x), writeFloat(v.y), writeFloat(v.z), writeFloat(v.w)});
}

Json FieldCodec<Color>::write(const Color& v, WriteContext&) {
    return Json::array({writeFloat(v.r), writeFloat(v.g), writeFloat(v.b), writeFloat(v.a)});
}

Json writeFloat(float v) {
    // JSON has no NaN or infinity, so both are replaced by finite numbers first.
    if (std::isnan(v)) return 0.0;
    if (std::isinf(v))
        v = v > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    // The bound keeps the cast within long long; larger whole floats take the text route below.
    if (v == std::floor(v) && std::fabs(v) < 1e15f) {
        // Whole numbers as integers, as people write them ([0, 1, 0]).
        return static_cast<long long>(v);
    }
    // Parsing the short text as a double, instead of widening the float, is what keeps the extra
    // digits out of the file.
    return std::strtod(shortestFloatText(v).c_str(), nullptr);
}

Json writeNumbers(const float* v, std::size_t n) {
    Json out = Json::array();
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(writeFloat(v[i]));
    return out;
}

std::optional<std::string> WriteContext::pathOf(const GameObject* o) const {
    if (!o) return std::nullopt;
    const GameObject* root = o;
    // Membership is decided by the topmost ancestor alone, so an object under an unlisted root
    // gets no path and its reference is written as null.
    while (root->parent())
        root = root->parent();
    if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) return std::nullopt;
    return o->path();
}

void FieldCodec<Color>::read(const Json& j, Color& v, ReadContext& c) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // `i` is the position of the high digit of a pair: "80" is 8 * 16 + 0 = 128, giving 128 /
        // 255, about 0.502.
        auto hex = [&](std::size_t i) -> float {
            auto digit = [&](char ch) -> int {
                if (ch >= '0' && ch <= '9') return ch - '0';
                if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
                if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
                c.fail("bad colour \"" + s + "\": expected #rrggbb or #rrggbbaa");
            };
            return static_cast<float>(digit(s[i]) * 16 + digit(s[i + 1])) / 255.0f;
        };
        // The length is checked before any indexing, since hex() reads two characters without a
        // bounds check. "#ff8000" has 7 and becomes (1, 0.502, 0) with alpha 1.
        if (s.size() != 7 && s.size() != 9)
            c.fail("bad colour \"" + s + "\": expected #rrggbb or #rrggbbaa");
        if (s[0] != '#') c.fail("bad colour \"" + s + "\": expected #rrggbb or #rrggbbaa");
        v = {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
        return;
    }
    // The preset 1 in the last slot is the alpha of a three-number list.
    float f[4] = {1, 1, 1, 1};
    readNumbers(j, f, 3, c, 4);
    v = {f[0], f[1], f[2], f[3]};
}

} // namespace eng
