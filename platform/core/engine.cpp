/*
 * Runs the game: owns the object tree, calls component callbacks in a fixed order each frame, and
 * handles templates, scene loads and destruction. A component is loaded, enabled and queued for
 * its start, and gets per-frame calls once runnable_ is set. Destroy requests are queued and
 * carried out near the end of the frame; ended objects are freed only after the phase lists and
 * queues have let go of them. Scene loads are built in full before the old scene goes, and wait
 * while a teardown or activation is walking objects. Callbacks may call back into the engine,
 * which is why many loops go by index and test flags again.
 */
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/scene_builder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace eng {

namespace {
// Limits how far one slow frame can catch up. With steps of 0.02 s, a frame of 0.5 s would need 25
// steps; 8 run and runFrame drops the rest.
constexpr int kMaxFixedStepsPerFrame = 8;
} // namespace

void logCallbackError(Component& c, const char* what, const char* message) {
    Log::error(c.type().name() + " on \"" + c.name() + "\": " + what + " failed: " + message);
}

Engine::Engine(Project project) : project_(std::move(project)) {
    // An empty name for layer 0 is taken to mean that the project has no layer table, and the
    // standard names are filled in. A project that names layer 0 keeps its table as it is.
    if (project_.layers[0].empty()) {
        project_.layers[0] = "Default";
        project_.layers[1] = "TransparentFX";
        project_.layers[2] = "Ignore Raycast";
        project_.layers[4] = "Water";
        project_.layers[5] = "UI";
    }
}

Engine::~Engine() {
    // Tear down without callbacks into half-destroyed systems: components first.
    deferredLoad_.reset();
    // Scheduled work is tied to components, so it goes before the objects that own them. Systems
    // are freed last.
    scheduler_.clear();
    roots_.clear();
    templates_.clear();
    retiredTemplates_.clear();
    systemSlots_.clear();
    systems_.clear();
}

std::size_t Engine::nextSystemSlot() {
    // One counter for the whole process, shared by all engines; being atomic, it gives each caller
    // a different number even from several threads.
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1);
}

int Engine::nameToLayer(std::string_view name) const {
    // Unnamed layers are passed over, so an empty name gives -1 and not the first unnamed layer.
    // If two layers share a name, the lower number wins.
    for (int i = 0; i < 32; ++i)
        if (!project_.layers[static_cast<std::size_t>(i)].empty() &&
            project_.layers[static_cast<std::size_t>(i)] == name)
            return i;
    return -1;
}

std::string Engine::layerToName(int layer) const {
    if (layer < 0 || layer > 31) return {};
    return project_.layers[static_cast<std::size_t>(layer)];
}

PrefsStore& Engine::prefs() {
    if (!prefs_) throw std::logic_error("no preferences store was given to the engine");
    return *prefs_;
}

EngineSystem& Engine::addSystem(std::unique_ptr<EngineSystem> s) {
    // The engine takes ownership. The returned reference stays valid as the vector grows, since
    // only the pointers move. Systems are called in the order they were added.
    systems_.push_back(std::move(s));
    return *systems_.back();
}

// ---------------------------------------------------------------- lifecycle

void Engine::loadComponent(Component& c) {
    if (c.loaded_ || c.destroyed_) return;
    // Set before onLoad, so a callback that leads back here for the same component returns at
    // once.
    c.loaded_ = true;
    const ComponentType& t = *c.type_;
    // Joined once per component and in load order, which is therefore the call order within a
    // phase. Being listed is not enough to be called: the frame loops also test runnable_.
    allComponents_.push_back(&c);
    if (t.hasFixedUpdate) fixedList_.push_back(&c);
    if (t.hasUpdate) updateList_.push_back(&c);
    if (t.hasLateUpdate) lateList_.push_back(&c);
    if (t.hasOverlay) overlayList_.push_back(&c);
    guarded(c, "load", [&] { c.onLoad(); });
    // A component that destroyed its own object while loading takes no further part.
    if (c.object_->destroyRequested_) return;
    // Tested after onLoad, which may have changed either flag. A disabled component on an active
    // object is therefore loaded but not enabled.
    if (c.enabled_ && c.object_->activeInHierarchy_) enableComponent(c);
}

