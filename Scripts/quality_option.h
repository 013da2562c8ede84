#pragma once
// The Options screen's drawing-quality button: each press steps low, medium,
// high and round again, stores the choice and shows it on the button's label.
#include "platform/core/engine.h"

namespace game {

class QualityOption : public eng::Component {
public:
    void cycle();
    void onEnable() override;

private:
    void show();
};

} // namespace game
