#pragma once
// The level's enemy registry: one kill count and one enemy group per run.
#include "platform/core/engine.h"

namespace game {

class kill : public eng::Component {
public:
    // Kills counted in the current level run.
    static int killcount;
    // The enemy group of the current level: the first child of the level's kill object.
    static eng::Ref<eng::GameObject> _enemies;

    void onStart() override;
};

} // namespace game
