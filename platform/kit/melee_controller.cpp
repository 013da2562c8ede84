/*
 * Turns the player's input into melee actions for a character whose walking is done by a
 * ThirdPersonController on the same object. Each frame onUpdate runs the base character, lets
 * pollActions read the buttons unless the hero is dead, then derives walking speed and animator
 * flags from the resulting state. Stamina and the timers for attack, roll, stagger and jump decide
 * which actions may start. Trigger contacts keep one item at hand, which drives the prompt and the
 * interact button. Lock-on and camera state go out to the camera side, which can correct lockOn_
 * through the two lock-on messages.
 */
#include "platform/kit/melee_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"

#include "platform/input/input.h"
#include "platform/kit/lock_on.h"
#include "platform/kit/third_person_controller.h"
#include "platform/kit/tp_camera.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
const Msg kSetWeaponHandler{"SetWeaponHandler"};
const Msg kSetShieldHandler{"SetShieldHandler"};
const Msg kDropWeapon{"DropWeapon"};
const Msg kDropShield{"DropShield"};
const Msg kUpdateLockOn{"UpdateLockOn"};
const Msg kChangeTarget{"ChangeTarget"};
// Seconds for which isJumping() holds after a jump starts. It is a plain timer, not a landing
// test, and it keeps attack, roll and another jump from starting.
constexpr float kJumpTime = 0.8f;
constexpr float kStickEnd = 0.9f; // a stick this far over counts as pushed fully
} // namespace

GAME_COMPONENT(MeleeController) {
    using C = MeleeController;
    t.base<MeleeCharacter>()
        .field("actions", &C::actions)
        .field("dropButton", &C::dropButton)
        .field("prompt", &C::prompt)
        .field("pickupClip", &C::pickupClip)
        .field("cameraObject", &C::cameraObject)
        .field("changeTargetAxis", &C::changeTargetAxis)
        .field("lockOnHoldButton", &C::lockOnHoldButton)
        .field("rollTime", &C::rollTime)
        .field("sprintSpeedFactor", &C::sprintSpeedFactor)
        .field("crouchSpeedFactor", &C::crouchSpeedFactor)
        .field("blockSpeedFactor", &C::blockSpeedFactor)
        .field("customCameraState", &C::customCameraState)
        .field("customlookAtPoint", &C::customlookAtPoint)
        .field("changeCameraState", &C::changeCameraState)
        .field("smoothCameraState", &C::smoothCameraState)
        .field("keepDirection", &C::keepDirection)
        .method("FindTargetLockOn", &C::FindTargetLockOn)
        .method("LostTargetLockOn", &C::LostTargetLockOn);
}

// Null when the object has no walking controller; callers test for that and go on without it.
ThirdPersonController* MeleeController::mover() const {
    return getComponent<ThirdPersonController>();
}

void MeleeController::onStart() {
    MeleeCharacter::onStart();
    // The unscaled speed has to be taken before onUpdate first writes moveSpeed, or the factors
    // would be applied on top of each other. A negative baseSpeed_ means not taken yet, and
    // onUpdate then takes it.
    if (ThirdPersonController* m = mover()) baseSpeed_ = m->moveSpeed;
    showPrompt("");
}

// True only in the frame the button goes down, whereas held() is true as long as it stays down. An
// action with `use` off answers false in both.
bool MeleeController::pressed(const eng::Actions& a, eng::InputName input) const {
    return a.use && Input::of(engine()).buttonDown(eng::inputButtonName(input));
}

bool MeleeController::held(const eng::Actions& a, eng::InputName input) const {
    return a.use && Input::of(engine()).button(eng::inputButtonName(input));
}

// The comparison is strict: with 30 stamina a hit of 29 may be blocked, a hit of 30 may not.
bool MeleeController::mayBlock(const Damage& damage) const {
    return stamina_ > static_cast<float>(damage.value);
}

