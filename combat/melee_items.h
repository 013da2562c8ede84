#pragma once
// Melee weapons and shields, and the two records that travel with them: the
// hit settings an equipment manager hands its weapon, and the damage record
// every damageable character receives with "TakeDamage".
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/kit/hit_box.h"
#include "platform/kit/melee_types.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {

using eng::Damage;
using eng::HitReport;
using eng::HitZone;
using Recoil_ID = eng::Damage::Recoil_ID;

struct HitProperties {
    bool useRecoil = true;
    float recoilMaxDistance = 1;
    std::uint32_t hitRecoilLayer = 1; // layer 0 only
    std::vector<std::string> hitDamageTags{"Enemy"};

    static void describe(eng::RecordFields<HitProperties>& r) {
        r.field("useRecoil", &HitProperties::useRecoil)
            .field("recoilMaxDistance", &HitProperties::recoilMaxDistance)
            .field("hitRecoilLayer", &HitProperties::hitRecoilLayer)
            .field("hitDamageTags", &HitProperties::hitDamageTags);
    }
};

class MeleeItem : public eng::Component {
public:
    void SetActive(bool value) { active = value; }
    bool isActive() const { return active; }

protected:
    bool active = false;
};

class MeleeWeapon : public MeleeItem, public eng::MeleeHitSource, public eng::MeleeWeaponStats {
public:
    struct DamagePercentage {
        float Top = 30;
        float Center = 70;
        static void describe(eng::RecordFields<DamagePercentage>& r) {
            r.field("Top", &DamagePercentage::Top).field("Center", &DamagePercentage::Center);
        }
    };

    int ATK_ID = 0;
    int MoveSet_ID = 0;
    Damage damage;
    DamagePercentage damagePercentage;
    float staminaCost = 30;
    float staminaRecoveryDelay = 1;
    eng::Ref<eng::BoxCollider> top, bottom, center;
    eng::Ref<eng::HitBox> hitTop, hitBotton, hitCenter;

    // The equipping manager's own record, shared; stays after a drop.
    HitProperties* hitProperties() const { return hitProperties_; }
    void setHitProperties(HitProperties* p) { hitProperties_ = p; }

    // Finds the hit boxes on the three volumes and gives them their zones.
    void Init();

    // ---- what hit boxes and characters read
    bool hitWindowOpen() const override { return active; }
    bool damagesTag(std::string_view tag) const override;
    bool recoilsOnLayer(int layer) const override;
    int attackSet() const override { return ATK_ID; }
    int weaponMoveSet() const override { return MoveSet_ID; }
    int baseDamage() const override { return damage.value; }
    float attackStaminaCost() const override { return staminaCost; }
    float attackStaminaRecoveryDelay() const override { return staminaRecoveryDelay; }

private:
    HitProperties* hitProperties_ = nullptr;
};

class MeleeShield : public MeleeItem, public eng::MeleeShieldStats {
public:
    int MoveSet_ID = 0;
    eng::Damage::Recoil_ID Recoil_ID = eng::Damage::Recoil_ID::low;
    float defenseRate = 100;
    float defenseRange = 90;
    float staminaRecoveryDelay = 1;
    bool breakAttack = false;

    // Measures angles from the equipment manager's transform above the shield.
    void Init();
    bool AttackInDefenseRange(const eng::Transform* damageSender) const;
    eng::Transform* root() const { return root_; }

    int shieldMoveSet() const override { return MoveSet_ID; }
    int absorbedRecoil() const override { return static_cast<int>(Recoil_ID); }
    float absorbedPercent() const override { return defenseRate; }
    float blockStaminaRecoveryDelay() const override { return staminaRecoveryDelay; }
    bool breaksAttack() const override { return breakAttack; }
    bool inDefenseArc(const eng::Transform* sender) const override {
        return AttackInDefenseRange(sender);
    }

private:
    eng::Transform* root_ = nullptr;
    eng::Ref<eng::GameObject> rootObject_;
};

} // namespace game
