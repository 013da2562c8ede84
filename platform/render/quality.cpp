/*
 * Converts quality levels to and from their lower-case names, and finds or creates the drawing
 * settings registered with an engine.
 */
#include "platform/render/quality.h"

#include "platform/core/engine.h"

namespace eng {

// The match is exact and case-sensitive, so "High" gives nothing.
std::optional<Quality> qualityFromName(std::string_view name) {
    if (name == "low") return Quality::Low;
    if (name == "medium") return Quality::Medium;
    if (name == "high") return Quality::High;
    return std::nullopt;
}

const char* qualityName(Quality q) {
    switch (q) {
    case Quality::Low:
        return "low";
    case Quality::Medium:
        return "medium";
    case Quality::High:
        return "high";
    }
    // Reached only by a value outside the enumerators.
    return "high";
}

RenderSettings& RenderSettings::of(Engine& engine) {
    if (RenderSettings* s = engine.service<RenderSettings>()) return *s;
    auto s = std::make_shared<RenderSettings>();
    engine.provide<RenderSettings>(s);
    return *s;
}

} // namespace eng
