/*
 * Drives an Animator frame by frame through controllers written as inline JSON, then checks the
 * state it is in, how far normalised time has moved and which state callbacks ran. parse turns the
 * text into a controller, setController puts it on the animator, and the first frame after that
 * enters the default state without advancing it; later frames add time and take transitions.
 * JournalBehaviour writes its callbacks to one journal that outlives a single test, so it must be
 * emptied before a run is compared. Malformed controllers and scene files are fed in too, to check
 * where the error points and what it says.
 */
#include "platform/anim/animator.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

using eng::Animator;
using eng::AnimatorController;
using eng::AnimatorStateInfo;
using eng::Json;

namespace {

// Behaviours are created by the animator, out of the test's reach, so they report through this
// function-local static instead of a member.
std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

// Two decimals hide the rounding error of summed float steps, which lets the tests compare whole
// strings. Text beyond the 63 characters that fit in the buffer is cut off, so state names here
// have to stay short.
std::string fmt(const char* what, const AnimatorStateInfo& i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %.2f", what, i.name.c_str(),
                  static_cast<double>(i.normalizedTime));
    return buf;
}

// Writes every callback to the journal and, on entry, sends `message` to the
// animator's object.
class JournalBehaviour : public eng::StateMachineBehaviour {
public:
    std::string message;
    void OnStateEnter(Animator& a, const AnimatorStateInfo& i, int) override {
        journal().push_back(fmt("enter", i));
        if (!message.empty()) a.gameObject().sendMessage(message, i.name);
    }
    void OnStateUpdate(Animator&, const AnimatorStateInfo& i, int) override {
        journal().push_back(fmt("update", i));
    }
    void OnStateExit(Animator&, const AnimatorStateInfo& i, int) override {
        journal().push_back(fmt("exit", i));
    }
};
// Registers the type under the name that the controllers give as "type", and makes message
// settable from JSON. It is the sole field declared, which is why the misspelt "mesage" case
// further down expects an error listing just "message" as known.
GAME_STATE_BEHAVIOUR(JournalBehaviour) {
    b.field("message", &JournalBehaviour::message);
}

class StateListener : public eng::Component {
public:
    std::vector<std::string> heard;
    // Puts the receiving object's name before the state, so a message delivered to the wrong
    // animator's object shows up as a wrong prefix.
    void OnEntered(std::string state) { heard.push_back(name() + ":" + state); }
};
GAME_COMPONENT(StateListener) {
    t.method("OnEntered", &StateListener::OnEntered);
}

// The text must be well-formed JSON, since Json::parse runs before the controller's own checks.
// "test.json" is merely a label; no such file is read, but errors carry it as their file.
std::shared_ptr<const AnimatorController> parse(eng::Engine& e, const std::string& text) {
    return AnimatorController::parse(e, Json::parse(text), "test.json", "test");
}

struct AnimFixture : ::testing::Test {
    eng::Engine engine;
    Animator* anim = nullptr;
    // The engine is new for each test but the journal is not, so it is cleared here. Fixed delta
    // time is set to 0; the physics mode test sets its own step before it loads a controller.
    void SetUp() override {
        journal().clear();
        engine.setFixedDeltaTime(0);
        anim = engine.createObject("Hero").addComponent<Animator>();
    }
    void frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(dt);
    }
    std::string state() { return anim->getCurrentAnimatorStateInfo(0).name; }
};

} // namespace

