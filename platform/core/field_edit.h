#pragma once
// Live edits of components through the field registry, as the inspector and
// scripts make them: a value is read exactly as a scene file's would be, so
// what an edit accepts is what a scene file accepts.
#include "platform/core/engine.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace eng {

struct FieldInfo;

// Sets `field` of `c` to `value` (scene-data JSON; object references are
// paths from a root of the running scene). The value is checked on a fresh
// component first, so a refused one leaves `c` as it was; false with
// `error` set (the reader's message: the place and what is wrong).
bool setField(Component& c, std::string_view field, const nlohmann::json& value,
              std::string& error);

// The field's value as a scene file would hold it; references into any root
// of the running scene (long-lived services included) are written as paths.
nlohmann::json fieldValue(const Component& c, const FieldInfo& f);

// The component of `typeName` on the object at `path` (the `index`-th of
// that type), or null; `error` says which part was not found.
Component* findComponent(Engine& engine, std::string_view path, std::string_view typeName,
                         int index, std::string& error);

} // namespace eng
