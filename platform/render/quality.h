#pragma once
// How much the window spends on a picture. "low" draws as a plain forward
// renderer (no shadows, no glow); "medium" adds the sun's shadow, tone
// mapping with glow and edge smoothing; "high" sharper, softer shadows,
// wider glow and soft particles. Headless runs draw nothing at any setting.
#include <optional>
#include <string>
#include <string_view>

namespace eng {

class Engine;

enum class Quality { Low, Medium, High };

// "low", "medium", "high"; nothing for any other text.
std::optional<Quality> qualityFromName(std::string_view name);
const char* qualityName(Quality q);
// What a game starts with when neither the command line nor the store says.
constexpr Quality kDefaultQuality = Quality::High;

// The engine's drawing settings: the window reads them every frame, so the
// Options screen's choice shows at once.
class RenderSettings {
public:
    static RenderSettings& of(Engine& engine);
    Quality quality = kDefaultQuality;
};

} // namespace eng
