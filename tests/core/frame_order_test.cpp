// Pins the frame order the game's components rely on, with a probe that logs
// every callback.
#include "platform/core/fields.h"
#include "probe.h"
#include "scene_fixture.h"

#include <gmock/gmock.h>

using probe::journal;
using probe::Probe;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Logs where the engine's modules are called from.
class ProbeSystem : public eng::EngineSystem {
public:
    explicit ProbeSystem(eng::Engine&) {}
    void fixedStep(float) override { journal().push_back("sys:fixed"); }
    void animate(float) override { journal().push_back("sys:animate"); }
    void endOfFrame() override { journal().push_back("sys:endOfFrame"); }
};

// Notes each object the systems are told goes.
class GoneSystem : public eng::EngineSystem {
public:
    explicit GoneSystem(eng::Engine&) {}
    void objectDestroyed(eng::GameObject& o) override { journal().push_back("gone:" + o.name); }
};

class Sequencer : public eng::Component {
public:
    // Logs on both sides of each wait, so the journal shows where in the frame the engine resumes
    // a coroutine.
    eng::Task waitFrame() {
        journal().push_back("seq:begin");
        co_await eng::NextFrame{};
        journal().push_back("seq:after-frame");
        co_await eng::EndOfFrame{};
        journal().push_back("seq:end-of-frame");
    }
    void Later() { journal().push_back("seq:invoked"); }
};

// Asks for another object to go from its own destruction (a later batch of the same frame).
class DestroysAnother : public eng::Component {
public:
    eng::Ref<eng::GameObject> target;
    // The reference empties when its object is destroyed, so a target that went earlier is passed
    // over.
    void onDestroy() override {
        if (target) engine().destroy(*target);
    }
};

} // namespace

GAME_COMPONENT(DestroysAnother) {}
GAME_COMPONENT(Sequencer) {
    // invoke() takes the method by name, so it has to be registered here.
    t.method("Later", &Sequencer::Later);
}

class FrameOrder : public SceneFixture {
protected:
    // The journal is shared by all probes and outlives a test, so each test starts by emptying it.
    void SetUp() override { journal().clear(); }
};

TEST_F(FrameOrder, LoadEnableThenStartBeforeFirstUpdate) {
    writeScene("A", R"({"objects": [
        {"name": "one", "components": [{"type": "Probe", "label": "a1"}, {"type": "Probe", "label": "a2"}]},
        {"name": "two", "components": [{"type": "Probe", "label": "b"}]},
        {"name": "off", "active": false, "components": [{"type": "Probe", "label": "off"}]},
        {"name": "disabled", "components": [{"type": "Probe", "label": "dis", "enabled": false}]}
    ]})");
    auto e = makeEngine({"A"});
    e->loadSceneNow("A");
    // Per component, in scene order: loaded, then enabled. Inactive objects: nothing.
    EXPECT_THAT(journal(), ElementsAre("a1:load", "a1:enable", "a2:load", "a2:enable", "b:load",
                                       "b:enable", "dis:load"));
    journal().clear();
    e->runFrame(1 / 60.f);
    // Every start comes before the first update, and each phase runs through all probes before the
    // next begins. The disabled probe was loaded but gets no start and no frame calls.
    EXPECT_THAT(journal(), ElementsAre("a1:start", "a2:start", "b:start", "a1:update", "a2:update",
                                       "b:update", "a1:late", "a2:late", "b:late", "a1:overlay",
                                       "a2:overlay", "b:overlay"));

    // Activating an object loads and enables it inside the call; it starts next frame.
    journal().clear();
    // getComponent gives the first probe on the object, a1, so the activation happens in the
    // middle of the update phase, before a2 and b have had their turn.
    e->find("one")->getComponent<Probe>()->onUpdateHook = [&](Probe&) {
        for (auto& r : e->roots())
            if (r->name == "off") r->setActive(true);
    };
    e->runFrame(1 / 60.f);
    // Only the first three entries are compared: they show that load and enable ran inside
    // setActive, before any other probe's update.
    EXPECT_THAT(std::vector<std::string>(journal().begin(), journal().begin() + 3),
                ElementsAre("a1:update", "off:load", "off:enable"));
    journal().clear();
    // The hook captures nothing lasting but would run again each frame, so it is taken off before
    // the start is checked.
    e->find("one")->getComponent<Probe>()->onUpdateHook = nullptr;
    e->runFrame(1 / 60.f);
    EXPECT_EQ(journal().front(), "off:start");
}

