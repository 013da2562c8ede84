// Showcase controls and the showcase scene run headless.
#include "effects/gero_beam.h"
#include "effects/shooter.h"
#include "effects/showcase.h"
#include "fx_fixture.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

#include <gmock/gmock.h>

namespace {

// Each channel peaks at its own third of the wheel: red at 0, blue at 1/3, green at 2/3, and red
// again at 1. Between two peaks both channels stand at 0.55, midway between the floor 0.05 and the
// peak 1.05.
TEST(ColourWheel, ThreeLobesAHundredAndTwentyDegreesApart) {
    struct Case {
        float x;
        eng::Color rgb;
    };
    const Case cases[] = {
        {0, {1.05f, 0.05f, 0.05f}},       {1 / 6.f, {0.55f, 0.05f, 0.55f}},
        {1 / 3.f, {0.05f, 0.05f, 1.05f}}, {1 / 2.f, {0.05f, 0.55f, 0.55f}},
        {2 / 3.f, {0.05f, 1.05f, 0.05f}}, {1, {1.05f, 0.05f, 0.05f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The 9s show that all three colour channels are overwritten, while the alpha of 0.25 must
        // come through untouched.
        eng::Color col{9, 9, 9, 0.25f};
        game::GetUI::colorWheel(c.x, col);
        EXPECT_NEAR(col.r, c.rgb.r, 1e-3f);
        EXPECT_NEAR(col.g, c.rgb.g, 1e-3f);
        EXPECT_NEAR(col.b, c.rgb.b, 1e-3f);
        EXPECT_EQ(col.a, 0.25f);
    }
}

TEST_F(FxTest, MoveCameraMovesAlongWorldAxesWhateverItFaces) {
    eng::GameObject& o = engine.createObject("Cam");
    o.transform().setRotation(eng::Quat::euler(0, 70, 0));
    o.addComponent<game::MoveCamera>()->speed = 2;
    eng::Input& in = eng::Input::of(engine);
    // Without input on either axis the camera must not drift.
    frames(3);
    expectNear(o.transform().position(), {0, 0, 0});
    in.setAxis("Vertical", 1);
    in.setAxis("Horizontal", -0.5f);
    frames(1, 0.5f);
    // Vertical 1 x speed 2 x 0.5 s gives 1 along -x, and Horizontal -0.5 gives -0.5 along +z. The
    // 70 degree turn plays no part.
    expectNear(o.transform().position(), {-1, 0, -0.5f});
}

TEST_F(FxTest, MouseTgtAimsAlongThePointersRay) {
    eng::GameObject& cam = engine.createObject("Cam");
    cam.tag = "MainCamera";
    auto* camera = cam.addComponent<eng::Camera>();
    eng::GameObject& o = engine.createObject("Shooter");
    // The shooter stands away from the camera on purpose: it takes over the direction of the ray,
    // so its aim runs parallel to the ray and does not converge on a point along it.
    o.transform().setPosition({3, 1, 0});
    o.addComponent<game::MouseTgt>();
    eng::Vec2 centre = camera->pixelSize() * 0.5f;
    eng::Input::of(engine).setMousePosition(centre + eng::Vec2{100, 0});
    frames(1);
    eng::Vec3 d = camera->screenPointToRay(centre + eng::Vec2{100, 0}).direction;
    expectNear(o.transform().forward(), d.normalized());
}

// The tag alone produces the detection line; the scene line needs a JumpScene as well. So the door
// logs two lines on each bump, the bare object one and the untagged wall none. The second bump
// repeats both lines, as nothing remembers the first.
TEST_F(FxTest, SceneChangerBumpsLogAndAskForTheSceneEveryTime) {
    eng::GameObject& hero = engine.createObject("Hero");
    auto* master = hero.addComponent<game::SceneMaster>();
    eng::GameObject& door = engine.createObject("Door");
    door.tag = "SceneChanger";
    auto* box = door.addComponent<eng::BoxCollider>();
    door.addComponent<game::JumpScene>()->scene_index = 1;
    eng::GameObject& bare = engine.createObject("Bare");
    bare.tag = "SceneChanger";
    eng::GameObject& wall = engine.createObject("Wall");
    frames(1);

    eng::Log::Capture log;
    master->OnControllerColliderHit(*box);
    master->bump(door);
    master->bump(bare);
    master->bump(wall);
    using ::testing::ElementsAre;
    EXPECT_THAT(log.lines(),
                ElementsAre("SceneChanger_Detected", "SceneChange:1", "SceneChanger_Detected",
                            "SceneChange:1", "SceneChanger_Detected"));
    // The load is only requested here. No frame runs after the bumps, so the objects made above
    // stay valid to the end of the test.
    EXPECT_TRUE(engine.sceneLoadPending());
}

// ---------------------------------------------------------------- the scene

class Showcase : public FxTest {
protected:
    // The frame after loading lets the scene's components start, which is when the sliders and
    // buttons get connected to the shooter.
    void SetUp() override {
        engine.loadSceneNow("EffectsShowcase");
        frames(1);
    }
    game::BeamParam& param() { return *engine.find("Shooter")->getComponent<game::BeamParam>(); }
    // The lookups are dereferenced unchecked, so a renamed or missing scene object crashes the
    // test instead of failing an expectation.
    eng::Slider& slider(const char* name) {
        return *engine.find(name)->getComponent<eng::Slider>();
    }
};

TEST_F(Showcase, SlidersEditTheShootersValuesStartingRed) {
    // The starting red is 1.1 and 0.1, not the 1.05 and 0.05 that the colour wheel gives at 0, so
    // the wheel must not have been applied before the slider is first moved.
    EXPECT_EQ(param().BeamColor, (eng::Color{1.1f, 0.1f, 0.1f, 1}));
    slider("AnmSlider").setValue(0.2f);
    slider("ScaleSlider").setValue(2);
    slider("LengthSlider").setValue(10);
    // A third of the way round the wheel is the blue peak, hence 1.05 in the blue channel.
    slider("ColorSlider").setValue(1 / 3.f);
    EXPECT_EQ(param().AnimationSpd, 0.2f);
    EXPECT_EQ(param().Scale, 2);
    EXPECT_EQ(param().MaxLength, 10);
    EXPECT_NEAR(param().BeamColor.b, 1.05f, 1e-3f);
    frames(1); // bound once: a second frame adds no second handler
    slider("ScaleSlider").setValue(1.5f);
    EXPECT_EQ(param().Scale, 1.5f);
}

TEST_F(Showcase, ButtonsFireBeamsThatStopOnSurfacesAndPassThePanes) {
    // Capturing starts after SetUp, so messages from loading the scene are not part of the check
    // at the end.
    eng::Log::Capture log;
    eng::GameObject& shooter = *engine.find("Shooter");
    // Straight ahead: through the "NoBeamHit" glass pane to the front wall at z = 15.5.
    shooter.getComponent<game::MouseTgt>()->setEnabled(false);
    shooter.transform().setRotation({});
    ASSERT_TRUE(eng::pressButton(engine, "UI/BeamButton"));
    // A fifth of a second, enough for the light beam to reach the wall 15.5 away.
    frames(12);
    // The shooter's beam reflects: its hit effect is a second beam, heading back.
    eng::GameObject* bounce = engine.find("BeamBounce");
    ASSERT_NE(bounce, nullptr);
    EXPECT_NEAR(bounce->transform().position().z, 15.5f, 1e-3f);
    // The shot goes along +z and meets the wall head on, so its reflection comes straight back
    // along -z.
    expectNear(bounce->transform().forward(), {0, 0, -1});
    EXPECT_NE(engine.find("WaveRing"), nullptr);

    ASSERT_TRUE(eng::pressButton(engine, "UI/GeroBeamButton"));
    frames(60 * 2);
    // Searched for below the shooter, because this heavy beam rides the muzzle as its child. Two
    // seconds are past its 1.8 s start delay.
    eng::GameObject* heavy = shooter.find("GeroBeam");
    ASSERT_NE(heavy, nullptr);
    // Now 14 s after the button: the beam was told to end at 10 s and has had 4 s to wind down.
    frames(60 * 12);
    EXPECT_EQ(shooter.find("GeroBeam"), nullptr); // wound down and removed
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
}

TEST_F(Showcase, EnergyGateBeamStopsAtItsCatcherAndRuns) {
    frames(30);
    eng::GameObject* beam = engine.find("Gate/Beam");
    ASSERT_NE(beam, nullptr);
    auto* gero = beam->getComponent<game::GeroBeam>();
    EXPECT_TRUE(gero->hitThisFrame());
    // The beam is cut short by what it hits, so a length under 1 shows that the catcher close by
    // is what stops it.
    EXPECT_LT(gero->nowLength(), 1);
    // Ten more seconds, as long as a beam fired by the shooter is allowed to run before its stop.
    frames(600);
    EXPECT_NE(engine.find("Gate/Beam"), nullptr); // never told to end
}

TEST_F(Showcase, MouseAimsTheShooterAndRunsHeadlessForAWhile) {
    eng::Input::of(engine).setMousePosition({100, 100});
    frames(2);
    eng::Vec3 f = engine.find("Shooter")->transform().forward();
    // The scene's view has +x to the right, so a pointer left of the centre gives a negative x.
    EXPECT_LT(f.x, 0); // left of the centre
    // Presses every 20 frames start new shots at short intervals, and the 300 frames after the
    // loop give them 5 s to play out.
    for (int i = 0; i < 5; ++i) {
        eng::pressButton(engine, "UI/BeamButton");
        frames(20);
    }
    frames(300);
    EXPECT_EQ(engine.activeSceneName(), "EffectsShowcase");
}

} // namespace
