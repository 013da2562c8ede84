/*
 * Supplies the lighting presets and chooses between them and a component's own fields. A
 * component's resolved either looks its mood up in lightingMood or copies its fields into a
 * LightingValues, so the caller gets the same complete set of values both ways. The component's
 * fields are left untouched by a mood and count again once it is set back to Custom.
 */
#include "platform/render/scene_lighting.h"

#include "platform/core/fields.h"
#include "platform/core/registry.h"

namespace eng {

// The list is a local static, built on the first call, so the returned reference stays valid
// afterwards.
const std::vector<std::pair<LightingMood, const char*>>& EnumNames<LightingMood>::list() {
    static const std::vector<std::pair<LightingMood, const char*>> l{
        {LightingMood::Custom, "custom"},
        {LightingMood::Day, "day"},
        {LightingMood::Dusk, "dusk"},
        {LightingMood::Night, "night"},
        {LightingMood::Interior, "interior"}};
    return l;
}

// Each branch overrides the defaults of LightingValues. Day and Custom match no branch and return
// those defaults unchanged, so editing the defaults changes Day too, and also any value a branch
// leaves out, such as the bloom at dusk.
LightingValues lightingMood(LightingMood mood) {
    LightingValues v;
    if (mood == LightingMood::Dusk) {
        // A low sun: 0.32 down against about 0.93 across is roughly 19 degrees above the horizon.
        // The direction is only near unit length, about 0.98, so do not count on it being
        // normalised.
        v.sunDirection = {0.75f, -0.32f, 0.55f};
        v.sunColor = {1.0f, 0.62f, 0.35f, 1};
        v.sunIntensity = 1.5f;
        v.skyZenith = {0.2f, 0.22f, 0.45f, 1};
        v.skyHorizon = {0.95f, 0.55f, 0.35f, 1};
        v.ambientSky = {0.45f, 0.4f, 0.55f, 1};
        v.ambientGround = {0.35f, 0.24f, 0.2f, 1};
        v.ambientIntensity = 0.6f;
        v.fogColor = {0.75f, 0.5f, 0.4f, 1};
        v.fogDensity = 0.018f;
        v.exposure = 1.1f;
    } else if (mood == LightingMood::Night) {
        v.sunDirection = {-0.3f, -0.85f, -0.4f}; // the moon
        v.sunColor = {0.55f, 0.65f, 1.0f, 1};
        v.sunIntensity = 0.55f;
        v.skyZenith = {0.01f, 0.02f, 0.06f, 1};
        v.skyHorizon = {0.06f, 0.09f, 0.18f, 1};
        v.ambientSky = {0.2f, 0.26f, 0.45f, 1};
        v.ambientGround = {0.08f, 0.08f, 0.12f, 1};
        v.ambientIntensity = 0.5f;
        v.fogColor = {0.05f, 0.07f, 0.14f, 1};
        v.fogDensity = 0.03f;
        v.exposure = 1.5f;
        // Below the default of 1.5, so dimmer lights already glow at night.
        v.bloomThreshold = 1.1f;
        v.bloomStrength = 0.7f;
    } else if (mood == LightingMood::Interior) {
        v.sunDirection = {0.2f, -0.95f, 0.25f}; // ceiling lamps
        v.sunColor = {1.0f, 0.85f, 0.6f, 1};
        v.sunIntensity = 1.1f;
        v.skyZenith = {0.12f, 0.12f, 0.13f, 1};
        v.skyHorizon = {0.2f, 0.19f, 0.18f, 1};
        v.ambientSky = {0.45f, 0.42f, 0.38f, 1};
        v.ambientGround = {0.2f, 0.2f, 0.22f, 1};
        v.ambientIntensity = 0.55f;
        v.fogColor = {0.16f, 0.15f, 0.14f, 1};
        v.fogDensity = 0.035f;
        v.exposure = 1.2f;
        // The one preset that turns the sky off.
        v.drawSky = false;
    }
    return v;
}

LightingValues SceneLighting::resolved() const {
    if (mood != LightingMood::Custom) return lightingMood(mood);
    // Filled by position, so the order must match the declaration of LightingValues exactly.
    // Neighbours of the same type, such as skyZenith and skyHorizon, would swap without a compile
    // error.
    return {sunDirection, sunColor,       sunIntensity,     skyZenith, skyHorizon,
            ambientSky,   ambientGround,  ambientIntensity, fogColor,  fogDensity,
            exposure,     bloomThreshold, bloomStrength,    drawSky};
}

// A new lighting value needs an entry here as well as in LightingValues, the component and
// resolved; the fields are registered whatever the mood.
GAME_COMPONENT(SceneLighting) {
    t.field("mood", &SceneLighting::mood)
        .field("sunDirection", &SceneLighting::sunDirection)
        .field("sunColor", &SceneLighting::sunColor)
        .field("sunIntensity", &SceneLighting::sunIntensity)
        .field("skyZenith", &SceneLighting::skyZenith)
        .field("skyHorizon", &SceneLighting::skyHorizon)
        .field("ambientSky", &SceneLighting::ambientSky)
        .field("ambientGround", &SceneLighting::ambientGround)
        .field("ambientIntensity", &SceneLighting::ambientIntensity)
        .field("fogColor", &SceneLighting::fogColor)
        .field("fogDensity", &SceneLighting::fogDensity)
        .field("exposure", &SceneLighting::exposure)
        .field("bloomThreshold", &SceneLighting::bloomThreshold)
        .field("bloomStrength", &SceneLighting::bloomStrength)
        .field("drawSky", &SceneLighting::drawSky);
}

} // namespace eng
