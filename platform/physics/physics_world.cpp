#include "platform/core/log.h"
#include "platform/core/pool.h"
#include "platform/physics/physics.h"
#include "platform/physics/ray_index.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace eng {

namespace physics_detail {

enum class Kind { Collider = 1, Body = 2 };

// Bullet's objects and shapes, and the entries, come from the scene's pool:
// made together they lie together, so a step, a teardown and a batch that
// leaves read them in turn, and freeing one is a push on a list.
struct PoolDelete {
    std::size_t size = 0;
    template <class T> void operator()(T* p) const noexcept {
        p->~T();
        pool::release(p, size);
    }
};
template <class T> using Pooled = std::unique_ptr<T, PoolDelete>;
template <class T, class... A> Pooled<T> makePooled(A&&... args) {
    return Pooled<T>(new (pool::allocate(sizeof(T))) T(std::forward<A>(args)...),
                     PoolDelete{sizeof(T)});
}
using ShapePtr = Pooled<btCollisionShape>;

// The world matrix last seen, and the transform's version then: an unchanged
// version answers without reading the matrix.
struct PoseCache {
    float m[16] = {};
    std::uint64_t version = ~std::uint64_t{0};
};

struct ColliderEntry {
    static void* operator new(std::size_t size) { return pool::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { pool::release(p, size); }
    // Read by every query: kept together at the front.
    const Transform* tr = nullptr;
    btCollisionObject* standalone = nullptr; // obj.get()
    PoseCache mat;
    Collider* c = nullptr;
    std::uint32_t order = 0; // join order: sorts pairs and notifications
    BodyEntry* owner = nullptr;
    bool attached = false;
    // Standalone (static, or a trigger) colliders have their own object.
    Pooled<btCollisionObject> obj;
    ShapePtr shape;
    int child = -1; // index in the owner's compound
    Collider::ShapeDesc desc;
    Vec3 scale{1, 1, 1};
    bool trigger = false;
    int layer = 0;
    btTransform childLocal = btTransform::getIdentity();
    // Where it sits: in the world's list, in its owner's members and solids.
    std::size_t slot = 0;
    std::size_t memberSlot = 0;
    std::size_t solidSlot = 0;
    // The colliders it has a live pair with, so leaving costs its own pairs only.
    std::vector<ColliderEntry*> partners;
    int joinSlot = -1; // its standalone object's place among those waiting to join Bullet
};

struct BodyEntry {
    static void* operator new(std::size_t size) { return pool::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { pool::release(p, size); }
    Rigidbody* rb = nullptr;
    Pooled<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    btDefaultMotionState motion;
    // Compound children, in order; a collider that left is null until the rebuild,
    // so the indices in live contact points keep meaning the same children.
    std::vector<ColliderEntry*> solids;
    // Every collider attached to it, solid or riding trigger, in no order.
    std::vector<ColliderEntry*> members;
    std::size_t slot = 0;                          // in the world's list
    std::vector<physics_detail::ShapePtr> retired; // shapes the compound still holds
    bool bare = false; // the single solid's own shape is the body's shape
    bool compoundDirty = true;
    bool inWorld = false;
    bool pending = false; // counted in the world's pendingBodies
    // Settings as last applied.
    float mass = -1, drag = -1, angularDrag = -1, dampingDt = -1;
    bool kinematic = false, gravity = true;
    RigidbodyConstraints constraints = RigidbodyConstraints::None;
    int layer = 0;
    int depth = 0;
    Vec3 preVelocity;
    PoseCache mat;
    int joinSlot = -1; // its place among the objects waiting to join Bullet
};

// Bullet finds a leaving body by a linear search of its moving bodies; this
// world keeps each body's place there (user index 3) and swaps it out.
class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    void addRigidBody(btRigidBody* body, int group, int mask) override {
        int before = m_nonStaticRigidBodies.size();
        btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
        body->setUserIndex3(m_nonStaticRigidBodies.size() > before ? before : -1);
    }

    void removeRigidBody(btRigidBody* body) override {
        int i = body->getUserIndex3();
        if (i < 0 || i >= m_nonStaticRigidBodies.size() || m_nonStaticRigidBodies[i] != body) {
            btDiscreteDynamicsWorld::removeRigidBody(body);
            return;
        }
        int last = m_nonStaticRigidBodies.size() - 1;
        m_nonStaticRigidBodies.swap(i, last);
        m_nonStaticRigidBodies[i]->setUserIndex3(i);
        m_nonStaticRigidBodies.pop_back();
        body->setUserIndex3(-1);
        btCollisionWorld::removeCollisionObject(body);
    }

    // The last `n` objects added take the order given (the same objects), in
    // the object list and among the moving bodies: each step walks these lists,
    // and in the order the objects were made that walk reads memory in turn.
    void reorderAdded(btCollisionObject* const* inOrder, int n) {
        int at = m_collisionObjects.size() - n;
        int moving = 0;
        for (int i = 0; i < n; ++i) {
            m_collisionObjects[at + i] = inOrder[i];
            inOrder[i]->setWorldArrayIndex(at + i);
            if (auto* rb = btRigidBody::upcast(inOrder[i]); rb && rb->getUserIndex3() >= 0)
                ++moving;
        }
        int slot = m_nonStaticRigidBodies.size() - moving;
        for (int i = 0; i < n; ++i)
            if (auto* rb = btRigidBody::upcast(inOrder[i]); rb && rb->getUserIndex3() >= 0) {
                m_nonStaticRigidBodies[slot] = rb;
                rb->setUserIndex3(slot++);
            }
    }
};

// Bullet looks through every pair for each object that leaves, twice. A batch
// that leaves together has its pairs dropped in one pass instead, after which
// those looks are skipped.
class PairCache : public btHashedOverlappingPairCache {
public:
    bool batchCleaned = false;
    void cleanProxyFromPairs(btBroadphaseProxy* p, btDispatcher* d) override {
        if (!batchCleaned) btHashedOverlappingPairCache::cleanProxyFromPairs(p, d);
    }
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* p, btDispatcher* d) override {
        if (!batchCleaned)
            btHashedOverlappingPairCache::removeOverlappingPairsContainingProxy(p, d);
    }
};

} // namespace physics_detail

using physics_detail::BodyEntry;
using physics_detail::ColliderEntry;
using physics_detail::Kind;

namespace {

btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion bt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Quat fromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}

btTransform poseOf(const Transform& t) {
    return btTransform(bt(t.rotation().normalized()), bt(t.position()));
}

// The collider's shape frame: its object's pose moved to the (scaled) centre.
btTransform colliderPose(const Collider& c, const Collider::ShapeDesc& d) {
    const Transform& t = c.transform();
    return btTransform(bt(t.rotation().normalized()), bt(t.transformPoint(d.center)));
}

bool sameMatrix(const Transform& t, const physics_detail::PoseCache& cached) {
    if (t.version() == cached.version) return true;
    return std::memcmp(t.localToWorld().m, cached.m, sizeof(float) * 16) == 0;
}
void storeMatrix(const Transform& t, physics_detail::PoseCache& cached) {
    std::memcpy(cached.m, t.localToWorld().m, sizeof(float) * 16);
    cached.version = t.version();
}

bool sameDesc(const Collider::ShapeDesc& a, const Collider::ShapeDesc& b) {
    return a.shape == b.shape && a.center == b.center && a.size == b.size && a.radius == b.radius &&
           a.height == b.height && a.axis == b.axis;
}

Vec3 absScale(Vec3 s) {
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}

float axisOf(Vec3 v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

physics_detail::ShapePtr makeShape(const Collider::ShapeDesc& d, Vec3 scale) {
    Vec3 s = absScale(scale);
    switch (d.shape) {
    case Collider::Shape::Box: {
        btVector3 half(std::fabs(d.size.x) * s.x * 0.5f, std::fabs(d.size.y) * s.y * 0.5f,
                       std::fabs(d.size.z) * s.z * 0.5f);
        float smallest = std::min({half.x(), half.y(), half.z()});
        auto box = physics_detail::makePooled<btBoxShape>(half);
        // The box keeps its full size; the margin just must fit inside it.
        box->setMargin(std::clamp(smallest * 0.5f, 0.0005f, 0.04f));
        return box;
    }
    case Collider::Shape::Sphere: {
        float r = std::fabs(d.radius) * std::max({s.x, s.y, s.z});
        return physics_detail::makePooled<btSphereShape>(std::max(r, 1e-4f));
    }
    case Collider::Shape::Capsule: {
        float along = axisOf(s, d.axis);
        float across = std::max(axisOf(s, (d.axis + 1) % 3), axisOf(s, (d.axis + 2) % 3));
        float r = std::max(std::fabs(d.radius) * across, 1e-4f);
        float cyl = std::max(std::fabs(d.height) * along - 2 * r, 0.0f);
        if (d.axis == 0) return physics_detail::makePooled<btCapsuleShapeX>(r, cyl);
        if (d.axis == 2) return physics_detail::makePooled<btCapsuleShapeZ>(r, cyl);
        return physics_detail::makePooled<btCapsuleShape>(r, cyl);
    }
    case Collider::Shape::None:
        break;
    }
    return nullptr;
}

float shapeVolume(const btCollisionShape& s) {
    btVector3 lo, hi;
    s.getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 e = hi - lo;
    return std::max(e.x() * e.y() * e.z(), 1e-9f);
}

float smallestExtent(const btCollisionShape& s) {
    btVector3 lo, hi;
    s.getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 e = hi - lo;
    return std::min({e.x(), e.y(), e.z()});
}

// Sleep once slower than these for two seconds.
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 0.1f;
constexpr float kFriction = 0.6f;
// Rays end this far away, however long they were asked to be.
constexpr float kMaxRay = 10000.0f;

} // namespace

