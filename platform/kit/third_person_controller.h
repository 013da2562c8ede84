#pragma once
// The hero's locomotion: walks on the ground with the movement axes, relative
// to the main camera's facing (the world's axes when there is no camera),
// turns to where it walks or to what it aims at, follows the ground below it
// with simple gravity and stops at solid colliders in its way.
//
// The body is a kinematic capsule moved by its Transform, so trigger volumes
// see it and projectiles hit it. The pivot of the object is at the feet.
// Without a collider and a body of its own the controller adds a capsule of
// `capsuleRadius` × `capsuleHeight` and a kinematic Rigidbody when it loads.
//
// Walking into a solid collider sends "OnControllerColliderHit" (the
// Collider) to its own object, once each time it touches a new one.
#include "platform/core/engine.h"
#include "platform/physics/physics.h"

#include <cstdint>
#include <string>

namespace eng {

class Camera;
class Input;

class ThirdPersonController : public Component {
public:
    // ---- tuning (scene values)
    float moveSpeed = 4;      // metres per second with the stick pushed fully
    float turnSpeed = 540;    // degrees per second
    float gravity = 20;       // metres per second² while in the air
    float maxFallSpeed = 40;  // metres per second
    float stepHeight = 0.35f; // ledges up to this high are walked onto
    float groundSnap = 0.3f;  // ground this far below the feet is followed down
    float skinWidth = 0.02f;  // gap kept to walls
    float capsuleRadius = 0.35f;
    float capsuleHeight = 1.8f;
    std::uint32_t obstacleMask = PhysicsWorld::DefaultRaycastLayers; // walls and ground
    bool useInput = true; // false: only code (a bot, a cut-scene) drives it
    std::string horizontalAxis = "Horizontal";
    std::string verticalAxis = "Vertical";
    // Held: turns to the nearest active object tagged `aimTag` within `aimRange`.
    std::string aimButton = "LT";
    std::string aimTag = "Enemy";
    float aimRange = 30;
    // Turned to look straight at the aim point while aiming (a gun, a head).
    Ref<GameObject> aimPivot;

    // ---- driving from code
    // Movement in world space (y ignored, length clamped to 1), used instead
    // of the axes until clearMove(); for bots and cut-scenes.
    void setMove(Vec3 worldDirection);
    // Leaves the ground upward at `upSpeed` metres per second; gravity brings it back.
    // Until it lands it also moves `forwardSpeed` metres per second along its facing at
    // take-off, and with `airControl` false the stick no longer steers it.
    void jump(float upSpeed, float forwardSpeed = 0, bool airControl = true);
    // In the air after a jump (until it lands).
    bool isJumping() const { return jumping_; }
    void clearMove();
    // Walks on along the camera's directions as they stand now, however the
    // camera turns, until the stick is let go (a camera cut keeps the hero
    // walking the way he went).
    void holdMoveBasis();
    bool moveBasisHeld() const { return basisHeld_; }
    // Aims at a point or follows an object until clearAim(); overrides the button.
    void aimAt(Vec3 worldPoint);
    void aimAtObject(GameObject* target);
    void clearAim();
    // The same as messages: "FindTargetLockOn" (a Transform*), "LostTargetLockOn".
    void FindTargetLockOn(Transform* target);
    void LostTargetLockOn();

    // ---- state, for animation and for whoever watches the hero
    bool isGrounded() const { return grounded_; }
    bool isAiming() const { return aiming_; }
    bool isMoving() const { return horizontalSpeed_ > 0.01f; }
    // 0 … 1: how far the stick (or setMove) is pushed.
    float inputMagnitude() const { return inputMagnitude_; }
    // Metres per second actually covered on the ground this frame.
    float horizontalSpeed() const { return horizontalSpeed_; }
    float verticalSpeed() const { return verticalSpeed_; }
    Vec3 velocity() const { return velocity_; }
    // The wanted movement in world space this frame (before walls).
    Vec3 moveDirection() const { return moveDir_; }
    // True when a wall shortened this frame's step.
    bool isBlocked() const { return blocked_; }
    GameObject* aimTarget() const;
    Vec3 aimPoint() const { return aimPoint_; }

    void onLoad() override;
    void onStart() override;
    void onUpdate() override;
    void onDisable() override;

    // The point an aim at `o` goes for: its collider's centre, else its position.
    static Vec3 aimPointOf(const GameObject& o);

private:
    Vec3 readMove();
    Vec3 cameraForward();
    bool updateAim(Input* input);
    Vec3 sweep(Vec3 feet, Vec3 delta, Vec3* wallNormal);
    Vec3 moveWithWalls(Vec3 feet, Vec3 delta);
    void touched(Collider* wall);
    void followGround(Vec3& feet, float dt);
    bool isOwn(const Collider& c) const;
    bool blocks(const RaycastHit& h) const;
    Camera* camera();
    void turnTowards(Vec3 direction, float dt);

    float radius_ = 0.35f, height_ = 1.8f; // of the capsule in use
    Ref<Camera> camera_;
    Ref<Rigidbody> body_;

    bool codeMove_ = false;
    bool basisHeld_ = false;
    Vec3 heldForward_;
    Vec3 codeMoveDir_;
    enum class AimSource { None, Point, Object, Button };
    AimSource codeAim_ = AimSource::None;
    Vec3 codeAimPoint_;
    Ref<GameObject> codeAimObject_;
    Ref<GameObject> buttonTarget_;

    bool grounded_ = false;
    bool jumping_ = false;
    bool airControl_ = true;
    Vec3 jumpPush_;         // metres per second along the ground while in the air
    Vec3 takeOffMove_;      // the stick at take-off, kept without air control
    Ref<Collider> lastHit_; // the wall touched last, told once per new contact
    bool aiming_ = false;
    bool blocked_ = false;
    float inputMagnitude_ = 0;
    float horizontalSpeed_ = 0;
    float verticalSpeed_ = 0;
    Vec3 velocity_, moveDir_, aimPoint_;
    Quat pivotRest_;
    bool pivotAiming_ = false;
};

} // namespace eng
