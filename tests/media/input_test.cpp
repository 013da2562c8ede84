/*
 * Drives simulated input through an engine frame by frame and checks what a reader of the input
 * system sees. Input comes from a script keyed by frame number, or from direct calls on the input
 * object, even from a second thread. Such feeds become readable when the next runFrame starts a
 * new view, so the tests feed first, run a frame, then read.
 */
#include "platform/core/log.h"
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <thread>

using eng::Input;

namespace {

struct InputFixture : ::testing::Test {
    eng::Engine engine;
    Input& input = Input::of(engine);
    std::shared_ptr<eng::ScriptedInput> script = std::make_shared<eng::ScriptedInput>();
    void SetUp() override {
        engine.setFixedDeltaTime(0);
        input.addProvider(script);
    }
    // held / pressed / released of `button` in each of `n` frames.
    std::vector<std::string> run(const char* button, int n) {
        // Gives one three-character entry per frame: "HD-" means held and newly pressed, "--U"
        // means released in that frame. It advances the engine itself, so a second call continues
        // from the frame where the first stopped.
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            engine.runFrame(1 / 60.f);
            out.push_back(std::string(input.button(button) ? "H" : "-") +
                          (input.buttonDown(button) ? "D" : "-") +
                          (input.buttonUp(button) ? "U" : "-"));
        }
        return out;
    }
};

} // namespace

TEST_F(InputFixture, PressedHeldReleasedAcrossFrames) {
    script->press(2, "RB").release(5, "RB");
    // Script frames count from 1, so the press at 2 lands in the second entry and the release at 5
    // in the fifth. The release frame already reads as not held.
    EXPECT_EQ(run("RB", 6), (std::vector<std::string>{"---", "HD-", "H--", "H--", "--U", "---"}));
}

TEST_F(InputFixture, TapBetweenTwoFramesShowsBothEdgesOnce) {
    script->at(2, [](Input& in) {
        in.pressButton("A");
        in.releaseButton("A");
    });
    EXPECT_EQ(run("A", 3), (std::vector<std::string>{"---", "-DU", "---"}));
}

TEST_F(InputFixture, FeedFromAnotherThreadIsSeenFromTheNextFrameOn) {
    engine.runFrame(1 / 60.f);
    std::thread t([&] {
        input.setAxis("Horizontal", -0.5f);
        input.pressButton("X");
    });
    t.join();
    EXPECT_EQ(input.axis("Horizontal"), 0.f); // this frame's view is fixed
    EXPECT_FALSE(input.buttonDown("X"));
    engine.runFrame(1 / 60.f);
    EXPECT_EQ(input.axis("Horizontal"), -0.5f);
    EXPECT_TRUE(input.buttonDown("X"));
}

TEST_F(InputFixture, TouchPhasesFollowTheFinger) {
    script->at(1,
               [](Input& in) {
                   in.touchDown(7, {10, 10});
               })
        .at(2,
            [](Input& in) {
                in.touchMove(7, {15, 12});
            })
        .at(4, [](Input& in) {
            in.touchUp(7, {15, 12});
        });
    using P = eng::TouchPhase;
    // Frame 2 moves from (10,10) to (15,12), giving delta (5,2). Frame 3 has no event and must
    // still report the finger as Stationary. Lifting at an unchanged position gives a zero delta,
    // and the ended touch stays listed for that one frame.
    const std::vector<std::pair<P, eng::Vec2>> expected = {
        {P::Began, {0, 0}}, {P::Moved, {5, 2}}, {P::Stationary, {0, 0}}, {P::Ended, {0, 0}}};
    for (const auto& [phase, delta] : expected) {
        engine.runFrame(1 / 60.f);
        ASSERT_EQ(input.touchCount(), 1);
        EXPECT_EQ(input.touch(0).fingerId, 7);
        EXPECT_EQ(input.touch(0).phase, phase);
        EXPECT_EQ(input.touch(0).deltaPosition, delta);
    }
    engine.runFrame(1 / 60.f);
    EXPECT_EQ(input.touchCount(), 0);
}

TEST_F(InputFixture, MouseButtonsAndPosition) {
    script->at(1, [](Input& in) {
        in.setMousePosition({320, 240});
        in.setMouseButton(0, true);
    });
    script->at(2, [](Input& in) { in.setMouseButton(0, false); });
    engine.runFrame(1 / 60.f);
    EXPECT_EQ(input.mousePosition(), (eng::Vec2{320, 240}));
    EXPECT_TRUE(input.mouseButtonDown(0));
    EXPECT_TRUE(input.mouseButton(0));
    engine.runFrame(1 / 60.f);
    EXPECT_TRUE(input.mouseButtonUp(0));
    EXPECT_FALSE(input.mouseButton(0));
}

TEST_F(InputFixture, UnknownNamesReadZeroAndAreLoggedOnce) {
    eng::Log::Capture log;
    engine.runFrame(1 / 60.f);
    EXPECT_EQ(input.axis("Horizontl"), 0.f);
    EXPECT_EQ(input.axis("Horizontl"), 0.f);
    EXPECT_FALSE(input.buttonDown("Fire"));
    input.pressButton("Fire");
    // Four uses of unknown names leave two lines: the repeated axis read adds nothing, and
    // pressing "Fire" shares the line its earlier read produced.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_NE(log.lines()[0].find("unknown axis \"Horizontl\""), std::string::npos);
    EXPECT_NE(log.lines()[1].find("unknown button \"Fire\""), std::string::npos);

    input.defineButton("Fire");
    input.pressButton("Fire");
    engine.runFrame(1 / 60.f);
    EXPECT_TRUE(input.buttonDown("Fire"));
}