// ---------------------------------------------------------------- Impl

struct PhysicsWorld::Impl {
    struct Filter : btOverlapFilterCallback {
        Impl* impl = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            return impl->shouldPair(static_cast<const btCollisionObject*>(p0->m_clientObject),
                                    static_cast<const btCollisionObject*>(p1->m_clientObject));
        }
    };

    // Contact points found after a step, between two colliders: one point of
    // a manifold, or all of them when each side is a single collider.
    struct Record {
        std::uint64_t key;
        std::uint32_t seq;
        ColliderEntry* a; // the collider that joined first
        ColliderEntry* b;
        const btPersistentManifold* m;
        int point; // kAllPoints for the whole manifold
        bool aOnBody0;
        bool touching; // of a single point
    };
    static constexpr int kAllPoints = -1;
    // Calls f(point) for each contact point of the record.
    template <class F> static void eachPoint(const Record& r, F&& f) {
        if (r.point != kAllPoints) {
            f(r.m->getContactPoint(r.point));
            return;
        }
        for (int j = 0; j < r.m->getNumContacts(); ++j)
            f(r.m->getContactPoint(j));
    }
    static bool touches(const Record& r) {
        if (r.point != kAllPoints) return r.touching;
        for (int j = 0; j < r.m->getNumContacts(); ++j)
            if (r.m->getContactPoint(j).getDistance() <= 0.0f) return true;
        return false;
    }
    struct Pair {
        std::uint64_t key;
        ColliderEntry* a;
        ColliderEntry* b;
        bool trigger;
    };
    struct PendingExit {
        Ref<Collider> a, b;
        bool delivered;
    };
    enum class EventKind { Enter, Stay, Exit, Contact };
    struct Event {
        EventKind kind;
        Ref<Collider> a, b;
        Collision forA, forB;
    };

    explicit Impl(PhysicsWorld& w)
        : self(w), dispatcher(&config), broadphase(&pairCache),
          world(&dispatcher, &broadphase, &solver, &config) {
        filter.impl = this;
        world.getPairCache()->setOverlapFilterCallback(&filter);
        world.setForceUpdateAllAabbs(false);
        world.getSolverInfo().m_splitImpulse = 1;
    }

    ~Impl() {
        for (auto& ce : colliders) {
            if (!ce) continue;
            if (ce->obj && ce->joinSlot < 0) queueLeave(*ce->obj);
            ce->c->entry_ = nullptr;
            ce->c->world_ = nullptr;
        }
        for (auto& be : bodies) {
            if (!be) continue;
            if (be->inWorld) queueLeave(*be->body);
            be->rb->entry_ = nullptr;
            be->rb->world_ = nullptr;
        }
        leavePending();
    }

    PhysicsWorld& self;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    physics_detail::PairCache pairCache;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    physics_detail::DynamicsWorld world;
    btEmptyShape emptyShape;
    Filter filter;

    // Entries that leave become null until the next look (compact()), so a
    // removal never shifts the lists.
    std::vector<std::unique_ptr<BodyEntry>> bodies;        // parents before children
    std::vector<std::unique_ptr<ColliderEntry>> colliders; // join order
    std::size_t deadBodies = 0, deadColliders = 0;
    std::uint32_t nextOrder = 1;
    bool topologyDirty = false;
    std::uint64_t syncedStamp = ~std::uint64_t{0}; // Transform::latestVersion() at the last sync

    // Bodies waiting to join Bullet or for their compound to be rebuilt,
    // counted as they change, so a query with none pending looks at none.
    std::size_t pendingBodies = 0;
    void refreshPending(BodyEntry& be) {
        const bool now = !be.inWorld || be.compoundDirty;
        if (now == be.pending) return;
        be.pending = now;
        if (now)
            ++pendingBodies;
        else
            --pendingBodies;
    }
    bool anyBodyPending() const { return pendingBodies != 0; }

    // Drops the null slots left by removals, keeping the order of the rest.
    template <class Entry>
    static void compactList(std::vector<std::unique_ptr<Entry>>& list, std::size_t& dead) {
        if (dead == 0) return;
        std::erase(list, nullptr);
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i]->slot = i;
        dead = 0;
    }
    void compact() {
        compactList(colliders, deadColliders);
        compactList(bodies, deadBodies);
    }
    bool bodyOrderDirty = false;

    std::vector<Pair> pairs; // by key
    std::vector<PendingExit> pendingExits;
    std::uint64_t exitStamp = 1; // tells colliders' slot lists from older ones
    std::vector<Record> records;
    std::vector<Event> events;
    std::vector<Pair> nextPairs;
    std::vector<Event> enterEvents, stayEvents, exitEvents, contactEvents;

    // ------------------------------------------------ classification

    // The collider behind every point on the object, or null when that
    // depends on the point (a compound) or there is none.
    static ColliderEntry* soleColliderOf(const btCollisionObject* o) {
        if (o->getUserIndex() == static_cast<int>(Kind::Collider))
            return static_cast<ColliderEntry*>(o->getUserPointer());
        if (o->getUserIndex() != static_cast<int>(Kind::Body)) return nullptr;
        auto* be = static_cast<BodyEntry*>(o->getUserPointer());
        return be->bare && !be->solids.empty() ? be->solids[0] : nullptr;
    }

    ColliderEntry* colliderOf(const btCollisionObject* o, int index) const {
        if (o->getUserIndex() == static_cast<int>(Kind::Collider))
            return static_cast<ColliderEntry*>(o->getUserPointer());
        if (o->getUserIndex() != static_cast<int>(Kind::Body)) return nullptr;
        auto* be = static_cast<BodyEntry*>(o->getUserPointer());
        if (be->bare) return be->solids.empty() ? nullptr : be->solids[0];
        if (index >= 0 && index < static_cast<int>(be->solids.size()))
            return be->solids[static_cast<std::size_t>(index)];
        return nullptr;
    }

    // Pair admission runs for every pair the broadphase finds, so each object
    // carries what it needs in one word (its user index 2), set when it joins
    // Bullet; anything that changes these re-adds the object.
    static constexpr int kLayerBits = 63; // layer + 1; 0 for a layer out of range
    static constexpr int kTriggerBit = 1 << 6;
    static constexpr int kEmptyBit = 1 << 7;   // a body with no solid collider
    static constexpr int kOwnedBit = 1 << 8;   // a body, or a collider riding one
    static constexpr int kDynamicBit = 1 << 9; // a body that is not kinematic
    static int layerBits(int layer) { return layer >= 0 && layer <= 31 ? layer + 1 : 0; }
    static int admissionOf(const BodyEntry& be) {
        return layerBits(be.layer) | kOwnedBit | (be.solids.empty() ? kEmptyBit : 0) |
               (be.kinematic ? 0 : kDynamicBit);
    }
    static int admissionOf(const ColliderEntry& ce) {
        return layerBits(ce.layer) | (ce.trigger ? kTriggerBit : 0) | (ce.owner ? kOwnedBit : 0);
    }
    static const BodyEntry* ownerOf(const btCollisionObject* o) {
        if (o->getUserIndex() == static_cast<int>(Kind::Body))
            return static_cast<const BodyEntry*>(o->getUserPointer());
        return static_cast<const ColliderEntry*>(o->getUserPointer())->owner;
    }

    bool shouldPair(const btCollisionObject* o0, const btCollisionObject* o1) const {
        int f0 = o0->getUserIndex2(), f1 = o1->getUserIndex2();
        if (f0 < 0 || f1 < 0 || ((f0 | f1) & kEmptyBit)) return false; // not ours, or empty
        if (!self.layersCollide((f0 & kLayerBits) - 1, (f1 & kLayerBits) - 1)) return false;
        if ((f0 & f1 & kOwnedBit) && ownerOf(o0) == ownerOf(o1)) return false;
        if ((f0 | f1) & kTriggerBit) return ((f0 | f1) & kOwnedBit) != 0;
        return ((f0 | f1) & kDynamicBit) != 0;
    }

    // ------------------------------------------------ structure

    static BodyEntry* registeredBodyAbove(const Collider& c) {
        for (GameObject* o = &c.gameObject(); o; o = o->parent())
            for (const auto& comp : o->components())
                if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->entry_)
                    return rb->entry_;
        return nullptr;
    }

    // Wakes the bodies near a static collider that moves or goes: what slept on
    // it must fall.
    void wakeAround(const btCollisionObject& o) {
        struct Waker : btBroadphaseAabbCallback {
            bool process(const btBroadphaseProxy* p) override {
                auto* obj = static_cast<btCollisionObject*>(p->m_clientObject);
                if (auto* rb = btRigidBody::upcast(obj); rb && !rb->isStaticOrKinematicObject())
                    rb->activate(true);
                return true;
            }
        } waker;
        btVector3 lo, hi;
        o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
        btVector3 pad(0.05f, 0.05f, 0.05f);
        broadphase.aabbTest(lo - pad, hi + pad, waker);
    }

    void detach(ColliderEntry& ce) {
        if (!ce.attached) return;
        ++(ce.owner ? rayMovingLayout : rayStaticLayout);
        if (ce.obj) {
            if (!ce.owner) wakeAround(*ce.obj);
            if (ce.joinSlot >= 0) {
                cancelJoin(ce.joinSlot);
                ce.obj.reset();
            } else {
                queueLeave(*ce.obj);
                leftObjects.push_back({std::move(ce.obj), std::move(ce.shape)});
            }
            ce.standalone = nullptr;
        }
        if (ce.owner && !ce.trigger && ce.shape) { // a solid part of its body
            ce.owner->solids[ce.solidSlot] = nullptr;
            ce.owner->compoundDirty = true;
            refreshPending(*ce.owner);
            ce.owner->retired.push_back(std::move(ce.shape));
        }
        if (ce.owner) {
            auto& members = ce.owner->members;
            members[ce.memberSlot] = members.back();
            members[ce.memberSlot]->memberSlot = ce.memberSlot;
            members.pop_back();
        }
        ce.shape.reset();
        ce.child = -1;
        ce.owner = nullptr;
        ce.attached = false;
    }

    void placeStandalone(ColliderEntry& ce) {
        ce.obj->setWorldTransform(colliderPose(*ce.c, ce.desc));
        storeMatrix(ce.c->transform(), ce.mat);
    }

    void moveStandalone(ColliderEntry& ce) {
        ++(ce.owner ? rayMovingMoves : rayStaticMoves);
        if (!ce.owner) wakeAround(*ce.standalone);
        placeStandalone(ce);
        if (ce.joinSlot >= 0) return; // Bullet reads its box when it joins
        world.updateSingleAabb(ce.standalone);
        if (!ce.owner) wakeAround(*ce.standalone);
    }

    void attach(ColliderEntry& ce, BodyEntry* owner) {
        ++(owner ? rayMovingLayout : rayStaticLayout);
        ce.desc = ce.c->shapeDesc();
        ce.scale = ce.c->transform().lossyScale();
        ce.trigger = ce.c->isTrigger;
        ce.layer = ce.c->gameObject().layer;
        ce.owner = owner;
        ce.attached = true;
        ce.tr = &ce.c->transform();
        if (owner) {
            ce.memberSlot = owner->members.size();
            owner->members.push_back(&ce);
        }
        ce.shape = makeShape(ce.desc, ce.scale);
        if (!ce.shape) return; // a bare Collider has nothing to collide with
        if (owner && !ce.trigger) {
            ce.solidSlot = owner->solids.size();
            owner->solids.push_back(&ce);
            owner->compoundDirty = true;
            refreshPending(*owner);
            storeMatrix(ce.c->transform(), ce.mat);
            return;
        }
        ce.obj = physics_detail::makePooled<btCollisionObject>();
        ce.standalone = ce.obj.get();
        ce.obj->setCollisionShape(ce.shape.get());
        ce.obj->setUserPointer(&ce);
        ce.obj->setUserIndex(static_cast<int>(Kind::Collider));
        ce.obj->setFriction(kFriction);
        int flags = 0;
        if (ce.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (owner) {
            // A trigger riding on a body: moved with it, never simulated.
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            ce.obj->setActivationState(DISABLE_DEACTIVATION);
        } else {
            flags |= btCollisionObject::CF_STATIC_OBJECT;
        }
        ce.obj->setCollisionFlags(flags);
        // Static objects never wake a pair on their own (as Bullet's static bodies).
        if (!owner) ce.obj->setActivationState(ISLAND_SLEEPING);
        placeStandalone(ce);
        ce.obj->setUserIndex2(admissionOf(ce));
        queueJoin(ce.obj.get(), ce.joinSlot);
    }

    // ------------------------------------------------ joining Bullet
    // New objects join Bullet together, at the next step or query. Bullet's
    // broadphase tree takes one leaf at a time, each going down toward its
    // nearest branch: leaves that come in spatial order (a scene written row
    // by row) stack into a chain as deep as there are rows, and every later
    // insertion, removal and pair search walks it. A batch goes into the tree
    // as short runs of neighbours in a scattered (fixed) order of runs: the
    // tree stays about log n + kJoinRun deep, and each run's pieces, made one
    // after the other, lie together in memory for the steps and removals that
    // read them. Bullet's object lists then get the joining order back.
    static constexpr std::size_t kJoinRun = 16;
    std::vector<btCollisionObject*> joining; // null where one left before joining

    void queueJoin(btCollisionObject* o, int& slot) {
        slot = static_cast<int>(joining.size());
        joining.push_back(o);
    }
    void cancelJoin(int& slot) {
        joining[static_cast<std::size_t>(slot)] = nullptr;
        slot = -1;
    }

    // Objects that left wait in Bullet, out of every pair and query, until the
    // next step or query takes them out together.
    static constexpr int kLeaving = -2; // their user index 2
    struct LeftObject {
        physics_detail::Pooled<btCollisionObject> obj;
        physics_detail::ShapePtr shape;
    };
    std::vector<btCollisionObject*> leaving;
    std::vector<std::unique_ptr<BodyEntry>> leftBodies; // what their Bullet bodies use
    std::vector<LeftObject> leftObjects;
    std::vector<const btBroadphaseProxy*> leavingProxies;

    void queueLeave(btCollisionObject& o) {
        o.setUserIndex(0); // no longer names an entry
        o.setUserIndex2(kLeaving);
        reserveLeaving();
        leaving.push_back(&o);
    }
    // A body whose pairs must be admitted afresh (its layer, kinematic flag
    // or compound changed) leaves with the next batch and joins again with
    // the next: its pairs go in the batch's one pass over the pair cache.
    // What its pairs in Bullet still hold (the old compound and the shapes
    // it had) stays until they go.
    std::vector<std::unique_ptr<btCompoundShape>> leftCompounds;
    std::vector<physics_detail::ShapePtr> leftShapes;
    void queueRejoin(BodyEntry& be) {
        be.body->setUserIndex2(kLeaving);
        reserveLeaving();
        leaving.push_back(be.body.get());
        if (be.compoundDirty) {
            if (be.compound) leftCompounds.push_back(std::move(be.compound));
            for (auto& shape : be.retired)
                leftShapes.push_back(std::move(shape));
            be.retired.clear();
        }
        be.inWorld = false;
        refreshPending(be);
    }
    void reserveLeaving() {
        if (leaving.size() == leaving.capacity()) {
            // Room for the whole world at once: these lists grow while a
            // teardown frees memory, and each growth would make the allocator
            // sweep every piece freed meanwhile.
            std::size_t room = std::max(leaving.size() * 2, bodies.size() + colliders.size());
            leaving.reserve(room);
            leftBodies.reserve(room);
            leftObjects.reserve(room);
        }
    }

    void leavePending() {
        if (leaving.empty()) return;
        if (pairCache.getNumOverlappingPairs() > 0) {
            leavingProxies.clear();
            for (btCollisionObject* o : leaving)
                leavingProxies.push_back(o->getBroadphaseHandle());
            std::sort(leavingProxies.begin(), leavingProxies.end());
            struct Drop : btOverlapCallback {
                const std::vector<const btBroadphaseProxy*>* proxies = nullptr;
                bool leaves(const btBroadphaseProxy* p) const {
                    return std::binary_search(proxies->begin(), proxies->end(), p);
                }
                bool processOverlap(btBroadphasePair& pair) override {
                    return leaves(pair.m_pProxy0) || leaves(pair.m_pProxy1);
                }
            } drop;
            drop.proxies = &leavingProxies;
            pairCache.processAllOverlappingPairs(&drop, &dispatcher);
        }
        pairCache.batchCleaned = true;
        for (btCollisionObject* o : leaving)
            if (auto* rb = btRigidBody::upcast(o))
                world.removeRigidBody(rb);
            else
                world.removeCollisionObject(o);
        pairCache.batchCleaned = false;
        leaving.clear();
        leftBodies.clear();
        leftObjects.clear();
        leftCompounds.clear();
        leftShapes.clear();
    }

    void joinPending() {
        if (joining.empty()) return;
        std::erase(joining, nullptr);
        // Runs of kJoinRun in joining order, the runs shuffled (splitmix64: the
        // same order on every platform and library).
        const std::size_t runs = (joining.size() + kJoinRun - 1) / kJoinRun;
        runOrder.resize(runs);
        for (std::size_t i = 0; i < runs; ++i)
            runOrder[i] = i;
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (std::size_t i = runs; i-- > 1;) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            std::swap(runOrder[i], runOrder[z % (i + 1)]);
        }
        std::vector<btCollisionObject*>& order = scattered;
        order.clear();
        for (std::size_t r : runOrder)
            for (std::size_t i = r * kJoinRun; i < std::min(joining.size(), (r + 1) * kJoinRun);
                 ++i)
                order.push_back(joining[i]);
        for (btCollisionObject* o : order) {
            if (o->getUserIndex() == static_cast<int>(Kind::Body)) {
                auto& be = *static_cast<BodyEntry*>(o->getUserPointer());
                btRigidBody& body = *be.body;
                be.joinSlot = -1;
                body.setUserIndex2(admissionOf(be));
                world.addRigidBody(&body, btBroadphaseProxy::DefaultFilter,
                                   btBroadphaseProxy::AllFilter);
                // Bullet gives a joining body the world's gravity.
                body.setGravity(be.gravity ? bt(self.gravity_) : btVector3(0, 0, 0));
                be.inWorld = true;
                refreshPending(be);
                ++rayMovingLayout;
            } else {
                static_cast<ColliderEntry*>(o->getUserPointer())->joinSlot = -1;
                world.addCollisionObject(o, btBroadphaseProxy::DefaultFilter,
                                         btBroadphaseProxy::AllFilter);
            }
        }
        // Only the tree needed the scattered order: Bullet's lists take the joining one.
        world.reorderAdded(joining.data(), static_cast<int>(joining.size()));
        joining.clear();
        order.clear();
    }
    std::vector<btCollisionObject*> scattered;
    std::vector<std::size_t> runOrder;

    // The colliders at and below a new body's object join it now; the rest of
    // the world is looked at once, at the next step or query.
    void resolveBelow(GameObject& top) {
        auto walk = [&](auto& self, GameObject& o) -> void {
            for (const auto& comp : o.components())
                if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->entry_) {
                    ColliderEntry& ce = *c->entry_;
                    BodyEntry* owner = registeredBodyAbove(*c);
                    if (ce.attached && ce.owner == owner && ce.trigger == c->isTrigger) continue;
                    detach(ce);
                    attach(ce, owner);
                }
            for (const auto& ch : o.children())
                self(self, *ch);
        };
        walk(walk, top);
    }

    void resolve() {
        topologyDirty = false;
        compact();
        for (auto& ce : colliders) {
            BodyEntry* owner = registeredBodyAbove(*ce->c);
            if (ce->attached && ce->owner == owner && ce->trigger == ce->c->isTrigger) continue;
            detach(*ce);
            attach(*ce, owner);
        }
        if (bodyOrderDirty) {
            std::stable_sort(bodies.begin(), bodies.end(),
                             [](const auto& x, const auto& y) { return x->depth < y->depth; });
            for (std::size_t i = 0; i < bodies.size(); ++i)
                bodies[i]->slot = i;
            bodyOrderDirty = false;
        }
    }

    void rebuildCompound(BodyEntry& be) {
        be.compoundDirty = false;
        refreshPending(be);
        ++rayMovingLayout;
        btRigidBody& body = *be.body;
        btTransform pose = poseOf(be.rb->transform());
        btTransform inv = pose.inverse();
        std::erase(be.solids, nullptr);
        for (std::size_t i = 0; i < be.solids.size(); ++i) {
            ColliderEntry& ce = *be.solids[i];
            ce.childLocal = inv * colliderPose(*ce.c, ce.desc);
            ce.child = static_cast<int>(i);
            ce.solidSlot = i;
        }
        be.bare = false;
        if (be.solids.size() == 1) {
            const btTransform& l = be.solids[0]->childLocal;
            be.bare = l.getOrigin().length2() < 1e-12f &&
                      std::fabs(std::fabs(l.getRotation().w()) - 1.0f) < 1e-6f;
        }
        // A bare body collides with its single shape: it needs no compound.
        std::unique_ptr<btCompoundShape> compound;
        if (!be.bare && !be.solids.empty()) {
            compound = std::make_unique<btCompoundShape>(be.solids.size() > 8);
            for (ColliderEntry* ce : be.solids)
                compound->addChildShape(ce->childLocal, ce->shape.get());
        }
        if (be.solids.empty())
            body.setCollisionShape(&emptyShape);
        else if (be.bare)
            body.setCollisionShape(be.solids[0]->shape.get());
        else
            body.setCollisionShape(compound.get());
        be.compound = std::move(compound);
        be.retired.clear();
        be.mass = -1; // mass properties follow the shape
    }

    btVector3 inertiaOf(BodyEntry& be, float mass) {
        btVector3 total(0, 0, 0);
        if (be.solids.empty()) return btVector3(mass, mass, mass) * 0.4f; // no shape: a unit ball
        if (be.bare) {
            be.solids[0]->shape->calculateLocalInertia(mass, total);
            return total;
        }
        float volume = 0;
        for (auto* ce : be.solids)
            volume += shapeVolume(*ce->shape);
        for (auto* ce : be.solids) {
            float m = mass * shapeVolume(*ce->shape) / volume;
            btVector3 i;
            ce->shape->calculateLocalInertia(m, i);
            btVector3 d = ce->childLocal.getOrigin();
            total += i + btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                   d.x() * d.x() + d.y() * d.y()) *
                             m;
        }
        return total;
    }

    static float dampingFor(float drag, float dt) {
        if (drag <= 0 || dt <= 0) return 0;
        // Bullet scales by (1 - d)^dt; match v / (1 + drag × dt) per step.
        float f = 1.0f / (1.0f + drag * dt);
        return std::clamp(1.0f - std::pow(f, 1.0f / dt), 0.0f, 1.0f);
    }

    // Applies the Rigidbody's settings; re-adds the body (in the next batches
    // of leavers and joiners) when its pairs must be refiltered.
    void configureBody(BodyEntry& be, float dt) {
        Rigidbody& rb = *be.rb;
        btRigidBody& body = *be.body;
        bool queued = be.joinSlot >= 0;
        bool structural = be.compoundDirty || be.kinematic != rb.isKinematic ||
                          be.layer != rb.gameObject().layer || (!be.inWorld && !queued);
        bool massChanged = be.mass != rb.mass || structural;
        if (!structural && !massChanged && be.gravity == rb.useGravity &&
            be.constraints == rb.constraints && be.drag == rb.drag &&
            be.angularDrag == rb.angularDrag && be.dampingDt == dt)
            return;
        if (structural && be.inWorld) queueRejoin(be);
        if (structural && queued) cancelJoin(be.joinSlot); // joins with its new settings
        if (be.compoundDirty) rebuildCompound(be);
        bool becameDynamic = be.kinematic && !rb.isKinematic;
        be.kinematic = rb.isKinematic;
        be.layer = rb.gameObject().layer;
        if (massChanged) {
            be.mass = rb.mass;
            int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
            if (be.kinematic) {
                body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
                body.setMassProps(0, btVector3(0, 0, 0));
                body.setActivationState(DISABLE_DEACTIVATION);
                body.setLinearVelocity(btVector3(0, 0, 0));
                body.setAngularVelocity(btVector3(0, 0, 0));
            } else {
                body.setCollisionFlags(flags);
                float m = std::max(rb.mass, 1e-7f);
                body.setMassProps(m, inertiaOf(be, m));
                body.forceActivationState(ACTIVE_TAG);
                if (becameDynamic) {
                    body.setLinearVelocity(btVector3(0, 0, 0));
                    body.setAngularVelocity(btVector3(0, 0, 0));
                }
            }
            body.updateInertiaTensor();
            if (!be.kinematic && !be.solids.empty()) {
                // Fast, small bodies sweep instead of tunnelling through thin walls.
                float ext = smallestExtent(*body.getCollisionShape());
                body.setCcdMotionThreshold(ext * 0.5f);
                body.setCcdSweptSphereRadius(ext * 0.4f);
            } else {
                body.setCcdMotionThreshold(0);
            }
        }
        be.constraints = rb.constraints;
        using C = RigidbodyConstraints;
        auto freeAxis = [&](C f) { return hasFlag(rb.constraints, f) ? 0.0f : 1.0f; };
        body.setLinearFactor(btVector3(freeAxis(C::FreezePositionX), freeAxis(C::FreezePositionY),
                                       freeAxis(C::FreezePositionZ)));
        body.setAngularFactor(btVector3(freeAxis(C::FreezeRotationX), freeAxis(C::FreezeRotationY),
                                        freeAxis(C::FreezeRotationZ)));
        be.drag = rb.drag;
        be.angularDrag = rb.angularDrag;
        be.dampingDt = dt;
        body.setDamping(dampingFor(rb.drag, dt), dampingFor(rb.angularDrag, dt));
        be.gravity = rb.useGravity;
        int flags = body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY;
        body.setFlags(be.gravity ? flags : flags | BT_DISABLE_WORLD_GRAVITY);
        if (!be.inWorld && be.joinSlot < 0) queueJoin(&body, be.joinSlot);
        body.setGravity(be.gravity ? bt(self.gravity_) : btVector3(0, 0, 0));
    }

    // ------------------------------------------------ transforms

    void moveBody(BodyEntry& be) {
        ++rayMovingMoves;
        btRigidBody& body = *be.body;
        btTransform pose = poseOf(be.rb->transform());
        if (be.kinematic) {
            // The step turns the move into a velocity that pushes dynamic bodies.
            be.motion.setWorldTransform(pose);
            body.setWorldTransform(pose);
        } else {
            body.setWorldTransform(pose);
            body.setInterpolationWorldTransform(pose);
            be.motion.setWorldTransform(pose);
            body.activate(true);
        }
        if (be.inWorld) world.updateSingleAabb(&body);
        storeMatrix(be.rb->transform(), be.mat);
    }

    // Transforms moved by code since the last look; `full` also re-reads shapes
    // and settings. What joined meanwhile enters Bullet at the end.
    void sync(bool full, float dt) {
        leavePending();
        syncLists(full, dt);
        leavePending(); // colliders that changed shape or owner left and join again
        joinPending();
    }
    // Before a query: transforms moved by code if the world syncs them itself,
    // and in any case what was added since, as if it had joined at once.
    void prepareQuery(bool autoSync, float dt) {
        if (autoSync) {
            sync(false, dt);
        } else {
            leavePending();
            joinPending();
        }
    }
    void syncLists(bool full, float dt) {
        compact();
        if (topologyDirty) resolve();
        if (!full) {
            // Nothing anywhere moved since the last look: the common case for queries.
            if (Transform::latestVersion() == syncedStamp && !anyBodyPending()) return;
            syncedStamp = Transform::latestVersion();
            // Between steps only placement can have changed for queries to see.
            for (auto& ce : colliders)
                if (ce->standalone && !sameMatrix(*ce->tr, ce->mat)) moveStandalone(*ce);
            for (auto& be : bodies) {
                if (!be->inWorld || be->compoundDirty) configureBody(*be, dt);
                if (!sameMatrix(be->rb->transform(), be->mat)) moveBody(*be);
            }
            return;
        }
        for (auto& ce : colliders) {
            if (!ce->attached || !ce->shape) continue;
            if (full) {
                Vec3 scale = ce->tr->lossyScale();
                Collider::ShapeDesc d = ce->c->shapeDesc();
                int layer = ce->c->gameObject().layer;
                if (ce->trigger != ce->c->isTrigger || !sameDesc(d, ce->desc) ||
                    !(scale == ce->scale) || layer != ce->layer) {
                    BodyEntry* owner = ce->owner;
                    detach(*ce);
                    attach(*ce, owner);
                    continue;
                }
            }
            if (ce->obj && !sameMatrix(*ce->tr, ce->mat)) moveStandalone(*ce);
        }
        for (auto& be : bodies) {
            if (full || !be->inWorld || be->compoundDirty) configureBody(*be, dt);
            if (!sameMatrix(be->rb->transform(), be->mat)) moveBody(*be);
            if (full && !be->bare) {
                // Solid colliders on objects below the body may have moved on it.
                btTransform inv;
                bool haveInv = false;
                for (auto* ce : be->solids) {
                    if (!ce || &ce->c->gameObject() == &be->rb->gameObject()) continue;
                    if (sameMatrix(ce->c->transform(), ce->mat)) continue;
                    if (!haveInv) {
                        inv = poseOf(be->rb->transform()).inverse();
                        haveInv = true;
                    }
                    btTransform local = inv * colliderPose(*ce->c, ce->desc);
                    storeMatrix(ce->c->transform(), ce->mat);
                    if ((local.getOrigin() - ce->childLocal.getOrigin()).length2() > 1e-10f ||
                        std::fabs(std::fabs(local.getRotation().dot(ce->childLocal.getRotation())) -
                                  1.0f) > 1e-7f) {
                        ce->childLocal = local;
                        be->compound->updateChildTransform(ce->child, local);
                        ++rayMovingMoves;
                        if (be->inWorld) world.updateSingleAabb(be->body.get());
                    }
                }
            }
        }
    }

    void writeBack() {
        bool moved = false;
        for (auto& be : bodies) {
            if (!be->inWorld || be->kinematic) continue;
            if (be->body->getActivationState() == ISLAND_SLEEPING) continue;
            const btTransform& t = be->body->getWorldTransform();
            Transform& tr = be->rb->transform();
            tr.setPosition(fromBt(t.getOrigin()));
            tr.setRotation(fromBt(t.getRotation()));
            moved = true;
        }
        if (!moved) return;
        // After every write: a parent's write moves its children's objects too.
        for (auto& be : bodies)
            if (be->inWorld && !be->kinematic && be->rb->transform().version() != be->mat.version)
                storeMatrix(be->rb->transform(), be->mat);
    }

    // ------------------------------------------------ notifications

    static std::uint64_t keyOf(const ColliderEntry* a, const ColliderEntry* b) {
        return (static_cast<std::uint64_t>(a->order) << 32) | b->order;
    }

    Vec3 velocityOf(const ColliderEntry& ce) const {
        return ce.owner ? ce.owner->preVelocity : Vec3{};
    }

    void gather() {
        records.clear();
        int n = dispatcher.getNumManifolds();
        std::uint32_t seq = 0;
        for (int i = 0; i < n; ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            int np = m->getNumContacts();
            if (np == 0) continue;
            const btCollisionObject* o0 = m->getBody0();
            const btCollisionObject* o1 = m->getBody1();
            ColliderEntry* s0 = soleColliderOf(o0);
            ColliderEntry* s1 = soleColliderOf(o1);
            if (s0 && s1) {
                // One pair for the whole manifold: its points are read only if it is new.
                if (s0 == s1) continue;
                bool first0 = s0->order < s1->order;
                ColliderEntry* a = first0 ? s0 : s1;
                ColliderEntry* b = first0 ? s1 : s0;
                records.push_back({keyOf(a, b), seq++, a, b, m, kAllPoints, first0, false});
                continue;
            }
            for (int j = 0; j < np; ++j) {
                const btManifoldPoint& pt = m->getContactPoint(j);
                ColliderEntry* c0 = colliderOf(o0, pt.m_index0);
                ColliderEntry* c1 = colliderOf(o1, pt.m_index1);
                if (!c0 || !c1 || c0 == c1) continue;
                bool first0 = c0->order < c1->order;
                ColliderEntry* a = first0 ? c0 : c1;
                ColliderEntry* b = first0 ? c1 : c0;
                records.push_back(
                    {keyOf(a, b), seq++, a, b, m, j, first0, pt.getDistance() <= 0.0f});
            }
        }
        std::sort(records.begin(), records.end(), [](const Record& x, const Record& y) {
            return x.key != y.key ? x.key < y.key : x.seq < y.seq;
        });
    }

    Collision collisionFor(ColliderEntry& self, ColliderEntry& other, std::size_t from,
                           std::size_t to, bool selfIsA) const {
        Collision c;
        c.collider = other.c;
        c.gameObject = &other.c->gameObject();
        c.rigidbody = other.owner ? other.owner->rb : nullptr;
        c.relativeVelocity = velocityOf(other) - velocityOf(self);
        for (std::size_t r = from; r < to; ++r) {
            const Record& rec = records[r];
            bool selfOnBody0 = selfIsA == rec.aOnBody0;
            eachPoint(rec, [&](const btManifoldPoint& pt) {
                // Bullet's normal points from body 1 toward body 0.
                btVector3 n = selfOnBody0 ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB;
                btVector3 p = (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f;
                c.contacts.push_back({fromBt(p), fromBt(n), self.c, other.c});
            });
        }
        return c;
    }

    void buildEvents() {
        // The lists are members so a step allocates nothing once they have grown.
        nextPairs.clear();
        nextPairs.reserve(pairs.size() + 8);
        for (auto* list : {&enterEvents, &stayEvents, &exitEvents, &contactEvents})
            list->clear();
        std::size_t pi = 0;
        auto endOld = [&](const Pair& old) {
            if (!old.a) return; // dropped when a collider left
            unlink(*old.a, *old.b);
            if (old.trigger) exitEvents.push_back({EventKind::Exit, old.a->c, old.b->c, {}, {}});
        };
        for (std::size_t r = 0; r < records.size();) {
            std::size_t end = r;
            while (end < records.size() && records[end].key == records[r].key)
                ++end;
            auto touching = [&] {
                for (std::size_t t = r; t < end; ++t)
                    if (touches(records[t])) return true;
                return false;
            };
            const Record& rec = records[r];
            std::uint64_t key = rec.key;
            bool trigger = rec.a->trigger || rec.b->trigger;
            while (pi < pairs.size() && pairs[pi].key < key)
                endOld(pairs[pi++]);
            bool had = false;
            if (pi < pairs.size() && pairs[pi].key == key) {
                if (pairs[pi].a && pairs[pi].trigger == trigger)
                    had = true;
                else
                    endOld(pairs[pi]);
                ++pi;
            }
            if (had) {
                nextPairs.push_back({key, rec.a, rec.b, trigger});
                if (trigger) stayEvents.push_back({EventKind::Stay, rec.a->c, rec.b->c, {}, {}});
            } else if (touching()) {
                nextPairs.push_back({key, rec.a, rec.b, trigger});
                link(*rec.a, *rec.b);
                if (trigger) {
                    enterEvents.push_back({EventKind::Enter, rec.a->c, rec.b->c, {}, {}});
                } else {
                    contactEvents.push_back({EventKind::Contact, rec.a->c, rec.b->c,
                                             collisionFor(*rec.a, *rec.b, r, end, true),
                                             collisionFor(*rec.b, *rec.a, r, end, false)});
                }
            }
            r = end;
        }
        while (pi < pairs.size())
            endOld(pairs[pi++]);
        pairs.swap(nextPairs);
        // Enters, stays, then exits (colliders that left first), then contacts.
        events.clear();
        auto take = [&](std::vector<Event>& list) {
            for (auto& e : list)
                events.push_back(std::move(e));
            list.clear();
        };
        take(enterEvents);
        take(stayEvents);
        for (auto& p : pendingExits)
            if (!p.delivered) events.push_back({EventKind::Exit, p.a, p.b, {}, {}});
        clearPendingExits();
        take(exitEvents);
        take(contactEvents);
    }

    // Calls `f` on every component of the collider's object and of its body's object.
    template <class F> static void deliverTo(Collider& c, const char* what, F&& f) {
        GameObject* objs[2] = {&c.gameObject(), nullptr};
        // A collider on its own body's object needs no look up the hierarchy.
        const BodyEntry* owner = c.entry_ ? c.entry_->owner : nullptr;
        if (!owner || &owner->rb->gameObject() != objs[0])
            if (Rigidbody* rb = c.attachedRigidbody(); rb && &rb->gameObject() != objs[0])
                objs[1] = &rb->gameObject();
        std::array<Ref<GameObject>, 2> targets;
        for (std::size_t i = 0; i < 2; ++i)
            if (objs[i]) targets[i].reset(objs[i]);
        for (auto& t : targets) {
            GameObject* o = t.get();
            if (!o || !o->activeInHierarchy()) continue;
            // The components as they are now, watched: a callback may destroy any of them.
            const std::size_t n = o->components().size();
            std::array<Ref<Component>, 8> few;
            std::vector<Ref<Component>> many;
            Ref<Component>* comps = few.data();
            if (n > few.size()) {
                many.resize(n);
                comps = many.data();
            }
            for (std::size_t i = 0; i < n; ++i)
                comps[i].reset(o->components()[i].get());
            for (std::size_t i = 0; i < n; ++i)
                if (Component* comp = comps[i].get())
                    o->engine().guarded(*comp, what, [&] { f(*comp); });
        }
    }

    static void deliver(Event& e) {
        // Each side is checked right before its call: an earlier callback may have
        // destroyed it.
        auto side = [&](Ref<Collider>& self, Ref<Collider>& other, Collision& col) {
            Collider* s = self.get();
            Collider* o = other.get();
            if (!s || !o) return;
            switch (e.kind) {
            case EventKind::Enter:
                deliverTo(*s, "trigger enter", [&](Component& c) { c.onTriggerEnter(*o); });
                break;
            case EventKind::Stay:
                deliverTo(*s, "trigger stay", [&](Component& c) { c.onTriggerStay(*o); });
                break;
            case EventKind::Exit:
                deliverTo(*s, "trigger exit", [&](Component& c) { c.onTriggerExit(*o); });
                break;
            case EventKind::Contact:
                deliverTo(*s, "collision enter", [&](Component& c) { c.onCollisionEnter(col); });
                break;
            }
        };
        side(e.a, e.b, e.forA);
        side(e.b, e.a, e.forB);
    }

    static void link(ColliderEntry& a, ColliderEntry& b) {
        a.partners.push_back(&b);
        b.partners.push_back(&a);
    }
    static void unlinkOne(ColliderEntry& from, const ColliderEntry& other) {
        auto& list = from.partners;
        auto it = std::find(list.begin(), list.end(), &other);
        if (it == list.end()) return;
        *it = list.back();
        list.pop_back();
    }
    static void unlink(ColliderEntry& a, ColliderEntry& b) {
        unlinkOne(a, b);
        unlinkOne(b, a);
    }

    // A collider leaves: its trigger pairs exit at the next step. Its pairs are
    // found through its partners and marked dropped (the next step forgets them).
    void dropPairs(ColliderEntry& ce) {
        if (ce.partners.empty()) return;
        std::vector<std::uint64_t> keys;
        keys.reserve(ce.partners.size());
        for (ColliderEntry* other : ce.partners) {
            keys.push_back(ce.order < other->order ? keyOf(&ce, other) : keyOf(other, &ce));
            unlinkOne(*other, ce);
        }
        ce.partners.clear();
        std::sort(keys.begin(), keys.end());
        for (std::uint64_t key : keys) {
            auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                                       [](const Pair& p, std::uint64_t k) { return p.key < k; });
            if (it == pairs.end() || it->key != key || !it->a) continue;
            if (it->trigger) addPendingExit(*it->a->c, *it->b->c);
            it->a = it->b = nullptr;
        }
    }

    // Pending exits are remembered by both colliders, so one that is destroyed
    // finds its own at once.
    void addPendingExit(Collider& a, Collider& b) {
        auto index = static_cast<std::uint32_t>(pendingExits.size());
        pendingExits.push_back({&a, &b, false});
        for (Collider* c : {&a, &b}) {
            if (c->exitStamp_ != exitStamp) {
                c->exitStamp_ = exitStamp;
                c->exitSlots_.clear();
            }
            c->exitSlots_.push_back(index);
        }
    }
    // Called when the pending exits have been handed over.
    void clearPendingExits() {
        pendingExits.clear();
        ++exitStamp;
    }

    // ------------------------------------------------ ray queries
    // Counted where shapes join, leave or move in Bullet: the ray trees
    // rebuild or refit from them only when one changed.
    std::uint64_t rayStaticLayout = 0, rayStaticMoves = 0;
    std::uint64_t rayMovingLayout = 0, rayMovingMoves = 0;
    physics_detail::RayCache rays;
};

