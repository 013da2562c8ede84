/*
 * Builds small melee scenes in the fixture's own engine. A test usually calls character() first,
 * then manager(), which looks up the mount points by their path below that root, and adds swords
 * and targets as needed. frames() runs the engine, and a Receiver on a target keeps what was sent
 * to it for the test to compare. The pointers and references handed out lead to objects created in
 * that engine, so they are not to be used beyond the test.
 */
#pragma once
// Characters, weapons and targets built in code for the melee tests.
#include "combat/collectable_melee.h"
#include "combat/melee_equipment_manager.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace combat_test {

// Records what reaches an object by message.
class Receiver : public eng::Component {
public:
    std::vector<eng::Damage> damage;
    std::vector<int> recoils;
    std::vector<std::string> events;
    void TakeDamage(const eng::Damage& d) { damage.push_back(d); }
    // Goes into both lists: `recoils` keeps the level, `events` the order relative to the other
    // messages. Damage is not in `events`, so its place in that order cannot be read back.
    void TriggerRecoil(int level) {
        recoils.push_back(level);
        events.push_back("TriggerRecoil");
    }
    void SetInAttack(bool v) { events.push_back(v ? "SetInAttack true" : "SetInAttack false"); }
    void UpdateLockOn(bool v) { events.push_back(v ? "UpdateLockOn true" : "UpdateLockOn false"); }
    void OnAttackEnter() { events.push_back("OnAttackEnter"); }
    void OnAttackExit() { events.push_back("OnAttackExit"); }
    // Stored with the enum's number, so expected strings depend on the values of Recoil_ID.
    void SetRecoilLevel(eng::Damage::Recoil_ID r) {
        events.push_back("SetRecoilLevel " + std::to_string(static_cast<int>(r)));
    }
};

// Plain pointers to one sword's parts. `collectable` stays null unless sword() was asked for a
// collectable one.
struct Weapon {
    eng::GameObject* object = nullptr;
    game::MeleeWeapon* weapon = nullptr;
    game::CollectableMelee* collectable = nullptr;
    eng::BoxCollider *top = nullptr, *center = nullptr, *bottom = nullptr;
};

class CombatFixture : public ::testing::Test {
protected:
    eng::Engine engine;

    // At the default step, 60 frames make one second of game time.
    void frames(int n, float dt = 1 / 60.f) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(dt);
    }

    // A character root with an animator and the bones the manager looks for;
    // mount points "handler@sword" under the right hand and "handler@shield"
    // under the left lower arm.
    eng::GameObject& character(const std::string& name, eng::Vec3 at = {}) {
        eng::GameObject& root = engine.createObject(name);
        root.transform().setPosition(at);
        root.addComponent<eng::Animator>();
        // The names and nesting from here on form the paths that manager() searches, such as
        // "Spine/RightHand/handler@sword"; a rename has to be made in both places.
        eng::GameObject& spine = engine.createObject("Spine", &root);
        spine.transform().setLocalPosition({0, 1.2f, 0});
        eng::GameObject& hand = engine.createObject("RightHand", &spine);
        // Relative to the spine, so the hand ends up at (0.4, 1.2, 0.2) from the root.
        hand.transform().setLocalPosition({0.4f, 0, 0.2f});
        engine.createObject("handler@sword", &hand);
        eng::GameObject& arm = engine.createObject("LeftLowerArm", &spine);
        arm.transform().setLocalPosition({-0.4f, 0, 0.2f});
        engine.createObject("handler@shield", &arm);
        return root;
    }

    game::MeleeEquipmentManager& manager(eng::GameObject& root) {
        auto* m = root.addComponent<game::MeleeEquipmentManager>();
        // The order fixes the indices in weaponHandlers: 0 is the sword mount, 1 the shield mount.
        for (const char* mount :
             {"Spine/RightHand/handler@sword", "Spine/LeftLowerArm/handler@shield"})
            m->weaponHandlers.emplace_back(root.find(mount));
        return *m;
    }

    // A sword with its three hit volumes; collectable when asked.
    Weapon sword(int damage, eng::GameObject* parent = nullptr, bool collectable = false) {
        Weapon w;
        w.object = &engine.createObject("Sword", parent);
        w.object->tag = "Weapon";
        // A collectable sword also gets a solid box, a trigger sphere and a rigidbody. With a
        // parent the body is kinematic, so that physics does not pull it away from its mount;
        // without one it can fall freely.
        if (collectable) {
            auto* box = w.object->addComponent<eng::BoxCollider>();
            box->size = {0.1f, 0.1f, 1};
            w.object->addComponent<eng::SphereCollider>()->isTrigger = true;
            auto* rb = w.object->addComponent<eng::Rigidbody>();
            rb->isKinematic = parent != nullptr;
        }
        w.weapon = w.object->addComponent<game::MeleeWeapon>();
        w.weapon->damage.value = damage;
        // Makes one child with a box and a HitBox, placed `z` along the blade, and returns the
        // collider for the weapon to refer to.
        auto volume = [&](const char* n, float z) {
            eng::GameObject& o = engine.createObject(n, w.object);
            o.transform().setLocalPosition({0, 0, z});
            auto* c = o.addComponent<eng::BoxCollider>();
            c->size = {0.1f, 0.1f, 0.3f};
            o.addComponent<eng::HitBox>();
            return c;
        };
        w.top = volume("Top", 0.8f);
        w.center = volume("Center", 0.5f);
        w.bottom = volume("Bottom", 0.1f);
        w.weapon->top.reset(w.top);
        w.weapon->center.reset(w.center);
        w.weapon->bottom.reset(w.bottom);
        if (collectable) {
            // Added last, when the weapon and its three volumes are already in place.
            w.collectable = w.object->addComponent<game::CollectableMelee>();
            w.collectable->handler = "handler@sword";
            // Follows the same condition as isKinematic above: a sword made under a parent counts
            // as in use from the start.
            w.collectable->startUsing = parent != nullptr;
        }
        return w;
    }

    // Something to hit: a box with a Receiver.
    eng::GameObject& target(const std::string& name, const std::string& tag = "Enemy",
                            eng::Vec3 at = {0, 1, 1}) {
        eng::GameObject& o = engine.createObject(name);
        o.tag = tag;
        // By default one unit up and one ahead of the origin, in front of a character made at its
        // default position.
        o.transform().setPosition(at);
        o.addComponent<eng::BoxCollider>();
        o.addComponent<Receiver>();
        return o;
    }
};

} // namespace combat_test
