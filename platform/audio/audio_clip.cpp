/*
 * Builds shared, read-only sound clips from a duration, from raw samples or from WAVE bytes, and
 * ties clip fields in scene data to them. loadWav reads a file into memory and passes the bytes to
 * parseWav, which walks the chunks, checks the format and turns each sample into a float. Scene
 * fields go through Audio instead: reading turns a path into a clip, writing turns a clip back
 * into its path. Bad data raises an error before a clip is handed out.
 */
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"
#include "platform/core/files.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace eng {

std::shared_ptr<const AudioClip> AudioClip::silent(std::string name, float seconds, int frequency) {
    auto c = std::make_shared<AudioClip>();
    c->name = std::move(name);
    // A frequency below 1 falls back to 44100, because length() divides by it.
    c->frequency = frequency > 0 ? frequency : 44100;
    double frames = seconds > 0 ? static_cast<double>(seconds) * c->frequency : 0.0;
    // Rounds to the nearest frame: 0.001 s at 44100 is 44.1 frames and gives 44. A zero or
    // negative duration gives no frames.
    c->frames = static_cast<std::size_t>(frames + 0.5);
    return c;
}

std::shared_ptr<const AudioClip>
AudioClip::fromSamples(std::string name, std::vector<float> samples, int channels, int frequency) {
    if (channels < 1 || frequency < 1)
        throw std::invalid_argument("an audio clip needs at least one channel and a frequency");
    auto c = std::make_shared<AudioClip>();
    c->name = std::move(name);
    c->channels = channels;
    c->frequency = frequency;
    // Integer division drops an incomplete last frame: 7 samples in 2 channels make 3 frames, and
    // the resize below cuts the seventh sample so that samples holds exactly channels × frames
    // values.
    c->frames = samples.size() / static_cast<std::size_t>(channels);
    samples.resize(c->frames * static_cast<std::size_t>(channels));
    c->samples = std::move(samples);
    return c;
}

