/*
 * Looks up a material's properties and converts materials to and from scene data. Floats, colours
 * and textures live in three separate maps, so one name may appear in each. The getters answer a
 * default for a missing name, and hasProperty tells that apart from a stored value. The codec
 * reads and writes the same five keys, handing each value to the codec of its own type.
 */
#include "platform/render/material.h"
#include "platform/core/fields.h"

namespace eng {

float Material::floatValue(const std::string& property) const {
    // find, not operator[]: a lookup must not create an entry, which hasProperty would then report
    // and write would save.
    auto it = floats_.find(property);
    return it == floats_.end() ? 0.0f : it->second;
}

Color Material::color(const std::string& property) const {
    auto it = colors_.find(property);
    return it == colors_.end() ? Color::white() : it->second;
}

Texture Material::texture(const std::string& property) const {
    auto it = textures_.find(property);
    return it == textures_.end() ? Texture{} : it->second;
}

bool Material::hasProperty(const std::string& property) const {
    return floats_.count(property) || colors_.count(property) || textures_.count(property);
}

void FieldCodec<Material>::read(const Json& j, Material& v, ReadContext& c) {
    // Starts from a fresh material, so properties held before do not survive and absent keys keep
    // their defaults, such as the shader "Standard".
    v = Material{};
    if (!j.is_object()) c.fail(std::string("expected a material record, got ") + jsonTypeName(j));
    // Shared by the three tables. While readOne runs, two scopes are open, the table's key and the
    // property, for instance "colors" and "_Color".
    auto eachProperty = [&](const Json& table, auto&& readOne) {
        if (!table.is_object())
            c.fail(std::string("expected {property name: value}, got ") + jsonTypeName(table));
        for (auto& [prop, value] : table.items()) {
            ReadContext::Scope s(c, prop);
            if (prop.empty()) c.fail("a property name may not be empty");
            readOne(prop, value);
        }
    };
    // The loop below passes over a key it has no branch for, so names are checked here. A new key
    // needs both.
    c.onlyKeys(j, {"name", "shader", "floats", "colors", "textures"}, "a material");
    for (auto& [key, value] : j.items()) {
        ReadContext::Scope s(c, key);
        if (key == "name") {
            FieldCodec<std::string>::read(value, v.name, c);
        } else if (key == "shader") {
            FieldCodec<std::string>::read(value, v.shader, c);
        } else if (key == "floats") {
            eachProperty(value, [&](const std::string& p, const Json& x) {
                float f = 0;
                FieldCodec<float>::read(x, f, c);
                v.setFloat(p, f);
            });
        } else if (key == "colors") {
            eachProperty(value, [&](const std::string& p, const Json& x) {
                Color col;
                FieldCodec<Color>::read(x, col, c);
                v.setColor(p, col);
            });
        } else if (key == "textures") {
            eachProperty(value, [&](const std::string& p, const Json& x) {
                Texture t;
                FieldCodec<Texture>::read(x, t, c);
                v.setTexture(p, t);
            });
        }
    }
}

Json FieldCodec<Material>::write(const Material& v, WriteContext& c) {
    // Name and shader are written even when they hold defaults; an empty table is left out and
    // reads back as empty.
    Json j{{"name", v.name}, {"shader", v.shader}};
    if (!v.floats().empty()) {
        Json& t = j["floats"] = Json::object();
        for (const auto& [k, x] : v.floats())
            t[k] = FieldCodec<float>::write(x, c);
    }
    if (!v.colors().empty()) {
        Json& t = j["colors"] = Json::object();
        for (const auto& [k, x] : v.colors())
            t[k] = FieldCodec<Color>::write(x, c);
    }
    if (!v.textures().empty()) {
        Json& t = j["textures"] = Json::object();
        for (const auto& [k, x] : v.textures())
            t[k] = FieldCodec<Texture>::write(x, c);
    }
    return j;
}

} // namespace eng
