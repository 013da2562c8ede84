// Many beams alive at once: 100 heavy beams and 1,000 light beams, apart and in
// one engine, in time per frame, and how often the heavy beams allocate once they have started.
#include "effects/gero_beam.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> gAllocations{0};
} // namespace

// Counts every allocation of the process, for the heavy beams' steady state.
// (The replacements pair malloc with free; the compiler cannot see that.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++gAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::unique_ptr<eng::Engine> makeEngine() {
    auto e =
        std::make_unique<eng::Engine>(eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes"));
    // A wall for the beams to hit.
    auto& wall = e->createObject("Wall");
    wall.transform().setPosition({0, 0, 12});
    wall.addComponent<eng::BoxCollider>()->size = {400, 40, 1};
    return e;
}

std::vector<eng::GameObject*> spawn(eng::Engine& e, const char* tmpl, int count, float y = 1) {
    const eng::GameObject& proto = e.templatePrototype(tmpl);
    std::vector<eng::GameObject*> out;
    for (int i = 0; i < count; ++i) {
        float x = -100.0f + 200.0f * static_cast<float>(i) / static_cast<float>(count);
        out.push_back(&e.instantiate(proto, eng::Vec3{x, y, 0}, eng::Quat{}));
    }
    return out;
}

// 100 heavy beams, grown and hitting, then one frame per iteration; with
// `sparks` false their muzzle emitters are off, leaving what the beams themselves
// allocate once started (the emitters make spark copies by design).
void heavyBeams(benchmark::State& state, bool sparks) {
    auto e = makeEngine();
    for (eng::GameObject* beam : spawn(*e, "GeroBeam", 100))
        if (!sparks)
            for (auto* emitter : beam->getComponentsInChildren<game::ShotParticleEmitter>(true))
                emitter->setEnabled(false);
    for (int i = 0; i < 30; ++i)
        e->runFrame(1 / 60.f);
    long long before = gAllocations.load();
    long long frames = 0;
    for (auto _ : state) {
        e->runFrame(1 / 60.f);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames);
}

void BM_HeavyBeams100(benchmark::State& state) {
    heavyBeams(state, true);
}
BENCHMARK(BM_HeavyBeams100)->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_HeavyBeams100WithoutSparks(benchmark::State& state) {
    heavyBeams(state, false);
}
BENCHMARK(BM_HeavyBeams100WithoutSparks)->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_LightBeams1000(benchmark::State& state) {
    auto e = makeEngine();
    spawn(*e, "BeamLight", 1000);
    e->runFrame(1 / 60.f);
    for (auto _ : state)
        e->runFrame(1 / 60.f);
}
// Light beams remove themselves after a few seconds: measure while all are alive.
BENCHMARK(BM_LightBeams1000)->Unit(benchmark::kMillisecond)->Iterations(60);

// Both kinds in one engine, as a busy effects scene has them: 100 heavy beams
// grown and hitting, and 1,000 light beams above them, all alive throughout.
void BM_HeavyAndLightBeams(benchmark::State& state) {
    auto e = makeEngine();
    std::vector<eng::Ref<eng::GameObject>> beams;
    for (eng::GameObject* o : spawn(*e, "GeroBeam", 100))
        beams.emplace_back(o);
    for (eng::GameObject* o : spawn(*e, "BeamLight", 1000, 5))
        beams.emplace_back(o);
    for (int i = 0; i < 30; ++i)
        e->runFrame(1 / 60.f);
    for (auto _ : state)
        e->runFrame(1 / 60.f);
    long alive = std::count_if(beams.begin(), beams.end(), [](const auto& b) { return bool(b); });
    if (alive != 1100) state.SkipWithError("beams went away during the measurement");
    state.counters["beams"] = static_cast<double>(alive);
}
BENCHMARK(BM_HeavyAndLightBeams)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
