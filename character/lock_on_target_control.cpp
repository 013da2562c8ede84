/*
 * Turns the base class's target choice into messages on this object and an aim marker on the HUD.
 * One flag, inTarget, remembers whether a lock is in force; comparing it with currentTarget()
 * shows when a lock begins or ends. Each update first replaces a dead target and then places the
 * marker, so the marker follows the new choice in the same frame.
 */
#include "character/lock_on_target_control.h"
#include "platform/core/fields.h"

#include "platform/render/camera.h"
#include "platform/ui/canvas.h"

namespace game {

namespace {
const eng::Msg kSetTargetLockOn{"SetTargetLockOn"};
const eng::Msg kClearTargetLockOn{"ClearTargetLockOn"};
} // namespace

GAME_COMPONENT(LockOnTargetControl) {
    using L = LockOnTargetControl;
    t.field("aimImage", &L::aimImage)
        .field("aimCanvas", &L::aimCanvas)
        .field("hideSprite", &L::hideSprite)
        .field("tagsToFind", &L::tagsToFind)
        .field("range", &L::range)
        .field("screenMarginX", &L::screenMarginX)
        .field("screenMarginY", &L::screenMarginY)
        .field("layerOfObstacles", &L::layerOfObstacles)
        .field("timeToChangeTarget", &L::timeToChangeTarget)
        .field("spriteHeight", &L::spriteHeight)
        .field("tpCamera", &L::tpCamera)
        .field("watcher", &L::watcher)
        .method("UpdateLockOn", &L::UpdateLockOn)
        .method("ChangeTarget", &L::ChangeTarget)
        .method("StopLockOn", &L::StopLockOn);
}

void LockOnTargetControl::onStart() {
    initLockOn();
}

void LockOnTargetControl::onUpdate() {
    CheckForCharacterAlive();
    UpdateAimImage();
}

// The base class settles the target first; only a change against inTarget is then announced, so
// repeated calls with the same outcome send nothing from here.
void LockOnTargetControl::UpdateLockOn(bool value) {
    LockOnBase::UpdateLockOn(value);
    if (!inTarget && currentTarget()) {
        inTarget = true;
        SetTarget();
    } else if (inTarget && !currentTarget()) {
        inTarget = false;
        gameObject().sendMessage(kClearTargetLockOn.id);
    }
}

void LockOnTargetControl::ChangeTarget(int value) {
    LockOnBase::ChangeTarget(value);
}

void LockOnTargetControl::SetTarget() {
    eng::Transform* t = currentTarget();
    gameObject().sendMessage(kSetTargetLockOn.id, eng::MsgArg::of(t));
}

// Drops the lock without sending the clear message. As inTarget is already false afterwards, a
// later UpdateLockOn won't send it either unless a new lock came first.
void LockOnTargetControl::StopLockOn() {
    inTarget = false;
    resetLockOn();
}

void LockOnTargetControl::CheckForCharacterAlive() {
    if (!inTarget || isCharacterAlive()) return;
    resetLockOn();
    // Must be false before UpdateLockOn, or a replacement target would look like the old lock and
    // go unannounced. It also means that UpdateLockOn can't take its clearing branch, which is why
    // the message is sent by hand below when no target was found.
    inTarget = false;
    UpdateLockOn(true);
    if (!currentTarget()) gameObject().sendMessage(kClearTargetLockOn.id);
}

void LockOnTargetControl::UpdateAimImage() {
    eng::RectTransform* marker = aimImage.get();
    // Switches the marker's object only when its state has to change. With hideSprite off it is
    // left as it is, and the marker just returns to the origin when there is no target.
    if (hideSprite && marker) {
        eng::GameObject& m = marker->gameObject();
        bool alive = isCharacterAlive();
        if (currentTarget() && !m.activeSelf() && alive)
            m.setActive(true);
        else if (m.activeSelf() && (!currentTarget() || !alive))
            m.setActive(false);
    }
    if (!marker || !aimCanvas) return;
    if (eng::Transform* t = currentTarget(); t && tpCamera)
        marker->anchoredPosition =
            markerPoint(t->gameObject(), *aimCanvas, *tpCamera, spriteHeight);
    else
        marker->anchoredPosition = {0, 0};
}

} // namespace game
