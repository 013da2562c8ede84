#pragma once
// What a character shows and plays when it is hurt: its model flashes, an
// impact sounds, a number with the damage rises over it and fades; when the
// hit takes its last health, a death sound. It listens to the character
// beside it (any kit character, a group enemy, a training dummy), which tells
// it the health lost after its own defence rules.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"
#include "platform/kit/damage_listener.h"
#include "platform/render/material.h"
#include "platform/render/render_types.h"

#include <vector>

namespace eng {
class Renderer;
class Text;
} // namespace eng

namespace game {

class HitFeedback : public eng::Component, public eng::DamageListener {
public:
    eng::Color flashColor{1, 0.35f, 0.3f, 1};
    float flashTime = 0.12f; // seconds of game time
    eng::AudioClipPtr impactClip;
    eng::AudioClipPtr deathClip;
    float volume = 1;
    // A template with a FloatingText; the damage times numberScale is shown.
    eng::TemplateRef numberTemplate;
    float numberScale = 1;
    float numberHeight = 2.3f; // metres over the character's feet

    void onUpdate() override;
    void onDisable() override;
    void Damage(float value) override;

    bool flashing() const { return flashLeft_ > 0; }

private:
    struct Saved {
        eng::Ref<eng::Renderer> renderer;
        std::vector<eng::Material> materials;
    };
    void flash();
    void unflash();

    std::vector<Saved> saved_;
    float flashLeft_ = 0;
    bool deathPlayed_ = false;
};

// A label that rises and fades, facing the view, then removes its object:
// floating damage numbers.
class FloatingText : public eng::Component {
public:
    float riseSpeed = 1.2f; // metres per second
    float lifetime = 0.8f;  // seconds of game time
    eng::Ref<eng::Text> label;

    void onStart() override;
    void onUpdate() override;
    void setText(const std::string& text);

private:
    float age_ = 0;
};

} // namespace game