void Engine::enableComponent(Component& c) {
    if (c.enabledCalled_ || c.destroyed_) return;
    // enabledCalled_ keeps onEnable and onDisable in pairs. It is set before the callback, so a
    // component that disables itself in onEnable still gets its onDisable.
    c.enabledCalled_ = true;
    guarded(c, "enable", [&] { c.onEnable(); });
    // enabledCalled_ is tested again because onEnable may have undone it. startQueued_ stops a
    // component that is switched off and on before its start from being queued twice.
    if (!c.started_ && !c.startQueued_ && c.enabledCalled_) {
        c.startQueued_ = true;
        startQueue_.push_back(&c);
    }
    // On a first enable started_ is still false, so per-frame calls wait for startPending; a
    // component enabled again after its start is runnable at once.
    refreshRunnable(c);
}

void Engine::disableComponent(Component& c) {
    if (!c.enabledCalled_) return;
    c.enabledCalled_ = false;
    // Per-frame calls stop before onDisable runs, so they stay off even if that callback fails.
    refreshRunnable(c);
    guarded(c, "disable", [&] { c.onDisable(); });
}

void Engine::refreshRunnable(Component& c) {
    // A stored answer, so the frame loops test one flag instead of five conditions. It has to be
    // worked out again whenever one of these inputs changes.
    c.runnable_ = c.started_ && c.enabled_ && c.enabledCalled_ && !c.destroyed_ &&
                  c.object_->activeInHierarchy_;
}

void Engine::attachComponent(GameObject& o, Component& c) {
    // On an inactive object nothing happens yet; objectActivated loads the component when the
    // object becomes active.
    if (o.activeInHierarchy_) loadComponent(c);
}

void Engine::componentEnabledChanged(Component& c) {
    // The flag alone has no effect on an inactive object; it is looked at when the object is
    // activated.
    if (!c.object_->activeInHierarchy_) return;
    if (c.enabled_) {
        if (!c.loaded_)
            loadComponent(c);
        else
            enableComponent(c);
    } else {
        disableComponent(c);
    }
}

void Engine::objectActivated(GameObject& o, bool active) {
    // By index, because a callback may add components and move the vector's storage.
    for (std::size_t i = 0; i < o.components_.size(); ++i) {
        Component& c = *o.components_[i];
        if (active) {
            if (!c.loaded_)
                loadComponent(c);
            else if (c.enabled_)
                enableComponent(c);
        } else {
            disableComponent(c);
        }
        if (o.activeInHierarchy_ != active) break; // a callback flipped it back
    }
}

void Engine::startPending() {
    // Components queued while starting (objects made in a start) start too.
    while (!startQueue_.empty()) {
        std::vector<Component*> queue;
        // Swapped out, so components queued by a start go into a fresh list and are handled by the
        // next turn of the outer loop.
        queue.swap(startQueue_);
        for (Component* c : queue) {
            if (c->destroyed_) continue;
            // Cleared before the test below, so a component skipped here can be queued again when
            // it is next enabled.
            c->startQueued_ = false;
            if (!c->enabledCalled_ || c->started_)
                continue; // disabled again; queued on next enable
            c->started_ = true;
            guarded(*c, "start", [&] { c->onStart(); });
            // Runnable from here on. As starts come after the fixed steps and before the updates,
            // a component gets its first update in this frame but its first fixed step in a later
            // one.
            refreshRunnable(*c);
        }
    }
}

// ---------------------------------------------------------------- the frame

