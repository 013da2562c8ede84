#pragma once
// A camera that eases towards a point above and behind its target and faces it.
// A sphere cast from the target's head to that point pulls the camera in front
// of solid scenery (not triggers, characters or loose bodies), so it never looks
// through a wall; the eased point itself is kept, so leaving the wall lets it out
// again smoothly.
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
    float collisionRadius = 0.3f; // 0 turns the pull-in off
    float pivotHeight = 1.6f;     // where the cast starts above the target

    void onUpdate() override;
    void SetTargetLockOn(eng::Transform* locked);
    void ClearTargetLockOn();

    eng::GameObject* lockedTarget() const { return locked_.get(); }

private:
    // The camera's position before the pull-in, and whether it has been set.
    eng::Vec3 eased_;
    bool hasEased_ = false;
    eng::Ref<eng::GameObject> locked_;
    eng::Vec3 pulledIn(const eng::Transform& target, eng::Vec3 pos);
};

} // namespace game
