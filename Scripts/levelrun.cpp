/*
 * Carries a level from picking its object to leaving the scene. levelunlocking activates the
 * stored level; pause handles the menu, the continue, the completion and most scene changes; timer
 * counts down the continue offer. The two static references, set in onLoad, are how other classes
 * reach levelunlocking and pause. The time scale is shared state: the pause menu sets it to 0, and
 * each method here that loads a scene first sets it back to 1.
 */
#include "Scripts/levelrun.h"
#include "platform/core/fields.h"

#include "Scripts/PlayerHealth.h"
#include "Scripts/catalogue.h"
#include "platform/ads/ad_sdk.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs_store.h"
#include "services/AdsManager.h"

#include <cmath>

namespace game {

namespace cat = catalogue;

eng::Ref<levelunlocking> levelunlocking::_levelunlocking;
eng::Ref<pause> pause::p;

// ---------------------------------------------------------------- levelunlocking

void levelunlocking::onLoad() {
    // The latest instance to load replaces the earlier one, whereas pause keeps its first for as
    // long as that reference holds.
    _levelunlocking.reset(this);
}

void levelunlocking::onStart() {
    // Everything goes off first, so a level left active in the scene does not run beside the
    // chosen one.
    for (auto& l : levels)
        if (l) l->setActive(false);
    if (levels.empty()) {
        eng::Log::error("levelunlocking: the scene gives no level objects");
        return;
    }
    int n = engine().prefs().getInt(cat::kLevelNumber);
    // A changed or damaged store must not stop the game: fall back to the first level.
    if (n < 0 || static_cast<std::size_t>(n) >= levels.size() ||
        !levels[static_cast<std::size_t>(n)]) {
        eng::Log::error("levelunlocking: \"levelnumber\" holds " + std::to_string(n) +
                        ", outside the " + std::to_string(levels.size()) +
                        " levels of this scene; showing the first level");
        n = 0;
    }
    // Tested again because the fallback, the first entry, may itself be empty.
    if (levels[static_cast<std::size_t>(n)]) levels[static_cast<std::size_t>(n)]->setActive(true);
}

// ---------------------------------------------------------------- pause

void pause::onLoad() {
    if (!p) p.reset(this);
}

// The continue offer or game over is up.
static bool runEnding(const PlayerHealth* ph) {
    return ph && ((ph->cont && ph->cont->activeSelf()) ||
                  (ph->_gameOverPanal && ph->_gameOverPanal->activeSelf()));
}

void pause::onUpdate() {
    eng::GameObject* b = pauseButton.get();
    if (!b) return;
    bool live = !runEnding(PH.get());
    // Hides the button while the offer or the game over panel is up and brings it back after a
    // continue, acting only on a change.
    if (b->activeSelf() != live) b->setActive(live);
}

void pause::pausemenu() {
    // Resume would restart the world behind the continue offer or game over.
    if (runEnding(PH.get())) return;
    AdsManager::instance->ShowInterstitialAdIfReady();
    // Game time stands still from here until resume or a scene change restores the scale.
    engine().setTimeScale(0);
    pausescreen->setActive(true);
}

void pause::resume() {
    engine().setTimeScale(1);
    pausescreen->setActive(false);
}

void pause::restart() {
    engine().setTimeScale(1);
    engine().loadScene(engine().activeSceneBuildIndex());
}

void pause::Home() {
    engine().setTimeScale(1);
    // The stored mode is also the name of its level-select scene, so it can be loaded as it is.
    std::string mode = engine().prefs().getString(cat::kModeActice);
    // "ModeActice" never written (or holding no scene): go to the mode choice.
    if (engine().buildIndexOf(mode) < 0) {
        eng::Log::info("pause.Home: \"ModeActice\" names no scene (\"" + mode +
                       "\"); going to \"modes\"");
        mode = std::string(cat::kModes);
    }
    engine().loadScene(mode);
}

void pause::Next() {
    eng::PrefsStore& prefs = engine().prefs();
    int n = prefs.getInt(cat::kLevelNumber);
    std::size_t count =
        levelunlocking::_levelunlocking ? levelunlocking::_levelunlocking->levels.size() : 0;
    // Moves on only if a following entry exists: with 30 levels, index 28 becomes 29, and 29
    // stays, so the last level plays again. The lower bound keeps n + 1 from being negative when
    // it is cast to an unsigned size.
    if (n >= -1 && static_cast<std::size_t>(n + 1) < count)
        prefs.setInt(cat::kLevelNumber, n + 1);
    else
        prefs.setInt(cat::kLevelNumber, n);
    // Paused on the completion panel: the next level must not start frozen.
    engine().setTimeScale(1);
    // The same scene is loaded again; levelunlocking reads the new number there and activates that
    // level.
    engine().loadScene(engine().activeSceneName());
}

void pause::cont() {
    // Added before the ad is requested, so that a reward given straight away still reaches this
    // object.
    AdsManager::instance->event.add(*this, &pause::reward);
    AdsManager::instance->ShowRewardedAdifReady();
}

void pause::reward() {
    // Refills health and clears GameOver, after which a Gameover call still pending returns
    // without reopening the offer hidden below.
    PH->restore();
    PH->cont->setActive(false);
}

void pause::CompleteLevel() {
    if (eng::Trace::enabled()) {
        eng::PrefsStore& prefs = engine().prefs();
        eng::Trace::emit("level-complete", prefs.getString(cat::kModeActice) + " " +
                                               std::to_string(prefs.getInt(cat::kLevelNumber)));
    }
    // Leaves 1.5 s between the last kill and the panel. The odd spelling must match the name
    // registered below.
    invoke("LevelCompleDealy", 1.5f);
}

void pause::LevelCompleDealy() {
    // levelhud waits for this panel to become active before it rates the run and stores the
    // result.
    PH->_complete->setActive(true);
    AdsManager::instance->ShowInterstitialAdIfReady();
}

// ---------------------------------------------------------------- timer

void timer::onUpdate() {
    // The countdown runs while isOver is true. Running out clears it, so the block at the end is
    // entered once.
    if (!isOver) return;
    // The offer waits while the ad it offers is on screen, so a watched ad is never wasted.
    if (auto* ads = engine().service<eng::AdSdk>(); ads && ads->fullScreenAdShowing()) return;
    // Counts game time, so a time scale of 0 holds the offer as well.
    timeLeft -= engine().deltaTime();
    // Halves go to the even neighbour (the default rounding mode).
    int shown = static_cast<int>(std::nearbyint(timeLeft));
    if (timetext) timetext->text = "00:" + std::to_string(shown);
    if (timeLeft < 0) {
        isOver = false;
        // This panel takes over from the offer within one call, so runEnding stays true and the
        // pause button stays hidden.
        pause::p->PH->_gameOverPanal->setActive(true);
        AdsManager::instance->ShowInterstitialAdIfReady();
        pause::p->PH->cont->setActive(false);
    }
}

// ---------------------------------------------------------------- gamecomplete

void gamecomplete::onStart() {
    startCoroutine(settle());
}

eng::Task gamecomplete::settle() {
    co_await eng::WaitSeconds{0.5f};
}

// Paused on the completion panel: the screens that follow must not be frozen.
void gamecomplete::mode() {
    engine().setTimeScale(1);
    engine().loadScene(cat::kModes);
}
void gamecomplete::home() {
    engine().setTimeScale(1);
    engine().loadScene(cat::kMainMenu);
}

// ---------------------------------------------------------------- markers

void LevelMarker::onStart() {
    // The key holds its own number, which is what catalogue's unlocked test compares: marker 7
    // writes 7 under "level7". Starting the same marker again changes nothing.
    int n = number();
    engine().prefs().setInt(cat::levelKey(n), n);
}

GAME_COMPONENT(levelunlocking) {
    t.field("levels", &levelunlocking::levels);
}

GAME_COMPONENT(pause) {
    t.field("pausescreen", &pause::pausescreen)
        .field("PH", &pause::PH)
        .field("pauseButton", &pause::pauseButton)
        .method("pausemenu", &pause::pausemenu)
        .method("resume", &pause::resume)
        .method("restart", &pause::restart)
        .method("Home", &pause::Home)
        .method("Next", &pause::Next)
        .method("cont", &pause::cont)
        .method("reward", &pause::reward)
        .method("CompleteLevel", &pause::CompleteLevel)
        .method("LevelCompleDealy", &pause::LevelCompleDealy);
}

GAME_COMPONENT(timer) {
    t.field("timeLeft", &timer::timeLeft)
        .field("timetext", &timer::timetext)
        .field("isOver", &timer::isOver);
}

GAME_COMPONENT(gamecomplete) {
    t.method("mode", &gamecomplete::mode).method("home", &gamecomplete::home);
}

} // namespace game
