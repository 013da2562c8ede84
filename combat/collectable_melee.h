#pragma once
// A weapon or shield that can lie in the level and be picked up. Held, its
// physics is off and it follows the hand it is parented to; loose, it is a
// rigid body that falls and settles, then freezes where it lies with only its
// pick-up sphere left on. The object carries the tag "Weapon", its physical
// collider first and the pick-up sphere after it.
#include "combat/melee_items.h"

#include <string>

namespace game {

class CollectableMelee : public eng::Component, public eng::MeleeCollectable {
public:
    bool startUsing = false;
    bool destroyOnDrop = false;
    std::string message = "Pick up Weapon";
    std::string handler = "handler@weaponName";

    void EnableMeleeItem();  // held
    void DisableMeleeItem(); // loose
    MeleeItem* meleeItem() const { return _meleeItem.get(); }
    bool isUsingPhysics() const { return usingPhysics; }

    eng::MeleeItemKind itemKind() const override;
    const std::string& promptMessage() const override { return message; }
    int itemDamage() const override;
    float itemDefenseRate() const override;

    void onStart() override;
    void onUpdate() override;

private:
    void findParts();

    bool usingPhysics = false;
    eng::Ref<eng::SphereCollider> _sphere;
    eng::Ref<eng::Collider> _collider;
    eng::Ref<eng::Rigidbody> _rigidbody;
    eng::Ref<MeleeItem> _meleeItem;
    bool found_ = false;
};

} // namespace game
