// Scene and template files: building, references, surviving objects, copies
// and the errors a malformed file gives.
#include "platform/core/binding.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "probe.h"
#include "scene_fixture.h"

#include <gmock/gmock.h>

using eng::GameObject;
using probe::journal;
using probe::Probe;
using probe::Single;
using ::testing::HasSubstr;

namespace {

enum class Mood { Calm, Angry };

// A record inside a component's list, not a component itself. describe gives the keys a file may
// use; a key left out keeps the default, so {"name": "b"} has number 0.
struct Row {
    std::string name;
    int number = 0;
    static void describe(eng::RecordFields<Row>& r) {
        r.field("name", &Row::name).field("number", &Row::number);
    }
};

// Has a field for each kind of value the scenes below write. count, speed and text start with
// values other than zero or empty, so a field left out of the file can be told from one that was
// cleared.
class Holder : public eng::Component {
public:
    int count = 3;
    float speed = 1.5f;
    std::string text = "default";
    bool flag = false;
    eng::Vec3 where;
    eng::Color tint;
    Mood mood = Mood::Calm;
    eng::Ref<eng::GameObject> target;
    eng::Ref<Probe> probe;
    std::vector<eng::Ref<eng::GameObject>> list;
    std::vector<Row> rows;
    eng::TemplateRef shot;
    eng::Bindings onPress;
};

// Loads a scene at once as it is destroyed, while other objects wait to go.
class LoadsOnDestroy : public eng::Component {
public:
    std::string scene;
    void onDestroy() override { engine().loadSceneNow(scene); }
};

// Asks for a scene at once, once, and notes what it found: from its
// destruction, or from its loading.
class AsksForSceneOnDestroy : public eng::Component {
public:
    std::string scene;
    bool asked = false;
    // asked is set before the load so that a second call does nothing. The note is written after
    // loadSceneNow returns and names the scene active then, which tells whether the switch has
    // happened or is still to come. A refused file is caught here and does not leave the callback.
    void ask() {
        if (asked) return;
        asked = true;
        try {
            engine().loadSceneNow(scene);
            journal().push_back("asked " + scene + " in " + engine().activeSceneName());
        } catch (const eng::DataError&) {
            journal().push_back("refused " + scene);
        }
    }
    void onDestroy() override { ask(); }
};
// The empty onDestroy replaces the inherited one, so this class asks while loading and stays
// silent when it is torn down.
class AsksForSceneOnLoad : public AsksForSceneOnDestroy {
public:
    void onLoad() override { ask(); }
    void onDestroy() override {}
};

} // namespace

// Gives the words a file may use for the enum. Their order here is the order in which the error
// for an unknown value lists them: "expected one of Calm, Angry".
template <> struct eng::EnumNames<Mood> {
    static const std::vector<std::pair<Mood, const char*>>& list() {
        static const std::vector<std::pair<Mood, const char*>> l{{Mood::Calm, "Calm"},
                                                                 {Mood::Angry, "Angry"}};
        return l;
    }
};

// Its scene is not registered as a field, so it is set from code and not from a scene file.
GAME_COMPONENT(LoadsOnDestroy) {}
GAME_COMPONENT(AsksForSceneOnDestroy) {
    t.field("scene", &AsksForSceneOnDestroy::scene);
}
GAME_COMPONENT(AsksForSceneOnLoad) {
    t.field("scene", &AsksForSceneOnLoad::scene);
}

GAME_COMPONENT(Holder) {
    t.field("count", &Holder::count)
        .field("speed", &Holder::speed)
        .field("text", &Holder::text)
        .field("flag", &Holder::flag)
        .field("where", &Holder::where)
        .field("tint", &Holder::tint)
        .field("mood", &Holder::mood)
        .field("target", &Holder::target)
        .field("probe", &Holder::probe)
        .field("list", &Holder::list)
        .field("rows", &Holder::rows)
        .field("shot", &Holder::shot)
        .field("onPress", &Holder::onPress);
}

class SceneLoad : public SceneFixture {
protected:
    // A reference left by an earlier test would make the next Single take itself for a second
    // copy, so both statics are emptied first.
    void SetUp() override {
        journal().clear();
        Single::instance.reset();
    }
};

