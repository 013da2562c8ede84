/*
 * Moves a character by its feet position each frame, using rays for walls and ground instead of
 * physics forces. onUpdate takes a direction from code or input, sweeps it against walls, settles
 * the feet on the ground, then aims and turns the body and the optional pivot. Code steers it
 * through setMove, the aim calls and jump, which only store state for the next onUpdate to use.
 * The sweep, the wall message and onUpdate share blocked_ and lastHit_, while jumping and landing
 * share grounded_ and verticalSpeed_.
 */
#include "platform/kit/third_person_controller.h"
#include "platform/core/fields.h"

#include "platform/input/input.h"
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
Vec3 flat(Vec3 v) {
    return {v.x, 0, v.z};
}
const Msg kControllerColliderHit{"OnControllerColliderHit"};
} // namespace

GAME_COMPONENT(ThirdPersonController) {
    using C = ThirdPersonController;
    t.field("moveSpeed", &C::moveSpeed)
        .field("turnSpeed", &C::turnSpeed)
        .field("gravity", &C::gravity)
        .field("maxFallSpeed", &C::maxFallSpeed)
        .field("stepHeight", &C::stepHeight)
        .field("groundSnap", &C::groundSnap)
        .field("skinWidth", &C::skinWidth)
        .field("capsuleRadius", &C::capsuleRadius)
        .field("capsuleHeight", &C::capsuleHeight)
        .field("obstacleMask", &C::obstacleMask)
        .field("useInput", &C::useInput)
        .field("horizontalAxis", &C::horizontalAxis)
        .field("verticalAxis", &C::verticalAxis)
        .field("aimButton", &C::aimButton)
        .field("aimTag", &C::aimTag)
        .field("aimRange", &C::aimRange)
        .field("aimPivot", &C::aimPivot)
        .method("AimAt", &C::aimAt)
        .method("ClearAim", &C::clearAim)
        .method("FindTargetLockOn", &C::FindTargetLockOn)
        .method("LostTargetLockOn", &C::LostTargetLockOn);
}

// ---------------------------------------------------------------- set-up

void ThirdPersonController::onLoad() {
    GameObject& self = gameObject();
    Collider* shape = self.getComponent<Collider>();
    if (!shape) {
        auto* capsule = self.addComponent<CapsuleCollider>();
        capsule->radius = capsuleRadius;
        capsule->height = capsuleHeight;
        // Puts the bottom of the capsule at the object's origin, which the movement code treats as
        // the feet.
        capsule->center = {0, capsuleHeight * 0.5f, 0};
        shape = capsule;
    }
    Rigidbody* rb = self.getComponent<Rigidbody>();
    if (!rb) rb = self.addComponent<Rigidbody>();
    // The controller moves the body itself; physics must not push it around.
    rb->isKinematic = true;
    rb->useGravity = false;
    body_.reset(rb);

    // The world size is measured once here, so a later change of scale or collider does not reach
    // radius_ and height_.
    Vec3 s = transform().lossyScale();
    if (auto* capsule = dynamic_cast<CapsuleCollider*>(shape)) {
        radius_ = capsule->radius * std::max(std::fabs(s.x), std::fabs(s.z));
        height_ = capsule->height * std::fabs(s.y);
    } else {
        Bounds b = shape->bounds();
        radius_ = std::max(b.extents.x, b.extents.z);
        height_ = b.size().y;
    }
    // Keeps the radius above zero and the height at no less than two radii: radius 0.5 with height
    // 0.6 becomes height 1.
    radius_ = std::max(radius_, 0.01f);
    height_ = std::max(height_, 2 * radius_);
}

void ThirdPersonController::onStart() {
    // The pivot's rest rotation must be taken before any aiming turns it; onUpdate and onDisable
    // restore this value.
    if (GameObject* p = aimPivot.get()) pivotRest_ = p->transform().localRotation();
}

// The pivot is put back here as well as in onUpdate. An aim set from code is kept and applies
// again when updates resume, while the button's target is dropped.
void ThirdPersonController::onDisable() {
    aiming_ = false;
    buttonTarget_.reset();
    if (pivotAiming_)
        if (GameObject* p = aimPivot.get()) p->transform().setLocalRotation(pivotRest_);
    pivotAiming_ = false;
}

// ---------------------------------------------------------------- driving from code

void ThirdPersonController::setMove(Vec3 d) {
    // Stays in force until clearMove and takes precedence over input, so a zero vector holds the
    // character still.
    codeMove_ = true;
    codeMoveDir_ = d;
}

void ThirdPersonController::clearMove() {
    codeMove_ = false;
}

