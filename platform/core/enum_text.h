#pragma once
// Text for enum values and values for text, from one table of {value, text}
// pairs: `EnumNames<E>::list()` for the names scene data uses, or a local
// array for another wording of the same values (a trace code, a title).
#include <iterator>
#include <optional>
#include <string_view>

namespace eng {

// Enum fields are written as their names in scene data.
template <class E>
struct EnumNames; // { static const std::vector<std::pair<E, const char*>>& list(); }

// The text `table` pairs with `value`, or `otherwise` when it has none.
template <class Table, class E>
constexpr auto enumText(const Table& table, E value, decltype(std::begin(table)->second) otherwise)
    -> decltype(std::begin(table)->second) {
    for (const auto& [v, text] : table)
        if (v == value) return text;
    return otherwise;
}

// The value `table` pairs with `text`, if any.
template <class Table>
constexpr auto enumValue(const Table& table, std::string_view text)
    -> std::optional<decltype(std::begin(table)->first)> {
    for (const auto& [v, t] : table)
        if (std::string_view(t) == text) return v;
    return std::nullopt;
}

// The scene-data name of `value` ("?" for a value without one).
template <class E> const char* enumName(E value) {
    return enumText(EnumNames<E>::list(), value, "?");
}

} // namespace eng
