// The level run in the real gameplay scenes: level activation, pause, restart,
// home, next, health, the continue countdown and game over.
#include "Scripts/PlayerHealth.h"
#include "Scripts/levelrun.h"
#include "game_run.h"
#include "platform/kit/tp_camera.h"
#include "platform/physics/physics.h"
#include "services/AdsManager.h"

#include <gmock/gmock.h>

namespace {

// Replaces the base class's play with one that builds a new store object and engine at each call,
// where the base keeps a running engine. The index counts from 0, so 4 opens Level05, and any mode
// but "career" opens Demo1.
class LevelRun : public GameRun {
protected:
    void play(const std::string& mode, int index) {
        start();
        prefs->setString("ModeActice", mode);
        prefs->setInt("levelnumber", index);
        engine->loadSceneNow(mode == "career" ? "GamePlay" : "Demo1");
        frames(1);
    }
};

} // namespace

TEST_F(LevelRun, ShowsTheChosenLevelAndFallsBackOnABadIndex) {
    play("career", 4);
    EXPECT_TRUE(shown("Levels/Level05"));
    int active = 0;
    // Adds 1 for each level switched on, so a second level left active beside the chosen one would
    // be noticed.
    for (auto& l : engine->find("Levels")->children())
        active += l->activeSelf();
    EXPECT_EQ(active, 1);

    // Set up before the load, because the warning is written while the scene starts.
    eng::Log::Capture log;
    prefs->setInt("levelnumber", 99); // a damaged store must not stop the game
    engine->loadSceneNow("GamePlay");
    frames(1);
    EXPECT_TRUE(shown("Levels/Level01"));
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("\"levelnumber\" holds 99")));
}

TEST_F(LevelRun, PauseFreezesTimeAndResumeRestartHome) {
    play("story", 2);
    run(13); // past the start-up interstitial window
    // Drops the ad queries of the start-up, so that the single one counted below belongs to the
    // pause.
    clearTrace();
    press("HUD/PauseButton");
    EXPECT_EQ(engine->timeScale(), 0.0f);
    EXPECT_TRUE(shown("HUD/PausePanel"));
    EXPECT_EQ(traced("ad is-ready interstitial"), 1);
    double t = engine->time().time;
    // Sixty frames pass at time scale 0, and game time must stay exactly equal, not just close.
    run(1);
    EXPECT_EQ(engine->time().time, t);
    press("HUD/PausePanel/ResumeButton");
    EXPECT_EQ(engine->timeScale(), 1.0f);
    EXPECT_FALSE(shown("HUD/PausePanel"));

    press("HUD/PauseButton");
    press("HUD/PausePanel/RestartButton");
    // Lets the scene load that the button asked for take place. The pause had set the scale to 0,
    // so a restart must put back 1 or the new scene would stand still.
    frames(2);
    EXPECT_EQ(engine->timeScale(), 1.0f);
    EXPECT_EQ(engine->activeSceneName(), "Demo1");
    EXPECT_TRUE(shown("Levels/Level03"));

    press("HUD/PauseButton");
    press("HUD/PausePanel/HomeButton");
    frames(1);
    EXPECT_EQ(engine->activeSceneName(), "story");
}

TEST_F(LevelRun, HomeWithoutAModeGoesToTheModeChoice) {
    // Starts without play(), so no mode is stored and the home button has no level list to go back
    // to.
    start();
    engine->loadSceneNow("GamePlay");
    frames(1);
    press("HUD/PauseButton");
    press("HUD/PausePanel/HomeButton");
    frames(1);
    EXPECT_EQ(engine->activeSceneName(), "modes");
}

TEST_F(LevelRun, NextAdvancesAndStaysOnTheLastLevel) {
    play("career", 3);
    game::pause::p->Next();
    // The new index is in the store at once, before the scene loads again; the level itself shows
    // after the frames below.
    EXPECT_EQ(prefs->getInt("levelnumber"), 4);
    frames(2);
    EXPECT_TRUE(shown("Levels/Level05"));
    // The last of thirty levels counted from 0, so Next has nowhere to go and must leave the index
    // alone.
    prefs->setInt("levelnumber", 29);
    engine->loadSceneNow("GamePlay");
    frames(1);
    game::pause::p->Next();
    EXPECT_EQ(prefs->getInt("levelnumber"), 29);
    frames(2);
    EXPECT_TRUE(shown("Levels/Level30"));
}

TEST_F(LevelRun, WinningShowsTheCompletionPanelAfterOneAndAHalfSecondsAndUnlocks) {
    play("career", 0);
    engine->find("Levels/Level01")->find("Complete")->setActive(true); // what the last kill shows
    game::pause::p->CompleteLevel();
    frames(1);
    EXPECT_EQ(prefs->getInt("level2"), 2);
    // Adds 84 frames to the one above: 85 frames are about 1.42 s, short of 1.5. The 9 frames that
    // follow make 94, about 1.57 s, just past it.
    run(1.4);
    EXPECT_FALSE(shown("HUD/CompletePanel"));
    run(0.15);
    EXPECT_TRUE(shown("HUD/CompletePanel"));
}

