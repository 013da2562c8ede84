/*
 * Plays voices on SDL2_mixer channels. start hands the clip to play, which has convert resample it
 * into a cached 16-bit buffer, puts a chunk over that buffer on a free channel and sets its levels
 * with place; update goes to place alone. channelOf_ leads from voice to channel and ownerOf_
 * back, where an owner of 0 means no voice. The mixer reads straight from cache_ through chunks_,
 * so a buffer and its chunk must outlive their playback.
 */
#include "platform/window/mixer_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace eng::window {

namespace {
constexpr int kChannels = 48;

// ALSA prints every fault of its configuration on standard error (half a
// dozen lines when there is no sound device) while SDL reports the one that
// matters; its printer is silenced while the device opens. The library is
// looked up only if SDL has it loaded, so nothing links it.
extern "C" void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

SetAlsaErrorHandler alsaErrorSetter() {
#ifdef __EMSCRIPTEN__
    return nullptr; // the browser's sound, no ALSA (and no dlopen)
#endif
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return nullptr;
    auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    dlclose(lib); // SDL's reference keeps it loaded
    return set;
}

bool openDevice() {
    SetAlsaErrorHandler set = alsaErrorSetter();
    if (set) set(quietAlsaError);
    // 1024 frames at 44100 Hz make a buffer of about 23 ms.
    bool opened = Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0;
    if (set) set(nullptr); // ALSA's own printer again
    return opened;
}

} // namespace

std::shared_ptr<MixerAudioBackend> MixerAudioBackend::open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio: ") + SDL_GetError();
        return nullptr;
    }
    if (!openDevice()) {
        error = std::string("no audio device: ") + Mix_GetError();
        // Undoes the init above, since no object exists yet whose destructor would do it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::shared_ptr<MixerAudioBackend> b(new MixerAudioBackend());
    Uint16 format = 0;
    // The device may have opened with another rate or channel count than asked for; convert sizes
    // its output from these.
    Mix_QuerySpec(&b->frequency_, &format, &b->channels_);
    Mix_AllocateChannels(kChannels);
    b->ownerOf_.assign(kChannels, 0);
    b->chunks_.resize(kChannels);
    return b;
}

MixerAudioBackend::~MixerAudioBackend() {
    // Runs before the members are destroyed, so no channel still reads chunks_ or cache_ when they
    // go.
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const MixerAudioBackend::Converted* MixerAudioBackend::convert(const AudioClipPtr& clip,
                                                               float pitch) {
    if (!clip || clip->samples.empty() || clip->frames == 0 || clip->channels <= 0) return nullptr;
    // Pitches that round to the same hundredth share one buffer: 1.004 and 1.0 both give key 100.
    int pitchKey = static_cast<int>(std::lround(std::clamp(pitch, 0.1f, 4.0f) * 100));
    auto key = std::make_pair(clip.get(), pitchKey);
    auto it = cache_.find(key);
    // The key holds a bare address, which a new clip can reuse after the old one is gone; the weak
    // pointer tells the two apart.
    if (it != cache_.end() && it->second.clip.lock() == clip) return &it->second;
    // Resample to the device rate; a pitch plays the clip faster or slower.
    const double step = static_cast<double>(clip->frequency) / frequency_ * (pitchKey / 100.0);
    // A 22050 Hz clip at pitch 1 on a 44100 Hz device has step 0.5, so 1000 frames become 2000.
    const std::size_t outFrames = static_cast<std::size_t>(clip->frames / step);
    Converted c;
    c.clip = clip;
    c.length = static_cast<std::uint32_t>(outFrames * channels_ * sizeof(std::int16_t));
    c.bytes.reset(new std::uint8_t[std::max<std::uint32_t>(c.length, 4)]);
    auto* out = reinterpret_cast<std::int16_t*>(c.bytes.get());
    const int inCh = clip->channels;
    for (std::size_t f = 0; f < outFrames; ++f) {
        double pos = f * step;
        std::size_t i0 = static_cast<std::size_t>(pos);
        // The last frame has no successor and blends with itself.
        std::size_t i1 = std::min(i0 + 1, clip->frames - 1);
        float t = static_cast<float>(pos - i0);
        for (int ch = 0; ch < channels_; ++ch) {
            // A mono clip feeds its one channel to each output channel.
            int src = std::min(ch, inCh - 1);
            float a = clip->samples[i0 * inCh + src], b = clip->samples[i1 * inCh + src];
            float v = std::clamp(a + (b - a) * t, -1.0f, 1.0f);
            out[f * channels_ + ch] = static_cast<std::int16_t>(v * 32767);
        }
    }
    auto& slot = cache_[key];
    if (slot.bytes) {
        // A clip that went away left this entry; stop what still plays from it.
        for (std::size_t ch = 0; ch < chunks_.size(); ++ch)
            if (chunks_[ch] && chunks_[ch]->abuf >= slot.bytes.get() &&
                chunks_[ch]->abuf < slot.bytes.get() + slot.length + 4)
                Mix_HaltChannel(static_cast<int>(ch));
    }
    // Frees the old bytes, hence the halting first. The returned pointer stays good as the map
    // grows, because std::map does not move its entries.
    slot = std::move(c);
    return &slot;
}

int MixerAudioBackend::play(const AudioClipPtr& clip, const VoiceParams& p) {
    const Converted* c = convert(clip, p.pitch);
    if (!c) return -1;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(channels_ * sizeof(std::int16_t));
    std::uint32_t offset = 0;
    if (p.startTime > 0) {
        // startTime counts in the clip's own time: 3 s at pitch 2 lies 1.5 s into the resampled
        // buffer.
        double frames = p.startTime * frequency_ / std::max(0.1f, p.pitch);
        offset =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(frames) * frameBytes, c->length);
    }
    if (offset >= c->length) return -1;
    // The chunk points into the cached buffer; the mixer never frees it.
    auto chunk = std::make_unique<Mix_Chunk>();
    chunk->allocated = 0;
    chunk->abuf = c->bytes.get() + offset;
    chunk->alen = c->length - offset;
    chunk->volume = MIX_MAX_VOLUME;
    // -1 takes the first free channel, and as a loop count repeats without end. With no channel
    // free the call fails and the voice goes unheard.
    int ch = Mix_PlayChannel(-1, chunk.get(), p.loop ? -1 : 0);
    if (ch < 0 || ch >= static_cast<int>(chunks_.size())) return -1;
    place(ch, p);
    // Pausing reaches just the channels active at that moment, so a voice started later is paused
    // here.
    if (paused_) Mix_Pause(ch);
    // Releases the chunk this channel played before, which the mixer finished with when it gave
    // the channel out again.
    chunks_[ch] = std::move(chunk);
    return ch;
}

