// Frames per second of the game drawn in a 1280x720 window under a private
// Xvfb with Mesa's software renderer, and the draw calls each frame makes.
#include "platform/core/settings.h"
#include "platform/kit/third_person_controller.h"
#include "platform/prefs/prefs_store.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "platform/window/game_window.h"
#include "platform/window/virtual_display.h"
#include "services/install.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Holds the virtual display and, only when it started, the scoped entry that uses its name. An
// empty scoped therefore means the start failed and error says why, which is what the benchmarks
// test before opening a window. Members are destroyed in reverse order, so scoped goes before the
// display it names.
struct Display {
    eng::window::VirtualDisplay x;
    std::unique_ptr<eng::window::ScopedDisplay> scoped;
    std::string error;
    Display() {
        if (x.start(1280, 720, error))
            scoped = std::make_unique<eng::window::ScopedDisplay>(x.name());
    }
};

// The process's peak resident memory so far (kB), from /proc.
long long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The rfind with position 0 is a prefix test, and the 6 skips "VmHWM:" itself. atoll then
    // passes over the blanks and stops at the unit. With no such line, or no readable file, the
    // result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

// Started on the first call and shared by the benchmarks until the process exits, so a failed
// start is not retried.
Display& display() {
    static Display d;
    return d;
}

// Indexed by a benchmark argument, so the order here must stay in step with the 0, 1, 2 used at
// registration.
const eng::Quality kQualities[] = {eng::Quality::Low, eng::Quality::Medium, eng::Quality::High};

