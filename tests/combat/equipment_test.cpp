/*
 * Drives the melee equipment manager on a hero, partly by direct calls and partly by messages, and
 * reads the outcome from the Receiver components on hero and targets. EquipmentFixture starts with
 * a sword already on the hand's mount, so hits can be reported at once; PickUpFixture starts with
 * a loose collectable sword, for mounting, dropping and replacing. Damage needs an open attack
 * window, from SetInAttack(true) to SetInAttack(false), and closing it empties the lists of
 * colliders already hit. Both fixtures run a frame at the end of their setup, which a test needs
 * before it relies on the manager or the items.
 */
#include "combat_fixture.h"
#include "platform/core/log.h"

#include <algorithm>

using namespace combat_test;
using eng::HitZone;
using Recoil = eng::Damage::Recoil_ID;

namespace {

class EquipmentFixture : public CombatFixture {
protected:
    eng::GameObject* hero = nullptr;
    game::MeleeEquipmentManager* mgr = nullptr;
    Weapon held;
    eng::GameObject* foe = nullptr;

    void SetUp() override {
        hero = &character("Hero");
        mgr = &manager(*hero);
        hero->addComponent<Receiver>();
        // Base damage 10 gives round zone shares: 3 for the top box and 7 for the center box. The
        // sword is created on the mount, so it is already in the hand when the manager starts.
        held = sword(10, hero->find("Spine/RightHand/handler@sword"));
        foe = &target("Foe");
        // The manager equips the held sword during this frame; the tests below use
        // currentMeleeWeapon without running another.
        frames(1);
    }
    eng::Collider* foeCollider() { return foe->getComponent<eng::Collider>(); }
    // Collects the values in order of arrival, so one comparison checks the amounts, their order
    // and their number.
    std::vector<int> dealt() {
        std::vector<int> v;
        for (const auto& d : foe->getComponent<Receiver>()->damage)
            v.push_back(d.value);
        return v;
    }
    // Sends the message a hit box would send, without needing a physics contact. A null collider
    // stands for the foe's own.
    void report(HitZone zone, eng::Collider* c = nullptr) {
        eng::HitReport r{zone, {}, c ? c : foeCollider()};
        hero->sendMessage("OnDamageHit", r);
    }
};

TEST_F(EquipmentFixture, StartEquipsWhatTheHandHoldsAndWiresTheHitBoxes) {
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), held.weapon);
    // The weapon points at the manager's own hitProperts, not at a copy, so a later change there
    // reaches the weapon at once.
    EXPECT_EQ(held.weapon->hitProperties(), &mgr->hitProperts);
    EXPECT_EQ(held.weapon->hitTop->hitZone, HitZone::top);
    EXPECT_EQ(held.weapon->hitCenter->hitZone, HitZone::center);
    EXPECT_EQ(held.weapon->hitBotton->hitZone, HitZone::bottom);
    EXPECT_FALSE(mgr->changeWeapon);
    // The hit boxes are frozen kinematic triggers.
    auto* rb = held.top->gameObject().getComponent<eng::Rigidbody>();
    ASSERT_NE(rb, nullptr);
    EXPECT_TRUE(rb->isKinematic);
    EXPECT_FALSE(rb->useGravity);
    EXPECT_TRUE(held.top->isTrigger);
}

TEST(EquipmentManager, RemovesItselfWithoutAnAnimator) {
    eng::Engine engine;
    eng::GameObject& o = engine.createObject("Statue");
    o.addComponent<game::MeleeEquipmentManager>();
    engine.runFrame(1 / 60.f);
    // The check comes after two frames, so the removal need not be complete within the first.
    engine.runFrame(1 / 60.f);
    EXPECT_EQ(o.getComponent<game::MeleeEquipmentManager>(), nullptr);
}

TEST_F(EquipmentFixture, ZoneShareIsTruncatedAndZeroIsStillSent) {
    // The top box deals 30 % of the base and the center box 70 %, cut down to a whole number. Base
    // 7 gives 2.1 and 4.9, so 2 and 4, where rounding would give 5. Base 1 gives 0.3, so the list
    // expected is one entry of 0, not an empty list.
    struct Case {
        int base;
        HitZone zone;
        int dealt;
    } cases[] = {{10, HitZone::top, 3},
                 {10, HitZone::center, 7},
                 {7, HitZone::top, 2},
                 {7, HitZone::center, 4},
                 {1, HitZone::top, 0}};
    for (const auto& c : cases) {
        held.weapon->damage.value = c.base;
        foe->getComponent<Receiver>()->damage.clear();
        mgr->SetInAttack(true);
        report(c.zone);
        // Closing the window forgets the foe for this zone. Without it the second top case would
        // be dropped as a repeat and its list would stay empty.
        mgr->SetInAttack(false);
        EXPECT_EQ(dealt(), std::vector<int>{c.dealt}) << c.base << " zone " << int(c.zone);
    }
    // The weapon's own record is never changed by a hit.
    EXPECT_EQ(held.weapon->damage.value, 1);
}