// ---------------------------------------------------------------- PhysicsWorld

PhysicsWorld& PhysicsWorld::of(Engine& engine) {
    return engine.systemOrCreate<PhysicsWorld>();
}

PhysicsWorld::PhysicsWorld(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>(*this)) {
    layerMatrix_.fill(0xFFFFFFFFu);
    impl_->world.setGravity(bt(gravity_));
}

PhysicsWorld::~PhysicsWorld() = default;

std::size_t PhysicsWorld::colliderCount() const {
    return impl_->colliders.size() - impl_->deadColliders;
}
std::size_t PhysicsWorld::bodyCount() const {
    return impl_->bodies.size() - impl_->deadBodies;
}

void PhysicsWorld::setGravity(Vec3 g) {
    gravity_ = g;
    impl_->world.setGravity(bt(g));
    for (auto& be : impl_->bodies)
        if (be && be->inWorld && be->gravity) {
            be->body->setGravity(bt(g));
            be->body->activate(true);
        }
}

void PhysicsWorld::ignoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::error("ignoreLayerCollision: layers must be 0 … 31, got " + std::to_string(a) +
                   " and " + std::to_string(b));
        return;
    }
    auto set = [&](int r, int c) {
        if (ignore)
            layerMatrix_[static_cast<std::size_t>(r)] &= ~(1u << c);
        else
            layerMatrix_[static_cast<std::size_t>(r)] |= 1u << c;
    };
    set(a, b);
    set(b, a);
    // Existing pairs were admitted under the old matrix: admit them afresh.
    for (auto& ce : impl_->colliders)
        if (ce && ce->attached) ce->layer = -1;
    for (auto& be : impl_->bodies)
        if (be) be->layer = -1;
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return true;
    return (layerMatrix_[static_cast<std::size_t>(a)] >> b) & 1u;
}

