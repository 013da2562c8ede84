/*
 * Works out where the third-person camera stands and looks, from a working copy of a named state.
 * State changes set up a blend and lock-on calls record a target; place() then advances the blend,
 * moves the follow point towards the target, settles yaw and pitch, and casts a sphere from the
 * pivot to see how far back the camera may go. Physics steps drive place() normally; with
 * onlyInCustomStates the late update drives it instead, and only while inCustomState() holds.
 */
#include "platform/kit/tp_camera.h"
#include "platform/core/fields.h"

#include "platform/input/input.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
constexpr float kRadToDeg = 57.29577951f;
const Msg kFindTargetLockOn{"FindTargetLockOn"};
const Msg kLostTargetLockOn{"LostTargetLockOn"};
const Msg kStopLockOn{"StopLockOn"};

float lerpf(float a, float b, float t) {
    return a + (b - a) * t;
}
Vec3 lerpv(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}
// Values that blend; names, modes, points and flags switch at once.
eng::TPCameraState blendStates(const eng::TPCameraState& a, const eng::TPCameraState& b, float t) {
    // The copy of b also decides fixedAngle, so a smooth change into a FixedAngle state still
    // jumps to its angles on the first step.
    eng::TPCameraState s = b;
    s.forward = lerpf(a.forward, b.forward, t);
    s.right = lerpf(a.right, b.right, t);
    s.defaultDistance = lerpf(a.defaultDistance, b.defaultDistance, t);
    s.maxDistance = lerpf(a.maxDistance, b.maxDistance, t);
    s.minDistance = lerpf(a.minDistance, b.minDistance, t);
    s.height = lerpf(a.height, b.height, t);
    s.smoothFollow = lerpf(a.smoothFollow, b.smoothFollow, t);
    s.yMinLimit = lerpf(a.yMinLimit, b.yMinLimit, t);
    s.yMaxLimit = lerpf(a.yMaxLimit, b.yMaxLimit, t);
    s.xMinLimit = lerpf(a.xMinLimit, b.xMinLimit, t);
    s.xMaxLimit = lerpf(a.xMaxLimit, b.xMaxLimit, t);
    s.rotationOffSet = lerpv(a.rotationOffSet, b.rotationOffSet, t);
    s.cullingHeight = lerpf(a.cullingHeight, b.cullingHeight, t);
    s.cullingMinDist = lerpf(a.cullingMinDist, b.cullingMinDist, t);
    return s;
}
} // namespace

GAME_COMPONENT(TPCamera) {
    using C = TPCamera;
    t.field("target", &C::target)
        .field("cameraListData", &C::cameraListData)
        .field("defaultState", &C::defaultState)
        .field("lookXAxis", &C::lookXAxis)
        .field("lookYAxis", &C::lookYAxis)
        .field("zoomAxis", &C::zoomAxis)
        .field("xSpeed", &C::xSpeed)
        .field("ySpeed", &C::ySpeed)
        .field("zoomSpeed", &C::zoomSpeed)
        .field("blendRate", &C::blendRate)
        .field("cullingLayer", &C::cullingLayer)
        .field("clipRadius", &C::clipRadius)
        .field("onlyInCustomStates", &C::onlyInCustomStates)
        .method("SetTargetLockOn", &C::SetTargetLockOn)
        .method("ClearTargetLockOn", &C::ClearTargetLockOn);
}

// Returns a copy, so the camera can blend and alter its working state without touching the list.
eng::TPCameraState TPCamera::lookup(const eng::TPCameraListData* list, const std::string& name) {
    if (!list || list->tpCameraStates.empty()) return eng::TPCameraState("Null");
    for (const auto& s : list->tpCameraStates)
        if (s.Name == name) return s;
    return list->tpCameraStates.front();
}

