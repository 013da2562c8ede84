/*
 * Registers the test character with no methods, and the probe's three recording methods by message
 * name.
 */
#include "test_character.h"
#include "platform/core/fields.h"

GAME_COMPONENT(TestCharacter) {}

GAME_COMPONENT(MessageProbe) {
    t.method("SetTargetLockOn", &MessageProbe::SetTargetLockOn)
        .method("ClearTargetLockOn", &MessageProbe::ClearTargetLockOn)
        .method("ActivateRagdoll", &MessageProbe::ActivateRagdoll);
}
