// Input scripts: any bytes must parse or be refused with "FILE:LINE: ...", and
// a parsed script must run against a scene without harm.
#include "fuzz/fuzz_support.h"

#include "app/script.h"
#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "services/install.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static eng::PrefsStore prefs(fuzzing::scratch() / "prefs.sqlite3");
    std::optional<game::app::Script> script;
    try {
        script = game::app::Script::parse(fuzzing::text(data, size), "fuzz.txt");
    } catch (const std::runtime_error&) {
        return 0;
    }
    // As the game starts in a scene of its choice: the SDK stand-ins from the
    // shipped settings, the long-lived services, then the scene. The mode
    // screen's buttons log analytics events; presses of other names are refused.
    static const eng::Settings settings =
        eng::Settings::load(std::string(GAME_SOURCE_DIR) + "/app/settings.json", "settings.json");
    eng::Engine engine(fuzzing::project());
    engine.setPrefs(&prefs);
    game::installServices(engine, settings, fuzzing::scratch());
    game::bringUpServices(engine, "modes");
    engine.loadSceneNow("modes");
    std::string error;
    for (int frame = 0; frame < 600 && !script->finished() && !engine.quitRequested(); ++frame) {
        if (!script->step(engine, error)) break;
        engine.runFrame(1 / 60.f);
        script->tick(engine, 1 / 60.f);
    }
    return 0;
}
