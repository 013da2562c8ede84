#pragma once
// A camera that eases towards a point above and behind its target and faces it.
// While a lock-on is announced ("SetTargetLockOn") it faces a point between
// its target and the locked one, so both stay in view; "ClearTargetLockOn" ends that.
#include "platform/core/engine.h"

namespace game {

class csFollowCamera : public eng::Component {
public:
    eng::Ref<eng::GameObject> target;
    float height = 0;   // above the target, in its local space
    float Distance = 0; // behind the target, in its local space
    bool smoothRotation = false;

    void onUpdate() override;
    void SetTargetLockOn(eng::Transform* locked);
    void ClearTargetLockOn();

    eng::GameObject* lockedTarget() const { return locked_.get(); }

private:
    eng::Ref<eng::GameObject> locked_;
};

} // namespace game