TEST_F(LevelRun, FiftyHitsOfferTheContinueAndTheCountdownEndsInGameOver) {
    play("career", 0);
    run(2);
    // Starts from 4 so that the 5 expected later shows the death being added to the stored count,
    // not a fixed value written.
    prefs->setInt("kelmoAd", 4);
    // At 2 a hit, 34 hits leave 32 and no blood yet; the next leaves 30, the first value that
    // shows it. Fourteen more leave 2, and the fiftieth hit brings 0.
    for (int i = 0; i < 34; ++i)
        shot();
    frames(1);
    EXPECT_FALSE(shown("HUD/Blood"));
    shot(); // 30 left
    frames(1);
    EXPECT_TRUE(shown("HUD/Blood"));
    for (int i = 0; i < 14; ++i)
        shot();
    EXPECT_FALSE(shown("HUD/ContinuePanel"));
    clearTrace();
    shot(); // exactly 0
    // No frame has run since the last shot, so the death is counted and the panel opened within
    // the collision handler itself.
    EXPECT_EQ(health().Playerhealth, 0.0f);
    EXPECT_EQ(prefs->getInt("kelmoAd"), 5);
    EXPECT_TRUE(shown("HUD/ContinuePanel"));
    std::vector<std::string> labels;
    auto* countdown = engine->find("HUD/ContinuePanel/Countdown")->getComponent<eng::Text>();
    // Watches for up to 200 frames, about 3.3 s, and notes the label only when it changes, so each
    // text is listed once however many frames it stays.
    for (int i = 0; i < 200 && shown("HUD/ContinuePanel"); ++i) {
        frames(1);
        if (labels.empty() || labels.back() != countdown->text) labels.push_back(countdown->text);
    }
    EXPECT_THAT(labels, ::testing::ElementsAre("00:3", "00:2", "00:1", "00:0"));
    EXPECT_TRUE(shown("HUD/GameOverPanel"));
    EXPECT_EQ(traced("ad is-ready interstitial"), 1);
    shot(); // below zero: no further death counted
    EXPECT_EQ(prefs->getInt("kelmoAd"), 5);
}

TEST_F(LevelRun, RewardedContinueRestoresHealth) {
    play("career", 0);
    run(2);
    for (int i = 0; i < 50; ++i)
        shot();
    ASSERT_TRUE(shown("HUD/ContinuePanel"));
    // The reward as the ad manager delivers it: every added callback once.
    game::pause::p->cont();
    game::AdsManager::instance->OnRewardedAdReceivedRewardEvent("unit", eng::AdReward{}, nullptr);
    EXPECT_EQ(health().Playerhealth, 100.0f);
    EXPECT_FALSE(shown("HUD/ContinuePanel"));
    // One hit after the refill leaves 98 of 100, so the bar is filled to 0.98.
    shot();
    EXPECT_FLOAT_EQ(engine->find("HUD/HealthBar/Fill")->getComponent<eng::Image>()->fillAmount(),
                    0.98f);
}

TEST_F(LevelRun, HealthThatSkipsZeroCountsNoDeath) {
    play("career", 0);
    // From an odd value, hits of 2 go from 1 to -1 and skip 0. The death is counted only at
    // exactly 0, so neither the count nor the panel follows from the hits.
    health().Playerhealth = 99;
    for (int i = 0; i < 50; ++i)
        shot();
    EXPECT_EQ(prefs->getInt("kelmoAd"), 0);
    EXPECT_FALSE(shown("HUD/ContinuePanel"));
    frames(1); // the watch sees -1
    // With the frame above this makes 28 frames, about 0.47 s, and the 6 below bring it to 34,
    // about 0.57 s. The panel opens between the two, later than after an exact 0.
    run(0.45);
    EXPECT_FALSE(shown("HUD/ContinuePanel"));
    run(0.1);
    EXPECT_TRUE(shown("HUD/ContinuePanel"));
}

TEST_F(LevelRun, ARewardedContinueWinsBecauseTheGameStandsStillBehindTheAd) {
    // Must be set before play(), because start() copies it into the settings when it installs the
    // services.
    holdBehindAds = true; // as the shipped settings have it
    play("career", 0);
    run(5); // the rewarded ad has loaded
    for (int i = 0; i < 50; ++i)
        shot();
    ASSERT_TRUE(shown("HUD/ContinuePanel"));
    press("HUD/ContinuePanel/ContinueButton");
    // The ad stays on screen far longer than the 3 s countdown; the game waits behind it.
    for (int i = 0; i < 60 * 30 && shown("HUD/ContinuePanel"); ++i)
        frames(1);
    EXPECT_FALSE(shown("HUD/GameOverPanel"));
    EXPECT_EQ(health().Playerhealth, 100.0f);
}

TEST_F(LevelRun, ACameraZoneHandsTheCameraToItsFixedPointAndTheNextZoneHandsItBack) {
    play("career", 1); // level 2 has a camera zone and the zone that returns to the follow camera
    eng::GameObject& hero = *engine->find("Hero");
    auto* tp = engine->find("CameraRig")->getComponent<eng::TPCamera>();
    ASSERT_NE(tp, nullptr);
    frames(5);
    EXPECT_FALSE(tp->inCustomState());
    auto enter = [&](const std::string& zone) {
        // Puts the hero 1.5 below the zone's centre, without walking him there. The frames after
        // it let the physics step notice the contact.
        hero.transform().setPosition(
            engine->find("Levels/Level02/Environment/" + zone)->transform().position() -
            eng::Vec3{0, 1.5f, 0});
        frames(3);
    };
    enter("CameraZone");
    ASSERT_TRUE(tp->inCustomState());
    // Half a second for the camera to arrive; the position is then compared exactly, so it must
    // stand on the point and not merely near it.
    frames(30);
    EXPECT_EQ(engine->find("CameraRig")->transform().position(),
              (eng::Vec3{0, 22, -8})); // the "Overview" point
    enter("CameraZoneBack");
    EXPECT_FALSE(tp->inCustomState());
}
