#pragma once
// Questions tests ask of a running scene.
#include "platform/core/engine.h"

#include <string>

namespace testing_support {

// Objects named `name` anywhere in the scene that are not being destroyed.
inline int countNamed(const eng::Engine& engine, const std::string& name) {
    int n = 0;
    auto walk = [&](auto& self, const eng::GameObject& o) -> void {
        n += o.name == name && !o.destroyRequested();
        for (const auto& c : o.children())
            self(self, *c);
    };
    for (const auto& r : engine.roots())
        walk(walk, *r);
    return n;
}

} // namespace testing_support