TEST_F(SceneLoad, FieldsReferencesAndDefaults) {
    writeTemplate(
        "bullet",
        R"({"name": "Bullet", "tag": "bullet", "components": [{"type": "Probe", "label": "b"}]})");
    // References are written as paths from a root object, such as "Canvas/Panel". The same path
    // fills target with the object and probe with the Probe component on it; the field's type
    // decides which.
    writeScene("S", R"({"objects": [
        {"name": "Canvas", "children": [{"name": "Panel", "layer": "NoBeamHit",
            "components": [{"type": "Probe", "label": "panel"}]}]},
        {"name": "H", "position": [1, 2, 3], "rotation": [0, 90, 0], "components": [{"type": "Holder",
            "count": 7, "text": "hi", "flag": true, "where": [1, 2, 3], "tint": "#ff000080",
            "mood": "Angry", "target": "Canvas/Panel", "probe": "Canvas/Panel",
            "list": ["Canvas", null, "Canvas/Panel"], "rows": [{"name": "a", "number": 7}, {"name": "b"}],
            "shot": "bullet",
            "onPress": [{"target": "Canvas/Panel", "component": "Probe", "method": "Count", "arg": 4}]}]}
    ]})");
    auto e = makeEngine({"S"});
    e->loadSceneNow("S");
    auto* h = e->find("H")->getComponent<Holder>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->count, 7);
    EXPECT_FLOAT_EQ(h->speed, 1.5f); // not in the file: the class default
    EXPECT_EQ(h->text, "hi");
    EXPECT_TRUE(h->flag);
    EXPECT_EQ(h->where, (eng::Vec3{1, 2, 3}));
    // The last pair of digits in "#ff000080" is the alpha: hexadecimal 80 is 128, out of 255.
    EXPECT_NEAR(h->tint.a, 128 / 255.0f, 1e-6);
    EXPECT_EQ(h->mood, Mood::Angry);
    GameObject* panel = e->find("Canvas/Panel");
    EXPECT_EQ(h->target.get(), panel);
    EXPECT_EQ(h->probe.get(), panel->getComponent<Probe>());
    // The file gives the layer by name, and the fixture puts "NoBeamHit" at index 8.
    EXPECT_EQ(panel->layer, 8);
    ASSERT_EQ(h->list.size(), 3u);
    // A null in the list keeps its place as an empty reference, so the entries after it do not
    // move up.
    EXPECT_FALSE(h->list[1]);
    ASSERT_EQ(h->rows.size(), 2u);
    EXPECT_EQ(h->rows[0].number, 7);
    EXPECT_EQ(h->rows[1].number, 0);
    ASSERT_TRUE(h->shot);
    // The 90 in the file is a turn about the y axis in degrees, which points forward along +x.
    EXPECT_NEAR(e->find("H")->transform().forward().x, 1.0f, 1e-5);

    journal().clear();
    // Calls what the file bound to onPress: the Probe on Canvas/Panel with the argument 4.
    eng::invokeAll(h->onPress);
    EXPECT_THAT(journal(), ::testing::ElementsAre("panel:Count 4"));

    // The position passed in places the copy, while the tag comes from the template. The file's
    // name, "bullet", is how it is looked up, not the "Bullet" inside it.
    auto* b = e->instantiate(h->shot, {0, 1, 0}, {});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tag, "bullet");
    EXPECT_EQ(b->transform().position(), (eng::Vec3{0, 1, 0}));
}

