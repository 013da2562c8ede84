#pragma once
// Scene objects, their transforms and the component base class.
#include "platform/core/math.h"
#include "platform/core/message.h"
#include "platform/core/pool.h"
#include "platform/core/ref.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace eng {

class Engine;
class GameObject;
class Component;
class ComponentType;
class Collider;
struct Collision;
struct Task;

// Position, rotation and scale relative to the parent, with the world matrix
// cached until something above or here changes.
class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(&owner) {}

    GameObject& gameObject() const { return *owner_; }
    Transform* parent() const;
    std::size_t childCount() const;
    Transform& child(std::size_t i) const;

    Vec3 localPosition() const { return localPos_; }
    Quat localRotation() const { return localRot_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p);
    void setLocalRotation(Quat r);
    void setLocalScale(Vec3 s);
    // setLocalPosition(p) then setLocalRotation(r), in one call that reads
    // both from memory (for callers that hold them in vector registers).
    void setLocalPose(const Vec3& p, const Quat& r);
    void setLocalEulerAngles(Vec3 deg) { setLocalRotation(Quat::euler(deg)); }
    Vec3 localEulerAngles() const { return localRot_.eulerAngles(); }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(Vec3 p);
    void setRotation(Quat r);
    Vec3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vec3 deg) { setRotation(Quat::euler(deg)); }

    Vec3 forward() const { return rotation() * Vec3::forward(); }
    Vec3 right() const { return rotation() * Vec3::right(); }
    Vec3 up() const { return rotation() * Vec3::up(); }
    void setForward(Vec3 f) { setRotation(Quat::lookRotation(f)); }

    const Mat4& localToWorld() const;
    Mat4 worldToLocal() const { return localToWorld().inverse(); }
    Vec3 transformPoint(Vec3 p) const { return localToWorld().transformPoint(p); }
    Vec3 inverseTransformPoint(Vec3 p) const { return worldToLocal().transformPoint(p); }
    Vec3 transformDirection(Vec3 d) const { return rotation() * d; }
    Vec3 inverseTransformDirection(Vec3 d) const { return rotation().inverse() * d; }
    Vec3 transformVector(Vec3 v) const { return localToWorld().transformDirection(v); }

    void translate(Vec3 delta, bool worldSpace = false);
    // Rotates by euler degrees about the object's own axes, or the world's.
    void rotate(Vec3 eulerDeg, bool worldSpace = false);
    void rotate(Vec3 axis, float degrees, bool worldSpace = false);
    void rotateAround(Vec3 point, Vec3 axis, float degrees);
    void lookAt(Vec3 target, Vec3 worldUp = Vec3::up());
    void lookAt(const Transform& target, Vec3 worldUp = Vec3::up()) {
        lookAt(target.position(), worldUp);
    }

    // Changes whenever this transform's world pose may have changed (its own
    // values or an ancestor's), so a cache can tell at a glance it is current.
    std::uint64_t version() const { return version_; }
    // The newest version of any transform: unchanged means nothing moved anywhere.
    static std::uint64_t latestVersion();

    // Finds a descendant by a path of names ("Arm/Hand").
    Transform* find(std::string_view path) const;
    void setParent(Transform* parent, bool worldPositionStays = true);

private:
    friend class GameObject;
    friend class SceneBuilder;
    friend class Engine;
    void invalidate();

    GameObject* owner_;
    Vec3 localPos_{};
    Quat localRot_{};
    Vec3 localScale_{1, 1, 1};
    mutable Mat4 world_{};
    mutable bool dirty_ = true;
    std::uint64_t version_ = 0;
};