TEST_F(EquipmentFixture, DamageCarriesTheAttackerAndTheAttackStateLevel) {
    // The level is sent to the hero and has to arrive before the hit, because the damage takes it
    // from the attack state.
    hero->sendMessage("SetRecoilLevel", Recoil::hard);
    mgr->SetInAttack(true);
    report(HitZone::center);
    const auto& d = foe->getComponent<Receiver>()->damage.at(0);
    EXPECT_EQ(d.sender, &hero->transform());
    EXPECT_EQ(d.recoil_id, Recoil::hard);
}

TEST_F(EquipmentFixture, OncePerColliderAndZoneInOneWindowReArmedWhenItCloses) {
    eng::GameObject& other = target("Other");
    hero->sendMessage("SetInAttack", true);
    report(HitZone::top);
    report(HitZone::top);
    report(HitZone::center);
    report(HitZone::center);
    report(HitZone::top, other.getComponent<eng::Collider>());
    // Five reports give two values here: the repeats of top and center are dropped, and the fifth
    // went to the other target.
    EXPECT_EQ(dealt(), (std::vector<int>{3, 7}));
    // The foe's earlier top hit does not use up the zone for another collider.
    EXPECT_EQ(other.getComponent<Receiver>()->damage.size(), 1u);
    // A window that stays open (a "SetInAttack" true every frame) keeps its lists.
    hero->sendMessage("SetInAttack", true);
    report(HitZone::top);
    EXPECT_EQ(dealt().size(), 2u);

    hero->sendMessage("SetInAttack", false);
    // The lists are empty as soon as the message returns; no frame has to pass.
    EXPECT_TRUE(mgr->topHits().empty());
    EXPECT_TRUE(mgr->centerHits().empty());
    hero->sendMessage("SetInAttack", true);
    report(HitZone::top);
    // The last 3 is the top hit that was refused while the first window was open.
    EXPECT_EQ(dealt(), (std::vector<int>{3, 7, 3}));
}

TEST_F(EquipmentFixture, BottomAndNoZoneNeverDamage) {
    mgr->SetInAttack(true);
    report(HitZone::bottom);
    report(HitZone::none);
    // Calling TryApplyDamage directly skips the report handling, so the bottom zone has to be
    // refused here as well.
    mgr->TryApplyDamage(foeCollider(), game::Damage(5, false, false, nullptr, Recoil::low),
                        HitZone::bottom);
    EXPECT_TRUE(dealt().empty());
    EXPECT_TRUE(mgr->bottomHits().empty());
}

TEST_F(EquipmentFixture, AttackWindowNeedsAWeapon) {
    mgr->SetInAttack(true);
    EXPECT_TRUE(held.weapon->isActive());
    mgr->SetInAttack(false);
    EXPECT_FALSE(held.weapon->isActive());
    // This clears the manager's reference but leaves the weapon object alive, so its active flag
    // can still be read below.
    mgr->currentMeleeWeapon.reset();
    mgr->SetInAttack(true);
    EXPECT_FALSE(mgr->inAttack);
    EXPECT_FALSE(held.weapon->isActive());
}

