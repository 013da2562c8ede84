// Footsteps: clip choice without repeats, surface naming from materials,
// textures and terrain, the kit's surface choice, self-removing sound objects
// and step marks.
#include "env_fixture.h"
#include "environment/footsteps.h"
#include "platform/audio/audio.h"
#include "platform/kit/footstep.h"
#include "platform/kit/terrain.h"
#include "platform/render/renderer.h"

#include <algorithm>
#include <set>

namespace {

using eng::Vec3;

// The seed is fixed for each length, so a failure repeats on every run. A pass is len draws;
// sorted, they must read 0 to len - 1, which rules out both gaps and duplicates.
TEST(FisherYates, PassesHandOutEveryIndexAndNeverStartWithThePreviousOne) {
    for (int len : {3, 4, 5}) {
        eng::Random rng(static_cast<std::uint64_t>(len) * 7919u);
        game::FisherYatesRandom r;
        // No index is -1, so the first pass may start with any value.
        int last = -1;
        for (int pass = 0; pass < 300; ++pass) {
            std::vector<int> seen;
            for (int i = 0; i < len; ++i)
                seen.push_back(r.Next(len, rng));
            // Checked before the sort below, which would destroy the draw order.
            ASSERT_NE(seen.front(), last) << "len " << len << " pass " << pass;
            last = seen.back();
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < len; ++i)
                ASSERT_EQ(seen[static_cast<std::size_t>(i)], i)
                    << "len " << len << " pass " << pass;
        }
    }
}

// Within a pass of two the values differ, so a repeat can occur just where one pass meets the
// next.
TEST(FisherYates, TwoClipsAlternateUpToTheShuffleLimitAndShortListsGiveZero) {
    eng::Random rng(42);
    game::FisherYatesRandom r;
    // A repeat needs ten shuffles in a row to put the last value first
    // (one pass in 1024); without the re-shuffle half the passes would repeat.
    int repeats = 0, prev = r.Next(2, rng);
    for (int i = 0; i < 4000; ++i) {
        int v = r.Next(2, rng);
        repeats += v == prev;
        prev = v;
    }
    // 4001 draws make about 2000 passes, so at one in 1024 about two repeats are expected. Without
    // the re-shuffle there would be about 1000, far above this limit.
    EXPECT_LT(repeats, 12);

    game::FisherYatesRandom one;
    // An empty or negative length also gives 0, so the result does not prove that a clip exists at
    // that index.
    for (int len : {1, 0, -3})
        EXPECT_EQ(one.Next(len, rng), 0);
}

TEST(FisherYates, ShorterListMidPassNeverReadsPastItsEnd) {
    eng::Random rng(3);
    game::FisherYatesRandom r;
    // Four of five draws leave one index of the old pass unused, and it may be as high as 4. The
    // switch to length 2 must not hand it out.
    for (int i = 0; i < 4; ++i)
        r.Next(5, rng);
    for (int i = 0; i < 20; ++i) {
        int v = r.Next(2, rng);
        EXPECT_TRUE(v == 0 || v == 1) << v;
    }
}

// Builds a hero with two trigger feet, surfaces with named silent clips, and floors with named
// materials. Tests either report a contact through step or let physics find it, then read the clip
// names in heard.
class Footsteps : public EnvTest {
protected:
    struct Walker {
        eng::GameObject* hero = nullptr;
        eng::FootStep* steps = nullptr;
        game::FootStepTrigger* left = nullptr;
        game::FootStepTrigger* right = nullptr;
    };

    Walker walker(Vec3 at = {}) {
        Walker w;
        w.hero = &engine->createObject("Hero");
        w.hero->transform().setPosition(at);
        auto* rb = w.hero->addComponent<eng::Rigidbody>();
        // A kinematic body without gravity stays where the test puts it, so the height of the feet
        // is known exactly.
        rb->isKinematic = true;
        rb->useGravity = false;
        auto* capsule = w.hero->addComponent<eng::CapsuleCollider>();
        capsule->center = {0, 1, 0};
        capsule->radius = 0.3f;
        w.steps = w.hero->addComponent<eng::FootStep>();
        auto foot = [&](const char* name, float x) {
            eng::GameObject& f = engine->createObject(name, w.hero);
            // Centre height and radius are both 0.1, so the bottom of a foot is level with the
            // hero's origin.
            f.transform().setLocalPosition({x, 0.1f, 0});
            f.addComponent<eng::SphereCollider>()->radius = 0.1f;
            return f.addComponent<game::FootStepTrigger>();
        };
        w.left = foot("LeftFoot", -0.15f);
        w.right = foot("RightFoot", 0.15f);
        w.steps->leftFootTrigger.reset(w.left);
        w.steps->rightFootTrigger.reset(w.right);
        return w;
    }

