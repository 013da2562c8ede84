/*
 * Turns foot contacts into surface sounds and, separately, moves the feet of bodies without leg
 * animation. Steps on terrain and on meshes both end in play(), which drops repeats and asks
 * surfaceFor() for the sound. StrideFeet shares no state with FootStep; it only moves the foot
 * objects according to the distance covered.
 */
#include "platform/kit/footstep.h"
#include "platform/core/fields.h"

#include "platform/kit/terrain.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <cmath>

namespace eng {

GAME_COMPONENT(StrideFeet) {
    t.field("leftFoot", &StrideFeet::leftFoot)
        .field("rightFoot", &StrideFeet::rightFoot)
        .field("strideLength", &StrideFeet::strideLength)
        .field("liftHeight", &StrideFeet::liftHeight);
}

GAME_COMPONENT(FootStep) {
    t.field("defaultSurface", &FootStep::defaultSurface)
        .field("customSurfaces", &FootStep::customSurfaces)
        .field("leftFootTrigger", &FootStep::leftFootTrigger)
        .field("rightFootTrigger", &FootStep::rightFootTrigger);
}

bool FootStepSensor::ignores(const Collider& c) const {
    return std::any_of(ignored_.begin(), ignored_.end(),
                       [&](const Ref<Collider>& r) { return r.get() == &c; });
}

void FootStep::onStart() {
    std::vector<FootStepSensor*> feet;
    for (FootStepSensor* f : {leftFootTrigger.get(), rightFootTrigger.get()})
        if (f) feet.push_back(f);
    std::vector<Ref<Collider>> own;
    for (Collider* c : gameObject().getComponentsInChildren<Collider>(true)) {
        bool isFoot = std::any_of(feet.begin(), feet.end(),
                                  [&](FootStepSensor* f) { return f->trigger() == c; });
        // The feet's own triggers stay off the list; each sensor then gets a copy of the same
        // list.
        if (!isFoot) own.emplace_back(c);
    }
    for (FootStepSensor* f : feet) {
        if (Collider* c = f->trigger()) c->isTrigger = true;
        f->setIgnored(own);
    }
}

// The order of customSurfaces decides, not the longest match: with "grass" listed before
// "wet_grass", the step "wet_grass_01" gets the "grass" surface. An empty surface name matches any
// step. Entries without a prototype or a surface component are passed over.
FootStepSurface* FootStep::surfaceFor(const std::string& stepName) const {
    for (const auto& s : customSurfaces) {
        if (!s.tmpl.prototype) continue;
        auto* surface = s.tmpl.prototype->getComponent<FootStepSurface>();
        if (!surface) continue;
        for (const std::string& n : surface->surfaceNames())
            if (stepName.find(n) != std::string::npos) return surface;
    }
    if (defaultSurface.tmpl.prototype)
        return defaultSurface.tmpl.prototype->getComponent<FootStepSurface>();
    return nullptr;
}

void FootStep::stepOnTerrain(const FootStepObject& step) {
    if (!step.sender) return;
    FootStepObject named = step;
    // Without terrain below, the step keeps the name it came with; an empty one matches no
    // non-empty surface name and falls to the default.
    if (Terrain* t = Terrain::under(engine(), step.sender->position()))
        named.name = t->textureNameAt(step.sender->position());
    play(named);
}

void FootStep::stepOnMesh(const FootStepObject& step) {
    if (!step.sender) return;
    play(step);
}

void FootStep::play(const FootStepObject& step) {
    // The same foot twice in a row is one step seen by two colliders.
    bool sameFoot = lastFoot_ == step.sender && !lastFootAlive_.expired();
    if (sameFoot) return;
    lastFoot_ = step.sender;
    // The raw pointer alone could match a new foot created at a destroyed one's address; the
    // expired watch tells them apart.
    lastFootAlive_ = step.sender->gameObject().lifetime().watch();
    if (FootStepSurface* s = surfaceFor(step.name)) s->PlayRandomClip(step);
}

void StrideFeet::onStart() {
    last_ = transform().position();
    if (leftFoot) leftRest_ = leftFoot->transform().localPosition().y;
    if (rightFoot) rightRest_ = rightFoot->transform().localPosition().y;
}

void StrideFeet::onUpdate() {
    Vec3 p = transform().position();
    Vec3 moved = p - last_;
    last_ = p;
    // Height is left out, so falling or rising straight up takes no steps.
    float d = std::sqrt(moved.x * moved.x + moved.z * moved.z);
    if (strideLength > 0 && d > 0) {
        phase_ += d / strideLength;
    } else if (d == 0) {
        // Standing still: let the lifted foot finish its step.
        float f = phase_ - std::floor(phase_);
        // Adds a tenth of a step per frame and stops at the whole number, so the next foot does
        // not start: 0.75 goes to 0.85, 0.95 and 1.
        if (f > 0) phase_ = std::floor(phase_) + std::min(1.0f, f + 0.1f);
    }
    // Even steps lift the left foot, odd ones the right; a foot rests on the
    // ground while the other one is up.
    float f = phase_ - std::floor(phase_);
    // With the defaults, 0.35 m is half a step, and the sine puts the foot at its full 0.15 m; at
    // whole steps both feet are down.
    float lift = liftHeight * std::sin(f * kPi);
    bool leftUp = static_cast<long>(std::floor(phase_)) % 2 == 0;
    auto place = [](GameObject* foot, float rest, float up) {
        if (!foot) return;
        Vec3 lp = foot->transform().localPosition();
        // Measured from the height stored in onStart, so lifts do not add up from frame to frame.
        foot->transform().setLocalPosition({lp.x, rest + up, lp.z});
    };
    place(leftFoot.get(), leftRest_, leftUp ? lift : 0);
    place(rightFoot.get(), rightRest_, leftUp ? 0 : lift);
}

} // namespace eng