void Engine::runFrame(float unscaledDt) {
    inFrame_ = true;
    if (unscaledDt < 0) unscaledDt = 0;

    // 1. Time.
    time_.unscaledDeltaTime = unscaledDt;
    // Game time is scaled and can stand still, real time goes on: 0.016 s at a time scale of 0.5
    // adds 0.008 s to time and 0.016 s to unscaledTime. While held or paused, updates still run
    // with a delta of 0.
    time_.deltaTime = gameTimeHeld() || appPaused_ ? 0.0f : unscaledDt * time_.timeScale;
    time_.time += time_.deltaTime;
    time_.unscaledTime += unscaledDt;
    ++time_.frameCount;
    Trace::setClock(time_.time, time_.frameCount);
    using Clock = FrameProfiler::Clock;
    profiler_.beginFrame(time_.frameCount, time_.time);
    Clock::time_point mark = Clock::now();
    // Charges the time since the last mark to `phase`.
    auto lap = [&](FramePhase phase) {
        Clock::time_point now = Clock::now();
        profiler_.add(phase, now - mark);
        mark = now;
    };
    runPosted();

    // 2. Fixed steps for the game time that has built up.
    fixedAccumulator_ += time_.deltaTime;
    const float fixedDt = time_.fixedDeltaTime;
    int steps = 0;
    if (fixedDt > 0) {
        const float frameDt = time_.deltaTime;
        // Whole steps are taken and the rest is carried over: 0.05 s with steps of 0.02 s gives 2
        // steps and leaves about 0.01 s. The small tolerance keeps rounding from putting off a
        // step that is due.
        while (fixedAccumulator_ + 1e-7 >= fixedDt && steps < kMaxFixedStepsPerFrame) {
            fixedAccumulator_ -= fixedDt;
            ++steps;
            time_.inFixedStep = true;
            // Fixed callbacks that read deltaTime see the step length; the frame's own value is
            // put back after each step.
            time_.deltaTime = fixedDt;
            for (std::size_t i = 0; i < fixedList_.size(); ++i) {
                Component* c = fixedList_[i];
                if (c && c->runnable_) guarded(*c, "fixed update", [&] { c->onFixedUpdate(); });
            }
            for (std::size_t i = 0; i < systems_.size(); ++i)
                systems_[i]->fixedStep(fixedDt);
            time_.inFixedStep = false;
            time_.deltaTime = frameDt;
        }
        // More than a whole step left at the limit is dropped, so game events slow down for a
        // moment instead of each frame having more to catch up than the last.
        if (steps == kMaxFixedStepsPerFrame && fixedAccumulator_ > fixedDt) fixedAccumulator_ = 0;
    }
    profiler_.setFixedSteps(steps);
    lap(FramePhase::FixedSteps);

    // 3. Start what has not started.
    startPending();
    lap(FramePhase::Start);

    // 4. Per-frame work.
    for (std::size_t i = 0; i < updateList_.size(); ++i) {
        Component* c = updateList_[i];
        if (c && c->runnable_) guarded(*c, "update", [&] { c->onUpdate(); });
    }
    lap(FramePhase::Update);

    // 5. Scheduled operations and timed sequences.
    scheduler_.runDue(time_.time, time_.frameCount);
    lap(FramePhase::Scheduled);

    // 6. Animation.
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->animate(time_.deltaTime);
    lap(FramePhase::Animation);

    // 7. Late per-frame work.
    for (std::size_t i = 0; i < lateList_.size(); ++i) {
        Component* c = lateList_[i];
        if (c && c->runnable_) guarded(*c, "late update", [&] { c->onLateUpdate(); });
    }
    lap(FramePhase::LateUpdate);

    // 8. End of frame: overlay passes, then sequences waiting for the end of the frame.
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->endOfFrame();
    for (int pass = 0; pass < overlayPasses_; ++pass)
        for (std::size_t i = 0; i < overlayList_.size(); ++i) {
            Component* c = overlayList_[i];
            if (c && c->runnable_) guarded(*c, "overlay", [&] { c->onOverlay(); });
        }
    scheduler_.runEndOfFrame(time_.time, time_.frameCount);
    lap(FramePhase::EndOfFrame);

    // 9. Destruction.
    flushDestroyed();
    lap(FramePhase::Destruction);

    // 10. A requested scene load.
    if (pendingLoad_) {
        // Taken out and cleared before loading, so a loadScene call made by the new scene's
        // callbacks is kept and handled next frame.
        PendingLoad load = std::move(*pendingLoad_);
        pendingLoad_.reset();
        try {
            performSceneLoad(load.file, load.name);
        } catch (const DataError& e) {
            // The new scene is built before the old one goes, so bad scene data leaves the old one
            // running.
            if (onSceneLoadFailed)
                onSceneLoadFailed(load.name, e);
            else
                Log::error(std::string("scene \"") + load.name + "\" not loaded: " + e.what());
        }
        lap(FramePhase::SceneLoad);
    }
    inFrame_ = false;
}

void Engine::post(std::function<void()> work) {
    // The lock lets other threads hand work to the frame; it runs at the start of the next
    // runFrame.
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(work));
}

void Engine::runPosted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(postMutex_);
        // Only the swap is done under the lock. Posted work may itself call post without a
        // deadlock, and what it posts waits for the next frame.
        work.swap(posted_);
    }
    for (auto& w : work) {
        try {
            w();
        } catch (const std::exception& e) {
            Log::error(std::string("posted work failed: ") + e.what());
        }
    }
}

// ---------------------------------------------------------------- objects

