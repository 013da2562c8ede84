// The front end and level select, played through their real scene files.
#include "Scripts/levelselect.h"
#include "Scripts/screens.h"
#include "game_run.h"
#include "platform/audio/audio.h"
#include "platform/render/quality.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"

#include <gmock/gmock.h>

TEST_F(GameRun, LaunchMenuOptionsAndModes) {
    start();
    // The two runs bracket the change of scene: still Startup at 5.4 s, MainMenu by 5.6 s.
    run(5.4);
    EXPECT_EQ(engine->activeSceneName(), "Startup");
    run(0.2);
    ASSERT_EQ(engine->activeSceneName(), "MainMenu");

    // Emptying the trace makes the counts below start from zero, without what the launch itself
    // logged.
    clearTrace();
    press("Canvas/OptionsButton");
    EXPECT_TRUE(shown("Canvas/Options"));
    EXPECT_EQ(traced("analytics secondary design menu_action"), 1);
    press("Canvas/Options/BackButton");
    EXPECT_FALSE(shown("Canvas/Options"));
    EXPECT_EQ(traced("ad is-ready interstitial"), 1);

    clearTrace();
    press("Canvas/PlayButton");
    EXPECT_EQ(traced("analytics secondary design menu_action"), 1); // logged at the request
    // The load is delayed after the press: not yet done at 0.45 s, done by 0.55 s.
    run(0.45);
    EXPECT_EQ(engine->activeSceneName(), "MainMenu");
    run(0.1);
    ASSERT_EQ(engine->activeSceneName(), "modes");

    // Back waits 1 s on game time, after asking for an interstitial.
    clearTrace();
    press("Canvas/BackButton");
    EXPECT_EQ(traced("ad is-ready interstitial"), 1);
    // The same bracketing as above: 0.9 s is too early and 1.1 s is enough.
    run(0.9);
    EXPECT_EQ(engine->activeSceneName(), "modes");
    run(0.2);
    EXPECT_EQ(engine->activeSceneName(), "MainMenu");
}

TEST_F(GameRun, CareerSelectUnlocksPagesAndStartsALevel) {
    start();
    // A level opens when its key holds its own number, so level3 = 3 opens level 3 while level5 =
    // 4 does not open level 5.
    prefs->setInt("level3", 3);
    prefs->setInt("level5", 4); // another number: stays locked
    // This key lies past the thirty career levels; the story select reads it for its second level.
    prefs->setInt("level31", 31);
    // The preferences are stored before the scene loads, so that the buttons can take their state
    // from them.
    engine->loadSceneNow("career");
    frames(1);
    auto* sel = engine->find("Canvas/LevelSelect")->getComponent<game::careerlevels>();
    // The list is indexed by level number and not from zero: level[3] is the button labelled 03.
    auto button = [&](int n) { return sel->level[static_cast<std::size_t>(n)].get(); };
    EXPECT_TRUE(button(1)->interactable);
    EXPECT_FALSE(button(2)->interactable);
    EXPECT_TRUE(button(3)->interactable);
    EXPECT_FALSE(button(5)->interactable);
    EXPECT_EQ(button(3)->gameObject().child(0).getComponent<eng::Text>()->text, "03");
    // An open button shows its first child, the number, and hides its second, the lock.
    EXPECT_TRUE(button(3)->gameObject().child(0).activeSelf());
    EXPECT_FALSE(button(3)->gameObject().child(1).activeSelf());
    EXPECT_FALSE(
        eng::pressButton(*engine, "Canvas/Pages/Page1/Level02")); // locked: a tap does nothing

    // Turning the page must switch both the page and its indicator dot, so each is checked for the
    // new one shown and the old one hidden.
    press("Canvas/Pages/Page1/NextButton");
    EXPECT_TRUE(shown("Canvas/Pages/Page2"));
    EXPECT_FALSE(shown("Canvas/Pages/Page1"));
    EXPECT_TRUE(shown("Canvas/Indicators/Dot2"));
    EXPECT_FALSE(shown("Canvas/Indicators/Dot1"));
    press("Canvas/Pages/Page2/PreviousButton");
    EXPECT_TRUE(shown("Canvas/Pages/Page1"));
    EXPECT_TRUE(shown("Canvas/Indicators/Dot1"));
    EXPECT_FALSE(shown("Canvas/Indicators/Dot2"));

    press("Canvas/Pages/Page1/Level03");
    EXPECT_EQ(prefs->getString("ModeActice"), "career");
    // The stored index counts from zero: level 3 is stored as 2, and the gameplay scene turns it
    // back into Level03.
    EXPECT_EQ(prefs->getInt("levelnumber"), 2);
    frames(1);
    ASSERT_EQ(engine->activeSceneName(), "GamePlay");
    // The first frame carries out the load; another is run before looking at which level is shown.
    frames(1);
    EXPECT_TRUE(shown("Levels/Level03"));
    EXPECT_FALSE(shown("Levels/Level01"));
}

