// Standalone ragdolls: health, the ragdoll request, the main body's switch;
// body parts forwarding contacts to the root; the kit's ragdoll cycle and
// its collision sound.
#include "character/ragdoll_standalone.h"
#include "env_fixture.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"
#include "platform/kit/ragdoll.h"
#include "support/rig.h"
#include "test_character.h"

namespace {

using eng::Vec3;

// Checks how a hit and a contact travel through a limp body. A damage message lowers the health
// and may pass on an ActivateRagdoll request; the kit's Ragdoll then frees the limbs and calls
// back into the standalone component, which switches the main capsule and rigidbody. Contacts go
// the other way, from a limb's CollisionMessage up to the root, where this probe notes the sender
// and the force. The fixtures share one body, and the kit fixture adds a floor, a limb and the
// Ragdoll to it.
struct ContactProbe : eng::Component {
    std::vector<std::string> senders;
    std::vector<float> forces;
    void OnRagdollCollisionEnter(const eng::RagdollCollision& c) {
        senders.push_back(c.Sender()->name);
        forces.push_back(c.ImpactForce());
        EXPECT_NE(c.getCollision(), nullptr);
    }
};
// Messages are sent by name, so the handler has to be registered under the exact string the sender
// uses; without this entry the probe would record nothing.
GAME_COMPONENT(ContactProbe) {
    t.method("OnRagdollCollisionEnter", &ContactProbe::OnRagdollCollisionEnter);
}

class Ragdolls : public EnvTest {
protected:
    eng::GameObject* body = nullptr;
    game::RagdollStandalone* standalone = nullptr;
    eng::Rigidbody* rb = nullptr;
    eng::CapsuleCollider* capsule = nullptr;
    MessageProbe* probe = nullptr;

    void SetUp() override {
        body = &engine->createObject("Dummy");
        body->addComponent<eng::Animator>();
        rb = body->addComponent<eng::Rigidbody>();
        capsule = body->addComponent<eng::CapsuleCollider>();
        standalone = body->addComponent<game::RagdollStandalone>();
        probe = body->addComponent<MessageProbe>();
        frames(1);
    }
    // The message is handled at once: tests read the health and the phase straight after it
    // without running a frame.
    void hit(int value, bool ragdoll) {
        eng::Damage d;
        d.value = value;
        d.activeRagdoll = ragdoll;
        body->sendMessage("TakeDamage", d);
    }
    // The box is 1 m high and centred at y -0.5, so its top lies at y 0 and heights in the tests
    // can be read as distance from the floor.
    eng::GameObject& floor() {
        eng::GameObject& f = engine->createObject("Floor");
        f.transform().setPosition({0, -0.5f, 0});
        f.addComponent<eng::BoxCollider>()->size = {20, 1, 20};
        return f;
    }
};

// Health has no lower bound: 100 goes to 70, 40 and -10, and a further hit of 5 still counts and
// gives -15. The ragdoll request depends on the flag in the damage, not on the health that is
// left.
TEST_F(Ragdolls, HealthOnlyDecreasesAndNoHitIsRefused) {
    EXPECT_EQ(standalone->startingHealth(), 100);
    EXPECT_EQ(standalone->currentHealth(), 100);
    std::vector<float> seen;
    for (int v : {30, 30, 50}) {
        hit(v, false);
        seen.push_back(standalone->currentHealth());
    }
    EXPECT_EQ(seen, (std::vector<float>{70, 40, -10}));
    EXPECT_TRUE(probe->log.empty()) << "no ragdoll without activeRagdoll, even below 0";
    hit(5, true);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"ActivateRagdoll"}));
    EXPECT_EQ(standalone->currentHealth(), -15);
}

// Calls the three operations in the order of a real cycle. Getting up gives back the capsule and
// gravity while the ragdolled flag stays set; the flag falls at the reset.
TEST_F(Ragdolls, StartSetsPhysicsAnimationAndTheRagdollOperationsSwitchTheMainBody) {
    EXPECT_EQ(body->getComponent<eng::Animator>()->updateMode,
              eng::AnimatorUpdateMode::AnimatePhysics);
    standalone->EnableRagdoll();
    EXPECT_TRUE(standalone->ragdolled());
    EXPECT_FALSE(capsule->enabled());
    EXPECT_FALSE(rb->useGravity);
    EXPECT_TRUE(rb->isKinematic);
    standalone->RagdollGettingUp();
    EXPECT_TRUE(standalone->ragdolled()) << "still ragdolled while getting up";
    EXPECT_TRUE(capsule->enabled());
    EXPECT_TRUE(rb->useGravity);
    EXPECT_FALSE(rb->isKinematic);
    standalone->ResetRagdoll();
    EXPECT_FALSE(standalone->ragdolled());
}

