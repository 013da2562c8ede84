#include "platform/kit/melee_ai.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
constexpr float kRadToDeg = 57.29577951f;
} // namespace

GAME_COMPONENT(MeleeAI) {
    using C = MeleeAI;
    t.base<MeleeCharacter>()
        .field("targetTag", &C::targetTag)
        .field("sightRange", &C::sightRange)
        .field("attackRange", &C::attackRange)
        .field("stopDistance", &C::stopDistance)
        .field("moveSpeed", &C::moveSpeed)
        .field("turnSpeed", &C::turnSpeed)
        .field("attackInterval", &C::attackInterval)
        .field("blockChance", &C::blockChance)
        .field("blockTime", &C::blockTime);
}

void MeleeAI::onStart() {
    MeleeCharacter::onStart();
    findTarget();
}

void MeleeAI::findTarget() {
    target_.reset();
    float best = sightRange * sightRange;
    Vec3 here = transform().position();
    for (GameObject* o : engine().findAllWithTag(targetTag)) {
        if (o == &gameObject()) continue;
        if (auto* c = o->getComponent<ICharacter>(); c && c->isDead()) continue;
        Vec3 d = o->transform().position() - here;
        float dd = d.x * d.x + d.z * d.z;
        if (dd <= best) {
            best = dd;
            target_.reset(o);
        }
    }
}

void MeleeAI::onUpdate() {
    MeleeCharacter::onUpdate();
    if (dead_) return;
    float dt = engine().deltaTime();
    attackTimer_ = std::max(0.0f, attackTimer_ - dt);
    searchTimer_ -= dt;
    if (searchTimer_ <= 0 || !target_) {
        findTarget();
        searchTimer_ = 0.5f;
    }
    GameObject* t = target_.get();
    auto* foe = t ? t->getComponent<MeleeCharacter>() : nullptr;
    if (!t || (foe && foe->isDead())) {
        setBlocking(false);
        return;
    }

    Vec3 here = transform().position();
    Vec3 d = t->transform().position() - here;
    d.y = 0;
    float dist = d.length();
    if (dist > sightRange) {
        target_.reset();
        setBlocking(false);
        return;
    }

    // Turn towards the target.
    float facing = 0;
    if (dist > 1e-3f) {
        float want = std::atan2(d.x, d.z) * kRadToDeg;
        float have = transform().eulerAngles().y;
        float delta = std::remainder(want - have, 360.0f);
        float step = std::clamp(delta, -turnSpeed * dt, turnSpeed * dt);
        transform().setRotation(Quat::euler(0, have + step, 0));
        facing = std::fabs(delta - step);
    }

    // The shield goes up by its own choice when the target starts a swing.
    bool swinging = foe && foe->isAttacking();
    if (swinging && !targetWasAttacking_ && shield() && dist <= attackRange + 1.0f &&
        engine().random().value() < blockChance)
        blockTimer_ = blockTime;
    targetWasAttacking_ = swinging;
    blockTimer_ = std::max(0.0f, blockTimer_ - dt);
    setBlocking(blockTimer_ > 0 && !attacking_);

    bool busy = attacking_ || isStaggered();
    if (!busy && dist > stopDistance) {
        float speed = moveSpeed * (isBlocking() ? 0.4f : 1.0f);
        float step = std::min(speed * dt, dist - stopDistance);
        transform().setPosition(here + d / dist * step);
    }

    MeleeWeaponStats* w = weapon();
    if (!busy && !isBlocking() && w && dist <= attackRange && facing < 30 && attackTimer_ <= 0 &&
        stamina_ > w->attackStaminaCost()) {
        trigger("MeleeAttack");
        ++attacksStarted_;
        attackTimer_ = attackInterval;
    }
}

void MeleeAI::died() {
    setBlocking(false);
    MeleeCharacter::died();
}

} // namespace eng
