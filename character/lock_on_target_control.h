#pragma once
// The hero's lock-on, on the camera's object: announces lock-on start and end
// to the camera controller, moves on by itself when the locked target dies,
// and keeps an aim marker over the target on the HUD.
#include "platform/kit/lock_on.h"

namespace eng {
class RectTransform;
class Canvas;
} // namespace eng

namespace game {

class LockOnTargetControl : public eng::LockOnBase {
public:
    eng::Ref<eng::RectTransform> aimImage;
    eng::Ref<eng::Canvas> aimCanvas;
    bool hideSprite = false;

    void onStart() override;
    void onUpdate() override;

    void UpdateLockOn(bool value) override;
    void ChangeTarget(int value);
    void SetTarget() override;
    void StopLockOn();
    void CheckForCharacterAlive();
    void UpdateAimImage();

    bool announced() const { return inTarget; }

private:
    bool inTarget = false;
};

} // namespace game
