#pragma once
// An engine with the game's project (layers, templates) and helpers to build
// small effect rigs in code.
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "support/scene_queries.h"

#include <gtest/gtest.h>

#include <string>

class FxTest : public ::testing::Test {
protected:
    eng::Engine engine{eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes")};

    void frames(int n, float dt = 1 / 60.f) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(dt);
    }
    eng::TemplateRef tmpl(const std::string& name) {
        return eng::TemplateRef{name, &engine.templatePrototype(name)};
    }
    // A static box whose near face (toward -z) sits at z = `face`, across the z axis.
    eng::GameObject& wallAt(float face, int layer = 0, std::string name = "Wall") {
        eng::GameObject& w = engine.createObject(std::move(name));
        w.layer = layer;
        w.transform().setPosition({0, 0, face + 0.5f});
        auto* box = w.addComponent<eng::BoxCollider>();
        box->size = {10, 10, 1};
        return w;
    }
    int countNamed(const std::string& name) const {
        return testing_support::countNamed(engine, name);
    }
    eng::GameObject* findAny(const std::string& name) const { return engine.find(name); }
};

inline void expectNear(eng::Vec3 a, eng::Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