TEST_F(SceneLoad, SurvivorsKeepStateAndSecondCopyRemovesItself) {
    writeScene("Boot",
               R"({"objects": [{"name": "Services", "components": [{"type": "Single", "value": 1},
                                                                      {"type": "Probe", "label": "svc"}]},
                                     {"name": "Local", "components": [{"type": "Probe", "label": "local"}]}]})");
    writeScene("Other", R"({"objects": [{"name": "Else"}]})");
    auto e = makeEngine({"Boot", "Other"});
    e->loadSceneNow("Boot");
    Single* first = Single::instance.get();
    ASSERT_NE(first, nullptr);
    // The file says 1, so 42 shows later that the second load of Boot did not write over the
    // survivor.
    first->value = 42;
    // Due 1.0 second from now. The frames add 0.5 before the two loads and 0.6 after them, so the
    // call comes only if both the waiting work and the game time outlast the loads.
    first->getComponent<Probe>()->invoke("Ping", 1.0f);
    e->runFrame(0.5f);
    e->loadSceneNow("Other");
    // Local is not marked to outlive a load and goes with Boot, while Services was marked by
    // Single::onLoad.
    EXPECT_EQ(e->find("Local"), nullptr);
    EXPECT_NE(e->find("Else"), nullptr);
    EXPECT_EQ(Single::instance.get(), first);

    // Loading the start scene again: its copy of the service removes itself at load.
    journal().clear();
    e->loadSceneNow("Boot");
    EXPECT_EQ(Single::instance.get(), first);
    EXPECT_EQ(first->value, 42);
    // Counts root objects by name, adding one for each match; a copy that failed to remove itself
    // would make it two.
    int services = 0;
    for (auto& r : e->roots())
        services += r->name == "Services";
    EXPECT_EQ(services, 1);
    // The copy took no further part: its other components never ran.
    EXPECT_THAT(journal(), ::testing::Not(::testing::Contains("svc:load")));
    // The survivor's scheduled operation still runs.
    journal().clear();
    e->runFrame(0.6f);
    EXPECT_THAT(journal(), ::testing::Contains("svc:Ping"));
}

TEST_F(SceneLoad, TemplateCopiesAreIndependentAndPointIntoThemselves) {
    // Paths in a template are looked up from the copy's own root, so "Gun" is its child and "."
    // the object itself. Two copies must never point into each other.
    writeTemplate("enemy", R"({"name": "Enemy", "components": [{"type": "Holder", "target": "Gun",
        "probe": "Gun", "list": [".", "Gun"]}],
        "children": [{"name": "Gun", "components": [{"type": "Probe", "label": "gun"}]}]})");
    // "set" changes fields for one placed object, by component type: A gets a count of 9, while B
    // keeps the class default of 3, since the template gives none.
    writeScene("S", R"({"objects": [
        {"name": "A", "template": "enemy", "position": [5, 0, 0], "set": {"Holder": {"count": 9}}},
        {"name": "B", "template": "enemy"}]})");
    auto e = makeEngine({"S"});
    e->loadSceneNow("S");
    GameObject* a = e->find("A");
    GameObject* b = e->find("B");
    auto* ha = a->getComponent<Holder>();
    auto* hb = b->getComponent<Holder>();
    EXPECT_EQ(ha->count, 9);
    EXPECT_EQ(hb->count, 3);
    EXPECT_EQ(ha->target.get(), a->find("Gun"));
    EXPECT_EQ(hb->target.get(), b->find("Gun"));
    EXPECT_EQ(ha->probe.get(), a->find("Gun")->getComponent<Probe>());
    EXPECT_EQ(ha->list[0].get(), a);

    // This copies a live object and not a template. The count of 9 comes along, and the reference
    // to A's Gun becomes one to the copy's own Gun.
    GameObject& c = e->instantiate(*a);
    auto* hc = c.getComponent<Holder>();
    EXPECT_EQ(hc->count, 9);
    EXPECT_EQ(hc->target.get(), c.find("Gun"));
    // Changing the copy must leave the object it was made from alone.
    hc->count = 1;
    EXPECT_EQ(ha->count, 9);
}

// place must match exactly, while fault need only occur in the message, so the wording around it
// may change without breaking a case.
struct BadCase {
    const char* title;
    const char* scene;
    const char* place;
    const char* fault;
};

class SceneErrors : public SceneFixture, public ::testing::WithParamInterface<BadCase> {};

