// Every level's arena: walls all round what the rules need, dressing clear of it, and a follow
// camera that stays on the hero's side of a wall.
#include "Scripts/csFollowCamera.h"
#include "Scripts/levelrun.h"
#include "Scripts/turrets.h"
#include "environment/level_props.h"
#include "game_run.h"
#include "platform/physics/physics.h"
#include "platform/render/scene_lighting.h"

#include <cmath>
#include <set>

namespace {

struct Mode {
    const char* scene;
    const char* name;
    int levels;
};
const Mode kModes[] = {{"GamePlay", "career", 30}, {"Demo1", "story", 20}};

std::string levelName(int i) {
    return std::string(i < 9 ? "Level0" : "Level") + std::to_string(i + 1);
}

void collect(eng::GameObject& o, std::vector<eng::GameObject*>& out) {
    out.push_back(&o);
    for (auto& c : o.children())
        collect(*c, out);
}

// Whether a world box (a rules collider's bounds) meets a box collider as placed: separating axes
// in the ground plane (the dressing turns about y only) and the height interval.
bool meets(const eng::Bounds& b, const eng::BoxCollider& box) {
    const eng::Transform& t = box.gameObject().transform();
    eng::Vec3 s = t.lossyScale();
    eng::Vec3 c = t.transformPoint(box.center);
    eng::Vec3 half{std::abs(box.size.x * s.x) / 2, std::abs(box.size.y * s.y) / 2,
                   std::abs(box.size.z * s.z) / 2};
    if (std::abs(c.y - b.center.y) > half.y + b.extents.y) return false;
    eng::Vec3 ax = t.right(), az = t.forward();
    auto apart = [&](float dx, float dz) { // axis (dx, dz)
        float rb = std::abs(dx) * b.extents.x + std::abs(dz) * b.extents.z;
        float ro =
            half.x * std::abs(ax.x * dx + ax.z * dz) + half.z * std::abs(az.x * dx + az.z * dz);
        float d = std::abs((c.x - b.center.x) * dx + (c.z - b.center.z) * dz);
        return d > rb + ro;
    };
    return !(apart(1, 0) || apart(0, 1) || apart(ax.x, ax.z) || apart(az.x, az.z));
}

class Arenas : public GameRun {
protected:
    void play(const Mode& m, int index) {
        prefs->setString("ModeActice", m.name);
        prefs->setInt("levelnumber", index);
        engine->loadSceneNow(m.scene);
        frames(1);
    }
};

TEST_F(Arenas, WallsEncloseEveryRulesObjectAndDressingKeepsClearOfThem) {
    start();
    for (const Mode& m : kModes) {
        std::set<eng::LightingMood> moods;
        for (int i = 0; i < m.levels; ++i) {
            SCOPED_TRACE(std::string(m.scene) + " " + levelName(i));
            play(m, i);
            eng::GameObject& level = *engine->find("Levels/" + levelName(i));
            auto* light = level.getComponent<eng::SceneLighting>();
            ASSERT_TRUE(light) << "the level sets its own lighting";
            moods.insert(light->mood);
            eng::GameObject* arena = level.find("Arena");
            ASSERT_TRUE(arena);
            std::vector<eng::GameObject*> rules;
            for (auto& c : level.children())
                if (c.get() != arena && c->name != "Floor") collect(*c, rules);
            // Scene roots the level shows (training dummies) belong to it too.
            std::vector<eng::GameObject*> roots;
            if (auto* lp = level.getComponent<game::LevelProps>())
                for (auto& r : lp->props)
                    if (r) roots.push_back(r.get());
            for (eng::GameObject* r : roots)
                collect(*r, rules);
            ASSERT_GT(rules.size(), 5u);

            // Dressing colliders: boxes (walls, pillars, crates, cover, ramps) and barrels.
            auto boxes = arena->getComponentsInChildren<eng::BoxCollider>(true);
            auto all = arena->getComponentsInChildren<eng::Collider>(true);
            ASSERT_GT(boxes.size(), 20u);
            for (eng::GameObject* r : rules) {
                std::vector<eng::Bounds> shapes;
                for (auto* c : r->getComponents<eng::Collider>())
                    shapes.push_back(c->bounds());
                // Objects without a collider (arrows, the hostage, markers) count as a small box.
                if (shapes.empty())
                    shapes.push_back({r->transform().position(), {0.3f, 0.3f, 0.3f}});
                for (const eng::Bounds& b : shapes) {
                    for (auto* box : boxes)
                        EXPECT_FALSE(meets(b, *box))
                            << box->gameObject().path() << " meets " << r->path();
                    for (auto* c : all) {
                        if (dynamic_cast<eng::BoxCollider*>(c)) continue;
                        eng::Bounds o = c->bounds();
                        bool apart =
                            std::abs(o.center.x - b.center.x) > o.extents.x + b.extents.x ||
                            std::abs(o.center.z - b.center.z) > o.extents.z + b.extents.z ||
                            std::abs(o.center.y - b.center.y) > o.extents.y + b.extents.y;
                        EXPECT_TRUE(apart) << c->gameObject().path() << " meets " << r->path();
                    }
                }
            }

            // No turret stands between the camera and the hero at the start.
            eng::Vec3 cam = engine->find("CameraRig")->transform().position();
            eng::Vec3 hero = engine->find("Hero")->transform().position() + eng::Vec3{0, 1, 0};
            for (eng::GameObject* r : rules) {
                if (!r->getComponent<game::firing>()) continue;
                eng::Vec3 seg = hero - cam, p = r->transform().position() + eng::Vec3{0, 0.6f, 0};
                float k = std::clamp(eng::dot(p - cam, seg) / eng::dot(seg, seg), 0.0f, 1.0f);
                EXPECT_GT((cam + seg * k - p).length(), 1.5f) << r->path() << " blocks the view";
            }

            // A body the hero's width cast from any rules object, in any direction, at foot and
            // jump height, ends on a wall of the arena: he cannot get out.
            std::vector<eng::Vec3> from;
            for (eng::GameObject* r : rules)
                from.push_back(r->transform().position());
            for (auto& c : level.children())
                if (c.get() != arena && c->name != "Floor") c->setActive(false);
            for (eng::GameObject* r : roots)
                r->setActive(false);
            engine->find("Hero")->setActive(false);
            auto& physics = eng::PhysicsWorld::of(*engine);
            for (eng::Vec3 p : from) {
                for (float y : {0.6f, 2.8f}) {
                    for (int d = 0; d < 24; ++d) {
                        float a = d * 3.14159265f / 12;
                        eng::Vec3 dir{std::sin(a), 0, std::cos(a)};
                        eng::RaycastHit hit;
                        bool stopped = physics.sphereCast({p.x, y, p.z}, 0.38f, dir, hit, 200.0f,
                                                          eng::PhysicsWorld::AllLayers,
                                                          eng::QueryTriggerInteraction::Ignore);
                        ASSERT_TRUE(stopped) << "a way out from (" << p.x << ", " << p.z << ") at "
                                             << d * 15 << " degrees, height " << y;
                        EXPECT_TRUE(hit.transform->gameObject().isDescendantOf(*arena))
                            << hit.transform->gameObject().path();
                    }
                }
            }
        }
        EXPECT_FALSE(moods.count(eng::LightingMood::Custom));
        EXPECT_GE(moods.size(), 4u) << m.scene << ": day, dusk, night and an interior";
    }
}

TEST_F(Arenas, FollowCameraStaysInFrontOfAWallBehindTheHero) {
    start();
    play(kModes[0], 0);
    eng::GameObject& level = *engine->find("Levels/Level01");
    const eng::Transform& floor = level.find("Floor")->transform();
    eng::GameObject& hero = *engine->find("Hero");
    eng::GameObject& rig = *engine->find("CameraRig");
    auto* follow = rig.getComponent<game::csFollowCamera>();
    ASSERT_TRUE(follow);
    // With his back 3 m from the back wall, the camera's goal (9 m behind) is outside the arena.
    hero.transform().setPosition(floor.forward() * -12.0f);
    hero.transform().setRotation(floor.rotation());
    auto& physics = eng::PhysicsWorld::of(*engine);
    for (float radius : {0.3f, 0.0f}) {
        SCOPED_TRACE(radius);
        follow->collisionRadius = radius;
        run(4);
        eng::Vec3 pivot = hero.transform().position() + eng::Vec3{0, follow->pivotHeight, 0};
        eng::Vec3 cam = rig.transform().position();
        eng::RaycastHit hit;
        bool blocked =
            physics.raycast(pivot, (cam - pivot).normalized(), hit, (cam - pivot).length(),
                            eng::PhysicsWorld::DefaultRaycastLayers & ~(1u << 9),
                            eng::QueryTriggerInteraction::Ignore);
        if (radius > 0) {
            EXPECT_FALSE(blocked) << "the camera is behind " << hit.transform->gameObject().path();
            EXPECT_LT((cam - pivot).length(), 8.0f);
        } else {
            // Without the pull-in the same spot puts the wall between camera and hero.
            ASSERT_TRUE(blocked);
            EXPECT_TRUE(hit.transform->gameObject().isDescendantOf(*level.find("Arena")));
        }
    }
}

} // namespace
