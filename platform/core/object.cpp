/*
 * Keeps the scene tree: poses, ownership, activation and messages. A pose setter stores local
 * values and marks the subtree dirty, and the next read of a world matrix rebuilds it from the
 * nearest clean ancestor down. Objects are owned by the ChildList of their parent, or by the
 * engine's list of roots, and setParent moves that ownership. Activation changes settle the flags
 * of the whole subtree first and only then notify the engine, since its callbacks may change the
 * tree again. Messages and delayed calls are resolved from an interned id through the component's
 * type and run by the engine.
 */
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"

namespace eng {

// ---------------------------------------------------------------- Transform

Transform* Transform::parent() const {
    GameObject* p = owner_->parent();
    return p ? &p->transform() : nullptr;
}

std::size_t Transform::childCount() const {
    return owner_->childCount();
}
Transform& Transform::child(std::size_t i) const {
    return owner_->child(i).transform();
}

namespace {
std::uint64_t gTransformStamp = 0; // main thread only, like the scene
} // namespace

std::uint64_t Transform::latestVersion() {
    return gTransformStamp;
}

// Marks this transform and its descendants for rebuilding, stamping each one newly marked. The
// early return holds because localToWorld() cleans the ancestors before it cleans a child, so
// nothing clean sits below a dirty transform. Several setter calls between two matrix reads
// therefore walk the subtree once and share one stamp.
void Transform::invalidate() {
    if (dirty_) return; // children of a dirty transform are dirty already
    dirty_ = true;
    version_ = ++gTransformStamp;
    for (const auto& c : owner_->children())
        c->transform().invalidate();
}

void Transform::setLocalPosition(Vec3 p) {
    localPos_ = p;
    invalidate();
}
void Transform::setLocalRotation(Quat r) {
    // Normalizing on every store keeps rounding errors from building up over repeated rotate()
    // calls, and rotating a vector needs a unit quaternion.
    localRot_ = r.normalized();
    invalidate();
}
void Transform::setLocalPose(const Vec3& p, const Quat& r) {
    localPos_ = p;
    localRot_ = r.normalized();
    invalidate();
}
void Transform::setLocalScale(Vec3 s) {
    localScale_ = s;
    invalidate();
}

// Rebuilds lazily, recursing upward only through dirty ancestors. The returned reference is to the
// cached matrix, so its contents change with a later rebuild; copy it to keep an old pose.
const Mat4& Transform::localToWorld() const {
    if (dirty_) {
        Mat4 local = Mat4::trs(localPos_, localRot_, localScale_);
        Transform* p = parent();
        // The parent goes on the left: a point is placed by the local matrix first, then by the
        // parent's.
        world_ = p ? p->localToWorld() * local : local;
        dirty_ = false;
    }
    return world_;
}

Vec3 Transform::position() const {
    const Mat4& m = localToWorld();
    // The translation is column 3 of the column-major matrix, so it starts at index 3 * 4 = 12.
    return {m.m[12], m.m[13], m.m[14]};
}

// Multiplies the local rotations up the chain instead of reading the matrix, where scale is mixed
// in. For C under B under A it builds C, then B * C, then A * B * C. The result is not cached, so
// each call costs the depth of the object.
Quat Transform::rotation() const {
    Quat r = localRot_;
    for (Transform* p = parent(); p; p = p->parent())
        r = p->localRot_ * r;
    return r;
}

// Multiplies the scales axis by axis and ignores rotations, so it may not match the matrix when a
// rotated object sits under an unevenly scaled one.
Vec3 Transform::lossyScale() const {
    Vec3 s = localScale_;
    for (Transform* p = parent(); p; p = p->parent())
        s = eng::scale(s, p->localScale_);
    return s;
}

void Transform::setPosition(Vec3 p) {
    Transform* par = parent();
    setLocalPosition(par ? par->inverseTransformPoint(p) : p);
}

void Transform::setRotation(Quat r) {
    Transform* par = parent();
    // World rotation is parent * local, so local is inverse(parent) * world: under a parent turned
    // 90 degrees about up, asking for 120 about up stores 30.
    setLocalRotation(par ? par->rotation().inverse() * r : r);
}

void Transform::translate(Vec3 d, bool worldSpace) {
    // A local delta is turned by the rotation but not scaled, so its length is in world units
    // whatever the object's scale.
    setPosition(position() + (worldSpace ? d : transformDirection(d)));
}

// Multiplying on the left turns about the world's axes, on the right about the object's own.
void Transform::rotate(Vec3 eulerDeg, bool worldSpace) {
    Quat q = Quat::euler(eulerDeg);
    if (worldSpace)
        setRotation(q * rotation());
    else
        setLocalRotation(localRot_ * q);
}

void Transform::rotate(Vec3 axis, float degrees, bool worldSpace) {
    Quat q = Quat::angleAxis(degrees, axis);
    if (worldSpace)
        setRotation(q * rotation());
    else
        setLocalRotation(localRot_ * q);
}

// Moves the object along a circle about the point and turns it by the same angle, so it keeps the
// same side toward the point. At (0, 0, 2), 90 degrees about up around the origin leads to (2, 0,
// 0).
void Transform::rotateAround(Vec3 point, Vec3 axis, float degrees) {
    Quat q = Quat::angleAxis(degrees, axis);
    setPosition(point + q * (position() - point));
    setRotation(q * rotation());
}

void Transform::lookAt(Vec3 target, Vec3 worldUp) {
    Vec3 d = target - position();
    // Closer than 1e-6 units there is no direction to face, so the rotation is left as it is.
    if (d.sqrLength() < 1e-12f) return;
    setRotation(Quat::lookRotation(d, worldUp));
}

Transform* Transform::find(std::string_view path) const {
    GameObject* o = owner_->find(path);
    return o ? &o->transform() : nullptr;
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
    owner_->setParent(parent ? &parent->gameObject() : nullptr, worldPositionStays);
}

// ---------------------------------------------------------------- ChildList

void ChildList::push_back(std::unique_ptr<GameObject> o) {
    // The slot is the raw index, counting empty slots at the front, so take() finds the object
    // without a search.
    o->slot_ = slots_.size();
    slots_.push_back(std::move(o));
}

std::unique_ptr<GameObject> ChildList::take(GameObject& o) {
    const std::size_t i = o.slot_;
    // An object that was never added still has slot 0, so the range check is not enough; comparing
    // the pointer proves it is in this list.
    if (i < head_ || i >= slots_.size() || slots_[i].get() != &o) return nullptr;
    std::unique_ptr<GameObject> out = std::move(slots_[i]);
    if (i + 1 == slots_.size()) {
        slots_.pop_back();
        // Trimming holes that have become trailing keeps the last slot occupied, which the loop in
        // the next branch needs in order to stop.
        for (; slots_.size() > head_ && !slots_.back(); --holes_)
            slots_.pop_back();
    } else if (i == head_) {
        // Holes swallowed by the front move from holes_ to head_. With A B C D, taking B leaves
        // one hole; taking A then steps head_ to 1 and on to 2, and holes_ returns to 0.
        for (++head_; !slots_[head_]; --holes_)
            ++head_;
    } else {
        ++holes_;
    }
    if (head_ == slots_.size()) {
        slots_.clear();
        head_ = 0;
    } else if (head_ > 16 && head_ > slots_.size() / 2) {
        closeHoles(); // the front's room back, once per half of the list
    }
    return out;
}

// Packs the occupied slots to the front in order. It is const because reading through view()
// triggers it; the logical list stays the same, but spans obtained earlier no longer match the
// slots.
void ChildList::closeHoles() const {
    std::size_t kept = 0;
    for (std::size_t i = head_; i < slots_.size(); ++i)
        if (slots_[i]) {
            // The slot is written before the move, because slots_[i] is null afterwards unless it
            // moved onto itself.
            slots_[i]->slot_ = kept;
            slots_[kept++] = std::move(slots_[i]); // self-move of a unique_ptr is safe
        }
    slots_.resize(kept);
    head_ = holes_ = 0;
}

// Frees and packs in the same walk, so removing many objects costs one pass however many have
// ended.
void ChildList::sweepEnded() {
    std::size_t kept = 0;
    for (std::size_t i = head_; i < slots_.size(); ++i) {
        std::unique_ptr<GameObject>& o = slots_[i];
        if (!o) continue;
        if (!o->lifetime().alive()) {
            o.reset(); // freed while the pass has it in cache
        } else {
            o->slot_ = kept;
            slots_[kept++] = std::move(o);
        }
    }
    slots_.resize(kept);
    head_ = holes_ = 0;
}

void ChildList::clear() {
    slots_.clear();
    head_ = holes_ = 0;
}

// ---------------------------------------------------------------- GameObject

GameObject::GameObject(Engine& engine, std::string n)
    : name(std::move(n)), engine_(&engine), transform_(*this) {}

GameObject::~GameObject() = default;

GameObject& GameObject::child(std::size_t i) const {
    if (i >= children_.size())
        throw std::out_of_range("\"" + name + "\" has " + std::to_string(children_.size()) +
                                " children, not " + std::to_string(i + 1));
    return *children_[i];
}

GameObject& GameObject::root() {
    GameObject* o = this;
    while (o->parent_)
        o = o->parent_;
    return *o;
}

bool GameObject::isDescendantOf(const GameObject& other) const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (o == &other) return true;
    return false;
}