void PhysicsWorld::syncTransforms() {
    impl_->sync(true, engine_.time().fixedDeltaTime);
}

void PhysicsWorld::fixedStep(float dt) {
    Impl& m = *impl_;
    m.sync(true, dt);
    for (auto& be : m.bodies)
        if (be->inWorld) be->preVelocity = fromBt(be->body->getLinearVelocity());
    m.world.stepSimulation(dt, 0, dt);
    ++m.rayMovingMoves;
    m.writeBack();
    m.gather();
    if (recordDebug) {
        debugContacts_.clear();
        for (const Impl::Record& r : m.records)
            Impl::eachPoint(r, [&](const btManifoldPoint& pt) {
                if (pt.getDistance() > 0.0f) return;
                debugContacts_.push_back(
                    {fromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f),
                     fromBt(pt.m_normalWorldOnB)});
            });
    } else if (!debugContacts_.empty()) {
        debugContacts_.clear();
    }
    m.buildEvents();
    // Delivered from a copy: callbacks may add, remove and destroy colliders.
    std::vector<Impl::Event> events;
    events.swap(m.events);
    for (auto& e : events)
        Impl::deliver(e);
    events.clear();
    if (m.events.empty()) m.events.swap(events); // its buffer serves the next step
}

// ---------------------------------------------------------------- membership

