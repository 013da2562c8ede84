// PNG writing and reading, and the deflate/inflate underneath.
#include "platform/window/png.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using eng::png::Image;

// Checks the PNG encoder, decoder and inflater against pictures made in memory. The pattern
// function below supplies either small flat blocks or noise, and the noise generator has a fixed
// seed, so a failing case repeats exactly on the next run. The tests send these pictures through
// encode and decode, compare sizes, damage encoded bytes on purpose, and write to a temporary
// folder. Two fixed zlib streams reach inflate directly, so it is also tested on input that encode
// did not produce.
Image pattern(int w, int h, int channels, bool noisy) {
    Image img{w, h, channels, {}};
    img.data.resize(static_cast<std::size_t>(w) * h * channels);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // Noise takes the low byte of each draw. Otherwise blocks 8 wide and 5 high share
                // one value, shifted by 80 per channel: x=16, y=5, c=1 gives (2+1)*37+80 = 191.
                // Larger sums wrap at 256, so x=56 at the top left channel gives 259, stored as 3.
                std::uint8_t v = noisy ? static_cast<std::uint8_t>(rng())
                                       : static_cast<std::uint8_t>((x / 8 + y / 5) * 37 + c * 80);
                // Rows follow one another without padding and a pixel's channels lie side by side.
                // The cast comes first so that the whole index is computed in size_t.
                img.data[(static_cast<std::size_t>(y) * w + x) * channels + c] = v;
            }
    return img;
}

TEST(Png, RoundTripsWhatItWrites) {
    struct Case {
        int w, h, channels;
        bool noisy;
    };
    // The cases mix both channel counts with flat and noisy content: a single pixel, an odd width
    // whose rows are 111 bytes long, and rows of 3840 bytes. The last picture is 4 high, less than
    // one block, so its rows are all identical.
    for (Case c : {Case{1, 1, 3, false}, Case{37, 23, 3, true}, Case{64, 40, 4, false},
                   Case{300, 7, 4, true}, Case{1280, 4, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" +
                     std::to_string(c.channels));
        Image in = pattern(c.w, c.h, c.channels, c.noisy);
        Image out = eng::png::decode(eng::png::encode(in), "test.png");
        // The sizes are compared before the bytes, so a failure shows whether the shape or the
        // content went wrong. The checks do not stop the loop, and the trace names the case.
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.height, in.height);
        EXPECT_EQ(out.channels, in.channels);
        EXPECT_EQ(out.data, in.data);
    }
}

TEST(Png, FlatPicturesCompressWell) {
    // A UI screenshot is mostly flat colour; it must not cost a raw frame.
    Image flat = pattern(1280, 720, 3, false);
    std::string bytes = eng::png::encode(flat);
    // The raw picture is 1280*720*3 = 2764800 bytes, so the encoded file has to stay under 138240.
    EXPECT_LT(bytes.size(), flat.data.size() / 20);
}

