// Frames per second of `game --headless --autoplay`, the game executable of
// this build pinned to one core:
//  - the busiest level (most enemies and turrets in the scenes), from the
//    frame it loads to the frame it is won; the menus before it are timed
//    separately and taken off;
//  - the whole game: both modes from an empty store until autoplay quits,
//    start-up and every scene load included.
// And the kit's controller on its own: 100 heroes walking among walls; 50
// skinned characters animated (clip sampling, blending, joint and skin
// matrices) to set against the busiest level's frame; the navigation mesh of
// the busiest level built, to set against loading its scene.
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/settings.h"
#include "platform/input/input.h"
#include "platform/kit/third_person_controller.h"
#include "platform/nav/navmesh.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs_store.h"
#include "platform/render/model.h"
#include "services/install.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>

namespace fs = std::filesystem;

namespace {

fs::path gameExe() {
    // bench/<this> and app/game sit side by side in the build folder.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "game";
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "autoplay-bench-XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder");
        path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Runs the game; its output, or nothing when `keep` is false. Throws when it fails.
std::string play(const std::string& args, bool keep = false) {
    std::string cmd = gameExe().string() + " --headless --autoplay " + args;
    if (fs::exists("/usr/bin/taskset")) cmd = "/usr/bin/taskset -c 0 " + cmd;
    cmd += keep ? " 2>/dev/null" : " >/dev/null 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    char buf[65536];
    while (std::size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
    return out;
}

double timed(const std::string& args) {
    auto t0 = std::chrono::steady_clock::now();
    play(args);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The frame number of the first trace line holding `what`.
long frameOf(const std::string& trace, const std::string& what) {
    auto at = trace.find(what);
    if (at == std::string::npos) throw std::runtime_error("the run never showed \"" + what + "\"");
    auto line = trace.rfind('\n', at);
    auto f = trace.find(" f=", line == std::string::npos ? 0 : line);
    return std::stol(trace.substr(f + 3));
}

long lastFrame(const std::string& trace) {
    auto f = trace.rfind(" f=");
    if (f == std::string::npos) throw std::runtime_error("empty trace");
    return std::stol(trace.substr(f + 3));
}

struct Busiest {
    std::string mode, scene;
    int level = 0, enemies = 0, turrets = 0;
};

// Counts the enemies and turrets of every level object in both gameplay scenes.
Busiest busiestLevel() {
    Busiest best;
    for (auto [scene, mode] : {std::pair{"GamePlay", "career"}, std::pair{"Demo1", "story"}}) {
        std::ifstream in(fs::path(GAME_SOURCE_DIR) / "scenes" / (std::string(scene) + ".json"));
        auto doc = nlohmann::json::parse(in);
        for (const auto& root : doc["objects"]) {
            if (root.value("name", "") != "Levels") continue;
            int index = 0;
            for (const auto& level : root["children"]) {
                ++index;
                int enemies = 0, turrets = 0;
                for (const auto& part : level.value("children", nlohmann::json::array())) {
                    if (part.value("name", "") == "Enemies")
                        enemies += static_cast<int>(
                            part.value("children", nlohmann::json::array()).size());
                    if (part.value("template", "") == "turret") ++turrets;
                }
                if (enemies + turrets > best.enemies + best.turrets)
                    best = {mode, scene, index, enemies, turrets};
            }
        }
    }
    return best;
}

// The busiest level unlocked in a store of its own, played once to find the
// frames it loads and is won at.
struct BusiestRun {
    Busiest b = busiestLevel();
    TempDir data;
    std::string args;
    long loaded = 0, won = 0;
    BusiestRun() {
        {
            eng::PrefsStore prefs(data.path / "prefs.sqlite3");
            int key = b.mode == "career" ? b.level : b.level + 29;
            if (b.level > 1) prefs.setInt("level" + std::to_string(key), key);
        }
        args = "--data-dir " + data.path.string() + " --level " + b.mode + ":" +
               std::to_string(b.level);
        std::string trace = play(args + " --trace --frames 100000", true);
        loaded = frameOf(trace, "scene-load " + b.scene);
        won = frameOf(trace, "level-complete " + b.mode + " " + std::to_string(b.level - 1));
    }
    // Seconds from the frame the level loads to the frame it is won: the run
    // to its win less the run through the menus before it.
    double levelSeconds() const {
        double menus = timed(args + " --frames " + std::to_string(loaded));
        double total = timed(args + " --frames " + std::to_string(won));
        return std::max(total - menus, 1e-6);
    }
};

void BM_AutoplayBusiestLevel(benchmark::State& state) {
    BusiestRun run;
    const Busiest& b = run.b;
    const long loaded = run.loaded, won = run.won;
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        double t = run.levelSeconds();
        state.SetIterationTime(t);
        frames += static_cast<double>(won - loaded);
        seconds += t;
    }
    state.SetLabel(b.mode + " level " + std::to_string(b.level) + ": " + std::to_string(b.enemies) +
                   " enemies, " + std::to_string(b.turrets) + " turrets, " +
                   std::to_string(won - loaded) + " frames to win");
    // Every run's frames over every run's time.
    state.counters["fps"] = frames / seconds;
}
BENCHMARK(BM_AutoplayBusiestLevel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AutoplayWholeGame(benchmark::State& state) {
    long frames = 0;
    {
        TempDir data;
        frames = lastFrame(play("--trace --data-dir " + data.path.string(), true));
    }
    double seconds = 0;
    long runs = 0;
    for (auto _ : state) {
        TempDir data;
        double t = timed("--data-dir " + data.path.string());
        state.SetIterationTime(t);
        seconds += t;
        ++runs;
    }
    state.SetLabel("50 levels, " + std::to_string(frames) + " frames");
    state.counters["fps"] = static_cast<double>(frames) * static_cast<double>(runs) / seconds;
}
BENCHMARK(BM_AutoplayWholeGame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 controllers walking in circles on a floor scattered with walls.
void BM_ControllerWalk(benchmark::State& state) {
    using namespace eng;
    Engine engine;
    GameObject& floor = engine.createObject("floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.addComponent<BoxCollider>()->size = {200, 1, 200};
    for (int i = 0; i < 50; ++i) {
        GameObject& w = engine.createObject("wall");
        w.transform().setPosition({(i % 10) * 18.0f - 81, 1, (i / 10) * 36.0f - 72});
        w.addComponent<BoxCollider>()->size = {6, 2, 1};
    }
    std::vector<ThirdPersonController*> heroes;
    for (int i = 0; i < 100; ++i) {
        GameObject& h = engine.createObject("Hero");
        h.transform().setPosition({(i % 10) * 18.0f - 81, 0, (i / 10) * 18.0f - 80});
        auto* c = h.addComponent<ThirdPersonController>();
        c->useInput = false;
        heroes.push_back(c);
    }
    engine.runFrame(0);
    long frame = 0;
    for (auto _ : state) {
        float a = static_cast<float>(frame++) * 0.02f;
        for (auto* c : heroes)
            c->setMove({std::sin(a), 0, std::cos(a)});
        engine.runFrame(1 / 60.f);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(heroes.size()));
    state.SetLabel("items: controller updates (with the frame's physics step)");
}
BENCHMARK(BM_ControllerWalk)->Unit(benchmark::kMicrosecond);

// 50 skinned heroes under the fighter's animator, walking, running and
// swinging at different moments, each pose complete with its skin matrices.
// Drawn bodies want every joint and the model's joint matrices for skinning;
// headless ones only the joints under the sword hand and the feet.
struct FiftyCharacters {
    eng::Engine engine{eng::loadProject(fs::path(GAME_SOURCE_DIR) / "scenes")};
    std::vector<eng::Animator*> bodies;
    long frame = 0;

    explicit FiftyCharacters(bool drawn) {
        using namespace eng;
        auto model = loadModel(engine.project().scenesDir, "models/hero.glb");
        auto ctl = AnimatorController::load(engine, "MeleeFighter");
        for (int i = 0; i < 50; ++i) {
            GameObject& o = engine.createObject("Body");
            o.addComponent<ModelRenderer>()->model = model;
            for (const char* bone : {"RightHand", "LeftFoot", "RightFoot"})
                engine.createObject(bone, &o);
            auto* a = o.addComponent<Animator>();
            a->controller = {"MeleeFighter", ctl};
            a->setFullPose(drawn);
            bodies.push_back(a);
        }
        engine.runFrame(0);
    }
    void step() {
        ++frame;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            eng::Animator* a = bodies[i];
            a->setFloat("Speed", 2.5f + 2.0f * std::sin(0.01f * static_cast<float>(frame + 7 * i)));
            if ((frame + static_cast<long>(i) * 13) % 90 == 0) {
                a->setInteger("Swing", static_cast<int>(i % 3));
                a->setTrigger("MeleeAttack");
            }
        }
        engine.system<eng::AnimatorSystem>()->animate(1 / 60.f);
        benchmark::DoNotOptimize(bodies.back()->modelPose().data());
    }
};

// Arg 1: drawn bodies; arg 0: headless.
void BM_Animate50Characters(benchmark::State& state) {
    const bool drawn = state.range(0) == 1;
    FiftyCharacters crowd(drawn);
    for (auto _ : state)
        crowd.step();
    state.SetItemsProcessed(state.iterations() * 50);
    state.SetLabel(drawn ? "drawn: whole poses and joint matrices; items: characters"
                         : "headless: hand and feet joints; items: characters");
}
BENCHMARK(BM_Animate50Characters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Headless, animating 50 characters against one frame of the busiest level,
// both on core 0 in the same run: counter "share" is the first over the second.
void BM_Animate50CharactersShareOfBusiestFrame(benchmark::State& state) {
    BusiestRun run;
    const Busiest& b = run.b;
    const long loaded = run.loaded, won = run.won;
    // The animation runs pinned as the game does (the game is started pinned).
    cpu_set_t one, before;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    bool pinned = sched_getaffinity(0, sizeof before, &before) == 0 &&
                  sched_setaffinity(0, sizeof one, &one) == 0;
    FiftyCharacters crowd(false);
    const int steps = 3000;
    double levelSeconds = 0, levelFrames = 0, animSeconds = 0, animSteps = 0;
    for (auto _ : state) {
        double level = run.levelSeconds();
        levelSeconds += level;
        levelFrames += static_cast<double>(won - loaded);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < steps; ++i)
            crowd.step();
        double a = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        animSeconds += a;
        animSteps += steps;
        state.SetIterationTime(level + a);
    }
    if (pinned) sched_setaffinity(0, sizeof before, &before);
    double frame = levelSeconds / levelFrames, animate = animSeconds / animSteps;
    state.counters["frame_us"] = frame * 1e6;
    state.counters["animate50_us"] = animate * 1e6;
    state.counters["share"] = animate / frame;
    state.SetLabel("50 headless characters against one frame of " + b.mode + " level " +
                   std::to_string(b.level));
}
BENCHMARK(BM_Animate50CharactersShareOfBusiestFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The busiest career level (the most objects under its level object) of the
// GamePlay scene: loading the scene with that level shown, and building its
// navigation mesh from the static colliders.
struct LevelScene {
    fs::path dir = fs::temp_directory_path() / ("nav-bench-" + std::to_string(::getpid()));
    eng::Engine engine{eng::loadProject(fs::path(GAME_SOURCE_DIR) / "scenes")};
    std::unique_ptr<eng::PrefsStore> prefs;
    int level = 30;
    LevelScene() {
        fs::create_directories(dir);
        prefs = std::make_unique<eng::PrefsStore>(dir / "prefs.sqlite3");
        prefs->setString("ModeActice", "career");
        prefs->setInt("levelnumber", level - 1);
        engine.setPrefs(prefs.get());
        fs::path settingsFile = fs::path(GAME_SOURCE_DIR) / "app" / "settings.json";
        eng::Settings settings = eng::Settings::load(settingsFile, settingsFile.string());
        game::installServices(engine, settings, dir);
    }
    ~LevelScene() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void load() {
        engine.loadSceneNow("GamePlay");
        engine.runFrame(0); // the level object shows at its start
    }
};

void BM_LoadBusiestLevelScene(benchmark::State& state) {
    LevelScene s;
    for (auto _ : state)
        s.load();
    state.SetLabel("GamePlay with career level " + std::to_string(s.level));
}
BENCHMARK(BM_LoadBusiestLevelScene)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NavMeshOfBusiestLevel(benchmark::State& state) {
    LevelScene s;
    s.load();
    eng::NavMeshWorld& nav = eng::NavMeshWorld::of(s.engine);
    for (auto _ : state)
        if (!nav.build()) state.SkipWithError(nav.failure().c_str());
    state.SetLabel(std::to_string(nav.polygonCount()) + " polygons in " +
                   std::to_string(nav.tileCount()) + " tiles");
}
BENCHMARK(BM_NavMeshOfBusiestLevel)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
