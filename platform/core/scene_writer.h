#pragma once
// Writes the live scene in the scene file format, through the same field
// registry the reader uses: loading what it writes and writing again gives
// the same text. Templates are written out as the objects they became;
// objects that outlive scene loads (the services) are not part of the scene.
#include "platform/core/engine.h"

#include <filesystem>
#include <string>

namespace eng {

class SceneWriter {
public:
    // The scene as a scene file: indented JSON, keys of an object
    // in the reader's order, values equal to a fresh component's left out.
    static std::string sceneText(Engine& engine);
    // Writes sceneText to `file`; false with `error` set (one line).
    static bool writeSceneFile(Engine& engine, const std::filesystem::path& file,
                               std::string& error);
};

} // namespace eng
