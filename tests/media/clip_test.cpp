// Clip sampling, baking, cross-fades, blends and layers of the animator's poses.
#include "platform/anim/animator.h"
#include "platform/core/fields.h"
#include "support/rig.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using eng::Quat;
using eng::Vec3;

namespace {

float yawOf(Quat q) {
    Vec3 f = q * Vec3::forward();
    return std::atan2(f.x, f.z) * eng::kRad2Deg;
}

// One joint moving from x 0 to 2 and turning from 0 to 90 degrees over 1 s;
// the second rotation key is stored negated (the same rotation on the far
// hemisphere), which a naive lerp would send the long way round.
eng::AnimationClip probeClip() {
    eng::AnimationClip c;
    c.name = "probe";
    c.duration = 1;
    eng::JointTrack t;
    t.joint = "Hips";
    t.translationTimes = {0, 1};
    t.translations = {{0, 0, 0}, {2, 0, 0}};
    Quat q90 = Quat::angleAxis(90, Vec3::up());
    t.rotationTimes = {0, 1};
    t.rotations = {Quat::identity(), {-q90.x, -q90.y, -q90.z, -q90.w}};
    c.tracks.push_back(t);
    return c;
}

TEST(ClipSampling, InterpolatesWrapsAndHoldsTheEnds) {
    const eng::AnimationClip clip = probeClip();
    auto sk = rig::smallSkeleton();
    const eng::BakedClip baked(clip, *sk);
    struct Case {
        const char* what;
        float time;
        bool loop;
        float x, yaw;
    } cases[] = {
        {"start", 0, false, 0, 0},
        {"halfway, shorter arc", 0.5f, false, 1, 45},
        {"a quarter", 0.25f, false, 0.5f, 22.5f},
        {"before the start holds the first key", -0.3f, false, 0, 0},
        {"past the end holds the last key", 1.7f, false, 2, 90},
        {"the end itself", 1, false, 2, 90},
        {"a loop wraps past the end", 1.25f, true, 0.5f, 22.5f},
        {"a loop wraps before the start", -0.25f, true, 1.5f, 67.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float t = clip.wrap(c.time, c.loop);
        Vec3 p = eng::AnimationClip::sampleTranslation(clip.tracks[0], t, {});
        Quat q = eng::AnimationClip::sampleRotation(clip.tracks[0], t, {});
        EXPECT_NEAR(p.x, c.x, 1e-4f);
        EXPECT_NEAR(yawOf(q), c.yaw, 0.05f);
        // The baked clip shows the same pose (its frames are denser than the keys).
        std::vector<eng::JointPose> pose(sk->size());
        baked.sample(c.time, c.loop, pose.data());
        EXPECT_NEAR(pose[0].t.x, c.x, 1e-3f);
        EXPECT_NEAR(yawOf(pose[0].r), c.yaw, 0.2f);
        // Joints the clip leaves alone keep their rest pose.
        EXPECT_EQ(pose[1].t, sk->rest[1].t);
    }
}

// A six-joint chain (two blocks of four, the second half padding) with clips
// that move and turn every joint by different amounts, one the long way round.
std::shared_ptr<eng::Skeleton> chainSkeleton() {
    auto s = std::make_shared<eng::Skeleton>();
    s->name = "chain";
    for (int i = 0; i < 6; ++i) {
        s->joints.push_back("J" + std::to_string(i));
        s->parents.push_back(i - 1);
        s->rest.push_back({{0.1f * static_cast<float>(i), 0.3f, 0}, {}});
    }
    return s;
}

eng::AnimationClip chainClip(const std::string& name, float seconds, float turn) {
    eng::AnimationClip c;
    c.name = name;
    c.duration = seconds;
    for (int i = 0; i < 6; ++i) {
        eng::JointTrack t;
        t.joint = "J" + std::to_string(i);
        float f = static_cast<float>(i + 1);
        t.translationTimes = {0, seconds * 0.4f, seconds};
        t.translations = {{0, 0.3f, 0}, {0.05f * f, 0.2f, -0.1f * f}, {0, 0.3f * f, 0.02f}};
        t.rotationTimes = {0, seconds * 0.5f, seconds};
        Quat far = Quat::angleAxis(turn * f, Vec3{0.3f, 1, 0.2f}.normalized());
        t.rotations = {Quat::angleAxis(-10 * f, Vec3::right()),
                       {-far.x, -far.y, -far.z, -far.w},
                       Quat::angleAxis(35 * f, Vec3::forward())};
        c.tracks.push_back(std::move(t));
    }
    return c;
}

// Poses sampled four joints at a time give the joint-by-joint results: one
// clip to the bit; two clips mixed are normalised once instead of per clip,
// so their rotations agree to a hundredth of a degree (these joints turn
// several hundred degrees a second).
TEST(ClipSampling, PosesByComponentMatchPosesByJoint) {
    auto sk = chainSkeleton();
    const eng::BakedClip a(chainClip("a", 1.3f, 40), *sk);
    const eng::BakedClip b(chainClip("b", 0.7f, -25), *sk);
    // A pose to blend into that is neither rest nor either clip.
    eng::Pose start(sk->size());
    a.sample(0.9f, true, start.data());
    const std::vector<unsigned char> upper = {0, 0, 1, 1, 1, 0};
    const eng::JointLanes lanes = eng::jointLanes(upper, 8);
    struct Case {
        const char* what;
        float ta, tb;
        bool loop;
        float k, w;
        bool masked;
    } cases[] = {
        {"on a baked frame", 0.5f, 0.2f, false, 0.5f, 1, false},
        {"between frames", 0.4071f, 0.3337f, false, 0.3f, 1, false},
        {"weighted into a pose", 0.611f, 0.129f, true, 0.75f, 0.4f, false},
        {"looped past the end", 2.05f, 1.91f, true, 0.2f, 0.65f, false},
        {"held past the end", 2.05f, 1.91f, false, 1, 1, false},
        {"masked joints only", 0.777f, 0.05f, true, 0.5f, 0.3f, true},
        {"the mix leaning on the first clip", 0.013f, 0.66f, false, 0.01f, 1, true},
    };
    auto same = [&](const eng::Pose& want, const eng::SoaPose& got, const char* part,
                    float degrees) {
        for (std::size_t j = 0; j < want.size(); ++j) {
            eng::JointPose g = got.get(j);
            EXPECT_TRUE(g.t == want[j].t) << part << ", joint " << j;
            if (degrees == 0) {
                EXPECT_TRUE(g.r == want[j].r) << part << ", joint " << j;
            } else {
                // The angle between them from the chord of the nearer sign, in
                // double (a float acos of a dot near 1 is coarser than this).
                double s = eng::dot(g.r, want[j].r) < 0 ? -1 : 1;
                double cx = g.r.x - s * want[j].r.x, cy = g.r.y - s * want[j].r.y,
                       cz = g.r.z - s * want[j].r.z, cw = g.r.w - s * want[j].r.w;
                double chord = std::sqrt(cx * cx + cy * cy + cz * cz + cw * cw);
                double apart = 4 * std::asin(std::min(1.0, chord / 2)) * 180 / 3.14159265358979;
                EXPECT_LT(apart, degrees) << part << ", joint " << j;
                EXPECT_NEAR(g.r.x * g.r.x + g.r.y * g.r.y + g.r.z * g.r.z + g.r.w * g.r.w, 1, 1e-5f)
                    << part << ", joint " << j;
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char>* mask = c.masked ? &upper : nullptr;
        const eng::JointLanes* l = c.masked ? &lanes : nullptr;
        // One clip.
        eng::Pose want = start;
        a.sampleBlend(c.ta, c.loop, c.w, want.data(), mask);
        eng::SoaPose got;
        got.reset(start);
        a.sampleBlend(c.ta, c.loop, c.w, got, l);
        same(want, got, "one clip", 0);
        // Two clips mixed by k, then blended in by w.
        want = start;
        eng::Pose mix = start;
        a.sampleBlend(c.ta, c.loop, 1, mix.data(), mask);
        b.sampleBlend(c.tb, c.loop, c.k, mix.data(), mask);
        for (std::size_t j = 0; j < want.size(); ++j)
            if (!mask || (*mask)[j]) want[j] = c.w >= 1 ? mix[j] : eng::blend(want[j], mix[j], c.w);
        got.reset(start);
        eng::BakedClip::sampleMix(a, c.ta, b, c.tb, c.loop, c.k, c.w, got, l);
        same(want, got, "two clips", 0.02f);
    }
}

// A looping clip shows at any playback time what it shows at the remainder
// of that time by its length, to the bit: long-running loops, times on and
// next to whole passes, and times too large or negative for the quick path.
TEST(ClipSampling, LoopedTimesShowTheRemainderOfTheClipsLength) {
    auto sk = chainSkeleton();
    const float length = 1.3f;
    const eng::BakedClip clip(chainClip("a", length, 40), *sk);
    const float times[] = {0,         0.61f,      length,        std::nextafter(length, 2.0f),
                           2.05f,     3 * length, 7.5f * length, 1000.37f,
                           123456.7f, 4.1e8f,     -0.4f,         -3 * length};
    for (float t : times) {
        SCOPED_TRACE(t);
        float rem = std::fmod(t, length);
        if (rem < 0) rem += length;
        eng::Pose looped(sk->size()), held(sk->size());
        clip.sample(t, true, looped.data());
        clip.sample(rem, false, held.data());
        for (std::size_t j = 0; j < sk->size(); ++j)
            EXPECT_TRUE(looped[j].t == held[j].t && looped[j].r == held[j].r) << "joint " << j;
    }
}

// Joints are composed to model space component by component, and headless
// bodies of one rig and bone set four at a time side by side; each body's
// pose must be the joint-by-joint composition of its own local pose, to the
// bit: a drawn body (every joint) and headless ones (their bones' chains
// only), in full and partial batches with other bone sets between them.
TEST(ClipSampling, ModelPoseIsTheJointByJointCompositionExactly) {
    struct Body {
        const char* bones; // objects under the body, "J1/J3": J3 under J1
        std::size_t kept;  // joints J0 … kept-1 are current
        eng::Animator* anim = nullptr;
    };
    Body bodies[] = {{"", 6},   {"J3", 4}, {"J5", 6}, {"J3", 4}, {"J1/J3", 4}, {"J3", 4},
                     {"J3", 4}, {"J3", 4}, {"J5", 6}, {"J3", 4}, {"J1/J3", 4}, {"J3", 4}};
    eng::Engine engine;
    auto sk = chainSkeleton();
    auto clips = eng::bakeClips(sk, {chainClip("a", 1.3f, 40)});
    auto ctl = eng::AnimatorController::parse(
        engine, eng::Json::parse(R"({"states": [{"name": "S", "clip": "a", "loop": true}]})"),
        "pose.json", "pose");
    for (std::size_t i = 0; i < std::size(bodies); ++i) {
        eng::GameObject& o = engine.createObject("Body" + std::to_string(i));
        eng::GameObject* under = &o;
        for (std::string_view path = bodies[i].bones; !path.empty();) {
            auto cut = path.find('/');
            under = &engine.createObject(std::string(path.substr(0, cut)), under);
            path = cut == std::string_view::npos ? "" : path.substr(cut + 1);
        }
        auto* anim = o.addComponent<eng::Animator>();
        anim->setController(ctl);
        anim->setFullPose(*bodies[i].bones == 0);
        anim->speed = 1 + 0.37f * static_cast<float>(i); // every body at its own time
        anim->setClipSet(clips);
        bodies[i].anim = anim;
    }
    engine.runFrame(0);
    for (float dt : {0.137f, 0.29f, 0.5f, 0.0071f}) {
        engine.runFrame(dt);
        for (std::size_t b = 0; b < std::size(bodies); ++b) {
            SCOPED_TRACE("body " + std::to_string(b) + " (" + bodies[b].bones + ")");
            const eng::Animator& anim = *bodies[b].anim;
            // The bone objects first: they are placed before the pose is read.
            std::string name = "Body" + std::to_string(b);
            const eng::Pose& local = anim.localPose();
            std::vector<eng::JointXform> want(sk->size());
            eng::modelSpace(*sk, local.data(), want.data());
            if (std::string_view(bodies[b].bones) == "J1/J3") {
                Vec3 upper = engine.find(name + "/J1")->transform().localPosition();
                Vec3 lower = engine.find(name + "/J1/J3")->transform().localPosition();
                EXPECT_TRUE(upper == want[1].p);
                EXPECT_TRUE(lower == want[1].q.conjugate() * (want[3].p - want[1].p));
            } else if (*bodies[b].bones) {
                Vec3 bone = engine.find(name + "/" + bodies[b].bones)->transform().localPosition();
                EXPECT_TRUE(bone == want[bodies[b].kept - 1].p);
            }
            for (std::size_t j = 0; j < bodies[b].kept; ++j) {
                const eng::JointXform& got = anim.modelPose()[j];
                EXPECT_TRUE(got.p == want[j].p && got.q == want[j].q) << "joint " << j;
            }
        }
    }
}

// Reads another body's model pose from a state callback, in the middle of
// the animation pass.
class ReadsOtherPose : public eng::StateMachineBehaviour {
public:
    static inline const eng::Animator* other = nullptr;
    static inline std::vector<eng::JointXform> seen;
    void OnStateUpdate(eng::Animator&, const eng::AnimatorStateInfo&, int) override {
        if (other) seen = other->modelPose();
    }
};
GAME_STATE_BEHAVIOUR(ReadsOtherPose) {}

// A pose still waiting to be composed with others is composed when asked for:
// a body stepped later in the same pass sees the first body's current pose.
TEST(ClipSampling, APoseReadDuringThePassIsCurrent) {
    eng::Engine engine;
    auto sk = chainSkeleton();
    auto clips = eng::bakeClips(sk, {chainClip("a", 1.3f, 40)});
    auto addBody = [&](const char* name, const char* controller) {
        eng::GameObject& o = engine.createObject(name);
        engine.createObject("J3", &o);
        auto* anim = o.addComponent<eng::Animator>();
        anim->setController(eng::AnimatorController::parse(engine, eng::Json::parse(controller),
                                                           "pose.json", name));
        anim->setClipSet(clips);
        return anim;
    };
    const eng::Animator* first =
        addBody("First", R"({"states": [{"name": "S", "clip": "a", "loop": true}]})");
    addBody("Reader", R"({"states": [{"name": "S", "clip": "a", "loop": true,
                                      "behaviours": [{"type": "ReadsOtherPose"}]}]})");
    ReadsOtherPose::other = first;
    engine.runFrame(0);
    engine.runFrame(0.3f);
    ReadsOtherPose::other = nullptr;
    std::vector<eng::JointXform> want(sk->size());
    eng::modelSpace(*sk, first->localPose().data(), want.data());
    ASSERT_EQ(ReadsOtherPose::seen.size(), sk->size());
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_TRUE(ReadsOtherPose::seen[j].p == want[j].p &&
                    ReadsOtherPose::seen[j].q == want[j].q)
            << "joint " << j;
}

TEST(ClipSampling, BadClipsAndSkeletonsAreNamed) {
    eng::AnimationClip c = probeClip();
    EXPECT_EQ(c.check(), "");
    c.tracks[0].rotationTimes = {0.5f, 0.2f};
    EXPECT_NE(c.check().find("ascending"), std::string::npos);
    c = probeClip();
    c.tracks[0].translations.pop_back();
    EXPECT_NE(c.check().find("differ"), std::string::npos);
    c = probeClip();
    c.duration = 0;
    EXPECT_NE(c.check().find("no length"), std::string::npos);
    auto sk = rig::smallSkeleton();
    EXPECT_EQ(sk->check(), "");
    sk->parents[1] = 2;
    EXPECT_NE(sk->check().find("parent"), std::string::npos);
}

class PoseFixture : public ::testing::Test {
protected:
    eng::Engine engine;
    eng::GameObject* body = nullptr;
    eng::Animator* anim = nullptr;