void PhysicsWorld::addBody(Rigidbody& rb) {
    if (rb.entry_) return;
    auto be = std::make_unique<BodyEntry>();
    be->rb = &rb;
    btTransform pose = poseOf(rb.transform());
    be->motion.setWorldTransform(pose);
    btRigidBody::btRigidBodyConstructionInfo info(1, &be->motion, &impl_->emptyShape);
    info.m_friction = kFriction;
    info.m_linearSleepingThreshold = kSleepLinear;
    info.m_angularSleepingThreshold = kSleepAngular;
    be->body = physics_detail::makePooled<btRigidBody>(info);
    be->body->setWorldTransform(pose);
    be->body->setInterpolationWorldTransform(pose);
    be->body->setUserPointer(be.get());
    be->body->setUserIndex(static_cast<int>(Kind::Body));
    storeMatrix(rb.transform(), be->mat);
    for (GameObject* o = rb.gameObject().parent(); o; o = o->parent())
        ++be->depth;
    rb.entry_ = be.get();
    rb.world_ = this;
    be->slot = impl_->bodies.size();
    impl_->refreshPending(*be);
    impl_->bodies.push_back(std::move(be));
    impl_->topologyDirty = true;
    impl_->bodyOrderDirty = true;
    BodyEntry& entry = *rb.entry_;
    // Settings, shape and what was asked before now.
    impl_->resolveBelow(rb.gameObject());
    impl_->configureBody(entry, engine_.time().fixedDeltaTime);
    if (rb.hasPendingVelocity_) entry.body->setLinearVelocity(bt(rb.pendingVelocity_));
    if (rb.hasPendingAngular_) entry.body->setAngularVelocity(bt(rb.pendingAngular_));
    if (!entry.kinematic) {
        entry.body->applyCentralForce(bt(rb.pendingForce_));
        entry.body->applyTorque(bt(rb.pendingTorque_));
        if (rb.sleepRequested_) entry.body->setActivationState(ISLAND_SLEEPING);
    }
    rb.hasPendingVelocity_ = rb.hasPendingAngular_ = false;
    rb.pendingForce_ = rb.pendingTorque_ = Vec3{};
}

