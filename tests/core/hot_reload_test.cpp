// Reloading the running scene from its files: edits to the scene and its
// templates show, survivors stay, and a bad file keeps the running scene.
#include "platform/core/fields.h"
#include "platform/core/hot_reload.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "probe.h"
#include "scene_fixture.h"

#include <gmock/gmock.h>

using eng::GameObject;
using eng::HotReload;
using ::testing::HasSubstr;

namespace {

// level holds the number a test writes to a file, so reading it back tells which version of the
// file an object was built from. spawn lets a component that outlives the reload be asked what its
// copies are made from.
class Tuned : public eng::Component {
public:
    int level = 0;
    eng::TemplateRef spawn;
};

} // namespace

GAME_COMPONENT(Tuned) {
    t.field("level", &Tuned::level).field("spawn", &Tuned::spawn);
}

namespace {

class HotReloadTest : public SceneFixture {
protected:
    std::vector<std::string> trace;
    // The journal and Single::instance are static and carry over between tests in one process, so
    // both are emptied before a scene is loaded.
    void SetUp() override {
        probe::journal().clear();
        probe::Single::instance.reset();
        eng::Trace::setSink([this](const std::string& l) { trace.push_back(l); });
        eng::Trace::enable(true);
    }
    // The sink captures this fixture, which goes away with the test, so it has to be taken out
    // before later trace lines can reach it.
    void TearDown() override {
        eng::Trace::enable(false);
        eng::Trace::setSink({});
    }
    // Dial takes its level from the scene and Crate from the Box template, so each number shows
    // whether its own file was read again: writeStart(2, 20) must give Dial 2 and Crate 20. The
    // Tuned on Services names no level and keeps 0.
    void writeStart(int sceneLevel, int templateLevel) {
        writeTemplate("Box", R"({"name": "Box", "components": [{"type": "Tuned", "level": )" +
                                 std::to_string(templateLevel) + "}]}");
        writeScene("Start", R"({"objects": [
            {"name": "Services", "components": [{"type": "Single"},
                                                 {"type": "Tuned", "spawn": "Box"}]},
            {"name": "Crate", "template": "Box"},
            {"name": "Dial", "components": [{"type": "Probe", "label": "dial"},
                                            {"type": "Tuned", "level": )" +
                                std::to_string(sceneLevel) + "}]}]}");
    }
    // A missing object gives -1, which no file here writes, so the comparison fails instead of the
    // test crashing. An object that is found must have a Tuned.
    static int level(eng::Engine& e, const char* path) {
        GameObject* o = e.find(path);
        return o ? o->getComponent<Tuned>()->level : -1;
    }
};

TEST_F(HotReloadTest, EditsToTheSceneAndItsTemplatesShowAndSurvivorsStay) {
    writeStart(1, 10);
    auto e = makeEngine({"Start"});
    e->loadSceneNow("Start");
    probe::Single* service = probe::Single::instance.get();
    ASSERT_NE(service, nullptr);
    GameObject* oldDial = e->find("Dial");

    writeStart(2, 20);
    eng::Log::Capture log;
    EXPECT_TRUE(HotReload::of(*e).reload());
    EXPECT_EQ(level(*e, "Dial"), 2);
    EXPECT_EQ(level(*e, "Crate"), 20);
    // Dial is built anew and not changed in place, so a pointer taken before the reload is stale
    // afterwards and serves here for comparison alone.
    EXPECT_NE(e->find("Dial"), oldDial);
    // Start.json still names Services, but Single::onLoad destroys the object of a second copy, so
    // the instance from the first load remains.
    EXPECT_EQ(probe::Single::instance.get(), service);
    EXPECT_EQ(HotReload::of(*e).lastResult(), "ok Start");
    EXPECT_EQ(HotReload::of(*e).lastError(), "");
    EXPECT_EQ(HotReload::of(*e).attempts(), 1);
    EXPECT_THAT(trace, ::testing::Contains(HasSubstr("hot-reload ok Start")));
    EXPECT_THAT(log.lines(), ::testing::Contains(HasSubstr("hot reload")));

    // The survivor's template field still makes copies (of the prototype it
    // held), and a copy made from the new template sees the edit.
    auto* services = e->find("Services")->getComponent<Tuned>();
    GameObject* made = e->instantiate(services->spawn, {}, {});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getComponent<Tuned>()->level, 10);
    // This reference is made by hand from the prototype the engine holds now, while
    // services->spawn was bound at the first load, when Box had level 10.
    eng::TemplateRef fresh{"Box", &e->templatePrototype("Box")};
    EXPECT_EQ(e->instantiate(fresh, {}, {})->getComponent<Tuned>()->level, 20);
}

// Each case sets one of scene and boxFile; the null one leaves the file that writeStart made.
// title becomes the end of the test's name, so it holds letters only.
struct BrokenEdit {
    const char* title;
    const char* scene;   // written over Start.json when set
    const char* boxFile; // written over templates/Box.json when set
    const char* fileNamed;
    const char* fault;
};

class HotReloadBroken : public HotReloadTest, public ::testing::WithParamInterface<BrokenEdit> {};

TEST_P(HotReloadBroken, KeepsTheRunningSceneAndReportsTheFile) {
    const BrokenEdit& c = GetParam();
    writeStart(1, 10);
    auto e = makeEngine({"Start"});
    e->loadSceneNow("Start");
    GameObject* dial = e->find("Dial");
    // The first load wrote its own callbacks; clearing them here means that an empty journal later
    // proves the failed reload called nothing.
    probe::journal().clear();

    if (c.scene) writeScene("Start", c.scene);
    if (c.boxFile) writeTemplate("Box", c.boxFile);
    eng::Log::Capture log;
    EXPECT_FALSE(HotReload::of(*e).reload());
    // Nothing of the running scene was touched: same objects, no callbacks.
    EXPECT_EQ(e->find("Dial"), dial);
    EXPECT_EQ(level(*e, "Crate"), 10);
    EXPECT_THAT(probe::journal(), ::testing::IsEmpty());
    // A frame is run because a scene switch could also have been put off until then; Dial must
    // still be the same object after it.
    e->runFrame(0.02f);
    EXPECT_EQ(e->find("Dial"), dial);

    const HotReload& hr = HotReload::of(*e);
    EXPECT_THAT(hr.lastError(), HasSubstr(c.fileNamed));
    EXPECT_THAT(hr.lastError(), HasSubstr(c.fault));
    EXPECT_EQ(hr.lastResult(), "failed " + hr.lastError());
    // The capture spans the reload and the frame after it, so a failure that was logged twice or
    // again in the frame would show.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr(c.fileNamed));
    EXPECT_THAT(trace, ::testing::Contains(HasSubstr("hot-reload failed ")));

    // The old templates came back: a later copy is the old one, and mending
    // the file lets the next reload through.
    EXPECT_EQ(e->templatePrototype("Box").getComponent<Tuned>()->level, 10);
    // Both files are written again, which mends whichever one the case broke.
    writeStart(3, 30);
    EXPECT_TRUE(HotReload::of(*e).reload());
    EXPECT_EQ(level(*e, "Dial"), 3);
    EXPECT_EQ(level(*e, "Crate"), 30);
    EXPECT_EQ(HotReload::of(*e).lastError(), "");
}

// The two scene cases break Start.json by cutting it short and by misspelling a key. The template
// cases leave the scene valid and break Box, which Crate is built from. In the last one the error
// names Ghost.json, the file that was asked for, and not Box.json, which asks for it.
INSTANTIATE_TEST_SUITE_P(
    Edits, HotReloadBroken,
    ::testing::Values(
        BrokenEdit{"SceneSyntax", R"({"objects": [{"name": )", nullptr, "Start.json", "line"},
        BrokenEdit{
            "SceneUnknownField",
            R"({"objects": [{"name": "Dial", "components": [{"type": "Tuned", "levle": 2}]}]})",
            nullptr, "Start.json", "levle"},
        BrokenEdit{"TemplateWrongType", nullptr,
                   R"({"name": "Box", "components": [{"type": "Tuned", "level": "high"}]})",
                   "templates/Box.json", "level"},
        BrokenEdit{"TemplateMissingTemplate", nullptr,
                   R"({"name": "Box", "children": [{"name": "x", "template": "Ghost"}]})",
                   "templates/Ghost.json", ""}),
    [](const auto& info) { return std::string(info.param.title); });

} // namespace