GameObject& Engine::createObject(std::string name, GameObject* parent) {
    auto o = std::make_unique<GameObject>(*this, std::move(name));
    GameObject& ref = *o;
    o->inScene_ = true;
    o->parent_ = parent;
    // A new object is active exactly when its parent is; a root is always active at first.
    o->activeInHierarchy_ = parent ? parent->activeInHierarchy_ : true;
    (parent ? parent->children_ : roots_).push_back(std::move(o));
    return ref;
}

namespace {
// The object and its descendants, parents before children.
void collectTree(GameObject& o, std::vector<GameObject*>& order) {
    order.push_back(&o);
    for (const auto& c : o.children())
        collectTree(*c, order);
}
// The same, leaving out the subtrees that have gone already (a child destroyed
// earlier in the batch that takes its parent).
void collectLiveTree(GameObject& o, std::vector<GameObject*>& order) {
    order.push_back(&o);
    for (const auto& c : o.children())
        if (c->lifetime().alive()) collectLiveTree(*c, order);
}
} // namespace

void Engine::activateLoaded(std::vector<GameObject*> roots) {
    // Every object is in place before any component is called.
    std::vector<GameObject*> order;
    for (GameObject* r : roots)
        collectTree(*r, order);
    for (GameObject* o : order) {
        o->inScene_ = true;
        // Relies on parents coming before children in order: the parent's value is already up to
        // date when its child reads it.
        o->activeInHierarchy_ = o->activeSelf_ && (!o->parent_ || o->parent_->activeInHierarchy_);
    }
    for (GameObject* o : order) {
        // An earlier component in the same walk may have switched off or destroyed this object, so
        // both are tested just before its components load.
        if (!o->activeInHierarchy_ || o->destroyRequested_) continue;
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            loadComponent(*o->components_[i]);
            if (o->destroyRequested_) break;
        }
    }
}

GameObject& Engine::instantiate(const GameObject& original, GameObject* parent) {
    auto copy = SceneBuilder::cloneTree(*this, original);
    GameObject& ref = *copy;
    copy->parent_ = parent;
    // The copy now hangs under another parent, so world values worked out before the move must be
    // computed again.
    copy->transform().dirty_ = true;
    (parent ? parent->children_ : roots_).push_back(std::move(copy));
    if (Trace::enabled()) Trace::emit("spawn", ref.path());
    activateLoaded({&ref});
    return ref;
}

GameObject& Engine::instantiate(const GameObject& original, Vec3 position, Quat rotation,
                                GameObject* parent) {
    auto copy = SceneBuilder::cloneTree(*this, original);
    GameObject& ref = *copy;
    copy->parent_ = parent;
    (parent ? parent->children_ : roots_).push_back(std::move(copy));
    // Placed after the parent is set and before activation, so onLoad already sees the final
    // position and rotation.
    ref.transform().setPosition(position);
    ref.transform().setRotation(rotation);
    if (Trace::enabled()) Trace::emit("spawn", ref.path());
    activateLoaded({&ref});
    return ref;
}

GameObject* Engine::instantiate(const TemplateRef& t, Vec3 position, Quat rotation,
                                GameObject* parent) {
    // Unlike the overloads that take an object, this one can return null; callers have to check.
    if (!t.prototype) {
        Log::error("instantiate: empty template reference" +
                   (t.name.empty() ? "" : " \"" + t.name + "\""));
        return nullptr;
    }
    return &instantiate(*t.prototype, position, rotation, parent);
}

const GameObject& Engine::templatePrototype(const std::string& name) {
    auto it = templates_.find(name);
    if (it != templates_.end()) {
        // A null entry means the template is still being built further up the call stack. If "a"
        // uses "b" and "b" uses "a", the second request for "a" ends here instead of recursing
        // without end.
        if (!it->second)
            throw DataError("scenes/templates/" + name + ".json", "",
                            "template refers to itself while loading");
        return *it->second;
    }
    // Checked before the name becomes part of a file path.
    if (std::string why = files::nameProblem(name); !why.empty())
        throw DataError("scenes/templates", "", "bad template name \"" + name + "\": " + why);
    std::string shown = "scenes/templates/" + name + ".json";
    std::filesystem::path file = project_.scenesDir / "templates" / (name + ".json");
    templates_[name] = nullptr; // marks it as loading
    try {
        Json doc = SceneBuilder::readJsonFile(file, shown);
        ReadContext ctx(*this, shown);
        SceneBuilder builder(*this, ctx);
        auto root = builder.buildObject(doc);
        ctx.resolve({}, root.get());
        GameObject& ref = *root;
        // Looked up again by name, because building may have loaded further templates and rehashed
        // the map.
        templates_[name] = std::move(root);
        return ref;
    } catch (...) {
        // Takes the loading mark away, so a later request reads the file again and is not mistaken
        // for a template that refers to itself.
        templates_.erase(name);
        throw;
    }
}