void ThirdPersonController::aimAt(Vec3 p) {
    codeAim_ = AimSource::Point;
    codeAimPoint_ = p;
}

void ThirdPersonController::aimAtObject(GameObject* target) {
    if (!target) return clearAim();
    codeAim_ = AimSource::Object;
    codeAimObject_.reset(target);
}

void ThirdPersonController::clearAim() {
    codeAim_ = AimSource::None;
    codeAimObject_.reset();
}

void ThirdPersonController::FindTargetLockOn(Transform* target) {
    aimAtObject(target ? &target->gameObject() : nullptr);
}

void ThirdPersonController::LostTargetLockOn() {
    clearAim();
}

// Returns null while aiming at a bare point, since there is no object to name.
GameObject* ThirdPersonController::aimTarget() const {
    if (!aiming_) return nullptr;
    if (codeAim_ == AimSource::Object) return codeAimObject_.get();
    if (codeAim_ == AimSource::None) return buttonTarget_.get();
    return nullptr;
}

Vec3 ThirdPersonController::aimPointOf(const GameObject& o) {
    if (const Collider* c = o.getComponent<Collider>(); c && c->isActiveAndEnabled())
        return c->bounds().center;
    return o.transform().position();
}

// ---------------------------------------------------------------- the frame

void ThirdPersonController::onUpdate() {
    const float dt = engine().deltaTime();
    // The return also protects the division by dt that yields velocity_ below.
    if (dt <= 0) return; // paused: nothing moves, nothing turns
    Input* in = useInput ? &Input::of(engine()) : nullptr;

    Vec3 move = codeMove_ ? flat(codeMoveDir_) : (in ? readMove() : Vec3{});
    // Without air control the direction held at take-off is used for the whole jump.
    if (jumping_ && !airControl_) move = takeOffMove_;
    // Long input is cut to length 1, so a diagonal (1, 1) of length 1.41 is no faster than
    // straight ahead; shorter input keeps its length and gives a slower walk. Below 0.02 it counts
    // as none.
    float m = move.length();
    if (m > 1) {
        move = move / m;
        m = 1;
    } else if (m < 0.02f) {
        move = {};
        m = 0;
    }
    inputMagnitude_ = m;
    moveDir_ = move;

    const Vec3 start = transform().position();
    Vec3 feet = start;
    blocked_ = false;
    Vec3 step = m > 0 ? move * (moveSpeed * dt) : Vec3{};
    if (jumping_) step = step + jumpPush_ * dt;
    if (step.sqrLength() > 0) feet = feet + moveWithWalls(feet, step);
    // Forgetting the wall once nothing blocks lets a later contact with the same wall send its
    // message again.
    if (!blocked_) lastHit_.reset();
    // Runs after the horizontal step so that the ground is looked up under the new place, not the
    // old one.
    followGround(feet, dt);
    if (jumping_ && grounded_) jumping_ = false;
    if (!(feet == start)) transform().setPosition(feet);

    // Taken from the distance really covered, so walking against a wall shows as little or no
    // speed.
    velocity_ = (feet - start) / dt;
    horizontalSpeed_ = flat(velocity_).length();

    aiming_ = updateAim(in);
    if (aiming_)
        turnTowards(aimPoint_ - feet, dt);
    else if (m > 0)
        turnTowards(move, dt);

    // The pivot is turned after the body, because turning the body would carry a child pivot
    // along. pivotAiming_ makes the return to rest happen once, leaving the pivot free for others
    // while not aiming.
    GameObject* pivot = aimPivot.get();
    if (pivot && pivot != &gameObject()) {
        if (aiming_) {
            Vec3 to = aimPoint_ - pivot->transform().position();
            if (to.sqrLength() > 1e-6f) pivot->transform().setRotation(Quat::lookRotation(to));
            pivotAiming_ = true;
        } else if (pivotAiming_) {
            pivot->transform().setLocalRotation(pivotRest_);
            pivotAiming_ = false;
        }
    }
}

Vec3 ThirdPersonController::cameraForward() {
    if (Camera* cam = camera()) {
        Transform& ct = cam->transform();
        Vec3 f = flat(ct.forward());
        // Looking straight down: the top of the picture is "forward".
        if (f.sqrLength() < 1e-4f) f = flat(ct.up());
        if (f.sqrLength() > 1e-8f) return f.normalized();
    }
    return Vec3::forward();
}

// Freezes the current camera direction as "forward", so a camera change while the stick is held
// does not bend the path. readMove releases it once both axes are below 0.1.
void ThirdPersonController::holdMoveBasis() {
    heldForward_ = cameraForward();
    basisHeld_ = true;
}

