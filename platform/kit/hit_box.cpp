/*
 * Turns trigger contacts into damage and recoil messages, and writes the pickup prompt texts.
 * Without a weapon the box stays silent. onLoad prepares the body and colliders, and
 * onTriggerEnter then puts the window, tag and layer questions to the weapon before sending one
 * shared report upwards.
 */
#include "platform/kit/hit_box.h"
#include "platform/core/fields.h"

#include <cstdio>

namespace eng {

namespace {
const Msg kOnDamageHit{"OnDamageHit"};
const Msg kOnRecoilHit{"OnRecoilHit"};
} // namespace

GAME_COMPONENT(HitBox) {
    t.field("hitZone", &HitBox::hitZone);
}

void HitBox::setWeapon(MeleeHitSource* w, Component* owner) {
    weapon = w;
    weaponComponent.reset(owner);
}

void HitBox::onLoad() {
    GameObject& self = gameObject();
    Rigidbody* rb = self.getComponent<Rigidbody>();
    if (!rb) rb = self.addComponent<Rigidbody>();
    rb->isKinematic = true;
    rb->useGravity = false;
    rb->constraints = RigidbodyConstraints::FreezeAll;
    for (Collider* c : self.getComponents<Collider>())
        c->isTrigger = true;
}

void HitBox::onTriggerEnter(Collider& other) {
    // weapon is a plain pointer, so weaponComponent must be tested before anything is called on
    // it.
    if (!weapon || !weaponComponent || !weapon->hitWindowOpen()) return;
    GameObject& struck = other.gameObject();
    HitReport report{hitZone, transform().position(), &other};
    if (weapon->damagesTag(struck.tag))
        gameObject().sendMessageUpwards(kOnDamageHit.id, MsgArg::of(report));
    // The weapon may have been dropped or destroyed by a receiver.
    if (!weaponComponent) return;
    if (hitZone == HitZone::bottom && weapon->recoilsOnLayer(struck.layer))
        gameObject().sendMessageUpwards(kOnRecoilHit.id, MsgArg::of(report));
}

std::string promptNumber(float v) {
    char buf[32];
    // %g drops trailing zeros, so 50 gives "50" and 12.5 gives "12.5"; its six significant digits
    // fit the buffer easily.
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

std::string pickupPrompt(const MeleeCollectable& item) {
    switch (item.itemKind()) {
    case MeleeItemKind::weapon:
        return item.promptMessage() + " (" + std::to_string(item.itemDamage()) + " ATK)";
    case MeleeItemKind::shield:
        return item.promptMessage() + " (" + promptNumber(item.itemDefenseRate()) + " DEF)";
    case MeleeItemKind::none:
        break;
    }
    return item.promptMessage();
}

} // namespace eng
