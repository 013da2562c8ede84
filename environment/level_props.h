#pragma once
// Props of a level that must be scene roots (a ragdoll's parts report their
// contacts to the topmost ancestor, so a body nested under the level would
// send them to the level): shown while the level object is, hidden with it.
#include "platform/core/engine.h"

#include <vector>

namespace game {

class LevelProps : public eng::Component {
public:
    std::vector<eng::Ref<eng::GameObject>> props;

    void onEnable() override { show(true); }
    void onDisable() override { show(false); }

private:
    void show(bool on);
};

} // namespace game
