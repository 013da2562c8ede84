/*
 * Keeps track of the sounding voices on the engine's side and tells a replaceable backend to
 * start, update and stop them. Sources and music each keep their own voice records, and a voice's
 * gain is worked out anew from the volume settings on each frame advance, so a changed setting
 * reaches sounds already playing. At the end of a frame, music moves on by unscaled time and
 * sources by game time, and the backend hears of a voice only when something audible changed or it
 * ended. A source sits in the module's list of raw pointers while it has voices, so it has to
 * leave that list before it is destroyed.
 */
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

// An id that is not in the table, such as one already stopped, is ignored.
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

void Audio::setOverallVolume(float v) {
    overall_ = std::clamp(v, 0.f, 1.f);
}

float Audio::mixGain(std::string_view group) const {
    float g = groupVolume(group);
    if (group != kMusicGroup && group != kEffectsGroup) g *= groupVolume(kEffectsGroup);
    return g * master_ * overall_;
}

// ---------------------------------------------------------------- listener

void Audio::listenerEnabled(AudioListener& l) {
    // Erasing first keeps the list free of duplicates and moves a listener that is enabled again
    // to the end, where placed() looks for the one that hears. When that one is disabled, the one
    // enabled before it takes over.
    std::erase(listeners_, &l);
    listeners_.push_back(&l);
}

void Audio::listenerDisabled(AudioListener& l) {
    std::erase(listeners_, &l);
}

bool Audio::hasListener() const {
    return !listeners_.empty();
}

void Audio::placed(Vec3 position, float spatialBlend, float& gain, float& pan) const {
    gain = 1;
    pan = 0;
    const float blend = std::clamp(spatialBlend, 0.f, 1.f);
    if (blend <= 0 || listeners_.empty()) return;
    const Transform& ear = listeners_.back()->transform();
    Vec3 to = position - ear.position();
    float d = to.length();
    float fall = 1;
    // With the constants in the header, a sound 9 away gets 3 / (3 + 0.5 × 6) = 0.5. At
    // kFarDistance the gain drops straight to 0 instead of tailing off.
    if (d >= kFarDistance)
        fall = 0;
    else if (d > kNearDistance)
        fall = kNearDistance / (kNearDistance + kRolloff * (d - kNearDistance));
    float side = 0;
    // The dot product with the listener's right axis is the sine of the angle off its forward-up
    // plane: 1 is fully right, and straight ahead or behind is 0. The distance check avoids
    // dividing by zero when sound and listener coincide.
    if (d > 1e-4f) side = std::clamp(dot(to * (1 / d), ear.right()), -1.f, 1.f);
    // Very close sounds come from everywhere rather than hard left or right.
    side *= std::min(1.f, d / kNearDistance);
    // The blend moves from the flat result (gain 1, pan 0) to the placed one: a falloff of 0.5 at
    // blend 0.5 gives gain 0.75 and half the pan.
    gain = 1 + (fall - 1) * blend;
    pan = side * blend;
}

void AudioListener::onEnable() {
    Audio::of(engine()).listenerEnabled(*this);
}

void AudioListener::onDisable() {
    Audio::of(engine()).listenerDisabled(*this);
}

GAME_COMPONENT(AudioListener) {}

void BackgroundMusic::onEnable() {
    // Without a clip the current music is left alone; passing null on to playMusic() would fade it
    // out. Nothing here stops the music on disable, which lets it outlast the scene.
    if (clip) Audio::of(engine()).playMusic(clip, fade, volume);
}

GAME_COMPONENT(BackgroundMusic) {
    t.field("clip", &BackgroundMusic::clip)
        .field("volume", &BackgroundMusic::volume)
        .field("fade", &BackgroundMusic::fade);
}

// ---------------------------------------------------------------- music

AudioClipPtr Audio::music() const {
    // The sign of the rate tells the voices apart: zero or positive is holding or fading in,
    // negative is on its way out.
    for (const auto& m : music_)
        if (m.rate >= 0) return m.clip;
    return nullptr;
}

VoiceParams Audio::musicParams(const MusicVoice& m) const {
    VoiceParams p;
    p.volume = std::clamp(m.volume, 0.f, 1.f) * m.level * mixGain(kMusicGroup);
    p.loop = true;
    p.startTime = static_cast<float>(m.position);
    return p;
}

