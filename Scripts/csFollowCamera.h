#pragma once
// A camera that eases towards a point above and behind its target and faces it.
// A sphere cast from the target's head to that point pulls the camera in front
// of solid scenery (not triggers, characters or loose bodies), so it never looks
// through a wall; the eased point itself is kept, so leaving the wall lets it out
// again smoothly.
// While a lock-on is announced ("SetTargetLockOn") it faces a point between
// its target and the locked one, so both stay in view; "ClearTargetLockOn" ends that.
// Look input turns it round the target (see lookXAxis).
#include "platform/core/engine.h"

#include <string>

namespace game {

class csFollowCamera : public eng::Component {
public:
    eng::Ref<eng::GameObject> target;
    float height = 0;   // above the target, in its local space
    float Distance = 0; // behind the target, in its local space
    bool smoothRotation = false;
    float collisionRadius = 0.3f; // 0 turns the pull-in off
    float pivotHeight = 1.6f;     // where the cast starts above the target
    // Look: the mouse axes (per-frame amounts) and a stick (held, per second) turn
    // the camera round the target. Once turned it keeps its own heading, so the
    // target walks relative to the view; while a target is locked it goes back
    // behind the target. Empty names turn look off.
    std::string lookXAxis;
    std::string lookYAxis;
    std::string stickXAxis;
    std::string stickYAxis;
    float lookSpeed = 3;    // degrees per unit of a mouse axis
    float stickSpeed = 120; // degrees per second at full stick
    float minElevation = 5; // degrees above the target's horizon
    float maxElevation = 70;

    void onUpdate() override;
    void SetTargetLockOn(eng::Transform* locked);
    void ClearTargetLockOn();

    eng::GameObject* lockedTarget() const { return locked_.get(); }
    // Turned by look input since the target was last locked (or since the start).
    bool freeLook() const { return free_; }
    float heading() const { return yaw_; }

private:
    // The camera's position before the pull-in, and whether it has been set.
    eng::Vec3 eased_;
    bool hasEased_ = false;
    eng::Ref<eng::GameObject> locked_;
    bool free_ = false;
    float yaw_ = 0;   // degrees about world up, while free
    float pitch_ = 0; // degrees added to the elevation of (height, Distance)
    eng::Vec3 goalOf(const eng::Transform& target, float dt);
    eng::Vec3 pulledIn(const eng::Transform& target, eng::Vec3 pos);
};

} // namespace game
