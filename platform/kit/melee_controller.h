#pragma once
// The hero's melee side. It sits beside the ThirdPersonController (which
// walks the body) and polls the ActionsController bindings through the
// virtual buttons every frame: attack, defend, lock-on, jump, roll, crouch,
// sprint and interact. It shows the pick-up prompt while the hero stands at
// a collectable item tagged "Weapon" and sends "SetWeaponHandler" /
// "SetShieldHandler" (with the MeleeCollectable*) to its own object when the
// interact button is pressed. The drop button sends "DropWeapon" and
// "DropShield".
//
// Lock-on: the LockOn button toggles it and sends "UpdateLockOn" to the
// lock-on's object (so does pressing and letting go of lockOnHoldButton); while locked, pushing the
// right stick fully left or right sends "ChangeTarget" (-1 / +1) there. The camera tells it back
// with "FindTargetLockOn" (a target is locked) and "LostTargetLockOn" (none is).
//
// Animator: trigger "MeleeAttack" starts an attack; "Jump" and "Roll"
// triggers and the "IsCrouching" / "IsSprinting" bools when present.
#include "platform/kit/action_bindings.h"
#include "platform/kit/camera_states.h"
#include "platform/kit/melee_character.h"
#include "platform/physics/physics.h"

#include <string>

namespace eng {

class Text;
class ThirdPersonController;
class TPCamera;

class MeleeController : public MeleeCharacter {
public:
    eng::ActionsController actions;
    std::string dropButton = "Back";
    // The prompt label; its object is shown while an item is at hand.
    Ref<Text> prompt;
    AudioClipPtr pickupClip; // played when an item at hand is taken
    // Receives "UpdateLockOn" and "ChangeTarget"; by default the object that
    // carries the scene's lock-on, else the TPCamera's, else the main camera's.
    Ref<GameObject> cameraObject;
    // The stick axis that changes targets while locked on.
    std::string changeTargetAxis = "RightStickHorizontal";
    // Held, locks on until let go (the mouse's aim button); empty for none.
    std::string lockOnHoldButton;
    float rollTime = 0.6f;          // seconds
    float sprintSpeedFactor = 1.6f; // of the walking speed
    float crouchSpeedFactor = 0.5f;
    float blockSpeedFactor = 0.5f;

    // Camera state requests (the camera-state zones write these): the state
    // and look point names, whether the custom state applies, whether to
    // blend into it, and whether the hero keeps his direction meanwhile.
    std::string customCameraState;
    std::string customlookAtPoint;
    bool changeCameraState = false;
    bool smoothCameraState = true;
    bool keepDirection = true;

    bool isCrouching() const { return crouching_; }
    bool isSprinting() const { return sprinting_; }
    bool isJumping() const { return jumpTimer_ > 0; }
    bool lockOn() const { return lockOn_; }
    // The item at hand and the prompt text shown for it (empty when none); the
    // label reads "<key>: <text>" with the key of the device used last.
    MeleeCollectable* itemAtHand() const;
    const std::string& promptShown() const { return promptShown_; }
    int attacksStarted() const { return attacksStarted_; }

    void onStart() override;
    void onUpdate() override;
    void onLateUpdate() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    void onTriggerExit(Collider& other) override;

    // ---- messages from the camera controller
    void FindTargetLockOn(Transform* target);
    void LostTargetLockOn();

protected:
    bool mayBlock(const Damage& damage) const override;
    void died() override;

private:
    bool pressed(const eng::Actions& a, eng::InputName input) const;
    bool held(const eng::Actions& a, eng::InputName input) const;
    void pollActions();
    void offer(Collider& other);
    void showPrompt(const std::string& text);
    void refreshPrompt();
    GameObject* lockOnReceiver();
    ThirdPersonController* mover() const;

    Ref<Collider> atHand_;
    Ref<Component> atHandItem_;
    std::string promptShown_;
    float baseSpeed_ = -1;
    float jumpTimer_ = 0;
    bool crouching_ = false;
    bool sprinting_ = false;
    bool lockOn_ = false;
    bool stickPushed_ = false; // the change-target stick is held at its end
    bool holdLocked_ = false;  // the hold button's press turned the lock-on on
    bool rollMoving_ = false;
    int attacksStarted_ = 0;
    std::string cameraStateSent_;
    std::string cameraPointSent_;
    bool cameraCustomSent_ = false;
};

} // namespace eng