void PhysicsWorld::removeBody(Rigidbody& rb) {
    BodyEntry* be = rb.entry_;
    if (!be) return;
    // Keep what it was doing for when it comes back.
    rb.pendingVelocity_ = fromBt(be->body->getLinearVelocity());
    rb.pendingAngular_ = fromBt(be->body->getAngularVelocity());
    rb.hasPendingVelocity_ = rb.hasPendingAngular_ = true;
    forgetBody(rb);
}

void PhysicsWorld::forgetBody(Rigidbody& rb) {
    BodyEntry* be = rb.entry_;
    if (!be) return;
    Impl& m = *impl_;
    // Its colliders leave it in the order they joined the world.
    if (be->members.size() == 1) {
        m.detach(*be->members[0]);
    } else if (!be->members.empty()) {
        std::vector<ColliderEntry*> members = be->members;
        std::sort(
            members.begin(), members.end(),
            [](const ColliderEntry* x, const ColliderEntry* y) { return x->order < y->order; });
        for (ColliderEntry* ce : members)
            m.detach(*ce);
    }
    if (be->joinSlot >= 0) m.cancelJoin(be->joinSlot);
    if (be->pending) {
        be->pending = false;
        --m.pendingBodies;
    }
    rb.entry_ = nullptr;
    rb.world_ = nullptr;
    if (be->inWorld) {
        m.queueLeave(*be->body);
        m.leftBodies.push_back(std::move(m.bodies[be->slot]));
    } else {
        m.bodies[be->slot].reset();
    }
    ++m.deadBodies;
    m.topologyDirty = true;
}

