/*
 * Defines Single's static reference and registers the names under which scene files set fields and
 * under which messages, invoke and bindings call Probe's operations.
 */
#include "probe.h"
#include "platform/core/fields.h"

namespace probe {
eng::Ref<Single> Single::instance;
}
using probe::Probe;
using probe::Single;

GAME_COMPONENT(Probe) {
    t.field("label", &Probe::label)
        .field("other", &Probe::other)
        .method("Ping", &Probe::Ping)
        .method("Say", &Probe::Say)
        .method("Count", &Probe::Count)
        .method("Scale", &Probe::Scale);
}

GAME_COMPONENT(Single) {
    t.field("value", &Single::value);
}
