// Engine core costs: per-frame calls, named messages, scheduling, scene loading.
#include "platform/core/engine.h"
#include "platform/core/fields.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

class Spinner : public eng::Component {
public:
    float angle = 0;
    void onUpdate() override { angle += 1.0f; }
    void Hit(int n) { angle += static_cast<float>(n); }
    void Tick() { angle += 1.0f; }
    eng::Task idle() {
        for (;;)
            co_await eng::WaitSeconds{1000.0f};
    }
};

// The baseline: one ordinary virtual call per object. Two implementations,
// interleaved, out of line, so the compiler can neither inline nor guess the
// target and every call goes through the table.
struct Plain {
    virtual ~Plain() = default;
    virtual void update() = 0;
};
struct PlainSpinner final : Plain {
    float angle = 0;
    [[gnu::noinline]] void update() override;
};
struct PlainCounter final : Plain {
    int count = 0;
    [[gnu::noinline]] void update() override;
};
void PlainSpinner::update() {
    angle += 1.0f;
}
void PlainCounter::update() {
    ++count;
}

} // namespace

GAME_COMPONENT(Spinner) {
    t.field("angle", &Spinner::angle).method("Hit", &Spinner::Hit).method("Tick", &Spinner::Tick);
}

static void BM_FrameOf10kComponents(benchmark::State& state) {
    eng::Engine e;
    e.setFixedDeltaTime(0);
    for (int i = 0; i < 10000; ++i)
        e.createObject("o").addComponent<Spinner>();
    e.runFrame(1 / 60.f);
    for (auto _ : state)
        e.runFrame(1 / 60.f);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FrameOf10kComponents)->Unit(benchmark::kMicrosecond);

// The frame's fixed cost with nothing in it, to subtract from the one above.
static void BM_EmptyFrame(benchmark::State& state) {
    eng::Engine e;
    e.setFixedDeltaTime(0);
    e.runFrame(1 / 60.f);
    for (auto _ : state)
        e.runFrame(1 / 60.f);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

// What the frame profiler costs a frame: a frame's worth of phases timed and
// the frame closed into the history (compare with BM_EmptyFrame).
static void BM_ProfilerFrame(benchmark::State& state) {
    eng::FrameProfiler p;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        p.beginFrame(++frame, 0);
        for (std::size_t i = 0; i < eng::kFramePhaseCount; ++i) {
            eng::FrameProfiler::Scope s(p, static_cast<eng::FramePhase>(i));
        }
        p.endFrame();
    }
    benchmark::DoNotOptimize(p.last());
}
BENCHMARK(BM_ProfilerFrame);

static void BM_PlainVirtualCall10k(benchmark::State& state) {
    std::vector<std::unique_ptr<Plain>> v;
    for (int i = 0; i < 10000; ++i) {
        if (i % 2)
            v.push_back(std::make_unique<PlainCounter>());
        else
            v.push_back(std::make_unique<PlainSpinner>());
    }
    for (auto _ : state) {
        for (auto& p : v) {
            Plain* target = p.get();
            benchmark::DoNotOptimize(target); // the type is not known at the call
            target->update();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PlainVirtualCall10k)->Unit(benchmark::kMicrosecond);

static void BM_NamedMessageTo4Components(benchmark::State& state) {
    eng::Engine e;
    auto& o = e.createObject("o");
    for (int i = 0; i < 4; ++i)
        o.addComponent<Spinner>();
    static const eng::Msg hit{"Hit"};
    int n = 1;
    for (auto _ : state)
        o.sendMessage(hit.id, eng::MsgArg::of(n));
}
BENCHMARK(BM_NamedMessageTo4Components);

static void BM_NamedMessageByText(benchmark::State& state) {
    eng::Engine e;
    auto& o = e.createObject("o");
    for (int i = 0; i < 4; ++i)
        o.addComponent<Spinner>();
    for (auto _ : state)
        o.sendMessage("Hit", 1);
}
BENCHMARK(BM_NamedMessageByText);

static void BM_Schedule10kOperations(benchmark::State& state) {
    eng::Engine e;
    e.setFixedDeltaTime(0);
    std::vector<Spinner*> comps;
    for (int i = 0; i < 100; ++i)
        comps.push_back(e.createObject("o").addComponent<Spinner>());
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            comps[static_cast<std::size_t>(i % 100)]->invoke("Tick", 0.001f * (i % 10));
        e.runFrame(0.02f); // all are due: run them
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Schedule10kOperations)->Unit(benchmark::kMillisecond);

static void BM_LoadSceneOf5000Objects(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "game-bench-scene";
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "Big.json");
        f << "{\"objects\": [";
        for (int i = 0; i < 5000; ++i)
            f << (i ? "," : "") << "{\"name\": \"o" << i << "\", \"position\": [" << i << ", 0, 1],"
              << "\"components\": [{\"type\": \"Spinner\", \"angle\": " << i << "}]}";
        f << "]}";
    }
    eng::Project p;
    p.scenesDir = dir;
    p.buildList = {"Big"};
    eng::Engine e(p);
    for (auto _ : state)
        e.loadSceneNow("Big");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadSceneOf5000Objects)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- scale
// Each of these reports the time per object (or per operation): the large size
// should cost no more per object than the small one.

namespace {
using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void smallAndLarge(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kNanosecond);
}