namespace {

// Reads a little-endian number of 1 to 4 bytes, highest byte first, so the bytes 44 AC read as
// 0xAC44. There is no bounds check: the caller makes sure the bytes exist. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

std::shared_ptr<const AudioClip>
AudioClip::parseWav(const std::string& b, const std::string& shownName, std::string name) {
    auto fail = [&](const std::string& what) { throw DataError(shownName, "", what); };
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        fail("not a WAVE file (no RIFF/WAVE header)");

    bool haveFmt = false;
    int format = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    std::size_t dataAt = 0, dataSize = 0;
    bool haveData = false;
    // Walks the chunks after the 12-byte header. Each has a 4-byte id and a 4-byte size, so at
    // least 8 bytes must remain; unknown chunks are skipped. If an id appears twice, the later
    // chunk wins.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        std::string id = b.substr(at, 4);
        std::size_t size = le(b, at + 4, 4);
        std::size_t body = at + 8;
        // Compared by subtraction, which cannot wrap because the loop condition keeps body within
        // the file.
        if (size > b.size() - body)
            fail("chunk \"" + id + "\" runs past the end of the file (file cut short?)");
        if (id == "fmt ") {
            if (size < 16) fail("the \"fmt \" chunk is too short");
            format = static_cast<int>(le(b, body, 2));
            channels = static_cast<int>(le(b, body + 2, 2));
            rate = le(b, body + 4, 4);
            blockAlign = static_cast<int>(le(b, body + 12, 2));
            bits = static_cast<int>(le(b, body + 14, 2));
            if (format == 0xFFFE) { // extensible: the sub-format decides
                if (size < 40) fail("the extensible \"fmt \" chunk is too short");
                format = static_cast<int>(le(b, body + 24, 2));
            }
            haveFmt = true;
        } else if (id == "data") {
            dataAt = body;
            dataSize = size;
            haveData = true;
        }
        // Chunk bodies are padded to an even length, and the size leaves the pad byte out: a body
        // of 5 bytes moves on by 6.
        at = body + size + (size & 1);
    }
    if (!haveFmt) fail("no \"fmt \" chunk");
    if (!haveData) fail("no \"data\" chunk");
    if (format != 1 && format != 3)
        fail("unsupported sample format " + std::to_string(format) +
             " (PCM or float samples only)");
    bool pcmOk = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool floatOk = format == 3 && (bits == 32 || bits == 64);
    if (!pcmOk && !floatOk) fail("unsupported sample size of " + std::to_string(bits) + " bits");
    if (channels < 1 || channels > 8) fail("bad channel count " + std::to_string(channels));
    if (rate < 1 || rate > 768000) fail("bad sample rate " + std::to_string(rate));
    int bytes = bits / 8;
    // With bits and channels checked above, this also makes blockAlign at least 1, so the
    // divisions by it below cannot be by zero.
    if (blockAlign != bytes * channels)
        fail("block size " + std::to_string(blockAlign) + " does not match " +
             std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");
    if (dataSize % static_cast<std::size_t>(blockAlign) != 0)
        fail("the data size " + std::to_string(dataSize) + " is not a whole number of frames");

    auto c = std::make_shared<AudioClip>();
    c->name = std::move(name);
    c->channels = channels;
    c->frequency = static_cast<int>(rate);
    c->frames = dataSize / static_cast<std::size_t>(blockAlign);
    std::size_t n = c->frames * static_cast<std::size_t>(channels);
    c->samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = dataAt + i * static_cast<std::size_t>(bytes);
        float v = 0;
        if (format == 3 && bits == 32) {
            std::uint32_t u = le(b, at, 4);
            // Copies the bit pattern instead of converting the number; float samples are kept as
            // stored, with no clamp to -1 … 1.
            std::memcpy(&v, &u, 4);
        } else if (format == 3) {
            std::uint64_t u = le(b, at, 4) | (static_cast<std::uint64_t>(le(b, at + 4, 4)) << 32);
            double d;
            std::memcpy(&d, &u, 8);
            v = static_cast<float>(d);
        } else if (bits == 8) {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
            // becomes about 0.992.
            v = (static_cast<float>(static_cast<unsigned char>(b[at])) - 128.f) / 128.f;
        } else {
            std::uint32_t u = le(b, at, bytes);
            int shift = 32 - bits; // sign-extend from the top bit of the sample
            // For 16 bits, 0x8000 is shifted up to 0x80000000 and back down to -32768; divided by
            // 32768 below, that gives -1.
            auto s = static_cast<std::int32_t>(u << shift) >> shift;
            v = static_cast<float>(static_cast<double>(s) / static_cast<double>(1u << (bits - 1)));
        }
        c->samples[i] = v;
    }
    return c;
}

std::shared_ptr<const AudioClip> AudioClip::loadWav(const std::filesystem::path& file,
                                                    const std::string& shownName) {
    try {
        return parseWav(files::readWhole(file, shownName, files::kMaxMediaFileBytes), shownName,
                        file.stem().string());
    } catch (const files::FileError& e) {
        throw DataError(shownName, "", e.reason());
    }
}

void FieldCodec<AudioClipPtr>::read(const Json& j, AudioClipPtr& v, ReadContext& c) {
    // Cleared first, so a null value or a failed read leaves no earlier clip in the field.
    v.reset();
    if (j.is_null()) return;
    if (!j.is_string())
        c.fail(std::string("expected a clip file path or null, got ") + jsonTypeName(j));
    std::string path = j.get<std::string>();
    try {
        v = Audio::of(c.engine()).clip(path);
    } catch (const DataError& e) {
        // Reports the fault through the context of the scene being read, with the clip path added,
        // so the message points at the field that named the clip.
        c.fail("audio clip \"" + path + "\": " + e.fault());
    }
}

Json FieldCodec<AudioClipPtr>::write(const AudioClipPtr& v, WriteContext& c) {
    if (!v) return nullptr;
    std::string path = Audio::of(c.engine()).clipPath(v);
    // An empty path means Audio has none for this clip; it is written as null, which reads back as
    // no clip.
    return path.empty() ? Json() : Json(path);
}

} // namespace eng