// The measuring part shared by the level and arena benchmarks. The caller prepares the engine and
// its scene; this opens a window on it, warms up, times whole frames and fills in the counters. If
// the window can't open, the run is marked as skipped and the timed loop is never entered.
void runWindowed(benchmark::State& state, eng::Engine& engine, eng::Quality quality,
                 const std::string& what) {
    eng::window::WindowOptions o;
    o.interactive = false;
    o.audio = false;
    o.quality = quality;
    eng::window::GameWindow w(engine, o);
    std::string error;
    if (!w.open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(what + " " + eng::qualityName(quality) + " " + w.rendererName());
    // These 30 frames advance the game by half a second and lie outside the timed loop, so they
    // count towards neither the time nor the averages.
    for (int i = 0; i < 30; ++i) { // settle caches (meshes, text) first
        w.pollEvents();
        engine.runFrame(1 / 60.f);
        w.draw();
        w.present();
    }
    long long calls = 0, tris = 0, frames = 0;
    for (auto _ : state) {
        w.pollEvents();
        // The fixed step moves the game on by the same amount in each iteration, however long the
        // frame took to draw, so slow and fast machines simulate the same time per frame.
        engine.runFrame(1 / 60.f);
        w.draw();
        w.present();
        calls += w.stats().drawCalls;
        tris += w.stats().triangles;
        ++frames;
    }
    // A rate counter is divided by the elapsed time, which turns the frame count into frames per
    // second.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    // Average per timed frame: 120, 120 and 150 calls over three frames give 130. The max keeps
    // the divisor from being zero.
    state.counters["draw_calls"] = static_cast<double>(calls) / std::max(1LL, frames);
    state.counters["triangles"] = static_cast<double>(tris) / std::max(1LL, frames);
    // The peak belongs to the whole process, so a benchmark run after a heavier one reports at
    // least that one's figure.
    state.counters["peak_MB"] = static_cast<double>(peakResidentKb()) / 1024.0;
}

// The number of objects under a level object, itself included.
int objectsUnder(const eng::GameObject& o) {
    int n = 1;
    // Each child adds its own whole subtree: a leaf gives 1, and an object with three leaf
    // children gives 4.
    for (const auto& c : o.children())
        n += objectsUnder(*c);
    return n;
}

// Opens a level of the game's own scenes as its level button would (chosen
// through "ModeActice" and "levelnumber") and, when `fight`, walks the hero
// into its first zone so the enemies are out. Level 0 picks the busiest.
void windowedLevel(benchmark::State& state, std::string mode, int level, bool fight) {
    if (!display().scoped) {
        state.SkipWithError(("no virtual display: " + display().error).c_str());
        return;
    }
    const eng::Quality quality = kQualities[state.range(0)];
    // The process id in the name keeps two benchmark processes running at once from sharing a
    // preferences file.
    fs::path dir = fs::temp_directory_path() / ("window-bench-" + std::to_string(::getpid()));
    // The block below closes the engine and the preferences store before the directory they work
    // in is removed.
    fs::create_directories(dir);
    {
        const std::string scene = mode == "career" ? "GamePlay" : "Demo1";
        eng::Engine engine(eng::loadProject(fs::path(GAME_SOURCE_DIR) / "scenes"));
        // This first load only serves the counting; the scene is loaded again below once the
        // chosen level is in the preferences.
        if (level == 0) { // the busiest: the most objects under its level object
            engine.loadSceneNow(scene);
            // A count is at least 1, so the first level beats -1, and the strict comparison keeps
            // the earlier level on a tie. The child index plus one is taken as the level number,
            // so the children must stand in level order.
            int most = -1;
            eng::GameObject* levels = engine.find("Levels");
            for (std::size_t i = 0; levels && i < levels->children().size(); ++i)
                if (int n = objectsUnder(*levels->children()[i]); n > most) {
                    most = n;
                    level = static_cast<int>(i) + 1;
                }
        }
        eng::PrefsStore prefs(dir / "prefs.sqlite3");
        prefs.setString("ModeActice", mode);
        // The preference counts from zero while the level names count from one: level 1 is stored
        // as 0.
        prefs.setInt("levelnumber", level - 1);
        engine.setPrefs(&prefs);
        fs::path settingsFile = fs::path(GAME_SOURCE_DIR) / "app" / "settings.json";
        eng::Settings settings = eng::Settings::load(settingsFile, settingsFile.string());
        game::installServices(engine, settings, dir);
        // Comes after the preferences and services are in place, so that the scene opens with the
        // chosen mode and level available to it.
        engine.loadSceneNow(scene);
        engine.runFrame(0);
        char name[32];
        // Two digits with a leading zero: level 3 is looked up as "Levels/Level03".
        std::snprintf(name, sizeof name, "Levels/Level%02d", level);
        eng::GameObject* lvl = engine.find(name);
        eng::GameObject* hero = engine.find("Hero");
        // Checking that the level object is active, not just present, confirms that the
        // preferences really selected it; otherwise another level would be measured under this
        // label.
        if (!lvl || !lvl->activeSelf() || !hero) {
            state.SkipWithError(
                (mode + " level " + std::to_string(level) + " is not in " + scene).c_str());
            return;
        }
        if (fight) {
            auto* walk = hero->getComponent<eng::ThirdPersonController>();
            eng::GameObject* zone = lvl->find("Zone1");
            if (walk && zone) {
                // The direction is taken once, from the hero's position at the start, and is not
                // corrected on the way.
                walk->setMove(zone->transform().position() - hero->transform().position());
                // Arrival is recognised by "Zone1" no longer being found under the level. The
                // limit of 600 frames is ten seconds of game time.
                for (int i = 0; i < 600 && lvl->find("Zone1"); ++i)
                    engine.runFrame(1 / 60.f);
                walk->clearMove();
            }
            // Also catches a hero without the controller, since then nobody walked and the zone is
            // still there. A level that had no "Zone1" to begin with passes and is measured as it
            // stands.
            if (lvl->find("Zone1")) {
                state.SkipWithError("the hero did not reach the zone");
                return;
            }
        }
        runWindowed(state, engine, quality, mode + " " + std::to_string(level));
    }
    fs::remove_all(dir);
}

// Career level 1 as it opens and with its enemies out, then the busiest
// career level with its enemies out; arg: quality 0 low, 1 medium, 2 high.
void BM_CareerOneOpening(benchmark::State& state) {
    windowedLevel(state, "career", 1, false);
}
void BM_CareerOneFight(benchmark::State& state) {
    windowedLevel(state, "career", 1, true);
}
void BM_BusiestCareerFight(benchmark::State& state) {
    windowedLevel(state, "career", 0, true);
}
// Real time makes the rate follow the wall clock rather than the CPU time of the main thread.
BENCHMARK(BM_CareerOneOpening)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CareerOneFight)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BusiestCareerFight)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A busier arena built in code: lit cubes, collider-less spheres of particles,
// beams as lines and a HUD, to see how the cost grows with what is on screen.
void BM_WindowedArena(benchmark::State& state) {
    if (!display().scoped) {
        state.SkipWithError(("no virtual display: " + display().error).c_str());
        return;
    }
    // The first argument is the number of crates, the second the index into kQualities.
    const int n = static_cast<int>(state.range(0));
    eng::Engine engine;
    auto& cam = engine.createObject("Main Camera");
    cam.tag = "MainCamera";
    cam.transform().setPosition({0, 8, -18});
    cam.transform().setEulerAngles({25, 0, 0});
    cam.addComponent<eng::Camera>();
    engine.createObject("Sun").addComponent<eng::Light>()->type = eng::LightType::Directional;
    for (int i = 0; i < n; ++i) {
        auto& c = engine.createObject("Crate" + std::to_string(i));
        // Rows of 16, 1.5 apart: crate 17 has column 1 and row 1, so it stands at x -10.5, z 1.5.
        // More crates add rows in depth, not width; 512 make 32 rows.
        c.transform().setPosition({(i % 16) * 1.5f - 12, 0, (i / 16) * 1.5f});
        c.addComponent<eng::MeshFilter>()->sharedMesh = eng::Mesh::cube();
        c.addComponent<eng::MeshRenderer>()->material().setColor(
            {0.3f + 0.04f * (i % 16), 0.5f, 0.6f, 1});
    }
    for (int i = 0; i < 4; ++i) {
        auto& p = engine.createObject("Sparks" + std::to_string(i));
        p.transform().setPosition({i * 4.0f - 6, 1, 4});
        auto* ps = p.addComponent<eng::ParticleSystem>();
        ps->emissionRate = 200;
        ps->startLifetime = 1;
        ps->startSize = 0.3f;
        auto& beam = engine.createObject("Beam" + std::to_string(i));
        auto* lr = beam.addComponent<eng::LineRenderer>();
        lr->setPositions({{i * 4.0f - 6, 1, 0}, {i * 4.0f - 6, 1, 10}});
        lr->startWidth = lr->endWidth = 0.2f;
    }
    auto& canvas = engine.createObject("HUD");
    canvas.addComponent<eng::Canvas>();
    auto* rt = canvas.addComponent<eng::RectTransform>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    for (int i = 0; i < 8; ++i) {
        auto& b = engine.createObject("Button" + std::to_string(i), &canvas);
        auto* r = b.addComponent<eng::RectTransform>();
        // Eight positions from -560 to 560 in steps of 160; at 140 wide, neighbours are 20 apart.
        r->anchoredPosition = {-560.0f + i * 160, -300};
        r->sizeDelta = {140, 50};
        b.addComponent<eng::Image>()->color = {0.15f, 0.3f, 0.6f, 1};
        b.addComponent<eng::Button>();
        auto* t = b.addComponent<eng::Text>();
        t->text = "SKILL " + std::to_string(i + 1);
        t->fontSize = 22;
        t->alignment = eng::TextAnchor::MiddleCenter;
    }
    runWindowed(state, engine, kQualities[state.range(1)], std::to_string(n) + " crates");
}
// Four runs: 64 and 512 crates, each at low and high quality, leaving medium out.
BENCHMARK(BM_WindowedArena)
    ->ArgsProduct({{64, 512}, {0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