// N root objects with a Spinner each, after their first frame; `waiting` also
// starts a timed sequence on each.
std::vector<eng::GameObject*> spinnerRoots(eng::Engine& e, int n, bool waiting) {
    std::vector<eng::GameObject*> objs;
    objs.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& o = e.createObject("o");
        auto* s = o.addComponent<Spinner>();
        if (waiting) s->startCoroutine(s->idle());
        objs.push_back(&o);
    }
    e.runFrame(0);
    return objs;
}

// Time per object of destroying every root in one frame.
void destroyRoots(benchmark::State& state, bool waiting) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        eng::Engine e;
        e.setFixedDeltaTime(0);
        auto objs = spinnerRoots(e, n, waiting);
        auto t0 = Clock::now();
        for (auto* o : objs)
            e.destroy(*o);
        e.runFrame(0);
        state.SetIterationTime(seconds(t0, Clock::now()) / n);
        if (e.scheduledCount() != 0) state.SkipWithError("sequences were left waiting");
    }
}
} // namespace

// N root objects destroyed in one frame.
static void BM_DestroyRoots(benchmark::State& state) {
    destroyRoots(state, false);
}
BENCHMARK(BM_DestroyRoots)->Apply(smallAndLarge);

// N root objects, each with a timed sequence waiting, destroyed in one frame.
static void BM_DestroyRootsWithSequences(benchmark::State& state) {
    destroyRoots(state, true);
}
BENCHMARK(BM_DestroyRootsWithSequences)->Apply(smallAndLarge);

// N components (not their objects) destroyed in one frame.
static void BM_DestroyComponents(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        eng::Engine e;
        e.setFixedDeltaTime(0);
        std::vector<Spinner*> comps;
        comps.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            comps.push_back(e.createObject("o").addComponent<Spinner>());
        e.runFrame(0);
        auto t0 = Clock::now();
        for (auto* c : comps)
            e.destroy(*c);
        e.runFrame(0);
        state.SetIterationTime(seconds(t0, Clock::now()) / n);
    }
}
BENCHMARK(BM_DestroyComponents)->Apply(smallAndLarge);

// The floor under BM_DestroyRoots: one pass reaching what a destroy must
// reach of each object (the object, its component list and component, and
// both lifetimes), after the same frame, and nothing else. Its cost per object
// grows with N only as the memory outgrows the caches.
static void BM_TouchRoots(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        eng::Engine e;
        e.setFixedDeltaTime(0);
        auto objs = spinnerRoots(e, n, false);
        auto t0 = Clock::now();
        for (auto* o : objs) {
            std::weak_ptr<char> self = o->lifetime().watch();
            std::weak_ptr<char> comp = o->components().front()->lifetime().watch();
            benchmark::DoNotOptimize(self);
            benchmark::DoNotOptimize(comp);
        }
        state.SetIterationTime(seconds(t0, Clock::now()) / n);
    }
}
BENCHMARK(BM_TouchRoots)->Apply(smallAndLarge);

// A scene of N objects loaded over one of N objects.
static void BM_ReplaceScene(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto dir = std::filesystem::temp_directory_path() / ("game-bench-replace-" + std::to_string(n));
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "Big.json");
        f << "{\"objects\": [";
        for (int i = 0; i < n; ++i)
            f << (i ? "," : "") << "{\"name\": \"o" << i << "\", \"components\": [{\"type\": "
              << "\"Spinner\"}]}";
        f << "]}";
    }
    eng::Project p;
    p.scenesDir = dir;
    p.buildList = {"Big"};
    eng::Engine e(p);
    e.setFixedDeltaTime(0);
    e.loadSceneNow("Big");
    for (auto _ : state) {
        auto t0 = Clock::now();
        e.loadSceneNow("Big");
        state.SetIterationTime(seconds(t0, Clock::now()) / n);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReplaceScene)->Apply(smallAndLarge);

// N operations scheduled on 100 components, all due in the next frame.
static void BM_InvokesDue(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    eng::Engine e;
    e.setFixedDeltaTime(0);
    std::vector<Spinner*> comps;
    for (int i = 0; i < 100; ++i)
        comps.push_back(e.createObject("o").addComponent<Spinner>());
    e.runFrame(0);
    float total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            comps[static_cast<std::size_t>(i % 100)]->invoke("Tick", 0.001f * (i % 17));
        e.runFrame(0.02f);
        state.SetIterationTime(seconds(t0, Clock::now()) / n);
    }
    for (auto* c : comps)
        total += c->angle;
    benchmark::DoNotOptimize(total);
    if (e.scheduledCount() != 0) state.SkipWithError("operations were left waiting");
}
BENCHMARK(BM_InvokesDue)->Apply(smallAndLarge);

// N children moved one by one, each time the first of its old parent, to
// another parent: time per move.
static void BM_ReparentSiblings(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        eng::Engine e;
        e.setFixedDeltaTime(0);
        auto& from = e.createObject("from");
        auto& to = e.createObject("to");
        for (int i = 0; i < n; ++i)
            e.createObject("c", &from);
        e.runFrame(0);
        auto t0 = Clock::now();
        while (from.childCount() > 0)
            from.child(0).setParent(&to);
        state.SetIterationTime(seconds(t0, Clock::now()) / n);
        if (to.childCount() != static_cast<std::size_t>(n)) state.SkipWithError("children lost");
    }
}
BENCHMARK(BM_ReparentSiblings)->Apply(smallAndLarge);

BENCHMARK_MAIN();
