/*
 * Reads project.json from the scenes directory into a Project, checking it as it goes. The first
 * fault throws a DataError that carries the shown file name and a slash-separated place such as
 * /buildList/2, so a caller gets either a complete project or an exception. Unknown keys are
 * refused before any value is read.
 */
#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/scene_builder.h"

namespace eng {

Project loadProject(const std::filesystem::path& scenesDir) {
    const std::string shown = "scenes/project.json";
    Json doc = SceneBuilder::readJsonFile(scenesDir / "project.json", shown);
    Project p;
    p.scenesDir = scenesDir;
    if (!doc.is_object()) throw DataError(shown, "", "expected an object");
    const std::initializer_list<std::string_view> keys = {"buildList", "layers", "tags"};
    if (std::optional<std::string> key = firstUnknownKey(doc, keys))
        throw DataError(shown, "/" + *key, unknownKeyMessage(*key, "the project", keys));
    for (auto& [key, value] : doc.items()) {
        if (key == "buildList") {
            if (!value.is_array() || value.empty())
                throw DataError(shown, "/buildList", "expected a non-empty list of scene names");
            for (std::size_t i = 0; i < value.size(); ++i) {
                const Json& n = value[i];
                std::string place = "/buildList/" + std::to_string(i);
                if (!n.is_string() || n.get<std::string>().empty())
                    throw DataError(shown, place, "expected a scene name");
                std::string name = n.get<std::string>();
                // The name is joined to scenesDir below, so parts that could lead to another
                // directory are refused before the file system is asked.
                if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
                    throw DataError(shown, place, "a scene name may not contain '/' or '..'");
                if (std::string why = files::nameProblem(name); !why.empty())
                    throw DataError(shown, place, "bad scene name: " + why);
                // With an error code the check does not throw: a path that cannot be examined is
                // reported like a missing file.
                std::error_code ec;
                if (!std::filesystem::is_regular_file(scenesDir / (name + ".json"), ec))
                    throw DataError(shown, place, "no file scenes/" + name + ".json");
                p.buildList.push_back(name);
            }
        } else if (key == "layers") {
            if (!value.is_object())
                throw DataError(shown, "/layers", "expected {\"number\": \"name\"}");
            for (auto& [num, name] : value.items()) {
                std::string place = "/layers/" + num;
                // Stays -1 when stoi throws, as for "abc", so text that is no number and numbers
                // out of range meet the same error below.
                int idx = -1;
                try {
                    std::size_t used = 0;
                    idx = std::stoi(num, &used);
                    // stoi stops at the first character it cannot use: "3x" gives 3 with used at 1
                    // of 2, and is refused.
                    if (used != num.size()) idx = -1;
                } catch (...) {
                }
                if (idx < 0 || idx > 31) throw DataError(shown, place, "a layer number is 0 … 31");
                if (!name.is_string()) throw DataError(shown, place, "expected a layer name");
                // Two spellings of one number, such as "7" and "07", share a slot, and the one
                // visited later wins.
                p.layers[static_cast<std::size_t>(idx)] = name.get<std::string>();
            }
        } else if (key == "tags") {
            if (!value.is_array()) throw DataError(shown, "/tags", "expected a list of tag names");
            for (const auto& t : value) {
                if (!t.is_string()) throw DataError(shown, "/tags", "expected a list of tag names");
                p.tags.push_back(t.get<std::string>());
            }
        }
    }
    // An empty list was refused above, so this catches a document without the key.
    if (p.buildList.empty()) throw DataError(shown, "", "a project needs a \"buildList\"");
    return p;
}

} // namespace eng
