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

#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct Display {
    eng::window::VirtualDisplay x;
    std::unique_ptr<eng::window::ScopedDisplay> scoped;
    std::string error;
    Display() {
        if (x.start(1280, 720, error))
            scoped = std::make_unique<eng::window::ScopedDisplay>(x.name());
    }
};

Display& display() {
    static Display d;
    return d;
}

void runWindowed(benchmark::State& state, eng::Engine& engine) {
    eng::window::WindowOptions o;
    o.interactive = false;
    o.audio = false;
    eng::window::GameWindow w(engine, o);
    std::string error;
    if (!w.open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(w.rendererName());
    for (int i = 0; i < 30; ++i) { // settle caches (meshes, text) first
        w.pollEvents();
        engine.runFrame(1 / 60.f);
        w.draw();
        w.present();
    }
    long long calls = 0, tris = 0, frames = 0;
    for (auto _ : state) {
        w.pollEvents();
        engine.runFrame(1 / 60.f);
        w.draw();
        w.present();
        calls += w.stats().drawCalls;
        tris += w.stats().triangles;
        ++frames;
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["draw_calls"] = static_cast<double>(calls) / std::max(1LL, frames);
    state.counters["triangles"] = static_cast<double>(tris) / std::max(1LL, frames);
}

// Career level 1 of the game's own scenes, chosen as its level button
// would, in play: arg 0 as it opens, arg 1 after the hero has walked into
// its zone and the enemies are out.
void BM_WindowedLevel(benchmark::State& state) {
    if (!display().scoped) {
        state.SkipWithError(("no virtual display: " + display().error).c_str());
        return;
    }
    fs::path dir = fs::temp_directory_path() / ("window-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        eng::PrefsStore prefs(dir / "prefs.sqlite3");
        prefs.setString("ModeActice", "career");
        prefs.setInt("levelnumber", 0);
        eng::Engine engine(eng::loadProject(fs::path(GAME_SOURCE_DIR) / "scenes"));
        engine.setPrefs(&prefs);
        fs::path settingsFile = fs::path(GAME_SOURCE_DIR) / "app" / "settings.json";
        eng::Settings settings = eng::Settings::load(settingsFile, settingsFile.string());
        game::installServices(engine, settings, dir);
        engine.loadSceneNow("GamePlay");
        engine.runFrame(0);
        eng::GameObject* level = engine.find("Levels/Level01");
        eng::GameObject* hero = engine.find("Hero");
        if (!level || !level->activeSelf() || !hero) {
            state.SkipWithError("career level 1 is not in the GamePlay scene");
            return;
        }
        if (state.range(0) == 1) {
            auto* walk = hero->getComponent<eng::ThirdPersonController>();
            eng::GameObject* zone = level->find("Zone1");
            if (walk && zone) {
                walk->setMove(zone->transform().position() - hero->transform().position());
                for (int i = 0; i < 600 && level->find("Zone1"); ++i)
                    engine.runFrame(1 / 60.f);
                walk->clearMove();
            }
            if (level->find("Zone1")) {
                state.SkipWithError("the hero did not reach the zone");
                return;
            }
        }
        runWindowed(state, engine);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_WindowedLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A busier arena built in code: lit cubes, collider-less spheres of particles,
// beams as lines and a HUD, to see how the cost grows with what is on screen.
void BM_WindowedArena(benchmark::State& state) {
    if (!display().scoped) {
        state.SkipWithError(("no virtual display: " + display().error).c_str());
        return;
    }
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
        lr->SetPositions({{i * 4.0f - 6, 1, 0}, {i * 4.0f - 6, 1, 10}});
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
        r->anchoredPosition = {-560.0f + i * 160, -300};
        r->sizeDelta = {140, 50};
        b.addComponent<eng::Image>()->color = {0.15f, 0.3f, 0.6f, 1};
        b.addComponent<eng::Button>();
        auto* t = b.addComponent<eng::Text>();
        t->text = "SKILL " + std::to_string(i + 1);
        t->fontSize = 22;
        t->alignment = eng::TextAnchor::MiddleCenter;
    }
    runWindowed(state, engine);
}
BENCHMARK(BM_WindowedArena)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