Vec3 ThirdPersonController::readMove() {
    Input& in = Input::of(engine());
    float h = in.axis(horizontalAxis);
    float v = in.axis(verticalAxis);
    if (std::fabs(h) < 0.1f && std::fabs(v) < 0.1f) basisHeld_ = false;
    if (h == 0 && v == 0) return {};
    Vec3 forward = basisHeld_ ? heldForward_ : cameraForward();
    Vec3 right = cross(Vec3::up(), forward);
    return right * h + forward * v;
}

Camera* ThirdPersonController::camera() {
    // The cached camera is used only while it is still active and tagged as main; otherwise the
    // main camera is looked up again.
    Camera* c = camera_.get();
    if (c && c->isActiveAndEnabled() && c->gameObject().compareTag("MainCamera")) return c;
    c = Camera::main(engine());
    camera_.reset(c);
    return c;
}

void ThirdPersonController::turnTowards(Vec3 direction, float dt) {
    Vec3 d = flat(direction);
    // A direction straight up or down has no heading once flattened, so the body keeps its
    // rotation.
    if (d.sqrLength() < 1e-8f) return;
    Quat want = Quat::lookRotation(d.normalized());
    Quat now = transform().rotation();
    Quat next = rotateTowards(now, want, turnSpeed * dt);
    if (!(next == now)) transform().setRotation(next);
}

// A point from code goes first, then an object from code, then the aim button. True means
// aimPoint_ was set this frame.
bool ThirdPersonController::updateAim(Input* in) {
    if (codeAim_ == AimSource::Point) {
        aimPoint_ = codeAimPoint_;
        return true;
    }
    if (codeAim_ == AimSource::Object) {
        GameObject* o = codeAimObject_.get();
        if (o && o->activeInHierarchy()) {
            aimPoint_ = aimPointOf(*o);
            return true;
        }
        // After this the code falls through, so a held aim button can pick a target in the same
        // frame.
        clearAim(); // the target is gone or hidden: the lock ends with it
    }
    if (!in || aimButton.empty() || !in->button(aimButton)) {
        buttonTarget_.reset();
        return false;
    }
    const Vec3 here = transform().position();
    GameObject* t = buttonTarget_.get();
    // Keep the current target while it stays in reach, so the aim does not flicker.
    if (t && (!t->activeInHierarchy() || !t->compareTag(aimTag) ||
              flat(t->transform().position() - here).length() > aimRange * 1.2f))
        t = nullptr;
    if (!t) {
        // A new target must lie within aimRange itself, while a current one is kept up to 1.2
        // times that: with range 10, one is picked up at 10 and dropped beyond 12. At equal
        // distance the later object wins.
        float best = aimRange;
        for (GameObject* o : engine().findAllWithTag(aimTag)) {
            if (o == &gameObject()) continue;
            float d = flat(o->transform().position() - here).length();
            if (d <= best) {
                best = d;
                t = o;
            }
        }
    }
    buttonTarget_.reset(t);
    if (!t) return false;
    aimPoint_ = aimPointOf(*t);
    return true;
}

// ---------------------------------------------------------------- collision

bool ThirdPersonController::isOwn(const Collider& c) const {
    const GameObject& o = c.gameObject();
    if (&o == &gameObject() || o.isDescendantOf(gameObject())) return true;
    Rigidbody* rb = body_.get();
    return rb && c.attachedRigidbody() == rb;
}

bool ThirdPersonController::blocks(const RaycastHit& h) const {
    if (!h.collider || h.collider->isTrigger || isOwn(*h.collider)) return false;
    // Loose bodies are pushed by the kinematic capsule instead of stopping it.
    return !h.rigidbody || h.rigidbody->isKinematic;
}