    void start(const std::string& controller, std::vector<eng::AnimationClip> clips) {
        body = &engine.createObject("Body");
        anim = body->addComponent<eng::Animator>();
        anim->setController(eng::AnimatorController::parse(engine, eng::Json::parse(controller),
                                                           "pose.json", "pose"));
        anim->setFullPose(true);
        anim->setClipSet(eng::bakeClips(rig::smallSkeleton(), clips));
        engine.runFrame(0);
    }
    Vec3 local(int joint) const { return anim->localPose()[static_cast<std::size_t>(joint)].t; }
};

TEST_F(PoseFixture, CrossFadeWeightsRiseOverTheTransitionsDuration) {
    start(R"({"parameters": [{"name": "Go", "type": "trigger"}],
              "states": [{"name": "A", "clip": "a", "loop": true}, {"name": "B", "clip": "b", "loop": true}],
              "transitions": [{"from": "A", "to": "B", "duration": 0.2, "conditions": [{"parameter": "Go"}]}]})",
          {rig::slide("a", "Hips", {0, 1, 0}, {0, 1, 0}, 1),
           rig::slide("b", "Hips", {4, 1, 0}, {4, 1, 0}, 1)});
    EXPECT_FLOAT_EQ(local(0).x, 0);
    anim->setTrigger("Go");
    engine.runFrame(0.05f); // the transition fires: B entered, still unseen
    EXPECT_EQ(anim->getCurrentAnimatorStateInfo(0).name, "B");
    EXPECT_FLOAT_EQ(anim->crossFadeWeight(), 0);
    EXPECT_NEAR(local(0).x, 0, 1e-5f);
    for (float w : {0.25f, 0.5f, 0.75f, 1.0f}) {
        engine.runFrame(0.05f);
        EXPECT_NEAR(anim->crossFadeWeight(), w, 1e-5f);
        EXPECT_NEAR(local(0).x, 4 * w, 1e-4f) << w;
    }
    engine.runFrame(0.05f);
    EXPECT_FLOAT_EQ(anim->crossFadeWeight(), 1);
    EXPECT_NEAR(local(0).x, 4, 1e-5f);
}

