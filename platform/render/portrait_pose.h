#pragma once
// Places a scene object for the screen's shape: while the screen is taller
// than wide, its local position and scale are `portraitPosition` and
// `portraitScale`; held sideways again it goes back to where the scene put it.
// A backdrop shown beside a landscape menu can so stand above the buttons of
// the portrait one.
//
//   {"type": "PortraitPose", "portraitPosition": [0, 0.8, 2], "portraitScale": [1, 1, 1]}
#include "platform/core/engine.h"

namespace eng {

class PortraitPose : public Component {
public:
    Vec3 portraitPosition;
    Vec3 portraitScale{1, 1, 1};

    void onUpdate() override;
    bool portraitApplied() const { return applied_; }

private:
    bool applied_ = false;
    Vec3 landscapePosition_, landscapeScale_{1, 1, 1};
};

} // namespace eng
