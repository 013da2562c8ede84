/*
 * Turns a reported health loss into sound, a colour flash and a rising number. Damage drives it
 * all: it starts the flash, spawns the number and hands it its text, then reads the character's
 * health to decide on the death sound. The flash swaps renderer materials for tinted copies and
 * keeps the originals in saved_, which onUpdate or onDisable puts back. The number then runs by
 * itself until it destroys its object.
 */
#include "effects/feedback.h"
#include "platform/core/fields.h"

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/kit/character.h"
#include "platform/kit/lock_on.h"
#include "platform/render/camera.h"
#include "platform/render/model.h"
#include "platform/render/renderer.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {
// Blends the colour channels but keeps the alpha of a, so a flash does not change a material's
// transparency.
eng::Color mix(eng::Color a, eng::Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a};
}
} // namespace

GAME_COMPONENT(HitFeedback) {
    using H = HitFeedback;
    t.field("flashColor", &H::flashColor)
        .field("flashTime", &H::flashTime)
        .field("impactClip", &H::impactClip)
        .field("deathClip", &H::deathClip)
        .field("volume", &H::volume)
        .field("numberTemplate", &H::numberTemplate)
        .field("numberScale", &H::numberScale)
        .field("numberHeight", &H::numberHeight);
}

GAME_COMPONENT(FloatingText) {
    t.field("riseSpeed", &FloatingText::riseSpeed)
        .field("lifetime", &FloatingText::lifetime)
        .field("label", &FloatingText::label);
}

void HitFeedback::Damage(float value) {
    if (value <= 0) return;
    eng::Vec3 at = transform().position();
    eng::Audio& audio = eng::Audio::of(engine());
    if (impactClip) audio.playClipAtPoint(impactClip, at + eng::Vec3{0, 1, 0}, volume);
    flash();
    // Rounded to the nearest whole number: a value of 12.6 at numberScale 1 shows 13, and 0.3
    // shows 0.
    int shown = static_cast<int>(std::lround(value * numberScale));
    if (numberTemplate) {
        eng::GameObject* n =
            engine().instantiate(numberTemplate, at + eng::Vec3{0, numberHeight, 0}, eng::Quat{});
        if (auto* f = n ? n->getComponent<FloatingText>() : nullptr)
            f->setText(std::to_string(shown));
    }
    bool dead = false;
    // Health is read here, so the caller must have taken off the loss before reporting it for a
    // killing hit to count.
    if (eng::ICharacter* ch = eng::LockOnBase::characterOf(gameObject()))
        dead = ch->currentHealth() <= 0;
    if (eng::Trace::enabled())
        eng::Trace::emit("feedback",
                         "enemy-hit " + gameObject().path() + " " + std::to_string(shown));
    if (dead && !deathPlayed_ && deathClip) {
        deathPlayed_ = true;
        audio.playClipAtPoint(deathClip, at + eng::Vec3{0, 1, 0}, volume);
        if (eng::Trace::enabled()) eng::Trace::emit("feedback", "death " + gameObject().path());
    }
}

// Every renderer of the character's model takes the flash colour for a moment.
void HitFeedback::flash() {
    flashLeft_ = flashTime;
    if (!saved_.empty()) return; // still flashing: the originals are kept
    for (eng::Renderer* r : gameObject().getComponentsInChildren<eng::Renderer>()) {
        if (!r->isActiveAndEnabled()) continue;
        // Copied before the tint below. For a model drawn with its own materials this list can be
        // empty, and putting the empty list back returns the model to them.
        saved_.push_back({eng::Ref<eng::Renderer>(r), r->materials});
        std::vector<eng::Material> lit = r->materials;
        // A model draws its parts' own materials unless a same-named one overrides them.
        if (auto* m = dynamic_cast<eng::ModelRenderer*>(r); m && m->model)
            for (const eng::ModelPart& part : m->model->parts)
                if (std::none_of(lit.begin(), lit.end(), [&](const eng::Material& x) {
                        return x.name == part.material.name;
                    }))
                    lit.push_back(part.material);
        for (eng::Material& mat : lit) {
            // Three quarters of the way to the flash colour: a channel of 0.2 against a flash of 1
            // becomes 0.8.
            mat.setColor(mix(mat.color(), flashColor, 0.75f));
            mat.setColor("_EmissionColor",
                         {flashColor.r * 0.6f, flashColor.g * 0.6f, flashColor.b * 0.6f, 1});
        }
        r->materials = std::move(lit);
    }
}

void HitFeedback::unflash() {
    for (Saved& s : saved_)
        if (eng::Renderer* r = s.renderer.get()) r->materials = std::move(s.materials);
    // An empty saved_ is what lets the next hit save materials afresh.
    saved_.clear();
}

void HitFeedback::onUpdate() {
    if (flashLeft_ <= 0) return;
    flashLeft_ -= engine().deltaTime();
    if (flashLeft_ <= 0) unflash();
}

void HitFeedback::onDisable() {
    flashLeft_ = 0;
    unflash();
}

void FloatingText::onStart() {
    if (!label) label.reset(gameObject().getComponentInChildren<eng::Text>());
}

void FloatingText::setText(const std::string& text) {
    // Looks the label up itself, so the text can be set whether or not onStart has run.
    if (!label) label.reset(gameObject().getComponentInChildren<eng::Text>());
    if (eng::Text* t = label.get()) t->text = text;
}

void FloatingText::onUpdate() {
    // Square to the view, so it reads the right way round.
    if (eng::Camera* cam = eng::Camera::main(engine()))
        transform().setRotation(cam->transform().rotation());
    float dt = engine().deltaTime();
    age_ += dt;
    transform().setPosition(transform().position() + eng::Vec3{0, riseSpeed * dt, 0});
    // With a lifetime of 0.8 s, k is 1 at 0.4 s, 0.5 at 0.6 s and 0 at the end; a lifetime of 0
    // skips the division.
    if (eng::Text* t = label.get()) {
        // Full for the first half of its life, then fading out.
        float k = lifetime > 0 ? std::clamp(2 * (1 - age_ / lifetime), 0.0f, 1.0f) : 0.0f;
        t->color.a = k;
    }
    if (age_ >= lifetime && !gameObject().destroyRequested()) engine().destroy(gameObject());
}

} // namespace game
