/*
 * Declares four components that share no state with each other; timed calls reach their methods by
 * registered name.
 */
#pragma once
// Front-end screens: splash, main menu, mode choice and the fade overlay.
#include "platform/core/engine.h"
#include "platform/render/render_types.h"

namespace game {

class splash : public eng::Component {
public:
    void onStart() override;
    void splash1();
};

class menu : public eng::Component {
public:
    eng::Ref<eng::GameObject> option;
    eng::Ref<eng::GameObject> info;
    // Scene that SceneOpner will load, set by InvokedSceneOpner or through the registered field.
    std::string scenename;

    void exit();
    void soundOn();
    void soundOff();
    void options();
    void back();
    void info1();
    void back1();
    void like1();
    void like2();
    void moregames() {}
    void facebook();
    void thor();
    void InvokedSceneOpner(const std::string& name);
    void SceneOpner();
};

class modes : public eng::Component {
public:
    void career();
    void story();
    void back();
    void OpenMenu();
};

class fadeing : public eng::Component {
public:
    eng::Texture fadingin;
    float fadespeed = 0.8f;

    float beginfade(int direction);
    // Turns the fade towards transparent from the opacity it has now; alpha is not reset to 1.
    void OnLevelLoaded() { fadedirection = -1; }
    void onOverlay() override;
    float opacity() const { return alpha; }

private:
    int drawdepth = -1000;
    // Opaque at first and, with direction -1, fading out without any call.
    float alpha = 1.0f;
    int fadedirection = -1;
};

} // namespace game
