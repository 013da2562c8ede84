/*
 * Each frame places a camera behind its target and turns it to look there. goalOf makes a goal
 * position from the target and the look input, onUpdate eases the stored position towards it,
 * pulledIn shortens the result where scenery blocks the view, and the rotation is worked out last,
 * from the final position. A lock-on overrides free look in goalOf and shifts the look point in
 * onUpdate, but only while the locked object is active in the scene.
 */
#include "Scripts/csFollowCamera.h"
#include "platform/core/fields.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {
// Heading about world up in degrees: 0 along +z, 90 along +x. The factor is 180 / pi.
float headingOf(const eng::Transform& t) {
    eng::Vec3 f = t.forward();
    return std::atan2(f.x, f.z) * 57.29578f;
}
} // namespace

eng::Vec3 csFollowCamera::goalOf(const eng::Transform& t, float dt) {
    bool lockedOn = locked_ && locked_->activeInHierarchy();
    float turn = 0, tilt = 0;
    // With no time passing, look input is ignored. The mouse amounts are not scaled by dt, so they
    // would still turn the camera.
    if (dt > 0) {
        eng::Input& in = eng::Input::of(engine());
        auto read = [&in](const std::string& axis) { return axis.empty() ? 0.0f : in.axis(axis); };
        turn = read(lookXAxis) * lookSpeed;
        tilt = read(lookYAxis) * lookSpeed;
        // Locked on, the stick switches targets instead.
        if (!lockedOn) {
            turn += read(stickXAxis) * stickSpeed * dt;
            tilt += read(stickYAxis) * stickSpeed * dt;
        }
    }
    if (lockedOn) {
        free_ = false; // behind the target, which faces what it is locked on
    } else if (turn != 0 && !free_) {
        // Free look starts from the target's own heading, so the first turn does not make the view
        // jump. Tilt alone does not start it.
        free_ = true;
        yaw_ = headingOf(t);
    }
    // Wraps the sum into -180 to 180: 170 plus a turn of 20 becomes -170.
    if (free_) yaw_ = std::remainder(yaw_ + turn, 360.0f);
    eng::Vec3 offset{0, height, -Distance};
    // Until the first tilt the plain offset is used, so the elevation limits do not move a camera
    // that was set up outside them.
    if (tilt != 0 || pitch_ != 0) {
        float base = std::atan2(height, Distance) * 57.29578f;
        // The tilt moves the camera along an arc of constant radius. With height 3 and Distance 4
        // the radius is 5 and the base 36.87 degrees; a tilt of -10 makes pitch_ 10 and the offset
        // about 3.65 up and 3.42 back.
        pitch_ = std::clamp(base + pitch_ - tilt, minElevation, maxElevation) - base;
        float r = std::hypot(height, Distance), e = (base + pitch_) / 57.29578f;
        offset = {0, r * std::sin(e), -r * std::cos(e)};
    }
    // In the target's local space the camera swings round as the target turns; in free look only
    // yaw_ turns the offset.
    if (!free_) return t.transformPoint(offset);
    return t.position() + eng::Quat::angleAxis(yaw_, eng::Vec3::up()) * offset;
}

void csFollowCamera::onUpdate() {
    if (!target) return;
    const eng::Transform& t = target->transform();
    float dt = engine().deltaTime();
    eng::Vec3 goal = goalOf(t, dt);
    eng::Vec3 pos = hasEased_ ? eased_ : transform().position();
    // Covers 2 * dt of the remaining gap, a tenth of it at dt 0.05. The clamp stops a frame longer
    // than half a second from overshooting the goal.
    pos = pos + (goal - pos) * std::clamp(2 * dt, 0.0f, 1.0f);
    eased_ = pos;
    hasEased_ = true;
    eng::Vec3 wantedPos = pos;
    pos = pulledIn(t, pos);
    transform().setPosition(pos);
    eng::Vec3 look = t.position();
    // Pulled in close, the camera looks over the target's head rather than down at its feet.
    eng::Vec3 pivot = look + eng::Vec3::up() * pivotHeight;
    // Pulled in to half this length, the look point rises by half of pivotHeight; at full length
    // it does not rise.
    float wanted = (wantedPos - pivot).length();
    if (wanted > 1e-4f)
        look = look + eng::Vec3::up() * (pivotHeight * (1 - (pos - pivot).length() / wanted));
    if (eng::GameObject* l = locked_.get(); l && l->activeInHierarchy())
        look = look + (l->transform().position() - look) * 0.4f;
    if (smoothRotation) {
        eng::Quat want = eng::Quat::lookRotation(look - pos, t.up());
        transform().setRotation(eng::slerp(transform().rotation(), want, std::min(10 * dt, 1.0f)));
    } else {
        // lookAt works from the transform's position, so it has to come after setPosition.
        transform().lookAt(look, t.up());
    }
}