// The children of an object, or the scene's roots, in order. Each knows its
// slot, and one that leaves leaves a hole instead of shifting the rest, so
// moving siblings away one by one costs each move its own work: holes at
// either end go at once, others when the list is next read.
class ChildList {
public:
    using Span = std::span<const std::unique_ptr<GameObject>>;
    std::size_t size() const { return slots_.size() - head_ - holes_; }
    bool empty() const { return size() == 0; }
    Span view() const {
        if (holes_ != 0) closeHoles();
        return {slots_.data() + head_, slots_.size() - head_};
    }
    Span::iterator begin() const { return view().begin(); }
    Span::iterator end() const { return view().end(); }
    const std::unique_ptr<GameObject>& operator[](std::size_t i) const { return view()[i]; }
    void push_back(std::unique_ptr<GameObject> o);
    // Takes `o` out, keeping the order of the rest; null when it is not here.
    std::unique_ptr<GameObject> take(GameObject& o);
    // Frees the ended ones (with their children) in one pass; the rest keep
    // their order.
    void sweepEnded();
    void clear();

private:
    void closeHoles() const;
    mutable std::vector<std::unique_ptr<GameObject>> slots_;
    mutable std::size_t head_ = 0;  // empty slots at the front
    mutable std::size_t holes_ = 0; // empty slots after them
};

