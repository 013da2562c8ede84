#pragma once
// Small value types shared by the renderers, the camera and the UI: screen
// rectangles, rays and texture references.
#include "platform/core/fields.h"

#include <filesystem>
#include <string>

namespace eng {

// An axis-aligned rectangle; x, y is the corner with the smallest
// coordinates. Screen rectangles are in pixels with the origin at the bottom
// left and y growing upward, the same convention as viewport coordinates.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const Rect&) const = default;
    constexpr Vec2 min() const { return {x, y}; }
    constexpr Vec2 max() const { return {x + width, y + height}; }
    constexpr Vec2 size() const { return {width, height}; }
    constexpr Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Edges included, so a point on the border of two widgets hits both.
    constexpr bool contains(Vec2 p) const {
        return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
    }
};

struct Ray {
    Vec3 origin;
    Vec3 direction; // unit length
    Vec3 getPoint(float distance) const { return origin + direction * distance; }
};

// A picture file under the scenes folder, by its relative path. Width and
// height are the pixel size when the data states it (0 when unknown); nothing
// is read from disk until something draws it.
struct Texture {
    std::string name; // e.g. "textures/fade.png"
    int width = 0;
    int height = 0;
    bool operator==(const Texture&) const = default;
    explicit operator bool() const { return !name.empty(); }
    // The file, given the project's scenes folder.
    std::filesystem::path file(const std::filesystem::path& scenesDir) const {
        return scenesDir / name;
    }
};

// Why `name` cannot name a texture file under the scenes folder, or empty
// when it can: relative, no "..", no backslashes or control characters.
std::string textureNameProblem(const std::string& name);

// Scene data: null, "textures/fade.png", or {"name": ..., "width": w, "height": h}.
template <> struct FieldCodec<Texture> : PlainCopy<Texture> {
    static std::string name() { return "texture"; }
    static void read(const Json& j, Texture& v, ReadContext& c);
    static Json write(const Texture& v, WriteContext& c);
};

} // namespace eng
