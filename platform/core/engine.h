#pragma once
// The engine: scenes, the frame loop, time, scheduling, destruction and the
// services the components reach through it. One frame is Engine::runFrame;
// docs/architecture.md lists its phases.
#include "platform/core/field_types.h"
#include "platform/core/object.h"
#include "platform/core/profiler.h"
#include "platform/core/random.h"
#include "platform/core/scheduler.h"
#include "platform/core/task.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace eng {

class PrefsStore;

struct Time {
    float deltaTime = 0;         // game seconds of this frame (unscaled × timeScale)
    float unscaledDeltaTime = 0; // real seconds of this frame
    float timeScale = 1;
    double time = 0; // game seconds since start
    double unscaledTime = 0;
    std::uint64_t frameCount = 0;
    float fixedDeltaTime = 0.02f;
    // The fixed step a physics callback runs in uses this as its delta time.
    bool inFixedStep = false;
};

// Engine modules (physics, animation, UI, audio) plug into the frame here.
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    // One fixed step of `dt` game seconds, with its notifications delivered.
    virtual void fixedStep(float /*dt*/) {}
    // Animation states, after the scheduled work of the frame.
    virtual void animate(float /*dt*/) {}
    // End of the frame, before the overlay passes (UI layout, audio clocks).
    virtual void endOfFrame() {}
    // An object is about to be freed (its components have had onDestroy).
    virtual void objectDestroyed(GameObject&) {}
    // A scene load replaced the scene.
    virtual void sceneLoaded() {}
    // The application went to the background (true) or came back (false).
    virtual void applicationPaused(bool /*paused*/) {}
    // A reload of the scene from its files starts: data read from files and
    // kept (parsed controllers...) must be read again; set it aside.
    virtual void fileReloadStarting() {}
    // The reload ended: `replaced` keeps the new reads, else what was set
    // aside comes back (the running scene stayed).
    virtual void fileReloadEnded(bool /*replaced*/) {}
};

// The project: build list, layer names and where scenes live.
struct Project {
    std::filesystem::path scenesDir;
    std::vector<std::string> buildList;   // scene names by build index
    std::array<std::string, 32> layers{}; // names of the 32 layers
    std::vector<std::string> tags;
};

// Reads scenes/project.json; throws DataError.
Project loadProject(const std::filesystem::path& scenesDir);