const eng::LookPoint* TPCamera::lookupPoint(const eng::TPCameraState& s,
                                            const std::string& pointName) {
    if (s.lookPoints.empty()) return nullptr;
    for (const auto& p : s.lookPoints)
        if (p.pointName == pointName) return &p;
    return &s.lookPoints.front();
}

const eng::LookPoint* TPCamera::currentPoint() const {
    return current_.cameraMode == eng::TPCameraMode::FixedPoint ? lookupPoint(current_, pointName_)
                                                                : nullptr;
}

void TPCamera::onStart() {
    current_ = lookup(cameraListData.asset.get(), defaultState);
    currentName_ = current_.Name;
    from_ = to_ = current_;
    blend_ = 1;
    zoom_ = distance_ = current_.defaultDistance;
    if (GameObject* t = target.get()) {
        follow_ = t->transform().position();
        yaw_ = t->transform().eulerAngles().y;
    }
    started_ = true;
}

void TPCamera::changeState(const std::string& name, bool smooth) {
    eng::TPCameraState next = lookup(cameraListData.asset.get(), name);
    // Compares the name that was found, not the one asked for: an unknown name that falls back to
    // the state already in use changes nothing and does not restart its blend.
    if (next.Name == currentName_) return;
    // The working copy keeps the angles the camera had when the change came.
    current_.fixedAngle = {yaw_, pitch_};
    currentName_ = next.Name;
    zoom_ = next.defaultDistance;
    if (smooth && started_) {
        // Starts from the working copy, so a change in the middle of a blend goes on from the
        // values reached so far.
        from_ = current_;
        to_ = next;
        blend_ = 0;
    } else {
        current_ = from_ = to_ = next;
        blend_ = 1;
    }
}

void TPCamera::changePoint(const std::string& pointName) {
    pointName_ = pointName;
}

void TPCamera::SetTargetLockOn(Transform* t) {
    lockTarget_ = t;
    lockObject_.reset(t ? &t->gameObject() : nullptr);
    // The character it follows turns to the target as well.
    if (GameObject* c = target.get(); c && t) c->sendMessage(kFindTargetLockOn.id, MsgArg::of(t));
}

void TPCamera::ClearTargetLockOn() {
    lockTarget_ = nullptr;
    lockObject_.reset();
    if (GameObject* c = target.get()) c->sendMessage(kLostTargetLockOn.id);
    // Hands the end back to the lock-on beside it.
    gameObject().sendMessage(kStopLockOn.id);
}

void TPCamera::setAngles(float yawDeg, float pitchDeg) {
    yaw_ = clampYaw(yawDeg);
    pitch_ = std::clamp(pitchDeg, current_.yMinLimit, current_.yMaxLimit);
}

// Wraps only if the limits span from -360 to 360 or beyond: 370 becomes 10, while 360 stays as it
// is. With limits of -180 and 180 the yaw stops at 180 and goes no further.
float TPCamera::clampYaw(float y) const {
    // Full-circle limits wrap; narrower ones hold.
    if (current_.xMinLimit <= -360 && current_.xMaxLimit >= 360) {
        while (y > 360)
            y -= 360;
        while (y < -360)
            y += 360;
        return y;
    }
    return std::clamp(y, current_.xMinLimit, current_.xMaxLimit);
}

void TPCamera::onFixedUpdate() {
    if (onlyInCustomStates) return;
    place(engine().time().fixedDeltaTime);
}

// The default is compared by the name it resolves to, so when defaultState is not in the list, the
// list's first state counts as the default.
bool TPCamera::inCustomState() const {
    return currentPoint() != nullptr ||
           currentName_ != lookup(cameraListData.asset.get(), defaultState).Name;
}

void TPCamera::onLateUpdate() {
    if (!onlyInCustomStates) return;
    // After the other follower's per-frame step, so a custom state wins.
    if (inCustomState()) {
        place(engine().deltaTime());
        return;
    }
    // Keeps the follow point on the target while the other follower has the camera, so a takeover
    // does not glide in from an old position.
    if (GameObject* t = target.get()) follow_ = t->transform().position();
    blend_ = 1;
}