class GameObject {
public:
    GameObject(Engine& engine, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // From the same pool as components: a scene's objects sit together, and
    // freeing thousands at once costs no allocator merging.
    static void* operator new(std::size_t size) { return pool::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { pool::release(p, size); }

    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    Engine& engine() const { return *engine_; }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    const Lifetime& lifetime() const { return lifetime_; }
    bool compareTag(std::string_view t) const { return tag == t; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Activation loads and enables the components of every object that becomes
    // active in the hierarchy, inside this call; deactivation disables them.
    void setActive(bool active);
    // True once destroy was asked for; the object goes at the end of the frame.
    bool destroyRequested() const { return destroyRequested_; }

    GameObject* parent() const { return parent_; }
    std::size_t childCount() const { return children_.size(); }
    // Throws std::out_of_range past the last child.
    GameObject& child(std::size_t i) const;
    ChildList::Span children() const { return children_.view(); }
    void setParent(GameObject* parent, bool worldPositionStays = true);
    GameObject& root();
    bool isDescendantOf(const GameObject& other) const;
    // Names from the root down, joined by '/'.
    std::string path() const;
    // A descendant by a path of names, e.g. "Canvas/Panel/Button".
    GameObject* find(std::string_view path) const;

    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Adds a component by its registered name; null when the name is unknown.
    Component* addComponent(std::string_view typeName);
    template <class T> T* addComponent() { return static_cast<T*>(addComponent(typeid(T))); }
    // Adds a component of a registered class; throws std::logic_error when it is not.
    Component* addComponent(const std::type_info& type);

    template <class T> T* getComponent() const;
    template <class T> std::vector<T*> getComponents() const;
    // Depth-first from this object; inactive objects only when asked.
    template <class T> T* getComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
    // This object, then each ancestor.
    template <class T> T* getComponentInParent() const;

    // Delivers to every component of this object that declares the operation.
    void sendMessage(MessageId id, MsgArg arg = {});
    void sendMessage(std::string_view name) { sendMessage(findMessage(name), {}); }
    template <class A> void sendMessage(std::string_view name, const A& arg) {
        sendMessage(findMessage(name), MsgArg::of(arg));
    }
    // This object, then each ancestor in turn.
    void sendMessageUpwards(MessageId id, MsgArg arg = {});
    void sendMessageUpwards(std::string_view name) { sendMessageUpwards(findMessage(name), {}); }
    template <class A> void sendMessageUpwards(std::string_view name, const A& arg) {
        sendMessageUpwards(findMessage(name), MsgArg::of(arg));
    }

private:
    friend class Engine;
    friend class Transform;
    friend class Component;
    friend class SceneBuilder;
    friend class SceneWriter;
    friend class ChildList;
    Component* attach(std::unique_ptr<Component> c, const ComponentType& type);
    void updateActiveInHierarchy(bool parentActive, std::vector<GameObject*>& changed);

    Engine* engine_;
    Transform transform_;
    Lifetime lifetime_;
    GameObject* parent_ = nullptr;
    ChildList children_;
    std::size_t slot_ = 0; // in its parent's (or the roots') list
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool inScene_ = false;
    bool destroyRequested_ = false;
    bool survivesLoads_ = false;
};

// Base of every behaviour. The engine calls these at fixed moments of the
// frame (docs/architecture.md has the order).
class Component {
public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Components come from a pool so the frame walks them in memory order.
    static void* operator new(std::size_t size) { return pool::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { pool::release(p, size); }

    GameObject& gameObject() const { return *object_; }
    Transform& transform() const { return object_->transform(); }
    Engine& engine() const { return object_->engine(); }
    const ComponentType& type() const { return *type_; }
    const Lifetime& lifetime() const { return lifetime_; }
    const std::string& name() const { return object_->name; }
    bool compareTag(std::string_view t) const { return object_->compareTag(t); }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy(); }
    // Started, enabled and on an active object: gets per-frame calls.
    bool runnable() const { return runnable_; }

    template <class T> T* getComponent() const { return object_->getComponent<T>(); }
    template <class T> T* getComponentInChildren(bool includeInactive = false) const {
        return object_->getComponentInChildren<T>(includeInactive);
    }
    template <class T> T* getComponentInParent() const {
        return object_->getComponentInParent<T>();
    }

    // Runs this component's operation `name` once after `seconds` of game time.
    void invoke(std::string_view name, float seconds);
    void cancelInvoke(std::string_view name);
    void cancelInvoke();
    bool isInvoking(std::string_view name) const;
    // Starts a timed sequence; it runs at once up to its first wait.
    void startCoroutine(Task task);
    void stopAllCoroutines();

    // Calls this component's operation by name; false when it has none of that name.
    bool call(MessageId id, MsgArg arg = {});
    bool call(std::string_view name, MsgArg arg = {});

    // Callbacks; overrides stay public so the registry can see which ones a class has.
    virtual void onLoad() {}
    virtual void onEnable() {}
    virtual void onStart() {}
    virtual void onFixedUpdate() {}
    virtual void onUpdate() {}
    virtual void onLateUpdate() {}
    virtual void onOverlay() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onApplicationPause(bool /*paused*/) {}
    // Physics notifications, after each fixed step.
    virtual void onCollisionEnter(const Collision&) {}
    virtual void onTriggerEnter(Collider&) {}
    virtual void onTriggerStay(Collider&) {}
    virtual void onTriggerExit(Collider&) {}

private:
    friend class Engine;
    friend class GameObject;
    friend class SceneBuilder;
    friend class Scheduler;
    GameObject* object_ = nullptr;
    const ComponentType* type_ = nullptr;
    Lifetime lifetime_;
    bool enabled_ = true;
    bool loaded_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool enabledCalled_ = false; // onEnable ran and onDisable has not
    bool runnable_ = false;      // started, enabled and active: gets per-frame calls
    bool destroyed_ = false;
    std::uint32_t taskEpoch_ = 0;            // bumped when its sequences are stopped
    std::uint32_t invokeHead_ = 0xffffffffu; // its first scheduled operation (Scheduler)
};

template <class T> T* GameObject::getComponent() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T> std::vector<T*> GameObject::getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T> T* GameObject::getComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_ && inScene_) return nullptr;
    if (T* t = getComponent<T>()) return t;
    for (const auto& ch : children_)
        if (T* t = ch->getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T> std::vector<T*> GameObject::getComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    auto walk = [&](auto& self, const GameObject& o) -> void {
        if (!includeInactive && !o.activeInHierarchy_ && o.inScene_) return;
        for (const auto& c : o.components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (const auto& ch : o.children_)
            self(self, *ch);
    };
    walk(walk, *this);
    return out;
}

template <class T> T* GameObject::getComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (T* t = o->getComponent<T>()) return t;
    return nullptr;
}

} // namespace eng