// Hips has no rigidbody or message component and merely stands between Shin and the body, which
// shows that a contact goes to the top of the hierarchy and not to the direct parent.
TEST_F(Ragdolls, PartsForwardContactsToTheTopmostRootAndAParentlessPartToItself) {
    floor();
    body->transform().setPosition({0, 3, 0});
    rb->isKinematic = true;
    rb->useGravity = false;
    capsule->setEnabled(false);
    ContactProbe* rootProbe = body->addComponent<ContactProbe>();
    eng::GameObject& hips = engine->createObject("Hips", body);
    eng::GameObject& shin = engine->createObject("Shin", &hips);
    // Set in world space after parenting: the sphere's underside is at 1 - 0.2 = 0.8 above the
    // floor, whatever the body's own height of 3.
    shin.transform().setPosition({0, 1, 0});
    shin.addComponent<eng::Rigidbody>();
    shin.addComponent<eng::SphereCollider>()->radius = 0.2f;
    shin.addComponent<game::CollisionMessage>();

    eng::GameObject& loose = engine->createObject("Loose");
    loose.transform().setPosition({5, 1, 0});
    loose.addComponent<eng::Rigidbody>();
    loose.addComponent<eng::SphereCollider>()->radius = 0.2f;
    loose.addComponent<game::CollisionMessage>();
    ContactProbe* looseProbe = loose.addComponent<ContactProbe>();

    frames(90);
    ASSERT_FALSE(rootProbe->senders.empty());
    EXPECT_EQ(rootProbe->senders[0], "Shin");
    // Fell about 0.8 m: about 4 m/s at impact.
    EXPECT_NEAR(rootProbe->forces[0], 4.0f, 0.6f);
    ASSERT_FALSE(looseProbe->senders.empty());
    EXPECT_EQ(looseProbe->senders[0], "Loose");
    EXPECT_EQ(loose.getComponent<game::CollisionMessage>()->root.get(), &loose);
}

// Each part has its own CollisionMessage, so one meeting is reported twice, once with each part as
// the sender. The names are compared with each other because either may come first.
TEST_F(Ragdolls, ContactBetweenTwoPartsOfOneBodyIsForwardedToo) {
    rb->isKinematic = true;
    capsule->setEnabled(false);
    ContactProbe* rootProbe = body->addComponent<ContactProbe>();
    auto part = [&](const char* name, Vec3 at, Vec3 v) {
        eng::GameObject& p = engine->createObject(name, body);
        p.transform().setPosition(at);
        auto* b = p.addComponent<eng::Rigidbody>();
        // Without gravity the parts meet head on: centres 2 apart less two radii of 0.2 leave a
        // gap of 1.6, closed at 3 + 3 = 6 per second in about 0.27 s. The force check expects that
        // closing speed.
        b->useGravity = false;
        b->setVelocity(v);
        p.addComponent<eng::SphereCollider>()->radius = 0.2f;
        p.addComponent<game::CollisionMessage>();
    };
    part("Arm", {-1, 5, 0}, {3, 0, 0});
    part("Leg", {1, 5, 0}, {-3, 0, 0});
    frames(30);
    ASSERT_EQ(rootProbe->senders.size(), 2u);
    EXPECT_NE(rootProbe->senders[0], rootProbe->senders[1]);
    EXPECT_NEAR(rootProbe->forces[0], 6, 0.5f);
}

class KitRagdoll : public Ragdolls {
protected:
    eng::Ragdoll* ragdoll = nullptr;
    eng::Rigidbody* limb = nullptr;
    void SetUp() override {
        Ragdolls::SetUp();
        floor();
        body->transform().setPosition({0, 0, 0});
        rb->isKinematic = true;
        rb->useGravity = false;
        eng::GameObject& hips = engine->createObject("Hips", body);
        hips.transform().setLocalPosition({0, 1, 0});
        limb = hips.addComponent<eng::Rigidbody>();
        hips.addComponent<eng::SphereCollider>()->radius = 0.2f;
        // Switched off while the Ragdoll is added and its times are set, so that it starts after
        // reactivation with the limb and both times in place.
        body->setActive(false);
        ragdoll = body->addComponent<eng::Ragdoll>();
        ragdoll->lyingTime = 0.5f;
        ragdoll->getUpTime = 0.2f;
        body->setActive(true);
        frames(1);
    }
};

