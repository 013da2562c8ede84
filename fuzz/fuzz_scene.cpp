// Scene files: any bytes given as a scene must load or be refused with a
// DataError, and a loaded scene must survive its first frames.
#include "fuzz/fuzz_support.h"

#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "services/install.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static eng::PrefsStore prefs(fuzzing::scratch() / "prefs.sqlite3");
    static const eng::Settings settings = eng::Settings::load(
        std::string(GAME_SOURCE_DIR) + "/app/settings.json", "app/settings.json");
    const auto file = fuzzing::scratch() / "Fuzz.json";
    fuzzing::writeBytes(file, data, size);

    eng::Engine engine(fuzzing::project());
    engine.setPrefs(&prefs);
    game::installServices(engine, settings, fuzzing::scratch());
    try {
        engine.loadSceneFile(file, "Fuzz");
    } catch (const eng::DataError&) {
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        engine.runFrame(1 / 60.f);
    return 0;
}
