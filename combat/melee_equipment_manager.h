#pragma once
// Sits on the root of every character that fights in melee. It finds the
// weapon under the right hand and the shield under the left lower arm,
// mounts picked-up items on named mount points and drops items, opens and
// closes the attack window on the attack states' messages, turns the weapon
// hit boxes' reports into "TakeDamage" (once per struck collider and zone in
// one window) and makes its character recoil when the grip end strikes an
// obstacle.
#include "combat/collectable_melee.h"
#include "combat/melee_items.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_clip.h"

#include <vector>

namespace game {

class MeleeEquipmentManager : public eng::Component, public eng::MeleeEquipment {
public:
    HitProperties hitProperts;
    std::vector<eng::Ref<eng::GameObject>> weaponHandlers; // mount points, by object name
    eng::Ref<MeleeWeapon> currentMeleeWeapon;
    eng::Ref<MeleeShield> currentMeleeShield;
    bool changeWeapon = false;
    eng::Ref<CollectableMelee> currentCollectableShield;
    eng::Ref<CollectableMelee> currentCollectableWeapon;
    eng::AudioClipPtr recoilClip; // the blade glances off a wall or a blade
    eng::AudioClipPtr hitClip;    // the blade bites into a body it damages
    bool inAttack = false;
    Recoil_ID currentRecoilLevel = Recoil_ID::low;

    void SetMeleeWeapon(eng::HumanBodyBones bone);
    void SetMeleeShield(eng::HumanBodyBones bone);
    void SetWeaponHandler(CollectableMelee* weapon);
    void SetShieldHandler(CollectableMelee* shield);
    void DropWeapon();
    void DropShield();
    void SetInAttack(bool value);
    void SetRecoilLevel(Recoil_ID recoilLevel);
    void OnDamageHit(const HitReport& hitInfo);
    void OnRecoilHit(const HitReport& hitInfo);
    void TryApplyDamage(eng::Collider* other, Damage damage, HitZone hitBarPoint);
    void ClearHitColliders();

    // The same requests as messages from the kit's controller.
    void receiveWeaponHandler(eng::MeleeCollectable* weapon);
    void receiveShieldHandler(eng::MeleeCollectable* shield);

    eng::MeleeWeaponStats* equippedWeapon() const override { return currentMeleeWeapon.get(); }
    eng::MeleeShieldStats* equippedShield() const override { return currentMeleeShield.get(); }

    const std::vector<eng::Ref<eng::Collider>>& topHits() const { return hitTopColliders; }
    const std::vector<eng::Ref<eng::Collider>>& centerHits() const { return hitCenterColliders; }
    const std::vector<eng::Ref<eng::Collider>>& bottomHits() const { return hitBottomColliders; }

    void onStart() override;

protected:
    std::vector<eng::Ref<eng::Collider>> hitTopColliders, hitCenterColliders, hitBottomColliders;

private:
    eng::Transform* bone(eng::HumanBodyBones b) const;
    // Starts a pick-up: the mount point named by the item's handler, or null
    // when the request is refused (one already under way, or no such point).
    eng::GameObject* mountPoint(CollectableMelee* item);
    void drop(eng::Ref<CollectableMelee>& collectable);

    eng::Ref<eng::Animator> animator_;
    eng::Ref<eng::GameObject> bodyCenter_;
};

} // namespace game