// Empty parts and "." are skipped, so "/Arm//Hand/" equals "Arm/Hand" and an empty path gives this
// object. At each level the first child of that name is taken with no backtracking: if two
// children are called "Arm", only the first is searched for "Hand".
GameObject* GameObject::find(std::string_view path) const {
    const GameObject* o = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        const GameObject* next = nullptr;
        for (const auto& c : o->children_)
            if (c->name == part) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        o = next;
    }
    return const_cast<GameObject*>(o);
}

void GameObject::setParent(GameObject* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    // isDescendantOf() counts the object itself, so this also refuses making an object its own
    // parent.
    if (newParent && newParent->isDescendantOf(*this)) {
        Log::error("cannot parent \"" + name + "\" under its own descendant \"" + newParent->name +
                   "\"");
        return;
    }
    // The world pose must be read before the move, while the old parent chain still defines it.
    Vec3 wp = transform_.position();
    Quat wr = transform_.rotation();
    Vec3 ws = transform_.lossyScale();

    std::unique_ptr<GameObject> self = (parent_ ? parent_->children_ : engine_->roots_).take(*this);
    if (!self) return; // not owned by anyone yet (being built)
    parent_ = newParent;
    (newParent ? newParent->children_ : engine_->roots_).push_back(std::move(self));
    // invalidate() returns at once on a dirty transform; clearing the flag makes sure the subtree
    // is marked again under its new parent.
    transform_.dirty_ = false;
    transform_.invalidate();
    if (worldPositionStays) {
        transform_.setPosition(wp);
        transform_.setRotation(wr);
        Vec3 ps = newParent ? newParent->transform_.lossyScale() : Vec3::one();
        // Divides out the new parent's scale: world scale 2 under a parent of scale 4 becomes
        // local 0.5. On an axis where the parent's scale is 0, the world value is stored as it is.
        auto div = [](float a, float b) { return b != 0 ? a / b : a; };
        transform_.setLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
    }
    if (inScene_) {
        bool parentActive = newParent ? newParent->activeInHierarchy_ : true;
        std::vector<GameObject*> changed;
        updateActiveInHierarchy(parentActive, changed);
        for (GameObject* o : changed)
            engine_->objectActivated(*o, o->activeInHierarchy_);
    }
}

