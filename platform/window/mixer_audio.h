#pragma once
// An audio backend that makes the sound through SDL2_mixer. Clips are turned
// into the device's format once (per pitch) and kept; each voice plays on a
// mixer channel at the gain the audio module computed; placed voices get the
// distance's gain and the pan as the channel's left and right levels.
#include "platform/audio/audio.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

struct Mix_Chunk;

namespace eng::window {

class MixerAudioBackend : public AudioBackend {
public:
    // Opens the audio device; null with `error` set when there is none.
    static std::shared_ptr<MixerAudioBackend> open(std::string& error);
    ~MixerAudioBackend() override;

    void start(VoiceId id, const AudioClipPtr& clip, const VoiceParams& p) override;
    void update(VoiceId id, const VoiceParams& p) override;
    void stop(VoiceId id) override;
    void setPaused(bool paused) override;

    int deviceFrequency() const { return frequency_; }
    int voicesPlaying() const;

private:
    MixerAudioBackend() = default;
    struct Converted {
        std::weak_ptr<const AudioClip> clip;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint32_t length = 0; // bytes
    };
    const Converted* convert(const AudioClipPtr& clip, float pitch);
    int play(const AudioClipPtr& clip, const VoiceParams& p);
    static void place(int channel, const VoiceParams& p);
    bool paused_ = false;

    int frequency_ = 44100;
    int channels_ = 2;
    std::map<std::pair<const AudioClip*, int>, Converted> cache_;
    std::unordered_map<VoiceId, int> channelOf_;
    std::vector<VoiceId> ownerOf_;                   // per mixer channel
    std::vector<std::unique_ptr<Mix_Chunk>> chunks_; // per mixer channel, what it plays
};

} // namespace eng::window
