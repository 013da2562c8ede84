#pragma once
// A bare character for tests: health and the ragdolled flag, nothing else.
#include "platform/core/engine.h"
#include "platform/kit/character.h"

struct TestCharacter : eng::Component, eng::ICharacter {
    float start = 100;
    float health = 100;
    bool limp = false;
    float startingHealth() const override { return start; }
    float currentHealth() const override { return health; }
    bool ragdolled() const override { return limp; }
    void ActivateRagdoll() override { limp = true; }
    void ResetRagdoll() override { limp = false; }
};

// Records the messages a component of the lock-on and ragdoll rigs sends.
struct MessageProbe : eng::Component {
    std::vector<std::string> log;
    std::vector<eng::Transform*> targets;
    void SetTargetLockOn(eng::Transform* t) {
        log.push_back("Set");
        targets.push_back(t);
    }
    void ClearTargetLockOn() { log.push_back("Clear"); }
    void ActivateRagdoll() { log.push_back("ActivateRagdoll"); }
};
