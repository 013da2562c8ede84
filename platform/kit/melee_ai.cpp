/*
 * Drives a melee enemy frame by frame: onUpdate runs the base update, refreshes the target,
 * decides on the shield, walks, turns and finally may start an attack. walk follows a crowd agent
 * when there is one and otherwise heads straight for the goal, with freeStep shortening either
 * kind of step before solid colliders. The transform is the authority on position, so the agent is
 * put back onto it after a step and on halt. Losing the target, dying and being disabled all go
 * through halt.
 */
#include "platform/kit/melee_ai.h"
#include "platform/core/fields.h"

#include "platform/nav/navmesh.h"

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
        .field("blockTime", &C::blockTime)
        .field("useNavigation", &C::useNavigation)
        .field("obstacleMask", &C::obstacleMask)
        .field("bodyRadius", &C::bodyRadius);
}

void MeleeAI::onStart() {
    MeleeCharacter::onStart();
    findTarget();
}

void MeleeAI::onDisable() {
    halt();
    if (agent_ >= 0)
        if (auto* nav = engine().system<NavMeshWorld>()) nav->removeAgent(agent_);
    agent_ = -1;
    // Lets the next walk after enabling ask for an agent again.
    navTried_ = false;
}

void MeleeAI::halt() {
    if (agent_ < 0) return;
    NavMeshWorld& nav = NavMeshWorld::of(engine());
    if (!nav.hasAgent(agent_)) {
        agent_ = -1;
        return;
    }
    nav.stop(agent_);
    nav.place(agent_, transform().position());
}

Vec3 MeleeAI::walk(Vec3 goal, float speed, float maxStep) {
    Vec3 here = transform().position();
    NavMeshWorld& nav = NavMeshWorld::of(engine());
    if (useNavigation && !navTried_) {
        // Set before the call, so a level without a mesh is asked once and not every frame.
        navTried_ = true;
        agent_ = nav.addAgent(here, 0.4f, speed);
    }
    if (agent_ >= 0 && !nav.hasAgent(agent_)) agent_ = -1; // the mesh went with a scene load
    if (agent_ < 0) {
        // No mesh: straight at the goal.
        Vec3 d = goal - here;
        d.y = 0;
        float dist = d.length();
        if (dist < 1e-4f) return {};
        // maxStep is the gap left to the stopping distance, so a long frame cannot overshoot it.
        float step = freeStep(d / dist, std::min(speed * engine().deltaTime(), maxStep));
        if (step > 0) transform().setPosition(here + d / dist * step);
        return d / dist;
    }
    nav.setSpeed(agent_, speed);
    nav.setTarget(agent_, goal);
    Vec3 next = nav.agentPosition(agent_);
    Vec3 step = next - here;
    step.y = 0;
    float len = step.length();
    if (len > maxStep && len > 0) step = step * (maxStep / len);
    // The mesh may not know a door closed since; solid colliders still stop it.
    if (float sl = step.length(); sl > 1e-6f) step = step * (freeStep(step / sl, sl) / sl);
    transform().setPosition(here + step);
    // The step may have been cut short, so the agent is pulled back to where the body really is.
    nav.place(agent_, transform().position());
    Vec3 v = nav.agentVelocity(agent_);
    v.y = 0;
    float vl = v.length();
    return vl > 1e-3f ? v / vl : (len > 1e-4f ? step / len : Vec3{});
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
        // Both sides are squared and ignore height; on a tie the later object wins.
        if (dd <= best) {
            best = dd;
            target_.reset(o);
        }
    }
}

