/*
 * Picks lock-on targets and steps between them. possibleTargets builds a fresh list from tag
 * searches, dropping whatever isCharacterAlive or visible rejects, and sorts it by closeness to
 * the view's centre. UpdateLockOn takes the first entry, while ChangeTarget rebuilds the list and
 * moves on from the current target's place in it. If no camera is set, initLockOn has to supply
 * one first, since without it the list stays empty.
 */
#include "platform/kit/lock_on.h"

#include "platform/kit/character.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace eng {

ICharacter* LockOnBase::characterOf(const GameObject& o) {
    for (const auto& c : o.components())
        if (auto* ch = dynamic_cast<ICharacter*>(c.get())) return ch;
    return nullptr;
}

bool LockOnBase::isCharacterAlive(const Transform* t) {
    // An object already marked for destruction counts as dead, so it is not picked during its last
    // moments.
    if (!t || t->gameObject().destroyRequested()) return false;
    ICharacter* ch = characterOf(t->gameObject());
    return ch && !ch->ragdolled() && ch->currentHealth() > 0;
}

void LockOnBase::initLockOn() {
    if (!tpCamera) tpCamera.reset(getComponent<Camera>());
    if (!tpCamera) setEnabled(false);
}

void LockOnBase::resetLockOn() {
    target_.reset();
    targets_.clear();
    index_ = 0;
    inLockOn_ = false;
}

void LockOnBase::UpdateLockOn(bool value) {
    if (value && !inLockOn_) {
        inLockOn_ = true;
        targets_ = possibleTargets();
        index_ = 0;
        target_ = targets_.empty() ? Ref<GameObject>() : targets_.front();
    } else if (!value && inLockOn_) {
        resetLockOn();
    }
}

void LockOnBase::ChangeTarget(int value) {
    if (engine().time().time < changeAllowedAt_) return;
    targets_ = possibleTargets();
    if (!inLockOn_ || targets_.size() < 2) return;
    int n = static_cast<int>(targets_.size());
    auto at = std::find(targets_.begin(), targets_.end(), target_);
    // A current target that has dropped out of the new list leaves its old index as the starting
    // point.
    int from = at != targets_.end() ? static_cast<int>(at - targets_.begin()) : index_;
    // Adding n before the second remainder keeps the index from going negative: from 0 with -1 and
    // three targets, -1 becomes 2.
    index_ = ((from + value) % n + n) % n;
    target_ = targets_[static_cast<std::size_t>(index_)];
    changeAllowedAt_ = engine().time().time + timeToChangeTarget;
    SetTarget();
}

bool LockOnBase::visible(const GameObject& o, const Camera& cam, Vec3 from) const {
    Vec3 p = o.transform().position();
    if (distance(from, p) > range) return false;
    Vec3 v = cam.worldToViewportPoint(p);
    // A z of 0 or less lies behind the camera, where x and y could still look valid.
    if (v.z <= 0 || v.x < screenMarginX || v.x > 1 - screenMarginX || v.y < screenMarginY ||
        v.y > 1 - screenMarginY)
        return false;
    if (layerOfObstacles == 0) return true;
    Vec3 eye = cam.transform().position();
    Collider* own = o.getComponent<Collider>();
    Vec3 aim = own ? own->bounds().center : p;
    RaycastHit hit;
    if (!PhysicsWorld::of(engine()).raycast(eye, aim - eye, hit, distance(eye, aim),
                                            layerOfObstacles, QueryTriggerInteraction::Ignore))
        return true;
    // Hitting the target itself is no obstacle.
    return hit.transform &&
           (&hit.transform->gameObject() == &o || hit.transform->gameObject().isDescendantOf(o));
}

std::vector<Ref<GameObject>> LockOnBase::possibleTargets() const {
    std::vector<Ref<GameObject>> out;
    Camera* cam = tpCamera.get();
    if (!cam) return out;
    Vec3 from = watcher ? watcher->transform().position() : cam->transform().position();
    std::vector<std::pair<float, GameObject*>> found;
    for (const std::string& tag : tagsToFind)
        for (GameObject* o : engine().findAllWithTag(tag)) {
            if (!isCharacterAlive(&o->transform()) || !visible(*o, *cam, from)) continue;
            // An object can turn up twice when a tag is listed twice, and must fill only one slot.
            if (std::any_of(found.begin(), found.end(), [&](auto& f) { return f.second == o; }))
                continue;
            Vec3 v = cam->worldToViewportPoint(o->transform().position());
            float dx = v.x - 0.5f, dy = v.y - 0.5f;
            found.emplace_back(dx * dx + dy * dy, o);
        }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : found)
        out.emplace_back(f.second);
    return out;
}

Vec2 LockOnBase::markerPoint(const GameObject& target, const Canvas& canvas, const Camera& camera,
                             float spriteHeight) {
    Vec3 p = target.transform().position();
    if (Collider* c = target.getComponent<Collider>()) {
        Bounds b = c->bounds();
        // Lifts the marker by a share of the box diagonal: a 1 x 2 x 1 box and a factor of 0.25
        // give about 0.61 above the centre.
        p = b.center + Vec3::up() * (spriteHeight * (b.max() - b.min()).length());
    }
    Vec3 v = camera.worldToViewportPoint(p);
    Vec2 size = canvas.size();
    // Moves the origin to the centre: 0.75 across an 800 wide canvas gives 600 - 400 = 200.
    return {v.x * size.x - size.x * 0.5f, v.y * size.y - size.y * 0.5f};
}

} // namespace eng
