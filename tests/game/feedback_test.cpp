// What the player sees and hears when something is hit, read through the
// headless trace and the scene: the hero's flash, shake and hurt sound; an
// enemy's flash, impact, damage number and death sound; the hit-stop of a
// landed blade; the HUD's numbers; the result and stars of a won level.
#include "Scripts/PlayerHealth.h"
#include "Scripts/enemykill/killenemy.h"
#include "Scripts/kill.h"
#include "Scripts/levelhud.h"
#include "Scripts/levelrun.h"
#include "Scripts/shakeeffect.h"
#include "combat/melee_equipment_manager.h"
#include "effects/feedback.h"
#include "game_run.h"
#include "platform/kit/hit_stop.h"
#include "platform/render/renderer.h"

namespace {

using eng::Vec3;

class Feedback : public GameRun {
protected:
    // Calls the component's handler directly, without a physics step, so a hit lands once and at a
    // known moment. The other object is destroyed only after the handler returns, because the
    // collision points to it.
    void collide(eng::Component& c, const char* tag) {
        eng::GameObject& other = engine->createObject("other");
        other.tag = tag;
        eng::Collision hit;
        hit.gameObject = &other;
        c.onCollisionEnter(hit);
        engine->destroy(other);
    }
    std::string text(const std::string& path) {
        return engine->find(path)->getComponent<eng::Text>()->text;
    }
    // The first enemy of career level 1, let out of its group.
    eng::GameObject& firstEnemy() {
        eng::GameObject* e = engine->find("Levels/Level01/Enemies")->children().front().get();
        e->setActive(true);
        // Gives the newly activated enemy a frame to start its components before a test hits it.
        frames(1);
        return *e;
    }
};

TEST_F(Feedback, TheHerosFallSoundsOnceEachTimeHealthRunsOut) {
    play("career", 0);
    run(1);
    clearTrace();
    // A hit costs 2 of 100 health: 49 leave 2, the fiftieth brings exactly 0 and the one after
    // goes below. Only the crossing may sound.
    for (int i = 0; i < 49; ++i)
        collide(health(), "enemybullet");
    frames(2);
    EXPECT_EQ(traced("audio play hero_death"), 0) << "2 left";
    collide(health(), "enemybullet");
    frames(2);
    collide(health(), "enemybullet"); // below 0: down already
    frames(2);
    EXPECT_EQ(traced("audio play hero_death"), 1);
    // The continue fills health up again, so another 50 hits reach 0 a second time; the sound must
    // be armed again by then.
    game::pause::p->reward();
    for (int i = 0; i < 50; ++i)
        collide(health(), "enemybullet");
    frames(2);
    EXPECT_EQ(traced("audio play hero_death"), 2) << "after a continue the next fall sounds too";
}

TEST_F(Feedback, AHitOnTheHeroFlashesShakesAndSounds) {
    play("career", 0);
    run(2);
    eng::GameObject* flash = engine->find("HUD/HitFlash");
    // A lookup by path finds no inactive object, so null means hidden here. The flash is therefore
    // looked up again after the hit.
    ASSERT_EQ(flash, nullptr) << "hidden before any hit";
    clearTrace();
    collide(health(), "enemybullet");
    // The number in the trace is the health left: 100 less one hit of 2.
    EXPECT_EQ(traced("feedback hero-hit 98"), 1);
    EXPECT_EQ(traced("audio play hero_hurt"), 1);
    ASSERT_TRUE(shown("HUD/HitFlash"));
    auto* img = engine->find("HUD/HitFlash")->getComponent<eng::Image>();
    // Read before a frame runs, so this is the flash at its starting strength.
    float start = img->color.a;
    auto* shake = engine->find("CameraRig/Main Camera")->getComponent<game::shakeeffect>();
    EXPECT_TRUE(shake->enabled());
    // Six frames are 0.1 s, which lands in the middle of both the fade and the shake.
    frames(6);
    EXPECT_LT(img->color.a, start) << "the flash fades";
    EXPECT_NE(engine->find("CameraRig/Main Camera")->transform().localPosition(),
              shake->restPosition())
        << "the camera shakes";
    // Now 0.6 s after the hit. The camera must be back at exactly its rest position, since any
    // remainder would add up over many hits.
    run(0.5);
    EXPECT_FALSE(shown("HUD/HitFlash"));
    EXPECT_EQ(engine->find("CameraRig/Main Camera")->transform().localPosition(),
              shake->restPosition())
        << "and settles back";
}

TEST_F(Feedback, AnEnemyHitFlashesItsModelSoundsAndShowsTheDamageThenItsDeathSounds) {
    play("career", 0);
    eng::GameObject& enemy = firstEnemy();
    // Whatever draws the enemy (a model or a mesh) takes the flash.
    eng::Renderer* body = enemy.getComponentInChildren<eng::Renderer>();
    ASSERT_NE(body, nullptr);
    // Turns the materials into strings of name, red, green and blue, read afresh at each call, so
    // that two moments can be compared. Alpha is left out.
    auto colours = [&] {
        std::vector<std::string> c;
        for (const eng::Material& m : body->materials) {
            eng::Color k = m.color();
            c.push_back(m.name + std::to_string(k.r) + std::to_string(k.g) + std::to_string(k.b));
        }
        return c;
    };
    auto before = colours();
    clearTrace();
    collide(*enemy.getComponent<game::killenemybase>(), "bullet");
    EXPECT_EQ(traced("audio play impact"), 1);
    EXPECT_EQ(traced("feedback enemy-hit Levels/Level01/Enemies/Enemy1 50"), 1);
    EXPECT_EQ(traced("spawn DamageNumber"), 1);
    EXPECT_NE(colours(), before) << "the model flashes";
    EXPECT_EQ(traced("feedback death"), 0);
    // The number floats up over the enemy.
    eng::GameObject* number = nullptr;
    // The number is spawned as a root object, not under the enemy, so the roots are searched for
    // it.
    for (const auto& r : engine->roots())
        if (r->getComponent<game::FloatingText>()) number = r.get();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->getComponentInChildren<eng::Text>()->text, "50");
    float y = number->transform().position().y;
    // Ten frames, about 0.17 s, are enough for the number to have risen and for the flash to have
    // given the old colours back.
    frames(10);
    EXPECT_GT(number->transform().position().y, y);
    EXPECT_EQ(colours(), before) << "the flash is brief";
    run(1);
    EXPECT_EQ(traced("destroy DamageNumber"), 1) << "the number goes";