std::string GameObject::path() const {
    std::string p = name;
    for (const GameObject* o = parent_; o; o = o->parent_)
        p = o->name + "/" + p;
    return p;
}

void GameObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // Outside the scene only the object's own flag is recorded, with no hierarchy update and no
    // callbacks.
    if (!inScene_) return;
    if (Trace::enabled()) Trace::emit(active ? "show" : "hide", path());
    bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
    std::vector<GameObject*> changed;
    updateActiveInHierarchy(parentActive, changed);
    for (GameObject* o : changed) {
        if (o->activeInHierarchy_ != active) continue; // changed back by a callback
        engine_->objectActivated(*o, active);
    }
}

// Collects the objects whose effective state flipped, parents before their children. A child
// switched off by its own flag is not listed when its parent is hidden or shown, as its effective
// state stays false.
void GameObject::updateActiveInHierarchy(bool parentActive, std::vector<GameObject*>& changed) {
    bool now = parentActive && activeSelf_;
    if (now != activeInHierarchy_) {
        activeInHierarchy_ = now;
        changed.push_back(this);
    }
    for (const auto& c : children_)
        c->updateActiveInHierarchy(now, changed);
}

Component* GameObject::addComponent(std::string_view typeName) {
    const ComponentType* t = Registry::instance().find(typeName);
    if (!t) return nullptr;
    return attach(t->create(), *t);
}