void Engine::destroy(GameObject& o, float delay) {
    if (delay > 0) {
        // Due in game time: a delay of 2.5 at time 10 falls due at 12.5, and later in real time if
        // the game is held. The target is a Ref, so an object that has gone by then is skipped.
        delayedDestroy_.push(
            {time_.time + static_cast<double>(delay), seq_++, Ref<GameObject>(&o)});
        return;
    }
    // Repeated requests are ignored, so an object enters the queue once.
    if (o.destroyRequested_) return;
    o.destroyRequested_ = true;
    destroyQueue_.emplace_back(&o);
}

void Engine::destroy(Component& c) {
    // May be queued more than once: the entries are Refs, and they are empty once the component's
    // lifetime has ended.
    destroyComponentQueue_.emplace_back(&c);
}

void Engine::dontDestroyOnLoad(GameObject& o) {
    // Marked on the root because a scene switch looks only at roots; the whole tree around the
    // object is kept with it.
    o.root().survivesLoads_ = true;
}

GameObject* Engine::find(std::string_view nameOrPath) const {
    // A slash makes it a path from a root: "/Canvas/Menu" looks for "Menu" under a root named
    // "Canvas". Several roots may share that name, so the next is tried if one has no active
    // match.
    if (nameOrPath.find('/') != std::string_view::npos) {
        std::string_view path = nameOrPath;
        if (path.front() == '/') path.remove_prefix(1);
        std::size_t slash = path.find('/');
        std::string_view first = path.substr(0, slash);
        std::string_view rest =
            slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        for (const auto& r : roots_)
            if (r->name == first)
                if (GameObject* o = r->find(rest); o && o->activeInHierarchy()) return o;
        return nullptr;
    }
    GameObject* found = nullptr;
    auto walk = [&](auto& self, GameObject& o) -> bool {
        // An inactive object hides its whole subtree. Otherwise the walk goes parent first and
        // depth first, and the first match wins.
        if (!o.activeInHierarchy()) return false;
        if (o.name == nameOrPath) {
            found = &o;
            return true;
        }
        for (const auto& c : o.children())
            if (self(self, *c)) return true;
        return false;
    };
    for (const auto& r : roots_)
        if (walk(walk, *r)) break;
    return found;
}

std::vector<GameObject*> Engine::findAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    auto walk = [&](auto& self, GameObject& o) -> void {
        if (!o.activeInHierarchy()) return;
        if (o.tag == tag) out.push_back(&o);
        for (const auto& c : o.children())
            self(self, *c);
    };
    for (const auto& r : roots_)
        walk(walk, *r);
    return out;
}

GameObject* Engine::findWithTag(std::string_view tag) const {
    auto all = findAllWithTag(tag);
    return all.empty() ? nullptr : all.front();
}

// ---------------------------------------------------------------- destruction

void Engine::releaseComponent(Component& c) {
    // Ends the component without freeing it: pointers in the phase lists stay readable until
    // compactLists has removed them, which listsDirty_ asks for.
    c.destroyed_ = true;
    c.runnable_ = false;
    if (c.startQueued_) c.startQueued_ = false;
    scheduler_.drop(c);
    c.lifetime_.end();
    listsDirty_ = true;
}

void Engine::destroyComponentNow(Component& c) {
    if (c.destroyed_) return;
    // A component that was enabled gets onDisable before onDestroy; one that was never loaded gets
    // neither.
    if (c.enabledCalled_) disableComponent(c);
    if (c.loaded_) guarded(c, "destroy", [&] { c.onDestroy(); });
    releaseComponent(c);
    // Off its object now; freed once the phase lists no longer point at it.
    auto& comps = c.object_->components_;
    for (auto it = comps.begin(); it != comps.end(); ++it)
        if (it->get() == &c) {
            endedComponents_.push_back(std::move(*it));
            comps.erase(it);
            break;
        }
}