    // The first bullet left the enemy alive, as the zero deaths above show; this second one kills
    // it.
    collide(*enemy.getComponent<game::killenemybase>(), "bullet");
    EXPECT_EQ(traced("audio play enemy_death"), 1);
    EXPECT_EQ(traced("feedback death Levels/Level01/Enemies/Enemy1"), 1);
}

TEST_F(Feedback, ALandedBladeHoldsTheSceneBrieflyAndAPauseMeanwhileStays) {
    play("career", 0);
    run(1);
    eng::GameObject& enemy = firstEnemy();
    auto* manager = hero().getComponent<game::MeleeEquipmentManager>();
    auto* stop = engine->find("Game")->getComponent<eng::HitStop>();
    ASSERT_NE(stop, nullptr);
    game::Damage blow(14, false, false, nullptr, game::Damage::Recoil_ID::low);
    clearTrace();
    // Hands the blow straight to the manager with the enemy's collider, so the test depends on no
    // swing animation or blade position. The time scale changes within this call, before a frame
    // runs.
    manager->TryApplyDamage(enemy.getComponent<eng::Collider>(), blow, eng::HitZone::center);
    EXPECT_EQ(engine->timeScale(), stop->scale);
    EXPECT_EQ(traced("feedback hit-stop"), 1);
    EXPECT_EQ(traced("audio play blade_hit"), 1) << "the blade bites";
    // Turns seconds into frames of 1/60 s. The cast rounds down, so a duration of 0.08 s would
    // give 4, and the two extra frames carry the run past the end.
    frames(static_cast<int>(stop->duration * 60) + 2);
    EXPECT_EQ(engine->timeScale(), 1.0f) << "game time runs on";

    // Clears the colliders already struck, so that a second blow on the same enemy counts as a new
    // hit.
    manager->ClearHitColliders();
    manager->TryApplyDamage(enemy.getComponent<eng::Collider>(), blow, eng::HitZone::center);
    // The pause comes while the hit-stop still holds the scene. When the stop ends it must leave
    // the scale at 0 and not put back 1, or the game would run on behind the pause panel.
    game::pause::p->pausemenu();
    frames(10);
    EXPECT_EQ(engine->timeScale(), 0.0f) << "the pause is not undone by the hit-stop";
    EXPECT_TRUE(shown("HUD/PausePanel"));
}

