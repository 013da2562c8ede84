#pragma once
// On the attack states of a character's animator: tells the character when
// an attack begins and ends, its recoil level, and every frame whether the
// state's normalised time lies inside the damage window.
#include "combat/melee_items.h"
#include "platform/anim/animator.h"

namespace game {

class MeleeAttackBehaviour : public eng::StateMachineBehaviour {
public:
    float startDamage = 0.05f;
    float endDamage = 0.9f;
    Recoil_ID recoilLevel = Recoil_ID::low;

    bool windowOpen(float normalizedTime) const {
        return startDamage <= normalizedTime && normalizedTime <= endDamage;
    }

    void OnStateEnter(eng::Animator& animator, const eng::AnimatorStateInfo& info,
                      int layerIndex) override;
    void OnStateUpdate(eng::Animator& animator, const eng::AnimatorStateInfo& info,
                       int layerIndex) override;
    void OnStateExit(eng::Animator& animator, const eng::AnimatorStateInfo& info,
                     int layerIndex) override;
};

} // namespace game
