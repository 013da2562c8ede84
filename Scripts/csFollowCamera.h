#pragma once
// A camera that eases towards a point above and behind its target and faces it.
#include "platform/core/engine.h"

namespace game {

class csFollowCamera : public eng::Component {
public:
    eng::Ref<eng::GameObject> target;
    float height = 0;   // above the target, in its local space
    float Distance = 0; // behind the target, in its local space
    bool smoothRotation = false;

    void onUpdate() override;
};

} // namespace game