// The hit leaves 90 health, so the body may get up again. The first group of checks runs before
// any frame, which shows that the request reaches the Ragdoll and comes back to the standalone
// component within the hit itself.
TEST_F(KitRagdoll, FallsLiesGetsUpAndBlendsBackCallingTheCharacterAtEachMoment) {
    ASSERT_EQ(ragdoll->limbCount(), 1u);
    EXPECT_TRUE(limb->isKinematic) << "limbs follow the animation until needed";
    hit(10, true);
    EXPECT_EQ(ragdoll->phase(), eng::Ragdoll::Phase::Falling);
    EXPECT_TRUE(standalone->ragdolled());
    EXPECT_TRUE(rb->isKinematic);
    EXPECT_FALSE(capsule->enabled());
    EXPECT_FALSE(limb->isKinematic);
    EXPECT_FALSE(body->getComponent<eng::Animator>()->enabled());

    int frame = 0;
    bool sawGettingUp = false;
    // The cap of 600 frames turns a phase that never ends into a failed check instead of a hang.
    while (ragdoll->phase() != eng::Ragdoll::Phase::Animated && frame < 600) {
        frames(1);
        ++frame;
        if (ragdoll->phase() == eng::Ragdoll::Phase::GettingUp) {
            sawGettingUp = true;
            EXPECT_TRUE(standalone->ragdolled());
            EXPECT_TRUE(capsule->enabled());
        }
    }
    EXPECT_TRUE(sawGettingUp);
    EXPECT_EQ(ragdoll->phase(), eng::Ragdoll::Phase::Animated);
    EXPECT_FALSE(standalone->ragdolled());
    EXPECT_TRUE(limb->isKinematic);
    EXPECT_NEAR(limb->transform().localPosition().y, 1, 1e-4f) << "back in its animated pose";
    EXPECT_TRUE(body->getComponent<eng::Animator>()->enabled());
}

// A posed body's limbs are its bone objects: they fall from the pose of that
// moment, the pose follows them while limp, and getting up blends from the
// lying pose into the animation without a jump.
TEST_F(KitRagdoll, APosedBodyFallsFromItsPoseFollowsItsLimbsAndGetsUpWithoutAJump) {
    auto* anim = body->getComponent<eng::Animator>();
    anim->setController(eng::AnimatorController::parse(
        *engine,
        eng::Json::parse(R"({"states": [{"name": "Sway", "clip": "sway", "loop": true}]})"),
        "sway.json", "sway"));
    anim->setClipSet(eng::bakeClips(rig::smallSkeleton(),
                                    {rig::slide("sway", "Hips", {0, 1, 0}, {0.6f, 1, 0}, 2)}));
    ragdoll->getUpTime = 0.5f;
    frames(40);
    Vec3 before = limb->transform().position();
    ASSERT_GT(before.x, 0.1f) << "the animation did not move the hips";
    hit(10, true);
    // A body without a pose has its animator switched off when it goes limp; this one keeps it on,
    // because the pose is now taken from the limbs.
    EXPECT_TRUE(anim->enabled());
    EXPECT_TRUE(anim->followsBones());
    frames(1);
    EXPECT_LT(eng::distance(limb->transform().position(), before), 0.02f) << "jumped going limp";

    frames(20);
    Vec3 inBody = body->transform().inverseTransformPoint(limb->transform().position());
    EXPECT_LT(inBody.y, 0.9f) << "the limb never fell";
    // Bone 0 is the hips, and the model pose is in the body's space, so the limb is converted
    // before the two are compared.
    EXPECT_LT(eng::distance(anim->modelPose()[0].p, inBody), 1e-3f) << "the pose left the limb";

    // Measured in the body's space (the body itself is let go while getting up),
    // except in the frame that stands the body under the lying limbs: there
    // the limbs keep their place in the world.
    auto inBodySpace = [&] {
        return body->transform().inverseTransformPoint(limb->transform().position());
    };
    Vec3 last = inBodySpace();
    float biggestStep = 0;
    bool gotUp = false;
    for (int i = 0; i < 600 && ragdoll->phase() != eng::Ragdoll::Phase::Animated; ++i) {
        Vec3 world = limb->transform().position();
        frames(1);
        Vec3 now = inBodySpace();
        bool up = ragdoll->phase() == eng::Ragdoll::Phase::GettingUp ||
                  ragdoll->phase() == eng::Ragdoll::Phase::Animated;
        // This frame is left out of the biggest step: the body is moved under the limbs, so their
        // place relative to it may change a lot while they stand still in the world.
        if (up && !gotUp) {
            gotUp = true;
            EXPECT_LT(eng::distance(limb->transform().position(), world), 0.02f)
                << "the limbs moved when the body stood up";
        } else if (gotUp) {
            biggestStep = std::max(biggestStep, eng::distance(now, last));
        }
        last = now;
    }
    ASSERT_TRUE(gotUp);
    EXPECT_LT(biggestStep, 0.12f) << "getting up jumped";
    EXPECT_FALSE(anim->followsBones());
    frames(2);
    // Animated again: the limb is where the clip puts the hips.
    Vec3 local = limb->transform().localPosition();
    EXPECT_NEAR(local.y, 1, 1e-3f);
    EXPECT_NEAR(local.x, anim->localPose()[0].t.x, 1e-3f);
}

