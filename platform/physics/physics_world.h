#pragma once
// The engine's physics system: one Bullet world stepped once per fixed step.
// It is created when the first body or collider is enabled
// (engine.systemOrCreate<PhysicsWorld>()).
#include "platform/physics/physics.h"

#include <array>
#include <memory>

namespace eng {

class PhysicsWorld : public EngineSystem {
public:
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    Engine& engine() const { return engine_; }

    // One step of exactly `dt`: Transforms in, simulate, poses out, notify.
    void fixedStep(float dt) override;

    Vec3 gravity() const { return gravity_; }
    void setGravity(Vec3 g);
    void ignoreLayerCollision(int a, int b, bool ignore);
    bool layersCollide(int a, int b) const;

    // Brings Bullet up to date with every Transform (queries do this first).
    void syncTransforms();

    bool raycast(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance,
                 std::uint32_t layerMask, QueryTriggerInteraction triggers);
    std::vector<RaycastHit> raycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                       std::uint32_t layerMask, QueryTriggerInteraction triggers);
    bool sphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance,
                    std::uint32_t layerMask, QueryTriggerInteraction triggers);
    std::vector<Collider*> overlapSphere(Vec3 center, float radius, std::uint32_t layerMask,
                                         QueryTriggerInteraction triggers);

    std::size_t colliderCount() const;
    std::size_t bodyCount() const;

    // Used by the components.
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

    struct Impl;

private:
    Engine& engine_;
    Vec3 gravity_{0, -9.81f, 0};
    std::array<std::uint32_t, 32> layerMatrix_; // bit b of row a: a and b collide
    std::unique_ptr<Impl> impl_;
};

} // namespace eng
