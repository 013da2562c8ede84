#pragma once
// Objects that keep facing a target, world up as up.
#include "platform/core/engine.h"

namespace game {

// A pointer that turns to `target` while `targetobj` is active.
class arrow : public eng::Component {
public:
    eng::Ref<eng::GameObject> targetobj;
    eng::Ref<eng::GameObject> target;

    void onUpdate() override;
};

class lookAt : public eng::Component {
public:
    eng::Ref<eng::GameObject> theplayer;

    void onUpdate() override;
};

} // namespace game
