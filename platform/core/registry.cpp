/*
 * Gives message names numeric ids and keeps the component types with their fields and methods.
 * Registration only stores a type's factory and build function; the first lookup runs the build
 * and merges in the base type. Methods are then found by message id, which is why adding one
 * interns its name. The message table is shared between threads under a lock, while the type maps
 * have none.
 */
#include "platform/core/registry.h"
#include "platform/core/files.h"
#include "platform/core/log.h"

#include <array>
#include <deque>
#include <mutex>
#include <shared_mutex>

namespace eng {

// ---------------------------------------------------------------- messages

namespace {
// With is_transparent and std::equal_to<>, the map can be searched by string_view without building
// a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct MessageTable {
    std::shared_mutex mutex;
    std::unordered_map<std::string, MessageId, NameHash, std::equal_to<>> ids;
    // An id is the index of its name here. A deque leaves its elements in place when it grows at
    // the end, so the reference messageName returns stays valid after the lock is gone.
    std::deque<std::string> names;
};
MessageTable& messages() {
    static MessageTable t;
    return t;
}
} // namespace

MessageId internMessage(std::string_view name) {
    MessageTable& t = messages();
    {
        std::shared_lock lock(t.mutex);
        auto it = t.ids.find(name);
        if (it != t.ids.end()) return it->second;
    }
    std::unique_lock lock(t.mutex);
    // Another thread may have added the name between the two locks; without this second search it
    // would get two ids.
    auto it = t.ids.find(name);
    if (it != t.ids.end()) return it->second;
    auto id = static_cast<MessageId>(t.names.size());
    t.names.emplace_back(name);
    t.ids.emplace(std::string(name), id);
    return id;
}

MessageId findMessage(std::string_view name) {
    // Names sent by text repeat: each thread keeps the ones it found, so the
    // common case takes no lock. Ids never change once given; misses are not kept.
    struct Cached {
        std::string name;
        MessageId id = kNoMessage;
    };
    thread_local std::array<Cached, 64> cache;
    // Names that share a slot replace each other, so the stored name is compared as well as the
    // hash.
    Cached& slot = cache[(std::hash<std::string_view>{}(name)) & 63];
    if (slot.id != kNoMessage && slot.name == name) return slot.id;
    MessageTable& t = messages();
    MessageId id = kNoMessage;
    {
        std::shared_lock lock(t.mutex);
        auto it = t.ids.find(name);
        if (it != t.ids.end()) id = it->second;
    }
    if (id != kNoMessage) slot = {std::string(name), id};
    return id;
}

const std::string& messageName(MessageId id) {
    static const std::string none = "(none)";
    MessageTable& t = messages();
    std::shared_lock lock(t.mutex);
    return id < t.names.size() ? t.names[id] : none;
}

// ---------------------------------------------------------------- errors

// Each part may echo outside input: it is made one printable line and cut short.
DataError::DataError(std::string file, std::string place, std::string what)
    : DataError(Parts{files::printable(file, 200), files::printable(place, 160),
                      files::printable(what, 300)}) {}

DataError::DataError(Parts p)
    : std::runtime_error(p.file + ": " + (p.place.empty() ? "" : p.place + ": ") + p.fault),
      file_(std::move(p.file)), place_(std::move(p.place)), fault_(std::move(p.fault)) {}

void argumentMismatch(Component& c, const std::string& method, MsgArg arg) {
    const MethodInfo* m = c.type().method(method);
    Log::error(c.type().name() + "." + method + " on \"" + c.name() + "\": expected " +
               (m ? m->argTypeName : std::string("?")) + " argument, got " +
               (arg.empty() ? "none" : "another type"));
}

// ---------------------------------------------------------------- types

std::unique_ptr<Component> ComponentType::create() const {
    auto c = factory_();
    return c;
}

const FieldInfo* ComponentType::field(std::string_view n) const {
    for (const auto& f : fields_)
        if (f.name == n) return &f;
    return nullptr;
}

void ComponentType::addField(FieldInfo f) {
    for (auto& existing : fields_)
        if (existing.name == f.name) {
            existing = std::move(f); // a subclass redeclares a base field
            return;
        }
    fields_.push_back(std::move(f));
}

void ComponentType::addMethod(MethodInfo m) {
    m.id = internMessage(m.name);

    // Both vectors change at the same position, since lookup finds an id by binary search and uses
    // its index in methods_. With ids 2 and 7, adding 5 inserts at position 1 in each.
    auto it = std::lower_bound(methodIds_.begin(), methodIds_.end(), m.id);
    auto pos = it - methodIds_.begin();
    if (it != methodIds_.end() && *it == m.id) {
        methods_[static_cast<std::size_t>(pos)] = std::move(m); // override
        return;
    }
    methodIds_.insert(it, m.id);
    methods_.insert(methods_.begin() + pos, std::move(m));
}

Registry& Registry::instance() {
    // Built on first use, so registrars running as static initialisers in other files can call it
    // in whatever order they start.
    static Registry r;
    return r;
}

void Registry::add(std::string name, std::type_index t,
                   std::function<std::unique_ptr<Component>()> factory,
                   std::function<void(ComponentType&)> build) {
    if (byName_.count(name)) {
        std::fprintf(stderr, "component registered twice: %s\n", name.c_str());
        std::abort();
    }
    auto type = std::unique_ptr<ComponentType>(new ComponentType(name, t));
    type->factory_ = std::move(factory);
    type->build_ = std::move(build);
    // The raw pointer stays valid after the move below, because byName_ takes over the same heap
    // object.
    byType_[t] = type.get();
    byName_.emplace(std::move(name), std::move(type));
}

void Registry::finish(ComponentType& t) {
    if (t.finished_) return;
    // Set before the build runs, so a lookup of this type from inside its own build returns
    // instead of recursing.
    t.finished_ = true;
    t.build_(t); // own fields and operations; names the base, if any
    if (t.base_ == typeid(void)) return;
    auto it = byType_.find(t.base_);
    if (it == byType_.end()) {
        std::fprintf(stderr, "base of %s is not registered\n", t.name_.c_str());
        std::abort();
    }
    // The base is completed first, so what is copied from it already includes its own bases.
    finish(*it->second);
    // Own entries are set aside and added again over a copy of the base's, so a redeclared one
    // takes the base's position. Base fields a, b with own b, c give a, own b, c.
    auto ownFields = std::move(t.fields_);
    auto ownMethods = std::move(t.methods_);
    t.fields_ = it->second->fields_;
    t.methods_ = it->second->methods_;
    t.methodIds_ = it->second->methodIds_;
    for (auto& f : ownFields)
        t.addField(std::move(f));
    for (auto& m : ownMethods)
        t.addMethod(std::move(m));
}

const ComponentType* Registry::find(std::string_view name) {
    auto it = byName_.find(name);
    if (it == byName_.end()) return nullptr;
    // Finishing waits for the first lookup because a base may register after its subclass during
    // static initialisation.
    if (!it->second->finished_) finish(*it->second);
    return it->second.get();
}

const ComponentType* Registry::find(std::type_index t) {
    auto it = byType_.find(t);
    if (it == byType_.end()) return nullptr;
    if (!it->second->finished_) finish(*it->second);
    return it->second;
}

// The names come out sorted, from the map's order, and listing them does not finish the types.
std::vector<std::string> Registry::names() {
    std::vector<std::string> out;
    for (auto& [n, _] : byName_)
        out.push_back(n);
    return out;
}

} // namespace eng