    // Clips are called after the surface plus an index: surface("Stone", ..., 3) gives Stone0,
    // Stone1 and Stone2. A heard name therefore tells both the surface and the clip. The surface's
    // own match names are separate and may be empty, as for a default surface.
    game::AudioSurface& surface(const std::string& name, std::vector<std::string> names, int clips,
                                float clipLength = 0.4f) {
        eng::GameObject& o = engine->createObject("Surface" + name);
        auto* s = o.addComponent<game::AudioSurface>();
        s->TextureOrMaterialNames = std::move(names);
        for (int i = 0; i < clips; ++i)
            s->audioClips.push_back(eng::AudioClip::silent(name + std::to_string(i), clipLength));
        return *s;
    }
    // Points at the live scene object instead of a template file. That is why a test can compare
    // the surface the kit picks with the address of the one it made.
    static eng::TemplateComponent<eng::FootStepSurface> asTemplate(game::AudioSurface& s) {
        return {eng::TemplateRef{s.gameObject().name, &s.gameObject()}};
    }

    // A level object with a renderer whose materials carry these names.
    eng::GameObject& floorWith(std::vector<std::string> materials, std::string texture = {}) {
        eng::GameObject& f = engine->createObject("Floor");
        f.transform().setPosition({0, -20, 0}); // out of the feet's reach until placed
        auto* box = f.addComponent<eng::BoxCollider>();
        box->size = {10, 1, 10};
        auto* r = f.addComponent<eng::MeshRenderer>();
        for (auto& n : materials) {
            eng::Material m;
            m.name = n;
            // Every material gets the same texture, so a texture test cannot tell one slot from
            // another.
            if (!texture.empty()) m.setMainTexture(eng::Texture{texture});
            r->materials.push_back(m);
        }
        return f;
    }

    eng::Collider& colliderOf(eng::GameObject& o) { return *o.getComponent<eng::Collider>(); }

    // Names of the clips started so far, in order.
    std::vector<std::string> heard;
    // Voices can still be playing on the next call, so their ids are remembered and each one is
    // added to heard once.
    void listen() {
        for (const auto& v : eng::Audio::of(*engine).headless()->voices())
            if (std::find(started_.begin(), started_.end(), v.id) == started_.end()) {
                started_.push_back(v.id);
                heard.push_back(v.clip->name);
            }
    }
    void resetHearing() {
        heard.clear();
        // The ids must go together with the names: those remembered from a replaced engine say
        // nothing about voices in the new one and could hide them.
        started_.clear();
    }
    // Calls the trigger handler directly, without physics, so the floor can stay at its distant
    // starting place and the test decides exactly how many contacts occur.
    void step(game::FootStepTrigger* foot, eng::GameObject& on) {
        foot->onTriggerEnter(colliderOf(on));
        listen();
    }

private:
    std::vector<eng::VoiceId> started_;
};

