#include "app/startup.h"

#include "app/autoplay.h"
#include "app/script.h"
#include "app/window_run.h"

#include "Scripts/catalogue.h"
#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/settings.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs_store.h"
#include "platform/render/model.h"
#include "platform/render/quality.h"
#include "services/install.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#ifndef GAME_SOURCE_DIR
#define GAME_SOURCE_DIR "."
#endif

namespace game::app {

namespace {

std::filesystem::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "hero-arena";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "hero-arena";
    return std::filesystem::current_path() / "hero-arena-data";
}

std::string checkModels(const std::filesystem::path& scenesDir) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(scenesDir / "models", ec)) {
        auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".glb" || ext == ".gltf"))
            names.push_back(e.path().lexically_relative(scenesDir).generic_string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        try {
            eng::loadModel(scenesDir, name);
        } catch (const eng::ModelError& e) {
            return e.what();
        }
    }
    return {};
}

int fail(const std::string& why) {
    std::fprintf(stderr, "game: %s\n", why.c_str());
    return 2;
}

} // namespace

int run(const Options& opts) {
    // A window unless asked not to; without a display, a headless demo with
    // the trace on, unless a window was insisted on.
    bool windowed = !opts.headless;
    bool demo = false;
    if (windowed) {
        std::string why = windowProblem();
        if (!why.empty()) {
            if (opts.window || opts.screenshot)
                return fail(std::string(opts.screenshot ? "--screenshot" : "--window") +
                            " needs a display: " + why);
            std::fprintf(stderr, "game: %s; playing the headless demo with the trace on\n",
                         why.c_str());
            windowed = false;
            demo = true;
        }
    }

    std::filesystem::path dataDir =
        opts.dataDir ? std::filesystem::path(*opts.dataDir) : defaultDataDir();
    // The store, the log and the analytics files are the player's: owner-only,
    // for the folder and every file the game or SQLite creates in it.
    ::umask(077);
    if (std::string why = eng::files::prepareDataFolder(dataDir); !why.empty())
        return fail("cannot use the data folder " + eng::files::printable(dataDir.string(), 200) +
                    ": " + why);
    if (eng::files::writableByOthers(dataDir))
        std::fprintf(stderr,
                     "game: warning: other users can write in the data folder %s; its files "
                     "are the player's (chmod go-w)\n",
                     eng::files::printable(dataDir.string(), 200).c_str());
    // The game's own lines go to game.log (and the trace); --verbose echoes them.
    eng::Log::setInfoToStderr(opts.verbose);
    try {
        eng::Log::openFile(dataDir / "game.log");
    } catch (const eng::files::FileError& e) {
        return fail(e.what());
    }
    eng::Trace::enable(opts.trace || demo);

    std::filesystem::path source = GAME_SOURCE_DIR;
    std::filesystem::path scenesDir =
        opts.scenesDir ? std::filesystem::path(*opts.scenesDir) : source / "scenes";
    std::filesystem::path settingsFile =
        opts.settings ? std::filesystem::path(*opts.settings) : source / "app" / "settings.json";

    try {
        eng::PrefsStore prefs(dataDir / "prefs.sqlite3");
        prefs.setWriteObserver([](std::string_view key, std::string_view value) {
            eng::Trace::emit("prefs-set", std::string(key) + " " + std::string(value));
        });

        eng::Settings settings = eng::Settings::load(settingsFile, settingsFile.string());
        eng::Engine engine(eng::loadProject(scenesDir));
        // Every model is read and checked up front, so a damaged one stops the
        // game here rather than leaving a later scene unloaded; scenes then
        // share what the cache holds.
        if (std::string why = checkModels(scenesDir); !why.empty()) return fail(why);
        engine.setPrefs(&prefs);
        // Drawing quality: the command line, else the Options screen's stored choice.
        if (auto stored = eng::qualityFromName(prefs.getString(game::catalogue::kQuality)))
            eng::RenderSettings::of(engine).quality = *stored;
        if (opts.quality) eng::RenderSettings::of(engine).quality = *opts.quality;
        engine.random().seed(opts.seed);

        game::installServices(engine, settings, dataDir);

        // The demo plays itself, as autoplay does, up to the first completion panel,
        // when nothing else was asked.
        std::optional<std::string> scriptFile = opts.script;
        std::optional<long long> frames = opts.frames;
        bool autoplay = opts.autoplay;
        bool untilComplete = false;
        if (demo && !scriptFile && !frames && !opts.autoplay) {
            autoplay = true;
            untilComplete = true;
            frames = 60 * 60 * 10; // a bound, should a level not finish
        }
        std::optional<Script> script;
        if (scriptFile) {
            try {
                script = Script::load(*scriptFile);
            } catch (const std::runtime_error& e) {
                return fail(e.what());
            }
        }

        if (autoplay)
            eng::Input::of(engine).addProvider(std::make_shared<Autoplay>(engine, opts.level));

        std::unique_ptr<WindowRun> window;
        if (windowed) {
            window = std::make_unique<WindowRun>(engine, opts, settings);
            std::string error;
            if (!window->open(error)) return fail(error);
        }

        std::string first = opts.scene ? *opts.scene : engine.project().buildList.front();
        engine.loadSceneNow(first);

        const float dt = static_cast<float>(opts.dt);
        if (window) {
            int status = window->loop(script ? &*script : nullptr);
            if (status != 0) return status;
        }
        for (long long frame = 0; !window && (!frames || frame < *frames); ++frame) {
            if (script) {
                std::string error;
                if (!script->step(engine, error)) return fail(error);
            }
            if (engine.quitRequested()) break;
            // The first frame has no frame before it, so no time has passed yet.
            float frameDt = frame == 0 ? 0.0f : dt;
            engine.runFrame(frameDt);
            if (script) script->tick(engine, frameDt);
            if (engine.quitRequested()) break;
            if (untilComplete && engine.find("HUD/CompletePanel")) break;
        }
    } catch (const eng::DataError& e) {
        return fail(e.what());
    } catch (const eng::PrefsError& e) {
        return fail(e.what());
    }
    eng::Log::closeFile();
    return 0;
}

} // namespace game::app
