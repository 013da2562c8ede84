// Settings files: any bytes must be accepted or refused with a DataError, and
// accepted settings must drive the SDK stand-ins through their start-up.
#include "fuzz/fuzz_support.h"

#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "services/install.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static eng::PrefsStore prefs(fuzzing::scratch() / "prefs.sqlite3");
    const auto file = fuzzing::scratch() / "settings.json";
    fuzzing::writeBytes(file, data, size);

    eng::Engine engine(fuzzing::project());
    engine.setPrefs(&prefs);
    try {
        eng::Settings settings = eng::Settings::load(file, "settings.json");
        game::installServices(engine, settings, fuzzing::scratch());
    } catch (const eng::DataError&) {
        return 0;
    }
    // The start-up scene holds the ad manager and the analytics front.
    engine.loadSceneNow("Startup");
    for (int i = 0; i < 30; ++i)
        engine.runFrame(0.1f);
    return 0;
}