void Engine::destroyNow(GameObject& o) {
    // Nothing is freed while this walks: a scene load asked for by a callback
    // waits for the walk to end (Walk).
    std::vector<GameObject*> order;
    // Reuses a buffer from an earlier teardown. A nested call takes another one or starts empty,
    // so the outer walk's list is left alone.
    if (!spareTrees_.empty()) {
        order = std::move(spareTrees_.back());
        spareTrees_.pop_back();
    }
    collectLiveTree(o, order);
    // Disable first (deepest objects last, as activation order), then destroy.
    for (GameObject* g : order) {
        // Marks descendants too, so destroy requests for them made by the callbacks below are
        // ignored.
        g->destroyRequested_ = true;
        for (auto& c : g->components_)
            if (c->enabledCalled_) disableComponent(*c);
    }
    // A separate pass for each stage: while onDisable and onDestroy run, no component of this tree
    // has been released by this walk, so they can still reach each other.
    for (GameObject* g : order)
        for (auto& c : g->components_)
            if (c->loaded_ && !c->destroyed_) guarded(*c, "destroy", [&] { c->onDestroy(); });
    for (GameObject* g : order) {
        for (auto& c : g->components_)
            releaseComponent(*c);
        for (auto& s : systems_)
            s->objectDestroyed(*g);
        // Ended last, after the systems were told, so they still get an object whose lifetime is
        // running. The memory itself is freed by a later sweep.
        g->lifetime_.end();
        g->activeInHierarchy_ = false;
    }
    order.clear();
    spareTrees_.push_back(std::move(order));
}

void Engine::compactLists() {
    if (!listsDirty_) return;
    scheduler_.dropStopped();
    // Reads destroyed_ through the pointer, so the lists must be cleaned before the components are
    // freed.
    auto gone = [](Component* c) { return c == nullptr || c->destroyed_; };
    for (auto* list :
         {&fixedList_, &updateList_, &lateList_, &overlayList_, &allComponents_, &startQueue_})
        std::erase_if(*list, gone);
    listsDirty_ = false;
}

void Engine::flushDestroyed() {
    // Moves what is due into the normal queue, to be destroyed in this same flush. The tolerance
    // absorbs rounding in the added delay.
    while (!delayedDestroy_.empty() && delayedDestroy_.top().due <= time_.time + 1e-9) {
        Ref<GameObject> t = delayedDestroy_.top().target;
        delayedDestroy_.pop();
        if (t) destroy(*t);
    }
    if (destroyQueue_.empty() && destroyComponentQueue_.empty()) return;
    {
        // The inner block ends the walk before runDeferredLoads, which does nothing while a walk
        // is open.
        Walk walk(*this);
        flushQueued();
    }
    runDeferredLoads();
}

void Engine::flushQueued() {
    // The lists that lose objects, by parent (null: the roots), each swept
    // once at the end. A parent is watched: an ended parent goes with its
    // whole list anyway.
    struct Owner {
        GameObject* parent;
        std::weak_ptr<char> alive;
    };
    std::vector<Owner> owners;
    {
        std::vector<GameObject*> objs;
        // Makes the current batch known to forgetEnded: a scene load during the flush may free
        // objects in it, and their entries are then set to null. The guard below takes the batch
        // off again however the block is left.
        flushing_.push_back(&objs);
        struct Unregister {
            explicit Unregister(std::vector<std::vector<GameObject*>*>& l) : list(l) {}
            Unregister(const Unregister&) = delete;
            Unregister& operator=(const Unregister&) = delete;
            ~Unregister() { list.pop_back(); }
            std::vector<std::vector<GameObject*>*>& list;
        };
        Unregister inFlight(flushing_);
        // Runs until both queues are empty, since onDisable and onDestroy callbacks can ask for
        // more.
        while (!destroyQueue_.empty() || !destroyComponentQueue_.empty()) {
            std::vector<Ref<Component>> comps;
            comps.swap(destroyComponentQueue_);
            for (auto& c : comps)
                if (c) destroyComponentNow(*c);
            objs.swap(destroyQueue_);
            for (std::size_t i = 0; i < objs.size(); ++i) {
                GameObject* o = objs[i];
                // Gone already: with an ancestor earlier in this batch, or by a scene load.
                if (!o || !o->lifetime_.alive()) continue;
                if (Trace::enabled()) Trace::emit("destroy", o->path());
                destroyNow(*o);
                GameObject* parent = o->parent_;
                // Compares with the last entry only, which is enough for a run of siblings: 100
                // children of one parent in a row add one entry. Other repeats are removed after
                // the sort.
                if (owners.empty() || owners.back().parent != parent)
                    owners.push_back(
                        {parent, parent ? parent->lifetime_.watch() : std::weak_ptr<char>{}});
            }
            objs.clear();
            // The queue keeps the larger buffer for the next frame.
            if (destroyQueue_.empty() && destroyQueue_.capacity() < objs.capacity())
                destroyQueue_.swap(objs);
        }
    }
    // Nothing may point at what goes before it is freed: the phase lists and
    // the destroy queues first, then each list that lost objects, once, in a
    // pass that frees its ended objects as it goes.
    compactLists();
    forgetEnded();
    endedComponents_.clear();
    // By parent; of two at one address (a parent freed, another made there) the live one first.
    std::sort(owners.begin(), owners.end(), [](const Owner& a, const Owner& b) {
        if (a.parent != b.parent) return std::less<>{}(a.parent, b.parent);
        return !a.alive.expired() && b.alive.expired();
    });
    // Keeps the first entry of each parent, which the sort made the live one if there is one.
    owners.erase(std::unique(owners.begin(), owners.end(),
                             [](const Owner& a, const Owner& b) { return a.parent == b.parent; }),
                 owners.end());
    for (const Owner& w : owners) {
        if (!w.parent)
            roots_.sweepEnded();
        else if (!w.alive.expired())
            w.parent->children_.sweepEnded();
    }
}

