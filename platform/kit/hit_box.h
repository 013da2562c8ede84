#pragma once
// One hit volume of a melee weapon (tip, middle or grip end). It is a trigger
// with a kinematic, frozen body of its own, and while its weapon's attack
// window is open it reports colliders that enter it, up the hierarchy:
//   "OnDamageHit" when the entering object's tag takes damage from the weapon,
//   "OnRecoilHit" when it is a bottom box and the object's layer is an obstacle.
#include "platform/kit/melee_types.h"
#include "platform/physics/physics.h"

namespace eng {

class HitBox : public Component {
public:
    HitZone hitZone = HitZone::none;
    // The weapon that owns this box; set when the weapon is equipped.
    MeleeHitSource* weapon = nullptr;
    Ref<Component> weaponComponent; // watches the weapon's lifetime

    void setWeapon(MeleeHitSource* w, Component* owner);

    void onLoad() override;
    void onTriggerEnter(Collider& other) override;
};

} // namespace eng
