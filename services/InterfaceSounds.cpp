/*
 * Turns button presses and ad events into one-shot sounds. onEnable hooks up the listeners, which
 * pick a clip and hand it to play(); onDisable unhooks them, so the two must stay a matched pair.
 */
#include "services/InterfaceSounds.h"

#include "platform/ads/ad_sdk.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace game {

bool InterfaceSounds::isBack(const eng::Button& b) {
    // Tests the start of the name, case included: "BackButton" counts, "GoBack" and "back" do not.
    const std::string& n = b.gameObject().name;
    return n.starts_with("Back") || n.starts_with("Home");
}

eng::AudioSource* InterfaceSounds::source() {
    auto* s = getComponent<eng::AudioSource>();
    if (!s) {
        // Created on first use and found again by getComponent later; an AudioSource already on
        // the object is used as it stands.
        s = gameObject().addComponent<eng::AudioSource>();
        s->playOnAwake = false;
        s->outputAudioMixerGroup = std::string(eng::kEffectsGroup);
    }
    return s;
}

void InterfaceSounds::play(const eng::AudioClipPtr& clip) {
    if (clip && isActiveAndEnabled()) source()->playOneShot(clip);
}

void InterfaceSounds::onEnable() {
    // The ad subscriptions below watch this token; onDisable drops it to end them, so each enable
    // needs a new one.
    alive_ = std::make_shared<char>(0);
    // Without a back clip, back buttons get the click sound.
    eng::ButtonPresses::of(engine()).listen(
        this, [this](eng::Button& b) { play(isBack(b) && back ? back : click); });
    if (auto* sdk = engine().service<eng::AdSdk>()) {
        auto opened = [this](const std::string&, const eng::AdInfo*) { play(adOpen); };
        auto closed = [this](const std::string&, const eng::AdInfo*) { play(adClose); };
        for (eng::FullScreenAdEvents* e :
             {&sdk->interstitialEvents, static_cast<eng::FullScreenAdEvents*>(&sdk->rewardedEvents),
              &sdk->appOpenEvents}) {
            e->onAdDisplayedEvent.subscribe(opened, alive_);
            e->onAdHiddenEvent.subscribe(closed, alive_);
        }
    }
}

void InterfaceSounds::onDisable() {
    eng::ButtonPresses::of(engine()).forget(this);
    alive_.reset();
}

GAME_COMPONENT(InterfaceSounds) {
    t.field("click", &InterfaceSounds::click)
        .field("back", &InterfaceSounds::back)
        .field("adOpen", &InterfaceSounds::adOpen)
        .field("adClose", &InterfaceSounds::adClose);
}

} // namespace game
