/*
 * Checks what a shield does to a hit, first by its arc alone and then along the whole path of a
 * TakeDamage message into a blocking MeleeCharacter. ShieldFixture puts the equipment manager on
 * the root before it hangs a shield on the arm, and the shield finds that manager above it.
 * BlockFixture adds the character and the Receivers that record recoils on both sides. The
 * attacker's position decides whether a hit falls inside the arc, so tests place the sender before
 * they hit.
 */
#include "combat_fixture.h"
#include "platform/kit/melee_character.h"

#include <cmath>

using namespace combat_test;
using eng::Vec3;
using Recoil = eng::Damage::Recoil_ID;

namespace {

// Measures from straight ahead (+z) towards +x: 0 degrees gives {0, height, 5} and 90 degrees
// gives {5, height, 0}, apart from rounding.
Vec3 atAngle(float degrees, float distance = 5, float height = 0) {
    double r = degrees * 3.14159265358979323846 / 180.0;
    return {static_cast<float>(std::sin(r) * distance), height,
            static_cast<float>(std::cos(r) * distance)};
}

class ShieldFixture : public CombatFixture {
protected:
    eng::GameObject* root = nullptr;
    game::MeleeShield* shield = nullptr;
    eng::GameObject* sender = nullptr;

    void SetUp() override {
        root = &character("Knight");
        manager(*root);
        eng::GameObject& s = engine.createObject("Shield", root->find("Spine/LeftLowerArm"));
        shield = s.addComponent<game::MeleeShield>();
        sender = &engine.createObject("Attacker");
        frames(1);
    }

