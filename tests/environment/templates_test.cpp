// The environment's templates as the levels use them: they load, a door
// opens for the hero walking through, the dummy falls with a thud and gets
// up, and grass leaves footprints.
#include "character/ragdoll_standalone.h"
#include "character/sprite_health.h"
#include "environment/doors.h"
#include "environment/footsteps.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/kit/footstep.h"
#include "platform/kit/ragdoll.h"
#include "platform/physics/physics.h"
#include "platform/render/model.h"
#include "platform/render/renderer.h"
#include "platform/ui/widgets.h"
#include "support/scene_queries.h"

#include <gtest/gtest.h>

namespace {

using eng::Vec3;

// Loads the real project and plays its templates in short scenes, so a fault in the template data
// shows up here as well as one in the code. A test instantiates what it needs, moves a hero or
// sends a hit, runs frames and reads the result from components, the drawn model or the scene's
// roots. The fixture's helpers share one engine, built anew for each test; the tests outside the
// fixture build their own. The props are checked without running a frame, by comparing collider
// corners with the model's bounds.
class EnvTemplates : public ::testing::Test {
protected:
    eng::Engine engine{eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes")};
    eng::TemplateRef tmpl(const std::string& name) {
        return eng::TemplateRef{name, &engine.templatePrototype(name)};
    }
    void frames(int n, float dt = 0.02f) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(dt);
    }
    eng::GameObject& floor(const std::string& material = "") {
        eng::GameObject& f = engine.createObject("Floor");
        f.transform().setPosition({0, -0.5f, 0});
        f.addComponent<eng::BoxCollider>()->size = {40, 1, 40};
        eng::Material m;
        m.name = material;
        f.addComponent<eng::MeshRenderer>()->materials.push_back(m);
        return f;
    }
    int count(const std::string& name) const { return testing_support::countNamed(engine, name); }
};

TEST_F(EnvTemplates, EveryTemplateLoadsAndTheSurfacesCarryTheirClips) {
    for (const char* name :
         {"SurfaceStone", "SurfaceGrass", "SurfaceWood", "StepDust", "StepMark", "Door",
          "CameraZone", "ActionStepUp", "ActionClimbUp", "RagdollBody", "FloatingHealthBar"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(engine.instantiate(tmpl(name), {}, {}));
    }
    for (const char* name : {"SurfaceStone", "SurfaceGrass", "SurfaceWood"}) {
        auto* s = engine.templatePrototype(name).getComponent<game::AudioSurface>();
        ASSERT_NE(s, nullptr) << name;
        ASSERT_EQ(s->audioClips.size(), 3u) << name;
        for (const auto& c : s->audioClips)
            EXPECT_GT(c->length(), 0.1f) << name;
    }
    EXPECT_TRUE(engine.templatePrototype("SurfaceGrass")
                    .getComponent<game::AudioSurface>()
                    ->particleObject);
}

// The hero starts at z -6 and ends at z 6 after 150 steps of 0.08, passing the door at 0. His body
// is kinematic and moved by its transform, so no physics push can slow him.
TEST_F(EnvTemplates, DoorSwingsAwayFromTheHeroWalkingThroughAndClosesBehindHim) {
    engine.instantiate(tmpl("Door"), {0, 0, 0}, {});
    eng::GameObject& hero = engine.createObject("Hero");
    hero.tag = "Player";
    hero.transform().setPosition({0, 0, -6});
    auto* rb = hero.addComponent<eng::Rigidbody>();
    rb->isKinematic = true;
    hero.addComponent<eng::CapsuleCollider>()->center = {0, 1, 0};
    frames(1);
    auto* door = engine.find("Door")->getComponent<game::SimpleDoor>();
    float widest = 0;
    for (int i = 0; i < 150; ++i) { // 12 m at 4 m/s
        hero.transform().translate({0, 0, 0.08f});
        frames(1);
        // The angle is negative on this side, so the widest opening is the smallest value seen.
        widest = std::min(widest, door->leafAngle());
    }
    EXPECT_EQ(widest, -90) << "from behind it opens to the negative side";
    // The hero now stands 6 m beyond the door, which leaves it 3 s to close completely.
    frames(150);
    EXPECT_EQ(door->leafAngle(), 0);
    EXPECT_FALSE(door->isOpen);
}

TEST_F(EnvTemplates, DummyFallsWithAThudGetsUpAndShowsItsHealth) {
    floor();
    // Whole poses reach the model, as when the window draws it.
    engine.systemOrCreate<eng::AnimatorSystem>().fullPoses = true;
    eng::GameObject* dummy = engine.instantiate(tmpl("RagdollBody"), {}, {});
    frames(2);
    {
        auto* look = dummy->getComponent<eng::ModelRenderer>();
        ASSERT_TRUE(look && look->model);
        const int head = look->model->findNode("Head");
        // The bind pose gives the standing height; the animation may move the head by less than 3
        // cm from it.
        EXPECT_NEAR(look->nodeWorld(head).transformPoint({}).y,
                    look->model->bindWorld[head].transformPoint({}).y, 0.03f)
            << "standing (breathing) before any hit";
    }
    auto* body = dummy->getComponent<game::RagdollStandalone>();
    auto* bar = dummy->find("HealthBar")->getComponent<game::SpriteHealth>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->healthSlider->maxValue, 150);

    eng::Damage d;
    d.value = 40;
    d.activeRagdoll = true;
    dummy->sendMessage("TakeDamage", d);
    frames(2);
    EXPECT_TRUE(body->ragdolled());
    // 150 - 40 = 110, so enough health is left for the dummy to get up later.
    EXPECT_EQ(bar->healthSlider->value(), 110);
    auto* ragdoll = dummy->getComponent<eng::Ragdoll>();
    auto* look = dummy->getComponent<eng::ModelRenderer>();
    ASSERT_TRUE(look && look->model);
    const int head = look->model->findNode("Head");
    const float standing = look->model->bindWorld[head].transformPoint({}).y;
    // Read two frames after the hit, when the limb has barely moved, so it serves as the starting
    // height.
    const float headLimbStart = dummy->find("Head")->transform().position().y;
    frames(100);
    EXPECT_GT(ragdoll->soundsPlayed(), 0) << "limbs hit the floor";
    // The drawn dummy slumps with its limbs: its head joint drops as the head limb does.
    const float limbDrop = headLimbStart - dummy->find("Head")->transform().position().y;
    // The limb object and the drawn joint are read from different places, so equal drops show that
    // the pose is passed from one to the other.
    const float jointDrop = standing - look->nodeWorld(head).transformPoint({}).y;
    EXPECT_GT(limbDrop, 0.1f);
    EXPECT_NEAR(jointDrop, limbDrop, 0.03f);
    // Another 8 s at 0.02 s a frame must cover the rest of the fall, the lying and the blend back
    // to standing.
    frames(400);
    EXPECT_NEAR(look->nodeWorld(head).transformPoint({}).y, standing, 0.05f) << "up again";
    EXPECT_EQ(ragdoll->phase(), eng::Ragdoll::Phase::Animated);
    EXPECT_FALSE(body->ragdolled());
}

TEST(EnvSurfaces, GrassLeavesFootprintsWhereStoneDoesNot) {
    for (const char* material : {"Grass", "Stone"}) {
        SCOPED_TRACE(material);
        // A new engine for each material keeps the prints and sounds of one floor out of the
        // other's count.
        eng::Engine engine{eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes")};
        auto tmpl = [&](const char* n) {
            return eng::TemplateComponent<eng::FootStepSurface>{
                eng::TemplateRef{n, &engine.templatePrototype(n)}};
        };
        eng::GameObject& f = engine.createObject("Floor");
        f.transform().setPosition({0, -0.5f, 0});
        f.addComponent<eng::BoxCollider>()->size = {40, 1, 40};
        eng::Material m;
        // The name is all that tells the two floors apart; nothing else in the material is set.
        m.name = material;
        f.addComponent<eng::MeshRenderer>()->materials.push_back(m);

        eng::GameObject& hero = engine.createObject("Hero");
        auto* rb = hero.addComponent<eng::Rigidbody>();
        rb->isKinematic = true;
        auto* steps = hero.addComponent<eng::FootStep>();
        // Stone is not among the custom surfaces, so a stone floor falls back on the default,
        // while grass has an entry of its own.
        steps->defaultSurface = tmpl("SurfaceStone");
        steps->customSurfaces = {tmpl("SurfaceGrass"), tmpl("SurfaceWood")};
        auto* stride = hero.addComponent<eng::StrideFeet>();
        for (auto [name, x] : {std::pair{"LeftFoot", -0.15f}, std::pair{"RightFoot", 0.15f}}) {
            eng::GameObject& foot = engine.createObject(name, &hero);
            // The foot's sphere reaches down to 0.08 - 0.1 = -0.02, so a lowered foot dips 2 cm
            // into the floor at y 0 and makes contact.
            foot.transform().setLocalPosition({x, 0.08f, 0});
            foot.addComponent<eng::SphereCollider>()->radius = 0.1f;
            auto* t = foot.addComponent<game::FootStepTrigger>();
            (x < 0 ? steps->leftFootTrigger : steps->rightFootTrigger).reset(t);
            (x < 0 ? stride->leftFoot : stride->rightFoot).reset(&foot);
        }
        for (int i = 0; i < 60; ++i) { // 4.2 m: six strides
            hero.transform().translate({0, 0, 0.07f});
            engine.runFrame(0.02f);
        }
        int marks = 0, heard = 0;
        // Prints and step sounds are separate objects at the top of the scene, so looking through
        // the roots is enough. Each name comparison adds 1 or 0.
        for (const auto& r : engine.roots()) {
            marks += r->name == "StepMark";
            heard += r->name == "audioObject";
        }
        EXPECT_GT(heard, 0) << "steps are heard on every surface";
        if (std::string(material) == "Grass") {
            EXPECT_GT(marks, 3);
        } else {
            EXPECT_EQ(marks, 0);
        }
    }
}

} // namespace

namespace {

// Each prop's colliders stand where its model is drawn: the box around the
// colliders and the model's bounds agree within a few centimetres.
TEST(PropTemplates, CollidersMatchTheirModels) {
    eng::Engine engine{eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes")};
    for (const char* name :
         {"PropCrate", "PropBarrel", "PropPillar", "PropWall", "PropCover", "PropRamp"}) {
        SCOPED_TRACE(name);
        // No position is given, and the world corners are later compared with the model's own
        // untransformed bounds, which fits a prop standing at the origin without rotation or
        // scale.
        eng::GameObject& prop = engine.instantiate(engine.templatePrototype(name));
        auto* look = prop.getComponent<eng::ModelRenderer>();
        ASSERT_TRUE(look && look->model);
        constexpr float inf = 1e9f;
        // Starts inside out so that the first corner replaces every value; a prop with no collider
        // would keep these numbers and fail.
        Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        std::vector<eng::GameObject*> todo{&prop};
        while (!todo.empty()) {
            eng::GameObject* o = todo.back();
            todo.pop_back();
            for (const auto& ch : o->children())
                todo.push_back(ch.get());
            auto* col = o->getComponent<eng::Collider>();
            // The children were queued above, so an object without a collider still has its
            // subtree checked.
            if (!col) continue;
            auto s = col->shapeDesc();
            // Other shapes are treated as the box around an upright one, with the radius on x and
            // z and half the height on y.
            Vec3 half = s.shape == eng::Collider::Shape::Box
                            ? s.size * 0.5f
                            : Vec3{s.radius, s.height * 0.5f, s.radius};
            // The three bits of k choose the signs: k = 5 has bits 0 and 2 set and gives +x, -y,
            // +z. All eight corners are needed because a rotated collider can have its extreme at
            // any of them.
            for (int k = 0; k < 8; ++k) {
                Vec3 c{k & 1 ? half.x : -half.x, k & 2 ? half.y : -half.y,
                       k & 4 ? half.z : -half.z};
                Vec3 w = o->transform().transformPoint(s.center + c);
                lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
                hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
            }
        }
        const auto& b = look->model->bounds;
        for (int axis = 0; axis < 3; ++axis) {
            auto get = [axis](Vec3 v) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
            EXPECT_NEAR(get(lo), get(b.min()), 0.1f) << "axis " << axis;
            EXPECT_NEAR(get(hi), get(b.max()), 0.1f) << "axis " << axis;
        }
    }
}

} // namespace