TEST_F(Footsteps, ThreeClipsPlayOncePerPassFromSoundObjectsAtTheFoot) {
    Walker w = walker({2, 0, 3});
    game::AudioSurface& stone = surface("Stone", {"Stone"}, 3);
    stone.audioMixerGroup = "Footsteps";
    w.steps->customSurfaces = {asTemplate(stone)};
    eng::GameObject& floor = floorWith({"Stone"});
    frames(1);

    // The feet take turns, left, right, left, because a second contact from the same foot in a row
    // would be ignored.
    for (int i = 0; i < 3; ++i)
        step(i % 2 ? w.right : w.left, floor);
    ASSERT_EQ(heard.size(), 3u);
    // Compared as a set because the order within a pass is random.
    EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()),
              (std::set<std::string>{"Stone0", "Stone1", "Stone2"}));

    // No frame has run since the steps, so all three sound objects still exist.
    ASSERT_EQ(countNamed("audioObject"), 3);
    eng::GameObject* sound = engine->find("audioObject");
    // The left foot is at x = 2 - 0.15 = 1.85. Height is not compared.
    Vec3 at = sound->transform().position(), foot = w.left->transform().position();
    EXPECT_FLOAT_EQ(at.x, foot.x);
    EXPECT_FLOAT_EQ(at.z, foot.z);
    auto* src = sound->getComponent<eng::AudioSource>();
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->outputAudioMixerGroup, "Footsteps");
}

TEST_F(Footsteps, SurfaceNameComesFromTheChosenMaterialSlotOrTexture) {
    struct Case {
        const char* what;
        bool handler;
        int index;
        game::StepHandleType type;
        std::string texture;
        // Null means that no step happens at all, which differs from a step whose name matches
        // nothing and falls to the default surface.
        const char* expected; // clip prefix heard, or null for no step
    };
    // The floor's slots are Grass and Stone in that order. In the texture case slot 0 is called
    // Grass, so hearing Stone shows that the name came from the texture. A missing slot or texture
    // ends the step, while an unknown handler type still reaches the default surface.
    const Case cases[] = {
        {"no handler: first material", false, 0, game::StepHandleType::materialName, "", "Grass"},
        {"slot 1 by material name", true, 1, game::StepHandleType::materialName, "", "Stone"},
        {"negative slot counts as 0", true, -3, game::StepHandleType::materialName, "", "Grass"},
        {"slot beyond the materials", true, 5, game::StepHandleType::materialName, "", nullptr},
        {"texture name", true, 0, game::StepHandleType::textureName, "textures/Stone_01.png",
         "Stone"},
        {"texture wanted, none set", true, 0, game::StepHandleType::textureName, "", nullptr},
        {"unknown handler type", true, 0, static_cast<game::StepHandleType>(7), "", "Default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine drops the sounds and the last foot of the previous case. It also destroys
        // every object made there, so the walker, surfaces and floor have to be built again below.
        engine = makeEngine();
        resetHearing();
        Walker w = walker();
        game::AudioSurface& grass = surface("Grass", {"Grass"}, 1);
        game::AudioSurface& stone = surface("Stone", {"Stone"}, 1);
        game::AudioSurface& fallback = surface("Default", {}, 1);
        w.steps->customSurfaces = {asTemplate(grass), asTemplate(stone)};
        w.steps->defaultSurface = asTemplate(fallback);
        eng::GameObject& floor = floorWith({"Grass", "Stone"}, c.texture);
        if (c.handler) {
            auto* h = floor.addComponent<game::FootStepHandler>();
            h->setMaterialIndex(c.index);
            h->stepHandleType = c.type;
        }
        frames(1);
        step(w.left, floor);
        if (!c.expected) {
            // Both are checked: neither a voice nor a sound object may be left by a refused step.
            EXPECT_TRUE(heard.empty());
            EXPECT_EQ(countNamed("audioObject"), 0);
        } else {
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0], std::string(c.expected) + "0");
        }
    }
}

