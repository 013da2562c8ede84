#pragma once
// The sounds of the interface: a click for every button press (a softer one
// for back buttons) and a chime when a full-screen ad opens and closes. Lives
// on the long-lived services object, so it serves every scene.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"

#include <memory>

namespace eng {
class AudioSource;
class Button;
} // namespace eng

namespace game {

class InterfaceSounds : public eng::Component {
public:
    eng::AudioClipPtr click;
    eng::AudioClipPtr back;
    eng::AudioClipPtr adOpen;
    eng::AudioClipPtr adClose;

    void onEnable() override;
    void onDisable() override;

    // A back button: one whose object is named "Back…" or "Home…".
    static bool isBack(const eng::Button& b);

private:
    void play(const eng::AudioClipPtr& clip);
    eng::AudioSource* source();
    std::shared_ptr<char> alive_;
};

} // namespace game
