// The shooter's shots and heavy beams, the wave ring's strip mesh, shape and
// animation, and the flash.
#include "effects/shooter.h"
#include "fx_fixture.h"
#include "platform/core/fields.h"

#include <cmath>

namespace {

// Gives each shot test a muzzle that is moved off the origin, turned 30 degrees and given a
// colour, Scale 2 and MaxLength 12, so a value that a fired beam or ring merely kept from its
// template would show up as a mismatch. Tests fire through the shooter, step frames where a delay
// matters, then look the spawned objects up by name, because the shots are not returned to the
// caller.
class Shooter : public FxTest {
protected:
    eng::GameObject& muzzle = engine.createObject("Shooter");
    game::BeamParam* param = muzzle.addComponent<game::BeamParam>();
    game::MultiShooter* shooter = muzzle.addComponent<game::MultiShooter>();

    // The templates and BeamParam values are set before the first frame, so the components start
    // with them in place. Positions and rotations are relative to nothing, as the muzzle is a root
    // object.
    void SetUp() override {
        shooter->Shot1 = tmpl("BeamStraight");
        shooter->Shot2 = tmpl("GeroBeam");
        shooter->Wave = tmpl("WaveRing");
        muzzle.transform().setPosition({1, 2, 3});
        muzzle.transform().setRotation(eng::Quat::euler(0, 30, 0));
        param->BeamColor = {0.9f, 0.3f, 0.1f, 1};
        param->Scale = 2;
        param->MaxLength = 12;
        frames(1);
    }
    // Searches the whole object tree depth first, roots included, and does not look at whether an
    // object is active. A parent comes before its children in the result; an unknown name gives an
    // empty list.
    std::vector<eng::GameObject*> named(const std::string& name) const {
        std::vector<eng::GameObject*> out;
        // A lambda cannot name itself, so it is handed itself as the first argument. The return
        // type has to be written out, since the recursive call comes before a type could be
        // deduced.
        auto walk = [&](auto& self, eng::GameObject& o) -> void {
            if (o.name == name) out.push_back(&o);
            for (const auto& c : o.children())
                self(self, *c);
        };
        for (const auto& r : engine.roots())
            walk(walk, *r);
        return out;
    }
};

TEST_F(Shooter, BeamshotFiresALooseBeamWithTheShootersValuesAndAQuarterWave) {
    shooter->beamshot();
    auto shots = named("BeamStraight");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0]->parent(), nullptr);
    expectNear(shots[0]->transform().position(), {1, 2, 3});
    expectNear(shots[0]->transform().forward(), muzzle.transform().forward());
    auto* p = shots[0]->getComponent<game::BeamParam>();
    EXPECT_EQ(p->BeamColor, param->BeamColor);
    EXPECT_EQ(p->MaxLength, 12);
    auto waves = named("WaveRing");
    ASSERT_EQ(waves.size(), 1u);
    // The ring is a quarter in size although the shooter's Scale is 2: the light shot's wave does
    // not follow Scale.
    expectNear(waves[0]->transform().localScale(), {0.25f, 0.25f, 0.25f});
    // Turned a quarter about its own -x: the ring lies across the beam.
    expectNear(waves[0]->transform().up(), -muzzle.transform().forward());
    EXPECT_EQ(waves[0]->getComponent<game::BeamWave>()->col, param->BeamColor);
}

