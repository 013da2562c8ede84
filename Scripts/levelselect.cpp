/*
 * Runs both level-select screens from one template whose sizes are the page and button counts. At
 * start it unlocks buttons from the markers in the prefs store; turn swaps page boxes and their
 * indicator; level_start saves the chosen mode and level, then loads a scene. The derived screens
 * add the marker mapping, the mode and the scene. Methods and fields are registered by name at the
 * end, and delayed calls depend on those names.
 */
#include "Scripts/levelselect.h"
#include "platform/core/fields.h"

#include "Scripts/catalogue.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs_store.h"
#include "services/AdsManager.h"

namespace game {

namespace cat = catalogue;

// This pass only unlocks: a button whose marker is not set is skipped, so its locked look has to
// come from the scene. Button 1 is not visited at all.
template <int P, int B> void LevelSelect<P, B>::onStart() {
    eng::PrefsStore& prefs = engine().prefs();
    for (int n = 2; n <= B; ++n) {
        // The store is asked by marker number while the label shows the button number, so the two
        // must not be swapped.
        int marker = markerOfButton(n);
        if (!cat::unlocked(prefs.getInt(cat::levelKey(marker)), marker)) continue;
        eng::Button* button = level[static_cast<std::size_t>(n)].get();
        // A malformed button (missing children or label) is skipped, not fatal.
        if (!button || button->gameObject().childCount() < 2) {
            eng::Log::error(type().name() + ": level button " + std::to_string(n) +
                            " is missing or lacks its two children; left locked");
            continue;
        }
        eng::GameObject& shown = button->gameObject().child(0);
        eng::Text* label = shown.getComponentInChildren<eng::Text>(true);
        if (!label) {
            eng::Log::error(type().name() + ": level button " + std::to_string(n) +
                            " has no label on its first child; left locked");
            continue;
        }
        // Nothing is changed until the button, its children and the label have been found, so a
        // malformed button is never left half unlocked.
        button->interactable = true;
        shown.setActive(true);
        label->text = cat::twoDigits(n);
        button->gameObject().child(1).setActive(false);
    }
}

template <int P, int B> void LevelSelect<P, B>::DisablesPagesIcon() {
    for (auto& page : _pages)
        if (page) page->setActive(false);
}

template <int P, int B> void LevelSelect<P, B>::turn(int hide, int show, bool hideFirst) {
    auto set = [&](int page, bool on) {
        if (auto* o = box[static_cast<std::size_t>(page)].get()) o->setActive(on);
    };
    if (hideFirst) {
        set(hide, false);
        set(show, true);
    } else {
        set(show, true);
        set(hide, false);
    }
    // Clearing all indicators first leaves one lit at most. Boxes count from 1 and indicators from
    // 0: turn(2, 3, true) lights _pages[2]. A list that is too short just leaves none lit.
    DisablesPagesIcon();
    std::size_t indicator = static_cast<std::size_t>(show - 1);
    if (indicator < _pages.size() && _pages[indicator]) _pages[indicator]->setActive(true);
}

template <int P, int B> void LevelSelect<P, B>::back() {
    AdsManager::instance->ShowInterstitialAdIfReady();
    // The string must match the method name registered in numberedFields.
    invoke("LoadMode", 1.0f);
}

template <int P, int B> void LevelSelect<P, B>::LoadMode() {
    engine().loadScene(cat::kModes);
}

template <int P, int B>
void LevelSelect<P, B>::start(int a, std::string_view mode, std::string_view scene) {
    eng::PrefsStore& prefs = engine().prefs();
    // The choice is written before the load is requested, so the next scene finds it in the store.
    prefs.setString(cat::kModeActice, mode);
    prefs.setInt(cat::kLevelNumber, a);
    engine().loadScene(scene);
}

void careerlevels::level_start(int a) {
    start(a, cat::kCareer, cat::kGamePlay);
}
int careerlevels::markerOfButton(int n) const {
    return cat::careerMarkerOfButton(n);
}

void storylevels::level_start(int a) {
    start(a, cat::kStory, cat::kDemo1);
}
int storylevels::markerOfButton(int n) const {
    return cat::storyMarkerOfButton(n);
}

// The template bodies are in this source file, so both sizes are instantiated here for other
// source files to link against.
template class LevelSelect<4, 30>;
template class LevelSelect<3, 20>;

namespace {
// Numbered fields: box1 … boxP and level1 … levelB.
template <class T, int P, int B> void numberedFields(eng::TypeBuilder<T>& t) {
    // Capturing i by value gives each accessor its own index: "box3" reaches c.box[3].
    for (int i = 1; i <= P; ++i)
        t.template fieldAt<eng::Ref<eng::GameObject>>(
            "box" + std::to_string(i),
            [i](T& c) -> eng::Ref<eng::GameObject>& { return c.box[static_cast<std::size_t>(i)]; });
    for (int i = 1; i <= B; ++i)
        t.template fieldAt<eng::Ref<eng::Button>>(
            "level" + std::to_string(i),
            [i](T& c) -> eng::Ref<eng::Button>& { return c.level[static_cast<std::size_t>(i)]; });
    // T is the derived screen because level_start exists only there, not in the template base.
    t.field("_pages", &T::_pages)
        .method("level_start", &T::level_start)
        .method("DisablesPagesIcon", &T::DisablesPagesIcon)
        .method("back", &T::back)
        .method("LoadMode", &T::LoadMode);
}
} // namespace

GAME_COMPONENT(careerlevels) {
    // These sizes must equal those of the base class; larger ones would index past its arrays.
    numberedFields<careerlevels, 4, 30>(t);
    t.method("next1", &careerlevels::next1)
        .method("next2", &careerlevels::next2)
        .method("next3", &careerlevels::next3)
        .method("previous1", &careerlevels::previous1)
        .method("previous2", &careerlevels::previous2)
        .method("previous3", &careerlevels::previous3);
}

GAME_COMPONENT(storylevels) {
    numberedFields<storylevels, 3, 20>(t);
    t.method("next1", &storylevels::next1)
        .method("next2", &storylevels::next2)
        .method("previous2", &storylevels::previous2)
        .method("previous3", &storylevels::previous3);
}

} // namespace game
