/*
 * Shows health, enemies left and the level's name during play, then fills in the result when the
 * completion panel appears. onStart settles mode and level number from the store; onUpdate
 * refreshes the texts and polls PlayerHealth's completion object; finish runs once, guarded by
 * finished_, to rate the run and save what improved. Kills and group size come from kill's static
 * members, damage and continues from PlayerHealth.
 */
#include "Scripts/levelhud.h"
#include "platform/core/fields.h"

#include "Scripts/PlayerHealth.h"
#include "Scripts/catalogue.h"
#include "Scripts/kill.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs_store.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace cat = catalogue;

GAME_COMPONENT(levelhud) {
    t.field("PH", &levelhud::PH)
        .field("healthText", &levelhud::healthText)
        .field("enemiesText", &levelhud::enemiesText)
        .field("levelText", &levelhud::levelText)
        .field("timeText", &levelhud::timeText)
        .field("killsText", &levelhud::killsText)
        .field("damageText", &levelhud::damageText)
        .field("stars", &levelhud::stars)
        .field("starOn", &levelhud::starOn)
        .field("starOff", &levelhud::starOff)
        .field("threeStarDamage", &levelhud::threeStarDamage)
        .field("twoStarDamage", &levelhud::twoStarDamage);
}

int levelhud::rate(float damageTaken, int continues, float threeStar, float twoStar) {
    // Any continue limits the run to one star. The damage limits are inclusive: with 20 and 50,
    // damage of 20 earns three stars, 21 earns two and 51 earns one.
    if (continues > 0) return 1;
    if (damageTaken <= threeStar) return 3;
    if (damageTaken <= twoStar) return 2;
    return 1;
}

void levelhud::onStart() {
    eng::PrefsStore& prefs = engine().prefs();
    mode_ = prefs.getString(cat::kModeActice);
    // Any other text, the empty one included, is replaced according to the scene: Demo1 counts as
    // story, the rest as career. The result keys are built from this name, so it must be one of
    // the two.
    if (mode_ != cat::kCareer && mode_ != cat::kStory)
        mode_ = engine().activeSceneName() == cat::kDemo1 ? cat::kStory : cat::kCareer;
    // The stored index counts from 0, the label and the result keys from 1: index 6 is level 7. A
    // negative index is treated as 0.
    level_ = std::max(0, prefs.getInt(cat::kLevelNumber)) + 1;
    if (eng::Text* t = levelText.get()) {
        std::string m = mode_;
        // Makes the first letter a capital. mode_ cannot be empty here, as the check above leaves
        // one of two names.
        m[0] = static_cast<char>(m[0] - 'a' + 'A');
        t->text = m + " " + std::to_string(level_);
    }
    for (auto& s : stars)
        if (eng::Image* i = s.get()) i->color = starOff;
}

void levelhud::onUpdate() {
    if (!finished_) elapsed_ += engine().deltaTime();
    // Keeps the largest size seen, because destroyed enemies leave the group. With 5 at first and
    // 2 killed, the display stays at 3 when only 3 children remain.
    if (kill::_enemies)
        groupSize_ = std::max(groupSize_, static_cast<int>(kill::_enemies->childCount()));
    PlayerHealth* ph = PH.get();
    if (eng::Text* t = healthText.get(); t && ph) {
        // Rounded up, so 0.4 health still reads 1 and 0 appears only when none is left; negative
        // health also reads 0.
        std::string s =
            std::to_string(static_cast<int>(std::ceil(std::max(0.0f, ph->Playerhealth))));
        if (s != shownHealth_) t->text = shownHealth_ = s;
    }
    if (eng::Text* t = enemiesText.get()) {
        int left = std::max(0, groupSize_ - kill::killcount);
        std::string s = "Enemies left: " + std::to_string(left);
        if (s != shownEnemies_) t->text = shownEnemies_ = s;
    }
    if (!finished_ && ph && ph->_complete && ph->_complete->activeInHierarchy()) finish();
}

void levelhud::finish() {
    // Stops the clock in onUpdate and keeps the result from being written a second time.
    finished_ = true;
    PlayerHealth* ph = PH.get();
    float damage = ph ? ph->damageTaken() : 0;
    int continues = ph ? ph->continuesUsed() : 0;
    // A contact in an enemy's dying second counts its death again; the panel shows enemies.
    int kills = groupSize_ > 0 ? std::min(kill::killcount, groupSize_) : kill::killcount;
    earned_ = rate(damage, continues, threeStarDamage, twoStarDamage);
    // Rounded to whole seconds before it is split, so 125.4 becomes 125 and shows as 2:05.
    int seconds = static_cast<int>(std::lround(elapsed_));
    if (eng::Text* t = timeText.get())
        t->text = "Time " + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                  std::to_string(seconds % 60);
    if (eng::Text* t = killsText.get()) t->text = "Kills " + std::to_string(kills);
    if (eng::Text* t = damageText.get())
        t->text = "Damage taken " + std::to_string(static_cast<int>(std::lround(damage)));
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (eng::Image* img = stars[i].get())
            img->color = static_cast<int>(i) < earned_ ? starOn : starOff;
    // The level's best results, never made worse by a later run.
    eng::PrefsStore& prefs = engine().prefs();
    std::string sk = cat::starsKey(mode_, level_), tk = cat::bestTimeKey(mode_, level_);
    if (prefs.getInt(sk) < earned_) prefs.setInt(sk, earned_);
    int best = prefs.getInt(tk);
    // A stored 0 means no win yet, so a win that rounds to 0 seconds is saved as 1.
    if (best <= 0 || seconds < best) prefs.setInt(tk, std::max(1, seconds));
    if (eng::Trace::enabled())
        eng::Trace::emit("feedback", "result " + mode_ + " " + std::to_string(level_) + " time " +
                                         std::to_string(seconds) + " kills " +
                                         std::to_string(kills) + " damage " +
                                         std::to_string(static_cast<int>(std::lround(damage))) +
                                         " stars " + std::to_string(earned_));
}

} // namespace game