// Frames are 1/60 s, so 1.8 s falls at frame 108. The checks stand at 107 and 109, one frame
// either side, so that rounding in the summed time cannot decide the result.
TEST_F(Shooter, HeavyBeamStartsAfter1_8sRidesTheMuzzleAndIsToldToEndAt10s) {
    shooter->gerobeamshot();
    frames(107); // 1.783 s
    EXPECT_TRUE(named("GeroBeam").empty());
    frames(2);
    auto beams = named("GeroBeam");
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0]->parent(), &muzzle);
    EXPECT_EQ(shooter->nowShot(), beams[0]);
    expectNear(beams[0]->transform().localScale(), {2, 2, 2});
    EXPECT_EQ(beams[0]->getComponent<game::BeamParam>()->MaxLength, 12);
    auto waves = named("WaveRing");
    ASSERT_EQ(waves.size(), 1u);
    expectNear(waves[0]->transform().localScale(), {1, 1, 1});

    // Turning the muzzle after the shot shows that the beam follows as its child, rather than
    // having copied the direction once.
    muzzle.transform().setRotation(eng::Quat::euler(0, -40, 0));
    frames(1);
    expectNear(beams[0]->transform().forward(), muzzle.transform().forward());

    auto* bp = beams[0]->getComponent<game::BeamParam>();
    // 110 frames have run by now (107 + 2 + 1). 488 more make 598, just short of the 600 that are
    // 10 s; the next three reach 601.
    frames(60 * 10 - 110 - 2);
    EXPECT_FALSE(bp->bEnd);
    frames(3);
    EXPECT_TRUE(bp->bEnd);
}

// Each call queues its own start and stop, but the stop acts on the beam that is current at that
// moment. The second beam starts at 3.8 s and takes that place, so the stop due at 10 s from the
// first call ends the second beam and not the first.
TEST_F(Shooter, TwoHeavyBeamsCloseTogetherLeaveTheFirstRunning) {
    shooter->gerobeamshot();
    frames(60 * 2);
    shooter->gerobeamshot();
    frames(60 * 2);
    auto beams = named("GeroBeam");
    ASSERT_EQ(beams.size(), 2u);
    // This reaches 10.5 s, before the second call's own stop at 12 s. Both pointers are read
    // afterwards, so the ending beam must still exist half a second after it was told to end.
    frames(60 * 6 + 30); // past the first stopbeam
    EXPECT_FALSE(beams[0]->getComponent<game::BeamParam>()->bEnd);
    EXPECT_TRUE(beams[1]->getComponent<game::BeamParam>()->bEnd);
}

TEST_F(Shooter, HeavyBeamWithoutGeroStaysWhereItWasFired) {
    // A template copy whose BeamParam lacks bGero.
    eng::GameObject& proto = engine.createObject("Loose");
    proto.setActive(false);
    proto.addComponent<game::BeamParam>();
    shooter->Shot2 = eng::TemplateRef{"Loose", &proto};
    // Called directly to skip the 1.8 s delay of gerobeamshot.
    shooter->startbeam();
    ASSERT_NE(shooter->nowShot(), nullptr);
    EXPECT_EQ(shooter->nowShot()->parent(), nullptr);
}

TEST_F(Shooter, StopbeamWithoutABeamAndShotsWithoutParametersAreHarmless) {
    // No shot has been fired yet, so there is no current beam to tell.
    shooter->stopbeam();
    eng::Log::Capture log;
    eng::GameObject& proto = engine.createObject("Bare");
    proto.setActive(false);
    shooter->Shot1 = eng::TemplateRef{"Bare", &proto};
    shooter->beamshot();
    EXPECT_TRUE(named("WaveRing").empty()); // the rest of the shot is abandoned
    // Must stop the test on an empty log, because back() on an empty list is undefined.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find("\"Bare\""), std::string::npos);
}

// ---------------------------------------------------------------- strip and ring

