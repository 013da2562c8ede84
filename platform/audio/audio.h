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
//
// Placed voices (spatial blend above 0) are heard from the active
// AudioListener (the camera's): quieter with distance and panned by where they
// sit left or right of it. Music plays in its own looping voices that outlast
// scene loads and cross-fade on real time, so it goes on in the pause menu.
// In the background the backend is paused and nothing advances.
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
    // From the listener, for placed voices: the distance's gain (1 near,
    // falling with distance) and the stereo pan (-1 left … +1 right).
    float distanceGain = 1;
    float pan = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void start(VoiceId id, const AudioClipPtr& clip, const VoiceParams& p) = 0;
    virtual void update(VoiceId id, const VoiceParams& p) = 0;
    virtual void stop(VoiceId id) = 0;
    // Holds every voice where it is (the application is in the background).
    virtual void setPaused(bool /*paused*/) {}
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
    void setPaused(bool paused) override { paused_ = paused; }
    const std::vector<Voice>& voices() const { return voices_; }
    bool paused() const { return paused_; }

private:
    std::vector<Voice> voices_;
    bool paused_ = false;
};

class AudioSource;
class AudioListener;

// The output groups of the volume settings: music, and every other sound.
inline constexpr std::string_view kMusicGroup = "Music";
inline constexpr std::string_view kEffectsGroup = "Effects";

// How loudness falls with distance: full up to kNearDistance, then
// near / (near + rolloff × (d − near)), silent beyond kFarDistance.
inline constexpr float kNearDistance = 3;
inline constexpr float kFarDistance = 60;
inline constexpr float kRolloff = 0.5f;

// The engine's audio module. It lives as long as the engine, so the master
// volume and the group volumes outlast scene loads.
class Audio : public EngineSystem {
public:
    static Audio& of(Engine& engine);
    explicit Audio(Engine& engine);

    // 0 … 1, applied to every voice; 1 at start. The sound on/off switch.
    float masterVolume() const { return master_; }
    void setMasterVolume(float v);
    // The player's volume settings, 0 … 1 (1 until set): overall, on top of
    // the master volume; music is the "Music" group and effects the
    // "Effects" group, which every voice outside "Music" also goes through.
    float overallVolume() const { return overall_; }
    void setOverallVolume(float v);
    // The gain of a voice of `group` at source volume 1.
    float mixGain(std::string_view group) const;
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
    // The path `clip` was loaded from by clip(); empty for a clip made in code.
    std::string clipPath(const AudioClipPtr& clip) const;

    // Plays `clip` from a temporary object at `position` that removes itself
    // once the clip has ended. Returns its source, or null without a clip.
    AudioSource* playClipAtPoint(const AudioClipPtr& clip, Vec3 position, float volume = 1);

    // Music: `clip` loops in the "Music" group, fading in over `fade` real
    // seconds while what played before fades out. The clip already playing
    // goes on untouched. A null clip fades the music out.
    void playMusic(const AudioClipPtr& clip, float fade = 1.5f, float volume = 1);
    // The music clip fading in or playing, null when none.
    AudioClipPtr music() const;
    // Music voices still sounding (two while a cross-fade runs).
    int musicVoices() const { return static_cast<int>(music_.size()); }

    // Gain and pan of a sound at `position` for the current listener (gain 1,
    // pan 0 without one or for blend 0).
    void placed(Vec3 position, float spatialBlend, float& gain, float& pan) const;
    bool hasListener() const;

    bool paused() const { return paused_; }

    void endOfFrame() override;
    void applicationPaused(bool paused) override;

    // Used by AudioSource.
    VoiceId nextVoiceId() { return ++lastVoice_; }
    void playing(AudioSource& s);
    void stopped(AudioSource& s);
    void listenerEnabled(AudioListener& l);
    void listenerDisabled(AudioListener& l);

private:
    struct MusicVoice {
        VoiceId id;
        AudioClipPtr clip;
        float volume; // the caller's
        float level;  // 0 … 1, the fade
        float rate;   // level change per real second (negative: fading out)
        double position;
        VoiceParams sent;
    };
    VoiceParams musicParams(const MusicVoice& m) const;
    void advanceMusic(float dt);

    Engine& engine_;
    float master_ = 1;
    float overall_ = 1;
    bool paused_ = false;
    std::vector<MusicVoice> music_;
    std::vector<AudioListener*> listeners_; // the last enabled one hears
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
    void play();
    // Plays `c` once on top of whatever plays, at volume × volumeScale.
    void playOneShot(const AudioClipPtr& c, float volumeScale = 1);
    // Stops every sound of this source.
    void stop();
    bool isPlaying() const { return !voices_.empty(); }
    // Seconds into the clip started by play(); 0 when it is not playing.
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

// Where placed sounds are heard from; the last one enabled is used. Lives on
// the main camera.
class AudioListener : public Component {
public:
    void onEnable() override;
    void onDisable() override;
};

// A scene's music: when enabled it asks for its clip, cross-fading from what
// played; scenes with the same clip keep it going across their loads.
class BackgroundMusic : public Component {
public:
    AudioClipPtr clip;
    float volume = 0.8f;
    float fade = 1.5f; // real seconds
    void onEnable() override;
};

} // namespace eng