Component* GameObject::addComponent(const std::type_info& type) {
    const ComponentType* t = Registry::instance().find(std::type_index(type));
    if (!t) throw std::logic_error(std::string("component class not registered: ") + type.name());
    return attach(t->create(), *t);
}

Component* GameObject::attach(std::unique_ptr<Component> c, const ComponentType& type) {
    c->object_ = this;
    c->type_ = &type;
    // The plain pointer is taken before the move, which leaves c null.
    Component* raw = c.get();
    components_.push_back(std::move(c));
    if (inScene_) engine_->attachComponent(*this, *raw);
    return raw;
}

void GameObject::sendMessage(MessageId id, MsgArg arg) {
    if (id == kNoMessage) return;
    // Index walk: a receiver may add components to this object.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        // Adding a component may reallocate the vector but not the components, so the pointer is
        // fetched afresh each round and stays usable during the call. Components added meanwhile
        // also get the message, as the size is read again.
        Component* c = components_[i].get();
        if (const MethodInfo* m = c->type_->method(id)) {
            engine_->guarded(*c, m->name.c_str(), [&] { m->call(*c, arg); });
        }
    }
}

void GameObject::sendMessageUpwards(MessageId id, MsgArg arg) {
    if (id == kNoMessage) return;
    // The parent is read after delivery, so a receiver that reparents the object changes where the
    // message goes next.
    for (GameObject* o = this; o; o = o->parent_)
        o->sendMessage(id, arg);
}

// ---------------------------------------------------------------- Component

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (object_ && object_->inScene_) engine().componentEnabledChanged(*this);
}

void Component::invoke(std::string_view name, float seconds) {
    MessageId id = findMessage(name);
    // Checked when scheduling, so a misspelt name is logged at the call that caused it and not
    // after the delay.
    if (id == kNoMessage || !type_->method(id)) {
        Log::error("invoke: " + type_->name() + " has no operation \"" + std::string(name) + "\"");
        return;
    }
    engine().schedule(*this, id, seconds);
}

void Component::cancelInvoke(std::string_view name) {
    MessageId id = findMessage(name);
    // An unknown name must stop here: passing kNoMessage on would be the same request as
    // cancelInvoke() without a name.
    if (id != kNoMessage) engine().cancelScheduled(*this, id);
}

void Component::cancelInvoke() {
    engine().cancelScheduled(*this, kNoMessage);
}

bool Component::isInvoking(std::string_view name) const {
    MessageId id = findMessage(name);
    return id != kNoMessage && engine().isScheduled(*this, id);
}

void Component::startCoroutine(Task task) {
    engine().startTask(*this, std::move(task));
}
void Component::stopAllCoroutines() {
    engine().stopTasks(*this);
}

bool Component::call(MessageId id, MsgArg arg) {
    const MethodInfo* m = id == kNoMessage ? nullptr : type_->method(id);
    if (!m) return false;
    engine().guarded(*this, m->name.c_str(), [&] { m->call(*this, arg); });
    // True means the operation exists and was handed to the engine to run; it says nothing about
    // how the operation went.
    return true;
}

bool Component::call(std::string_view name, MsgArg arg) {
    return call(findMessage(name), arg);
}

} // namespace eng
