#pragma once
// Sound data: a clip has a name, a length and, when it came from a file or
// was made from samples, its samples (interleaved, -1 … 1).
#include "platform/core/fields.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class AudioClip {
public:
    std::string name;
    int frequency = 44100; // frames per second
    int channels = 1;
    std::size_t frames = 0;
    std::vector<float> samples; // channels × frames values, or empty for a silent clip

    float length() const { return static_cast<float>(static_cast<double>(frames) / frequency); }

    // A clip of `seconds` without samples (timing only).
    static std::shared_ptr<const AudioClip> silent(std::string name, float seconds,
                                                   int frequency = 44100);
    static std::shared_ptr<const AudioClip>
    fromSamples(std::string name, std::vector<float> samples, int channels, int frequency);
    // A RIFF/WAVE file: PCM of 8, 16, 24 or 32 bits, or 32/64-bit float.
    // Throws DataError naming `shownName` and what is wrong. The clip is named
    // after the file without its extension.
    static std::shared_ptr<const AudioClip> loadWav(const std::filesystem::path& file,
                                                    const std::string& shownName);
    static std::shared_ptr<const AudioClip>
    parseWav(const std::string& bytes, const std::string& shownName, std::string name);
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

// A scene field naming a clip file by its path under scenes/ ("audio/step.wav");
// null is none.
template <> struct FieldCodec<AudioClipPtr> : PlainCopy<AudioClipPtr> {
    static std::string name() { return "audio clip"; }
    static void read(const Json& j, AudioClipPtr& v, ReadContext& c);
    // The path it was read from; null for a clip made in code.
    static Json write(const AudioClipPtr& v, WriteContext& c);
};

} // namespace eng
