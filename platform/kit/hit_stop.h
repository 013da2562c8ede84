#pragma once
// The brief freeze of a landed melee blow: game time slows to `scale` for
// `duration` seconds of real time, then runs on. One per scene (on a level's
// controller object); melee hits ask for it with HitStop::request. It only
// takes over a running game (scale 1) and gives the scale back only if
// nobody changed it meanwhile, so a pause during the freeze stays a pause.
#include "platform/core/engine.h"

namespace eng {

class HitStop : public Component {
public:
    float duration = 0.06f; // seconds of unscaled time
    float scale = 0.05f;

    // Asks the scene's hit-stop, if it has one, for a freeze.
    static void request(Engine& engine);
    void freeze();
    bool frozen() const { return until_ >= 0; }

    void onUpdate() override;
    void onDisable() override;

private:
    void release();
    double until_ = -1;
};

} // namespace eng
