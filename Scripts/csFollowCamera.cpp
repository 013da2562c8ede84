#include "Scripts/csFollowCamera.h"
#include "platform/core/fields.h"

#include <algorithm>

namespace game {

void csFollowCamera::onUpdate() {
    if (!target) return;
    const eng::Transform& t = target->transform();
    float dt = engine().deltaTime();
    eng::Vec3 goal = t.transformPoint({0, height, -Distance});
    eng::Vec3 pos = transform().position();
    pos = pos + (goal - pos) * std::clamp(2 * dt, 0.0f, 1.0f);
    transform().setPosition(pos);
    eng::Vec3 look = t.position();
    if (eng::GameObject* l = locked_.get(); l && l->activeInHierarchy())
        look = look + (l->transform().position() - look) * 0.4f;
    if (smoothRotation) {
        eng::Quat want = eng::Quat::lookRotation(look - pos, t.up());
        transform().setRotation(eng::slerp(transform().rotation(), want, std::min(10 * dt, 1.0f)));
    } else {
        transform().lookAt(look, t.up());
    }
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
        .method("SetTargetLockOn", &csFollowCamera::SetTargetLockOn)
        .method("ClearTargetLockOn", &csFollowCamera::ClearTargetLockOn);
}

} // namespace game
