// The generated gameplay scenes: every level object's structure, and that a
// level is won by killing all of its enemies.
#include "Scripts/enemykill/killenemy.h"
#include "Scripts/facing.h"
#include "Scripts/kill.h"
#include "Scripts/levelrun.h"
#include "Scripts/shakeeffect.h"
#include "Scripts/turrets.h"
#include "Scripts/zones.h"
#include "game_run.h"
#include "platform/kit/button_action.h"
#include "platform/kit/third_person_controller.h"
#include "platform/physics/physics.h"

#include <map>
#include <set>

namespace {

// One game mode: the scene to load, the mode name stored in the prefs, how many levels the scene
// holds, and where its marker numbers begin.
struct Mode {
    const char* scene;
    const char* name;
    int levels;
    int firstMarker; // the marker the first level's Complete carries
};
// Markers run on by one per level and the last level has none: career levels 1 to 29 carry 2 to
// 30, and story levels 1 to 19 carry 31 to 49.
const Mode kModes[] = {{"GamePlay", "career", 30, 2}, {"Demo1", "story", 20, 31}};

// Takes a zero-based index and pads to two digits: 0 gives "Level01", 8 gives "Level09" and 9
// gives "Level10".
std::string levelName(int i) {
    return std::string(i < 9 ? "Level0" : "Level") + std::to_string(i + 1);
}

// The objects a zone releases, empty slots left out.
std::vector<eng::GameObject*> released(eng::GameObject& zone, eng::GameObject** hostage) {
    // Pointers to the slots let both zone types, with three and five slots, share the loop below.
    // For an object that is neither type the list stays empty and hostage is left untouched, so
    // callers set it to null first.
    std::vector<const eng::Ref<eng::GameObject>*> slots;
    if (auto* z = zone.getComponent<game::activeenemy>()) {
        slots = {&z->enemy1, &z->enemy2, &z->enemy3};
        *hostage = z->hostage.get();
    } else if (auto* m = zone.getComponent<game::moreenemies>()) {
        slots = {&m->enemy1, &m->enemy2, &m->enemy3, &m->enemy4, &m->enemy5};
        *hostage = m->hostage.get();
    }
    std::vector<eng::GameObject*> out;
    for (auto* s : slots)
        if (*s) out.push_back(s->get());
    return out;
}

bool isZone(const eng::GameObject& o) {
    return o.getComponent<game::activeenemy>() || o.getComponent<game::moreenemies>();
}

class Levels : public GameRun {
protected:
    void play(const Mode& m, int index) {
        // Both keys are written before the load so that the starting scene can pick its level from
        // them. The index is zero-based, as in levelName; the single frame lets the scene start.
        prefs->setString("ModeActice", m.name);
        prefs->setInt("levelnumber", index);
        engine->loadSceneNow(m.scene);
        frames(1);
    }
    eng::GameObject& hero() { return *engine->find("Hero"); }
    // Walks the hero into every zone of the level, letting physics report it.
    void visitZones(eng::GameObject& level) {
        // Positions are copied before the hero moves, because a zone removes itself once entered
        // and that would change the child list during the walk.
        std::vector<eng::Vec3> at;
        for (auto& c : level.children())
            if (isZone(*c)) at.push_back(c->transform().position());
        for (eng::Vec3 p : at) {
            hero().transform().setPosition(p);
            // A few frames per stop give physics time to take at least one step and report the
            // hero inside the trigger.
            frames(3);
        }
    }
};

TEST_F(Levels, EveryLevelObjectIsBuiltToTheRules) {
    start();
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.scene);
        // Each mode is a scene of its own, so the hero is looked up again after the load; the
        // turrets below must aim at this very object.
        engine->loadSceneNow(m.scene);
        eng::GameObject* hero = engine->find("Hero");
        ASSERT_TRUE(hero);
        // Lives inside the loop over the modes, so a layout may appear once in each mode but not
        // twice in the same one.
        std::set<std::vector<int>> layouts;
        for (int i = 0; i < m.levels; ++i) {
            SCOPED_TRACE(levelName(i));
            // Levels are hidden, so look them up through levelunlocking.
            ASSERT_TRUE(game::levelunlocking::_levelunlocking);
            eng::GameObject& level = *game::levelunlocking::_levelunlocking->levels.at(i);
            ASSERT_EQ(level.name, levelName(i));
            ASSERT_TRUE(level.getComponent<game::kill>());
            ASSERT_GT(level.childCount(), 0u);
            // The enemy group has to be the first child of a level; the other tests here reach it
            // by that position too.
            eng::GameObject& group = level.child(0);
            eng::GameObject* complete = level.find("Complete");
            ASSERT_TRUE(complete);
            EXPECT_FALSE(complete->activeSelf());
            auto* marker = complete->getComponent<game::LevelMarker>();
            // Finishing the last level of a mode opens no further one, so its completion object
            // must carry no marker.
            if (i + 1 < m.levels) {
                ASSERT_TRUE(marker);
                EXPECT_EQ(marker->number(), m.firstMarker + i);
            } else {
                EXPECT_FALSE(marker);
            }

            ASSERT_GT(group.childCount(), 0u);
            std::set<eng::GameObject*> enemies;
            for (auto& e : group.children()) {
                // Looked up by the shared base, so killenemy and all its variants pass.
                auto* k = e->getComponent<game::killenemybase>();
                ASSERT_TRUE(k) << e->name;
                EXPECT_FALSE(e->activeSelf()) << e->name;
                EXPECT_TRUE(e->getComponent<eng::Collider>()) << e->name;
                // Each enemy must point at its own level's completion object, or its death could
                // win a different level.
                EXPECT_EQ(k->complete.get(), complete);
                ASSERT_TRUE(k->effect);
                EXPECT_TRUE(k->effect->isDescendantOf(*e));
                ASSERT_TRUE(k->ShakeEffect);
                EXPECT_TRUE(k->ShakeEffect->getComponent<game::shakeeffect>());
                enemies.insert(e.get());
            }

            // Each enemy is released by exactly one zone of its own level.
            std::map<eng::GameObject*, int> releasedBy;
            std::vector<int> layout;
            int turrets = 0;
            for (auto& c : level.children()) {
                if (isZone(*c)) {
                    // The hero can only set off a wave by entering a trigger collider; a solid box
                    // would stop the hero instead.
                    auto* box = c->getComponent<eng::Collider>();
                    ASSERT_TRUE(box && box->isTrigger) << c->name;
                    eng::GameObject* hostage = nullptr;
                    auto wave = released(*c, &hostage);
                    EXPECT_FALSE(wave.empty()) << c->name;
                    for (auto* e : wave) {
                        // A zone may only release enemies from its own level's group, since deaths
                        // are measured against that group.
                        EXPECT_TRUE(enemies.count(e)) << c->name << " releases " << e->path();
                        ++releasedBy[e];
                    }
                    if (hostage) {
                        EXPECT_TRUE(hostage->isDescendantOf(level));
                        // Enemies take the group's child count as their target. A hostage in the
                        // group would raise it by one with nobody to make up the difference.
                        EXPECT_FALSE(hostage->isDescendantOf(group)); // it would never die
                        EXPECT_FALSE(hostage->activeSelf());
                    }
                    // The layout is a fingerprint whose parts use separate number ranges: wave
                    // sizes up to 5, turrets from 100, the turret total from 1000. Waves of 2 and
                    // 3 followed by one turret with a coolDown of 2 give 2, 3, 120, 1001, in child
                    // order.
                    layout.push_back(static_cast<int>(wave.size()));
                }
                if (auto* f = c->getComponent<game::firing>()) {
                    ++turrets;
                    ASSERT_TRUE(f->rocketprefab);
                    // Enemies lose life only to the tag "bullet", so a turret's shots must carry
                    // another tag or they would kill enemies for the player.
                    EXPECT_EQ(f->rocketprefab.tmpl.prototype->tag, "enemybullet");
                    EXPECT_GT(f->coolDown, 0);
                    auto* look = c->getComponent<game::lookAt>();
                    ASSERT_TRUE(look);
                    EXPECT_EQ(look->theplayer.get(), hero);
                    layout.push_back(100 + static_cast<int>(f->coolDown * 10));
                }
                if (auto* a = c->getComponent<game::arrow>()) {
                    ASSERT_TRUE(a->target && a->targetobj);
                    // The arrow must point at a zone, because that is where the hero has to go
                    // next.
                    EXPECT_TRUE(isZone(*a->target));
                }
            }
            for (eng::GameObject* e : enemies)
                EXPECT_EQ(releasedBy[e], 1) << e->path();
            layout.push_back(1000 + turrets);
            // insert reports false in second when an equal layout is already in the set.
            EXPECT_TRUE(layouts.insert(layout).second) << "same layout as an earlier level";
        }
    }
}