TEST_F(Footsteps, KitPicksSurfacesInListOrderCaseSensitivelyAndIgnoresARepeatedFoot) {
    Walker w = walker();
    game::AudioSurface& wood = surface("Wood", {"Plank", "Wood"}, 1);
    game::AudioSurface& woodFloor = surface("WoodFloor", {"WoodFloor"}, 1);
    game::AudioSurface& fallback = surface("Default", {}, 1);
    w.steps->customSurfaces = {asTemplate(wood), asTemplate(woodFloor)};
    w.steps->defaultSurface = asTemplate(fallback);
    frames(1);

    // Names match as parts of the material name. This one contains both "Wood" and "WoodFloor", so
    // the earlier list entry wins over the longer match.
    EXPECT_EQ(w.steps->surfaceFor("OakWoodFloor_02"), &wood); // first match in list order
    EXPECT_EQ(w.steps->surfaceFor("wood"), &fallback);        // case matters
    EXPECT_EQ(w.steps->surfaceFor(""), &fallback);

    eng::GameObject& floor = floorWith({"Planks"});
    step(w.left, floor);
    step(w.left, floor); // the same foot again: one step seen twice
    EXPECT_EQ(heard, (std::vector<std::string>{"Wood0"}));
    // A step by the other foot ends the repetition, so the left foot counts again afterwards.
    step(w.right, floor);
    step(w.left, floor);
    EXPECT_EQ(heard.size(), 3u);

    w.steps->defaultSurface = {};
    eng::GameObject& other = floorWith({"Carpet"});
    // The last step was by the left foot, so the right one is not ignored as a repeat. The silence
    // comes from having neither a matching surface nor a default.
    step(w.right, other);
    EXPECT_EQ(heard.size(), 3u) << "no surface, no sound";
}

// The terrain is 10 wide with two cells, so they meet at x = 5. The left foot at 1.85 lies in the
// first cell, where Sand leads 0.8 to 0.2. After the move the right foot at 7.15 lies in the
// second, where Grass leads 0.7 to 0.3.
TEST_F(Footsteps, TerrainStepsAreNamedAfterTheDominantTextureUnderTheFoot) {
    Walker w = walker({2, 0, 5});
    game::AudioSurface& sand = surface("Sand", {"Sand"}, 1);
    game::AudioSurface& grass = surface("Grass", {"Grass"}, 1);
    w.steps->customSurfaces = {asTemplate(sand), asTemplate(grass)};

    eng::GameObject& land = engine->createObject("Land");
    land.addComponent<eng::BoxCollider>()->size = {10, 1, 10};
    auto* terrain = land.addComponent<eng::Terrain>();
    terrain->size = {10, 0, 10};
    terrain->textures = {"Sand", "Grass"};
    terrain->alphamapWidth = 2;
    terrain->alphamapHeight = 1;
    // The weights of one cell stand together, one for each texture in list order: 2 cells × 1 row
    // × 2 textures = 4 values.
    terrain->alphamap = {0.8f, 0.2f, /* x 5…10 */ 0.3f, 0.7f};
    frames(1);

    step(w.left, land);
    w.hero->transform().setPosition({7, 0, 5});
    step(w.right, land);
    EXPECT_EQ(heard, (std::vector<std::string>{"Sand0", "Grass0"}));
    // x = -50 is clamped to the first cell, so Sand wins there too.
    EXPECT_EQ(terrain->textureNameAt({-50, 0, 50}), "Sand") << "outside takes the edge cell";
}

TEST_F(Footsteps, TerrainWithAMisfitMapSaysSoAndUsesItsFirstTexture) {
    eng::Log::Capture log;
    eng::GameObject& land = engine->createObject("Land");
    // Kept inactive while the fields are filled in, so that activation meets the finished map and
    // not a half-set one.
    land.setActive(false);
    auto* terrain = land.addComponent<eng::Terrain>();
    terrain->textures = {"Sand", "Grass"};
    terrain->alphamapWidth = 2;
    terrain->alphamap = {0, 1, 0}; // one weight short
    land.setActive(true);
    // The first cell's weights, 0 and 1, would favour Grass. Getting Sand shows that the whole map
    // is dropped, not just the missing weight.
    EXPECT_EQ(terrain->textureNameAt({1, 0, 1}), "Sand");
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Land"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("holds 3 weights, expected 4"), std::string::npos) << lines.back();
}