// How far along `delta` the capsule can go before it touches a wall; the
// wall's normal goes to `wallNormal` when it stops short.
Vec3 ThirdPersonController::sweep(Vec3 feet, Vec3 delta, Vec3* wallNormal) {
    float len = delta.length();
    if (len < 1e-6f) return {};
    Vec3 dir = delta / len;
    Vec3 side = cross(Vec3::up(), dir);
    // The lowest ray runs just above stepHeight, so lower edges do not stop the body and
    // followGround can lift the feet onto them. On a short body it stays at half height or below.
    const float low = std::min(stepHeight + 0.05f, height_ * 0.5f);
    const float high = std::max(height_ - 0.1f, low);
    const float offset = radius_ * 0.7f;
    // How far the round front reaches at this sideways offset: for radius 0.5 the offset is 0.35
    // and the reach sqrt(0.25 - 0.1225), about 0.36.
    const float sideReach = std::sqrt(radius_ * radius_ - offset * offset);
    struct Probe {
        float height, lateral, reach;
    };
    const Probe probes[] = {{low, 0, radius_},
                            {height_ * 0.5f, 0, radius_},
                            {high, 0, radius_},
                            {height_ * 0.5f, offset, sideReach},
                            {height_ * 0.5f, -offset, sideReach}};
    float allowed = len;
    bool hitWall = false;
    Vec3 normal;
    Collider* wall = nullptr;
    for (const Probe& p : probes) {
        Vec3 origin = feet + Vec3::up() * p.height + side * p.lateral;
        float reach = len + p.reach + skinWidth;
        for (const RaycastHit& h : PhysicsWorld::of(engine()).raycastAll(
                 origin, dir, reach, obstacleMask, QueryTriggerInteraction::Ignore)) {
            // Own colliders and loose bodies are passed over, so they do not hide a wall behind
            // them.
            if (!blocks(h)) continue;
            // With radius 0.5 and skin 0.02, a hit at 0.58 leaves 0.06 of a 0.1 step. The floor of
            // 0 means a body already too close stops but is not pushed back.
            float room = std::max(0.0f, h.distance - p.reach - skinWidth);
            if (room < allowed) {
                allowed = room;
                normal = h.normal;
                hitWall = true;
                wall = h.collider;
            }
            break; // the nearest wall on this ray is the one that counts
        }
    }
    if (hitWall) {
        blocked_ = true;
        if (wallNormal) *wallNormal = normal;
        touched(wall);
    }
    return dir * allowed;
}

void ThirdPersonController::touched(Collider* wall) {
    // Sends one message per contact: pressing on against the same wall stays silent until lastHit_
    // changes or is cleared.
    if (!wall || lastHit_.get() == wall) return;
    lastHit_.reset(wall);
    gameObject().sendMessage(kControllerColliderHit.id, MsgArg::of(*wall));
}

Vec3 ThirdPersonController::moveWithWalls(Vec3 feet, Vec3 delta) {
    Vec3 normal;
    blocked_ = false;
    Vec3 first = sweep(feet, delta, &normal);
    if (!blocked_) return first;
    // Slide along the wall with what is left of the step.
    Vec3 n = flat(normal).normalized();
    Vec3 rest = delta - first;
    Vec3 slide = rest - n * dot(rest, n);
    if (slide.sqrLength() < 1e-10f) return first;
    return first + sweep(feet + first, slide, nullptr);
}

void ThirdPersonController::jump(float upSpeed, float forwardSpeed, bool airControl) {
    if (upSpeed <= 0) return;
    // Clearing grounded_ lets gravity act, and the upward speed makes followGround skip its ground
    // search, so the jump does not end on the floor it left.
    verticalSpeed_ = upSpeed;
    grounded_ = false;
    jumping_ = true;
    airControl_ = airControl;
    jumpPush_ = flat(transform().forward()).normalized() * forwardSpeed;
    takeOffMove_ = moveDir_;
}

void ThirdPersonController::followGround(Vec3& feet, float dt) {
    if (!grounded_) verticalSpeed_ = std::max(verticalSpeed_ - gravity * dt, -maxFallSpeed);
    if (verticalSpeed_ > 0) { // rising: nothing to land on yet
        feet.y += verticalSpeed_ * dt;
        return;
    }
    const float fallTo = feet.y + std::min(verticalSpeed_ * dt, 0.0f);
    // On the ground the search goes groundSnap lower, so walking down steps keeps contact. With a
    // snap of 0.3, a floor 0.2 below is taken at once, while a drop of 0.5 starts a fall.
    const float lowest = std::min(fallTo, grounded_ ? feet.y - groundSnap : fallTo);
    // Starting stepHeight above the feet finds steps up as well: a ledge 0.2 higher is hit from
    // 0.3 above, and the feet rise to it.
    Vec3 origin = feet + Vec3::up() * stepHeight;
    float reach = origin.y - lowest + 1e-3f;
    for (const RaycastHit& h : PhysicsWorld::of(engine()).raycastAll(
             origin, Vec3::down(), reach, obstacleMask, QueryTriggerInteraction::Ignore)) {
        // Unlike in blocks, loose bodies count here, so the character can stand on them.
        if (!h.collider || isOwn(*h.collider)) continue;
        feet.y = h.point.y;
        verticalSpeed_ = 0;
        grounded_ = true;
        return;
    }
    feet.y = fallTo;
    grounded_ = false;
}

} // namespace eng
