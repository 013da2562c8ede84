/*
 * Switches an item between held and loose by changing its rigid body, physical collider and
 * pick-up sphere together. Both switches call findParts first, so they also work when called
 * before onStart. Going loose sets usingPhysics, which onUpdate watches until the body sleeps and
 * can be frozen. The item queries at the end read the cached MeleeItem and return none or 0 when
 * it does not fit.
 */
#include "combat/collectable_melee.h"
#include "platform/core/fields.h"

#include <typeinfo>

namespace game {

GAME_COMPONENT(CollectableMelee) {
    using C = CollectableMelee;
    t.field("startUsing", &C::startUsing)
        .field("destroyOnDrop", &C::destroyOnDrop)
        .field("message", &C::message)
        .field("handler", &C::handler)
        .method("EnableMeleeItem", &C::EnableMeleeItem)
        .method("DisableMeleeItem", &C::DisableMeleeItem);
}

void CollectableMelee::findParts() {
    // Set before the search, so an incomplete object logs its error once and is not searched
    // again.
    if (found_) return;
    found_ = true;
    eng::GameObject& self = gameObject();
    MeleeItem* item = self.getComponent<MeleeItem>();
    if (!item) item = self.getComponentInChildren<MeleeItem>();
    _meleeItem.reset(item);
    _rigidbody.reset(self.getComponent<eng::Rigidbody>());
    // A lookup by the general collider type depends on component order, which is why the physical
    // collider has to come before the sphere.
    _collider.reset(self.getComponent<eng::Collider>());
    _sphere.reset(self.getComponent<eng::SphereCollider>());
    if (!_rigidbody || !_collider || !_sphere || !_meleeItem)
        eng::Log::error("CollectableMelee " + self.path() +
                        ": needs a rigid body, a physical collider, a pick-up sphere and a "
                        "MeleeWeapon or MeleeShield");
}

void CollectableMelee::onStart() {
    findParts();
    if (startUsing)
        EnableMeleeItem();
    else
        DisableMeleeItem();
}

void CollectableMelee::EnableMeleeItem() {
    findParts();
    if (auto* s = _sphere.get()) s->setEnabled(false);
    if (auto* rb = _rigidbody.get()) {
        rb->isKinematic = true;
        rb->useGravity = false;
    }
    if (auto* c = _collider.get()) {
        c->setEnabled(false);
        c->isTrigger = true;
    }
}

void CollectableMelee::DisableMeleeItem() {
    findParts();
    if (auto* s = _sphere.get()) s->setEnabled(true);
    if (auto* c = _collider.get()) {
        c->setEnabled(true);
        c->isTrigger = false;
    }
    if (auto* rb = _rigidbody.get()) {
        rb->isKinematic = false;
        rb->useGravity = true;
        // A body still asleep would pass the isSleeping test in onUpdate and be frozen where it
        // was let go instead of falling.
        rb->wakeUp();
    }
    usingPhysics = true;
    // Closes the hit window of a weapon dropped in mid-swing, since hitWindowOpen returns this
    // flag.
    if (MeleeItem* item = _meleeItem.get()) item->SetActive(false);
}

void CollectableMelee::onUpdate() {
    eng::Rigidbody* rb = _rigidbody.get();
    if (!usingPhysics || !rb || !rb->isSleeping()) return;
    // Settled: freeze where it lies, leaving only the pick-up sphere.
    usingPhysics = false;
    if (auto* c = _collider.get()) c->setEnabled(false);
    rb->isKinematic = true;
    rb->useGravity = false;
}

eng::MeleeItemKind CollectableMelee::itemKind() const {
    const MeleeItem* item = _meleeItem.get();
    if (!item) return eng::MeleeItemKind::none;
    // Compares exact types: a class derived from MeleeWeapon would give none here, although the
    // dynamic_cast in itemDamage would accept it.
    if (typeid(*item) == typeid(MeleeWeapon)) return eng::MeleeItemKind::weapon;
    if (typeid(*item) == typeid(MeleeShield)) return eng::MeleeItemKind::shield;
    return eng::MeleeItemKind::none;
}

int CollectableMelee::itemDamage() const {
    auto* w = dynamic_cast<const MeleeWeapon*>(_meleeItem.get());
    return w ? w->damage.value : 0;
}

float CollectableMelee::itemDefenseRate() const {
    auto* s = dynamic_cast<const MeleeShield*>(_meleeItem.get());
    return s ? s->defenseRate : 0;
}

} // namespace game
