#pragma once
// A short random shake of a transform (normally the camera's) around the
// local position it had when the component was enabled.
#include "platform/core/engine.h"

namespace game {

class shakeeffect : public eng::Component {
public:
    eng::Ref<eng::GameObject> camTransform; // own transform when left empty
    float shakeDuration = 0;                // consumed by the shake, never restored
    float shakeAmount = 0.7f;
    float decreaseFactor = 1.0f;

    void onLoad() override;
    void onEnable() override;
    void onDisable() override;
    void onUpdate() override;

    eng::Vec3 restPosition() const { return originalPos; }

private:
    eng::Vec3 originalPos;
};

} // namespace game
