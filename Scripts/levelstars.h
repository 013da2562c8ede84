#pragma once
// The best star rating of each level on its level-select button: the
// button's "Stars" child (with "Star1" … "Star3" images) is shown once the
// level has been won, its stars lit up to the stored rating.
#include "platform/core/engine.h"
#include "platform/render/render_types.h"

#include <string>
#include <vector>

namespace game {

class levelstars : public eng::Component {
public:
    std::string mode = "career";                    // the store keys' mode
    std::vector<eng::Ref<eng::GameObject>> buttons; // level 1 first
    eng::Color starOn{1, 0.82f, 0.2f, 1};
    eng::Color starOff{1, 1, 1, 0.3f}; // a faint star over any face: not earned

    void onStart() override;
};

} // namespace game