class Engine {
public:
    explicit Engine(Project project = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const Project& project() const { return project_; }
    // Index of a named layer, -1 when unknown.
    int nameToLayer(std::string_view name) const;
    std::string layerToName(int layer) const;

    // ---- time
    const Time& time() const { return time_; }
    float deltaTime() const { return time_.deltaTime; }
    float timeScale() const { return time_.timeScale; }
    void setTimeScale(float s) { time_.timeScale = s < 0 ? 0 : s; }
    void setFixedDeltaTime(float dt) { time_.fixedDeltaTime = dt; }
    // While held, frames pass no game time whatever the scale (the game stands
    // still behind a full-screen overlay such as an ad); the scale is untouched.
    // Each holder sets and clears its own hold, so one letting go leaves the
    // others' in place. In the background game time is held as well, as on a
    // phone, without this.
    enum class TimeHolder : std::uint8_t { Ads = 1, Window = 2 };
    void holdGameTime(bool held, TimeHolder by = TimeHolder::Ads) {
        const auto bit = static_cast<std::uint8_t>(by);
        timeHolds_ = static_cast<std::uint8_t>(held ? timeHolds_ | bit : timeHolds_ & ~bit);
    }
    bool gameTimeHeld() const { return timeHolds_ != 0; }

    // ---- the frame
    // Runs one frame of `unscaledDt` real seconds.
    void runFrame(float unscaledDt);
    void setOverlayPasses(int n) { overlayPasses_ = n < 1 ? 1 : n; }
    // Where the frame's time went, phase by phase (the window adds its passes).
    FrameProfiler& profiler() { return profiler_; }
    const FrameProfiler& profiler() const { return profiler_; }

    // ---- scenes
    // Requests a scene load; it happens at the end of the current frame (or
    // at the next frame when asked outside one). Unknown names are logged.
    void loadScene(std::string_view name);
    void loadScene(int buildIndex);
    // Loads at once (start-up, tools, tests); throws DataError on bad data,
    // leaving the current scene as it was. Asked for while the engine walks
    // objects a load would free (from onDisable or onDestroy of a frame's
    // destruction or of a scene load's teardown, or from onLoad or onEnable
    // of a scene load), the file is read and checked at once and the new
    // scene replaces the old one as soon as that walk ends (the last such
    // request wins).
    void loadSceneNow(std::string_view name);
    // Loads a scene file outside the build list (tests, tools).
    void loadSceneFile(const std::filesystem::path& file, std::string name);
    // Loads the running scene again from its file, with every template read
    // again from its file (hot reload), between frames. A file that fails
    // leaves the running scene and the templates as they were and throws
    // DataError naming it.
    void reloadScene();
    const std::string& activeSceneName() const { return sceneName_; }
    // The file the running scene was loaded from (empty before the first load).
    const std::filesystem::path& activeSceneFile() const { return sceneFile_; }
    int activeSceneBuildIndex() const;
    int buildIndexOf(std::string_view name) const;
    bool sceneLoadPending() const { return pendingLoad_.has_value(); }
    std::function<void(const std::string&)> onSceneLoaded; // after each load
    // A load requested with loadScene that its data refused (the scene stays);
    // without it the refusal is logged as an error.
    std::function<void(const std::string& name, const DataError&)> onSceneLoadFailed;

    // ---- objects
    ChildList::Span roots() const { return roots_.view(); }
    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    // An independent copy of `original` (and its children); references inside
    // it point into the copy. The copy is active as the original is.
    GameObject& instantiate(const GameObject& original, GameObject* parent = nullptr);
    GameObject& instantiate(const GameObject& original, Vec3 position, Quat rotation,
                            GameObject* parent = nullptr);
    GameObject* instantiate(const TemplateRef& t, Vec3 position, Quat rotation,
                            GameObject* parent = nullptr);
    // A copy of the template, returning the copy's T (the component the field names).
    template <class T>
    T* instantiate(const TemplateComponent<T>& t, Vec3 position, Quat rotation,
                   GameObject* parent = nullptr) {
        GameObject* o = instantiate(t.tmpl, position, rotation, parent);
        return o ? o->template getComponent<T>() : nullptr;
    }
    // The prototype of scenes/templates/<name>.json; throws DataError.
    const GameObject& templatePrototype(const std::string& name);
    // Destroys at the end of this frame, or once `delay` game seconds have passed.
    void destroy(GameObject& o, float delay = 0);
    void destroy(Component& c);
    // Keeps the object's root through scene loads.
    void dontDestroyOnLoad(GameObject& o);
    // An active object by name, or by path from the root ("Canvas/Panel").
    GameObject* find(std::string_view nameOrPath) const;
    GameObject* findWithTag(std::string_view tag) const;
    std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
    template <class T> T* findObjectOfType() const;

    // ---- services
    PrefsStore& prefs();
    void setPrefs(PrefsStore* p) { prefs_ = p; }
    Random& random() { return random_; }
    // Typed services (SDKs and modules) provided by the application or tests.
    template <class T> void provide(std::shared_ptr<T> s) { services_[typeid(T)] = std::move(s); }
    template <class T> T* service() const {
        auto it = services_.find(typeid(T));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T> T& require() const;

    // A system by type; found once, then read from a slot of its own.
    template <class S> S* system() const {
        const std::size_t slot = systemSlot<S>();
        if (slot < systemSlots_.size() && systemSlots_[slot])
            return static_cast<S*>(systemSlots_[slot]);
        for (auto& s : systems_)
            if (auto* p = dynamic_cast<S*>(s.get())) {
                if (slot >= systemSlots_.size()) systemSlots_.resize(slot + 1, nullptr);
                systemSlots_[slot] = p;
                return p;
            }
        return nullptr;
    }
    EngineSystem& addSystem(std::unique_ptr<EngineSystem> s);
    // The system of type S, created on first use.
    template <class S> S& systemOrCreate() {
        if (S* s = system<S>()) return *s;
        return static_cast<S&>(addSystem(std::make_unique<S>(*this)));
    }

    // Work from other threads, run on the main thread at the start of a frame.
    void post(std::function<void()> work);
    void runPosted();

    // ---- application
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    // Only http and https addresses; logged and traced, then handed to `urlOpener`.
    bool openURL(std::string_view url);
    std::function<void(const std::string&)> urlOpener;
    // The background/foreground notification, to every live component.
    void setApplicationPaused(bool paused);
    bool applicationPaused() const { return appPaused_; }

    // ---- scheduling (used by Component)
    void schedule(Component& c, MessageId method, float seconds) {
        scheduler_.schedule(c, method, time_.time + static_cast<double>(seconds < 0 ? 0 : seconds));
    }
    void cancelScheduled(Component& c, MessageId method) { scheduler_.cancel(c, method); }
    bool isScheduled(const Component& c, MessageId method) const {
        return scheduler_.isScheduled(c, method);
    }
    void startTask(Component& c, Task task) {
        scheduler_.startTask(c, std::move(task), time_.time, time_.frameCount);
    }
    void stopTasks(Component& c) { scheduler_.stopTasks(c); }
    std::size_t scheduledCount() const { return scheduler_.size(); }

    // ---- lifecycle hooks used by GameObject/Component
    void componentEnabledChanged(Component& c);
    void objectActivated(GameObject& o, bool active);
    void attachComponent(GameObject& o, Component& c);

    // Runs a callback, logging (not propagating) what it throws.
    template <class F> void guarded(Component& c, const char* what, F&& f);

private:
    friend class SceneBuilder;
    friend class GameObject;
    friend class Component;
    struct DelayedDestroy {
        double due;
        std::uint64_t seq;
        Ref<GameObject> target;
        bool operator>(const DelayedDestroy& o) const {
            return due != o.due ? due > o.due : seq > o.seq;
        }
    };

    static std::size_t nextSystemSlot();
    template <class S> static std::size_t systemSlot() {
        static const std::size_t slot = nextSystemSlot();
        return slot;
    }

    void loadComponent(Component& c);
    void enableComponent(Component& c);
    void disableComponent(Component& c);
    void refreshRunnable(Component& c);
    void startPending();
    void flushDestroyed();
    void flushQueued();
    void destroyNow(GameObject& o);
    void destroyComponentNow(Component& c);
    void releaseComponent(Component& c);
    void performSceneLoad(const std::filesystem::path& file, const std::string& name);
    void switchScene(std::vector<std::unique_ptr<GameObject>> built,
                     const std::filesystem::path& file, const std::string& name);
    void runDeferredLoads();
    // Marks a walk over objects that a scene switch could free under it
    // (a teardown, an activation); scene switches asked for meanwhile wait.
    struct Walk {
        explicit Walk(Engine& e) : engine(e) { ++engine.walkDepth_; }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;
        ~Walk() { --engine.walkDepth_; }
        Engine& engine;
    };
    void activateLoaded(std::vector<GameObject*> roots);
    void compactLists();
    void forgetEnded();

    Project project_;
    Time time_;
    double fixedAccumulator_ = 0;
    int overlayPasses_ = 1;
    bool inFrame_ = false;
    bool quitRequested_ = false;
    bool appPaused_ = false;
    std::uint8_t timeHolds_ = 0; // TimeHolder bits

    std::string sceneName_;
    std::filesystem::path sceneFile_;
    int sceneIndex_ = -1;
    FrameProfiler profiler_;
    struct PendingLoad {
        std::filesystem::path file;
        std::string name;
    };
    std::optional<PendingLoad> pendingLoad_;
    int walkDepth_ = 0;
    struct DeferredLoad {
        std::vector<std::unique_ptr<GameObject>> built; // read and resolved, not yet active
        std::filesystem::path file;
        std::string name;
    };
    std::optional<DeferredLoad> deferredLoad_;

    ChildList roots_;
    std::unordered_map<std::string, std::unique_ptr<GameObject>> templates_;
    // Templates a hot reload replaced: copies made from them and references
    // to them (a service's template field) stay valid.
    std::vector<std::unique_ptr<GameObject>> retiredTemplates_;
    std::vector<std::string> templatesLoading_;

    // Per-phase lists, in load order; entries are nulled on destruction and
    // compacted at the end of the frame.
    std::vector<Component*> fixedList_, updateList_, lateList_, overlayList_, allComponents_;
    std::vector<Component*> startQueue_;
    bool listsDirty_ = false;

    Scheduler scheduler_;
    std::uint64_t seq_ = 0; // orders delayed destroys of the same moment
    // Objects asked to go, each once (destroyRequested_). Plain pointers: an
    // object is freed only by a flush or a scene load, and both first clear
    // the ones they free from here and from the batches being flushed.
    std::vector<GameObject*> destroyQueue_;
    std::vector<std::vector<GameObject*>*> flushing_;
    std::vector<Ref<Component>> destroyComponentQueue_;
    // Components destroyed on their own, off their objects, freed at the end of the flush.
    std::vector<std::unique_ptr<Component>> endedComponents_;
    // Emptied lists kept for reuse, so destroying many objects allocates little.
    std::vector<std::vector<GameObject*>> spareTrees_;
    std::priority_queue<DelayedDestroy, std::vector<DelayedDestroy>, std::greater<>>
        delayedDestroy_;

    std::vector<std::unique_ptr<EngineSystem>> systems_;
    // Found systems by the slot of the type asked for (the pointer into systems_).
    mutable std::vector<void*> systemSlots_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    PrefsStore* prefs_ = nullptr;
    Random random_;

    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
};

template <class T> T& Engine::require() const {
    T* s = service<T>();
    if (!s) throw std::logic_error(std::string("service not provided: ") + typeid(T).name());
    return *s;
}

template <class T> T* Engine::findObjectOfType() const {
    for (const auto& r : roots_)
        if (r->activeInHierarchy())
            if (T* t = r->getComponentInChildren<T>()) return t;
    return nullptr;
}

void logCallbackError(Component& c, const char* what, const char* message);

template <class F> void Engine::guarded(Component& c, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        logCallbackError(c, what, e.what());
    } catch (...) {
        logCallbackError(c, what, "unknown exception");
    }
}

} // namespace eng