void MeleeAI::onUpdate() {
    MeleeCharacter::onUpdate();
    speed_ = 0;
    if (dead_) return;
    float dt = engine().deltaTime();
    attackTimer_ = std::max(0.0f, attackTimer_ - dt);
    searchTimer_ -= dt;
    // With a target the search repeats every half second, which lets a nearer one take over;
    // without one it runs each frame.
    if (searchTimer_ <= 0 || !target_) {
        findTarget();
        searchTimer_ = 0.5f;
    }
    GameObject* t = target_.get();
    auto* foe = t ? t->getComponent<MeleeCharacter>() : nullptr;
    // foe is null for a target that is no MeleeCharacter; such a target is still chased and
    // attacked, but does not make the shield go up.
    if (!t || (foe && foe->isDead())) {
        setBlocking(false);
        halt();
        return;
    }

    Vec3 here = transform().position();
    Vec3 d = t->transform().position() - here;
    d.y = 0;
    float dist = d.length();
    if (dist > sightRange) {
        target_.reset();
        setBlocking(false);
        halt();
        return;
    }

    // The shield goes up by its own choice when the target starts a swing.
    bool swinging = foe && foe->isAttacking();
    // Only the first frame of a swing counts, so the chance is rolled at most once per swing and
    // not once per frame.
    if (swinging && !targetWasAttacking_ && shield() && dist <= attackRange + 1.0f &&
        engine().random().value() < blockChance)
        blockTimer_ = blockTime;
    targetWasAttacking_ = swinging;
    blockTimer_ = std::max(0.0f, blockTimer_ - dt);
    setBlocking(blockTimer_ > 0 && !attacking_);

    bool busy = attacking_ || isStaggered();
    Vec3 heading = d;
    if (!busy && dist > stopDistance) {
        float speed = moveSpeed * (isBlocking() ? 0.4f : 1.0f);
        Vec3 walked = walk(t->transform().position(), speed, dist - stopDistance);
        // Far off it faces the way it walks (round a corner); near, its target.
        if (dist > attackRange + 1 && walked.length() > 0.5f) heading = walked;
    } else {
        halt();
    }
    // Measured from the real movement, so a walker pressed against a wall reports 0.
    speed_ = dt > 0 ? (transform().position() - here).length() / dt : 0;

    // Turn towards the target (or along the path).
    float facing = 0;
    if (heading.length() > 1e-3f) {
        float want = std::atan2(heading.x, heading.z) * kRadToDeg;
        float have = transform().eulerAngles().y;
        // Wraps the turn to the short way round: want 170 and have -170 differ by 340, which
        // becomes -20.
        float delta = std::remainder(want - have, 360.0f);
        float step = std::clamp(delta, -turnSpeed * dt, turnSpeed * dt);
        transform().setRotation(Quat::euler(0, have + step, 0));
        float toTarget = std::atan2(d.x, d.z) * kRadToDeg;
        // Taken after the turn and against the target itself, as heading may follow the path
        // instead.
        facing = std::fabs(std::remainder(toTarget - (have + step), 360.0f));
    }

    MeleeWeaponStats* w = weapon();
    // Stamina equal to the cost is not enough; it has to be above it.
    if (!busy && !isBlocking() && w && dist <= attackRange && facing < 30 && attackTimer_ <= 0 &&
        stamina_ > w->attackStaminaCost()) {
        startAttack();
        ++attacksStarted_;
        attackTimer_ = attackInterval;
    }
}

float MeleeAI::freeStep(Vec3 dir, float step) const {
    const GameObject* t = target_.get();
    float allowed = step;
    // Knee and chest height: low kerbs and the floor itself do not stop it.
    for (float h : {0.5f, 1.3f}) {
        Vec3 origin = transform().position() + Vec3::up() * h;
        for (const RaycastHit& hit : PhysicsWorld::of(engine()).raycastAll(
                 origin, dir, step + bodyRadius, obstacleMask, QueryTriggerInteraction::Ignore)) {
            if (!hit.collider) continue;
            const GameObject& o = hit.collider->gameObject();
            if (&o == &gameObject() || o.isDescendantOf(gameObject())) continue;
            // The target's own colliders are no wall here; stopDistance keeps the two apart.
            if (t && (&o == t || o.isDescendantOf(*t))) continue;
            if (hit.rigidbody && !hit.rigidbody->isKinematic) continue; // loose things get pushed
            // A wall 0.7 m away and a radius of 0.4 leave 0.3 m; one closer than the radius leaves
            // 0, not a step back.
            allowed = std::min(allowed, std::max(0.0f, hit.distance - bodyRadius));
            break;
        }
    }
    return allowed;
}

void MeleeAI::died() {
    setBlocking(false);
    halt();
    MeleeCharacter::died();
}

} // namespace eng