// Contacts through the physics world: the hit boxes report only inside the window.
TEST_F(EquipmentFixture, HitBoxesReportEnteringCollidersWhileTheWindowIsOpen) {
    // Small enough to touch one hit box at a time.
    foe->getComponent<eng::BoxCollider>()->size = {0.1f, 0.1f, 0.1f};
    // The foe starts well away, so that the later move onto the blade counts as entering the hit
    // box.
    foe->transform().setPosition({5, 0, 5});
    frames(2);
    eng::Vec3 tip = held.top->transform().position();
    foe->transform().setPosition(tip);
    frames(2);
    EXPECT_TRUE(dealt().empty()); // window closed at the moment of entry

    // The boxes report a collider when it enters. The foe must leave and come back, since opening
    // the window around a foe already inside would not be an entry.
    foe->transform().setPosition({5, 0, 5});
    frames(2);
    mgr->SetInAttack(true);
    foe->transform().setPosition(tip);
    frames(3); // staying inside reports nothing more
    EXPECT_EQ(dealt(), std::vector<int>{3});

    // Tags outside hitDamageTags take nothing; an empty list means everyone.
    eng::GameObject& friendObj = target("Friend", "Player", {5, 0, -5});
    friendObj.getComponent<eng::BoxCollider>()->size = {0.1f, 0.1f, 0.1f};
    frames(1);
    friendObj.transform().setPosition(held.center->transform().position());
    frames(2);
    EXPECT_TRUE(friendObj.getComponent<Receiver>()->damage.empty());
    mgr->hitProperts.hitDamageTags.clear();
    friendObj.transform().setPosition({5, 0, -5});
    frames(2);
    // The window has stayed open since the foe was hit, so this also shows that a refusal by tag
    // does not use up the collider's hit for the zone.
    friendObj.transform().setPosition(held.center->transform().position());
    frames(2);
    EXPECT_EQ(friendObj.getComponent<Receiver>()->damage.size(), 1u);
}

TEST_F(EquipmentFixture, RecoilNeedsTheBottomZoneAnOpenWindowAndAnObstacleAhead) {
    auto recoils = [&] { return hero->getComponent<Receiver>()->recoils.size(); };
    eng::HitReport bottom{HitZone::bottom, {}, foeCollider()};
    eng::HitReport top{HitZone::top, {}, foeCollider()};
    // A wall on layer 0 straight ahead of the spine, within 1 m.
    eng::GameObject& wall = engine.createObject("Wall");
    wall.transform().setPosition({0, 1.2f, 0.8f});
    // The wall is 0.2 thick around z 0.8, so its near face lies at z 0.7.
    wall.addComponent<eng::BoxCollider>()->size = {3, 3, 0.2f};
    foe->transform().setPosition({5, 0, 5});
    frames(1);

    hero->sendMessage("OnRecoilHit", bottom); // window closed
    EXPECT_EQ(recoils(), 0u);
    mgr->SetInAttack(true);
    hero->sendMessage("OnRecoilHit", top); // wrong zone
    EXPECT_EQ(recoils(), 0u);
    // Puts the foe on the top list, so that the recoil can be seen to empty it.
    report(HitZone::top);
    hero->sendMessage("OnRecoilHit", bottom);
    EXPECT_EQ(hero->getComponent<Receiver>()->recoils, std::vector<int>{0});
    // A recoil ends the attack itself: the window closes and the lists are cleared without a
    // SetInAttack(false).
    EXPECT_FALSE(mgr->inAttack);
    EXPECT_TRUE(mgr->topHits().empty());
    EXPECT_TRUE(held.weapon->isActive()); // the next "SetInAttack" sets the flag again

    // Out of reach, or on a layer not in hitRecoilLayer: nothing.
    mgr->SetInAttack(true);
    // The near face is now at z 2.4, beyond the 1 m reach but inside the 3 set below, which leaves
    // the layer as the reason for the second refusal.
    wall.transform().setPosition({0, 1.2f, 2.5f});
    frames(1);
    hero->sendMessage("OnRecoilHit", bottom);
    mgr->hitProperts.recoilMaxDistance = 3;
    wall.layer = 5;
    hero->sendMessage("OnRecoilHit", bottom);
    EXPECT_EQ(recoils(), 1u);
    wall.layer = 0;
    // The wall is back on layer 0 and in reach, so useRecoil alone stops this one.
    mgr->hitProperts.useRecoil = false;
    hero->sendMessage("OnRecoilHit", bottom);
    EXPECT_EQ(recoils(), 1u);
    mgr->hitProperts.useRecoil = true;
    hero->sendMessage("OnRecoilHit", bottom);
    // The same report now gets through, which proves that the window was still open during the
    // refusals above.
    EXPECT_EQ(recoils(), 2u);
}

class PickUpFixture : public CombatFixture {
protected:
    eng::GameObject* hero = nullptr;
    game::MeleeEquipmentManager* mgr = nullptr;
    Weapon loose;
    void SetUp() override {
        hero = &character("Hero");
        mgr = &manager(*hero);
        loose = sword(12, nullptr, true);
        // Lying away from the hero, the sword has to move to reach the mount, so the distance
        // check after a pick-up means something.
        loose.object->transform().setPosition({3, 0.5f, 0});
        frames(1);
    }
};