void PhysicsWorld::addCollider(Collider& c) {
    if (c.entry_) return;
    auto ce = std::make_unique<ColliderEntry>();
    ce->c = &c;
    ce->order = impl_->nextOrder++;
    ce->slot = impl_->colliders.size();
    c.entry_ = ce.get();
    c.world_ = this;
    impl_->colliders.push_back(std::move(ce));
    impl_->topologyDirty = true;
}

void PhysicsWorld::removeCollider(Collider& c) {
    ColliderEntry* ce = c.entry_;
    if (!ce) return;
    Impl& m = *impl_;
    m.dropPairs(*ce);
    m.detach(*ce);
    c.entry_ = nullptr;
    m.colliders[ce->slot].reset();
    ++m.deadColliders;
}

void PhysicsWorld::colliderDestroyed(Collider& c) {
    // The collider is about to be freed: its exits cannot wait for the next step.
    Impl& m = *impl_;
    if (c.exitStamp_ != m.exitStamp || c.exitSlots_.empty()) return;
    std::vector<Impl::PendingExit> now;
    for (std::uint32_t i : c.exitSlots_) {
        Impl::PendingExit& p = m.pendingExits[i];
        if (p.delivered) continue;
        p.delivered = true;
        now.push_back(p);
    }
    c.exitSlots_.clear();
    for (auto& p : now) {
        Collider* other = p.a.get() == &c ? p.b.get() : p.a.get();
        if (!other) continue;
        // Skip a partner that is going down in the same teardown.
        if (!other->entry_ && other->gameObject().destroyRequested()) continue;
        Impl::deliverTo(*other, "trigger exit", [&](Component& comp) { comp.onTriggerExit(c); });
    }
}

void PhysicsWorld::forgetCollider(Collider& c) {
    // Pending exits naming it test empty from now on and are skipped.
    removeCollider(c);
    c.world_ = nullptr;
}

// ---------------------------------------------------------------- body state

void PhysicsWorld::applyVelocity(Rigidbody& rb) {
    BodyEntry* be = rb.entry_;
    if (!be || be->kinematic) return;
    if (rb.hasPendingVelocity_) be->body->setLinearVelocity(bt(rb.pendingVelocity_));
    if (rb.hasPendingAngular_) be->body->setAngularVelocity(bt(rb.pendingAngular_));
    rb.hasPendingVelocity_ = rb.hasPendingAngular_ = false;
    be->body->activate(true);
}

void PhysicsWorld::applyForce(Rigidbody& rb, Vec3 f, ForceMode mode, bool torque) {
    BodyEntry* be = rb.entry_;
    if (!be || be->kinematic) return;
    btRigidBody& body = *be->body;
    float m = std::max(rb.mass, 1e-7f);
    btVector3 v = bt(f);
    if (torque) {
        switch (mode) {
        case ForceMode::Force:
            body.applyTorque(v);
            break;
        case ForceMode::Acceleration:
            body.applyTorque(body.getInvInertiaTensorWorld().inverse() * v);
            break;
        case ForceMode::Impulse:
            body.applyTorqueImpulse(v);
            break;
        case ForceMode::VelocityChange:
            body.setAngularVelocity(body.getAngularVelocity() + v);
            break;
        }
    } else {
        switch (mode) {
        case ForceMode::Force:
            body.applyCentralForce(v);
            break;
        case ForceMode::Acceleration:
            body.applyCentralForce(v * m);
            break;
        case ForceMode::Impulse:
            body.setLinearVelocity(body.getLinearVelocity() + v / m * body.getLinearFactor());
            break;
        case ForceMode::VelocityChange:
            body.setLinearVelocity(body.getLinearVelocity() + v * body.getLinearFactor());
            break;
        }
    }
    body.activate(true);
}

Vec3 PhysicsWorld::bodyVelocity(const Rigidbody& rb, bool angular) const {
    const BodyEntry* be = rb.entry_;
    if (!be) return {};
    return fromBt(angular ? be->body->getAngularVelocity() : be->body->getLinearVelocity());
}

bool PhysicsWorld::bodySleeping(const Rigidbody& rb) const {
    const BodyEntry* be = rb.entry_;
    return be && !be->kinematic && be->body->getActivationState() == ISLAND_SLEEPING;
}

void PhysicsWorld::setBodyAwake(Rigidbody& rb, bool awake) {
    BodyEntry* be = rb.entry_;
    if (!be || be->kinematic) return;
    if (awake) {
        be->body->activate(true);
    } else {
        be->body->setLinearVelocity(btVector3(0, 0, 0));
        be->body->setAngularVelocity(btVector3(0, 0, 0));
        be->body->setActivationState(ISLAND_SLEEPING);
    }
}

// ---------------------------------------------------------------- queries

namespace {

struct QueryFilter {
    std::uint32_t mask;
    bool triggers;
    // Layer and trigger flag are read live: a change made this frame counts.
    bool accepts(const ColliderEntry& ce) const {
        int layer = ce.c->gameObject().layer;
        if (layer < 0 || layer > 31 || !((mask >> layer) & 1u)) return false;
        return triggers || !ce.c->isTrigger;
    }
    bool mayHit(const btCollisionObject* o) const {
        if (o->getUserIndex() == static_cast<int>(Kind::Collider))
            return accepts(*static_cast<const ColliderEntry*>(o->getUserPointer()));
        if (o->getUserIndex() == static_cast<int>(Kind::Body))
            return !static_cast<const BodyEntry*>(o->getUserPointer())->solids.empty();
        return false;
    }
};

bool hitsTriggers(QueryTriggerInteraction q, bool global) {
    return q == QueryTriggerInteraction::Collide ||
           (q == QueryTriggerInteraction::UseGlobal && global);
}

int childIndex(const btCollisionWorld::LocalShapeInfo* info) {
    return info ? info->m_triangleIndex : -1;
}

// ---- ray trees

using physics_detail::RayShape;
using physics_detail::RayShapeKind;
using physics_detail::RayTree;

// Where Bullet has the collider's shape now.
btTransform worldPoseOf(const ColliderEntry& ce) {
    if (ce.standalone) return ce.standalone->getWorldTransform();
    const btTransform& body = ce.owner->body->getWorldTransform();
    return ce.owner->bare ? body : body * ce.childLocal;
}

// The collider's shape as Bullet holds it, placed; false for a shape without
// an exact ray test (every collider shape has one).
bool rayShapeOf(const ColliderEntry& ce, RayShape& out) {
    const btCollisionShape& shape = *ce.shape;
    const btTransform pose = worldPoseOf(ce);
    for (int i = 0; i < 3; ++i)
        out.axis[i] = fromBt(pose.getBasis().getColumn(i));
    out.center = fromBt(pose.getOrigin());
    switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
        out.kind = RayShapeKind::Box;
        out.half = fromBt(static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin());
        return true;
    case SPHERE_SHAPE_PROXYTYPE:
        out.kind = RayShapeKind::Sphere;
        out.half = {static_cast<const btSphereShape&>(shape).getRadius(), 0, 0};
        return true;
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto& capsule = static_cast<const btCapsuleShape&>(shape);
        out.kind = RayShapeKind::Capsule;
        out.half = {capsule.getRadius(), capsule.getHalfHeight(), 0};
        out.along = static_cast<std::uint8_t>(capsule.getUpAxis());
        return true;
    }
    default:
        return false;
    }
}

void fill(RayTree& tree, const std::vector<ColliderEntry*>& entries) {
    std::vector<RayShape> shapes;
    std::vector<void*> owners;
    shapes.reserve(entries.size());
    owners.reserve(entries.size());
    for (ColliderEntry* ce : entries) {
        RayShape s;
        if (!rayShapeOf(*ce, s)) continue;
        shapes.push_back(s);
        owners.push_back(ce);
    }
    tree.build(std::move(shapes), std::move(owners));
}

void replace(RayTree& tree) {
    auto& shapes = tree.shapes();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        rayShapeOf(*static_cast<const ColliderEntry*>(tree.owners()[i]), shapes[i]);
    tree.refit();
}

