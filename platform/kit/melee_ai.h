#pragma once
// A melee enemy: it walks up to the nearest object tagged `targetTag` it can
// see within `sightRange`, turns to it, attacks with its equipped weapon
// (animator trigger "MeleeAttack") whenever it is in reach and its stamina
// allows, raises its shield by its own choice when the target swings at it,
// takes damage and dies as every MeleeCharacter does.
//
// It walks along a path on the navigation mesh (round walls and closed
// doors, kept apart from other walkers by the crowd); where the level has no
// mesh it walks straight at its target. Either way it does not step through
// solid colliders on `obstacleMask` (a closed door, a wall).
#include "platform/kit/melee_character.h"
#include "platform/physics/physics.h"

#include <string>

namespace eng {

class MeleeAI : public MeleeCharacter {
public:
    std::string targetTag = "Player";
    float sightRange = 12;
    float attackRange = 1.8f;  // metres, feet to feet
    float stopDistance = 1.3f; // it stops walking this close
    float moveSpeed = 2.2f;
    float turnSpeed = 360; // degrees per second
    float attackInterval = 1.6f;
    float blockChance = 0.35f; // chance to raise the shield when the target swings
    float blockTime = 0.9f;
    std::uint32_t obstacleMask = PhysicsWorld::DefaultRaycastLayers;
    float bodyRadius = 0.4f; // kept clear of walls

    bool useNavigation = true;

    GameObject* currentTarget() const { return target_.get(); }
    // Whether it follows a path on the navigation mesh (an agent of the crowd).
    bool navigating() const { return agent_ >= 0; }
    int attacksStarted() const { return attacksStarted_; }
    // Metres per second it covered in its last frame.
    float walkingSpeed() const { return speed_; }

    void onStart() override;
    void onUpdate() override;
    void onDisable() override;

protected:
    void died() override;

private:
    void findTarget();
    // Moves towards `goal` by at most `step` metres this frame; the direction walked.
    Vec3 walk(Vec3 goal, float speed, float maxStep);
    void halt();
    // How far it can walk along `dir` (unit, flat) before a solid collider, up to `step`.
    float freeStep(Vec3 dir, float step) const;

    Ref<GameObject> target_;
    float searchTimer_ = 0;
    float attackTimer_ = 0.8f;
    float blockTimer_ = 0;
    bool targetWasAttacking_ = false;
    int attacksStarted_ = 0;
    int agent_ = -1;
    float speed_ = 0;
    bool navTried_ = false;
};

} // namespace eng
