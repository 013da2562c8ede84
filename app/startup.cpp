#include "app/startup.h"

#include "app/autoplay.h"
#include "app/script.h"
#include "app/window_run.h"

#include "Scripts/catalogue.h"
#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/settings.h"
#include "platform/core/system_opener.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs_store.h"
#include "platform/render/model.h"
#include "platform/render/quality.h"
#include "services/install.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A data folder of its own for the headless demo, removed at the end, so the
// demo never advances the player's profile.
struct TemporaryFolder {
    std::filesystem::path path;
    ~TemporaryFolder() {
        if (path.empty()) return;
        eng::Log::closeFile();
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The level --level asks for must exist and be open, or autoplay would play another.
std::string levelProblem(const LevelChoice& level, eng::PrefsStore& prefs) {
    namespace cat = game::catalogue;
    bool career = level.mode == "career";
    int count = career ? cat::kCareerLevels : cat::kStoryLevels;
    std::string name = "--level " + level.mode + ":" + std::to_string(level.level);
    if (level.level > count)
        return name + ": " + level.mode + " has " + std::to_string(count) + " levels";
    if (level.level == 1) return {};
    int marker =
        career ? cat::careerMarkerOfButton(level.level) : cat::storyMarkerOfButton(level.level);
    if (!cat::unlocked(prefs.getInt(cat::levelKey(marker)), marker))
        return name + ": the level is locked (win " + level.mode + " level " +
               std::to_string(level.level - 1) + " first)";
    return {};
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

    // The store, the log and the analytics files are the player's: owner-only,
    // for the folder and every file the game or SQLite creates in it.
    ::umask(077);
    TemporaryFolder demoData;
    std::filesystem::path dataDir;
    if (opts.dataDir) {
        dataDir = *opts.dataDir;
    } else if (demo) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hero-arena-demo-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return fail("cannot make a temporary data folder for the demo: " +
                        std::string(std::strerror(errno)));
        dataDir = demoData.path = pattern;
    } else {
        dataDir = defaultDataDir();
    }
    if (std::string why = eng::files::prepareDataFolder(dataDir); !why.empty())
        return fail("cannot use the data folder " + eng::files::printable(dataDir.string(), 200) +
                    ": " + why);
    if (eng::files::writableByOthers(dataDir))
        std::fprintf(stderr,
                     "game: warning: other users can write in the data folder %s; its files "
                     "are the player's (chmod go-w)\n",
                     eng::files::printable(dataDir.string(), 200).c_str());
    // The folder's files are the game's own: a link in place of one would send
    // the player's data, or the game's writes, somewhere else.
    for (const char* name :
         {"game.log", "prefs.sqlite3", "prefs.sqlite3-wal", "prefs.sqlite3-shm",
          "prefs.sqlite3-journal", "analytics-primary.jsonl", "analytics-secondary.jsonl"}) {
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(dataDir / name, ec)))
            return fail(eng::files::printable((dataDir / name).string(), 200) +
                        ": is a symbolic link; the data folder's files must be plain files "
                        "(remove the link)");
    }
    // The game's own lines go to game.log (and the trace); --verbose echoes them.
    eng::Log::setInfoToStderr(opts.verbose);
    try {
        eng::Log::openFile(dataDir / "game.log");
    } catch (const eng::files::FileError& e) {
        return fail(e.what());
    }
    struct CloseLog {
        ~CloseLog() { eng::Log::closeFile(); }
    } closeLog;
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
        // Said in game.log and the trace; standard error gets one line at the end
        // if something could still not be written.
        prefs.setDeferredObserver([](const std::string& why) { eng::Log::info(why); });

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
        if (opts.level)
            if (std::string why = levelProblem(*opts.level, prefs); !why.empty()) return fail(why);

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

        std::shared_ptr<Autoplay> player;
        if (autoplay) {
            player = std::make_shared<Autoplay>(engine, opts.level);
            eng::Input::of(engine).addProvider(player);
        }

        std::unique_ptr<WindowRun> window;
        if (windowed) {
            window = std::make_unique<WindowRun>(engine, opts, settings);
            std::string error;
            if (!window->open(error)) return fail(error);
            // Web pages open in the desktop's browser; headless runs only trace them.
            engine.urlOpener = [](const std::string& address) {
                eng::openWithSystemOpener(address);
            };
        }

        // A scene that a button or a level end asks for and whose data is bad
        // ends the run: the game would otherwise sit on the scene before it.
        std::optional<std::string> sceneFault;
        engine.onSceneLoadFailed = [&](const std::string& name, const eng::DataError& e) {
            eng::Log::info("scene \"" + name + "\" not loaded: " + e.what());
            sceneFault = e.what();
            engine.quit();
        };

        std::string first = opts.scene ? *opts.scene : engine.project().buildList.front();
        if (engine.buildIndexOf(first) < 0)
            throw eng::DataError("scenes/project.json", "/buildList",
                                 "no scene \"" + first + "\" in the build list");
        game::bringUpServices(engine, first);
        engine.loadSceneNow(first);

        // Writes that met a lock wait; try them again about once a second.
        long long ran = 0;
        auto afterFrame = [&] {
            ++ran;
            if (ran % 60 == 0) prefs.writePending(false);
            return !sceneFault;
        };
        const float dt = static_cast<float>(opts.dt);
        bool completed = false;
        if (window) {
            int status = window->loop(script ? &*script : nullptr, afterFrame);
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
            if (!afterFrame() || engine.quitRequested()) break;
            if (untilComplete && engine.find("HUD/CompletePanel")) {
                completed = true;
                break;
            }
        }
        if (sceneFault) return fail(*sceneFault);

        // What is still waiting gets one last, patient try; what cannot be
        // written is said, so no unlock is lost without a word.
        if (!prefs.writePending(true)) {
            std::string keys;
            for (const auto& k : prefs.pendingKeys())
                keys += (keys.empty() ? "" : ", ") + k;
            std::fprintf(stderr,
                         "game: progress not saved: %s could not be written to %s: "
                         "the file is locked by another process\n",
                         keys.c_str(), prefs.file().c_str());
            return 1;
        }
        if (untilComplete) {
            const eng::Time& t = engine.time();
            char when[96];
            std::snprintf(when, sizeof when, "after %llu frames (%.1f s of game time)",
                          static_cast<unsigned long long>(t.frameCount), t.time);
            std::string what =
                completed && player && !player->playingMode().empty()
                    ? player->playingMode() + " level " + std::to_string(player->playingLevel()) +
                          " completed "
                    : std::string(completed ? "a level completed " : "no level completed ");
            std::fprintf(stderr, "game: headless demo: %s%s%s\n", what.c_str(), when,
                         opts.dataDir ? "" : "; its data folder was temporary and is removed");
        }
    } catch (const eng::DataError& e) {
        return fail(e.what());
    } catch (const eng::PrefsError& e) {
        return fail(e.what());
    }
    return 0;
}

} // namespace game::app
