#pragma once
// Pictures: PNG (and the other formats stb reads) decoded to 8-bit pixels, and
// PNG files written for screenshots.
#include "platform/render/render_types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace eng {

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 4;               // 3 (RGB) or 4 (RGBA)
    std::vector<std::uint8_t> data; // rows top to bottom, channels bytes per pixel

    const std::uint8_t* pixel(int x, int y) const {
        return data.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// Largest side accepted for a picture read from data.
constexpr int kMaxImageSide = 8192;

// Decodes a picture to RGBA. Throws std::runtime_error "<shownName>: what is
// wrong" for data it cannot read or a picture larger than kMaxImageSide.
Picture decodeImage(const std::uint8_t* bytes, std::size_t size, const std::string& shownName);
Picture readImage(const std::filesystem::path& file);

// A texture's pixels: a file under the scenes folder, or a picture inside a
// model named "models/m.glb#N" (its N-th image). Throws std::runtime_error
// naming the texture and the fault.
Picture loadTextureImage(const Texture& texture, const std::filesystem::path& scenesDir);

// The bytes of a PNG file holding `image`.
std::string encodePng(const Picture& image);
// Writes the file through a temporary beside it, so a failed write leaves no
// partial file; false with `error` set when it cannot.
bool writePng(const std::filesystem::path& file, const Picture& image, std::string& error);

} // namespace eng
