/*
 * Keeps the overall, music and effects volumes in step between sliders, audio and the prefs store.
 * The store holds whole percents from 0 to 100, the audio shares from 0 to 1. Loading carries the
 * store into the audio, enabling carries the audio into the sliders, and the Set methods change
 * the audio first and then the store.
 */
#include "Scripts/volume.h"

#include "Scripts/catalogue.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs_store.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace cat = catalogue;

namespace {

float storedShare(const eng::PrefsStore& prefs, std::string_view key) {
    // A volume that was never saved counts as full, unlike a stored 0, which is silence.
    if (!prefs.hasInt(key)) return 1;
    return std::clamp(prefs.getInt(key), 0, 100) / 100.0f;
}

int percent(float share) {
    // Rounds instead of cutting off: 0.456 becomes 46, not 45.
    return static_cast<int>(std::lround(std::clamp(share, 0.0f, 1.0f) * 100));
}

} // namespace

void volumesettings::applyStored(eng::Engine& engine) {
    eng::Audio& audio = eng::Audio::of(engine);
    const eng::PrefsStore& prefs = engine.prefs();
    audio.setOverallVolume(storedShare(prefs, cat::kMasterVolume));
    audio.setGroupVolume(eng::kMusicGroup, storedShare(prefs, cat::kMusicVolume));
    audio.setGroupVolume(eng::kEffectsGroup, storedShare(prefs, cat::kEffectsVolume));
}

void volumesettings::onLoad() {
    applyStored(engine());
}

void volumesettings::onEnable() {
    eng::Audio& audio = eng::Audio::of(engine());
    // Set without notifying, so a refresh is not taken for a change by the player.
    if (master) master->setValueWithoutNotify(audio.overallVolume());
    if (music) music->setValueWithoutNotify(audio.groupVolume(eng::kMusicGroup));
    if (effects) effects->setValueWithoutNotify(audio.groupVolume(eng::kEffectsGroup));
}

void volumesettings::store(std::string_view key, float v) {
    eng::PrefsStore& prefs = engine().prefs();
    // Dragging moves the value every frame; the store only sees whole percents.
    int p = percent(v);
    // 0.501 and 0.504 both give 50, so only the first is written. A key not stored yet is always
    // written.
    if (prefs.hasInt(key) && prefs.getInt(key) == p) return;
    try {
        prefs.setInt(key, p);
    } catch (const eng::PrefsError& e) {
        // The new volume stays in effect for this run, as the audio was set before the save.
        eng::Log::error(std::string("volume setting not saved: ") + e.what());
    }
}

void volumesettings::SetMaster(float v) {
    eng::Audio::of(engine()).setOverallVolume(v);
    store(cat::kMasterVolume, v);
}

void volumesettings::SetMusic(float v) {
    eng::Audio::of(engine()).setGroupVolume(eng::kMusicGroup, v);
    store(cat::kMusicVolume, v);
}

void volumesettings::SetEffects(float v) {
    eng::Audio::of(engine()).setGroupVolume(eng::kEffectsGroup, v);
    store(cat::kEffectsVolume, v);
}

GAME_COMPONENT(volumesettings) {
    t.field("master", &volumesettings::master)
        .field("music", &volumesettings::music)
        .field("effects", &volumesettings::effects)
        .method("SetMaster", &volumesettings::SetMaster)
        .method("SetMusic", &volumesettings::SetMusic)
        .method("SetEffects", &volumesettings::SetEffects);
}

} // namespace game