TEST_F(FrameOrder, PhasesOfOneFrame) {
    auto e = makeEngine({});
    e->setFixedDeltaTime(0.02f);
    e->systemOrCreate<ProbeSystem>();
    auto& o = e->createObject("o");
    auto* p = o.addComponent<Probe>();
    p->label = "p";
    auto* s = o.addComponent<Sequencer>();
    e->runFrame(0.0f); // starts them; no fixed step for zero time
    journal().clear();

    // Both are set up before the frame: a call with no delay and a coroutine. The frame is exactly
    // one fixed step long, so each phase appears once.
    s->invoke("Later", 0.0f);
    s->startCoroutine(s->waitFrame());
    e->runFrame(0.02f);
    // Components take their fixed step before the systems do. Invoked calls and resumed coroutines
    // follow update but precede animation, so late update sees the animated pose. A coroutine
    // waiting for the end of the frame resumes last, after the overlay and later than the systems'
    // own endOfFrame.
    EXPECT_THAT(journal(), ElementsAre("seq:begin", "p:fixed", "sys:fixed", "p:update",
                                       "seq:invoked", "seq:after-frame", "sys:animate", "p:late",
                                       "sys:endOfFrame", "p:overlay", "seq:end-of-frame"));
}

TEST_F(FrameOrder, FixedStepsFollowGameTime) {
    auto e = makeEngine({});
    e->setFixedDeltaTime(0.02f);
    e->systemOrCreate<ProbeSystem>();
    // Counting also empties the journal, so each result covers only the frames since the last
    // count.
    auto count = [&] {
        auto n = std::count(journal().begin(), journal().end(), "sys:fixed");
        journal().clear();
        return n;
    };
    e->runFrame(0.05f);
    EXPECT_EQ(count(), 2); // 0.05 s holds two 0.02 s steps; 0.01 s carries over
    // The 0.01 s left over and this 0.01 s make up one more step of 0.02 s.
    e->runFrame(0.01f);
    EXPECT_EQ(count(), 1);
    e->setTimeScale(0);
    for (int i = 0; i < 10; ++i)
        e->runFrame(0.05f);
    EXPECT_EQ(count(), 0);
    // Frames are counted even while game time stands still: one, one more and then ten make 12.
    EXPECT_EQ(e->time().frameCount, 12u);
    EXPECT_FLOAT_EQ(e->deltaTime(), 0.0f);
}

TEST_F(FrameOrder, DestructionAtEndOfFrameAndReferencesEmpty) {
    auto e = makeEngine({});
    auto& parent = e->createObject("parent");
    auto& child = e->createObject("child", &parent);
    child.addComponent<Probe>()->label = "c";
    auto* killer = parent.addComponent<Probe>();
    killer->label = "k";
    e->runFrame(0.01f);
    journal().clear();
    eng::Ref<eng::GameObject> ref(&child);
    // The parent is destroyed from its own update, so the calls still due in this frame go on with
    // both objects alive.
    killer->onUpdateHook = [&](Probe& self) {
        self.engine().destroy(parent);
        EXPECT_TRUE(ref); // still there for the rest of the frame
    };
    e->runFrame(0.01f);
    // The reference was to the child, which went with its parent, and it empties without being
    // told.
    EXPECT_FALSE(ref);
    // Per-frame calls follow load order (the child's probe came first); destruction
    // goes parent first, disabling the whole tree before destroying it.
    EXPECT_THAT(journal(),
                ElementsAre("c:update", "k:update", "c:late", "k:late", "c:overlay", "k:overlay",
                            "k:disable", "c:disable", "k:destroy", "c:destroy"));
    EXPECT_TRUE(e->roots().empty());
}

