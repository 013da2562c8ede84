#pragma once
// The level's head-up display and its result: health as a number, the
// enemies of the group still standing and the level ("Career 7"); when the
// completion panel shows, the time, kills and damage taken of the run with a
// rating of one to three stars, and the level's best stars and time kept in
// the store ("stars_<mode>_<n>", "besttime_<mode>_<n>").
#include "platform/core/engine.h"
#include "platform/render/render_types.h"
#include "platform/ui/widgets.h"

#include <string>
#include <vector>

namespace game {

class PlayerHealth;

class levelhud : public eng::Component {
public:
    eng::Ref<PlayerHealth> PH;
    eng::Ref<eng::Text> healthText;
    eng::Ref<eng::Text> enemiesText;
    eng::Ref<eng::Text> levelText;
    // On the completion panel.
    eng::Ref<eng::Text> timeText;
    eng::Ref<eng::Text> killsText;
    eng::Ref<eng::Text> damageText;
    std::vector<eng::Ref<eng::Image>> stars;
    eng::Color starOn{1, 0.82f, 0.2f, 1};
    eng::Color starOff{1, 1, 1, 0.3f}; // a faint star over any face: not earned
    // Three stars for at most this much damage taken without a continue, two up to the second.
    float threeStarDamage = 20;
    float twoStarDamage = 50;

    void onStart() override;
    void onUpdate() override;

    // The rating of a run.
    static int rate(float damageTaken, int continues, float threeStar, float twoStar);
    bool finished() const { return finished_; }
    int starsEarned() const { return earned_; }
    float runTime() const { return elapsed_; }

private:
    void finish();

    std::string mode_; // "career" or "story"
    int level_ = 0;    // 1-based
    float elapsed_ = 0;
    int groupSize_ = 0;
    bool finished_ = false;
    int earned_ = 0;
    std::string shownHealth_, shownEnemies_;
};

} // namespace game