void Audio::playMusic(const AudioClipPtr& clip, float fade, float volume) {
    // Without a fade the rate is so large that the old voices reach level 0 at the next advance
    // with a nonzero step.
    const float rate = fade > 0 ? 1 / fade : 1e9f;
    bool have = false;
    for (auto& m : music_) {
        // A returning piece keeps its voice, position and level. One caught at level 0.4 with a
        // fade of 2 s climbs at 0.5 per second and is full again after 1.2 s.
        if (clip && m.clip == clip) {
            // The same piece goes on (or comes back if it was fading out).
            m.rate = m.level >= 1 ? 0 : rate;
            m.volume = volume;
            have = true;
        } else {
            m.rate = -rate;
        }
    }
    // A null clip matches no voice, so by now each of them has been set to fade out.
    if (have || !clip) return;
    MusicVoice m{nextVoiceId(), clip, volume, fade > 0 ? 0.f : 1.f, fade > 0 ? rate : 0, 0.0, {}};
    m.sent = musicParams(m);
    backend_->start(m.id, clip, m.sent);
    if (Trace::enabled()) {
        char vol[32];
        // The fade level is left out, since it would make every faded start read as 0.
        std::snprintf(vol, sizeof vol, "%g",
                      static_cast<double>(std::clamp(volume, 0.f, 1.f) * mixGain(kMusicGroup)));
        Trace::emit("audio", "play " + clip->name + " " + vol);
    }
    music_.push_back(std::move(m));
}

void Audio::advanceMusic(float dt) {
    for (auto it = music_.begin(); it != music_.end();) {
        MusicVoice& m = *it;
        m.level = std::clamp(m.level + m.rate * dt, 0.f, 1.f);
        if (m.level >= 1 && m.rate > 0) m.rate = 0;
        const double len = m.clip->length();
        // The length check keeps fmod from dividing by zero, which would turn the position into
        // NaN.
        if (len > 0) m.position = std::fmod(m.position + dt, len);
        // Both conditions matter: a voice that has just begun fading in may also be at level 0,
        // but its rate is positive.
        if (m.level <= 0 && m.rate < 0) {
            backend_->stop(m.id);
            it = music_.erase(it);
            continue;
        }
        VoiceParams p = musicParams(m);
        // Only the volume is compared, because the start time follows the position and would
        // otherwise cause an update nearly every frame.
        if (p.volume != m.sent.volume) backend_->update(m.id, p);
        m.sent = p;
        ++it;
    }
}

void Audio::applicationPaused(bool paused) {
    paused_ = paused;
    backend_->setPaused(paused);
}

float Audio::groupVolume(std::string_view group) const {
    auto it = groups_.find(group);
    return it == groups_.end() ? 1.f : it->second;
}

void Audio::setGroupVolume(std::string_view group, float v) {
    // Refusing the empty name keeps "no group" at volume 1 in groupVolume().
    if (group.empty()) return;
    groups_.insert_or_assign(std::string(group), std::clamp(v, 0.f, 1.f));
}

void Audio::setBackend(std::shared_ptr<AudioBackend> backend) {
    // A null argument keeps the current backend, so backend_ always points at something for
    // backend() to dereference.
    if (backend) backend_ = std::move(backend);
}

std::string Audio::clipPath(const AudioClipPtr& clip) const {
    // Clips are matched by identity, not content: a second clip object with the same samples is
    // not found.
    for (const auto& [path, c] : clips_)
        if (c == clip) return path;
    return {};
}