TEST_F(PoseFixture, WalkAndRunBlendBySpeedAndTheStateLastsAsLongAsTheMix) {
    start(R"({"parameters": [{"name": "Speed", "type": "float"}],
              "states": [{"name": "Move", "loop": true, "blend": {"parameter": "Speed",
                "clips": [{"clip": "idle", "threshold": 0}, {"clip": "walk", "threshold": 1.5}, {"clip": "run", "threshold": 4}]}}]})",
          {rig::slide("idle", "Hips", {0, 1, 0}, {0, 1, 0}, 2),
           rig::slide("walk", "Hips", {1, 1, 0}, {1, 1, 0}, 1),
           rig::slide("run", "Hips", {3, 1, 0}, {3, 1, 0}, 0.5f)});
    struct Case {
        float speed, x, length;
    } cases[] = {{-1, 0, 2},        {0, 0, 2},    {0.75f, 0.5f, 1.5f}, {1.5f, 1, 1},
                 {2.75f, 2, 0.75f}, {4, 3, 0.5f}, {9, 3, 0.5f}};
    for (const Case& c : cases) {
        anim->setFloat("Speed", c.speed);
        engine.runFrame(0.01f);
        EXPECT_NEAR(local(0).x, c.x, 1e-4f) << c.speed;
        EXPECT_NEAR(anim->getCurrentAnimatorStateInfo(0).length, c.length, 1e-4f) << c.speed;
    }
}