// Brings the trees up to Bullet: nothing to do unless a shape joined, left or moved.
void refreshRays(PhysicsWorld::Impl& m) {
    physics_detail::RayCache& rc = m.rays;
    if (rc.staticLayout != m.rayStaticLayout) {
        std::vector<ColliderEntry*> entries;
        for (auto& ce : m.colliders)
            if (ce && ce->attached && ce->shape && ce->standalone && !ce->owner)
                entries.push_back(ce.get());
        fill(rc.statics, entries);
        rc.staticLayout = m.rayStaticLayout;
        rc.staticMoves = m.rayStaticMoves;
    } else if (rc.staticMoves != m.rayStaticMoves) {
        replace(rc.statics);
        rc.staticMoves = m.rayStaticMoves;
    }
    if (rc.movingLayout != m.rayMovingLayout) {
        std::vector<ColliderEntry*> entries;
        for (auto& be : m.bodies)
            if (be && be->inWorld)
                for (ColliderEntry* ce : be->solids)
                    if (ce && ce->shape) entries.push_back(ce);
        for (auto& ce : m.colliders)
            if (ce && ce->attached && ce->shape && ce->standalone && ce->owner)
                entries.push_back(ce.get());
        fill(rc.movers, entries);
        rc.movingLayout = m.rayMovingLayout;
        rc.movingMoves = m.rayMovingMoves;
    } else if (rc.movingMoves != m.rayMovingMoves) {
        replace(rc.movers);
        rc.movingMoves = m.rayMovingMoves;
    }
}

bool acceptEntry(const void* filter, void* entry) {
    return static_cast<const QueryFilter*>(filter)->accepts(*static_cast<ColliderEntry*>(entry));
}

struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
    ClosestSweep(const PhysicsWorld::Impl& impl, QueryFilter f) : impl(impl), filter(f) {}
    const PhysicsWorld::Impl& impl;
    QueryFilter filter;
    ColliderEntry* best = nullptr;
    btVector3 point, normal;
    bool needsCollision(btBroadphaseProxy* p) const override {
        return filter.mayHit(static_cast<const btCollisionObject*>(p->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
        ColliderEntry* ce = impl.colliderOf(r.m_hitCollisionObject, childIndex(r.m_localShapeInfo));
        if (!ce || !filter.accepts(*ce) || r.m_hitFraction > m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        best = ce;
        point = r.m_hitPointLocal;
        normal = normalInWorld
                     ? r.m_hitNormalLocal
                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

struct Overlaps : btCollisionWorld::ContactResultCallback {
    Overlaps(const PhysicsWorld::Impl& impl, QueryFilter f, const btCollisionObject* probe)
        : impl(impl), filter(f), probe(probe) {}
    const PhysicsWorld::Impl& impl;
    QueryFilter filter;
    const btCollisionObject* probe;
    std::vector<ColliderEntry*> found;
    bool needsCollision(btBroadphaseProxy* p) const override {
        return filter.mayHit(static_cast<const btCollisionObject*>(p->m_clientObject));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                             const btCollisionObjectWrapper* w1, int, int i1) override {
        if (cp.getDistance() > 0) return 0;
        bool probeIs0 = w0->getCollisionObject() == probe;
        const btCollisionObject* other =
            probeIs0 ? w1->getCollisionObject() : w0->getCollisionObject();
        ColliderEntry* ce = impl.colliderOf(other, probeIs0 ? i1 : i0);
        if (ce && filter.accepts(*ce) && std::find(found.begin(), found.end(), ce) == found.end())
            found.push_back(ce);
        return 0;
    }
};

RaycastHit makeHit(ColliderEntry& ce, Vec3 point, Vec3 normal, float distance) {
    RaycastHit h;
    h.point = point;
    h.normal = normal.normalized();
    h.distance = distance;
    h.collider = ce.c;
    h.transform = &ce.c->transform();
    h.rigidbody = ce.owner ? ce.owner->rb : nullptr;
    return h;
}

bool validRay(Vec3 origin, Vec3 dir) {
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z) &&
           dir.sqrLength() > 0.5f; // normalized() gives zero for a null or tiny direction
}

} // namespace

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance,
                           std::uint32_t layerMask, QueryTriggerInteraction triggers) {
    return castRay(origin, direction, &hit, maxDistance, layerMask, triggers);
}

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, std::uint32_t layerMask,
                           QueryTriggerInteraction triggers) {
    return castRay(origin, direction, nullptr, maxDistance, layerMask, triggers);
}

bool PhysicsWorld::castRay(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance,
                           std::uint32_t layerMask, QueryTriggerInteraction triggers) {
    Vec3 dir = direction.normalized();
    if (!validRay(origin, dir) || !(maxDistance > 0)) return false;
    impl_->prepareQuery(autoSyncTransforms, engine_.time().fixedDeltaTime);
    refreshRays(*impl_);
    QueryFilter filter{layerMask, hitsTriggers(triggers, queriesHitTriggers)};
    RayTree::Hit best{std::min(maxDistance, kMaxRay), {}, nullptr};
    impl_->rays.statics.closest(origin, dir, best, acceptEntry, &filter);
    impl_->rays.movers.closest(origin, dir, best, acceptEntry, &filter);
    if (recordDebug) noteQuery(origin, origin + dir * best.t, 0, best.owner != nullptr);
    if (!best.owner) return false;
    if (hit)
        *hit = makeHit(*static_cast<ColliderEntry*>(best.owner), origin + dir * best.t, best.normal,
                       best.t);
    return true;
}

void PhysicsWorld::noteQuery(Vec3 origin, Vec3 end, float radius, bool hit) {
    DebugQuery q{origin, end, radius, hit};
    if (debugQueries_.size() < kDebugQueries) {
        debugQueries_.push_back(q);
    } else {
        debugQueries_[debugNext_] = q;
    }
    debugNext_ = (debugNext_ + 1) % kDebugQueries;
}

std::vector<PhysicsWorld::DebugQuery> PhysicsWorld::recentQueries() const {
    if (debugQueries_.size() < kDebugQueries) return debugQueries_;
    std::vector<DebugQuery> out(debugQueries_.begin() + static_cast<std::ptrdiff_t>(debugNext_),
                                debugQueries_.end());
    out.insert(out.end(), debugQueries_.begin(),
               debugQueries_.begin() + static_cast<std::ptrdiff_t>(debugNext_));
    return out;
}

std::vector<RaycastHit> PhysicsWorld::raycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 std::uint32_t layerMask,
                                                 QueryTriggerInteraction triggers) {
    std::vector<RaycastHit> out;
    Vec3 dir = direction.normalized();
    if (!validRay(origin, dir) || !(maxDistance > 0)) return out;
    impl_->prepareQuery(autoSyncTransforms, engine_.time().fixedDeltaTime);
    refreshRays(*impl_);
    QueryFilter filter{layerMask, hitsTriggers(triggers, queriesHitTriggers)};
    float length = std::min(maxDistance, kMaxRay);
    std::vector<RayTree::Hit> hits;
    impl_->rays.statics.all(origin, dir, length, acceptEntry, &filter, hits);
    impl_->rays.movers.all(origin, dir, length, acceptEntry, &filter, hits);
    for (const auto& h : hits)
        out.push_back(
            makeHit(*static_cast<ColliderEntry*>(h.owner), origin + dir * h.t, h.normal, h.t));
    std::sort(out.begin(), out.end(),
              [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    return out;
}

bool PhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit,
                              float maxDistance, std::uint32_t layerMask,
                              QueryTriggerInteraction triggers) {
    Vec3 dir = direction.normalized();
    if (dir.sqrLength() == 0 || !(maxDistance > 0) || !(radius > 0)) return false;
    impl_->prepareQuery(autoSyncTransforms, engine_.time().fixedDeltaTime);
    float length = std::min(maxDistance, kMaxRay);
    btSphereShape sphere(radius);
    btTransform from(btQuaternion::getIdentity(), bt(origin));
    btTransform to(btQuaternion::getIdentity(), bt(origin + dir * length));
    ClosestSweep cb(*impl_, {layerMask, hitsTriggers(triggers, queriesHitTriggers)});
    impl_->world.convexSweepTest(&sphere, from, to, cb);
    if (!cb.best) {
        if (recordDebug) noteQuery(origin, origin + dir * length, radius, false);
        return false;
    }
    hit = makeHit(*cb.best, fromBt(cb.point), fromBt(cb.normal), cb.m_closestHitFraction * length);
    if (recordDebug) noteQuery(origin, origin + dir * hit.distance, radius, true);
    return true;
}

std::vector<Collider*> PhysicsWorld::overlapSphere(Vec3 center, float radius,
                                                   std::uint32_t layerMask,
                                                   QueryTriggerInteraction triggers) {
    std::vector<Collider*> out;
    if (!(radius >= 0)) return out;
    impl_->prepareQuery(autoSyncTransforms, engine_.time().fixedDeltaTime);
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
    Overlaps cb(*impl_, {layerMask, hitsTriggers(triggers, queriesHitTriggers)}, &probe);
    impl_->world.contactTest(&probe, cb);
    std::sort(cb.found.begin(), cb.found.end(),
              [](const ColliderEntry* a, const ColliderEntry* b) { return a->order < b->order; });
    for (auto* ce : cb.found)
        out.push_back(ce->c);
    return out;
}

} // namespace eng
