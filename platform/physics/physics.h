#pragma once
// Rigid bodies, colliders, contact and trigger notifications and scene queries.
//
// Bodies and colliders join the physics world when they are enabled on an
// active object and leave it when disabled, deactivated or destroyed. A
// collider belongs to the nearest Rigidbody on its object or above it; the
// solid colliders of one body move as one compound shape. A collider with no
// body is static: it follows its Transform and never moves by itself.
//
// Notifications (after each fixed step, never from inside the solver):
//   1. trigger enter, 2. trigger stay (once per step per collider pair),
//   3. trigger exit, 4. contact begin (onCollisionEnter, once per new pair).
// Within each group pairs go in the order their colliders joined the world.
// Each pair notifies the first collider's side, then the second's; a side is
// the collider's object and, when different, its body's object, and every
// component there is called. Trigger notifications need a Rigidbody on at
// least one side; contacts need a non-kinematic one.
#include "platform/core/engine.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace eng {

class Rigidbody;
class PhysicsWorld;
namespace physics_detail {
struct BodyEntry;
struct ColliderEntry;
} // namespace physics_detail

enum class ForceMode {
    Force,          // continuous force over one step: Δv = F / mass × dt
    Acceleration,   // continuous acceleration over one step: Δv = a × dt
    Impulse,        // at once: Δv = I / mass
    VelocityChange, // at once: Δv = v
};

// Bit flags; combine with |.
enum class RigidbodyConstraints : std::uint32_t {
    None = 0,
    FreezePositionX = 1 << 1,
    FreezePositionY = 1 << 2,
    FreezePositionZ = 1 << 3,
    FreezeRotationX = 1 << 4,
    FreezeRotationY = 1 << 5,
    FreezeRotationZ = 1 << 6,
    FreezePosition = (1 << 1) | (1 << 2) | (1 << 3),
    FreezeRotation = (1 << 4) | (1 << 5) | (1 << 6),
    FreezeAll = FreezePosition | FreezeRotation,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) |
                                             static_cast<std::uint32_t>(b));
}
constexpr bool hasFlag(RigidbodyConstraints set, RigidbodyConstraints f) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(f)) ==
           static_cast<std::uint32_t>(f);
}
template <> struct EnumNames<RigidbodyConstraints> {
    static const std::vector<std::pair<RigidbodyConstraints, const char*>>& list();
};

enum class CapsuleDirection { X = 0, Y = 1, Z = 2 };
template <> struct EnumNames<CapsuleDirection> {
    static const std::vector<std::pair<CapsuleDirection, const char*>>& list();
};

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

// An axis-aligned box in world space.
struct Bounds {
    Vec3 center, extents; // extents: half the size
    Vec3 min() const { return center - extents; }
    Vec3 max() const { return center + extents; }
    Vec3 size() const { return extents * 2.0f; }
    bool contains(Vec3 p) const;
};

class Rigidbody : public Component {
public:
    ~Rigidbody() override;

    float mass = 1;
    float drag = 0;            // linear: v ← v / (1 + drag × dt) each step
    float angularDrag = 0.05f; // same for the angular velocity
    bool useGravity = true;
    bool isKinematic = false; // follows its Transform; pushes, is not pushed
    RigidbodyConstraints constraints = RigidbodyConstraints::None;

    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    Vec3 angularVelocity() const; // radians per second, world axes
    void setAngularVelocity(Vec3 w);
    // Forces act over the next step; impulses and velocity changes at once.
    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void addTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    bool isSleeping() const;
    void wakeUp();
    void sleep();

    void onEnable() override;
    void onDisable() override;

private:
    friend class PhysicsWorld;
    PhysicsWorld* world_ = nullptr;
    physics_detail::BodyEntry* entry_ = nullptr;
    // What was asked before the world made the body.
    Vec3 pendingVelocity_, pendingAngular_;
    bool hasPendingVelocity_ = false, hasPendingAngular_ = false;
    Vec3 pendingForce_, pendingTorque_;
    bool sleepRequested_ = false;
};

class Collider : public Component {
public:
    ~Collider() override;

    bool isTrigger = false;

    // World-space box around the shape as placed now.
    Bounds bounds() const;
    // The nearest Rigidbody on this object or one above it; null for static colliders.
    Rigidbody* attachedRigidbody() const;

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    enum class Shape { None, Box, Sphere, Capsule };
    // Shape in the collider's local space (before its object's scale).
    struct ShapeDesc {
        Shape shape = Shape::None;
        Vec3 center;
        Vec3 size;        // box
        float radius = 0; // sphere, capsule
        float height = 0; // capsule, end to end
        int axis = 1;     // capsule
    };
    virtual ShapeDesc shapeDesc() const { return {}; }

private:
    friend class PhysicsWorld;
    PhysicsWorld* world_ = nullptr;
    physics_detail::ColliderEntry* entry_ = nullptr;
    // The world's pending trigger exits naming this collider (valid for exitStamp_).
    std::vector<std::uint32_t> exitSlots_;
    std::uint64_t exitStamp_ = 0;
};

class BoxCollider : public Collider {
public:
    Vec3 center;
    Vec3 size{1, 1, 1};
    ShapeDesc shapeDesc() const override;
};

class SphereCollider : public Collider {
public:
    Vec3 center;
    float radius = 0.5f;
    ShapeDesc shapeDesc() const override;
};

