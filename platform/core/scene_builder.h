#pragma once
// Turns scene and template data into object trees, and copies object trees.
// Objects built here are not in the scene yet: no component is called.
#include "platform/core/engine.h"
#include "platform/core/fields.h"

namespace eng {

class SceneBuilder {
public:
    SceneBuilder(Engine& engine, ReadContext& ctx) : engine_(engine), ctx_(ctx) {}

    // The root objects of a scene document ({"objects": [...]}).
    std::vector<std::unique_ptr<GameObject>> buildScene(const Json& doc);
    // One object (and its children) from its data.
    std::unique_ptr<GameObject> buildObject(const Json& j);

    // A deep copy; `map` receives every object and component correspondence and
    // the copy's references are remapped through it.
    static std::unique_ptr<GameObject> cloneTree(Engine& engine, const GameObject& src);

    // Parses a JSON file of at most files::kMaxDataFileBytes, nested at most
    // files::kMaxJsonNesting deep; syntax errors name the line and column and
    // quote a short excerpt of the input unless `quoteInput` is false (a file
    // that holds a secret).
    static Json readJsonFile(const std::filesystem::path& file, const std::string& shownName,
                             bool quoteInput = true);

private:
    void readComponentFields(Component& c, const Json& j, bool isNew);
    static std::unique_ptr<GameObject>
    cloneObjects(Engine& engine, const GameObject& src, CloneMap& map,
                 std::vector<std::pair<Component*, const Component*>>& pairs);
    Engine& engine_;
    ReadContext& ctx_;
};

} // namespace eng