    // Takes the point in the holder's own frame and converts it to world space, so the cases hold
    // wherever the root stands or faces.
    bool inArc(Vec3 localToRoot) {
        sender->transform().setPosition(root->transform().transformPoint(localToRoot));
        return shield->AttackInDefenseRange(&sender->transform());
    }
};

TEST_F(ShieldFixture, InitFindsTheManagerAboveAsRoot) {
    EXPECT_EQ(shield->root(), &root->transform());
    EXPECT_EQ(root->getComponent<game::MeleeEquipmentManager>()->currentMeleeShield.get(), shield);
}

TEST_F(ShieldFixture, ArcIncludesItsEdgesAndIgnoresHeight) {
    // The holder faces somewhere arbitrary: angles are measured in its frame.
    root->transform().setPosition({3, 0, -2});
    root->transform().setRotation(eng::Quat::euler(0, 90, 0));
    // The range is the angle allowed to either side, edge included: 90 covers -90 to 90 but not
    // 90.01. Straight behind is 180, so a range of 179 misses it and 180 covers the full circle.
    struct Case {
        float range, angle, height;
        bool inside;
    } cases[] = {
        {90, 90, 0, true},       {90, -90, 0, true},   {90, 90.01f, 0, false},
        {90, -90.01f, 0, false}, {45, 45, 0, true},    {45, -45.01f, 0, false},
        {90, 180, 0, false},     {179, 180, 0, false}, {180, 180, 0, true},
        {90, 0, 4, true},        {90, 0, -3, true},    {10, 0, 0, true},
    };
    for (const auto& c : cases) {
        shield->defenseRange = c.range;
        EXPECT_EQ(inArc(atAngle(c.angle, 5, c.height)), c.inside)
            << "range " << c.range << " angle " << c.angle << " height " << c.height;
    }
}

TEST(DamageRecord, CopiesAreIndependent) {
    eng::Engine engine;
    eng::GameObject& o = engine.createObject("Weapon");
    auto* w = o.addComponent<game::MeleeWeapon>();
    w->damage = game::Damage(10, false, true, &o.transform(), Recoil::medium);
    game::Damage copy(w->damage);
    // The sender is a pointer, so both records name the same transform; the value and the recoil
    // level are separate.
    EXPECT_EQ(copy.sender, &o.transform());
    EXPECT_TRUE(copy.activeRagdoll);
    copy.value = 99;
    copy.recoil_id = Recoil::hard;
    EXPECT_EQ(w->damage.value, 10);
    EXPECT_EQ(w->damage.recoil_id, Recoil::medium);
}

// A shield holder that always blocks, hit from the front.
class BlockFixture : public ShieldFixture {
protected:
    eng::MeleeCharacter* knight = nullptr;
    void SetUp() override {
        // The base setup must come first, as it creates the root and the sender used below.
        ShieldFixture::SetUp();
        knight = root->addComponent<eng::MeleeCharacter>();
        root->addComponent<Receiver>();
        sender->addComponent<Receiver>();
        sender->transform().setPosition({0, 0, 3});
        frames(1);
    }
    // Blocks through the message path, as a hit box's manager sends it.
    void hit(game::Damage d) {
        // Overwrites the null sender that the tests pass in. The shield needs the attacker's
        // position to measure the arc.
        d.sender = &sender->transform();
        root->sendMessage("TakeDamage", d);
    }
    void block() { knight->setBlocking(true); }
};

TEST_F(BlockFixture, BlockedHitIsSoftenedByTheShield) {
    // The rate is the percentage the shield takes away, and what remains is cut to a whole number.
    // 7 at 25 % leaves 5.25, so 5; 9 at 50 % leaves 4.5, so 4.
    struct Case {
        float rate;
        int value;
        float healthLost;
    } cases[] = {{100, 40, 0}, {25, 7, 5}, {0, 12, 12}, {50, 9, 4}};
    for (const auto& c : cases) {
        shield->defenseRate = c.rate;
        knight->setHealth(100);
        knight->setStamina(100);
        // Blocking is raised again for each case, so that no case depends on the state the
        // previous hit left.
        block();
        hit(game::Damage(c.value, false, false, nullptr, Recoil::low));
        EXPECT_FLOAT_EQ(knight->currentHealth(), 100 - c.healthLost) << c.rate << " " << c.value;
        // Stamina pays the full value of the hit, not the softened one: 40 leaves 60 even though
        // health loses nothing.
        EXPECT_FLOAT_EQ(knight->stamina(), 100.f - c.value);
        EXPECT_FLOAT_EQ(knight->staminaRecoveryDelay(), shield->staminaRecoveryDelay);
    }
    // A blocked hit is not counted as taken, even at rate 0, where all 12 points go through.
    EXPECT_EQ(knight->hitsBlocked(), 4);
    EXPECT_EQ(knight->hitsTaken(), 0);
}

TEST_F(BlockFixture, BlockedHitRecoilsBothSidesByTheShieldLevels) {
    shield->Recoil_ID = Recoil::medium;
    shield->breakAttack = true;
    block();
    hit(game::Damage(10, false, false, nullptr, Recoil::hard));
    EXPECT_EQ(root->getComponent<Receiver>()->recoils, std::vector<int>{1});   // 2 - 1
    EXPECT_EQ(sender->getComponent<Receiver>()->recoils, std::vector<int>{3}); // 2 + 1, passed on
    // Without breakAttack the attacker is left alone; a result below 0 is passed on too.
    shield->breakAttack = false;
    hit(game::Damage(10, false, false, nullptr, Recoil::low));
    // Low is 0 and the shield's level is 1, so the second entry is 0 - 1 = -1.
    EXPECT_EQ(root->getComponent<Receiver>()->recoils, (std::vector<int>{1, -1}));
    EXPECT_EQ(sender->getComponent<Receiver>()->recoils.size(), 1u);
}

TEST_F(BlockFixture, UnblockableBehindAndUnraisedHitsTakeTheFullValue) {
    block();
    hit(game::Damage(10, true, false, nullptr, Recoil::low)); // ignoreDefense
    EXPECT_FLOAT_EQ(knight->currentHealth(), 90);
    sender->transform().setPosition({0, 0, -3}); // behind
    // From directly behind, the sender is at 180 degrees and outside the arc, so the raised shield
    // does not count.
    hit(game::Damage(10, false, false, nullptr, Recoil::medium));
    EXPECT_FLOAT_EQ(knight->currentHealth(), 80);
    // Medium is 1 and arrives unchanged; the shield's level is subtracted for blocked hits.
    EXPECT_EQ(knight->lastRecoilLevel(), 1);
    EXPECT_EQ(knight->hitsTaken(), 2);
    EXPECT_TRUE(root->getComponent<Receiver>()->recoils.empty());
}

TEST_F(BlockFixture, RagdollFlagAndDeathDropTheItems) {
    hit(game::Damage(30, false, true, nullptr, Recoil::low));
    EXPECT_TRUE(knight->ragdolled());
    // Clears the first ragdoll, so that the later check can be met by the death alone.
    knight->ResetRagdoll();
    hit(game::Damage(500, false, false, nullptr, Recoil::low));
    // A hit of 500 against the 70 left stops at 0 and does not go negative.
    EXPECT_FLOAT_EQ(knight->currentHealth(), 0);
    EXPECT_TRUE(knight->isDead());
    EXPECT_TRUE(knight->ragdolled());
    // The shield was not collectable, so the drop leaves it; a dead body takes no more hits.
    hit(game::Damage(5, false, false, nullptr, Recoil::low));
    EXPECT_EQ(knight->hitsTaken(), 2);
}

} // namespace
