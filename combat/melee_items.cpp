/*
 * Prepares weapons and shields for use and answers the questions asked of them during a fight.
 * MeleeWeapon::Init ties three hit boxes to the weapon, and its tag and layer tests then read the
 * settings lent by the equipment manager. MeleeShield::Init finds that manager among its parents,
 * and the defence test measures the sender's direction from it. Until Init or setHitProperties has
 * run, these tests answer false.
 */
#include "combat/melee_items.h"
#include "platform/core/fields.h"

#include "combat/melee_equipment_manager.h"

#include <algorithm>
#include <cmath>

namespace game {

GAME_COMPONENT(MeleeItem) {}

GAME_COMPONENT(MeleeWeapon) {
    using C = MeleeWeapon;
    t.base<MeleeItem>()
        .field("ATK_ID", &C::ATK_ID)
        .field("MoveSet_ID", &C::MoveSet_ID)
        .field("damage", &C::damage)
        .field("damagePercentage", &C::damagePercentage)
        .field("staminaCost", &C::staminaCost)
        .field("staminaRecoveryDelay", &C::staminaRecoveryDelay)
        .field("top", &C::top)
        .field("bottom", &C::bottom)
        .field("center", &C::center)
        .method("Init", &C::Init);
}

GAME_COMPONENT(MeleeShield) {
    using C = MeleeShield;
    t.base<MeleeItem>()
        .field("MoveSet_ID", &C::MoveSet_ID)
        .field("Recoil_ID", &C::Recoil_ID)
        .field("defenseRate", &C::defenseRate)
        .field("defenseRange", &C::defenseRange)
        .field("staminaRecoveryDelay", &C::staminaRecoveryDelay)
        .field("breakAttack", &C::breakAttack)
        .method("Init", &C::Init);
}

namespace {
eng::HitBox* hitBoxOn(const eng::Ref<eng::BoxCollider>& volume) {
    eng::BoxCollider* c = volume.get();
    return c ? c->gameObject().getComponent<eng::HitBox>() : nullptr;
}
} // namespace

void MeleeWeapon::Init() {
    hitTop.reset(hitBoxOn(top));
    hitBotton.reset(hitBoxOn(bottom));
    hitCenter.reset(hitBoxOn(center));
    // A missing box is only reported; the ones that were found still get their zone and weapon
    // below.
    if (!hitTop || !hitBotton || !hitCenter)
        eng::Log::error("MeleeWeapon " + gameObject().path() +
                        ": top, bottom and center must each be a box collider with a HitBox");
    if (eng::HitBox* h = hitTop.get()) h->hitZone = HitZone::top;
    if (eng::HitBox* h = hitCenter.get()) h->hitZone = HitZone::center;
    if (eng::HitBox* h = hitBotton.get()) h->hitZone = HitZone::bottom;
    for (eng::HitBox* h : {hitTop.get(), hitCenter.get(), hitBotton.get()})
        if (h) h->setWeapon(this, this);
}

bool MeleeWeapon::damagesTag(std::string_view tag) const {
    if (!hitProperties_) return false;
    const auto& tags = hitProperties_->hitDamageTags;
    // An empty tag list accepts every tag, whereas missing settings accept none.
    return tags.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool MeleeWeapon::recoilsOnLayer(int layer) const {
    // The mask has 32 bits, and shifting by a negative number or by more than 31 is undefined.
    // With the default mask 1, layer 0 gives true and layer 3 gives false.
    if (!hitProperties_ || layer < 0 || layer > 31) return false;
    return (hitProperties_->hitRecoilLayer >> layer) & 1u;
}

void MeleeShield::Init() {
    if (auto* m = gameObject().getComponentInParent<MeleeEquipmentManager>()) {
        root_ = &m->transform();
        rootObject_.reset(&m->gameObject());
    }
}

bool MeleeShield::AttackInDefenseRange(const eng::Transform* damageSender) const {
    // root_ is a plain pointer, so rootObject_ is tested to make sure the manager's object still
    // exists before it is used.
    if (!damageSender || !root_ || !rootObject_) return false;
    eng::Vec3 p = root_->inverseTransformPoint(damageSender->position());
    // The angle is 0 straight ahead and grows to 180 behind, with height ignored. With a range of
    // 90 to each side, a sender at local x 1, z 1 (45 degrees) is covered, and one at x 1, z -1
    // (135 degrees) is not.
    double angle = std::atan2(static_cast<double>(p.x), static_cast<double>(p.z)) *
                   (180.0 / 3.14159265358979323846);
    // A sender placed exactly on the arc's edge comes back a few millionths of
    // a degree off after the frame change; it still counts as on the edge.
    constexpr double kEdge = 1e-4;
    double range = static_cast<double>(defenseRange) + kEdge;
    return -range <= angle && angle <= range;
}

} // namespace game