TEST_F(PoseFixture, AnUpperBodyLayerOverridesOnlyItsJointsWhileItsStateHasAPose) {
    start(R"({"parameters": [{"name": "Shoot", "type": "bool"}],
              "states": [{"name": "Run", "clip": "run", "loop": true}],
              "layers": [{"name": "UpperBody", "maskRoot": "Spine",
                "states": [{"name": "Empty"}, {"name": "Aim", "clip": "aim", "loop": true}],
                "transitions": [{"from": "Empty", "to": "Aim", "conditions": [{"parameter": "Shoot"}]},
                                {"from": "Aim", "to": "Empty", "conditions": [{"parameter": "Shoot", "mode": "ifNot"}]}]}]})",
          {[] {
               auto c = rig::slide("run", "Hips", {0, 1, 0}, {0, 1, 0}, 1);
               auto spine = rig::slide("", "Spine", {0, 0.5f, 0}, {0, 0.5f, 0}, 1).tracks[0];
               c.tracks.push_back(spine);
               return c;
           }(),
           [] {
               auto c = rig::slide("aim", "Spine", {0, 0.7f, 0}, {0, 0.7f, 0}, 1);
               c.tracks.push_back(rig::slide("", "Hips", {9, 9, 9}, {9, 9, 9}, 1).tracks[0]);
               return c;
           }()});
    EXPECT_EQ(anim->layerCount(), 2);
    EXPECT_NEAR(local(1).y, 0.5f, 1e-5f);
    anim->setBool("Shoot", true);
    engine.runFrame(0.1f); // enters Aim
    engine.runFrame(0.1f);
    EXPECT_EQ(anim->getCurrentAnimatorStateInfo(1).name, "Aim");
    EXPECT_NEAR(local(1).y, 0.7f, 1e-5f); // the spine aims
    EXPECT_NEAR(local(0).x, 0, 1e-5f);    // the hips keep running: outside the mask
    anim->setBool("Shoot", false);
    engine.runFrame(0.1f);
    engine.runFrame(0.1f);
    EXPECT_NEAR(local(1).y, 0.5f, 1e-5f);
}

