#pragma once
// A small PNG writer and reader: 8-bit RGB or RGBA, no interlacing. The
// writer compresses with fixed-Huffman deflate blocks; the reader inflates
// stored, fixed and dynamic blocks, so it reads what the writer makes and
// the usual files of paint programs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace eng::png {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 4;               // 3 (RGB) or 4 (RGBA)
    std::vector<std::uint8_t> data; // rows top to bottom, channels bytes per pixel

    const std::uint8_t* pixel(int x, int y) const {
        return data.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// The bytes of a PNG file holding `image`.
std::string encode(const Image& image);
// Writes the file; false with `error` set when it cannot.
bool writeFile(const std::filesystem::path& file, const Image& image, std::string& error);

// Throws std::runtime_error "<shownName>: what is wrong" for data it cannot read.
Image decode(const std::string& bytes, const std::string& shownName);
Image readFile(const std::filesystem::path& file);

// zlib streams, exposed for tests.
std::string deflate(const std::uint8_t* data, std::size_t size);
// Throws std::runtime_error with `what` naming the stream.
std::vector<std::uint8_t> inflate(const std::uint8_t* data, std::size_t size,
                                  const std::string& what);
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

} // namespace eng::png
