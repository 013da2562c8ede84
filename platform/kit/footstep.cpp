#include "platform/kit/footstep.h"

#include "platform/kit/terrain.h"
#include "platform/physics/physics.h"

#include <algorithm>

namespace eng {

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
        if (!isFoot) own.emplace_back(c);
    }
    for (FootStepSensor* f : feet) {
        if (Collider* c = f->trigger()) c->isTrigger = true;
        f->setIgnored(own);
    }
}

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

void FootStep::StepOnTerrain(const FootStepObject& step) {
    if (!step.sender) return;
    FootStepObject named = step;
    if (Terrain* t = Terrain::under(engine(), step.sender->position()))
        named.name = t->textureNameAt(step.sender->position());
    play(named);
}

void FootStep::StepOnMesh(const FootStepObject& step) {
    if (!step.sender) return;
    play(step);
}

void FootStep::play(const FootStepObject& step) {
    // The same foot twice in a row is one step seen by two colliders.
    bool sameFoot = lastFoot_ == step.sender && !lastFootAlive_.expired();
    if (sameFoot) return;
    lastFoot_ = step.sender;
    lastFootAlive_ = step.sender->gameObject().lifetime().watch();
    if (FootStepSurface* s = surfaceFor(step.name)) s->PlayRandomClip(step);
}

} // namespace eng