// Searched anew on each call, so a camera that appears later is still found. Null when nothing
// fits, and callers then send no message.
GameObject* MeleeController::lockOnReceiver() {
    if (GameObject* o = cameraObject.get()) return o;
    if (LockOnBase* l = engine().findObjectOfType<LockOnBase>()) return &l->gameObject();
    if (TPCamera* c = engine().findObjectOfType<TPCamera>()) return &c->gameObject();
    if (Camera* c = Camera::main(engine())) return &c->gameObject();
    return nullptr;
}

void MeleeController::onUpdate() {
    MeleeCharacter::onUpdate();
    // Counted down before polling, so a jump started in this frame keeps its full time.
    jumpTimer_ = std::max(0.0f, jumpTimer_ - engine().deltaTime());
    if (!dead_) pollActions();
    refreshPrompt();
    if (ThirdPersonController* m = mover()) {
        if (baseSpeed_ < 0) baseSpeed_ = m->moveSpeed;
        float factor = sprinting_ ? sprintSpeedFactor : 1.0f;
        if (crouching_) factor *= crouchSpeedFactor;
        if (isBlocking()) factor *= blockSpeedFactor;
        // Computed from baseSpeed_ each frame, so factors end with their state. With a base of 4,
        // sprinting at 1.6 while blocking at 0.5 gives 3.2. Sprint and crouch don't multiply, as
        // pollActions ends a sprint on crouching.
        m->moveSpeed = baseSpeed_ * factor;
        if (isRolling()) {
            // A roll overrides the stick and moves the body the way it faces at this moment.
            m->setMove(transform().forward());
            rollMoving_ = true;
        } else if (rollMoving_) {
            // Runs once, in the first frame after the roll; rollMoving_ keeps later frames from
            // clearing a move that something else has set.
            m->clearMove();
            rollMoving_ = false;
        }
    }
    setParam("IsCrouching", crouching_);
    setParam("IsSprinting", sprinting_);
    if (ThirdPersonController* m = mover()) {
        setParam("IsGrounded", m->isGrounded());
        setParam("IsAiming", m->isAiming());
    }
}

