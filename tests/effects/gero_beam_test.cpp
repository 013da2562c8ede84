// The heavy beam: trailing path, growth and hit search, wind-down, material
// and colours, and its muzzle emitter, spark streaks and scale wiggle.
#include "effects/gero_beam.h"
#include "fx_fixture.h"

namespace {

class HeavyBeam : public FxTest {
protected:
    eng::GameObject* beam = nullptr;
    game::GeroBeam* gero = nullptr;
    game::BeamParam* param = nullptr;

    // The heavy-beam template at the origin along +z: 16 segments of 1 unit.
    void make(float width = 10) {
        beam = engine.instantiate(tmpl("GeroBeam"), {}, {});
        gero = beam->getComponent<game::GeroBeam>();
        param = beam->getComponent<game::BeamParam>();
        param->MaxLength = 16;
        gero->Width = width;
    }
    eng::LineRenderer& line() { return *beam->getComponent<eng::LineRenderer>(); }
    eng::GameObject& hitObject() { return *beam->find("GeroBeamHit"); }
    eng::ParticleSystem& particlesA() {
        return *hitObject().find("GeroParticleA")->getComponent<eng::ParticleSystem>();
    }
    eng::Renderer& hitFlash() {
        return *hitObject().find("BeamFlash")->getComponent<eng::Renderer>();
    }
    game::ShotParticleEmitter& emitter() {
        return *beam->find("ShotParticle_Emitter")->getComponent<game::ShotParticleEmitter>();
    }
    bool straight() {
        for (int k = 0; k < 16; ++k) {
            eng::Vec3 p = line().getPosition(k);
            if (std::fabs(p.x) > 1e-4f || std::fabs(p.y) > 1e-4f) return false;
        }
        return true;
    }
};

TEST_F(HeavyBeam, FirstFrameSearchesOnlyTheGrownShareAndCutsBackAtAHit) {
    wallAt(1.7f);
    make();
    frames(1);
    // NowLength 0.1 covers 1.6 segments: the wall at 1.7 is out of reach.
    EXPECT_FLOAT_EQ(gero->nowLength(), 0.1f);
    EXPECT_FLOAT_EQ(gero->NowLengthGlobal, 1.6f);
    EXPECT_FALSE(gero->hitThisFrame());
    EXPECT_EQ(particlesA().emissionRate, 0);
    EXPECT_FALSE(hitFlash().enabled());
    EXPECT_EQ(line().positionCount(), 16);
    expectNear(line().getPosition(15), {0, 0, 15});

    frames(1);
    ASSERT_TRUE(gero->hitThisFrame());
    // Cut back to the hit fraction, and shown in the material the same frame.
    EXPECT_FLOAT_EQ(gero->nowLength(), (1 * 1 + 0.7f) / 16);
    EXPECT_FLOAT_EQ(line().material().floatValue("_BeamLength"), gero->nowLength());
    expectNear(hitObject().transform().position(), {0, 0, 1.7f});
    expectNear(hitObject().transform().forward(), {0, 0, -1});
    EXPECT_EQ(particlesA().emissionRate, 40);
    EXPECT_TRUE(hitFlash().enabled());

    // The beam regrows from the hit fraction every frame and is cut back again.
    frames(3);
    EXPECT_FLOAT_EQ(gero->nowLength(), 1.7f / 16);
    // Once shown, the hit effect stays on after the path clears.
    engine.destroy(*findAny("Wall"));
    frames(12);
    EXPECT_FLOAT_EQ(gero->nowLength(), 1);
    EXPECT_TRUE(hitFlash().enabled());
}

TEST_F(HeavyBeam, FarEndFollowsASuddenTurnOneSegmentPerFrame) {
    make();
    frames(3);
    ASSERT_TRUE(straight());
    beam->transform().setRotation(eng::Quat::euler(0, 90, 0)); // now along +x
    int frame = 0;
    while (++frame < 15) {
        frames(1);
        ASSERT_FALSE(straight()) << frame;
        expectNear(gero->direction(frame - 1), {1, 0, 0});
        expectNear(gero->direction(frame), {0, 0, 1});
    }
    frames(1); // the 15th frame counting the turn: points 0 ... 15 use entries 0 ... 14
    for (int k = 0; k < 16; ++k)
        expectNear(line().getPosition(k), {static_cast<float>(k), 0, 0});
    expectNear(gero->direction(15), {0, 0, 1}); // the last segment's search still goes the old way
    frames(1);
    expectNear(gero->direction(15), {1, 0, 0});
}

TEST_F(HeavyBeam, WindsDownStopsSearchingAndGoesTwoSecondsAfterWidthRunsOut) {
    wallAt(3);
    make();
    frames(5);
    ASSERT_TRUE(gero->hitThisFrame());
    EXPECT_EQ(emitter().ShotPower, 1);
    param->bEnd = true;
    float width = 10, scale = 1;
    int frame = 0;
    while (width >= 0.01f) {
        frames(1);
        ++frame;
        width *= 0.9f;
        scale *= 0.9f;
        ASSERT_FLOAT_EQ(gero->Width, width);
        ASSERT_FLOAT_EQ(param->Scale, scale);
        ASSERT_FLOAT_EQ(line().startWidth, width * scale);
        EXPECT_EQ(emitter().ShotPower, 0);
    }
    EXPECT_EQ(frame, 66);
    // No search once the width is gone: the beam grows through the wall.
    frames(12);
    EXPECT_FALSE(gero->hitThisFrame());
    EXPECT_FLOAT_EQ(gero->nowLength(), 1);
    ASSERT_EQ(countNamed("GeroBeam"), 1);
    frames(120 - 12 - 2);
    EXPECT_EQ(countNamed("GeroBeam"), 1);
    frames(3);
    EXPECT_EQ(countNamed("GeroBeam"), 0);
}

TEST_F(HeavyBeam, HitWhileEndingDoesNotSwitchTheHitEffectOn) {
    wallAt(0.5f);
    make();
    param->bEnd = true;
    frames(3);
    EXPECT_TRUE(gero->hitThisFrame());
    EXPECT_EQ(particlesA().emissionRate, 0);
    EXPECT_FALSE(hitFlash().enabled());
}

TEST_F(HeavyBeam, TooThinInTheTemplateNeverSearches) {
    wallAt(0.5f);
    make(0.005f);
    frames(12);
    EXPECT_FALSE(gero->hitThisFrame());
    EXPECT_FLOAT_EQ(gero->nowLength(), 1);
    EXPECT_EQ(particlesA().emissionRate, 0);
}

TEST_F(HeavyBeam, MaterialScrollsWithTheFrameCounterAndColoursAreDoubled) {
    make();
    param->BeamColor = {0.5f, 0.25f, 0.1f, 0.4f};
    param->AnimationSpd = 0.3f;
    frames(7);
    float frame = static_cast<float>(engine.time().frameCount);
    EXPECT_EQ(line().material().floatValue("_AddTex"), frame * -0.05f * 0.3f * 10);
    eng::Color doubled{1, 0.5f, 0.2f, 0.8f};
    EXPECT_EQ(line().startColor, param->BeamColor);
    EXPECT_EQ(emitter().col, doubled);
    EXPECT_EQ(hitObject().getComponent<game::GeroBeamHit>()->col, doubled);
    EXPECT_EQ(beam->find("BeamFlash")->getComponent<eng::Renderer>()->material().color("_Color"),
              doubled);
    // The hit effect shows 2x in its particles and 3x in its flash.
    EXPECT_EQ(particlesA().startColor, doubled);
    EXPECT_EQ(hitFlash().material().color("_Color"), doubled * 1.5f);
    // The muzzle flash wiggles about FlashSize x Width x 5.
    auto* wiggle = beam->find("BeamFlash")->getComponent<game::ScaleWiggle>();
    EXPECT_FLOAT_EQ(wiggle->DefScale.x, 0.02f * 10 * 5);
}

// ---------------------------------------------------------------- muzzle parts

class Muzzle : public FxTest {
protected:
    eng::GameObject& parent = engine.createObject("Beam");
    game::ShotParticleEmitter* em = nullptr;
    void SetUp() override {
        eng::GameObject& o = engine.createObject("Emitter", &parent);
        em = o.addComponent<game::ShotParticleEmitter>();
        em->ShotParticle = tmpl("GeroSpark");
        frames(1); // started: ShotPower is 0 now
    }
    int streaks() const { return static_cast<int>(parent.childCount()) - 1; }
};

TEST_F(Muzzle, BurstSizeFollowsWholeStepsOfShotPower) {
    struct Case {
        float power;
        int perBurst;
    };
    for (Case c : {Case{0.5f, 1}, Case{1, 2}, Case{2.5f, 3}, Case{-1, 0}}) {
        SCOPED_TRACE(c.power);
        int before = streaks();
        em->ShotPower = c.power;
        frames(1); // the countdown ran below 0 while off: fires at once
        EXPECT_EQ(streaks() - before, c.perBurst);
        em->ShotPower = 0;
        frames(3);
    }
}

TEST_F(Muzzle, FiresEveryThirdFrameAlongTheAxisWithoutDisturbance) {
    parent.transform().setRotation(eng::Quat::euler(0, 90, 0));
    em->ShotPower = 1;
    em->col = {2, 1, 0.5f, 1};
    std::vector<int> counts;
    for (int i = 0; i < 7; ++i) {
        frames(1);
        counts.push_back(streaks());
    }
    EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 4, 4, 4, 6}));
    eng::GameObject& s = parent.child(1);
    EXPECT_EQ(s.name, "GeroSpark");
    EXPECT_EQ(s.getComponent<eng::LineRenderer>()->startColor, em->col);
    // Drawn through the beam's rotation: exactly along its forward axis.
    eng::Vec3 tip = s.getComponent<eng::LineRenderer>()->getPosition(1);
    EXPECT_GT(tip.x, 0);
    EXPECT_NEAR(tip.z, 0, 1e-5f);
    EXPECT_NEAR(tip.y, 0, 1e-5f);
}