void MixerAudioBackend::place(int ch, const VoiceParams& p) {
    const float gain = std::clamp(p.volume * p.distanceGain, 0.0f, 1.0f);
    Mix_Volume(ch, static_cast<int>(gain * MIX_MAX_VOLUME));
    // Equal-power pan: centre keeps both sides at full level.
    const float pan = std::clamp(p.pan, -1.0f, 1.0f);
    const float angle = (pan + 1) * 0.25f * 3.14159265f;
    // The factor lifts the centre to 1, so off centre the nearer side is clamped at full and the
    // farther one drops: pan 0.5 gives about 0.54 left and 1 right.
    const float l = std::cos(angle) * 1.41421356f, r = std::sin(angle) * 1.41421356f;
    Mix_SetPanning(ch, static_cast<Uint8>(std::clamp(l, 0.0f, 1.0f) * 255),
                   static_cast<Uint8>(std::clamp(r, 0.0f, 1.0f) * 255));
}

void MixerAudioBackend::setPaused(bool paused) {
    paused_ = paused;
    if (paused)
        Mix_Pause(-1);
    else
        Mix_Resume(-1);
}

void MixerAudioBackend::start(VoiceId id, const AudioClipPtr& clip, const VoiceParams& p) {
    int ch = play(clip, p);
    if (ch < 0) return;
    // The channel's former voice ended by itself; forgetting it keeps a late update or stop for
    // that id off the new voice.
    if (VoiceId old = ownerOf_[ch]) channelOf_.erase(old);
    ownerOf_[ch] = id;
    channelOf_[id] = ch;
}

void MixerAudioBackend::update(VoiceId id, const VoiceParams& p) {
    auto it = channelOf_.find(id);
    if (it == channelOf_.end()) return;
    place(it->second, p);
}

void MixerAudioBackend::stop(VoiceId id) {
    auto it = channelOf_.find(id);
    if (it == channelOf_.end()) return;
    int ch = it->second;
    channelOf_.erase(it);
    if (ownerOf_[ch] == id) {
        Mix_HaltChannel(ch);
        ownerOf_[ch] = 0;
    }
}

int MixerAudioBackend::voicesPlaying() const {
    // Paused channels count as playing too.
    return Mix_Playing(-1);
}

} // namespace eng::window