void MeleeController::pollActions() {
    Input& in = Input::of(engine());
    const auto& a = actions;
    ThirdPersonController* m = mover();
    // Without a walking controller the hero counts as standing on the ground.
    bool grounded = m ? m->isGrounded() : true;
    float stick = m ? m->inputMagnitude()
                    : std::min(1.0f, std::hypot(in.axis("Horizontal"), in.axis("Vertical")));
    // Taken once, before any action below starts, so it describes the state at the beginning of
    // the poll.
    bool busy = attacking_ || isRolling() || isStaggered() || isJumping();

    // Interact: pick up the item at hand.
    if (pressed(a.Interact, a.Interact.input)) {
        if (MeleeCollectable* item = itemAtHand()) {
            auto arg = MsgArg::of(item);
            if (item->itemKind() == MeleeItemKind::weapon)
                gameObject().sendMessage(kSetWeaponHandler.id, arg);
            else if (item->itemKind() == MeleeItemKind::shield)
                gameObject().sendMessage(kSetShieldHandler.id, arg);
            // Forgotten at once so a second press can't take the same item again. If its trigger
            // is still there, onTriggerStay offers it anew.
            atHand_.reset();
            atHandItem_.reset();
            showPrompt("");
            if (pickupClip) Audio::of(engine()).playClipAtPoint(pickupClip, transform().position());
            trigger("PickUp");
        }
    }

    if (!dropButton.empty() && in.buttonDown(dropButton)) {
        gameObject().sendMessage(kDropWeapon.id);
        gameObject().sendMessage(kDropShield.id);
    }

    // Rewritten every frame, so the shield drops as soon as the button is let go or the shield is
    // gone. It comes before the attack test, so defending wins when both are pressed.
    setBlocking(held(a.Defense, a.Defense.input) && shield() != nullptr);

    if (pressed(a.Attack, a.Attack.input) && !busy && !isBlocking()) {
        MeleeWeaponStats* w = weapon();
        // An attack needs a weapon and more stamina than its cost; nothing is spent here.
        if (w && stamina_ > w->attackStaminaCost()) {
            startAttack();
            ++attacksStarted_;
        }
    }

    auto setLockOn = [&](bool on) {
        // Set before the message goes out, so that an answer given during the send, such as
        // LostTargetLockOn, is not overwritten.
        lockOn_ = on;
        if (GameObject* cam = lockOnReceiver())
            cam->sendMessage(kUpdateLockOn.id, MsgArg::of(lockOn_));
    };
    if (pressed(a.LockOn, a.LockOn.input)) setLockOn(!lockOn_);
    if (a.LockOn.use && !lockOnHoldButton.empty()) {
        // Only what the hold turned on is turned off when it ends.
        if (in.buttonDown(lockOnHoldButton) && !lockOn_) {
            setLockOn(true);
            holdLocked_ = true;
        } else if (!in.button(lockOnHoldButton) && holdLocked_) {
            holdLocked_ = false;
            // The lock may have ended meanwhile by the toggle button or LostTargetLockOn; then
            // there is nothing left to switch off.
            if (lockOn_) setLockOn(false);
        }
    }

    // One change per push of the stick to its end.
    float side = changeTargetAxis.empty() ? 0.0f : in.axis(changeTargetAxis);
    // At 0.95 the stick sends one change, and it must fall below 0.9 before it can send the next.
    bool atEnd = std::fabs(side) >= kStickEnd;
    if (lockOn_ && atEnd && !stickPushed_)
        if (GameObject* cam = lockOnReceiver())
            cam->sendMessage(kChangeTarget.id, MsgArg::of(side > 0 ? 1 : -1));
    // Tracked even while not locked on, so a stick already held over when the lock starts does not
    // change the target.
    stickPushed_ = atEnd;

    // Unlike the roll below, a jump is also refused while crouching or locked on.
    if (pressed(a.Jump, a.Jump.input) && grounded && !crouching_ && !lockOn_ && !busy &&
        stamina_ > a.Jump.staminaCost) {
        spendStamina(a.Jump.staminaCost, a.Jump.recoveryDelay);
        jumpTimer_ = kJumpTime;
        trigger("Jump");
        // The body leaves the ground through the walking controller beside this one; with
        // no force the jump is the animation alone.
        if (a.Jump.jumpForce > 0)
            if (auto* walker = getComponent<ThirdPersonController>())
                walker->jump(a.Jump.jumpForce, a.Jump.jumpForward, a.Jump.jumpAirControl);
    }

    if (pressed(a.Roll, a.Roll.input) && grounded && !busy && stamina_ > a.Roll.staminaCost) {
        spendStamina(a.Roll.staminaCost, a.Roll.recoveryDelay);
        // Makes isRolling() true at once, so onUpdate already steers the body forward in this
        // frame.
        startRoll(rollTime);
        trigger("Roll");
    }

    if (a.Crouch.pressToCrouch) {
        if (pressed(a.Crouch, a.Crouch.input)) crouching_ = !crouching_;
    } else {
        crouching_ = held(a.Crouch, a.Crouch.input);
    }
    // Placed before the sprint button is read, so a press while crouching can't start a sprint
    // either.
    if (crouching_) sprinting_ = false;

    // The button toggles. Stopping works at any time; starting needs ground, an upright body, some
    // stamina and a stick pushed past 0.1.
    if (pressed(a.Sprint, a.Sprint.input)) {
        if (sprinting_)
            sprinting_ = false;
        else if (grounded && !crouching_ && stamina_ > 0 && stick > 0.1f)
            sprinting_ = true;
    }
    if (sprinting_) {
        spendStamina(a.Sprint.staminaCost, a.Sprint.recoveryDelay);
        // Running out of stamina or letting the stick go ends the sprint, and a new press is
        // needed to resume.
        if (stamina_ <= 0 || stick <= 0.1f) sprinting_ = false;
    }
}

