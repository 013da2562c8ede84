#include "platform/audio/audio.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace eng {

// ---------------------------------------------------------------- headless backend

void HeadlessAudioBackend::start(VoiceId id, const AudioClipPtr& clip, const VoiceParams& p) {
    voices_.push_back({id, clip, p});
}

void HeadlessAudioBackend::update(VoiceId id, const VoiceParams& p) {
    for (auto& v : voices_)
        if (v.id == id) v.params = p;
}

void HeadlessAudioBackend::stop(VoiceId id) {
    std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

// ---------------------------------------------------------------- the module

Audio& Audio::of(Engine& engine) {
    return engine.systemOrCreate<Audio>();
}

Audio::Audio(Engine& engine)
    : engine_(engine), backend_(std::make_shared<HeadlessAudioBackend>()) {}

void Audio::setMasterVolume(float v) {
    master_ = std::clamp(v, 0.f, 1.f);
}

float Audio::groupVolume(std::string_view group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? 1.f : it->second;
}

void Audio::setGroupVolume(std::string_view group, float v) {
    if (group.empty()) return;
    groups_.insert_or_assign(std::string(group), std::clamp(v, 0.f, 1.f));
}

void Audio::setBackend(std::shared_ptr<AudioBackend> backend) {
    if (backend) backend_ = std::move(backend);
}

AudioClipPtr Audio::clip(const std::string& path) {
    auto it = clips_.find(path);
    if (it != clips_.end()) return it->second;
    std::string shown = "scenes/" + path;
    std::filesystem::path rel(path);
    bool escapes = path.empty() || rel.is_absolute() || rel.has_root_name() ||
                   path.find('\\') != std::string::npos;
    for (const auto& part : rel)
        escapes = escapes || part == "..";
    if (escapes)
        throw DataError(shown, "", "a clip path must be relative to scenes/ and stay inside it");
    std::string ext = rel.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (ext != ".wav") throw DataError(shown, "", "only .wav clip files can be read");
    AudioClipPtr c = AudioClip::loadWav(engine_.project().scenesDir / rel, shown);
    clips_.emplace(path, c);
    return c;
}

AudioSource* Audio::playClipAtPoint(const AudioClipPtr& clip, Vec3 position, float volume) {
    if (!clip) {
        Log::error("playClipAtPoint: no clip given");
        return nullptr;
    }
    GameObject& o = engine_.createObject("One shot audio");
    o.transform().setPosition(position);
    auto* s = o.addComponent<AudioSource>();
    s->playOnAwake = false;
    s->clip = clip;
    s->volume = volume;
    s->spatialBlend = 1;
    s->destroyWhenDone = true;
    s->Play();
    return s;
}

void Audio::playing(AudioSource& s) {
    if (std::find(playing_.begin(), playing_.end(), &s) == playing_.end()) playing_.push_back(&s);
}

void Audio::stopped(AudioSource& s) {
    std::replace(playing_.begin(), playing_.end(), &s, static_cast<AudioSource*>(nullptr));
}

void Audio::endOfFrame() {
    const double now = engine_.time().time;
    for (std::size_t i = 0; i < playing_.size(); ++i) {
        AudioSource* s = playing_[i];
        if (!s) continue;
        s->advance(now, *this);
        if (!s->isPlaying()) {
            playing_[i] = nullptr;
            if (s->destroyWhenDone) engine_.destroy(s->gameObject());
        }
    }
    std::erase(playing_, nullptr);
}

// ---------------------------------------------------------------- sources

void AudioSource::warnOnce(const std::string& line) {
    if (std::find(warned_.begin(), warned_.end(), line) != warned_.end()) return;
    warned_.push_back(line);
    Log::error("AudioSource on \"" + name() + "\": " + line);
}

void AudioSource::onEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::onDisable() {
    Stop();
    // A temporary sound object that can no longer play has nothing left to do.
    if (destroyWhenDone) engine().destroy(gameObject());
}

void AudioSource::onDestroy() {
    Stop();
}

VoiceParams AudioSource::paramsFor(const Voice& v, Audio& audio) const {
    VoiceParams p;
    p.volume = std::clamp(volume, 0.f, 1.f) * v.volumeScale *
               audio.groupVolume(outputAudioMixerGroup) * audio.masterVolume();
    p.pitch = pitch;
    p.loop = v.loop;
    p.spatialBlend = std::clamp(spatialBlend, 0.f, 1.f);
    p.position = transform().position();
    p.startTime = static_cast<float>(v.position);
    return p;
}

void AudioSource::start(const AudioClipPtr& c, bool oneShot, float volumeScale) {
    Audio& audio = Audio::of(engine());
    Voice v{audio.nextVoiceId(),  c, oneShot, !oneShot && loop, volumeScale, 0.0,
            engine().time().time, {}};
    v.sent = paramsFor(v, audio);
    audio.backend().start(v.id, c, v.sent);
    if (Trace::enabled()) {
        char vol[32];
        std::snprintf(vol, sizeof vol, "%g", static_cast<double>(v.sent.volume));
        Trace::emit("audio", "play " + c->name + " " + vol);
    }
    voices_.push_back(std::move(v));
    audio.playing(*this);
}

void AudioSource::Play() {
    if (!clip) return warnOnce("Play without a clip");
    if (!isActiveAndEnabled()) return warnOnce("Play on a disabled source");
    Audio& audio = Audio::of(engine());
    for (auto it = voices_.begin(); it != voices_.end();) {
        if (!it->oneShot) {
            audio.backend().stop(it->id);
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
    start(clip, false, 1);
}

void AudioSource::PlayOneShot(const AudioClipPtr& c, float volumeScale) {
    if (!c) return warnOnce("PlayOneShot without a clip");
    if (!isActiveAndEnabled()) return warnOnce("PlayOneShot on a disabled source");
    start(c, true, volumeScale);
}

void AudioSource::stopAll() {
    if (voices_.empty()) return;
    Audio& audio = Audio::of(engine());
    for (const auto& v : voices_)
        audio.backend().stop(v.id);
    voices_.clear();
    audio.stopped(*this);
}

void AudioSource::Stop() {
    stopAll();
}

float AudioSource::time() const {
    for (const auto& v : voices_)
        if (!v.oneShot) return static_cast<float>(v.position);
    return 0;
}

void AudioSource::advance(double now, Audio& audio) {
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = *it;
        v.position += (now - v.clock) * static_cast<double>(pitch);
        v.clock = now;
        const double len = v.clip->length();
        bool ended = false;
        if (v.loop && len > 0)
            v.position = std::fmod(v.position, len) + (v.position < 0 ? len : 0);
        else
            ended = v.position >= len - 1e-6 || v.position < 0;
        if (ended) {
            audio.backend().stop(v.id);
            it = voices_.erase(it);
            continue;
        }
        VoiceParams p = paramsFor(v, audio);
        if (p.volume != v.sent.volume || p.pitch != v.sent.pitch ||
            !(p.position == v.sent.position) || p.spatialBlend != v.sent.spatialBlend) {
            audio.backend().update(v.id, p);
        }
        v.sent = p;
        ++it;
    }
}

GAME_COMPONENT(AudioSource) {
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("spatialBlend", &AudioSource::spatialBlend)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("outputAudioMixerGroup", &AudioSource::outputAudioMixerGroup)
        .method("Play", &AudioSource::Play)
        .method("Stop", &AudioSource::Stop);
}

} // namespace eng