// Time is sampled at the last frame where the object still exists. With steps of 0.03 s that
// should be 0.42 s after the start: 0.39 would mean it was cut off early, and 0.45 that it stayed
// a frame too long.
TEST_F(Footsteps, SoundObjectIsGoneWithinAFrameOfItsClipsEnd) {
    Walker w = walker();
    game::AudioSurface& stone = surface("Stone", {"Stone"}, 1, 0.4f);
    w.steps->customSurfaces = {asTemplate(stone)};
    eng::GameObject& floor = floorWith({"Stone"});
    frames(1);
    double started = engine->time().time;
    step(w.left, floor);
    ASSERT_EQ(countNamed("audioObject"), 1);
    const float dt = 0.03f;
    double lastSeen = started;
    // The bound of 40 frames, 1.2 s, ends the loop even if the object is never removed.
    for (int i = 0; i < 40 && countNamed("audioObject") == 1; ++i) {
        frames(1, dt);
        if (countNamed("audioObject") == 1) lastSeen = engine->time().time;
    }
    EXPECT_EQ(countNamed("audioObject"), 0);
    EXPECT_GE(lastSeen, started + 0.4 - 1e-6) << "kept while the clip plays";
    EXPECT_LE(lastSeen, started + 0.4 + dt + 1e-6) << "gone within a frame of the end";
}

// The foot has no parent with a footstep component. It reports this under its object's name and
// switches the whole object off, not just the trigger.
TEST_F(Footsteps, FootWithoutAFootstepComponentSaysSoAndStops) {
    eng::Log::Capture log;
    eng::GameObject& foot = engine->createObject("StrayFoot");
    foot.addComponent<eng::SphereCollider>();
    foot.addComponent<game::FootStepTrigger>();
    frames(1);
    EXPECT_FALSE(foot.activeSelf());
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("StrayFoot"), std::string::npos);
    EXPECT_NE(lines.back().find("footstep component was not found"), std::string::npos);
}

TEST_F(Footsteps, AFootComingDownOnAFloorStepsThroughPhysics) {
    // At this height the bottoms of the feet are 1 m above the floor, so the first frames must
    // stay silent.
    Walker w = walker({0, 1, 0});
    game::AudioSurface& stone = surface("Stone", {"Stone"}, 2);
    w.steps->customSurfaces = {asTemplate(stone)};
    eng::GameObject& floor = floorWith({"Stone"});
    floor.transform().setPosition({0, -0.5f, 0}); // top face at y = 0
    frames(2);
    EXPECT_TRUE(w.left->trigger()->isTrigger) << "the kit makes feet trigger volumes";
    EXPECT_TRUE(heard.empty());
    // The feet's bottoms are now at y = -0.05, so both spheres reach into the floor and physics
    // reports the contacts itself.
    w.hero->transform().setPosition({0, -0.05f, 0});
    frames(3);
    listen();
    // Both feet land in the same step; each foot plays once.
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(Footsteps, StridingFeetStepOncePerStrideAlternatingAndStopWhenStanding) {
    Walker w = walker({0, 0, 0});
    for (auto* f : {w.left, w.right}) {
        eng::Vec3 p = f->transform().localPosition();
        // Lowered from 0.1 to 0.08 with a radius of 0.1, a foot in this position reaches 0.02 into
        // the floor, a clear overlap instead of a bare touch.
        f->transform().setLocalPosition({p.x, 0.08f, p.z});
    }
    auto* stride = w.hero->addComponent<eng::StrideFeet>();
    stride->leftFoot.reset(&w.left->gameObject());
    stride->rightFoot.reset(&w.right->gameObject());
    game::AudioSurface& stone = surface("Stone", {"Stone"}, 3, 0.1f);
    w.steps->customSurfaces = {asTemplate(stone)};
    eng::GameObject& floor = floorWith({"Stone"});
    floor.transform().setPosition({0, -0.5f, 0});
    // The usual floor ends 5 m from its centre, and the walk below is 7 m long.
    floor.getComponent<eng::BoxCollider>()->size = {40, 1, 40};
    // The fixed step equals the frame time used below, so physics keeps pace with the movement
    // frame by frame.
    engine->setFixedDeltaTime(0.02f);
    frames(3, 0.02f);
    listen();
    // These first contacts are not strides, so they are subtracted from the count.
    std::size_t landing = heard.size(); // both feet touch down at the start
    // 7 m at 3.5 m/s: ten strides of 0.7 m.
    for (int i = 0; i < 100; ++i) {
        w.hero->transform().translate({0, 0, 0.07f});
        frames(1, 0.02f);
        // Clips last 0.1 s here, so listening after every frame catches each voice while it plays.
        listen();
    }
    std::size_t walked = heard.size() - landing;
    // One step either way is allowed, since the walk can begin or end partway through a stride.
    EXPECT_GE(walked, 9u);
    EXPECT_LE(walked, 11u);
    // One second of standing. A foot that kept triggering while at rest would add more than the
    // single landing allowed below.
    frames(50, 0.02f);
    listen();
    EXPECT_LE(heard.size() - landing, walked + 1) << "standing still: at most the last foot lands";
}

// Adds particle templates to the footstep rig. Dust names no mark, while DustMark names Mark as
// the object to lay on the ground. Their stepLayer of 1 is a bit mask that takes in layer 0 alone.
class StepMarks : public Footsteps {
protected:
    // The engine already exists here, so the files need just be present before rig asks for a
    // prototype. They stay in the test's folder when the engine is replaced.
    void SetUp() override {
        writeTemplate("Dust", R"({"name": "Dust", "components": [
            {"type": "InstantiateStepMark", "stepLayer": 1, "timeToDestroy": 2}]})");
        writeTemplate("DustMark", R"({"name": "DustMark", "components": [
            {"type": "InstantiateStepMark", "stepMark": "Mark", "stepLayer": 1,
             "timeToDestroy": 2}]})");
        writeTemplate("Mark", R"({"name": "Mark"})");
    }
    // Both point into the current engine, so rig must run again after a replacement and before
    // either is used.
    Walker w;
    eng::GameObject* floor = nullptr;
    void rig(const std::string& particle, int floorLayer) {
        w = walker();
        // The clip lasts 10 s, longer than the 4 s that the longest wait takes, so the end of the
        // sound plays no part in what disappears.
        game::AudioSurface& stone = surface("Stone", {"Stone"}, 1, 10);
        stone.particleObject = tmpl(particle);
        w.steps->customSurfaces = {asTemplate(stone)};
        floor = &floorWith({"Stone"});
        floor->layer = floorLayer;
        floor->transform().setPosition({0, -0.5f, 0});
        frames(1);
    }
};

