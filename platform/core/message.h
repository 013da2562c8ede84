#pragma once
// Named messages: names are interned once into small ids; an argument travels
// as a typed pointer, so sending allocates nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace eng {

using MessageId = std::uint32_t;
constexpr MessageId kNoMessage = 0xffffffffu;

// Interns a name (thread-safe); the same name always gives the same id.
MessageId internMessage(std::string_view name);
// The id of a name already interned, or kNoMessage.
MessageId findMessage(std::string_view name);
const std::string& messageName(MessageId id);

// A distinct address per type, cheaper to compare than type_info.
using TypeKey = const void*;
template <class T> TypeKey typeKey() {
    static const char key = 0;
    return &key;
}

struct MsgArg {
    const void* ptr = nullptr;
    TypeKey type = nullptr;

    MsgArg() = default;
    template <class T> static MsgArg of(const T& value) {
        return MsgArg{&value, typeKey<std::decay_t<T>>()};
    }
    bool empty() const { return ptr == nullptr; }
    template <class T> bool is() const { return type == typeKey<T>(); }
    template <class T> const T& as() const { return *static_cast<const T*>(ptr); }

private:
    MsgArg(const void* p, TypeKey t) : ptr(p), type(t) {}
};

// A message name resolved once: `static const Msg kTakeDamage{"TakeDamage"};`.
struct Msg {
    MessageId id;
    explicit Msg(std::string_view name) : id(internMessage(name)) {}
};

} // namespace eng