TEST_F(PickUpFixture, PickUpMountsTheItemAndHoldsIt) {
    // The cast fixes the pointer type that the message carries; the direct calls further down pass
    // the collectable as it is.
    hero->sendMessage("SetWeaponHandler", static_cast<eng::MeleeCollectable*>(loose.collectable));
    eng::GameObject* mount = hero->find("Spine/RightHand/handler@sword");
    EXPECT_EQ(loose.object->parent(), mount);
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), loose.weapon);
    EXPECT_EQ(mgr->currentCollectableWeapon.get(), loose.collectable);
    EXPECT_FALSE(mgr->changeWeapon);
    EXPECT_LT(eng::distance(loose.object->transform().position(), mount->transform().position()),
              1e-4f);
    // A held item has its physics switched off, so it stays with the hand; dropping it makes the
    // body dynamic again.
    EXPECT_TRUE(loose.object->getComponent<eng::Rigidbody>()->isKinematic);
    EXPECT_FALSE(loose.object->getComponent<eng::SphereCollider>()->enabled());
}

TEST_F(PickUpFixture, MissingMountPointWarnsAndRefusesEveryLaterPickUp) {
    loose.collectable->handler = "handler@axe";
    Weapon good = sword(5, nullptr, true);
    frames(1);
    eng::Log::Capture log;
    mgr->SetWeaponHandler(loose.collectable);
    // This sword's handler does exist, yet it is refused: the failed mount before it left
    // changeWeapon set.
    mgr->SetWeaponHandler(good.collectable);
    game::CollectableMelee* none = nullptr;
    mgr->SetShieldHandler(none);
    auto lines = log.lines();
    auto warning = "Missing Sword handler, please create and assign one at the MeleeWeaponManager";
    // One warning for three calls, as the later two are turned away before a mount point is looked
    // up.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 1);
    EXPECT_TRUE(mgr->changeWeapon);
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), nullptr);
    EXPECT_EQ(good.object->parent(), nullptr);
}

TEST_F(PickUpFixture, DropRestoresPhysicsAndAgainOnASecondRequest) {
    mgr->SetWeaponHandler(loose.collectable);
    mgr->SetInAttack(true);
    ASSERT_TRUE(loose.weapon->isActive());
    hero->sendMessage("DropWeapon");
    EXPECT_EQ(loose.object->parent(), nullptr);
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), nullptr);
    // The collectable reference outlives the drop while the weapon reference is cleared. A second
    // drop finds the item through it.
    EXPECT_EQ(mgr->currentCollectableWeapon.get(), loose.collectable);
    EXPECT_FALSE(loose.weapon->isActive()); // cleared even mid-window
    auto* rb = loose.object->getComponent<eng::Rigidbody>();
    EXPECT_FALSE(rb->isKinematic);
    EXPECT_TRUE(rb->useGravity);
    EXPECT_TRUE(loose.collectable->isUsingPhysics());

    // Parent it somewhere by hand: a second drop unparents it again and restarts physics.
    loose.object->setParent(hero, true);
    rb->isKinematic = true;
    hero->sendMessage("DropWeapon");
    EXPECT_EQ(loose.object->parent(), nullptr);
    EXPECT_FALSE(rb->isKinematic);
}

TEST_F(PickUpFixture, DestroyOnDropDestroysTheItemOnce) {
    loose.collectable->destroyOnDrop = true;
    mgr->SetWeaponHandler(loose.collectable);
    // The reference turns false once the object is gone, where the raw pointer in loose would
    // dangle.
    eng::Ref<eng::GameObject> item(loose.object);
    mgr->DropWeapon();
    EXPECT_TRUE(item->destroyRequested());
    // The item is marked but still exists until the next frame, so this drop meets an object
    // awaiting destruction; the one after the frame meets none.
    mgr->DropWeapon(); // nothing more to do
    frames(1);
    EXPECT_FALSE(item);
    mgr->DropWeapon();
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), nullptr);
}

TEST_F(PickUpFixture, APickUpReplacesTheHeldItem) {
    mgr->SetWeaponHandler(loose.collectable);
    Weapon second = sword(20, nullptr, true);
    frames(1);
    // The old item is let go as part of this call, with no DropWeapon from the caller.
    mgr->SetWeaponHandler(second.collectable);
    EXPECT_EQ(loose.object->parent(), nullptr);
    EXPECT_FALSE(loose.object->getComponent<eng::Rigidbody>()->isKinematic);
    EXPECT_EQ(mgr->currentMeleeWeapon.get(), second.weapon);
}

} // namespace