TEST_F(FrameOrder, DelayedDestroyFollowsGameTime) {
    auto e = makeEngine({});
    auto& o = e->createObject("o");
    eng::Ref<eng::GameObject> ref(&o);
    e->destroy(o, 0.5f);
    e->setTimeScale(0);
    // Ten seconds of frames go by at time scale 0 and must not use up any of the delay.
    for (int i = 0; i < 100; ++i)
        e->runFrame(0.1f);
    EXPECT_TRUE(ref);
    e->setTimeScale(1);
    // Four frames make 0.4 s of game time, short of the 0.5 s asked for; the fifth reaches it.
    for (int i = 0; i < 4; ++i)
        e->runFrame(0.1f);
    EXPECT_TRUE(ref);
    e->runFrame(0.1f);
    EXPECT_FALSE(ref);
}

TEST_F(FrameOrder, SceneLoadRequestedInHandlerTakesEffectAtFrameEnd) {
    writeScene(
        "First",
        R"({"objects": [{"name": "first", "components": [{"type": "Probe", "label": "f"}]}]})");
    writeScene(
        "Second",
        R"({"objects": [{"name": "second", "components": [{"type": "Probe", "label": "s"}]}]})");
    auto e = makeEngine({"First", "Second"});
    e->loadSceneNow("First");
    e->runFrame(0.01f);
    journal().clear();
    // The request only notes the scene. The handler carries on in the old one, and its name stays
    // active until the frame is over.
    e->find("first")->getComponent<Probe>()->onUpdateHook = [&](Probe& self) {
        self.engine().loadScene("Second");
        journal().push_back("after-request");
        EXPECT_EQ(self.engine().activeSceneName(), "First");
    };
    e->runFrame(0.01f);
    // The old scene is torn down completely before the new one loads. The new probe has no start
    // yet, since that waits for the next frame.
    EXPECT_THAT(journal(), ElementsAre("f:update", "after-request", "f:late", "f:overlay",
                                       "f:disable", "f:destroy", "s:load", "s:enable"));
    EXPECT_EQ(e->activeSceneName(), "Second");
    // The build index is the scene's place in the list given to makeEngine, counted from 0.
    EXPECT_EQ(e->activeSceneBuildIndex(), 1);
}

TEST_F(FrameOrder, DisableAndEnableComponent) {
    auto e = makeEngine({});
    auto& o = e->createObject("o");
    auto* p = o.addComponent<Probe>();
    e->runFrame(0.01f);
    journal().clear();
    p->setEnabled(false);
    e->runFrame(0.01f);
    p->setEnabled(true);
    e->runFrame(0.01f);
    o.setActive(false);
    e->runFrame(0.01f);
    // The first frame after disabling logs nothing. Enabling again brings enable but no second
    // start, and switching the object off reaches the component as a disable.
    EXPECT_THAT(journal(), ElementsAre("p:disable", "p:enable", "p:update", "p:late", "p:overlay",
                                       "p:disable"));
}

