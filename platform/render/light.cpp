#include "platform/render/light.h"
#include "platform/core/fields.h"

namespace eng {

const std::vector<std::pair<LightType, const char*>>& EnumNames<LightType>::list() {
    static const std::vector<std::pair<LightType, const char*>> l{
        {LightType::Spot, "Spot"},
        {LightType::Directional, "Directional"},
        {LightType::Point, "Point"}};
    return l;
}

GAME_COMPONENT(Light) {
    // "type" names the component in scene data, so the light's kind is "lightType".
    t.field("lightType", &Light::type)
        .field("color", &Light::color)
        .field("range", &Light::range)
        .field("intensity", &Light::intensity)
        .field("spotAngle", &Light::spotAngle);
}

} // namespace eng
