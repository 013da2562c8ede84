#pragma once
// What melee weapons, shields and the characters of the kit exchange: the
// damage record carried by "TakeDamage", the hit-box zones and reports, and
// the views through which the kit reads the game's weapons, shields,
// equipment and collectable items without depending on their classes.
#include "platform/core/engine.h"
#include "platform/core/fields.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng {

class Collider;

// The payload of "TakeDamage". `sender` is the attacker's root; it is filled
// in per hit and never read from scene data.
struct Damage {
    // Levels are also added and subtracted as integers by the receivers, so
    // values outside low … hard can occur and are passed on as they are.
    enum class Recoil_ID : std::int32_t { low = 0, medium = 1, hard = 2 };

    int value = 0;
    bool ignoreDefense = false;
    bool activeRagdoll = false;
    Transform* sender = nullptr;
    Recoil_ID recoil_id = Recoil_ID::low;

    Damage() = default;
    Damage(int value_, bool ignoreDefense_, bool activeRagdoll_, Transform* sender_,
           Recoil_ID recoil_ID)
        : value(value_), ignoreDefense(ignoreDefense_), activeRagdoll(activeRagdoll_),
          sender(sender_), recoil_id(recoil_ID) {}
    Damage(const Damage&) = default;
    Damage& operator=(const Damage&) = default;

    static void describe(RecordFields<Damage>& r) {
        r.field("value", &Damage::value)
            .field("ignoreDefense", &Damage::ignoreDefense)
            .field("activeRagdoll", &Damage::activeRagdoll)
            .field("recoil_id", &Damage::recoil_id);
    }
};

template <> struct EnumNames<Damage::Recoil_ID> {
    static const std::vector<std::pair<Damage::Recoil_ID, const char*>>& list() {
        static const std::vector<std::pair<Damage::Recoil_ID, const char*>> l{
            {Damage::Recoil_ID::low, "low"},
            {Damage::Recoil_ID::medium, "medium"},
            {Damage::Recoil_ID::hard, "hard"}};
        return l;
    }
};

// Zone of a weapon hit box. The codes are bit values; there is no 3.
enum class HitZone : std::int32_t { none = 0, top = 1, center = 2, bottom = 4 };

template <> struct EnumNames<HitZone> {
    static const std::vector<std::pair<HitZone, const char*>>& list() {
        static const std::vector<std::pair<HitZone, const char*>> l{{HitZone::none, "none"},
                                                                    {HitZone::top, "top"},
                                                                    {HitZone::center, "center"},
                                                                    {HitZone::bottom, "bottom"}};
        return l;
    }
};

// What a hit box reports when a collider enters it.
struct HitReport {
    HitZone hitZone = HitZone::none;
    Vec3 hitPoint; // the hit box's world position at the moment of contact
    Collider* hitCollider = nullptr;
};

// The weapon that controls a set of hit boxes.
class MeleeHitSource {
public:
    virtual ~MeleeHitSource() = default;
    // Hit boxes report contacts only while this is true.
    virtual bool hitWindowOpen() const = 0;
    // Whether an object with this tag takes damage from the weapon.
    virtual bool damagesTag(std::string_view tag) const = 0;
    // Whether an object on this layer counts as an obstacle for recoil.
    virtual bool recoilsOnLayer(int layer) const = 0;
};

// The values of an equipped weapon that a character reads.
class MeleeWeaponStats {
public:
    virtual ~MeleeWeaponStats() = default;
    virtual int attackSet() const = 0;
    virtual int weaponMoveSet() const = 0;
    virtual int baseDamage() const = 0;
    virtual float attackStaminaCost() const = 0;
    virtual float attackStaminaRecoveryDelay() const = 0;
};

// The values of an equipped shield that a character reads when it blocks.
class MeleeShieldStats {
public:
    virtual ~MeleeShieldStats() = default;
    virtual int shieldMoveSet() const = 0;
    virtual int absorbedRecoil() const = 0;
    virtual float absorbedPercent() const = 0;
    virtual float blockStaminaRecoveryDelay() const = 0;
    virtual bool breaksAttack() const = 0;
    // True when a hit from `sender` comes from the shield's frontal arc.
    virtual bool inDefenseArc(const Transform* sender) const = 0;
};

// A character's equipment, as its controller sees it.
class MeleeEquipment {
public:
    virtual ~MeleeEquipment() = default;
    virtual MeleeWeaponStats* equippedWeapon() const = 0;
    virtual MeleeShieldStats* equippedShield() const = 0;
};

enum class MeleeItemKind { none, weapon, shield };

// An item lying in the level that the hero can pick up. Its controller sends
// "SetWeaponHandler" / "SetShieldHandler" with a MeleeCollectable* argument.
class MeleeCollectable {
public:
    virtual ~MeleeCollectable() = default;
    virtual MeleeItemKind itemKind() const = 0;
    virtual const std::string& promptMessage() const = 0;
    virtual int itemDamage() const = 0;        // weapons
    virtual float itemDefenseRate() const = 0; // shields
};

// The prompt shown at a collectable: its message and " (… ATK)" or " (… DEF)".
std::string pickupPrompt(const MeleeCollectable& item);
// A number as a prompt shows it: no trailing zeros ("100", "12.5").
std::string promptNumber(float v);

} // namespace eng
