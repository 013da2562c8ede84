#pragma once
// The two level-select screens: unlock pass, paging, level start and back.
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

#include <array>

namespace game {

// Shared by both screens; Pages and Buttons are the screen's sizes.
template <int Pages, int Buttons> class LevelSelect : public eng::Component {
public:
    std::array<eng::Ref<eng::GameObject>, Pages + 1> box; // box[1] … box[Pages]
    std::vector<eng::Ref<eng::GameObject>> _pages;        // one indicator per page
    std::array<eng::Ref<eng::Button>, Buttons + 1> level; // level[1] … level[Buttons]

    void onStart() override;
    void DisablesPagesIcon();
    void back();
    void LoadMode();

protected:
    // Hides one page, shows another and its indicator. The "next" handlers
    // hide first, the "previous" ones show first.
    void turn(int hide, int show, bool hideFirst);
    void start(int a, std::string_view mode, std::string_view scene);
    virtual int markerOfButton(int n) const = 0;
};

class careerlevels : public LevelSelect<4, 30> {
public:
    void level_start(int a);
    void next1() { turn(1, 2, true); }
    void next2() { turn(2, 3, true); }
    void next3() { turn(3, 4, true); }
    void previous1() { turn(4, 3, false); }
    void previous2() { turn(3, 2, false); }
    void previous3() { turn(2, 1, false); }

protected:
    int markerOfButton(int n) const override;
};

class storylevels : public LevelSelect<3, 20> {
public:
    void level_start(int a);
    void next1() { turn(1, 2, true); }
    void next2() { turn(2, 3, true); }
    void previous2() { turn(3, 2, false); }
    void previous3() { turn(2, 1, false); }

protected:
    int markerOfButton(int n) const override;
};

} // namespace game