TEST_F(Feedback, TheHudShowsTheLevelTheEnemiesLeftAndHealth) {
    play("career", 6);
    frames(2);
    // The stored index counts from 0 and the label from 1, so index 6 reads "Career 7" and uses
    // the group under Level07.
    EXPECT_EQ(text("HUD/Status/LevelText"), "Career 7");
    EXPECT_EQ(text("HUD/HealthText"), "100");
    // Taken from the scene, so that changing the number of enemies in the level does not break the
    // test.
    int group = static_cast<int>(engine->find("Levels/Level07/Enemies")->childCount());
    EXPECT_EQ(text("HUD/Status/EnemiesText"), "Enemies left: " + std::to_string(group));
    for (int i = 0; i < 3; ++i)
        collide(health(), "enemybullet");
    frames(1);
    EXPECT_EQ(text("HUD/HealthText"), "94");

    play("story", 2);
    frames(2);
    EXPECT_EQ(text("HUD/Status/LevelText"), "Story 3");
}

TEST_F(Feedback, AWonLevelShowsItsResultAndKeepsTheBestStarsForTheLevelButtons) {
    struct Case {
        int shots;
        bool continued;
        int stars;
    };
    // Damage taken: 0, 30 and 60 (two each); a continue caps the rating at one.
    const Case cases[] = {{0, false, 3}, {15, false, 2}, {30, false, 1}, {0, true, 1}};
    // The cases share one store and their order matters: the three-star run comes first, so the
    // later, worse runs could overwrite its rating if the best were not kept.
    for (const Case& c : cases) {
        play("career", 0);
        run(2);
        for (int i = 0; i < c.shots; ++i)
            collide(health(), "enemybullet");
        // Restoring health marks the run as continued. With no shots the damage stays 0, which
        // alone would earn three stars, so the single star comes from the continue.
        if (c.continued) health().restore();
        game::pause::p->CompleteLevel();
        // The panel opens 1.5 s after the win, so 1.6 s is just past it.
        run(1.6);
        ASSERT_TRUE(shown("HUD/CompletePanel"));
        auto* hud = engine->find("HUD/Status")->getComponent<game::levelhud>();
        EXPECT_EQ(hud->starsEarned(), c.stars) << c.shots << " shots";
        EXPECT_EQ(text("HUD/CompletePanel/DamageText"),
                  "Damage taken " + std::to_string(2 * c.shots));
        EXPECT_EQ(text("HUD/CompletePanel/KillsText"), "Kills 0");
        // Searching backwards from position 0 is a test for a prefix. The last digit of the
        // seconds is left open because the exact time depends on the frames run.
        EXPECT_EQ(text("HUD/CompletePanel/TimeText").rfind("Time 0:0", 0), 0u);
        for (int k = 1; k <= 3; ++k) {
            auto* star = engine->find("HUD/CompletePanel/Stars/Star" + std::to_string(k))
                             ->getComponent<eng::Image>();
            // Stars up to the rating are lit and the rest are dark: with a rating of 2, Star1 and
            // Star2 have the lit colour and Star3 the other.
            EXPECT_TRUE(star->color == (k <= c.stars ? hud->starOn : hud->starOff));
        }
    }
    EXPECT_EQ(prefs->getInt("stars_career_1"), 3) << "a worse run keeps the best rating";

    // A death counted twice (a contact in the dying second) is still one enemy killed.
    play("career", 0);
    frames(2);
    // Set by hand to one more than the panel may show, in place of playing out the double count.
    game::kill::killcount = 3;
    game::pause::p->CompleteLevel();
    run(1.6);
    EXPECT_EQ(text("HUD/CompletePanel/KillsText"), "Kills 2");
    EXPECT_GT(prefs->getInt("besttime_career_1"), 0);

    // The level button shows it.
    engine->loadSceneNow("career");
    frames(2);
    ASSERT_TRUE(shown("Canvas/Pages/Page1/Level01/Stars"));
    EXPECT_FALSE(shown("Canvas/Pages/Page1/Level02/Stars")) << "not won yet";
    prefs->setInt("stars_career_2", 99); // a damaged store lights no more than three
    engine->loadSceneNow("career");
    frames(2);
    EXPECT_TRUE(shown("Canvas/Pages/Page1/Level02/Stars/Star3"));
}

} // namespace
