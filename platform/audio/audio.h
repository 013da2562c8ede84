#pragma once
// Audio: sources that play clips, the master volume, named output groups and
// a backend that makes the sound.
//
// Playback keeps time on game time: at the end of every frame each playing
// voice advances by the game seconds since the last frame times its pitch, so
// a 0.4 s clip started at game time t reports isPlaying() until the first
// frame end at or after t + 0.4, and stands still while the time scale is 0.
// The backend only renders; the headless one plays nothing and keeps a table
// of the voices that would be heard.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

using VoiceId = std::uint64_t;

// What a backend needs to render one voice.
struct VoiceParams {
    float volume = 1; // final gain: source × one-shot scale × group × master
    float pitch = 1;
    bool loop = false;
    float spatialBlend = 0; // 0: flat, 1: placed at `position`
    Vec3 position;
    float startTime = 0; // seconds into the clip
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void start(VoiceId id, const AudioClipPtr& clip, const VoiceParams& p) = 0;
    virtual void update(VoiceId id, const VoiceParams& p) = 0;
    virtual void stop(VoiceId id) = 0;
};

class HeadlessAudioBackend : public AudioBackend {
public:
    struct Voice {
        VoiceId id;
        AudioClipPtr clip;
        VoiceParams params;
    };
    void start(VoiceId id, const AudioClipPtr& clip, const VoiceParams& p) override;
    void update(VoiceId id, const VoiceParams& p) override;
    void stop(VoiceId id) override;
    const std::vector<Voice>& voices() const { return voices_; }

private:
    std::vector<Voice> voices_;
};

class AudioSource;

// The engine's audio module. It lives as long as the engine, so the master
// volume and the group volumes outlast scene loads.
class Audio : public EngineSystem {
public:
    static Audio& of(Engine& engine);
    explicit Audio(Engine& engine);

    // 0 … 1, applied to every voice; 1 at start.
    float masterVolume() const { return master_; }
    void setMasterVolume(float v);
    // Named output groups, each with its own volume (0 … 1, 1 until set).
    // An empty name is no group.
    float groupVolume(std::string_view group) const;
    void setGroupVolume(std::string_view group, float v);

    void setBackend(std::shared_ptr<AudioBackend> backend);
    AudioBackend& backend() { return *backend_; }
    HeadlessAudioBackend* headless() { return dynamic_cast<HeadlessAudioBackend*>(backend_.get()); }

    // A clip file under scenes/ by its relative path ("audio/step.wav"), read
    // once; throws DataError for a bad path or file.
    AudioClipPtr clip(const std::string& path);

    // Plays `clip` from a temporary object at `position` that removes itself
    // once the clip has ended. Returns its source, or null without a clip.
    AudioSource* playClipAtPoint(const AudioClipPtr& clip, Vec3 position, float volume = 1);

    void endOfFrame() override;

    // Used by AudioSource.
    VoiceId nextVoiceId() { return ++lastVoice_; }
    void playing(AudioSource& s);
    void stopped(AudioSource& s);

private:
    Engine& engine_;
    float master_ = 1;
    std::map<std::string, float, std::less<>> groups_;
    std::shared_ptr<AudioBackend> backend_;
    std::vector<AudioSource*> playing_;
    std::map<std::string, AudioClipPtr> clips_;
    VoiceId lastVoice_ = 0;
};

class AudioSource : public Component {
public:
    AudioClipPtr clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    float spatialBlend = 0;
    bool playOnAwake = true;
    std::string outputAudioMixerGroup; // the name of an output group

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    // Starts `clip` from the beginning (restarting it if it plays).
    void Play();
    // Plays `c` once on top of whatever plays, at volume × volumeScale.
    void PlayOneShot(const AudioClipPtr& c, float volumeScale = 1);
    // Stops every sound of this source.
    void Stop();
    bool isPlaying() const { return !voices_.empty(); }
    // Seconds into the clip started by Play(); 0 when it is not playing.
    float time() const;

    // The audio module advances the voices.
    void advance(double now, Audio& audio);
    bool destroyWhenDone = false; // set by playClipAtPoint

private:
    struct Voice {
        VoiceId id;
        AudioClipPtr clip;
        bool oneShot;
        bool loop;
        float volumeScale;
        double position; // seconds into the clip
        double clock;    // game time it was last advanced to
        VoiceParams sent;
    };
    VoiceParams paramsFor(const Voice& v, Audio& audio) const;
    void start(const AudioClipPtr& c, bool oneShot, float volumeScale);
    void stopAll();
    void warnOnce(const std::string& line);
    std::vector<Voice> voices_;
    std::vector<std::string> warned_;
};

} // namespace eng
