#pragma once
// Light sources. The light shines while the component is enabled and its
// object active.
#include "platform/core/engine.h"

namespace eng {

enum class LightType { Spot, Directional, Point };

template <> struct EnumNames<LightType> {
    static const std::vector<std::pair<LightType, const char*>>& list();
};

class Light : public Component {
public:
    LightType type = LightType::Point;
    Color color = Color::white();
    float range = 10;     // point and spot lights, world units
    float intensity = 1;  // 0 is dark
    float spotAngle = 30; // degrees, spot lights

    bool isLit() const { return isActiveAndEnabled() && intensity > 0; }
};

} // namespace eng