TEST(Png, InflatesStoredAndDynamicBlocksFromOtherEncoders) {
    // A stored block: "hello" with the zlib header and checksum.
    const std::string stored("\x78\x01\x01\x05\x00\xfa\xff"
                             "hello"
                             "\x06\x2c\x02\x15",
                             16);
    // The string above is built with an explicit length of 16 because it contains a zero byte,
    // where the plain constructor would stop. Passing data and size keeps that byte on the way
    // into inflate.
    auto out = eng::png::inflate(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                 stored.size(), "stored");
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello");

    // Dynamic Huffman codes, as a common zlib at its best level writes them.
    static const char kDynamic[] = "\x78\xda\x15\xd4\xb1\x01\xc2\x30\x0c\x45\xc1\x85\x54\x60\x49"
                                   "\xb6\xec\xfd\x17\xe3\xd2\x51\x84\xf0"
                                   "\x1f\x17\xe7\x17\x6f\xbd\xb8\x75\x63\xf6\xc4\x99\x13\xfb\xed"
                                   "\xd8\xab\xa3\xab\xa2\x76\x46\xce\x8a"
                                   "\xf5\x7e\xb1\x7e\x2f\xf2\xc6\xeb\x89\x7b\x4e\xcc\xdd\x31\xbf"
                                   "\x8e\x93\x15\xbb\x33\xfa\xac\xa8\xfb"
                                   "\x8b\x7c\x2e\x5b\x37\x56\x4d\xec\x13\x6f\x76\xdc\xd7\x71\x57"
                                   "\xc5\x54\xc6\xd9\x2b\xf6\xfc\xa2\xef"
                                   "\x8b\xfe\xdd\xa8\x9c\xc8\x3e\xb1\x8e\xeb\x3a\x2a\x5e\xa6\x0f"
                                   "\x2b\xe6\xfc\xcc\x79\xe6\x5c\x73\xc6"
                                   "\x9c\x63\xce\x36\xa7\xcd\xa9\x58\x2b\xa3\x56\xbc\xfd\x33\xe7"
                                   "\x99\xa3\xe0\xa7\x20\x15\xf4\x36\xc7"
                                   "\xcd\xae\x82\x9f\x82\x54\xd0\x3f\xb7\x32\xe7\x9a\xa3\x60\x29"
                                   "\xa8\x6d\x4e\x9b\x53\xd1\x4f\xc1\x52"
                                   "\x50\x0a\xfa\x99\xe3\x3a\x77\x33\xe7\xdb\xd5\xe6\x54\x9c\x6b"
                                   "\xff\xcf\xfe\xb4\xbf\x9e\x39\xd7\x9c"
                                   "\x31\xc7\xfe\xb5\xa3\xda\x9c\xf2\xbd\x8c\x79\x0a\x96\x82\x54"
                                   "\xd0\xd7\x9c\x31\x47\xc1\x4f\x41\x2a"
                                   "\x68\xb7\xcb\x78\x57\xc1\x4f\x01\x83\x61\x70\x18\x6c\x06\xcd"
                                   "\xa0\x19\x14\x83\x64\xb0\xe6\xbb\x2e"
                                   "\xec\x27\x70\x09\x0c\x81\x43\xe0\x10\xd8\x04\x9a\x40\x11\x48"
                                   "\x02\x8b\xc0\x22\x00\xe0\x11\xb8\x04"
                                   "\x86\xc0\x10\x38\x04\x36\x81\x26\x50\x04\x8a\x40\x12\x58\x04"
                                   "\x00\x3c\x02\xef\xa7\x80\xc1\x30\x38"
                                   "\x0c\x36\x83\x66\xd0\x0c\x8a\x41\x32\x58\x0c\x3e\x02\x01\x08"
                                   "\x2e\x82\x41\x70\x10\x1c\x04\x1b\x41"
                                   "\x23\x28\x04\x89\x20\x11\x2c\x04\x04\x1e\x82\x8b\x60\x10\x0c"
                                   "\x82\x83\x60\x23\x68\x04\xf5\x3e\x50"
                                   "\x09\x08\x56\x7f\xb7\xb3\x47\xc2\x4f\x02\x84\x81\x70\x20\x6c"
                                   "\x08\x1b\x42\x43\x28\x08\x09\x61\x41"
                                   "\xf8\x0c\x14\x30\xb8\x0c\x86\xc1\x61\x70\x18\x6c\x06\xcd\xa0"
                                   "\x18\x24\x83\x64\xb0\xf2\x7b\xc0\x7d"
                                   "\xc9\xc3\xc6\xe0\x32\x18\x06\x87\xc1\x66\xd0\x0c\x8a\x41\x31"
                                   "\x48\x06\x8b\xc1\x47\xf0\x19\x38\x06"
                                   "\x97\xc2\x50\x38\x14\x36\x85\x4d\xa1\x29\x14\x85\xa4\xb0\x28"
                                   "\x7c\x08\x0a\x20\x5c\x08\x03\xe1\x40"
                                   "\x38\x10\x36\x84\x86\x50\x10\x12\x42\x42\x58\x10\x18\xbc\xef"
                                   "\x14\x40\xb8\x10\x06\xc2\x81\xb0\x21"
                                   "\x34\x84\x82\x50\x10\xb2\xbe\xd2\xef\x0f\xf1\x1b\x12\x28\x5c"
                                   "\x0a\x43\xe1\x50\xd8\x14\x36\x85\xa6"
                                   "\x50\x14\x92\xc2\xa2\xb0\xbe\x83\x20\x81\xc2\xa5\x30\x14\x0e"
                                   "\x85\x43\x61\x53\x68\x0a\x45\x21\xdf"
                                   "\x77\x99\x04\x0a\x10\xde\x77\x0e\x28\x5c\x0a\x43\xe1\x50\xd8"
                                   "\x14\x9a\x42\x53\x28\x0a\x49\x61\x51"
                                   "\xf8\x10\x28\x3c\x0c\x17\xc3\x60\x38\x18\x36\x86\x8d\xa1\x31"
                                   "\x14\x86\xc4\xb0\x30\xac\xef\x28\x68"
                                   "\xc0\x70\x31\x0c\x86\xc1\x70\x30\x6c\x0c\x8d\xa1\x30\x24\x86"
                                   "\xc4\xb0\x30\x50\x78\x18\x2e\x86\x8b"
                                   "\x61\x30\x9c\xfe\x5e\x33\x1e\x38\x0c\x8d\xa1\x30\x24\x86\x75"
                                   "\x3e\x55\x83\x34\x70\xb8\x1c\x86\xc3"
                                   "\xe1\xb0\x39\x6c\x0e\xcd\xa1\x38\x24\x87\xc5\x61\x7d\x87\x41"
                                   "\x03\x87\xcb\x61\x38\xcc\xef\x3b\xa6"
                                   "\x1a\x38\x34\x87\xe2\x90\x1c\x92\xc3\xe2\x80\xe1\x71\xb8\x1c"
                                   "\x2e\x87\xe1\x70\x38\x6c\x0e\xcd\xa1"
                                   "\x39\x14\x87\xe4\xb0\x38\x7c\x87\xc1\x11\xb6\x8c\xc2\x50\x38"
                                   "\x14\x36\x85\x4d\xa1\x29\x14\x85\xa4"
                                   "\xb0\x28\xac\xef\x75\xa4\x80\xc2\xa5\x30\x14\x86\xc2\xa1\xb0"
                                   "\x29\x34\x85\xa2\x50\x14\x92\xc2\xaa"
                                   "\xcf\xde\x1c\x58\x14\x2e\x85\xa1\x70\x28\x6c\x0a\x4d\xa1\x29"
                                   "\x14\x85\xa4\xb0\xce\xf7\x1a\x0f\xfb"
                                   "\x19\x5c\x06\xc3\xe0\x30\xf8\x03\x40\xca\x32\x1c";
    // The array's size counts the terminating zero that the compiler adds, so one is subtracted.
    // Measuring with strlen would stop at the first zero inside the data.
    const std::string dynamic(kDynamic, sizeof kDynamic - 1);
    std::string want;
    // Rebuilds the expected text by rule: it starts 0,919,838,757, and ends with a comma. The
    // largest product, 399*7919 = 3159681, fits easily in an int.
    for (int i = 0; i < 400; ++i)
        want += std::to_string(i * 7919 % 1000) + ",";
    out = eng::png::inflate(reinterpret_cast<const std::uint8_t*>(dynamic.data()), dynamic.size(),
                            "dynamic");
    EXPECT_EQ(std::string(out.begin(), out.end()), want);
}

