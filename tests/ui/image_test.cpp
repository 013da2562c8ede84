// Pictures: PNG written and read back, damaged data refused with its name.
#include "platform/render/image.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using eng::Picture;

// The noisy bytes come from a generator with a fixed seed, so a failure repeats with the same
// picture. Without noise the picture is made of blocks 8 wide and 5 high, shifted by 80 per
// channel and cut to a byte: x 8, y 5, channel 1 gives (1 + 1) * 37 + 80 = 154.
Picture pattern(int w, int h, int channels, bool noisy) {
    Picture img{w, h, channels, {}};
    // Casting the first factor makes the whole product a std::size_t instead of an int.
    img.data.resize(static_cast<std::size_t>(w) * h * channels);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                std::uint8_t v = noisy ? static_cast<std::uint8_t>(rng())
                                       : static_cast<std::uint8_t>((x / 8 + y / 5) * 37 + c * 80);
                // Rows follow one another without padding, and the channels of a pixel lie side by
                // side.
                img.data[(static_cast<std::size_t>(y) * w + x) * channels + c] = v;
            }
    return img;
}

Picture decode(const std::string& bytes, const std::string& name) {
    return eng::decodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                            name);
}

TEST(Image, PngRoundTripsWhatItWrites) {
    struct Case {
        int w, h, channels;
        bool noisy;
    };
    for (Case c : {Case{1, 1, 3, false}, Case{37, 23, 3, true}, Case{64, 40, 4, false},
                   Case{300, 7, 4, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" +
                     std::to_string(c.channels));
        Picture in = pattern(c.w, c.h, c.channels, c.noisy);
        Picture out = decode(eng::encodePng(in), "test.png");
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.height, in.height);
        EXPECT_EQ(out.channels, in.channels);
        EXPECT_EQ(out.data, in.data);
    }
}

TEST(Image, DamagedOrAbsurdPicturesAreRefusedWithTheirName) {
    std::string good = eng::encodePng(pattern(16, 16, 3, true));
    std::string huge = good;
    // In a PNG, 8 signature bytes, 4 length bytes and 4 type bytes come before the width. It is
    // stored highest byte first, so 16 becomes 0x7f000010.
    huge[16] = 0x7f; // width in the header: over two billion pixels
    std::string badData = good;
    // The signature and header chunk fill the first 33 bytes and stay whole. So do the last 16:
    // the checksum of the chunk before the end chunk, and the 12 bytes of the end chunk itself.
    for (std::size_t i = 40; i < good.size() - 16; ++i)
        badData[i] = static_cast<char>(badData[i] ^ 0x55);
    const std::pair<const char*, std::string> cases[] = {
        {"not a picture", "GIF89a....."},
        {"truncated", good.substr(0, good.size() / 3)},
        {"absurd size", huge},
        {"pixel data", badData},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        try {
            decode(bytes, "shots/menu.png");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // rfind from position 0 can match at the start alone, so this asks that the message
            // begins with the name.
            EXPECT_EQ(std::string(e.what()).rfind("shots/menu.png: ", 0), 0u) << e.what();
        }
    }
    // 4 x 4 pixels of 3 channels need 48 bytes; ten do not match the stated size.
    EXPECT_THROW(eng::encodePng(Picture{4, 4, 3, std::vector<std::uint8_t>(10)}),
                 std::runtime_error);
}

TEST(Image, WritePngReportsAnUnwritablePlaceAndLeavesNoPart) {
    testing_support::TempDir dir;
    std::string error;
    Picture img = pattern(4, 4, 3, false);
    // Nothing has created the folder "missing", so the file cannot be opened there.
    EXPECT_FALSE(eng::writePng(dir / "missing" / "shot.png", img, error));
    EXPECT_NE(error.find("shot.png"), std::string::npos) << error;
    ASSERT_TRUE(eng::writePng(dir / "shot.png", img, error)) << error;
    EXPECT_EQ(eng::readImage(dir / "shot.png").data, img.data);
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png.part"));
}

TEST(Image, TextureNamesReadFilesUnderTheScenesFolderOnly) {
    testing_support::TempDir dir;
    std::string error;
    std::filesystem::create_directories(dir / "textures");
    ASSERT_TRUE(eng::writePng(dir / "textures" / "a.png", pattern(8, 4, 4, false), error));
    Picture a = eng::loadTextureImage({"textures/a.png", 0, 0}, dir.path());
    EXPECT_EQ(a.width, 8);
    EXPECT_EQ(a.height, 4);
    for (const char* bad : {"../a.png", "textures/missing.png", "models/none.glb#0"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(eng::loadTextureImage({bad, 0, 0}, dir.path()), std::runtime_error);
    }
}

} // namespace