TEST(StripMesh, OneQuadAndThreeQuads) {
    // Vertices come in pairs, left then right, one pair per row along z. The u coordinate runs
    // along the strip and v across it.
    auto one = game::Create_MyLineMesh::build(1);
    EXPECT_EQ(one->vertices(),
              (std::vector<eng::Vec3>{{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 1}, {0.5f, 0, 1}}));
    EXPECT_EQ(one->uv(), (std::vector<eng::Vec2>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(one->triangles(), (std::vector<int>{0, 2, 1, 2, 3, 1}));
    EXPECT_EQ(one->name, "MyLineMesh");

    auto three = game::Create_MyLineMesh::build(3);
    ASSERT_EQ(three->vertexCount(), 12u);
    EXPECT_EQ(three->vertices()[11], (eng::Vec3{0.5f, 0, 5}));
    EXPECT_EQ(three->triangles().size(), 18u);
    // build(n) makes 4n vertices but the triangles use only the first n + 1 rows. For three quads
    // that is 4 rows or 8 vertices, so the highest index is 7 while vertices 8 to 11 belong to no
    // triangle.
    EXPECT_EQ(*std::max_element(three->triangles().begin(), three->triangles().end()), 7);
    for (int row = 0; row <= 3; ++row)
        EXPECT_FLOAT_EQ(three->uv()[2 * row].x, static_cast<float>(row) / 3);
}

// The angle of a row is its first vertex index over the vertex count, times 4 pi. With 12 vertices
// row 3 gives 6/12 x 4 pi = 2 pi, a full turn, which is why the rows that the triangles use close
// exactly once.
TEST(RingShape, RowsGoRoundOnceBySAndPairsInnerWithOuter) {
    auto strip = game::Create_MyLineMesh::build(3);
    std::vector<eng::Vec3> v = strip->vertices();
    game::BM_WaveEffect ring;
    ring.InSize = 0.5f;
    ring.OutSize = 2;
    ring.Height = 0.25f;
    ring.shape(v);
    for (int row = 0; row < 6; ++row) {
        float theta = (static_cast<float>(2 * row) / 12.0f) * 4 * eng::kPi;
        // InSize is not the inner radius itself: 0.5 together with OutSize 2 puts the inner
        // vertices at radius 1. Only the outer edge is lifted by Height.
        expectNear(v[2 * row], {std::cos(theta) * 1, 0, std::sin(theta) * 1});
        expectNear(v[2 * row + 1], {std::cos(theta) * 2, 0.25f, std::sin(theta) * 2});
    }
    expectNear(v[6], v[0]); // row 3 closes the ring

    // A single quad folds onto itself: both rows at the same angle.
    std::vector<eng::Vec3> one = game::Create_MyLineMesh::build(1)->vertices();
    ring.shape(one);
    expectNear(one[0], one[2]);
    expectNear(one[1], one[3]);

    // Vertices are bent in pairs, so a last one without a partner must be left alone and nothing
    // may be written past the end.
    std::vector<eng::Vec3> odd{{9, 9, 9}, {9, 9, 9}, {7, 7, 7}};
    ring.shape(odd);
    EXPECT_EQ(odd[2], (eng::Vec3{7, 7, 7}));
}

class WaveRing : public FxTest {
protected:
    eng::GameObject* ring = nullptr;
    game::BeamWave* wave = nullptr;
    void make() {
        ring = engine.instantiate(tmpl("WaveRing"), {}, {});
        wave = ring->getComponent<game::BeamWave>();
    }
};

TEST_F(WaveRing, LivesHalfAGameSecondWhateverTheFrameRate) {
    for (float dt : {1 / 30.f, 1 / 120.f}) {
        SCOPED_TRACE(dt);
        make();
        int frame = 0;
        // The cap of 1000 frames ends the loop if the ring is never removed; the time check below
        // then fails.
        while (countNamed("WaveRing") > 0 && frame < 1000) {
            frames(1, dt);
            ++frame;
        }
        // Half a second is 15 frames at 1/30 s and 60 at 1/120 s. The tolerance allows one frame
        // of rounding but not two.
        EXPECT_NEAR(frame * dt, 0.5f, dt * 1.5f);
    }
}

TEST_F(WaveRing, AnimationExactlyOneDoesNotEndAndTheRingEasesOut) {
    make();
    // 0.25 is exact in binary, so four steps add up to exactly 1 and the comparison at the end
    // value is not blurred by rounding.
    wave->AnmSpd = 0.25f; // 1/4 a second at 1 s frames: exact steps
    frames(1, 1);         // starts: a random turn, then the first step
    auto* effect = ring->getComponent<game::BM_WaveEffect>();
    EXPECT_FLOAT_EQ(effect->OutSize, (1 - std::pow(0.75f, 9.0f)) * 2);
    EXPECT_FLOAT_EQ(effect->InSize, 1 - std::pow(0.75f, 8.0f));
    // Taken after the first frame, so the random starting turn is left out and only the three
    // steady turns of 3 degrees are measured.
    eng::Quat before = ring->transform().rotation();
    frames(3, 1);
    EXPECT_EQ(wave->AnmTime, 1);
    EXPECT_EQ(countNamed("WaveRing"), 1);
    EXPECT_NEAR(eng::angle(before, ring->transform().rotation()), 9, 1e-2f); // 3 degrees a frame
    EXPECT_EQ(ring->getComponent<eng::Renderer>()->material().color("_Color"), wave->col);
    // The mesh is bent to the current radii.
    auto& mesh = ring->getComponent<eng::MeshFilter>()->mesh();
    // Vertex 1 is the outer one of row 0, and its length includes its height. Being 2 within 1e-4
    // means the ring is practically flat by now.
    EXPECT_NEAR(mesh.vertices()[1].length(), 2, 1e-4f);
    // The fifth step takes AnmTime past 1, and only then is the ring removed.
    frames(1, 1);
    EXPECT_EQ(countNamed("WaveRing"), 0);
}

// ---------------------------------------------------------------- flash

// Reads the flash after its own frame step, within the frame (the flash removes
// its object at the end of its last frame), into lists that outlive it.
class FlashRecorder : public eng::Component {
public:
    // Both lists have to be set before the first frame, as onLateUpdate writes through them
    // unchecked. It also needs a Light on the same object.
    std::vector<float>* sizes = nullptr;
    std::vector<float>* intensities = nullptr;
    void onLateUpdate() override {
        sizes->push_back(transform().localScale().x);
        intensities->push_back(getComponent<eng::Light>()->intensity);
    }
};
GAME_COMPONENT(FlashRecorder) {}

TEST_F(FxTest, FlashPopsSinksAndFadesWithItsLight) {
    eng::GameObject& o = engine.createObject("Flash");
    o.addComponent<eng::Light>();
    auto* flash = o.addComponent<game::Flash>();
    flash->MaxSize = 2;
    std::vector<float> sizes, intensities;
    auto* rec = o.addComponent<FlashRecorder>();
    rec->sizes = &sizes;
    rec->intensities = &intensities;
    eng::Ref<eng::GameObject> alive(&o);
    // The reference turns false once the object is gone, which ends the loop; 20 frames is the
    // limit if it never goes.
    for (int i = 0; i < 20 && alive; ++i)
        frames(1);
    EXPECT_FALSE(alive);
    ASSERT_EQ(sizes.size(), 10u); // removed in the tenth frame
    for (std::size_t k = 0; k < sizes.size(); ++k)
        EXPECT_FLOAT_EQ(intensities[k], sizes[k] * 0.1f);
    EXPECT_EQ(sizes[0], 0);
    // Frame k: pop term min(t, 1) x 2 sunk toward 1 over the second unit, faded by 1 - NowAnm.
    float anm = 0;
    for (int k = 0; k < 10; ++k) {
        float t = 0.25f * static_cast<float>(k);
        // For k = 6, t is 1.5: a is 2, b is 2 - 0.5 = 1.5, and with anm at 0.6 the size is 0.6.
        float a = 2 * eng::clamp01(t);
        float b = a + (1 - a) * eng::clamp01(t - 1);
        EXPECT_FLOAT_EQ(sizes[static_cast<std::size_t>(k)], b * (1 - anm)) << k;
        anm += 0.1f;
    }
}

// With speed 0 the fade never advances, so the object is neither shrunk to nothing nor removed. It
// has no Light either, which the flash must cope with.
TEST_F(FxTest, FlashWithoutSpeedNeverFades) {
    eng::GameObject& o = engine.createObject("Flash");
    o.addComponent<game::Flash>()->AnimationSpd = 0;
    frames(100);
    EXPECT_EQ(countNamed("Flash"), 1);
    EXPECT_FLOAT_EQ(o.transform().localScale().x, 0.5f);
}

} // namespace