void TPCamera::place(float dt) {
    if (blend_ < 1) {
        // With blendRate 3 and steps of 0.02 s each step adds 0.06, so the change is complete on
        // the 17th.
        blend_ = std::min(1.0f, blend_ + blendRate * dt);
        current_ = blendStates(from_, to_, blend_);
    }
    GameObject* t = target.get();
    if (!t) return;
    Vec3 goal = t->transform().position();
    // Closes a share of the gap per step: smoothFollow 10 at 0.02 s closes a fifth. The clamp
    // keeps a long step from overshooting the target.
    follow_ = follow_ + (goal - follow_) * clamp01(current_.smoothFollow * dt);

    Input& in = Input::of(engine());
    if (const eng::LookPoint* p = currentPoint()) {
        transform().setPosition(p->positionPoint);
        if (p->freeRotation)
            transform().lookAt(follow_ + Vec3::up() * current_.height);
        else
            transform().setRotation(Quat::euler(p->eulerAngle));
        return;
    }
    if (current_.cameraMode == eng::TPCameraMode::FixedAngle) {
        yaw_ = current_.fixedAngle.x;
        pitch_ = current_.fixedAngle.y;
    } else if (GameObject* lock = lockObject_.get(); lock && lockTarget_) {
        Vec3 d = lock->transform().position() - follow_;
        // A target straight above or below has no heading, so the old yaw stays. One along +z
        // gives 0 and one along +x gives 90; pitch is not touched by the lock.
        if (d.x * d.x + d.z * d.z > 1e-6f) yaw_ = std::atan2(d.x, d.z) * kRadToDeg;
    } else {
        yaw_ += in.axis(lookXAxis) * xSpeed * dt;
        pitch_ -= in.axis(lookYAxis) * ySpeed * dt;
    }
    yaw_ = clampYaw(yaw_);
    pitch_ = std::clamp(pitch_, current_.yMinLimit, current_.yMaxLimit);

    float wanted = current_.defaultDistance;
    if (current_.useZoom) {
        zoom_ -= in.axis(zoomAxis) * zoomSpeed;
        zoom_ = std::clamp(zoom_, current_.minDistance, current_.maxDistance);
        wanted = zoom_;
    }
    Quat rot = Quat::euler(pitch_, yaw_, 0);
    Vec3 offset = rot * Vec3{current_.right, 0, current_.forward};
    float len = offset.length();
    // Only the direction of right and forward matters, as the length is divided out; with both at
    // 0 the camera goes straight behind.
    Vec3 dir = len > 1e-5f ? offset / len : rot * Vec3::back();

    Vec3 pivot = follow_ + Vec3::up() * current_.height;
    distance_ = wanted;
    RaycastHit hit;
    if (cullingLayer &&
        PhysicsWorld::of(engine()).sphereCast(pivot, clipRadius, dir, hit, wanted, cullingLayer,
                                              QueryTriggerInteraction::Ignore) &&
        !hit.transform->gameObject().isDescendantOf(*t) && &hit.transform->gameObject() != t) {
        distance_ = std::max(current_.cullingMinDist, hit.distance);
        // Pulled in close, the pivot sinks from `height` to `cullingHeight`.
        float span = wanted - current_.cullingMinDist;
        // With wanted 3, cullingMinDist 1 and a hit at 2, span is 2 and k is 0.5, so the pivot
        // drops halfway to cullingHeight.
        float k = span > 1e-5f ? clamp01((wanted - distance_) / span) : 1.0f;
        pivot = follow_ + Vec3::up() * lerpf(current_.height, current_.cullingHeight, k);
    }
    transform().setPosition(pivot + dir * distance_);
    // Applied last and in the camera's own axes, so it tilts the view without moving the camera.
    transform().setRotation(rot * Quat::euler(current_.rotationOffSet));
}

} // namespace eng