void Engine::forgetEnded() {
    // Called while what is about to be freed is still in memory.
    auto clear = [](std::vector<GameObject*>& list) {
        // These lists hold plain pointers, so ended objects are nulled, not erased; flushQueued is
        // going through its batch by index and skips nulls.
        for (GameObject*& o : list)
            if (o && !o->lifetime_.alive()) o = nullptr;
    };
    clear(destroyQueue_);
    for (auto* batch : flushing_)
        clear(*batch);
}

// ---------------------------------------------------------------- scenes

int Engine::buildIndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < project_.buildList.size(); ++i)
        if (project_.buildList[i] == name) return static_cast<int>(i);
    return -1;
}

int Engine::activeSceneBuildIndex() const {
    // Is -1 for a scene that is not in the build list, as loadSceneFile allows.
    return sceneIndex_;
}

void Engine::loadScene(std::string_view name) {
    int idx = buildIndexOf(name);
    if (idx < 0) {
        Log::error("cannot load scene \"" + std::string(name) + "\": it is not in the build list");
        return;
    }
    // Only notes the request; runFrame carries it out at the end of the frame. A second request
    // before then replaces the first.
    pendingLoad_ =
        PendingLoad{project_.scenesDir / (std::string(name) + ".json"), std::string(name)};
}

void Engine::loadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(project_.buildList.size())) {
        Log::error("cannot load scene number " + std::to_string(buildIndex) +
                   ": the build list has " + std::to_string(project_.buildList.size()));
        return;
    }
    loadScene(project_.buildList[static_cast<std::size_t>(buildIndex)]);
}

void Engine::loadSceneNow(std::string_view name) {
    int idx = buildIndexOf(name);
    if (idx < 0)
        throw DataError("scenes/project.json", "/buildList",
                        "no scene \"" + std::string(name) + "\" in the build list");
    // Loads during the call instead of at the end of the frame, and reports failure by exception,
    // unlike loadScene, which logs an unknown name.
    performSceneLoad(project_.scenesDir / (std::string(name) + ".json"), std::string(name));
}

void Engine::loadSceneFile(const std::filesystem::path& file, std::string name) {
    performSceneLoad(file, std::move(name));
}

void Engine::reloadScene() {
    if (sceneFile_.empty()) throw DataError("scenes", "", "no scene is loaded to reload");
    // Templates are read again as the scene asks for them; the old ones come
    // back if the new files fail, and otherwise stay alive for what was made
    // from them. Systems set their own file caches aside the same way.
    std::unordered_map<std::string, std::unique_ptr<GameObject>> previous;
    previous.swap(templates_);
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->fileReloadStarting();
    try {
        // Copies, because performSceneLoad takes references and switchScene assigns to these same
        // members.
        std::filesystem::path file = sceneFile_;
        std::string name = sceneName_;
        performSceneLoad(file, name);
    } catch (...) {
        templates_.swap(previous);
        for (std::size_t i = 0; i < systems_.size(); ++i)
            systems_[i]->fileReloadEnded(false);
        throw;
    }
    for (auto& [name, proto] : previous)
        if (proto) retiredTemplates_.push_back(std::move(proto));
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->fileReloadEnded(true);
}

