#pragma once
// The hero's health as the level rules see it, and the end-of-run panels.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace game {

class PlayerHealth : public eng::Component {
public:
    eng::Ref<eng::GameObject> cont;
    eng::AudioClipPtr fire;
    eng::Ref<eng::GameObject> blood;
    eng::Ref<eng::Image> currentHealthbar;
    eng::Ref<eng::GameObject> _gameOverPanal;
    eng::Ref<eng::GameObject> _complete;
    float Playerhealth = 100;

    void onStart() override;
    void onUpdate() override;
    void onCollisionEnter(const eng::Collision& collision) override;
    void showhealth();
    void Gameover();

    bool gameOverSeen() const { return GameOver; }

private:
    float maxHitpoint = 100;
    bool GameOver = false;
};

} // namespace game