eng::Vec3 csFollowCamera::pulledIn(const eng::Transform& t, eng::Vec3 pos) {
    if (collisionRadius <= 0) return pos;
    eng::Vec3 pivot = t.position() + eng::Vec3::up() * pivotHeight;
    eng::Vec3 ray = pos - pivot;
    float wanted = ray.length();
    if (wanted < 1e-4f) return pos;
    eng::Vec3 dir = ray / wanted;
    // Layers 9 and 10 are taken out of the default set, so colliders there never pull the camera
    // in.
    constexpr std::uint32_t kMask =
        eng::PhysicsWorld::DefaultRaycastLayers & ~(1u << 9) & ~(1u << 10);
    auto& physics = eng::PhysicsWorld::of(engine());
    // Moving bodies (shots, doors, ragdolls) and the target itself do not count: cast again past
    // them, a few times at most.
    float from = 0;
    for (int tries = 0; tries < 4 && from < wanted; ++tries) {
        eng::RaycastHit hit;
        if (!physics.sphereCast(pivot + dir * from, collisionRadius, dir, hit, wanted - from, kMask,
                                eng::QueryTriggerInteraction::Ignore))
            return pos;
        eng::GameObject& o = hit.transform->gameObject();
        bool skip = hit.rigidbody || &o == &t.gameObject() || o.isDescendantOf(t.gameObject());
        // hit.distance counts from this cast's start and from counts from the pivot, so their sum
        // is the distance along the whole ray.
        if (!skip) return pivot + dir * std::max(0.0f, from + hit.distance);
        // Restarts two radii past the contact: a skipped body hit at 1.0 with radius 0.3 moves the
        // next start to 1.6.
        from += hit.distance + 2 * collisionRadius;
    }
    return pos;
}

void csFollowCamera::SetTargetLockOn(eng::Transform* locked) {
    locked_.reset(locked ? &locked->gameObject() : nullptr);
}

void csFollowCamera::ClearTargetLockOn() {
    locked_.reset();
}

GAME_COMPONENT(csFollowCamera) {
    t.field("target", &csFollowCamera::target)
        .field("height", &csFollowCamera::height)
        .field("Distance", &csFollowCamera::Distance)
        .field("smoothRotation", &csFollowCamera::smoothRotation)
        .field("collisionRadius", &csFollowCamera::collisionRadius)
        .field("pivotHeight", &csFollowCamera::pivotHeight)
        .field("lookXAxis", &csFollowCamera::lookXAxis)
        .field("lookYAxis", &csFollowCamera::lookYAxis)
        .field("stickXAxis", &csFollowCamera::stickXAxis)
        .field("stickYAxis", &csFollowCamera::stickYAxis)
        .field("lookSpeed", &csFollowCamera::lookSpeed)
        .field("stickSpeed", &csFollowCamera::stickSpeed)
        .field("minElevation", &csFollowCamera::minElevation)
        .field("maxElevation", &csFollowCamera::maxElevation)
        .method("SetTargetLockOn", &csFollowCamera::SetTargetLockOn)
        .method("ClearTargetLockOn", &csFollowCamera::ClearTargetLockOn);
}

} // namespace game
