/*
 * Swings doors by trigger contact and hands camera settings to the hero. For a door, a stay event
 * picks the side and starts _Open, and an exit event starts _Close; both are coroutines that move
 * the leaf a step per frame through setAngle. They share currentAngle, invertAngle and three
 * flags: isOpen is set when the leaf arrives and holds until a close ends or is cut short,
 * isInTransition marks a swing, and stop asks a running _Close to give up. The camera zone only
 * copies its values when the player enters.
 */
#include "environment/doors.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"

#include "platform/kit/melee_controller.h"
#include "platform/kit/nav_obstacle.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>

namespace game {

GAME_COMPONENT(SimpleDoor) {
    using D = SimpleDoor;
    t.field("pivot", &D::pivot)
        .field("autoOpen", &D::autoOpen)
        .field("autoClose", &D::autoClose)
        .field("angleOfOpen", &D::angleOfOpen)
        .field("angleToInvert", &D::angleToInvert)
        .field("speedClose", &D::speedClose)
        .field("speedOpen", &D::speedOpen)
        .field("timeToClose", &D::timeToClose)
        .field("tagsToOpen", &D::tagsToOpen)
        .field("stop", &D::stop)
        .field("navMeshObstacle", &D::navMeshObstacle)
        .field("openClip", &D::openClip)
        .field("closeClip", &D::closeClip);
}

GAME_COMPONENT(TriggerAction) {
    t.field("autoAction", &TriggerAction::autoAction)
        .field("message", &TriggerAction::message)
        .field("target", &TriggerAction::target);
}

GAME_COMPONENT(TriggerChangeCameraState) {
    using Z = TriggerChangeCameraState;
    t.field("smoothTransition", &Z::smoothTransition)
        .field("keepDirection", &Z::keepDirection)
        .field("cameraState", &Z::cameraState)
        .field("customCameraPoint", &Z::customCameraPoint)
        .field("gizmoColor", &Z::gizmoColor);
}

// ---------------------------------------------------------------- door

namespace {
// Unsigned angle in degrees; 0 when either vector is (nearly) zero.
float unsignedAngle(eng::Vec3 a, eng::Vec3 b) {
    float sq = a.sqrLength() * b.sqrLength();
    if (sq < 1e-15f) return 0;
    // Rounding can push the cosine slightly past 1 or -1, where acos would give NaN, hence the
    // clamp.
    return std::acos(std::clamp(eng::dot(a, b) / std::sqrt(sq), -1.0f, 1.0f)) * eng::kRad2Deg;
}
} // namespace

void SimpleDoor::onStart() {
    // Without a hinge there is nothing to turn, so the door switches itself off; the trigger
    // handlers test for this too.
    if (!pivot) {
        setEnabled(false);
        return;
    }
    // The obstacle stays on: on the leaf it carves the doorway while the door
    // is closed and follows the leaf aside as it opens, so guards' paths never
    // run through a closed leaf.
    navMeshObstacle.reset(getComponentInChildren<eng::NavMeshObstacle>(true));
    if (navMeshObstacle) navMeshObstacle->carving = true;
}

// Tags must match exactly; with an empty list nobody opens the door.
bool SimpleDoor::opens(const eng::GameObject& o) const {
    return std::find(tagsToOpen.begin(), tagsToOpen.end(), o.tag) != tagsToOpen.end();
}

bool SimpleDoor::atTarget() const {
    // Exact comparison works because the clamp in _Open returns the limit itself on the last step.
    // angleOfOpen must not be negative, as it also serves as a clamp bound.
    return currentAngle.y == (invertAngle ? -angleOfOpen : angleOfOpen);
}

// Both swings move the leaf through here, which keeps currentAngle and the hinge in step. If the
// hinge vanishes in mid-swing the angle still advances, so the loops can end.
void SimpleDoor::setAngle(float y) {
    currentAngle = {0, y, 0};
    if (pivot) pivot->transform().setLocalEulerAngles(currentAngle);
}

void SimpleDoor::onTriggerStay(eng::Collider& other) {
    // A disabled door still hears physics; it must not move.
    if (!enabled() || !pivot) return;
    eng::GameObject& o = other.gameObject();
    if (autoOpen && !isOpen && opens(o)) {
        eng::Vec3 toOther = other.transform().position() - transform().position();
        float a = unsignedAngle(transform().forward(), toOther);
        float y = currentAngle.y;
        // During a swing the side may change only close to the closed position. With angleToInvert
        // 30, a leaf at 20 degrees may switch and one at 40 keeps its side. After a switch the
        // clamp in _Open puts the leaf at 0 first, so a wider limit would make a larger visible
        // jump.
        bool nearClosed = -angleToInvert < y && y < angleToInvert;
        // Less than 60 degrees off the door's forward axis counts as in front and opens to
        // positive angles; 120 or more counts as behind and opens to negative ones.
        if (a < 60) {
            if (!isInTransition || nearClosed) invertAngle = false;
        } else if (a >= 120) {
            if (!isInTransition || nearClosed) invertAngle = true;
        } else {
            return; // beside the door
        }
        // No sound when a swing is already under way, such as a reopening after a cut-short close.
        if (!isInTransition && openClip)
            eng::Audio::of(engine()).playClipAtPoint(openClip, transform().position());
        startCoroutine(_Open());
    } else if (isInTransition && isOpen && opens(o)) {
        // Someone came back while the door was closing. stop makes _Close leave its loop at its
        // next frame, and clearing isOpen lets a following stay event take the opening branch.
        stop = true;
        isOpen = false;
    }
}

void SimpleDoor::onTriggerExit(eng::Collider& other) {
    if (!enabled() || !pivot) return;
    if (autoClose && isOpen && opens(other.gameObject())) startCoroutine(_Close());
}

eng::Task SimpleDoor::_Open() {
    isInTransition = true;
    while (!atTarget()) {
        co_await eng::EndOfFrame{};
        // At speed 2 and a frame of 0.02 s the step is 4 degrees, so 90 degrees take 23 frames;
        // the last one would reach 92 and is clamped to 90.
        float step = speedOpen * 100 * engine().deltaTime();
        float y = invertAngle ? std::clamp(currentAngle.y - step, -angleOfOpen, 0.0f)
                              : std::clamp(currentAngle.y + step, 0.0f, angleOfOpen);
        setAngle(y);
    }
    isOpen = true;
    isInTransition = false;
}

eng::Task SimpleDoor::_Close() {
    // isInTransition is still off during this wait, so a stay event in the meantime doesn't cancel
    // the close; it can do so once the leaf moves.
    co_await eng::WaitSeconds{timeToClose};
    isInTransition = true;
    if (closeClip && currentAngle.y != 0)
        eng::Audio::of(engine()).playClipAtPoint(closeClip, transform().position());
    while (currentAngle.y != 0) {
        co_await eng::EndOfFrame{};
        // Tested after the wait for the frame, so a stopped close doesn't turn the leaf any
        // further.
        if (stop) break;
        float step = speedClose * 100 * engine().deltaTime();
        float y = invertAngle ? std::clamp(currentAngle.y + step, -angleOfOpen, 0.0f)
                              : std::clamp(currentAngle.y - step, 0.0f, angleOfOpen);
        setAngle(y);
    }
    // A stopped close leaves isInTransition set, because the reopening carries on from the current
    // angle as part of the same movement.
    if (!stop) isInTransition = false;
    stop = false;
    isOpen = false;
}

// ---------------------------------------------------------------- camera zone

void TriggerChangeCameraState::onTriggerEnter(eng::Collider& other) {
    if (!other.gameObject().compareTag("Player")) return;
    // The one hero controller; it passes the values on to the camera.
    auto* hero = engine().findObjectOfType<eng::MeleeController>();
    if (!hero) return;
    hero->smoothCameraState = smoothTransition;
    hero->customCameraState = cameraState;
    hero->customlookAtPoint = customCameraPoint;
    // An empty state name asks for no change of state; the other values are handed over all the
    // same.
    hero->changeCameraState = !cameraState.empty();
    hero->keepDirection = keepDirection;
}

} // namespace game