// Many objects go in one frame, out of several lists and in two batches:
// callbacks follow the order asked for, and what is left keeps its order in
// its list and in the frame's calls.
TEST_F(FrameOrder, ManyGoInOneFrameAndTheRestKeepTheirOrder) {
    auto e = makeEngine({});
    std::vector<eng::GameObject*> roots, kids;
    for (int r = 0; r < 4; ++r) {
        auto& root = e->createObject("r" + std::to_string(r));
        root.addComponent<Probe>()->label = root.name;
        roots.push_back(&root);
        for (int k = 0; k < 4; ++k) {
            auto& kid = e->createObject(root.name + "k" + std::to_string(k), &root);
            kid.addComponent<Probe>()->label = kid.name;
            kids.push_back(&kid);
        }
    }
    // Children are stored root by root, four each, so the index is 4 * root + child: 12 is r3k0
    // and 3 is r0k3.
    kids[12]->addComponent<DestroysAnother>()->target.reset(kids[3]); // r3k0 takes r0k3
    e->runFrame(0.01f);
    eng::Ref<eng::GameObject> second(kids[3]), kept(kids[2]);
    e->destroy(*kids[5]);  // r1k1
    e->destroy(*roots[2]); // r2 and its four
    e->destroy(*kids[12]); // r3k0
    // This one is already leaving with its root, so asking again must not give it a second round
    // of callbacks.
    e->destroy(*kids[9]);  // r2k1, going with r2 already
    e->destroy(*kids[0]);  // r0k0
    journal().clear();
    e->runFrame(0.01f);
    // The frame's updates are in the journal too, so only the teardown calls are picked out.
    std::vector<std::string> teardown;
    for (const auto& j : journal())
        if (j.ends_with(":disable") || j.ends_with(":destroy")) teardown.push_back(j);
    // Each request is finished before the next: its whole tree is disabled, then destroyed, parent
    // first. r0k3 comes last, even after r0k0, because it was asked for during r3k0's destruction
    // and so falls into the second batch.
    EXPECT_THAT(teardown,
                ElementsAre("r1k1:disable", "r1k1:destroy", "r2:disable", "r2k0:disable",
                            "r2k1:disable", "r2k2:disable", "r2k3:disable", "r2:destroy",
                            "r2k0:destroy", "r2k1:destroy", "r2k2:destroy", "r2k3:destroy",
                            "r3k0:disable", "r3k0:destroy", "r0k0:disable", "r0k0:destroy",
                            "r0k3:disable", "r0k3:destroy"));
    EXPECT_FALSE(second);
    EXPECT_TRUE(kept);
    auto names = [](eng::ChildList::Span list) {
        std::string out;
        for (const auto& o : list)
            out += (out.empty() ? "" : " ") + o->name;
        return out;
    };
    // Removal closes the gaps without swapping: r3 moves up behind r1, and the children left keep
    // their order in the same way.
    EXPECT_EQ(names(e->roots()), "r0 r1 r3");
    EXPECT_EQ(names(roots[0]->children()), "r0k1 r0k2");
    EXPECT_EQ(names(roots[1]->children()), "r1k0 r1k2 r1k3");
    EXPECT_EQ(names(roots[3]->children()), "r3k1 r3k2 r3k3");
    journal().clear();
    e->runFrame(0.01f);
    std::vector<std::string> updates;
    for (const auto& j : journal())
        if (j.ends_with(":update")) updates.push_back(j);
    // The frame's own call list was thinned out as well, and still runs in the order the probes
    // were added.
    EXPECT_THAT(updates, ElementsAre("r0:update", "r0k1:update", "r0k2:update", "r1:update",
                                     "r1k0:update", "r1k2:update", "r1k3:update", "r3:update",
                                     "r3k1:update", "r3k2:update", "r3k3:update"));
}

// A child destroyed before its parent in the same frame goes once: its
// callbacks and the systems' notice come once, with the rest of the parent's
// tree after it.
TEST_F(FrameOrder, AChildDestroyedBeforeItsParentGoesOnce) {
    auto e = makeEngine({});
    e->addSystem(std::make_unique<GoneSystem>(*e));
    auto& parent = e->createObject("parent");
    auto& first = e->createObject("first", &parent);
    auto& second = e->createObject("second", &parent);
    auto& grandchild = e->createObject("grandchild", &second);
    for (eng::GameObject* o : {&parent, &first, &second, &grandchild})
        o->addComponent<Probe>()->label = o->name;
    e->runFrame(0.01f);
    journal().clear();
    // The child is asked for first, so when the parent's turn comes its tree no longer holds
    // second or grandchild.
    e->destroy(second);
    e->destroy(parent);
    e->runFrame(0.01f);
    std::vector<std::string> teardown;
    for (const auto& j : journal())
        if (j.ends_with(":disable") || j.ends_with(":destroy") || j.starts_with("gone:"))
            teardown.push_back(j);
    // For each request the systems are told after the whole tree has had its destroy calls. The
    // parent's round names only parent and first, so nothing is reported twice.
    EXPECT_THAT(teardown, ElementsAre("second:disable", "grandchild:disable", "second:destroy",
                                      "grandchild:destroy", "gone:second", "gone:grandchild",
                                      "parent:disable", "first:disable", "parent:destroy",
                                      "first:destroy", "gone:parent", "gone:first"));
    EXPECT_TRUE(e->roots().empty());
}