TEST_P(SceneErrors, NameTheFileThePlaceAndTheFault) {
    const BadCase& c = GetParam();
    // A good scene is loaded first so that there is something to lose: a loader that tore down
    // before it had checked the new file would leave Keep missing.
    writeScene("Good", R"({"objects": [{"name": "Keep", "components": [{"type": "Probe"}]}]})");
    writeScene("Bad", c.scene);
    auto e = makeEngine({"Good", "Bad"});
    e->loadSceneNow("Good");
    try {
        e->loadSceneNow("Bad");
        FAIL() << "loaded a bad scene: " << c.title;
    } catch (const eng::DataError& err) {
        // The path is given from the scenes folder's own name, not as the full path of the
        // temporary directory.
        EXPECT_EQ(err.file(), "scenes/Bad.json");
        EXPECT_EQ(err.place(), c.place) << err.what();
        EXPECT_THAT(err.fault(), HasSubstr(c.fault));
    }
    // The running scene is untouched.
    EXPECT_NE(e->find("Keep"), nullptr);
    EXPECT_EQ(e->activeSceneName(), "Good");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneErrors,
    ::testing::Values(
        BadCase{"bad JSON", "{\"objects\": [\n  {\"name\": \"x\",,}\n]}", "line 2, column 16",
                "bad JSON"},
        BadCase{"unknown component",
                R"({"objects": [{"name": "x", "components": [{"type": "Nope"}]}]})",
                "/objects/0/components/0/type", "unknown component \"Nope\""},
        BadCase{"unknown field",
                R"({"objects": [{"name": "x", "components": [{"type": "Holder", "cuont": 1}]}]})",
                "/objects/0/components/0/cuont", "no field \"cuont\""},
        BadCase{
            "wrong type",
            R"({"objects": [{"name": "x", "components": [{"type": "Holder", "count": "many"}]}]})",
            "/objects/0/components/0/count", "expected an integer"},
        BadCase{
            "dangling reference",
            R"({"objects": [{"name": "x", "components": [{"type": "Holder", "target": "Missing/Thing"}]}]})",
            "/objects/0/components/0/target", "no object \"Missing/Thing\""},
        BadCase{"reference to a missing component",
                R"({"objects": [{"name": "x", "components": [{"type": "Holder", "probe": "x"}]}]})",
                "/objects/0/components/0/probe", "has no Probe component"},
        BadCase{
            "unknown enum value",
            R"({"objects": [{"name": "x", "components": [{"type": "Holder", "mood": "Sad"}]}]})",
            "/objects/0/components/0/mood", "expected one of Calm, Angry"},
        BadCase{"binding to an unknown operation",
                R"({"objects": [{"name": "x", "components": [{"type": "Probe"}, {"type": "Holder",
                    "onPress": [{"target": "x", "component": "Probe", "method": "Nope"}]}]}]})",
                "/objects/0/components/1/onPress/0/component/method", "no operation \"Nope\""},
        BadCase{"binding with a wrong argument",
                R"({"objects": [{"name": "x", "components": [{"type": "Probe"}, {"type": "Holder",
                    "onPress": [{"target": "x", "component": "Probe", "method": "Count", "arg": "x"}]}]}]})",
                "/objects/0/components/1/onPress/0/component/method/arg", "expected an integer"},
        // Every loader words an unknown key the same way, at the key.
        BadCase{"unknown object key", R"({"objects": [{"name": "x", "colour": 1}]})",
                "/objects/0/colour", "unknown key \"colour\" of an object (known: name, tag,"},
        BadCase{"unknown scene key", R"({"objects": [], "objcts": []})", "/objcts",
                "unknown key \"objcts\" of a scene (known: objects, description)"},
        BadCase{
            "unknown binding key",
            R"({"objects": [{"name": "x", "components": [{"type": "Probe"}, {"type": "Holder",
                    "onPress": [{"target": "x", "component": "Probe", "method": "Count", "args": 1}]}]}]})",
            "/objects/0/components/1/onPress/0/args",
            "unknown key \"args\" of a handler binding (known: target, component, method, arg)"},
        BadCase{"unknown component reference key",
                R"({"objects": [{"name": "x", "components": [{"type": "Holder",
                    "probe": {"object": "x", "idx": 1}}]}]})",
                "/objects/0/components/0/probe/idx",
                "unknown key \"idx\" of a component reference (known: object, index)"},
        BadCase{"unknown layer", R"({"objects": [{"name": "x", "layer": "Nope"}]})",
                "/objects/0/layer", "unknown layer"}),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in these names, so "bad JSON" becomes
        // bad_JSON. Two titles must not become the same name.
        std::string n = info.param.title;
        // The cast matters because isalnum is undefined for a negative char.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(SceneLoad, MissingTemplateNamesTheTemplateFile) {
    writeScene("S", R"({"objects": [{"name": "x", "template": "ghost"}]})");
    auto e = makeEngine({"S"});
    try {
        e->loadSceneNow("S");
        FAIL();
    } catch (const eng::DataError& err) {
        // The error names the template's own file, the one that has to be added, and not S.json,
        // which asks for it.
        EXPECT_EQ(err.file(), "scenes/templates/ghost.json");
    }
}

