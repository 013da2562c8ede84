#pragma once
// Every preferences key and scene name the game uses, in one place. Values
// travel between scenes only through these keys.
#include <string>
#include <string_view>

namespace game::catalogue {

// Scenes, loaded by name.
inline constexpr std::string_view kMainMenu = "MainMenu";
inline constexpr std::string_view kModes = "modes";
inline constexpr std::string_view kCareer = "career";
inline constexpr std::string_view kStory = "story";
inline constexpr std::string_view kGamePlay = "GamePlay";
inline constexpr std::string_view kDemo1 = "Demo1";

// Text key: the level-select scene to return to ("career" or "story"); these
// values are the names of the two level-select scenes and must stay so.
inline constexpr std::string_view kModeActice = "ModeActice";
// Int key: index of the level object the gameplay scene activates.
inline constexpr std::string_view kLevelNumber = "levelnumber";
// Int key: death counter, grows by one at each exact-zero health event.
inline constexpr std::string_view kKelmoAd = "kelmoAd";
// Text key: the drawing quality chosen in Options, "low", "medium" or "high"
// (never written: high; the command line's --quality wins over it).
inline constexpr std::string_view kQuality = "quality";

// Results of a won level, per mode ("career" or "story") and level number
// (1-based, as on the level buttons); a level never won reads 0:
// "stars_<mode>_<n>"   int, the best star rating 1 … 3;
// "besttime_<mode>_<n>" int, the fastest win in whole seconds of game time.
inline std::string starsKey(std::string_view mode, int n) {
    return "stars_" + std::string(mode) + "_" + std::to_string(n);
}
inline std::string bestTimeKey(std::string_view mode, int n) {
    return "besttime_" + std::string(mode) + "_" + std::to_string(n);
}

// Int keys: the player's volume settings in percent (0 … 100); a key never
// written means 100. The sound on/off switch is separate and not stored.
inline constexpr std::string_view kMasterVolume = "volumeMaster";
inline constexpr std::string_view kMusicVolume = "volumeMusic";
inline constexpr std::string_view kEffectsVolume = "volumeEffects";

// Level markers level2 … level49: career 2 … 30, story 31 … 49.
inline constexpr int kFirstMarker = 2;
inline constexpr int kLastCareerMarker = 30;
inline constexpr int kFirstStoryMarker = 31;
inline constexpr int kLastMarker = 49;
inline constexpr int kCareerLevels = 30;
inline constexpr int kStoryLevels = 20;

// The unlock key of marker N: "level" followed by N.
inline std::string levelKey(int n) {
    return "level" + std::to_string(n);
}

// Key of a level-select button: career button N uses marker N, story
// button K uses marker K + 29.
inline int careerMarkerOfButton(int n) {
    return n;
}
inline int storyMarkerOfButton(int k) {
    return k + 29;
}

// A level is unlocked exactly when its key holds its own marker number.
inline bool unlocked(int storedValue, int marker) {
    return storedValue == marker;
}

// The two-digit label of an unlocked button ("02" … "30").
inline std::string twoDigits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

} // namespace game::catalogue