void MeleeController::onLateUpdate() {
    MeleeCharacter::onLateUpdate();
    // Pass camera state requests on when they change.
    std::string state = changeCameraState ? customCameraState : std::string();
    // Both names count as empty while no custom state applies, so editing them then triggers no
    // camera change.
    std::string point = changeCameraState ? customlookAtPoint : std::string();
    if (state == cameraStateSent_ && point == cameraPointSent_ &&
        changeCameraState == cameraCustomSent_)
        return;
    TPCamera* cam = engine().findObjectOfType<TPCamera>();
    // Leaves before the request is recorded as sent, so it is tried again each frame until a
    // camera exists.
    if (!cam) return;
    cameraStateSent_ = state;
    cameraPointSent_ = point;
    cameraCustomSent_ = changeCameraState;
    // Through the cut the hero walks on the way he went, not the new camera's way.
    if (keepDirection)
        if (ThirdPersonController* m = mover()) m->holdMoveBasis();
    if (changeCameraState)
        cam->changeState(state, smoothCameraState);
    else
        cam->changeState(cam->defaultState, smoothCameraState);
    cam->changePoint(point);
}

// Null once the collider is switched off, even if no exit event arrived. The item is held as a
// Component because MeleeCollectable is a separate interface, hence the cast across.
MeleeCollectable* MeleeController::itemAtHand() const {
    Collider* c = atHand_.get();
    Component* item = atHandItem_.get();
    if (!c || !item || !c->isActiveAndEnabled()) return nullptr;
    return dynamic_cast<MeleeCollectable*>(item);
}

// Replaces whatever item was at hand, so on entering, the latest one wins.
void MeleeController::offer(Collider& other) {
    GameObject& o = other.gameObject();
    if (!o.compareTag("Weapon")) return;
    auto* item = o.getComponent<MeleeCollectable>();
    if (!item || item->itemKind() == MeleeItemKind::none) return;
    // Only the pick-up volume offers the item; a held item has it switched off.
    if (!other.isTrigger) return;
    atHand_.reset(&other);
    atHandItem_.reset(dynamic_cast<Component*>(item));
    showPrompt(pickupPrompt(*item));
}

void MeleeController::onTriggerEnter(Collider& other) {
    if (!dead_) offer(other);
}

// Fills an empty hand only: with two overlapping items, the other one is offered once the first is
// taken or left.
void MeleeController::onTriggerStay(Collider& other) {
    if (!dead_ && !itemAtHand()) offer(other);
}

void MeleeController::onTriggerExit(Collider& other) {
    // Leaving some other trigger must not clear the current item.
    if (atHand_.get() == &other) {
        atHand_.reset();
        atHandItem_.reset();
        showPrompt("");
    }
}

void MeleeController::showPrompt(const std::string& text) {
    promptShown_ = text;
    if (Text* t = prompt.get()) {
        // The label gets its new text before it is shown, so an old prompt doesn't flash up.
        refreshPrompt();
        t->gameObject().setActive(!text.empty());
    }
}

void MeleeController::refreshPrompt() {
    Text* t = prompt.get();
    if (!t || promptShown_.empty()) return;
    // Named after the key or button of the device used last, which may change while shown.
    std::string shown =
        Input::of(engine()).prompt(eng::inputButtonName(actions.Interact.input), promptShown_);
    // This runs every frame, so the label is written only when the wording differs.
    if (t->text != shown) t->text = std::move(shown);
}

// Only records the camera's answer. Sending UpdateLockOn from here would echo its own message back
// to it.
void MeleeController::FindTargetLockOn(Transform* target) {
    if (target) lockOn_ = true;
}

void MeleeController::LostTargetLockOn() {
    lockOn_ = false;
}

void MeleeController::died() {
    // Polling stops on death, so these flags would otherwise stay set and onUpdate would go on
    // applying them to speed and animator.
    sprinting_ = false;
    crouching_ = false;
    showPrompt("");
    MeleeCharacter::died();
}

} // namespace eng
