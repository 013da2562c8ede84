/*
 * Connects the physics components to PhysicsWorld and describes their shapes and fields. Enabling
 * a component hands it to the world, and the disable and destructor hooks take it out again if it
 * has a world. Rigidbody calls go straight to the world once entry_ is set; until then velocities,
 * forces and sleep requests collect in the pending members. Colliders differ only in the ShapeDesc
 * they return, which bounds() turns into a world-space box.
 */
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/physics/physics.h"

#include <cmath>

namespace eng {

const std::vector<std::pair<RigidbodyConstraints, const char*>>&
EnumNames<RigidbodyConstraints>::list() {
    using C = RigidbodyConstraints;
    // Built once, on the first call, and shared by later callers. The last entry is a combined
    // value, 4 | 112 = 116; other mixtures of flags have no name in this table.
    static const std::vector<std::pair<C, const char*>> names = {
        {C::None, "None"},
        {C::FreezePositionX, "FreezePositionX"},
        {C::FreezePositionY, "FreezePositionY"},
        {C::FreezePositionZ, "FreezePositionZ"},
        {C::FreezeRotationX, "FreezeRotationX"},
        {C::FreezeRotationY, "FreezeRotationY"},
        {C::FreezeRotationZ, "FreezeRotationZ"},
        {C::FreezePosition, "FreezePosition"},
        {C::FreezeRotation, "FreezeRotation"},
        {C::FreezeAll, "FreezeAll"},
        {C::FreezePositionY | C::FreezeRotation, "FreezePositionYAndRotation"},
    };
    return names;
}

const std::vector<std::pair<CapsuleDirection, const char*>>& EnumNames<CapsuleDirection>::list() {
    static const std::vector<std::pair<CapsuleDirection, const char*>> names = {
        {CapsuleDirection::X, "X"}, {CapsuleDirection::Y, "Y"}, {CapsuleDirection::Z, "Z"}};
    return names;
}

bool Bounds::contains(Vec3 p) const {
    // Points on a face count as inside. A negative extent puts lo above hi on that axis, so
    // nothing is contained.
    Vec3 lo = min(), hi = max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// ---------------------------------------------------------------- Rigidbody

Rigidbody::~Rigidbody() {
    if (world_) world_->forgetBody(*this);
}

void Rigidbody::onEnable() {
    PhysicsWorld::of(engine()).addBody(*this);
}

void Rigidbody::onDisable() {
    if (world_) world_->removeBody(*this);
}

Vec3 Rigidbody::velocity() const {
    // A non-null entry_ implies a non-null world_, which is why world_ is not tested separately
    // here or in the methods below.
    if (entry_) return world_->bodyVelocity(*this, false);
    return hasPendingVelocity_ ? pendingVelocity_ : Vec3{};
}

void Rigidbody::setVelocity(Vec3 v) {
    // Stored even when the body exists: applyVelocity receives only the component, so the new
    // value has to be in the pending members before the call.
    pendingVelocity_ = v;
    hasPendingVelocity_ = true;
    if (entry_) world_->applyVelocity(*this);
}

Vec3 Rigidbody::angularVelocity() const {
    if (entry_) return world_->bodyVelocity(*this, true);
    return hasPendingAngular_ ? pendingAngular_ : Vec3{};
}

void Rigidbody::setAngularVelocity(Vec3 w) {
    pendingAngular_ = w;
    hasPendingAngular_ = true;
    if (entry_) world_->applyVelocity(*this);
}

void Rigidbody::addForce(Vec3 f, ForceMode mode) {
    if (entry_) {
        world_->applyForce(*this, f, mode, false);
        return;
    }
    // No body yet (added this frame): keep it for the first step.
    float m = mass > 1e-7f ? mass : 1e-7f;
    // With mass 2, an acceleration of 3 adds 6 to the pending force, and an impulse of 10 adds 5
    // to the pending velocity. The floor on m keeps a zero or negative mass from dividing by zero
    // or flipping the sign.
    switch (mode) {
    case ForceMode::Force:
        pendingForce_ += f;
        break;
    case ForceMode::Acceleration:
        pendingForce_ += f * m;
        break;
    case ForceMode::Impulse:
        // Without an entry, velocity() returns the pending value or zero, so repeated calls add up
        // instead of replacing each other.
        pendingVelocity_ = velocity() + f / m;
        hasPendingVelocity_ = true;
        break;
    case ForceMode::VelocityChange:
        pendingVelocity_ = velocity() + f;
        hasPendingVelocity_ = true;
        break;
    }
}

void Rigidbody::addTorque(Vec3 t, ForceMode mode) {
    if (entry_) {
        world_->applyForce(*this, t, mode, true);
        return;
    }
    switch (mode) {
    case ForceMode::Force:
    case ForceMode::Acceleration:
        pendingTorque_ += t;
        break;
    case ForceMode::Impulse:
    case ForceMode::VelocityChange:
        // angularVelocity() reads back the pending spin here, so successive calls accumulate.
        pendingAngular_ = angularVelocity() + t;
        hasPendingAngular_ = true;
        break;
    }
}

bool Rigidbody::isSleeping() const {
    return entry_ ? world_->bodySleeping(*this) : sleepRequested_;
}

void Rigidbody::wakeUp() {
    sleepRequested_ = false;
    if (entry_) world_->setBodyAwake(*this, true);
}

void Rigidbody::sleep() {
    // Remembered as well as applied, so isSleeping() answers correctly before a body exists;
    // wakeUp() clears it.
    sleepRequested_ = true;
    if (entry_) world_->setBodyAwake(*this, false);
}

GAME_COMPONENT(Rigidbody) {
    t.field("mass", &Rigidbody::mass)
        .field("drag", &Rigidbody::drag)
        .field("angularDrag", &Rigidbody::angularDrag)
        .field("useGravity", &Rigidbody::useGravity)
        .field("isKinematic", &Rigidbody::isKinematic)
        .field("constraints", &Rigidbody::constraints);
}

// ---------------------------------------------------------------- Collider

Collider::~Collider() {
    // The derived collider is already destroyed at this point, so a virtual shapeDesc() call would
    // reach the base version and yield Shape::None.
    if (world_) world_->forgetCollider(*this);
}

void Collider::onEnable() {
    PhysicsWorld::of(engine()).addCollider(*this);
}

void Collider::onDisable() {
    if (world_) world_->removeCollider(*this);
}

void Collider::onDestroy() {
    if (world_) world_->colliderDestroyed(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
    // Looked up on every call rather than cached, so a change of parent or an added body shows at
    // once.
    return gameObject().getComponentInParent<Rigidbody>();
}

Bounds Collider::bounds() const {
    ShapeDesc d = shapeDesc();
    const Mat4& m = transform().localToWorld();
    Bounds b;
    b.center = m.transformPoint(d.center);
    // Columns of the rotation-and-scale part.
    Vec3 ax{m.m[0], m.m[1], m.m[2]}, ay{m.m[4], m.m[5], m.m[6]}, az{m.m[8], m.m[9], m.m[10]};
    auto absv = [](Vec3 v) { return Vec3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; };
    switch (d.shape) {
    case Shape::Box:
        // Each half edge is projected onto the world axes and the absolute parts are summed. A 2 x
        // 2 x 2 box turned 45 degrees about Y gets extents of about (1.41, 1, 1.41).
        b.extents = absv(ax) * (std::fabs(d.size.x) * 0.5f) +
                    absv(ay) * (std::fabs(d.size.y) * 0.5f) +
                    absv(az) * (std::fabs(d.size.z) * 0.5f);
        break;
    case Shape::Sphere: {
        // A sphere stays a sphere under uneven scale, sized by the largest axis: radius 0.5 at
        // scale (1, 2, 3) gives 1.5.
        float s = std::max({ax.length(), ay.length(), az.length()});
        float r = std::fabs(d.radius) * s;
        b.extents = {r, r, r};
        break;
    }
    case Shape::Capsule: {
        Vec3 axes[3] = {ax, ay, az};
        float along = axes[d.axis].length();
        float across = std::max(axes[(d.axis + 1) % 3].length(), axes[(d.axis + 2) % 3].length());
        float r = std::fabs(d.radius) * across;
        // Half the straight part, without the caps. Radius 0.5 and height 2 along Y at scale (1,
        // 2, 1) give 2 - 0.5 = 1.5, so the Y extent is 2. A height below the diameter clamps to 0,
        // leaving a sphere.
        float half = std::max(std::fabs(d.height) * along * 0.5f - r, 0.0f);
        Vec3 dir = axes[d.axis].normalized() * half;
        b.extents = absv(dir) + Vec3{r, r, r};
        break;
    }
    case Shape::None:
        break;
    }
    return b;
}

Collider::ShapeDesc BoxCollider::shapeDesc() const {
    ShapeDesc d;
    d.shape = Shape::Box;
    d.center = center;
    d.size = size;
    return d;
}

Collider::ShapeDesc SphereCollider::shapeDesc() const {
    ShapeDesc d;
    d.shape = Shape::Sphere;
    d.center = center;
    d.radius = radius;
    return d;
}

Collider::ShapeDesc CapsuleCollider::shapeDesc() const {
    ShapeDesc d;
    d.shape = Shape::Capsule;
    d.center = center;
    d.radius = radius;
    d.height = height;
    // bounds() uses this number to index the matrix columns, so the enum must keep X, Y, Z as 0,
    // 1, 2.
    d.axis = static_cast<int>(direction);
    return d;
}

GAME_COMPONENT(Collider) {
    t.field("isTrigger", &Collider::isTrigger);
}

GAME_COMPONENT(BoxCollider) {
    t.base<Collider>().field("center", &BoxCollider::center).field("size", &BoxCollider::size);
}

GAME_COMPONENT(SphereCollider) {
    t.base<Collider>()
        .field("center", &SphereCollider::center)
        .field("radius", &SphereCollider::radius);
}

GAME_COMPONENT(CapsuleCollider) {
    t.base<Collider>()
        .field("center", &CapsuleCollider::center)
        .field("radius", &CapsuleCollider::radius)
        .field("height", &CapsuleCollider::height)
        .field("direction", &CapsuleCollider::direction);
}

} // namespace eng
