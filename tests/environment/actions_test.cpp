// Action zones: the prompt shows the zone's message, the interact button (or
// autoAction) carries the hero to the zone's target, other tags are no action.
#include "env_fixture.h"
#include "environment/doors.h"
#include "platform/input/input.h"
#include "platform/kit/generic_action.h"
#include "platform/ui/widgets.h"

namespace {

using eng::Vec3;

// Sets up a hero with a GenericAction and a hidden prompt, well away from the zones that each test
// adds. Tests move the hero by writing his position and let physics report the trigger contact,
// then drive the action through the input. He is kinematic and without gravity, so nothing but the
// tests and the action itself moves him.
class ActionZones : public EnvTest {
protected:
    eng::GameObject* hero = nullptr;
    eng::GenericAction* actions = nullptr;
    eng::Text* prompt = nullptr;

    void SetUp() override {
        eng::GameObject& hud = engine->createObject("Prompt");
        prompt = hud.addComponent<eng::Text>();
        // Hidden from the start, so a visible prompt can only come from the action component
        // having shown it.
        hud.setActive(false);
        hero = &engine->createObject("Hero");
        hero->tag = "Player";
        hero->transform().setPosition({0, 0, -10});
        auto* rb = hero->addComponent<eng::Rigidbody>();
        rb->isKinematic = true;
        rb->useGravity = false;
        hero->addComponent<eng::SphereCollider>()->radius = 0.4f;
        actions = hero->addComponent<eng::GenericAction>();
        actions->prompt.reset(prompt);
    }
    // The tag decides which action the zone stands for, and it is also part of the object name and
    // the message. The target is a child of the zone but is placed in world coordinates, after the
    // zone itself has been moved.
    game::TriggerAction& zone(const std::string& tag, Vec3 at, Vec3 target, bool autoAction) {
        eng::GameObject& z = engine->createObject("Zone" + tag);
        z.tag = tag;
        z.transform().setPosition(at);
        auto* box = z.addComponent<eng::BoxCollider>();
        box->isTrigger = true;
        box->size = {2, 2, 2};
        eng::GameObject& t = engine->createObject("Target", &z);
        t.transform().setPosition(target);
        auto* a = z.addComponent<game::TriggerAction>();
        a->message = "Press A to " + tag;
        a->autoAction = autoAction;
        a->target.reset(&t);
        return *a;
    }
    // Jumps rather than walks, then runs two short frames so that the contact is noticed and the
    // action component can react.
    void walkTo(Vec3 p) {
        hero->transform().setPosition(p);
        frames(2, 0.02f);
    }
    // The button is held for exactly one frame. Releasing it afterwards keeps a later frame from
    // seeing it as still pressed.
    void press(const char* button) {
        eng::Input::of(*engine).pressButton(button);
        frames(1, 0.02f);
        eng::Input::of(*engine).releaseButton(button);
    }
};

TEST_F(ActionZones, PromptShowsTheMessageAndTheInteractButtonCarriesTheHeroToTheTarget) {
    zone("StepUp", {0, 0, 0}, {0, 0.5f, 1.5f}, false);
    frames(1);
    walkTo({0, 0, 0});
    EXPECT_TRUE(prompt->gameObject().activeSelf());
    EXPECT_EQ(prompt->text, "Press A to StepUp");
    // Standing in the zone for 0.4 s must not start anything by itself.
    frames(20, 0.02f);
    EXPECT_FALSE(actions->acting()) << "waits for the button";

    press("A");
    EXPECT_TRUE(actions->acting());
    EXPECT_FALSE(prompt->gameObject().activeSelf());
    // 40 frames are 0.8 s, so the step up is over and the hero must be at rest on the target.
    frames(40, 0.02f); // 0.6 s step up
    EXPECT_FALSE(actions->acting());
    EXPECT_EQ(actions->actionsDone(), 1);
    Vec3 p = hero->transform().position();
    EXPECT_NEAR(p.y, 0.5f, 1e-4f);
    EXPECT_NEAR(p.z, 1.5f, 1e-4f);
}

TEST_F(ActionZones, AutoActionRunsOnEntryWithoutAPrompt) {
    zone("ClimbUp", {0, 0, 0}, {0, 2, 1}, true);
    frames(1);
    // No button is pressed here: the two frames after the jump are enough to start the climb.
    walkTo({0, 0, 0});
    EXPECT_TRUE(actions->acting());
    EXPECT_FALSE(prompt->gameObject().activeSelf());
    float highest = 0;
    // 70 frames are 1.4 s. The highest point is tracked on the way, since the end position alone
    // would not show the hero rising above the ledge and dropping back.
    for (int i = 0; i < 70; ++i) {
        frames(1, 0.02f);
        highest = std::max(highest, hero->transform().position().y);
    }
    EXPECT_EQ(actions->actionsDone(), 1);
    EXPECT_NEAR(hero->transform().position().y, 2, 1e-4f);
    EXPECT_LE(highest, 2 + 1e-4f);
}

TEST_F(ActionZones, LeavingHidesThePromptAndOtherTagsAreNoAction) {
    zone("StepUp", {0, 0, 0}, {0, 1, 1}, false);
    // Set to act automatically, so it would fire on entry if the tag were not checked.
    zone("Untagged", {10, 0, 0}, {10, 1, 1}, true);
    frames(1);
    walkTo({0, 0, 0});
    EXPECT_TRUE(prompt->gameObject().activeSelf());
    walkTo({0, 0, -10});
    EXPECT_FALSE(prompt->gameObject().activeSelf());
    // With the zone left behind there is nothing on offer, and the button has no effect.
    press("A");
    EXPECT_FALSE(actions->acting());

    walkTo({10, 0, 0});
    EXPECT_FALSE(actions->acting());
    EXPECT_EQ(actions->offered(), nullptr);
}

} // namespace
