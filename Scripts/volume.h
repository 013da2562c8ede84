#pragma once
// The player's volume settings: overall, music and effects, kept in the
// preferences store in percent. On the services object it applies the stored
// settings at start-up; on the options panel it also drives three sliders.
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace game {

class volumesettings : public eng::Component {
public:
    eng::Ref<eng::Slider> master;
    eng::Ref<eng::Slider> music;
    eng::Ref<eng::Slider> effects;

    void onLoad() override;
    void onEnable() override;

    // Slider handlers, each a share 0 … 1.
    void SetMaster(float v);
    void SetMusic(float v);
    void SetEffects(float v);

    // Reads the stored settings into the audio module.
    static void applyStored(eng::Engine& engine);

private:
    void store(std::string_view key, float v);
};

} // namespace game
