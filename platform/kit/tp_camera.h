#pragma once
// The third-person camera: follows its target with smoothing, orbits it by
// the look axes within the state's limits, zooms, keeps out of walls, and
// has fixed-angle and fixed-point modes, all tuned by named camera states
// (TPCameraListData). It starts in "Default"; an unknown name gives the
// list's first state; without a list it works from a state named "Null".
// Works in every physics step. Receives "SetTargetLockOn" (Transform*) and
// "ClearTargetLockOn" and then keeps the locked target in view; it passes them
// on to the character it follows ("FindTargetLockOn" with the target,
// "LostTargetLockOn") and answers a clear with "StopLockOn" to its own object.
#include "platform/kit/camera_states.h"
#include "platform/physics/physics.h"

#include <string>

namespace eng {

class TPCamera : public Component {
public:
    Ref<GameObject> target;
    eng::TPCameraListRef cameraListData;
    std::string defaultState = "Default";
    std::string lookXAxis = "Mouse X";
    std::string lookYAxis = "Mouse Y";
    std::string zoomAxis = "Mouse ScrollWheel";
    float xSpeed = 180; // degrees per second at full axis
    float ySpeed = 120;
    float zoomSpeed = 2;            // metres per axis unit
    float blendRate = 3;            // share of a smooth state change done per second
    std::uint32_t cullingLayer = 1; // what pulls the camera in close
    float clipRadius = 0.15f;
    // In the default state, leave the camera to another follower and only take
    // over for the other states (a zone's fixed angle or fixed point).
    bool onlyInCustomStates = false;

    // Looks a state up by name and switches to it, blending when `smooth`.
    void changeState(const std::string& name, bool smooth);
    // The fixed-point mode's position, by point name ("" clears it).
    void changePoint(const std::string& pointName);
    void SetTargetLockOn(Transform* t);
    void ClearTargetLockOn();

    // The working copy of the state in use (blended values included).
    const eng::TPCameraState& currentState() const { return current_; }
    // The list state the camera is in (or is blending to).
    const std::string& currentStateName() const { return currentName_; }
    const eng::LookPoint* currentPoint() const;
    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }
    float distance() const { return distance_; }
    Vec3 followPoint() const { return follow_; }
    void setAngles(float yawDeg, float pitchDeg);

    // The state a list gives for a name, following the camera's lookup rules.
    static eng::TPCameraState lookup(const eng::TPCameraListData* list, const std::string& name);
    static const eng::LookPoint* lookupPoint(const eng::TPCameraState& s,
                                             const std::string& pointName);

    void onStart() override;
    void onFixedUpdate() override;
    void onLateUpdate() override;
    // A state other than the default one, or a fixed point, is in force.
    bool inCustomState() const;

private:
    void place(float dt);
    float clampYaw(float y) const;

    eng::TPCameraState current_{"Null"};
    eng::TPCameraState from_{"Null"}, to_{"Null"};
    float blend_ = 1;
    std::string currentName_;
    std::string pointName_;
    float yaw_ = 0, pitch_ = 10;
    float distance_ = 1.5f, zoom_ = 1.5f;
    Vec3 follow_;
    bool started_ = false;
    Transform* lockTarget_ = nullptr;
    Ref<GameObject> lockObject_;
};

} // namespace eng