TEST_F(PoseFixture, BoneObjectsFollowTheirJointsInTheAnimatorsSpace) {
    body = &engine.createObject("Body");
    body->transform().setPosition({10, 0, 0});
    body->transform().setRotation(Quat::angleAxis(90, Vec3::up()));
    eng::GameObject& spine = engine.createObject("Spine");
    spine.transform().setParent(&body->transform());
    eng::GameObject& hand = engine.createObject("Hand");
    hand.transform().setParent(&spine.transform());
    eng::GameObject& holder = engine.createObject("Holder"); // not a joint
    holder.transform().setParent(&body->transform());
    eng::GameObject& foot = engine.createObject("Foot");
    foot.transform().setParent(&holder.transform());
    anim = body->addComponent<eng::Animator>();
    anim->setController(eng::AnimatorController::parse(
        engine,
        eng::Json::parse(R"({"states": [{"name": "Swing", "clip": "swing", "loop": true}]})"),
        "pose.json", "pose"));
    anim->setClipSet(eng::bakeClips(rig::smallSkeleton(), {rig::turn("swing", "Spine", 90, 1)}));
    EXPECT_EQ(anim->drivenBoneCount(), 3u);
    engine.runFrame(0);
    engine.runFrame(0.5f); // the spine has turned 45 degrees
    // Hand rest (0.3, 0, 0.2) on the spine at (0, 1.5, 0) in the body.
    Quat spin = Quat::angleAxis(45, Vec3::up());
    Vec3 inBody = Vec3{0, 1.5f, 0} + spin * Vec3{0.3f, 0, 0.2f};
    Vec3 want = body->transform().transformPoint(inBody);
    Vec3 got = hand.transform().position();
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
    // A bone under a plain object is placed in world space all the same.
    Vec3 footWant = body->transform().transformPoint({0.1f, 0.1f, 0});
    EXPECT_NEAR(foot.transform().position().x, footWant.x, 1e-4f);
    EXPECT_NEAR(foot.transform().position().z, footWant.z, 1e-4f);
}