TEST_F(SceneLoad, LoadByIndexAndUnknownNames) {
    writeScene("A", R"({"objects": [{"name": "a"}]})");
    writeScene("B", R"({"objects": [{"name": "b"}]})");
    auto e = makeEngine({"A", "B"});
    e->loadSceneNow("A");
    eng::Log::Capture log;
    // An unknown name, and an index beyond the two scenes in the build list, log one line each and
    // do not throw, unlike a bad file given to loadSceneNow.
    e->loadScene("C");
    e->loadScene(7);
    EXPECT_EQ(log.lines().size(), 2u);
    // Indexes count from 0, so 1 is B. loadScene leaves the switch to a frame, which is why one is
    // run before the name is checked.
    e->loadScene(1);
    e->runFrame(0.01f);
    EXPECT_EQ(e->activeSceneName(), "B");
}

TEST_F(SceneLoad, ALoadInsideTheTeardownFreesWhatWaitedToGoOnce) {
    writeScene("Old", R"({"objects": [
        {"name": "x", "components": [{"type": "Probe", "label": "x"}]},
        {"name": "y", "components": [{"type": "Probe", "label": "y"}]}]})");
    writeScene("Next",
               R"({"objects": [{"name": "n", "components": [{"type": "Probe", "label": "n"}]}]})");
    auto e = makeEngine({"Old", "Next"});
    e->loadSceneNow("Old");
    GameObject& keeper = e->createObject("keeper");
    // Keeper has to outlive the load its own component asks for, so it is marked first.
    e->dontDestroyOnLoad(keeper);
    keeper.addComponent<LoadsOnDestroy>()->scene = "Next";
    e->runFrame(0.01f);
    journal().clear();
    // x and y are queued when the keeper's component, destroyed first, loads the next
    // scene: the load takes them, and the rest of the teardown must not touch them again.
    e->destroy(*e->find("x"));
    // Destroys the component alone; the keeper object stays and is counted at the end.
    e->destroy(*keeper.getComponent<LoadsOnDestroy>());
    e->destroy(*e->find("y"));
    e->runFrame(0.01f);
    // x and y are each disabled and destroyed once, and both are gone before n loads. There is no
    // "n:start" because n arrives at the end of the frame, after the updates.
    EXPECT_THAT(journal(),
                ::testing::ElementsAre("x:update", "y:update", "x:late", "y:late", "x:overlay",
                                       "y:overlay", "x:disable", "x:destroy", "y:disable",
                                       "y:destroy", "n:load", "n:enable"));
    e->runFrame(0.01f);
    ASSERT_NE(e->find("n"), nullptr);
    EXPECT_EQ(e->roots().size(), 2u); // keeper and n
}