TEST_F(Muzzle, StreakStartsAtTheMuzzleLengthensAndThinsToNothingInFrame22) {
    parent.transform().setLocalScale({2, 1, 3});
    em->ShotPower = 0.5f;
    frames(1);
    ASSERT_EQ(streaks(), 1);
    eng::GameObject& s = parent.child(1);
    auto* lr = s.getComponent<eng::LineRenderer>();
    frames(1); // the streak starts and draws its first frame
    EXPECT_EQ(lr->startWidth, 2);
    expectNear(lr->getPosition(1), {0, 0, 0});
    frames(1);
    expectNear(lr->getPosition(1), {0, 0, 0.1125f * 3});
    // It follows the beam's turning.
    parent.transform().setRotation(eng::Quat::euler(0, 90, 0));
    frames(1);
    expectNear(lr->getPosition(1), {0.225f * 3, 0, 0});
    int frame = 3;
    while (lr->startWidth > 0 && frame < 40) {
        frames(1);
        ++frame;
    }
    EXPECT_EQ(frame, 22);
}

TEST_F(Muzzle, WiggleCyclesInThreeFramesWithinHalfAgainTheBase) {
    eng::GameObject& f = engine.createObject("Flash");
    f.transform().setLocalScale({2, 2, 2});
    auto* w = f.addComponent<game::ScaleWiggle>();
    for (int cycle = 0; cycle < 20; ++cycle) {
        eng::Vec3 before = f.transform().localScale();
        frames(1); // chooses a target; the scale does not move
        EXPECT_EQ(f.transform().localScale(), before);
        eng::Vec3 t = w->target();
        EXPECT_GE(t.x, 2);
        EXPECT_LE(t.x, 3);
        frames(1);
        expectNear(f.transform().localScale(), before + (t - before) * 0.5f);
        frames(1);
        expectNear(f.transform().localScale(), t);
    }
}

} // namespace
