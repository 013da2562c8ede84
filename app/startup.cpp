#include "app/startup.h"

#include "app/autoplay.h"
#include "app/script.h"
#include "app/window_run.h"
#ifdef __EMSCRIPTEN__
#include "app/web_page.h"
#endif

#include "Scripts/catalogue.h"
#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/scene_writer.h"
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
#ifdef __EMSCRIPTEN__
    // The page mounts the browser's persistent storage here before main.
    return "/data";
#endif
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

// One run of the game from the first frame to the last. It outlives run()
// in the browser, whose page drives the windowed frames one at a time.
class GameRun {
public:
    explicit GameRun(Options o) : opts(std::move(o)) {}
    ~GameRun() {
        // The log closes after everything that may still write to it.
        window.reset();
        if (engine) engine->profiler().sink = nullptr;
        if (profileFile) std::fclose(profileFile);
        player.reset();
        script.reset();
        engine.reset();
        prefs.reset();
        if (logOpen) eng::Log::closeFile();
    }

    // Everything up to the first frame: -1 to go on, else the exit status.
    int setUp();
    // The windowed frames (driven here, or by the browser), or the headless ones.
    int playWindowed() {
        return window->loop(script ? &*script : nullptr, [this] { return afterFrame(); });
    }
    int playHeadless();
    // After the last frame: the writes still waiting, the demo's line.
    int close();

    bool windowed() const { return window != nullptr; }
    WindowRun& windowRun() { return *window; }
    eng::Engine& engineRun() { return *engine; }
    Script* scriptToRun() { return script ? &*script : nullptr; }
    bool afterFrame() {
        // Writes that met a lock wait; try them again about once a second.
        ++ran;
        if (ran % 60 == 0) prefs->writePending(false);
        return !sceneFault;
    }
    std::optional<std::string> sceneFault;

private:
    Options opts;
    bool demo = false;
    TemporaryFolder demoData;
    std::filesystem::path dataDir;
    bool logOpen = false;
    std::unique_ptr<eng::PrefsStore> prefs;
    std::optional<eng::Settings> settings;
    std::unique_ptr<eng::Engine> engine;
    std::optional<Script> script;
    std::shared_ptr<Autoplay> player;
    std::unique_ptr<WindowRun> window;
    std::FILE* profileFile = nullptr; // --profile: a CSV row per frame
    std::optional<long long> frames;
    bool untilComplete = false;
    bool completed = false;
    long long ran = 0;
};

int GameRun::setUp() {
    // A window unless asked not to; without a display, a headless demo with
    // the trace on, unless a window was insisted on.
    bool windowed = !opts.headless;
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
    logOpen = true;
    eng::Trace::enable(opts.trace || demo);

    std::filesystem::path source = GAME_SOURCE_DIR;
    std::filesystem::path scenesDir =
        opts.scenesDir ? std::filesystem::path(*opts.scenesDir) : source / "scenes";
    std::filesystem::path settingsFile =
        opts.settings ? std::filesystem::path(*opts.settings) : source / "app" / "settings.json";

    prefs = std::make_unique<eng::PrefsStore>(dataDir / "prefs.sqlite3");
    prefs->setWriteObserver([](std::string_view key, std::string_view value) {
        eng::Trace::emit("prefs-set", std::string(key) + " " + std::string(value));
#ifdef __EMSCRIPTEN__
        web::persistSoon();
#endif
    });
    // Said in game.log and the trace; standard error gets one line at the end
    // if something could still not be written.
    prefs->setDeferredObserver([](const std::string& why) { eng::Log::info(why); });

    settings = eng::Settings::load(settingsFile, settingsFile.string());
    engine = std::make_unique<eng::Engine>(eng::loadProject(scenesDir));
    // Every model is read and checked up front, so a damaged one stops the
    // game here rather than leaving a later scene unloaded; scenes then
    // share what the cache holds.
    if (std::string why = checkModels(scenesDir); !why.empty()) return fail(why);
    engine->setPrefs(prefs.get());
    // Drawing quality: the command line, else the Options screen's stored choice.
    if (auto stored = eng::qualityFromName(prefs->getString(game::catalogue::kQuality)))
        eng::RenderSettings::of(*engine).quality = *stored;
    if (opts.quality) eng::RenderSettings::of(*engine).quality = *opts.quality;
    engine->random().seed(opts.seed);

    game::installServices(*engine, *settings, dataDir);
    if (opts.level)
        if (std::string why = levelProblem(*opts.level, *prefs); !why.empty()) return fail(why);

    // The demo plays itself, as autoplay does, up to the first completion panel,
    // when nothing else was asked.
    std::optional<std::string> scriptFile = opts.script;
    frames = opts.frames;
    bool autoplay = opts.autoplay;
    if (demo && !scriptFile && !frames && !opts.autoplay) {
        autoplay = true;
        untilComplete = true;
        frames = 60 * 60 * 10; // a bound, should a level not finish
    }
    if (scriptFile) {
        try {
            script = Script::load(*scriptFile);
        } catch (const std::runtime_error& e) {
            return fail(e.what());
        }
    }

    if (opts.profile) {
        profileFile = std::fopen(opts.profile->c_str(), "w");
        if (!profileFile)
            return fail(eng::files::printable(*opts.profile, 200) +
                        ": the profile cannot be written: " + std::strerror(errno));
        std::fputs("frame,game_time,fixed_steps,total_ms", profileFile);
        for (std::size_t i = 0; i < eng::kFramePhaseCount; ++i)
            std::fprintf(profileFile, ",%s_ms",
                         eng::framePhaseName(static_cast<eng::FramePhase>(i)));
        std::fputc('\n', profileFile);
        engine->profiler().sink = [f = profileFile](const eng::FrameTimes& t) {
            std::fprintf(f, "%llu,%.4f,%d,%.4f", static_cast<unsigned long long>(t.frame),
                         t.gameTime, t.fixedSteps, static_cast<double>(t.totalMs));
            for (float ms : t.ms)
                std::fprintf(f, ",%.4f", static_cast<double>(ms));
            std::fputc('\n', f);
        };
    }

    if (autoplay) {
        player = std::make_shared<Autoplay>(*engine, opts.level);
        eng::Input::of(*engine).addProvider(player);
    }

    if (windowed) {
        window = std::make_unique<WindowRun>(*engine, opts, *settings, dataDir);
        std::string error;
        if (!window->open(error)) return fail(error);
#ifdef __EMSCRIPTEN__
        // Web pages open in a tab of their own, the game's page staying.
        engine->urlOpener = [](const std::string& address) { web::openInNewTab(address); };
#else
        // Web pages open in the desktop's browser; headless runs only trace them.
        engine->urlOpener = [](const std::string& address) { eng::openWithSystemOpener(address); };
#endif
    }

    // A scene that a button or a level end asks for and whose data is bad
    // ends the run: the game would otherwise sit on the scene before it.
    engine->onSceneLoadFailed = [this](const std::string& name, const eng::DataError& e) {
        eng::Log::info("scene \"" + name + "\" not loaded: " + e.what());
        sceneFault = e.what();
        engine->quit();
    };

    if (opts.sceneFile) {
        std::filesystem::path file = *opts.sceneFile;
        game::bringUpServices(*engine, "");
        engine->loadSceneFile(file, file.stem().string());
    } else {
        std::string first = opts.scene ? *opts.scene : engine->project().buildList.front();
        if (engine->buildIndexOf(first) < 0)
            throw eng::DataError("scenes/project.json", "/buildList",
                                 "no scene \"" + first + "\" in the build list");
        game::bringUpServices(*engine, first);
        engine->loadSceneNow(first);
    }
    return -1;
}