TEST_F(Levels, KillingEveryEnemyWinsEachLevel) {
    start();
    for (const Mode& m : kModes) {
        for (int i = 0; i < m.levels; ++i) {
            SCOPED_TRACE(std::string(m.scene) + " " + levelName(i));
            // Loading the scene afresh for every level starts the kill count again, which the
            // check for 0 below relies on.
            play(m, i);
            eng::GameObject& level = *engine->find("Levels/" + levelName(i));
            visitZones(level);
            eng::GameObject& group = level.child(0);
            std::vector<game::killenemybase*> enemies;
            for (auto& e : group.children()) {
                // An enemy that stays hidden could not be shot in play, so the level could never
                // be won even though this test hits enemies directly.
                EXPECT_TRUE(e->activeSelf()) << e->name << " was not released";
                enemies.push_back(e->getComponent<game::killenemybase>());
            }
            ASSERT_EQ(game::kill::killcount, 0);
            eng::GameObject& shot = engine->createObject("shot");
            shot.tag = "bullet";
            eng::Collision c;
            c.gameObject = &shot;
            eng::GameObject* complete = level.find("Complete");
            for (std::size_t k = 0; k < enemies.size(); ++k) {
                // Checked before every kill, so a win that comes one or more deaths too early is
                // caught.
                EXPECT_FALSE(complete->activeSelf());
                enemies[k]->onCollisionEnter(c);
                enemies[k]->onCollisionEnter(c);
            }
            EXPECT_EQ(game::kill::killcount, static_cast<int>(enemies.size()));
            EXPECT_TRUE(complete->activeSelf());
            // Long enough for both delayed effects of the last kill: the enemies' removal after
            // one second and the completion panel.
            run(1.6);
            EXPECT_TRUE(shown("HUD/CompletePanel"));
            EXPECT_EQ(group.childCount(), 0u);
            if (i + 1 < m.levels) {
                // Winning stores the marker number under a key that ends in the same number: the
                // first career level writes 2 to "level2".
                EXPECT_EQ(prefs->getInt("level" + std::to_string(m.firstMarker + i)),
                          m.firstMarker + i);
            }
        }
    }
}

