#pragma once
// What a new character is built from: its kind, its animator controller,
// its camera state list and its HUD. A stored asset, read by tools; nothing
// reads it during play.
#include "platform/anim/animator.h"
#include "platform/core/fields.h"
#include "platform/kit/camera_states.h"

#include <filesystem>

namespace game {

enum class TemplateType : std::int32_t { ThirdPerson = 0, TopDown = 1 };

struct CharacterTemplate {
    TemplateType templateType = TemplateType::ThirdPerson;
    eng::AnimatorControllerRef animatorController;
    eng::TPCameraListRef cameraListData;
    eng::TemplateRef hud;

    static void describe(eng::RecordFields<CharacterTemplate>& r) {
        r.field("templateType", &CharacterTemplate::templateType)
            .field("animatorController", &CharacterTemplate::animatorController)
            .field("cameraListData", &CharacterTemplate::cameraListData)
            .field("hud", &CharacterTemplate::hud);
    }

    // Reads a template asset; throws eng::DataError naming the file and place.
    static CharacterTemplate load(eng::Engine& engine, const std::filesystem::path& file);
};

} // namespace game

template <> struct eng::EnumNames<game::TemplateType> {
    static const std::vector<std::pair<game::TemplateType, const char*>>& list() {
        static const std::vector<std::pair<game::TemplateType, const char*>> l{
            {game::TemplateType::ThirdPerson, "ThirdPerson"},
            {game::TemplateType::TopDown, "TopDown"}};
        return l;
    }
};