// The cache key is the path exactly as written, so two spellings of one file load two clips. A
// path that fails throws before it is stored and is tried again on the next call.
AudioClipPtr Audio::clip(const std::string& path) {
    auto it = clips_.find(path);
    if (it != clips_.end()) return it->second;
    std::string shown = "scenes/" + path;
    std::filesystem::path rel(path);
    bool escapes = path.empty() || rel.is_absolute() || rel.has_root_name() ||
                   path.find('\\') != std::string::npos;
    // A NUL would end the name the system opens before its ".wav".
    if (std::any_of(path.begin(), path.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
        throw DataError(shown, "", "a clip path may not contain control characters (NUL included)");
    // Checked by path component, so a name such as "a..b.wav" passes while "a/../b.wav" is
    // refused.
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
    // Keeps a later onEnable() from restarting the clip that play() below starts.
    s->playOnAwake = false;
    s->clip = clip;
    s->volume = volume;
    s->spatialBlend = 1;
    s->destroyWhenDone = true;
    s->play();
    return s;
}

void Audio::playing(AudioSource& s) {
    if (std::find(playing_.begin(), playing_.end(), &s) == playing_.end()) playing_.push_back(&s);
}

void Audio::stopped(AudioSource& s) {
    // The slot is nulled rather than erased so that entries do not shift under the index loop in
    // endOfFrame(), which removes the empty slots when it is done.
    std::replace(playing_.begin(), playing_.end(), &s, static_cast<AudioSource*>(nullptr));
}

void Audio::endOfFrame() {
    // Unscaled time does not stop with the time scale, so the background pause has to be checked
    // here.
    if (!paused_) advanceMusic(engine_.time().unscaledDeltaTime);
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
    // The exact text is remembered for the life of the source, so a call repeated every frame logs
    // once.
    if (std::find(warned_.begin(), warned_.end(), line) != warned_.end()) return;
    warned_.push_back(line);
    Log::error("AudioSource on \"" + name() + "\": " + line);
}

void AudioSource::onEnable() {
    if (playOnAwake && clip) play();
}

void AudioSource::onDisable() {
    stop();
    // A temporary sound object that can no longer play has nothing left to do.
    if (destroyWhenDone) engine().destroy(gameObject());
}

void AudioSource::onDestroy() {
    // The module holds a raw pointer to this source while it has voices; stopping clears it before
    // the object goes away.
    stop();
}

VoiceParams AudioSource::paramsFor(const Voice& v, Audio& audio) const {
    VoiceParams p;
    // Only the source's own volume is clamped. A one-shot scale above 1 is kept, so volume 0.5 at
    // scale 3 gives 1.5 before the mix gain.
    p.volume = std::clamp(volume, 0.f, 1.f) * v.volumeScale * audio.mixGain(outputAudioMixerGroup);
    p.pitch = pitch;
    p.loop = v.loop;
    p.spatialBlend = std::clamp(spatialBlend, 0.f, 1.f);
    p.position = transform().position();
    audio.placed(p.position, p.spatialBlend, p.distanceGain, p.pan);
    p.startTime = static_cast<float>(v.position);
    return p;
}

void AudioSource::start(const AudioClipPtr& c, bool oneShot, float volumeScale) {
    Audio& audio = Audio::of(engine());
    // The loop flag is copied at the start, so changing it later affects only the next play(),
    // while pitch and volume are read again on each advance. The clock starts at the current game
    // time, so the first advance counts only the time since this call.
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

void AudioSource::play() {
    if (!clip) return warnOnce("play without a clip");
    if (!isActiveAndEnabled()) return warnOnce("play on a disabled source");
    Audio& audio = Audio::of(engine());
    for (auto it = voices_.begin(); it != voices_.end();) {
        // Only the voice of an earlier play() is replaced; one-shots ring on. This leaves at most
        // one such voice, which time() relies on.
        if (!it->oneShot) {
            audio.backend().stop(it->id);
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
    start(clip, false, 1);
}

void AudioSource::playOneShot(const AudioClipPtr& c, float volumeScale) {
    if (!c) return warnOnce("playOneShot without a clip");
    if (!isActiveAndEnabled()) return warnOnce("playOneShot on a disabled source");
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

void AudioSource::stop() {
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
        // The whole step since the last advance uses the pitch as it is now. At pitch 2, a step of
        // 0.1 s moves the voice 0.2 s through its clip.
        v.position += (now - v.clock) * static_cast<double>(pitch);
        v.clock = now;
        const double len = v.clip->length();
        bool ended = false;
        // fmod keeps the sign, so a voice played backwards needs the length added: -0.3 in a 2 s
        // clip becomes 1.7. A looping clip of length zero takes the other branch and ends at once.
        // The small tolerance there lets a voice end on time when summed steps fall just short of
        // the length.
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
        // The start time is not compared, as it changes whenever the voice moves.
        if (p.volume != v.sent.volume || p.pitch != v.sent.pitch ||
            !(p.position == v.sent.position) || p.spatialBlend != v.sent.spatialBlend ||
            p.distanceGain != v.sent.distanceGain || p.pan != v.sent.pan) {
            audio.backend().update(v.id, p);
        }
        v.sent = p;
        ++it;
    }
}

GAME_COMPONENT(AudioSource) {
    // destroyWhenDone is not registered here; playClipAtPoint() sets it in code.
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("spatialBlend", &AudioSource::spatialBlend)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("outputAudioMixerGroup", &AudioSource::outputAudioMixerGroup)
        .method("Play", &AudioSource::play)
        .method("Stop", &AudioSource::stop);
}

} // namespace eng