// Plays the first career level the way a player would, with movement, aiming and the fire button,
// where the test above calls the contact handler itself.
TEST_F(Levels, HeroWalksIntoTheZoneAimsFiresAndWins) {
    start();
    play(kModes[0], 0);
    eng::GameObject& level = *engine->find("Levels/Level01");
    auto* walk = hero().getComponent<eng::ThirdPersonController>();
    auto* trigger = hero().getComponent<eng::ButtonAction>();
    ASSERT_TRUE(walk && trigger);
    eng::Vec3 zone = level.find("Zone1")->transform().position();
    walk->setMove(zone - hero().transform().position());
    // The zone removes itself when the hero enters, so its absence ends the walk. The limit of 240
    // frames turns a hero who gets stuck into a failed check instead of an endless loop.
    for (int i = 0; i < 240 && level.find("Zone1"); ++i)
        frames(1);
    walk->clearMove();
    ASSERT_FALSE(level.find("Zone1")) << "the hero never entered the zone";

    eng::GameObject& group = level.child(0);
    // Collected up front because dead enemies leave the group while later ones are still being
    // shot. Each pointer is followed only during its own turn; afterwards only the count is used.
    std::vector<eng::GameObject*> enemies;
    for (auto& e : group.children()) {
        ASSERT_TRUE(e->activeSelf());
        enemies.push_back(e.get());
    }
    // The fire button's shots must reach each enemy twice.
    for (eng::GameObject* e : enemies) {
        walk->aimAtObject(e);
        // Gives the hero time to turn towards the enemy before the first shot.
        frames(30);
        // Two hits kill, so four shots allow for two misses. Stopping once life reaches 0 keeps
        // spare bullets off a dying enemy.
        for (int shot = 0; shot < 4 && e->getComponent<game::killenemybase>()->lifeLeft() > 0;
             ++shot) {
            trigger->press();
            frames(20);
        }
        EXPECT_LE(e->getComponent<game::killenemybase>()->lifeLeft(), 0) << e->name;
    }
    EXPECT_EQ(game::kill::killcount, static_cast<int>(enemies.size()));
    EXPECT_TRUE(level.find("Complete")->activeSelf());
    run(2);
    EXPECT_TRUE(shown("HUD/CompletePanel"));
}

} // namespace
