// The floating health bar: trailing bar frames, the damage label and when it
// clears, frozen time, the bar's end with its character, and set-up faults.
#include "character/sprite_health.h"
#include "env_fixture.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"
#include "test_character.h"

namespace {

// Hits a character and runs frames to see how the bar above it follows. A hit lowers the health
// slider at once and starts a sequence that walks the trailing slider down one step a frame; hits
// that land meanwhile join the same sum on the label. When the sequence ends, the sum is zeroed
// and a timed wait begins that clears the label. Steps count frames while the wait counts scaled
// time, so some tests set the frame length and one the time scale.
class HealthBar : public EnvTest {
protected:
    TestCharacter* character = nullptr;
    game::SpriteHealth* bar = nullptr;
    eng::Slider* health = nullptr;
    eng::Slider* trailing = nullptr;
    eng::Text* label = nullptr;

    void SetUp() override { rig(2); }
    // Separate from SetUp so that a test can swap in a new engine and build again; the pointers
    // into the old engine are then dead and are all set anew here. The label starts with text to
    // show that the bar clears it.
    void rig(float step) {
        eng::GameObject& c = engine->createObject("Enemy");
        character = c.addComponent<TestCharacter>();
        eng::GameObject& b = engine->createObject("HealthBar", &c);
        b.transform().setLocalPosition({0, 2, 0});
        health = engine->createObject("Health", &b).addComponent<eng::Slider>();
        trailing = engine->createObject("Trailing", &b).addComponent<eng::Slider>();
        label = engine->createObject("Label", &b).addComponent<eng::Text>();
        label->text = "set in the scene";
        bar = b.addComponent<game::SpriteHealth>();
        bar->healthSlider.reset(health);
        bar->damageDelay.reset(trailing);
        bar->damageCounter.reset(label);
        bar->smoothDamageDelay = step;
        frames(1);
    }
    // What the AI does on a hit: lose the health, then tell the bar.
    void hit(float v) {
        character->health -= v;
        bar->Damage(v);
    }
};

TEST_F(HealthBar, StartsFullWithAnEmptyLabel) {
    EXPECT_EQ(health->maxValue, 100);
    EXPECT_EQ(health->value(), 100);
    EXPECT_EQ(trailing->maxValue, 100);
    EXPECT_EQ(trailing->value(), 100);
    EXPECT_EQ(label->text, "");
}

TEST_F(HealthBar, TrailingBarCatchesUpOneStepAFrameAndTheLabelClearsAfterTheTimer) {
    hit(10);
    EXPECT_EQ(health->value(), 90);
    EXPECT_EQ(label->text, "10");
    EXPECT_TRUE(bar->catchingUp());
    // The first value is already 98 because the hit itself takes a step before any frame runs;
    // four frames then reach 90.
    std::vector<float> seen{trailing->value()};
    for (int i = 0; i < 4; ++i) {
        frames(1, 0.1f);
        seen.push_back(trailing->value());
    }
    EXPECT_EQ(seen, (std::vector<float>{98, 96, 94, 92, 90})) << "five steps in five frames";
    frames(1, 0.1f); // the sequence sees it has caught up
    EXPECT_FALSE(bar->catchingUp());
    EXPECT_EQ(bar->recentDamage(), 0);
    frames(14, 0.1f);
    EXPECT_EQ(label->text, "10") << "1.4 s after catching up";
    frames(2, 0.1f);
    EXPECT_EQ(label->text, "");
}

TEST_F(HealthBar, CharacterTellsItsBarThroughTheKit) {
    character->health -= 12;
    eng::notifyDamage(character->gameObject(), 12);
    EXPECT_EQ(health->value(), 88);
    EXPECT_EQ(label->text, "12");
    EXPECT_TRUE(bar->catchingUp());
}

TEST_F(HealthBar, HitsDuringTheCatchUpAddUpInOneSequence) {
    hit(4);
    EXPECT_EQ(label->text, "04");
    // The trailing bar is now at 96, level with the health, but the sequence notices that a frame
    // later, so the second hit still joins it: 4 + 7 = 11.
    frames(1);
    hit(7);
    EXPECT_EQ(label->text, "11");
    EXPECT_EQ(bar->recentDamage(), 11);
    frames(10);
    EXPECT_EQ(trailing->value(), 88) << "steps of 2 from 100 pass 89";
    EXPECT_FALSE(bar->catchingUp());
    // One sequence: a second one would have stepped the bar twice a frame.
    EXPECT_EQ(engine->scheduledCount(), 1u) << "only the label wait is left";
}

// The trailing bar goes to 98, 96 and 94 while the health is 95; the overshoot is kept and not
// pulled back up.
TEST_F(HealthBar, AStepThatDoesNotDivideTheGapEndsAtOrBelowTheHealth) {
    hit(5);
    frames(2);
    EXPECT_EQ(trailing->value(), 94);
    EXPECT_LE(trailing->value(), health->value());
    frames(1);
    EXPECT_FALSE(bar->catchingUp());
}

TEST_F(HealthBar, ZeroStepNeverCatchesUpSoTheLabelKeepsAddingUp) {
    engine = makeEngine();
    rig(0);
    hit(3);
    // These 200 frames last 10 s, far longer than the label's wait, so the first damage would be
    // gone if the sequence had ended.
    frames(200, 0.05f);
    hit(8);
    frames(200, 0.05f);
    EXPECT_TRUE(bar->catchingUp());
    EXPECT_EQ(trailing->value(), 100);
    EXPECT_EQ(label->text, "11");
}

TEST_F(HealthBar, HitDuringTheLabelWaitCountsFromZeroAndTheOldWaitStillClears) {
    hit(10);
    frames(6, 0.1f); // caught up at 0.5 s; the label wait ends at 2.0 s
    ASSERT_FALSE(bar->catchingUp());
    frames(10, 0.1f); // 1.5 s
    // The sum was zeroed when the bar caught up, so the label shows 03 and not 13.
    hit(3);
    EXPECT_EQ(label->text, "03");
    frames(5, 0.1f); // 2.0 s: the first wait ends and clears the new label
    EXPECT_EQ(label->text, "");
}

TEST_F(HealthBar, StepsGoOnWhilePausedButTheLabelWaitStandsStill) {
    engine->setTimeScale(0);
    hit(10);
    frames(5);
    EXPECT_EQ(trailing->value(), 90);
    EXPECT_FALSE(bar->catchingUp());
    frames(200);
    EXPECT_EQ(label->text, "10");
    engine->setTimeScale(1);
    frames(100);
    EXPECT_EQ(label->text, "");
}

TEST_F(HealthBar, BarGoesInTheFrameItsCharacterDiesOrIsGone) {
    character->health = 0;
    frames(1);
    EXPECT_EQ(countNamed("HealthBar"), 0);

    engine = makeEngine();
    rig(2);
    eng::GameObject& loose = engine->createObject("Loose");
    // Moved out from under the character first, or the bar would be destroyed along with its
    // parent and its own check would not be exercised.
    bar->gameObject().setParent(&loose);
    engine->destroy(character->gameObject());
    frames(1);
    EXPECT_EQ(countNamed("HealthBar"), 1);
    frames(1);
    EXPECT_EQ(countNamed("HealthBar"), 0);
}

TEST_F(HealthBar, FacesTheCamera) {
    eng::GameObject& cam = engine->createObject("Main Camera");
    cam.tag = "MainCamera";
    cam.addComponent<eng::Camera>();
    // Level with the bar at height 2, so facing the camera means looking straight along x.
    cam.transform().setPosition({5, 2, 0});
    frames(1);
    eng::Vec3 f = bar->transform().forward();
    EXPECT_NEAR(f.x, 1, 1e-4f);
    EXPECT_NEAR(f.z, 0, 1e-4f);
}

TEST_F(HealthBar, WithoutACharacterItWarnsAndGoes) {
    eng::Log::Capture log;
    eng::GameObject& b = engine->createObject("StrayBar");
    b.addComponent<game::SpriteHealth>();
    frames(1);
    EXPECT_EQ(countNamed("StrayBar"), 0);
    auto lines = log.lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "The character must have a ICharacter Interface"),
        lines.end());
}

// Losing the label costs the bar its component but leaves the object, whereas a bar without a
// character goes as a whole. The component is looked up through the scene because the old pointer
// no longer holds.
TEST_F(HealthBar, MissingLabelRemovesOnlyTheComponent) {
    engine->destroy(*label);
    frames(1);
    hit(5);
    frames(1);
    EXPECT_EQ(countNamed("HealthBar"), 1);
    EXPECT_EQ(engine->find("Enemy/HealthBar")->getComponent<game::SpriteHealth>(), nullptr);
}

// Values are rounded, so 4.6 gives 05, and the minus sign does not count as one of the two digits.
TEST(HealthBarLabel, FormatsWholeNumbersWithAtLeastTwoDigits) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {{5, "05"}, {12, "12"}, {123, "123"}, {0, "00"}, {4.6f, "05"}, {-3, "-03"}};
    for (const Case& c : cases)
        EXPECT_EQ(game::SpriteHealth::formatDamage(c.v), c.text) << c.v;
}

} // namespace