void Engine::performSceneLoad(const std::filesystem::path& file, const std::string& name) {
    std::string shown = file.filename().string();
    // Chooses the name used in error messages: a file directly in the scenes folder shows as
    // "scenes/menu.json", others with their full path.
    if (file.parent_path() == project_.scenesDir)
        shown = "scenes/" + shown;
    else
        shown = file.string();
    // Build and check the whole new scene before the old one goes.
    Json doc = SceneBuilder::readJsonFile(file, shown);
    ReadContext ctx(*this, shown);
    SceneBuilder builder(*this, ctx);
    auto built = builder.buildScene(doc);
    std::vector<GameObject*> rootPtrs;
    for (auto& r : built)
        rootPtrs.push_back(r.get());
    // References are resolved while the old scene is untouched, so a bad path throws with nothing
    // changed.
    ctx.resolve(rootPtrs, nullptr);
    if (walkDepth_ > 0) {
        // A callback of a teardown or activation asked: the objects that walk
        // holds would go under it, so the switch waits for it to end.
        deferredLoad_ = DeferredLoad{std::move(built), file, name};
        return;
    }
    switchScene(std::move(built), file, name);
    runDeferredLoads();
}

void Engine::runDeferredLoads() {
    while (walkDepth_ == 0 && deferredLoad_) {
        // Moved out first, because the switch may defer another load, which the loop then picks
        // up.
        DeferredLoad load = std::move(*deferredLoad_);
        deferredLoad_.reset();
        switchScene(std::move(load.built), load.file, load.name);
    }
}

void Engine::switchScene(std::vector<std::unique_ptr<GameObject>> built,
                         const std::filesystem::path& file, const std::string& name) {
    // Held for the whole switch, so a load asked for by any callback below is deferred until it
    // ends.
    Walk walk(*this);
    std::vector<GameObject*> rootPtrs;
    // Collected before the objects are moved into roots_, which leaves the entries of built null.
    for (auto& r : built)
        rootPtrs.push_back(r.get());
    // The old scene goes, except what survives loads (by index: a callback may
    // add roots, which go too).
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (!roots_[i]->survivesLoads_ && roots_[i]->lifetime_.alive()) destroyNow(*roots_[i]);
    // Lists and queues let go of the old objects first; sweepEnded then frees them.
    compactLists();
    forgetEnded();
    roots_.sweepEnded();

    // Set before activation, so onLoad and onEnable in the new scene already see its name and
    // index.
    sceneName_ = name;
    sceneFile_ = file;
    sceneIndex_ = buildIndexOf(name);
    Trace::emit("scene-load", name);
    for (auto& r : built)
        roots_.push_back(std::move(r));
    activateLoaded(rootPtrs);
    // Copies that removed themselves while loading (second singletons) go now.
    flushDestroyed();
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->sceneLoaded();
    if (onSceneLoaded) onSceneLoaded(name);
}

// ---------------------------------------------------------------- application

bool Engine::openURL(std::string_view url) {
    auto lower = [](std::string_view s) {
        std::string o(s);
        for (char& ch : o)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return o;
    };
    std::string u(url);
    std::string l = lower(u);
    bool schemeOk = l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
    bool clean = std::none_of(u.begin(), u.end(), [](char ch) {
        return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f;
    });
    if (!schemeOk || !clean || u.size() <= 8) {
        Log::error("refused to open web address \"" + u +
                   "\": only http and https addresses are opened");
        return false;
    }
    Log::info("open web address " + u);
    Trace::emit("open-url", u);
    if (urlOpener) urlOpener(u);
    return true;
}

void Engine::setApplicationPaused(bool paused) {
    if (paused == appPaused_) return;
    appPaused_ = paused;
    Trace::emit("app", paused ? "background" : "foreground");
    for (std::size_t i = 0; i < systems_.size(); ++i)
        systems_[i]->applicationPaused(paused);
    std::vector<Component*> all = allComponents_;
    // Refs, because a callback may destroy components that come later in the list; those are then
    // skipped. Disabled components are called as well, as only the object's active state is
    // tested.
    std::vector<Ref<Component>> refs(all.begin(), all.end());
    for (auto& r : refs)
        if (Component* c = r.get(); c && c->object_->activeInHierarchy_)
            guarded(*c, "application pause", [&] { c->onApplicationPause(paused); });
}

} // namespace eng
