#pragma once
// Puts the SDK stand-ins and the web links in place from the settings file,
// the same way for the game executable and for tests that run real scenes.
#include "platform/core/engine.h"
#include "platform/core/settings.h"

#include <filesystem>
#include <string_view>

namespace game {

// Reads the "analytics", "links" and "ads" sections, provides the analytics
// and ad SDK stand-ins (writing what they would send into `dataDir`) and the
// web links, then checks that no setting was left unread. Throws
// eng::DataError naming the settings file, the key and the fault.
void installServices(eng::Engine& engine, const eng::Settings& settings,
                     const std::filesystem::path& dataDir);

// The template of the long-lived services (ad manager, analytics front) that
// the start-up scene carries.
inline constexpr const char* kServicesTemplate = "Services";

// Makes the long-lived services when a run starts in a scene other than the
// start-up scene, before that scene loads, so every scene finds them.
void bringUpServices(eng::Engine& engine, std::string_view firstScene);

} // namespace game