// Built without the fixture, so no standalone component is present and the cycle has to bring a
// TestCharacter back to its feet.
TEST(KitRagdollOnACharacter, AKitCharacterIsResetOnceBackOnItsFeet) {
    eng::Engine engine;
    eng::GameObject& body = engine.createObject("Guard");
    body.setActive(false);
    auto* ch = body.addComponent<TestCharacter>();
    eng::GameObject& hips = engine.createObject("Hips", &body);
    hips.transform().setLocalPosition({0, 1, 0});
    hips.addComponent<eng::Rigidbody>();
    hips.addComponent<eng::SphereCollider>()->radius = 0.2f;
    auto* ragdoll = body.addComponent<eng::Ragdoll>();
    // There is no floor to come to rest on, so the fall has to end by time. The three times add up
    // to 0.5 s, or 25 frames of 0.02 s, well within the 100 allowed.
    ragdoll->maxFallTime = 0.2f;
    ragdoll->lyingTime = 0.2f;
    ragdoll->getUpTime = 0.1f;
    body.setActive(true);
    engine.runFrame(0.02f);
    ch->limp = true; // the character's own "ActivateRagdoll"
    ragdoll->ActivateRagdoll();
    for (int i = 0; i < 100 && ragdoll->phase() != eng::Ragdoll::Phase::Animated; ++i)
        engine.runFrame(0.02f);
    EXPECT_EQ(ragdoll->phase(), eng::Ragdoll::Phase::Animated);
    EXPECT_FALSE(ch->limp);
}

// One hit takes the health from 100 to -50. The body falls and comes to rest but does not go on to
// get up, so the reset is not reached and the flag stays set.
TEST_F(KitRagdoll, ABodyWithoutHealthStaysDown) {
    hit(150, true);
    frames(400);
    EXPECT_EQ(ragdoll->phase(), eng::Ragdoll::Phase::Lying);
    EXPECT_TRUE(standalone->ragdolled());
}

// The limit is exclusive: a speed of exactly 1 is silent. The hard impact is the length of (0, 6,
// 8), which is 10, and gives a volume of 0.5.
TEST_F(KitRagdoll, CollisionSoundPlaysOnlyAboveOneMetrePerSecondScaledByTheImpact) {
    ragdoll->collisionSound = eng::AudioClip::silent("thud", 0.3f);
    eng::Collision soft, hard;
    soft.relativeVelocity = {0, 1, 0};
    hard.relativeVelocity = {0, 6, 8};
    ragdoll->OnRagdollCollisionEnter(eng::RagdollCollision(body, &soft));
    EXPECT_EQ(ragdoll->soundsPlayed(), 0);
    body->sendMessage("OnRagdollCollisionEnter", eng::RagdollCollision(body, &hard));
    EXPECT_EQ(ragdoll->soundsPlayed(), 1);
    frames(1);
    const auto& voices = eng::Audio::of(*engine).headless()->voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 0.5f);
}

} // namespace
