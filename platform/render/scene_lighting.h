#pragma once
// How a scene is lit as a whole: the sun, the sky's and the ground's ambient
// light, distance fog and the exposure the picture is taken at. A level sets
// it by carrying a SceneLighting on its object; the renderer takes the last
// enabled one on an active object in scene order, so a level's own lighting
// wins over the scene's.
#include "platform/core/engine.h"

#include <string>
#include <vector>

namespace eng {

struct LightingValues {
    Vec3 sunDirection{-0.4f, -0.8f, 0.45f}; // the way the sunlight travels
    Color sunColor{1.0f, 0.95f, 0.85f, 1};
    float sunIntensity = 1.6f;
    Color skyZenith{0.22f, 0.45f, 0.85f, 1};
    Color skyHorizon{0.68f, 0.8f, 0.93f, 1};
    Color ambientSky{0.5f, 0.6f, 0.75f, 1};     // light from above
    Color ambientGround{0.32f, 0.3f, 0.26f, 1}; // light bounced up from the ground
    float ambientIntensity = 0.65f;
    Color fogColor{0.7f, 0.8f, 0.9f, 1};
    float fogDensity = 0.012f; // per metre; 0 is clear air
    float exposure = 1.0f;
    float bloomThreshold = 1.5f; // brightness above which light glows
    float bloomStrength = 0.7f;
    bool drawSky = true; // false for a closed room: the background is the fog colour
};

// The moods a level can name; Custom takes the component's own values.
enum class LightingMood { Custom, Day, Dusk, Night, Interior };

template <> struct EnumNames<LightingMood> {
    static const std::vector<std::pair<LightingMood, const char*>>& list();
};

// The values a mood stands for (Custom: the defaults).
LightingValues lightingMood(LightingMood mood);

class SceneLighting : public Component {
public:
    // A mood other than "custom" stands for every value below.
    LightingMood mood = LightingMood::Custom;
    Vec3 sunDirection = LightingValues{}.sunDirection;
    Color sunColor = LightingValues{}.sunColor;
    float sunIntensity = LightingValues{}.sunIntensity;
    Color skyZenith = LightingValues{}.skyZenith;
    Color skyHorizon = LightingValues{}.skyHorizon;
    Color ambientSky = LightingValues{}.ambientSky;
    Color ambientGround = LightingValues{}.ambientGround;
    float ambientIntensity = LightingValues{}.ambientIntensity;
    Color fogColor = LightingValues{}.fogColor;
    float fogDensity = LightingValues{}.fogDensity;
    float exposure = LightingValues{}.exposure;
    float bloomThreshold = LightingValues{}.bloomThreshold;
    float bloomStrength = LightingValues{}.bloomStrength;
    bool drawSky = LightingValues{}.drawSky;

    // What the renderer uses: the mood's values, or the fields.
    LightingValues resolved() const;
};

} // namespace eng
