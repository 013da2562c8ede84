// The hero's skinned model under the fighter's animator: its skeleton maps
// onto the humanoid bones, the generated clips play on it, and bone objects
// (the sword hand, the feet) follow the skeleton.
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/kit/skinned_body.h"
#include "platform/render/model.h"

#include <gtest/gtest.h>

using namespace eng;

namespace {

class SkinnedBody : public ::testing::Test {
protected:
    Engine engine{loadProject(GAME_SOURCE_DIR "/scenes")};
    GameObject* body = nullptr;
    Animator* anim = nullptr;
    GameObject* hand = nullptr;
    GameObject* foot = nullptr;

    // The model and the bone objects are in place before the animator gets its controller. The
    // hand hangs under a spine object while the foot hangs straight from the body. The zero-length
    // frame sets things going without moving any clip on.
    void SetUp() override {
        body = &engine.createObject("Hero");
        auto* r = body->addComponent<ModelRenderer>();
        r->model = loadModel(engine.project().scenesDir, "models/hero.glb");
        GameObject& spine = engine.createObject("Spine", body);
        hand = &engine.createObject("RightHand", &spine);
        foot = &engine.createObject("LeftFoot", body);
        anim = body->addComponent<Animator>();
        anim->controller = {"MeleeFighter", AnimatorController::load(engine, "MeleeFighter")};
        engine.runFrame(0);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(1 / 60.f);
    }
};

TEST_F(SkinnedBody, TheSkeletonMapsOntoTheHumanoidBonesAndEveryClipIsThere) {
    const Skeleton* sk = anim->skeleton();
    ASSERT_NE(sk, nullptr);
    EXPECT_GE(sk->size(), 15u);
    for (const auto& [bone, name] : EnumNames<HumanBodyBones>::list()) {
        if (bone == HumanBodyBones::UpperChest) continue; // optional in a humanoid
        EXPECT_GE(sk->find(name), 0) << name;
    }
    for (const char* clip : {"Idle",   "Walk",     "Run", "Sprint", "Jump",    "Fall",    "Land",
                             "Crouch", "Roll",     "Aim", "Shoot",  "Attack1", "Attack2", "Attack3",
                             "Block",  "BlockHit", "Hit", "Death",  "Climb",   "PickUp"})
        EXPECT_NE(anim->clipSet()->find(clip), nullptr) << clip;
    // The three are Spine, RightHand and LeftFoot, the objects SetUp made with bone names.
    EXPECT_EQ(anim->drivenBoneCount(), 3u);
    // The state lasts as long as its clip.
    EXPECT_NEAR(anim->getCurrentAnimatorStateInfo(0).length, 2.0f, 1e-3f); // Idle
}

TEST_F(SkinnedBody, TheSwordHandFollowsTheSwingAndTheFeetTheWalk) {
    // The rest position is taken from the idle pose after a few frames, before the trigger is set.
    frames(5);
    Vec3 handAtRest = hand->transform().position();
    anim->setInteger("Swing", 0);
    anim->setTrigger("MeleeAttack");
    frames(1);
    ASSERT_EQ(anim->getCurrentAnimatorStateInfo(0).name, "Attack1");
    // The largest distance is kept because the hand may be back near its rest by the end of the 40
    // frames, about 0.67 s.
    float furthest = 0;
    for (int i = 0; i < 40; ++i) {
        frames(1);
        furthest = std::max(furthest, distance(hand->transform().position(), handAtRest));
    }
    EXPECT_GT(furthest, 0.4f) << "the hand hardly moved in a swing";

    anim->setFloat("Speed", 1.5f); // walking
    // A second passes unmeasured, so the change from swing to walk does not count towards the
    // foot's range.
    frames(60);
    // Both start outside the heights expected of a foot, so the first sample replaces them.
    float low = 10, high = -10;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        float y = foot->transform().position().y;
        low = std::min(low, y);
        high = std::max(high, y);
    }
    EXPECT_GT(high - low, 0.08f) << "the foot never left the ground";
    // The range alone would also pass for a body walking in mid-air, so the lowest point must be
    // near the ground too.
    EXPECT_LT(low, 0.15f);
}

TEST_F(SkinnedBody, ADrawnBodyHandsItsPoseToTheModel) {
    auto* r = body->getComponent<ModelRenderer>();
    EXPECT_TRUE(r->animatedNodes.empty()); // headless: nothing drawn, nothing handed over
    // Asks for the whole pose although nothing is drawn; without it the list stays empty, as
    // checked just above.
    anim->setFullPose(true);
    frames(2);
    ASSERT_EQ(r->animatedNodes.size(), r->model->nodes.size());
    std::vector<Mat4> skin;
    r->skinMatrices(0, skin);
    ASSERT_FALSE(skin.empty());
    // The hand joint sits where the bone object is.
    int node = r->model->findNode("RightHand");
    ASSERT_GE(node, 0);
    Vec3 p = r->nodeWorld(node).transformPoint({});
    // The node's position is relative to the model, the hand's is in the world, so the hand is
    // brought into the body's space before the two are compared.
    Vec3 want = body->transform().inverseTransformPoint(hand->transform().position());
    EXPECT_NEAR(distance(p, want), 0, 1e-3f);
}

} // namespace