TEST(Png, DamagedFilesAreRefusedWithTheirNameAndFault) {
    // Noise barely compresses, so the pixel data makes up most of this file. Cutting it in half
    // therefore ends inside the pixel chunk, whose stated length then reaches beyond the bytes
    // that are left.
    std::string good = eng::png::encode(pattern(16, 16, 3, true));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // A PNG begins with 8 signature bytes, then the header chunk's length and type, 4 bytes each.
    // Width fills offsets 16 to 19 and height starts at 20, so this flips a bit of the height
    // while the stored checksum stays as it was.
    std::string badCrc = good;
    badCrc[20] ^= 0x40; // inside the header chunk
    std::string badData = good;
    // With the 12-byte end chunk directly after the pixel chunk and its 4-byte checksum, the last
    // 16 bytes hold no pixel chunk data. Going back 20 lands just before them, inside that chunk's
    // data.
    badData[good.size() - 20] ^= 0x55; // inside the compressed pixels
    std::vector<Case> cases = {
        {"not a png", "GIF89a.....", "not a PNG file"},
        {"truncated", good.substr(0, good.size() / 2), "runs past the end"},
        {"header crc", badCrc, "IHDR chunk is damaged"},
        {"pixel data", badData, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoding has to throw. Reaching the line after it records a failure, and an exception
        // not derived from runtime_error is not caught here, so it fails the test as well.
        try {
            eng::png::decode(c.bytes, "shots/menu.png");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            std::string m = e.what();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // that the message begins with the name given to decode, followed by a colon and a
            // space.
            EXPECT_EQ(m.rfind("shots/menu.png: ", 0), 0u) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
}

TEST(Png, WriteFileReportsAnUnwritablePlaceAndLeavesNoPart) {
    testing_support::TempDir dir;
    std::string error;
    Image img = pattern(4, 4, 3, false);
    // The folder "missing" is not created here, so the write must return false rather than throw,
    // and the error text must name the file.
    EXPECT_FALSE(eng::png::writeFile(dir / "missing" / "shot.png", img, error));
    EXPECT_NE(error.find("shot.png"), std::string::npos) << error;
    // The same picture now goes to a folder that exists, which shows that the place caused the
    // refusal. The rest of the test needs this file, so a failure stops here.
    ASSERT_TRUE(eng::png::writeFile(dir / "shot.png", img, error)) << error;
    EXPECT_EQ(eng::png::readFile(dir / "shot.png").data, img.data);
    // Once the write has succeeded, no file with the added .part ending may remain beside the
    // finished picture.
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png.part"));
}

} // namespace
