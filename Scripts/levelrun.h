#pragma once
// The level run: the chosen level's activation, the run controller, the
// continue countdown and the completion screen.
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace game {

class PlayerHealth;

class levelunlocking : public eng::Component {
public:
    static eng::Ref<levelunlocking> _levelunlocking;
    std::vector<eng::Ref<eng::GameObject>> levels;

    void onLoad() override;
    void onStart() override;
};

class pause : public eng::Component {
public:
    static eng::Ref<pause> p;
    eng::Ref<eng::GameObject> pausescreen;
    eng::Ref<PlayerHealth> PH;
    // The button that opens the pause menu; it is hidden while the continue
    // offer or the game-over panel is up, where pausing makes no sense.
    eng::Ref<eng::GameObject> pauseButton;

    void onLoad() override;
    void onUpdate() override;
    void pausemenu();
    void resume();
    void restart();
    void Home();
    void Next();
    void cont();
    void reward();
    void CompleteLevel();
    void LevelCompleDealy();
};

class timer : public eng::Component {
public:
    float timeLeft = 3;
    eng::Ref<eng::Text> timetext;
    bool isOver = false;

    void onEnable() override { isOver = true; }
    void onUpdate() override;
};

class gamecomplete : public eng::Component {
public:
    void onStart() override;
    void mode();
    void home();

private:
    eng::Task settle();
};

// The unlock marker of level N: writes N under "levelN" when it starts.
class LevelMarker : public eng::Component {
public:
    void onStart() override;
    virtual int number() const = 0;
};

} // namespace game