int GameRun::playHeadless() {
    const float dt = static_cast<float>(opts.dt);
    for (long long frame = 0; !frames || frame < *frames; ++frame) {
        if (script) {
            std::string error;
            if (!script->step(*engine, error)) return fail(error);
        }
        if (engine->quitRequested()) break;
        // The first frame has no frame before it, so no time has passed yet.
        float frameDt = frame == 0 ? 0.0f : dt;
        engine->runFrame(frameDt);
        engine->profiler().endFrame();
        if (script) script->tick(*engine, frameDt);
        if (!afterFrame() || engine->quitRequested()) break;
        if (untilComplete && engine->find("HUD/CompletePanel")) {
            completed = true;
            break;
        }
    }
    return 0;
}

int GameRun::close() {
    if (sceneFault) return fail(*sceneFault);
    if (profileFile && std::fflush(profileFile) != 0)
        return fail(eng::files::printable(*opts.profile, 200) +
                    ": the profile could not be written: " + std::strerror(errno));
    if (opts.dumpScene) {
        std::string error;
        if (!eng::SceneWriter::writeSceneFile(*engine, *opts.dumpScene, error)) return fail(error);
    }

    // What is still waiting gets one last, patient try; what cannot be
    // written is said, so no unlock is lost without a word.
    if (!prefs->writePending(true)) {
        std::string keys;
        for (const auto& k : prefs->pendingKeys())
            keys += (keys.empty() ? "" : ", ") + k;
        std::fprintf(stderr,
                     "game: progress not saved: %s could not be written to %s: "
                     "the file is locked by another process\n",
                     keys.c_str(), prefs->file().c_str());
        return 1;
    }
    if (untilComplete) {
        const eng::Time& t = engine->time();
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
    return 0;
}

// Bad data and a store that cannot be used end the run with one line and status 2.
template <class F> int guarded(F&& f) {
    try {
        return f();
    } catch (const eng::DataError& e) {
        return fail(e.what());
    } catch (const eng::PrefsError& e) {
        return fail(e.what());
    }
}

} // namespace

#ifdef __EMSCRIPTEN__
namespace web {

// Hands the run to the browser: one frame per animation frame (or per tick
// of a timer at the fixed frame time, see fixedFrameTimer), then close().
void driveFrames(std::unique_ptr<GameRun> game) {
    GameRun* g = game.release();
    attach(&g->engineRun(), &g->windowRun().window());
    g->windowRun().loopInBrowser(
        g->scriptToRun(), [g] { return g->afterFrame(); },
        [g](int status) {
            if (status == 0) status = guarded([g] { return g->close(); });
            delete g;
            gameEnded(status);
        },
        fixedFrameTimer());
}

} // namespace web
#endif

int run(const Options& opts) {
    auto game = std::make_unique<GameRun>(opts);
    if (int status = guarded([&] { return game->setUp(); }); status >= 0) return status;
#ifdef __EMSCRIPTEN__
    // The page's frames drive the run from here; main returns at once.
    if (game->windowed()) {
        web::driveFrames(std::move(game));
        return 0;
    }
#endif
    int status =
        guarded([&] { return game->windowed() ? game->playWindowed() : game->playHeadless(); });
    if (status != 0) return status;
    return guarded([&] { return game->close(); });
}

} // namespace game::app
