// Template files: a damaged template must be refused with a DataError, and a
// loaded one must copy into a scene and survive its first frames.
#include "fuzz/fuzz_support.h"

#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "services/install.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static eng::PrefsStore prefs(fuzzing::scratch() / "prefs.sqlite3");
    static const eng::Settings settings = eng::Settings::load(
        std::string(GAME_SOURCE_DIR) + "/app/settings.json", "app/settings.json");
    // A scenes folder of its own whose templates are the input and the repo's.
    static const eng::Project project = [] {
        auto dir = fuzzing::scratch() / "scenes";
        std::filesystem::create_directories(dir / "templates");
        auto repo = std::filesystem::path(GAME_SOURCE_DIR) / "scenes";
        for (const auto& e : std::filesystem::directory_iterator(repo / "templates"))
            std::filesystem::create_symlink(e.path(), dir / "templates" / e.path().filename());
        for (const char* sub : {"audio", "animators"})
            if (std::filesystem::exists(repo / sub))
                std::filesystem::create_directory_symlink(repo / sub, dir / sub);
        std::filesystem::copy_file(repo / "project.json", dir / "project.json");
        eng::Project p = fuzzing::project();
        p.scenesDir = dir;
        return p;
    }();
    fuzzing::writeBytes(project.scenesDir / "templates" / "Fuzzed.json", data, size);

    eng::Engine engine(project);
    engine.setPrefs(&prefs);
    game::installServices(engine, settings, fuzzing::scratch());
    const eng::GameObject* proto = nullptr;
    try {
        proto = &engine.templatePrototype("Fuzzed");
    } catch (const eng::DataError&) {
        return 0;
    }
    engine.instantiate(*proto, eng::Vec3{0, 0, 0}, eng::Quat{});
    engine.instantiate(*proto);
    for (int i = 0; i < 3; ++i)
        engine.runFrame(1 / 60.f);
    return 0;
}