TEST_F(AnimFixture, CallbackOrderAsNormalisedTimeCrossesOne) {
    struct Case {
        bool loop;
        float exitTime;
        int frames;
        std::vector<std::string> expected;
    };
    // A is 0.5 s long and a frame is 0.1 s, so normalised time grows by 0.2 a frame after the
    // entry frame. Without looping, A reaches 1.00 in frame 6, which also exits A and enters B;
    // frame 7 then gives B 0.1 of its 1 s. With looping, the exit time of 1.3 falls between 1.20
    // and 1.40, so A leaves in frame 8 at 1.40 and B has had no update yet.
    const std::vector<Case> cases = {
        // Non-looping: the time stops at 1 and the exit sees 1.
        {false,
         1,
         7,
         {"enter A 0.00", "update A 0.20", "update A 0.40", "update A 0.60", "update A 0.80",
          "update A 1.00", "exit A 1.00", "enter B 0.00", "update B 0.10"}},
        // Looping: the time grows past 1.
        {true,
         1.3f,
         8,
         {"enter A 0.00", "update A 0.20", "update A 0.40", "update A 0.60", "update A 0.80",
          "update A 1.00", "update A 1.20", "update A 1.40", "exit A 1.40", "enter B 0.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop ? "looping" : "not looping");
        // The comparison below is on the whole journal, so entries from the case before would make
        // it fail.
        journal().clear();
        std::string loop = c.loop ? "true" : "false";
        anim->setController(parse(engine, R"({"states": [
            {"name": "A", "length": 0.5, "loop": )" +
                                              loop +
                                              R"(, "behaviours": [{"type": "JournalBehaviour"}]},
            {"name": "B", "length": 1, "behaviours": [{"type": "JournalBehaviour"}]}],
          "transitions": [{"from": "A", "to": "B", "exitTime": )" +
                                              std::to_string(c.exitTime) + "}]}"));
        frames(c.frames);
        EXPECT_EQ(journal(), c.expected);
    }
}

TEST_F(AnimFixture, NonLoopingStateClampsAtOneAndSpeedScalesTime) {
    anim->setController(parse(engine, R"({"states": [{"name": "Die", "length": 2}]})"));
    anim->speed = 2;
    frames(2, 0.25f); // entry, then 0.25 s at double speed
    EXPECT_FLOAT_EQ(anim->getCurrentAnimatorStateInfo(0).normalizedTime, 0.25f);
    // Another 5 s at double speed is 10 s of animation, far past the state's 2 s, so anything but
    // a clamp would show a value well above 1.
    frames(20, 0.25f);
    EXPECT_FLOAT_EQ(anim->getCurrentAnimatorStateInfo(0).normalizedTime, 1.f);
    EXPECT_TRUE(anim->getCurrentAnimatorStateInfo(0).isName("Die"));
    // A state answers to its bare name and to the name with its layer in front.
    EXPECT_TRUE(anim->getCurrentAnimatorStateInfo(0).isName("Base Layer.Die"));
    EXPECT_FALSE(anim->getCurrentAnimatorStateInfo(0).isName("Idle"));
}

TEST_F(AnimFixture, TransitionsOnTriggerBoolAndInt) {
    anim->setController(parse(engine, R"({
      "parameters": [{"name": "MeleeAttack", "type": "trigger"},
                     {"name": "Running", "type": "bool"},
                     {"name": "ATK_ID", "type": "int", "default": 0}],
      "states": [{"name": "Idle", "loop": true}, {"name": "Attack", "length": 0.2},
                 {"name": "Run", "loop": true}, {"name": "Combo", "length": 0.2}],
      "transitions": [
        {"from": "Idle", "to": "Attack", "conditions": [{"parameter": "MeleeAttack"}]},
        {"from": "Attack", "to": "Idle", "exitTime": 1},
        {"from": "Idle", "to": "Run", "conditions": [{"parameter": "Running", "mode": "if"}]},
        {"from": "Run", "to": "Idle", "conditions": [{"parameter": "Running", "mode": "ifNot"}]},
        {"from": "Idle", "to": "Combo", "conditions": [{"parameter": "ATK_ID", "mode": "equals", "threshold": 2}]},
        {"from": "Combo", "to": "Idle", "exitTime": 1}]})"));
    frames(1);
    EXPECT_EQ(state(), "Idle");

    anim->setTrigger("MeleeAttack");
    frames(1);
    EXPECT_EQ(state(), "Attack");
    // Attack lasts 0.2 s, so two frames bring it to its exit time and back to Idle. The third
    // frame is the one that would start Attack again if the trigger were still set.
    frames(3); // plays out, back to Idle; the trigger was used up
    EXPECT_EQ(state(), "Idle");
    frames(2);
    EXPECT_EQ(state(), "Idle");

    anim->setTrigger("MeleeAttack");
    // Set and reset happen with no frame between them, so no transition gets the chance to see the
    // trigger.
    anim->resetTrigger("MeleeAttack");
    frames(1);
    EXPECT_EQ(state(), "Idle");

    anim->setBool("Running", true);
    frames(1);
    EXPECT_EQ(state(), "Run");
    anim->setBool("Running", false);
    frames(1);
    EXPECT_EQ(state(), "Idle");

    anim->setInteger("ATK_ID", 1);
    frames(1);
    EXPECT_EQ(state(), "Idle");
    anim->setInteger("ATK_ID", 2);
    // Just one frame is run, as Combo is over after two more. An int is not used up by the
    // transition it causes, unlike a trigger, so ATK_ID still reads 2 below and would start Combo
    // again from Idle.
    frames(1);
    EXPECT_EQ(state(), "Combo");
    EXPECT_EQ(anim->getInteger("ATK_ID"), 2);
}

TEST_F(AnimFixture, AnyStateTransitionAndPlay) {
    // Walk is listed first, so starting in Idle proves that defaultState is obeyed and not the
    // order of the list. The "*" transition applies whichever state is current.
    anim->setController(parse(engine, R"({
      "parameters": [{"name": "Dead", "type": "bool"}],
      "defaultState": "Idle",
      "states": [{"name": "Walk", "loop": true}, {"name": "Idle", "loop": true},
                 {"name": "Die", "length": 1}],
      "transitions": [{"from": "*", "to": "Die", "conditions": [{"parameter": "Dead"}]}]})"));
    frames(1);
    EXPECT_EQ(state(), "Idle");
    anim->play("Walk");
    frames(1);
    EXPECT_EQ(state(), "Walk");
    anim->setBool("Dead", true);
    // The first frame enters Die and the next two add 0.1 each, giving 0.2. Entering Die again on
    // each frame while Dead holds would keep the time near 0, which the 0.15 limit below catches.
    frames(3); // and no re-entry of Die while it holds
    EXPECT_EQ(state(), "Die");
    EXPECT_GT(anim->getCurrentAnimatorStateInfo(0).normalizedTime, 0.15f);
}

TEST_F(AnimFixture, PhysicsModeStepsInFixedStepsAndFollowsTimeScale) {
    engine.setFixedDeltaTime(0.02f);
    anim->setController(parse(engine, R"({"states": [{"name": "A", "length": 1, "loop": true}]})"));
    anim->updateMode = eng::AnimatorUpdateMode::AnimatePhysics;
    // Two frames of 0.1 s hold ten steps of 0.02 s, and nine of them advance the time: 9 x 0.02 =
    // 0.18. An animator that also moved in the ordinary frame update would overshoot this.
    frames(2); // ten fixed steps: one enters, nine advance
    EXPECT_NEAR(anim->getCurrentAnimatorStateInfo(0).normalizedTime, 0.18f, 1e-4);
    // With game time stopped no fixed steps are due, so the three frames must leave the time as it
    // was.
    engine.setTimeScale(0);
    frames(3);
    EXPECT_NEAR(anim->getCurrentAnimatorStateInfo(0).normalizedTime, 0.18f, 1e-4);
}

TEST_F(AnimFixture, BehaviourGetsItsFieldsAndReachesTheAnimatorsObject) {
    auto* listener = anim->gameObject().addComponent<StateListener>();
    anim->setController(parse(engine, R"({
      "parameters": [{"name": "Go", "type": "trigger"}],
      "states": [{"name": "Idle", "behaviours": [{"type": "JournalBehaviour", "message": "OnEntered"}]},
                 {"name": "Jump", "behaviours": [{"type": "JournalBehaviour"}]}],
      "transitions": [{"from": "Idle", "to": "Jump", "conditions": [{"parameter": "Go"}]}]})"));
    // A second animator with the same controller gets its own behaviours.
    auto* other = engine.createObject("Enemy").addComponent<Animator>();
    auto* otherListener = other->gameObject().addComponent<StateListener>();
    // Both animators hold the very same asset, yet each listener must hear its own object's name
    // once. Go is set on the first animator alone, and Jump's behaviour has an empty message, so
    // entering Jump adds nothing to either list.
    other->setController(anim->controller.asset);
    frames(1);
    anim->setTrigger("Go");
    frames(1);
    EXPECT_EQ(listener->heard, std::vector<std::string>{"Hero:Idle"});
    EXPECT_EQ(otherListener->heard, std::vector<std::string>{"Enemy:Idle"});
}

TEST_F(AnimFixture, UnknownParametersAreLoggedOnceAndIgnored) {
    anim->setController(parse(engine, R"({"parameters": [{"name": "Speed", "type": "float"}],
                                          "states": [{"name": "A"}]})"));
    // Capture starts after the controller is set, so the count of three covers the calls below:
    // one line for the two uses of "Sped", one for reading a float as a bool and one for the
    // unknown state. The getFloat call further down is valid and adds none.
    eng::Log::Capture log;
    anim->setFloat("Sped", 1);
    anim->setFloat("Sped", 2);
    EXPECT_FALSE(anim->getBool("Speed")); // wrong type
    anim->play("Nowhere");
    frames(1);
    EXPECT_EQ(anim->getFloat("Speed"), 0.f);
    EXPECT_EQ(state(), "A");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"Sped\" does not exist"), std::string::npos);
    EXPECT_NE(lines[1].find("\"Speed\" is a float"), std::string::npos);
    EXPECT_NE(lines[2].find("\"Nowhere\" does not exist"), std::string::npos);
}