// A load at once asked for from onDestroy, while a frame's destruction or a
// scene load walks the old objects: the file is checked at once (a bad one
// throws to the caller), the switch waits for the walk, and every old
// component is destroyed once (nothing freed under the walk).
TEST_F(SceneLoad, ALoadAtOnceFromOnDestroyWaitsForTheWalk) {
    // Builds an old scene whose x asks for the given scene when destroyed. The Probe stands before
    // the asking component, so "x:destroy" is noted ahead of the request, and the child xc and the
    // root y show what still happens after it.
    auto old = [](const std::string& asks) {
        return R"({"objects": [
            {"name": "x", "components": [{"type": "Probe", "label": "x"},
                {"type": "AsksForSceneOnDestroy", "scene": ")" +
               asks + R"("}],
             "children": [{"name": "xc", "components": [{"type": "Probe", "label": "xc"}]}]},
            {"name": "y", "components": [{"type": "Probe", "label": "y"}]}]})";
    };
    writeScene("OldNext", old("Next"));
    writeScene("OldBad", old("Bad"));
    writeScene("Next",
               R"({"objects": [{"name": "n", "components": [{"type": "Probe", "label": "n"}]}]})");
    writeScene("Other",
               R"({"objects": [{"name": "o", "components": [{"type": "Probe", "label": "o"}]}]})");
    // This is valid JSON with an unknown component type, so it is refused by checking its content
    // and not by parsing alone.
    writeScene("Bad", R"({"objects": [{"name": "b", "components": [{"type": "NoSuchType"}]}]})");
    // after is the scene that must be active once the frame or the load is over.
    struct Case {
        std::string scene;
        bool byLoad; // the old scene goes by a load, not by destroying x in a frame
        std::vector<std::string> teardown;
        std::string after;
    };
    // In the first case xc is still destroyed after the request, and y goes when the switch
    // follows. In the second a load of Other is under way when x asks for Next, so Other is loaded
    // in full and then torn down for Next. In the third the file is refused, so x and its child go
    // and y stays.
    const std::vector<Case> cases{
        {"OldNext",
         false,
         {"x:disable", "xc:disable", "x:destroy", "asked Next in OldNext", "xc:destroy",
          "y:disable", "y:destroy", "n:load", "n:enable"},
         "Next"},
        {"OldNext",
         true,
         {"x:disable", "xc:disable", "x:destroy", "asked Next in OldNext", "xc:destroy",
          "y:disable", "y:destroy", "o:load", "o:enable", "o:disable", "o:destroy", "n:load",
          "n:enable"},
         "Next"},
        {"OldBad",
         false,
         {"x:disable", "xc:disable", "x:destroy", "refused Bad", "xc:destroy"},
         "OldBad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene + (c.byLoad ? " by a load" : " by a frame"));
        auto e = makeEngine({c.scene, "Next", "Other", "Bad"});
        e->loadSceneNow(c.scene);
        // A frame is run before the journal is cleared so that the first start callbacks do not
        // end up in the compared list.
        e->runFrame(0.01f);
        journal().clear();
        if (c.byLoad) {
            e->loadSceneNow("Other");
        } else {
            e->destroy(*e->find("x"));
            e->runFrame(0.01f);
        }
        std::vector<std::string> teardown;
        // The case that runs by a frame also notes the frame's own callbacks. They are left out so
        // that the lists hold just loading, enabling and the teardown.
        for (const auto& j : journal())
            if (!j.ends_with(":update") && !j.ends_with(":late") && !j.ends_with(":overlay"))
                teardown.push_back(j);
        EXPECT_EQ(teardown, c.teardown);
        EXPECT_EQ(e->activeSceneName(), c.after);
        // One more frame shows that nothing was left waiting. The single root is n in the first
        // two cases and y in the refused one.
        e->runFrame(0.01f);
        EXPECT_EQ(e->roots().size(), 1u);
    }
}

// The same from onLoad while a load activates its objects: the objects after
// it are loaded and enabled before the next scene replaces them.
TEST_F(SceneLoad, ALoadAtOnceFromOnLoadWaitsForTheActivation) {
    // The asking component comes after the Probe on l, and m comes after l, so the journal shows
    // both what was done before the request and what is still done after it.
    writeScene("Loader", R"({"objects": [
        {"name": "l", "components": [{"type": "Probe", "label": "l"},
            {"type": "AsksForSceneOnLoad", "scene": "Next"}]},
        {"name": "m", "components": [{"type": "Probe", "label": "m"}]}]})");
    writeScene("Next",
               R"({"objects": [{"name": "n", "components": [{"type": "Probe", "label": "n"}]}]})");
    auto e = makeEngine({"Loader", "Next"});
    e->loadSceneNow("Loader");
    // "asked Next in Loader" shows that loadSceneNow returned to onLoad with the old scene still
    // active. m is then loaded and enabled, and l and m are torn down in order before n appears.
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"l:load", "l:enable", "asked Next in Loader", "m:load",
                                        "m:enable", "l:disable", "l:destroy", "m:disable",
                                        "m:destroy", "n:load", "n:enable"}));
    // No frame has been run: the switch that was put off takes place before the outer loadSceneNow
    // returns.
    EXPECT_EQ(e->activeSceneName(), "Next");
    ASSERT_EQ(e->roots().size(), 1u);
    EXPECT_EQ(e->roots()[0]->name, "n");
}