TEST_F(GameRun, StorySelectUsesItsOwnKeys) {
    start();
    // Story level n uses the key numbered n + 29, after the thirty career levels: 31 is story
    // level 2 and 49 is story level 20.
    prefs->setInt("level31", 31);
    prefs->setInt("level2", 2);
    prefs->setInt("level49", 49);
    engine->loadSceneNow("story");
    frames(1);
    auto* sel = engine->find("Canvas/LevelSelect")->getComponent<game::storylevels>();
    EXPECT_TRUE(sel->level[2]->interactable);
    EXPECT_TRUE(sel->level[20]->interactable);
    EXPECT_EQ(sel->level[20]->gameObject().child(0).getComponent<eng::Text>()->text, "20");
    // Story level 3 would need level32, which is not set.
    EXPECT_FALSE(sel->level[3]->interactable);
    press("Canvas/Pages/Page1/Level02");
    EXPECT_EQ(prefs->getString("ModeActice"), "story");
    // The index counts from zero within the story, so level 2 is stored as 1 and not as a number
    // past the career's.
    EXPECT_EQ(prefs->getInt("levelnumber"), 1);
    frames(1);
    EXPECT_EQ(engine->activeSceneName(), "Demo1");
}

TEST_F(GameRun, OptionsQualityButtonStepsThroughThePresetsAndStoresTheChoice) {
    start();
    engine->loadSceneNow("MainMenu");
    frames(1);
    press("Canvas/OptionsButton");
    // The label is looked up afresh and its text copied at each call, so every check sees the
    // current text.
    auto label = [&] {
        return eng::findObjectByPath(*engine, "Canvas/Options/QualityButton/Label")
            ->getComponent<eng::Text>()
            ->text;
    };
    EXPECT_EQ(label(), "GRAPHICS: HIGH");
    // The start is high, so the first press wraps round to low and the third comes back to high.
    // Both the stored name and the live render setting must follow each press.
    for (const char* next : {"low", "medium", "high"}) {
        press("Canvas/Options/QualityButton");
        EXPECT_EQ(prefs->getString("quality"), next);
        EXPECT_STREQ(eng::qualityName(eng::RenderSettings::of(*engine).quality), next);
    }
    // A fourth press leaves high again, so the label is seen to differ from the text it had at the
    // start.
    press("Canvas/Options/QualityButton");
    EXPECT_EQ(label(), "GRAPHICS: LOW") << "the label follows";
}

TEST_F(GameRun, MenuSoundAndLinks) {
    start();
    engine->loadSceneNow("MainMenu");
    frames(1);
    press("Canvas/OptionsButton");
    press("Canvas/Options/SoundOffButton");
    EXPECT_EQ(eng::Audio::of(*engine).masterVolume(), 0.0f);
    engine->loadSceneNow("modes"); // the volume outlasts scene loads
    EXPECT_EQ(eng::Audio::of(*engine).masterVolume(), 0.0f);
    engine->loadSceneNow("MainMenu");
    frames(1);
    // Loading the menu again brings back a closed options panel, so it has to be opened before its
    // buttons are pressed.
    press("Canvas/OptionsButton");
    press("Canvas/Options/SoundOnButton");
    EXPECT_EQ(eng::Audio::of(*engine).masterVolume(), 1.0f);

    clearTrace();
    press("Canvas/PrivacyButton");
    press("Canvas/RateButton");
    // The capture must exist before the press whose refusal it is to catch.
    eng::Log::Capture log;
    press("Canvas/Options/LikeButton1"); // no page configured: refused, nothing opened
    EXPECT_EQ(traced("open-url https://hero-arena.example.org/privacy-policy.html"), 1);
    EXPECT_EQ(
        traced("open-url https://play.example.org/store/apps/details?id=org.example.heroarena"), 1);
    // The total of two proves that the like button opened nothing. It is taken before the next
    // presses, so that they cannot change the count.
    EXPECT_EQ(traced("open-url"), 2);
    EXPECT_THAT(log.lines(),
                ::testing::Contains(::testing::HasSubstr("refused to open web address")));
    press("Canvas/MoreGamesButton");
    press("Canvas/ExitButton");
    EXPECT_TRUE(engine->quitRequested());
}