TEST_F(StepMarks, WithoutAMarkTheParticleCopyGoesAfterTimeToDestroyOnlyWhenGroundIsHit) {
    rig("Dust", 0);
    step(w.left, *floor);
    ASSERT_EQ(countNamed("Dust"), 1);
    // 1.9 s have passed, just under timeToDestroy. The next two frames make it 2.1 s.
    frames(19, 0.1f);
    EXPECT_EQ(countNamed("Dust"), 1);
    frames(2, 0.1f);
    EXPECT_EQ(countNamed("Dust"), 0);

    engine = makeEngine();
    rig("Dust", 8); // ground on a layer outside stepLayer: the ray misses
    step(w.left, *floor);
    // 4 s is twice timeToDestroy: without a ground hit the copy's removal is never scheduled.
    frames(40, 0.1f);
    EXPECT_EQ(countNamed("Dust"), 1);
}

TEST_F(StepMarks, MarkLiesOnTheGroundAlignedToItsNormalAndGoesAfterTimeToDestroy) {
    rig("DustMark", 0);
    // A foot tilted forward on flat ground: the mark keeps its yaw, lies flat.
    w.left->transform().setRotation(eng::Quat::euler(20, 30, 0));
    step(w.left, *floor);
    eng::GameObject* mark = engine->find("Mark");
    ASSERT_NE(mark, nullptr);
    // The floor's top face is at y = 0, below the foot's centre, so the mark takes the height of
    // the hit and not of the foot.
    EXPECT_NEAR(mark->transform().position().y, 0, 1e-3f);
    EXPECT_NEAR(mark->transform().up().y, 1, 1e-4f);
    Vec3 fwd = mark->transform().forward();
    EXPECT_NEAR(fwd.x, std::sin(30 * eng::kDeg2Rad), 1e-4f);
    EXPECT_NEAR(fwd.z, std::cos(30 * eng::kDeg2Rad), 1e-4f);
    frames(21, 0.1f);
    EXPECT_EQ(countNamed("Mark"), 0);
    EXPECT_EQ(countNamed("DustMark"), 1) << "the particle copy is left to its template";
}

} // namespace
