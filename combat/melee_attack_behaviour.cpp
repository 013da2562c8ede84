/*
 * Translates the life of an attack state into messages on the animator's own object. Entering
 * announces the attack and its recoil level, each update repeats whether the damage window is
 * open, and leaving closes it. MeleeEquipmentManager registers handlers for SetInAttack and
 * SetRecoilLevel.
 */
#include "combat/melee_attack_behaviour.h"

namespace game {

namespace {
const eng::Msg kOnAttackEnter{"OnAttackEnter"};
const eng::Msg kOnAttackExit{"OnAttackExit"};
const eng::Msg kSetRecoilLevel{"SetRecoilLevel"};
const eng::Msg kSetInAttack{"SetInAttack"};
} // namespace

GAME_STATE_BEHAVIOUR(MeleeAttackBehaviour) {
    b.field("startDamage", &MeleeAttackBehaviour::startDamage)
        .field("endDamage", &MeleeAttackBehaviour::endDamage)
        .field("recoilLevel", &MeleeAttackBehaviour::recoilLevel);
}

void MeleeAttackBehaviour::OnStateEnter(eng::Animator& animator, const eng::AnimatorStateInfo&,
                                        int) {
    eng::GameObject& o = animator.gameObject();
    o.sendMessage(kOnAttackEnter.id);
    o.sendMessage(kSetRecoilLevel.id, eng::MsgArg::of(recoilLevel));
}

void MeleeAttackBehaviour::OnStateUpdate(eng::Animator& animator,
                                         const eng::AnimatorStateInfo& info, int) {
    // Both ends count as inside: with 0.05 and 0.9, a time of 0.9 is open and 0.95 is closed.
    bool open = windowOpen(info.normalizedTime);
    animator.gameObject().sendMessage(kSetInAttack.id, eng::MsgArg::of(open));
}

void MeleeAttackBehaviour::OnStateExit(eng::Animator& animator, const eng::AnimatorStateInfo&,
                                       int) {
    eng::GameObject& o = animator.gameObject();
    // A state left at 0.5 last sent true, so without this the weapon would stay active after the
    // attack.
    o.sendMessage(kSetInAttack.id, eng::MsgArg::of(false));
    o.sendMessage(kOnAttackExit.id);
}

} // namespace game
