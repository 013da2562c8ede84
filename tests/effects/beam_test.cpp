// Light beams: growth and end of the line, the ray test with its layer mask,
// reflection, and the beam values handed to hit effects and effect parts.
#include "effects/beam.h"
#include "fx_fixture.h"
#include "platform/render/light.h"
#include "platform/render/particles.h"

namespace {

class Beam : public FxTest {
protected:
    game::BeamLine& lineObject(float speed, float maxLength = 10, float startSize = 1) {
        eng::GameObject& o = engine.createObject("Line");
        o.addComponent<eng::LineRenderer>()->setPositionCount(2);
        auto* line = o.addComponent<game::BeamLine>();
        line->AnimationSpd = speed;
        line->MaxLength = maxLength;
        line->StartSize = startSize;
        return *line;
    }
    // A beam from the origin along +z (or `rotation`) whose line grows 1 unit a frame.
    eng::GameObject& beam(const std::string& templateName, eng::Quat rotation = {}) {
        eng::GameObject* b = engine.instantiate(tmpl(templateName), {}, rotation);
        auto* p = b->getComponent<game::BeamParam>();
        p->AnimationSpd = 0.125f;
        p->MaxLength = 8;
        return *b;
    }
    game::BeamLine& lineOf(eng::GameObject& b) {
        return *b.find("BeamLine")->getComponent<game::BeamLine>();
    }
};

TEST_F(Beam, LineGrowsThinsAndEndsAfterItsLifePassesOne) {
    game::BeamLine& line = lineObject(0.1f);
    eng::GameObject& o = line.gameObject();
    auto* lr = o.getComponent<eng::LineRenderer>();
    o.transform().setPosition({1, 2, 3});
    float anm = 0;
    for (int frame = 1; frame <= 9; ++frame) {
        frames(1);
        anm += 0.1f;
        ASSERT_EQ(countNamed("Line"), 1) << "frame " << frame;
        EXPECT_FLOAT_EQ(line.GetNowLength(), 10 * anm);
        EXPECT_FLOAT_EQ(lr->startWidth, 1 + (0 - 1) * anm);
        EXPECT_EQ(lr->startWidth, lr->endWidth);
        expectNear(lr->getPosition(1), eng::Vec3{1, 2, 3 + 10 * anm});
    }
    frames(1); // ten steps of 0.1 sum to just above 1
    EXPECT_EQ(countNamed("Line"), 0);
}

TEST_F(Beam, LifeExactlyOneStillDrawsAndZeroSpeedNeverEnds) {
    game::BeamLine& quarter = lineObject(0.25f);
    game::BeamLine& still = lineObject(0, 10, 2);
    still.gameObject().name = "Still";
    frames(4);
    EXPECT_EQ(quarter.lifeFraction(), 1.0f);
    EXPECT_EQ(countNamed("Line"), 1);
    EXPECT_EQ(quarter.GetNowLength(), 10);
    EXPECT_EQ(quarter.gameObject().getComponent<eng::LineRenderer>()->startWidth, 0);
    frames(1);
    EXPECT_EQ(countNamed("Line"), 0);

    frames(200);
    ASSERT_EQ(countNamed("Still"), 1);
    EXPECT_EQ(still.GetNowLength(), 0);
    EXPECT_EQ(still.gameObject().getComponent<eng::LineRenderer>()->startWidth, 2);
}

TEST_F(Beam, StoppedLineKeepsItsLengthWhileThinning) {
    game::BeamLine& line = lineObject(0.125f, 8);
    frames(2);
    line.StopLength(1.5f);
    auto* lr = line.gameObject().getComponent<eng::LineRenderer>();
    for (int i = 3; i <= 8; ++i) {
        frames(1);
        EXPECT_EQ(line.GetNowLength(), 1.5f);
        EXPECT_FLOAT_EQ(lr->startWidth, 1 - 0.125f * i);
    }
    EXPECT_EQ(lr->startWidth, 0);
}

TEST_F(Beam, RayMaskLeavesOutNoBeamHitAndLayerTwo) {
    EXPECT_EQ(engine.nameToLayer("NoBeamHit"), 8);
    EXPECT_EQ(game::beamRayMask(engine), ~((1u << 8) | (1u << 2)));
    // No such layer: -1 wraps to layer 31.
    EXPECT_EQ(game::beamRayMask(-1), ~((1u << 31) | (1u << 2)));
    eng::Engine bare; // a project without the layer
    EXPECT_EQ(game::beamRayMask(bare), ~((1u << 31) | (1u << 2)));
}

TEST_F(Beam, StopsAtTheFirstSurfaceOnceTheLinePassesIt) {
    wallAt(4);
    eng::GameObject& b = beam("BeamStraight");
    auto* collision = b.getComponent<game::BeamCollision>();
    game::BeamLine& line = lineOf(b);
    // The ray test runs before the line grows in a frame, so frame f sees the
    // length of frame f - 1: 4 (exactly at the surface, not yet a hit) in frame 5.
    frames(5);
    EXPECT_EQ(line.GetNowLength(), 5);
    EXPECT_FALSE(collision->hasHit());
    EXPECT_EQ(countNamed("BeamHitFlash"), 0);
    frames(1);
    EXPECT_TRUE(collision->hasHit());
    EXPECT_EQ(line.GetNowLength(), 4);
    EXPECT_TRUE(line.stopped());
    ASSERT_EQ(countNamed("BeamHitFlash"), 1);
    eng::GameObject* fx = findAny("BeamHitFlash");
    expectNear(fx->transform().position(), {0, 0, 4});
    // Facing back along the beam.
    expectNear(fx->transform().forward(), {0, 0, -1});

    // A second surface is never considered, even once the first is gone.
    eng::Ref<game::BeamLine> still(&line);
    engine.destroy(*findAny("Wall"));
    wallAt(6, 0, "Behind");
    frames(1);
    ASSERT_TRUE(still); // the stopped line thins for a while before it goes
    EXPECT_EQ(still->GetNowLength(), 4);
    EXPECT_EQ(countNamed("BeamHitFlash"), 1);
}

TEST_F(Beam, RaysPassNoBeamHitAndLayerTwoAndNeverReachBeyondMaxLength) {
    wallAt(1, 8, "NoBeamHitPane");
    wallAt(2, 2, "IgnorePane");
    wallAt(3);
    eng::GameObject& b = beam("BeamStraight");
    frames(8);
    EXPECT_EQ(lineOf(b).GetNowLength(), 3);
    expectNear(findAny("BeamHitFlash")->transform().position(), {0, 0, 3});

    eng::GameObject& far = beam("BeamStraight", eng::Quat::euler(0, 180, 0));
    wallAt(-8.5f, 0, "FarWall"); // 9 units behind the origin: past MaxLength 8
    far.name = "Far";
    frames(9);
    EXPECT_EQ(far.find("BeamLine"), nullptr); // the line ended without a hit
    EXPECT_EQ(countNamed("BeamHitFlash"), 1);
}

TEST_F(Beam, ReflectTurnsTheHitEffectAlongTheReflectedDirection) {
    struct Case {
        const char* name;
        float wallYaw;   // degrees about y
        eng::Vec3 along; // expected forward of the hit effect
    };
    const Case cases[] = {
        {"head-on", 0, {0, 0, -1}},
        {"45 degrees", 45, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Engine fresh{eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes")};
        eng::GameObject& w = fresh.createObject("Mirror");
        w.transform().setPosition({0, 0, 3});
        w.transform().setRotation(eng::Quat::euler(0, c.wallYaw, 0));
        w.addComponent<eng::BoxCollider>()->size = {10, 10, 0.2f};
        eng::TemplateRef t{"BeamLight", &fresh.templatePrototype("BeamLight")};
        eng::GameObject* b = fresh.instantiate(t, {}, {});
        b->getComponent<game::BeamParam>()->AnimationSpd = 0.125f;
        b->getComponent<game::BeamParam>()->MaxLength = 8;
        for (int i = 0; i < 6; ++i)
            fresh.runFrame(1 / 60.f);
        eng::GameObject* bounce = fresh.find("BeamBounce");
        ASSERT_NE(bounce, nullptr);
        expectNear(bounce->transform().forward(), c.along);
        // The bounce is a beam itself, carrying the same values.
        auto* p = bounce->getComponent<game::BeamParam>();
        EXPECT_EQ(p->AnimationSpd, 0.125f);
        EXPECT_EQ(p->MaxLength, 8);
    }
}

TEST_F(Beam, HitEffectTakesTheRootValuesButNeverEndOrGero) {
    wallAt(2);
    eng::GameObject& b = beam("BeamStraight");
    auto* p = b.getComponent<game::BeamParam>();
    p->BeamColor = {1.1f, 0.2f, 0.3f, 0.5f};
    p->Scale = 2.5f;
    p->bEnd = true;
    p->bGero = true;
    b.transform().setLocalScale({2, 3, 4});
    frames(5); // hit in frame 4; the effect starts in frame 5
    eng::GameObject* fx = findAny("BeamHitFlash");
    ASSERT_NE(fx, nullptr);
    auto* q = fx->getComponent<game::BeamParam>();
    EXPECT_EQ(q->BeamColor, (eng::Color{1.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(q->Scale, 2.5f);
    EXPECT_EQ(q->AnimationSpd, 0.125f);
    EXPECT_EQ(q->MaxLength, 8);
    EXPECT_FALSE(q->bEnd);
    EXPECT_FALSE(q->bGero);
    // The hit effect's own parts took the copied colour and size when they started.
    EXPECT_EQ(fx->getComponent<eng::SpriteRenderer>()->color, q->BeamColor);
    EXPECT_FLOAT_EQ(fx->getComponent<eng::Light>()->range, 3 * 2.5f);
    auto* sparks = fx->find("Sparks")->getComponent<eng::ParticleSystem>();
    EXPECT_EQ(sparks->startColor, q->BeamColor);
    EXPECT_FLOAT_EQ(sparks->startSize, 0.15f * 2.5f);
    // Flash resets its scale when it starts; the copied scale was set before that.
    EXPECT_EQ(fx->transform().localScale().x, 0);
}

TEST_F(Beam, ColourCopyOfTheLineFollowsTheRootAndSkipsWithoutOne) {
    eng::GameObject& root = engine.createObject("Root");
    auto* p = root.addComponent<game::BeamParam>();
    p->BeamColor = {0.2f, 0.4f, 0.6f, 0.8f};
    p->Scale = 3;
    p->AnimationSpd = 0.05f;
    p->MaxLength = 20;
    eng::GameObject& mid = engine.createObject("Mid", &root);
    eng::GameObject& child = engine.createObject("BeamLine", &mid);
    child.addComponent<eng::LineRenderer>()->setPositionCount(2);
    child.addComponent<game::GetColor_BeamLine>();
    auto* line = child.addComponent<game::BeamLine>();

    eng::GameObject& lone = engine.createObject("Lone");
    lone.addComponent<eng::LineRenderer>()->setPositionCount(2);
    lone.addComponent<game::GetColor_BeamLine>();
    auto* loneLine = lone.addComponent<game::BeamLine>();
    frames(1);
    EXPECT_EQ(line->BeamColor, p->BeamColor);
    EXPECT_EQ(child.getComponent<eng::LineRenderer>()->startColor, p->BeamColor);
    EXPECT_EQ(line->StartSize, 1.5f);
    EXPECT_EQ(line->AnimationSpd, 0.05f);
    EXPECT_EQ(line->MaxLength, 20);
    EXPECT_EQ(loneLine->MaxLength, 1);
    EXPECT_EQ(loneLine->StartSize, 1);
}

TEST_F(Beam, ParameterStartCopiesFromTheRootOnce) {
    eng::GameObject& root = engine.createObject("Root");
    auto* top = root.addComponent<game::BeamParam>();
    top->Scale = 4;
    top->bGero = true;
    eng::GameObject& child = engine.createObject("Child", &root);
    auto* own = child.addComponent<game::BeamParam>();
    own->bEnd = true;
    frames(1);
    EXPECT_EQ(own->Scale, 4);
    EXPECT_TRUE(own->bEnd);
    EXPECT_FALSE(own->bGero);
    top->Scale = 7; // later changes are not followed
    frames(1);
    EXPECT_EQ(own->Scale, 4);
}

} // namespace
