/*
 * Checks texture names and converts texture references to and from JSON. Reading takes null, a
 * bare path or a record and puts both kinds of name through the same check; writing picks the
 * shortest form that keeps the name and any known size.
 */
#include "platform/render/render_types.h"
#include "platform/core/fields.h"

namespace eng {

std::string textureNameProblem(const std::string& name) {
    if (name.empty()) return "a texture name may not be empty";
    for (char ch : name) {
        // Plain char may be signed; without the cast, UTF-8 bytes above 0x7F would be negative and
        // count as control characters.
        if (static_cast<unsigned char>(ch) < 0x20)
            return "a texture name may not hold control characters";
        if (ch == '\\') return "a texture name uses '/' between folders, not '\\'";
    }
    if (name.front() == '/') return "a texture name is relative to the scenes folder, not absolute";
    std::size_t start = 0;
    // The bound includes the end so that a trailing slash is caught: for "a/" start becomes 2, the
    // size, and the last part is empty.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") return "a texture name may not leave the scenes folder with \"..\"";
        if (part.empty()) return "a texture name may not hold an empty folder name";
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return {};
}

void FieldCodec<Texture>::read(const Json& j, Texture& v, ReadContext& c) {
    // Cleared first, so null gives an empty texture and a record without a size keeps no old one.
    v = {};
    if (j.is_null()) return;
    auto readName = [&](const Json& n) {
        if (!n.is_string()) c.fail(std::string("expected a texture path, got ") + jsonTypeName(n));
        std::string name = n.get<std::string>();
        if (std::string why = textureNameProblem(name); !why.empty())
            c.fail(why + " (got \"" + name + "\")");
        v.name = std::move(name);
    };
    if (j.is_string()) {
        readName(j);
        return;
    }
    if (!j.is_object())
        c.fail(std::string("expected a texture path, a texture record or null, got ") +
               jsonTypeName(j));
    c.onlyKeys(j, {"name", "width", "height"}, "a texture record");
    for (auto& [key, value] : j.items()) {
        ReadContext::Scope s(c, key);
        if (key == "name") {
            readName(value);
        } else if (key == "width" || key == "height") {
            int n = 0;
            FieldCodec<int>::read(value, n, c);
            if (n < 0) c.fail(key + " may not be negative");
            (key == "width" ? v.width : v.height) = n;
        }
    }
    // Catches a record that has only a size, such as {"width": 64}, since the loop checks just the
    // keys present.
    if (v.name.empty()) c.fail("a texture record needs a \"name\"");
}

Json FieldCodec<Texture>::write(const Texture& v, WriteContext&) {
    // Null reads back as an empty texture; a size without a name is not written.
    if (v.name.empty()) return nullptr;
    if (v.width == 0 && v.height == 0) return v.name;
    Json j{{"name", v.name}};
    // A zero size is left out because reading starts from zero anyway.
    if (v.width) j["width"] = v.width;
    if (v.height) j["height"] = v.height;
    return j;
}

} // namespace eng
