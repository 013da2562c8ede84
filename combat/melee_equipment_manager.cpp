/*
 * Keeps track of what a character holds and turns attack messages and hit reports into damage,
 * recoil and sound. Whatever lies under the hand or arm bone becomes the current item, so a
 * pick-up first parents the item there and then scans the bone again. SetInAttack switches the
 * weapon on and off, and closing the window clears the lists of struck colliders that
 * TryApplyDamage uses to refuse repeats. changeWeapon is shared by weapon and shield pick-ups and
 * is released by the scan that ends a pick-up.
 */
#include "combat/melee_equipment_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"

#include "platform/kit/hit_stop.h"

#include <algorithm>

namespace game {

namespace {
const eng::Msg kTakeDamage{"TakeDamage"};
const eng::Msg kTriggerRecoil{"TriggerRecoil"};
constexpr float kRecoilCastRadius = 0.1f;

bool holds(const std::vector<eng::Ref<eng::Collider>>& list, const eng::Collider* c) {
    return std::any_of(list.begin(), list.end(), [c](const auto& r) { return r.get() == c; });
}
// An object already marked for destruction can still be reached through its reference, so it
// counts as gone too and is not dropped a second time.
bool gone(const eng::Ref<CollectableMelee>& c) {
    return !c || c->gameObject().destroyRequested();
}
} // namespace

GAME_COMPONENT(MeleeEquipmentManager) {
    using C = MeleeEquipmentManager;
    t.field("hitProperts", &C::hitProperts)
        .field("weaponHandlers", &C::weaponHandlers)
        .method("SetMeleeWeapon", &C::SetMeleeWeapon)
        .method("SetMeleeShield", &C::SetMeleeShield)
        .field("recoilClip", &C::recoilClip)
        .field("hitClip", &C::hitClip)
        .method("SetWeaponHandler", &C::receiveWeaponHandler)
        .method("SetShieldHandler", &C::receiveShieldHandler)
        .method("DropWeapon", &C::DropWeapon)
        .method("DropShield", &C::DropShield)
        .method("SetInAttack", &C::SetInAttack)
        .method("SetRecoilLevel", &C::SetRecoilLevel)
        .method("OnDamageHit", &C::OnDamageHit)
        .method("OnRecoilHit", &C::OnRecoilHit)
        .method("ClearHitColliders", &C::ClearHitColliders);
}

void MeleeEquipmentManager::onStart() {
    eng::Animator* a = getComponent<eng::Animator>();
    if (!a) {
        // Every item is found through an animator bone, so without an animator this component
        // removes itself and leaves the object in place.
        engine().destroy(*this);
        return;
    }
    animator_.reset(a);
    if (eng::Transform* spine = a->getBoneTransform(eng::HumanBodyBones::Spine))
        bodyCenter_.reset(&spine->gameObject());
    hitTopColliders.clear();
    hitCenterColliders.clear();
    hitBottomColliders.clear();
    SetMeleeWeapon(eng::HumanBodyBones::RightHand);
    SetMeleeShield(eng::HumanBodyBones::LeftLowerArm);
}

eng::Transform* MeleeEquipmentManager::bone(eng::HumanBodyBones b) const {
    eng::Animator* a = animator_.get();
    // Equip requests can arrive before onStart has cached the animator, so it is looked up
    // directly then.
    if (!a) a = getComponent<eng::Animator>();
    return a ? a->getBoneTransform(b) : nullptr;
}

// Makes the first weapon found under the bone current, or none if the bone holds nothing. A
// missing bone returns early and leaves both the current weapon and the changeWeapon guard as they
// were.
void MeleeEquipmentManager::SetMeleeWeapon(eng::HumanBodyBones b) {
    eng::Transform* t = bone(b);
    if (!t) return;
    MeleeWeapon* w = t->gameObject().getComponentInChildren<MeleeWeapon>();
    CollectableMelee* c = t->gameObject().getComponentInChildren<CollectableMelee>();
    currentMeleeWeapon.reset(w);
    currentCollectableWeapon.reset(c);
    if (w) {
        // Init links the hit boxes to the weapon, and the hit settings must follow because
        // damagesTag and recoilsOnLayer answer false without them.
        w->Init();
        w->setHitProperties(&hitProperts);
    }
    changeWeapon = false;
}

void MeleeEquipmentManager::SetMeleeShield(eng::HumanBodyBones b) {
    eng::Transform* t = bone(b);
    if (!t) return;
    MeleeShield* s = t->gameObject().getComponentInChildren<MeleeShield>();
    CollectableMelee* c = t->gameObject().getComponentInChildren<CollectableMelee>();
    currentMeleeShield.reset(s);
    currentCollectableShield.reset(c);
    if (s) s->Init();
    changeWeapon = false;
}

eng::GameObject* MeleeEquipmentManager::mountPoint(CollectableMelee* item) {
    if (changeWeapon) return nullptr;
    changeWeapon = true;
    eng::GameObject* h = nullptr;
    // The first mount point whose name equals the item's handler exactly is taken; empty entries
    // are skipped.
    for (const auto& r : weaponHandlers)
        if (eng::GameObject* o = r.get(); o && o->name == item->handler) {
            h = o;
            break;
        }
    if (!h) {
        // The guard stays set: this character takes no further pick-ups.
        eng::Log::info("Missing " + item->gameObject().name +
                       " handler, please create and assign one at the MeleeWeaponManager");
    }
    return h;
}

void MeleeEquipmentManager::SetWeaponHandler(CollectableMelee* weapon) {
    eng::GameObject* h = weapon ? mountPoint(weapon) : nullptr;
    if (!h) return;
    // The old weapon has to leave the hand before the new one is attached, because SetMeleeWeapon
    // takes the first weapon it finds there and could pick the old one again.
    DropWeapon();
    eng::GameObject& item = weapon->gameObject();
    item.transform().setPosition(h->transform().position());
    item.transform().setRotation(h->transform().rotation());
    item.setParent(h, true);
    weapon->EnableMeleeItem();
    // Finds the new weapon by searching below the right hand, so the mount point must be that bone
    // or lie under it. This call also releases the guard set in mountPoint.
    SetMeleeWeapon(eng::HumanBodyBones::RightHand);
}

void MeleeEquipmentManager::SetShieldHandler(CollectableMelee* shield) {
    eng::GameObject* h = shield ? mountPoint(shield) : nullptr;
    if (!h) return;
    // Same order as for a weapon: detach the old shield first, so that the scan of the left lower
    // arm meets only the new one.
    DropShield();
    eng::GameObject& item = shield->gameObject();
    item.transform().setPosition(h->transform().position());
    item.transform().setRotation(h->transform().rotation());
    item.setParent(h, true);
    shield->EnableMeleeItem();
    SetMeleeShield(eng::HumanBodyBones::LeftLowerArm);
}

void MeleeEquipmentManager::receiveWeaponHandler(eng::MeleeCollectable* weapon) {
    // A collectable of another type becomes null in the cast, and SetWeaponHandler ignores null.
    SetWeaponHandler(dynamic_cast<CollectableMelee*>(weapon));
}

void MeleeEquipmentManager::receiveShieldHandler(eng::MeleeCollectable* shield) {
    SetShieldHandler(dynamic_cast<CollectableMelee*>(shield));
}

// Needs a live reference, which both callers check with gone() first. The item is detached and
// made loose before destroyOnDrop is considered, so even an item about to be destroyed has its hit
// window closed.
void MeleeEquipmentManager::drop(eng::Ref<CollectableMelee>& collectable) {
    CollectableMelee* c = collectable.get();
    eng::GameObject& o = c->gameObject();
    o.setParent(nullptr, true);
    c->DisableMeleeItem();
    if (c->destroyOnDrop) engine().destroy(o);
}

void MeleeEquipmentManager::DropWeapon() {
    if (gone(currentCollectableWeapon)) return;
    drop(currentCollectableWeapon);
    // The collectable stays referred to: a later drop acts on it again.
    currentMeleeWeapon.reset();
}

void MeleeEquipmentManager::DropShield() {
    if (gone(currentCollectableShield)) return;
    drop(currentCollectableShield);
    currentMeleeShield.reset();
}

void MeleeEquipmentManager::SetRecoilLevel(Recoil_ID recoilLevel) {
    currentRecoilLevel = recoilLevel;
}

// Arrives on every update of an attack state, so repeated values must be harmless: true only sets
// flags again, while false also empties the hit lists so that the next swing can strike the same
// colliders. Without a weapon the call changes nothing.
void MeleeEquipmentManager::SetInAttack(bool value) {
    MeleeWeapon* w = currentMeleeWeapon.get();
    if (!w) return;
    inAttack = value;
    w->SetActive(value);
    if (!value) ClearHitColliders();
}

void MeleeEquipmentManager::ClearHitColliders() {
    hitTopColliders.clear();
    hitCenterColliders.clear();
    hitBottomColliders.clear();
}

void MeleeEquipmentManager::OnDamageHit(const HitReport& hitInfo) {
    MeleeWeapon* w = currentMeleeWeapon.get();
    if (!w) return;
    // Works on a copy, so scaling by zone leaves the weapon's own damage untouched for the next
    // hit.
    Damage d(w->damage);
    float percentage = 0;
    switch (hitInfo.hitZone) {
    case HitZone::top:
        percentage = w->damagePercentage.Top;
        break;
    case HitZone::center:
        percentage = w->damagePercentage.Center;
        break;
    default:
        // The bottom zone deals no damage; it matters only to OnRecoilHit.
        return;
    }
    // The cast drops the fraction: a weapon of damage 15 gives 4 for a top hit at 30 percent (4.5)
    // and 10 for a center hit at 70 percent (10.5).
    d.value = static_cast<int>(percentage * static_cast<float>(w->damage.value) / 100.0f);
    TryApplyDamage(hitInfo.hitCollider, d, hitInfo.hitZone);
}

void MeleeEquipmentManager::TryApplyDamage(eng::Collider* other, Damage damage,
                                           HitZone hitBarPoint) {
    if (!other) return;
    damage.sender = &transform();
    // The recoil level comes from the current attack state and replaces whatever the weapon's
    // damage record held.
    damage.recoil_id = currentRecoilLevel;
    std::vector<eng::Ref<eng::Collider>>* list = nullptr;
    switch (hitBarPoint) {
    case HitZone::center:
        list = &hitCenterColliders;
        break;
    case HitZone::top:
        list = &hitTopColliders;
        break;
    default:
        return;
    }
    // Each zone has its own list, so one collider can be damaged once by the top and once by the
    // center in the same window.
    if (holds(*list, other)) return;
    // Receivers of the message may destroy the struck object, so it is held by reference and
    // tested again before its bounds are read for the sound.
    eng::Ref<eng::Collider> keep(other);
    other->gameObject().sendMessage(kTakeDamage.id, eng::MsgArg::of(damage));
    list->push_back(keep);
    if (hitClip && keep) {
        eng::Vec3 at = keep->bounds().center;
        eng::Audio::of(engine()).playClipAtPoint(hitClip, at);
    }
    // The blow lands: the scene holds still for a moment.
    eng::HitStop::request(engine());
}

void MeleeEquipmentManager::OnRecoilHit(const HitReport& hitInfo) {
    if (!hitProperts.useRecoil || !inAttack) return;
    eng::GameObject* centre = bodyCenter_.get();
    // Casts from the spine when the skeleton has one, otherwise from the character's own position.
    eng::Vec3 origin = centre ? centre->transform().position() : transform().position();
    eng::RaycastHit hit;
    bool struck = eng::PhysicsWorld::of(engine()).sphereCast(
        origin, kRecoilCastRadius, transform().forward(), hit, hitProperts.recoilMaxDistance,
        hitProperts.hitRecoilLayer, eng::QueryTriggerInteraction::Ignore);
    // Both conditions are needed: the bottom box reported the contact, and the cast found an
    // obstacle straight ahead within recoilMaxDistance. hit.point is read only in this branch,
    // where the cast has filled it.
    if (hitInfo.hitZone == HitZone::bottom && struck) {
        gameObject().sendMessage(kTriggerRecoil.id, eng::MsgArg::of(0));
        if (recoilClip) eng::Audio::of(engine()).playClipAtPoint(recoilClip, hit.point);
        // Further reports now fail the check at the top until SetInAttack(true) arrives, so one
        // contact does not trigger a string of recoils.
        inAttack = false;
        ClearHitColliders();
    }
}

} // namespace game
