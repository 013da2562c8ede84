#pragma once
// Materials: a shader name and named float, colour and texture properties.
// A renderer holds its materials by value, so every object (and every copy of
// a template) edits its own instance.
#include "platform/core/registry.h"
#include "platform/render/render_types.h"

#include <map>
#include <optional>
#include <string>

namespace eng {

class Material {
public:
    static constexpr const char* kColor = "_Color";
    static constexpr const char* kMainTex = "_MainTex";

    std::string name;
    std::string shader = "Standard";

    void setFloat(const std::string& property, float value) { floats_[property] = value; }
    // 0 for a property never set.
    float floatValue(const std::string& property) const;
    void setColor(const std::string& property, Color value) { colors_[property] = value; }
    // White for a property never set.
    Color color(const std::string& property) const;
    void setTexture(const std::string& property, Texture value) {
        textures_[property] = std::move(value);
    }
    // An empty texture for a property never set.
    Texture texture(const std::string& property) const;
    bool hasProperty(const std::string& property) const;

    // The main colour ("_Color") and main texture ("_MainTex").
    Color color() const { return color(kColor); }
    void setColor(Color c) { setColor(kColor, c); }
    Texture mainTexture() const { return texture(kMainTex); }
    void setMainTexture(Texture t) { setTexture(kMainTex, std::move(t)); }

    const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
    const std::map<std::string, Color, std::less<>>& colors() const { return colors_; }
    const std::map<std::string, Texture, std::less<>>& textures() const { return textures_; }

private:
    std::map<std::string, float, std::less<>> floats_;
    std::map<std::string, Color, std::less<>> colors_;
    std::map<std::string, Texture, std::less<>> textures_;
};

// Scene data: {"name": "Beam", "shader": "Additive", "floats": {"_AddTex": 0},
//              "colors": {"_Color": [1, 1, 1, 1]}, "textures": {"_MainTex": "fx/beam.png"}}
// Every key is optional.
template <> struct FieldCodec<Material> : PlainCopy<Material> {
    static std::string name() { return "material"; }
    static void read(const Json& j, Material& v, ReadContext& c);
    static Json write(const Material& v, WriteContext& c);
};

} // namespace eng