TEST(AnimController, BadDataNamesThePlaceAndTheFault) {
    eng::Engine engine;
    struct Case {
        const char* json;
        const char* place;
        const char* fault;
    };
    // place is compared in full and names the exact element by its path and array index, while
    // fault needs to be just a part of the message. A fault in a value points at that value;
    // something missing, such as a threshold, points at the object that should hold it.
    const Case cases[] = {
        {R"({"states": []})", "/states", "at least one state"},
        {R"({"states": [{"name": "A", "length": 0}]})", "/states/0/length", "more than 0"},
        {R"({"states": [{"name": "A"}, {"name": "A"}]})", "/states/1/name", "declared twice"},
        {R"({"states": [{"name": "A", "behaviours": [{"type": "Nope"}]}]})",
         "/states/0/behaviours/0/type", "unknown state behaviour \"Nope\""},
        {R"({"states": [{"name": "A", "behaviours": [{"type": "JournalBehaviour", "mesage": "x"}]}]})",
         "/states/0/behaviours/0/mesage", "known: message"},
        {R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "B", "exitTime": 1}]})",
         "/transitions/0/to", "unknown state \"B\""},
        {R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A"}]})",
         "/transitions/0", "needs conditions or an exit time"},
        {R"({"parameters": [{"name": "T", "type": "trigger"}], "states": [{"name": "A"}],
             "transitions": [{"from": "A", "to": "A", "conditions": [{"parameter": "T", "mode": "greater"}]}]})",
         "/transitions/0/conditions/0/mode", "does not suit trigger"},
        {R"({"parameters": [{"name": "N", "type": "int"}], "states": [{"name": "A"}],
             "transitions": [{"from": "A", "to": "A", "conditions": [{"parameter": "N", "mode": "equals"}]}]})",
         "/transitions/0/conditions/0", "needs a \"threshold\""},
        {R"({"states": [{"name": "A"}], "defaultState": "Z"})", "/defaultState",
         "unknown state \"Z\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            parse(engine, c.json);
            // Reached when parse does not throw. ADD_FAILURE records the failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const eng::DataError& e) {
            EXPECT_EQ(e.file(), "test.json");
            EXPECT_EQ(e.place(), c.place);
            EXPECT_NE(e.fault().find(c.fault), std::string::npos) << e.fault();
        }
    }
}

