/*
 * Defines the one journal shared by all recorders and registers Recorder's methods by name for
 * scene data to bind.
 */
#include "ui_fixture.h"
#include "platform/core/fields.h"

namespace ui_test {

std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

GAME_COMPONENT(Recorder) {
    t.method("Plain", &Recorder::Plain)
        .method("Note", &Recorder::Note)
        .method("Count", &Recorder::Count)
        .method("Value", &Recorder::Value);
}

} // namespace ui_test
