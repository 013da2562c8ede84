/*
 * Binds the names that combat messages are sent under to the handlers of the test receiver, so a
 * test can read back what its object was told.
 */
#include "combat_fixture.h"
#include "platform/core/fields.h"

namespace combat_test {

GAME_COMPONENT(Receiver) {
    t.method("TakeDamage", &Receiver::TakeDamage)
        .method("TriggerRecoil", &Receiver::TriggerRecoil)
        .method("SetInAttack", &Receiver::SetInAttack)
        .method("OnAttackEnter", &Receiver::OnAttackEnter)
        .method("UpdateLockOn", &Receiver::UpdateLockOn)
        .method("OnAttackExit", &Receiver::OnAttackExit)
        .method("SetRecoilLevel", &Receiver::SetRecoilLevel);
}

} // namespace combat_test