TEST(AnimScene, ControllerByNameAndBonesFromTheScene) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "animators");
    testing_support::writeFile(dir.path() / "animators" / "Hero.json",
                               R"({"states": [{"name": "Idle", "loop": true}]})");
    // RightHand is mapped by hand to an object of another name, while LeftLowerArm is left out of
    // the list and has to be found by its object's name under Hero. Spine has neither, so its
    // lookup gives null.
    testing_support::writeFile(dir / "level.json", R"({"objects": [
      {"name": "Hero", "components": [{"type": "Animator", "controller": "Hero", "updateMode": "Normal",
         "bones": [{"bone": "RightHand", "object": "Hero/Rig/Grip"}]}],
       "children": [{"name": "Rig", "children": [{"name": "Grip"}, {"name": "LeftLowerArm"}]}]},
      {"name": "Elsewhere"}]})");
    // Here the mapped object exists in the scene but is not below Hero, so the mapping can't be
    // honoured.
    testing_support::writeFile(dir / "stray.json", R"({"objects": [
      {"name": "Hero", "components": [{"type": "Animator", "bones": [{"bone": "Head", "object": "Elsewhere"}]}]},
      {"name": "Elsewhere"}]})");
    testing_support::writeFile(dir / "missing.json", R"({"objects": [
      {"name": "Hero", "components": [{"type": "Animator", "controller": "Villain"}]}]})");
    eng::Project p;
    p.scenesDir = dir.path();
    eng::Engine engine(p);

    engine.loadSceneFile(dir / "level.json", "level");
    auto* a = engine.find("Hero")->getComponent<Animator>();
    ASSERT_NE(a->runtimeController(), nullptr);
    EXPECT_EQ(a->getBoneTransform(eng::HumanBodyBones::RightHand),
              &engine.find("Hero/Rig/Grip")->transform());
    EXPECT_EQ(a->getBoneTransform(eng::HumanBodyBones::LeftLowerArm),
              &engine.find("Hero/Rig/LeftLowerArm")->transform());
    EXPECT_EQ(a->getBoneTransform(eng::HumanBodyBones::Spine), nullptr);
    engine.runFrame(0.1f);
    EXPECT_EQ(a->getCurrentAnimatorStateInfo(0).name, "Idle");

    engine.loadSceneFile(dir / "stray.json", "stray");
    // Capture begins after the scene has loaded, so the single line expected comes from the bone
    // lookup and not from loading.
    eng::Log::Capture log;
    EXPECT_EQ(
        engine.find("Hero")->getComponent<Animator>()->getBoneTransform(eng::HumanBodyBones::Head),
        nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("not part of the animator's hierarchy"), std::string::npos);

    try {
        engine.loadSceneFile(dir / "missing.json", "missing");
        ADD_FAILURE() << "loaded a scene with a missing controller";
    } catch (const eng::DataError& e) {
        // The path is reported as starting at "scenes", not at the temporary folder the project
        // really points to, which keeps the text the same on each run.
        EXPECT_EQ(e.file(), "scenes/animators/Villain.json");
        EXPECT_NE(e.fault().find("cannot open"), std::string::npos);
    }
    EXPECT_EQ(engine.activeSceneName(), "stray"); // the scene before stays
}

TEST_F(AnimFixture, ControllerBuiltInCodeWithoutStatesIsRefused) {
    // Built directly, this controller skips the checks in parse that reject an empty state list,
    // so the animator has to notice by itself. Two frames are run to show that the complaint is
    // logged once and not per frame.
    auto bad = std::make_shared<AnimatorController>();
    bad->name = "empty";
    eng::Log::Capture log;
    anim->setController(bad);
    frames(2);
    EXPECT_EQ(anim->runtimeController(), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("\"empty\" is not usable"), std::string::npos);
}