TEST_F(PoseFixture, WithoutADrawnBodyOnlyTheJointsUnderBoneObjectsAreKept) {
    body = &engine.createObject("Body");
    eng::GameObject& foot = engine.createObject("Foot");
    foot.transform().setParent(&body->transform());
    anim = body->addComponent<eng::Animator>();
    anim->setController(eng::AnimatorController::parse(
        engine, eng::Json::parse(R"({"states": [{"name": "S", "clip": "s", "loop": true}]})"),
        "pose.json", "pose"));
    auto c = rig::slide("s", "Hand", {0, 0, 0}, {1, 0, 0}, 1);
    c.tracks.push_back(rig::slide("", "Foot", {0, 0, 0}, {0, -1, 0}, 1).tracks[0]);
    anim->setClipSet(eng::bakeClips(rig::smallSkeleton(), {c}));
    engine.runFrame(0);
    engine.runFrame(0.5f);
    EXPECT_NEAR(foot.transform().localPosition().y, 1 - 0.5f, 1e-4f);
    EXPECT_EQ(anim->localPose()[2].t, rig::smallSkeleton()->rest[2].t); // the hand was skipped
    anim->setFullPose(true);
    engine.runFrame(0.25f);
    EXPECT_NEAR(anim->localPose()[2].t.x, 0.75f, 1e-4f);
}

} // namespace