TEST_F(GameRun, FadeClearsOverAboutASecond) {
    start();
    engine->loadSceneNow("MainMenu");
    auto* fade = engine->find("Canvas/Fade")->getComponent<game::fadeing>();
    frames(30); // one overlay pass per frame at 60 frames per second
    // The fade loses 0.8 of opacity per second: 30 frames are half a second, which leaves 1 - 0.4
    // = 0.6.
    EXPECT_NEAR(fade->opacity(), 1.0f - 0.8f * 30 / 60.0f, 1e-4);
    engine->setTimeScale(0);
    frames(30);
    // The fade runs on game time, so it holds at 0.6 while the time scale is zero.
    EXPECT_NEAR(fade->opacity(), 0.6f, 1e-4);
    engine->setTimeScale(1);
    frames(60);
    // Another second would take 0.8 from the remaining 0.6; the result stops at zero instead of
    // going negative.
    EXPECT_EQ(fade->opacity(), 0.0f);
    const auto& cmds = eng::Overlay::of(*engine).commands();
    ASSERT_FALSE(cmds.empty());
    // Even when fully clear the fade still issues its rectangle, as the last command of the list.
    EXPECT_EQ(cmds.back().depth, -1000);
    EXPECT_EQ(cmds.back().color.a, 0.0f);
    EXPECT_EQ(cmds.back().rect.width, 1280.0f);
}

TEST_F(GameRun, VolumeSlidersAreStoredAndComeBackAtTheNextLaunch) {
    start();
    engine->loadSceneNow("MainMenu");
    frames(1);
    press("Canvas/OptionsButton");
    // Looking the slider up at each call matters here, since the engine is replaced halfway and
    // older pointers would dangle. A missing object gives null, which the assertion below reports.
    auto slider = [&](const std::string& name) {
        eng::GameObject* o = engine->find("Canvas/Options/" + name + "/Track");
        return o ? o->getComponent<eng::Slider>() : nullptr;
    };
    ASSERT_TRUE(slider("Master") && slider("Music") && slider("Effects"));
    EXPECT_FLOAT_EQ(slider("Music")->value(), 1) << "nothing stored: full volume";
    // Showing the sliders must not store their default; a key appears once a slider is moved.
    EXPECT_FALSE(prefs->hasInt("volumeMusic"));

    slider("Master")->setValue(0.9f);
    slider("Music")->setValue(0.25f);
    slider("Effects")->setValue(0.6f);
    // Volumes are stored as whole percentages, so 0.9 becomes 90, and reading them back divides by
    // 100.
    EXPECT_EQ(prefs->getInt("volumeMaster"), 90);
    EXPECT_EQ(prefs->getInt("volumeMusic"), 25);
    EXPECT_EQ(prefs->getInt("volumeEffects"), 60);
    press("Canvas/Options/SoundOffButton"); // the switch keeps its own meaning
    // The switch and the Master slider are separate volumes: switching off sets masterVolume to 0
    // and leaves the stored 90 alone.
    EXPECT_EQ(eng::Audio::of(*engine).masterVolume(), 0.0f);
    EXPECT_EQ(prefs->getInt("volumeMaster"), 90);

    // The next launch reads the stored settings before the menu shows them.
    engine.reset();
    start();
    eng::Audio& audio = eng::Audio::of(*engine);
    // The switch was off when the old engine went away, so a value of 1 shows that its state is
    // not carried over, unlike the sliders'.
    EXPECT_FLOAT_EQ(audio.masterVolume(), 1) << "sound is on at each launch";
    EXPECT_FLOAT_EQ(audio.overallVolume(), 0.9f);
    EXPECT_FLOAT_EQ(audio.groupVolume(eng::kMusicGroup), 0.25f);
    EXPECT_FLOAT_EQ(audio.groupVolume(eng::kEffectsGroup), 0.6f);
    engine->loadSceneNow("MainMenu");
    frames(1);
    press("Canvas/OptionsButton");
    EXPECT_FLOAT_EQ(slider("Music")->value(), 0.25f);
    EXPECT_FLOAT_EQ(slider("Effects")->value(), 0.6f);
}

TEST_F(GameRun, ScreensPlayMusicAndButtonsClick) {
    start();
    run(5.6);
    ASSERT_EQ(engine->activeSceneName(), "MainMenu");
    eng::Audio& audio = eng::Audio::of(*engine);
    ASSERT_TRUE(audio.music());
    EXPECT_EQ(audio.music()->name, "music_menu");
    EXPECT_EQ(traced("audio play music_menu"), 1) << "the splash and the menu share the piece";

    clearTrace();
    press("Canvas/OptionsButton");
    press("Canvas/Options/BackButton");
    EXPECT_EQ(traced("audio play click"), 1);
    EXPECT_EQ(traced("audio play ui_back"), 1);

    // Index 0 in career mode picks the first level; both values are set by hand because the level
    // select is bypassed.
    prefs->setInt("levelnumber", 0);
    prefs->setString("ModeActice", "career");
    engine->loadSceneNow("GamePlay");
    frames(1);
    EXPECT_EQ(audio.music()->name, "music_level");
    EXPECT_EQ(audio.musicVoices(), 2) << "the menu's piece fades out under the level's";
    // Two seconds are enough for the old piece to fade out and free its voice.
    run(2);
    EXPECT_EQ(audio.musicVoices(), 1);
}
