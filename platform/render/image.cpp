/*
 * Turns encoded pictures into pixels and pixels into PNG files. File textures go through readImage
 * and pictures inside a model through loadModel, and both end in decodeImage, which checks size
 * and header before it decodes. Reading reports a fault by throwing; writePng catches what
 * encodePng throws and returns false with a message instead. Pixels are tightly packed rows in
 * both directions.
 */
#include "platform/render/image.h"
#include "platform/core/files.h"
#include "platform/render/model.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace eng {

namespace {

constexpr std::size_t kMaxImageFileBytes = files::kMaxMediaFileBytes;

} // namespace

// The byte count is checked before it is narrowed to the int that stb takes. At the largest
// accepted side, four channels need 8192 * 8192 * 4 = 268435456 bytes, which still fits an int.
Picture decodeImage(const std::uint8_t* bytes, std::size_t size, const std::string& shownName) {
    if (size > kMaxImageFileBytes || size > static_cast<std::size_t>(INT32_MAX))
        throw std::runtime_error(shownName + ": too large for a picture");
    int w = 0, h = 0, n = 0;
    const int len = static_cast<int>(size);
    // The header first, so an absurd size is refused before anything is allocated.
    if (!stbi_info_from_memory(bytes, len, &w, &h, &n))
        throw std::runtime_error(shownName + ": not a picture stb can read (" +
                                 (stbi_failure_reason() ? stbi_failure_reason() : "unknown") + ")");
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
        throw std::runtime_error(shownName + ": " + std::to_string(w) + " x " + std::to_string(h) +
                                 " pixels is outside 1 … " + std::to_string(kMaxImageSide));
    // Grey and RGB sources become three channels; grey with alpha and RGBA become four, so alpha
    // is kept where the source has it. The load below sets n to the channel count of the source,
    // not of the buffer, which is why the size and img.channels use want.
    const int want = n == 3 || n == 1 ? 3 : 4;
    // The pointer owns stb's buffer, so it is freed even if the copy into the vector throws.
    std::unique_ptr<stbi_uc, void (*)(void*)> px(
        stbi_load_from_memory(bytes, len, &w, &h, &n, want), stbi_image_free);
    if (!px)
        throw std::runtime_error(shownName + ": damaged picture data (" +
                                 (stbi_failure_reason() ? stbi_failure_reason() : "unknown") + ")");
    Picture img;
    img.width = w;
    img.height = h;
    img.channels = want;
    img.data.assign(px.get(), px.get() + static_cast<std::size_t>(w) * h * want);
    return img;
}

Picture readImage(const std::filesystem::path& file) {
    std::string bytes = files::readWhole(file, file.string(), kMaxImageFileBytes);
    return decodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                       file.string());
}

Picture loadTextureImage(const Texture& texture, const std::filesystem::path& scenesDir) {
    const std::string& name = texture.name;
    if (std::string why = textureNameProblem(name); !why.empty())
        throw std::runtime_error("texture \"" + name + "\": " + why);
    // "models/m.glb#2" splits at the last '#' into the model "models/m.glb" and the index "2". A
    // name without '#' is a plain picture file.
    auto hash = name.rfind('#');
    if (hash == std::string::npos) return readImage(texture.file(scenesDir));
    // A picture inside a model: the model's own cache holds its bytes.
    std::string modelName = name.substr(0, hash);
    std::string index = name.substr(hash + 1);
    // Six digits at most, so std::stoul below can neither overflow nor meet a sign or a space.
    if (index.empty() || index.size() > 6 ||
        index.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("texture \"" + name + "\": \"#" + index +
                                 "\" does not name a picture of the model");
    auto model = loadModel(scenesDir, modelName);
    std::size_t i = std::stoul(index);
    if (i >= model->images.size())
        throw std::runtime_error("texture \"" + name + "\": the model has " +
                                 std::to_string(model->images.size()) + " pictures");
    // These bytes belong to the model, so `model` has to stay in scope until decodeImage has
    // returned.
    const auto& bytes = model->images[i].bytes;
    return decodeImage(bytes.data(), bytes.size(), name);
}

std::string encodePng(const Picture& image) {
    // The encoder trusts the dimensions it is given, so a short buffer would be read past its end
    // without this test. A 2 x 2 RGB picture must hold exactly 12 bytes.
    if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
        image.data.size() != static_cast<std::size_t>(image.width) * image.height * image.channels)
        throw std::runtime_error("a picture of " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + " x " +
                                 std::to_string(image.channels) + " does not match its " +
                                 std::to_string(image.data.size()) + " bytes");
    std::string out;
    // May be called several times for one picture, so each piece is appended.
    auto sink = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(sink, &out, image.width, image.height, image.channels,
                                image.data.data(), image.width * image.channels))
        throw std::runtime_error("the picture could not be encoded");
    return out;
}

bool writePng(const std::filesystem::path& file, const Picture& image, std::string& error) {
    std::string bytes;
    try {
        bytes = encodePng(image);
    } catch (const std::exception& e) {
        error = file.string() + ": " + e.what();
        return false;
    }
    std::filesystem::path tmp = file;
    tmp += ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            error = "cannot write " + file.string();
            return false;
        }
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed write leaves the stream in a failed state, so this one test covers both the
        // write and the flush. The stream is closed before the remove because Windows does not
        // delete a file that is open here.
        if (!f.flush()) {
            f.close();
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            error = "cannot write " + file.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        error = "cannot write " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace eng