class CapsuleCollider : public Collider {
public:
    Vec3 center;
    float radius = 0.5f;
    float height = 2; // end to end, along `direction`
    CapsuleDirection direction = CapsuleDirection::Y;
    ShapeDesc shapeDesc() const override;
};

struct ContactPoint {
    Vec3 point;
    Vec3 normal; // from the other collider toward this one
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

// A contact as one side sees it; valid only during onCollisionEnter.
struct Collision {
    Collider* collider = nullptr; // the other collider
    GameObject* gameObject = nullptr;
    Rigidbody* rigidbody = nullptr; // the other collider's body, if any
    Vec3 relativeVelocity;          // other's velocity minus this one's, just before contact
    std::vector<ContactPoint> contacts;
};

struct RaycastHit {
    Vec3 point;
    Vec3 normal;
    float distance = 0;
    Collider* collider = nullptr;
    Transform* transform = nullptr;
    Rigidbody* rigidbody = nullptr;
};

// The engine's physics system: one Bullet world stepped once per fixed step,
// with the scene queries and their settings. Each engine has its own.
class PhysicsWorld : public EngineSystem {
public:
    static constexpr float Infinity = std::numeric_limits<float>::infinity();
    static constexpr std::uint32_t AllLayers = 0xFFFFFFFFu;
    static constexpr std::uint32_t IgnoreRaycastLayer = 1u << 2;
    static constexpr std::uint32_t DefaultRaycastLayers = ~IgnoreRaycastLayer;

    // The engine's world, made on first use.
    static PhysicsWorld& of(Engine& engine);

    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    Engine& engine() const { return engine_; }

    // Whether queries report trigger colliders when asked with UseGlobal.
    bool queriesHitTriggers = true;
    // Queries first look for bodies and colliders placed, moved, enabled or
    // disabled since the last step (layers and trigger flags are always read
    // live; resized shapes count from the next step). When nothing moved the
    // look is one comparison; code casting many rays at once may still turn
    // it off and call syncTransforms() once before them.
    bool autoSyncTransforms = true;

    // The nearest collider the ray enters within maxDistance (at most 10 km).
    // A collider the ray starts inside of, or on the surface of, is not
    // reported; a null or non-finite direction or origin finds nothing.
    bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = Infinity,
                 std::uint32_t layerMask = DefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    bool raycast(Vec3 origin, Vec3 direction, float maxDistance = Infinity,
                 std::uint32_t layerMask = DefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every collider the ray meets, nearest first.
    std::vector<RaycastHit>
    raycastAll(Vec3 origin, Vec3 direction, float maxDistance = Infinity,
               std::uint32_t layerMask = DefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    bool sphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit,
                    float maxDistance = Infinity, std::uint32_t layerMask = DefaultRaycastLayers,
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    std::vector<Collider*>
    overlapSphere(Vec3 center, float radius, std::uint32_t layerMask = AllLayers,
                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    Vec3 gravity() const { return gravity_; }
    void setGravity(Vec3 g);
    void ignoreLayerCollision(int a, int b, bool ignore = true);
    bool getIgnoreLayerCollision(int a, int b) const { return !layersCollide(a, b); }
    bool layersCollide(int a, int b) const;

    // Brings Bullet up to date with every Transform now.
    void syncTransforms();

    // One step of exactly `dt`: Transforms in, simulate, poses out, notify.
    void fixedStep(float dt) override;

    std::size_t colliderCount() const;
    std::size_t bodyCount() const;

    // What the inspector's physics view draws, kept only while recordDebug is
    // on: the touching contact points of the last step, and the last queries
    // (rays and sphere casts, to their hit or their full length).
    struct DebugContact {
        Vec3 point, normal;
    };
    struct DebugQuery {
        Vec3 origin, end;
        float radius = 0; // 0 for a ray
        bool hit = false;
    };
    static constexpr std::size_t kDebugQueries = 64;
    bool recordDebug = false;
    const std::vector<DebugContact>& recentContacts() const { return debugContacts_; }
    // Oldest first.
    std::vector<DebugQuery> recentQueries() const;

    struct Impl;

private:
    friend class Rigidbody;
    friend class Collider;
    void addBody(Rigidbody& rb);
    void removeBody(Rigidbody& rb);
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void colliderDestroyed(Collider& c);
    void forgetBody(Rigidbody& rb);
    void forgetCollider(Collider& c);
    void applyVelocity(Rigidbody& rb);
    void applyForce(Rigidbody& rb, Vec3 f, ForceMode mode, bool torque);
    Vec3 bodyVelocity(const Rigidbody& rb, bool angular) const;
    bool bodySleeping(const Rigidbody& rb) const;
    void setBodyAwake(Rigidbody& rb, bool awake);
    bool castRay(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance,
                 std::uint32_t layerMask, QueryTriggerInteraction triggers);

    void noteQuery(Vec3 origin, Vec3 end, float radius, bool hit);
    Engine& engine_;
    std::vector<DebugContact> debugContacts_;
    std::vector<DebugQuery> debugQueries_; // a ring of kDebugQueries
    std::size_t debugNext_ = 0;
    Vec3 gravity_{0, -9.81f, 0};
    std::array<std::uint32_t, 32> layerMatrix_; // bit b of row a: a and b collide
    std::unique_ptr<Impl> impl_;
};

} // namespace eng
