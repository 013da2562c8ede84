#pragma once
// The kit's lock-on base: finds the characters a camera can lock on to (by
// tag, within range, inside a margin of the view, not behind an obstacle,
// alive), keeps the current one, and changes between them with wrap-around.
// It lives on the camera's object; a game component derives from it.
#include "platform/core/engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace eng {

class Camera;
class Canvas;
class ICharacter;

class LockOnBase : public Component {
public:
    std::vector<std::string> tagsToFind{"Enemy"};
    float range = 15;                   // metres from the watcher (or the camera)
    float screenMarginX = 0.1f;         // share of the view kept free at each side
    float screenMarginY = 0.1f;         // and at top and bottom
    std::uint32_t layerOfObstacles = 0; // layers that hide a target from the camera
    float timeToChangeTarget = 0.25f;   // game seconds before another change is taken
    float spriteHeight = 0.25f;         // marker height factor over the target's bounds
    Ref<Camera> tpCamera;               // the camera it projects with; its own when unset
    Ref<GameObject> watcher;            // whose distance counts; the camera when unset

    // The character interface of a component on the object, or null.
    static ICharacter* characterOf(const GameObject& o);
    // Carries the character interface, is not ragdolled and has health above 0.
    static bool isCharacterAlive(const Transform* t);

    Transform* currentTarget() const { return target_ ? &target_->transform() : nullptr; }
    bool isCharacterAlive() const { return isCharacterAlive(currentTarget()); }
    bool inLockOn() const { return inLockOn_; }
    const std::vector<Ref<GameObject>>& targets() const { return targets_; }
    // The search rectangle in viewport units.
    float searchLeft() const { return screenMarginX; }
    float searchBottom() const { return screenMarginY; }

    // Forgets the current target and leaves lock-on mode.
    void resetLockOn();
    // Enters lock-on mode (taking the best target) or leaves it.
    virtual void UpdateLockOn(bool value);
    // Moves to the previous (-1) or next (+1) target, once per change time.
    void ChangeTarget(int value);
    // Told when the base made a new target current.
    virtual void SetTarget() {}

    // The possible targets now, best first: the nearest to the view's centre.
    std::vector<Ref<GameObject>> possibleTargets() const;

    // The marker's anchored position on `canvas` (origin at its centre) for
    // a point over the target's collider bounds.
    static Vec2 markerPoint(const GameObject& target, const Canvas& canvas, const Camera& camera,
                            float spriteHeight);

protected:
    // Takes the camera on its own object when none is set; without one the
    // component disables itself.
    void initLockOn();

private:
    bool visible(const GameObject& o, const Camera& cam, Vec3 from) const;

    Ref<GameObject> target_;
    std::vector<Ref<GameObject>> targets_;
    int index_ = 0;
    bool inLockOn_ = false;
    double changeAllowedAt_ = -1;
};

} // namespace eng
