/*
 * Each test gets its own engine and advances it by hand, so nothing moves between calls to frames.
 * A template is written to disk first, then fetched by name from the current engine. Objects are
 * made in that same engine and counted by walking its tree.
 */
#pragma once
// An engine whose scenes folder is a temporary one, so a test can write the
// templates it needs, and small helpers for physics rigs.
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class EnvTest : public ::testing::Test {
protected:
    // Declared before the engine because makeEngine reads its path during member initialisation.
    // Members are destroyed in reverse, so the engine goes before its folder.
    testing_support::TempDir dir;
    std::unique_ptr<eng::Engine> engine = makeEngine();

    std::unique_ptr<eng::Engine> makeEngine() {
        eng::Project p;
        p.scenesDir = dir.path();
        p.layers[0] = "Default";
        p.layers[8] = "Ground";
        return std::make_unique<eng::Engine>(p);
    }
    void writeTemplate(const std::string& name, const std::string& json) {
        std::filesystem::create_directories(dir.path() / "templates");
        testing_support::writeFile(dir.path() / "templates" / (name + ".json"), json);
    }
    eng::TemplateRef tmpl(const std::string& name) {
        // The reference points into the current engine, so it must be fetched again once a test
        // replaces that engine.
        return eng::TemplateRef{name, &engine->templatePrototype(name)};
    }
    void frames(int n, float dt = 1 / 60.f) {
        for (int i = 0; i < n; ++i)
            engine->runFrame(dt);
    }
    int countNamed(const std::string& name) const {
        int n = 0;
        auto walk = [&](auto& self, const eng::GameObject& o) -> void {
            // An object already marked for destruction is not counted, but its children are still
            // visited.
            n += o.name == name && !o.destroyRequested();
            for (const auto& c : o.children())
                self(self, *c);
        };
        for (const auto& r : engine->roots())
            walk(walk, *r);
        return n;
    }
    // A static box whose top face is at y = `top`.
    eng::GameObject& ground(float top, int layer = 0, const std::string& name = "Ground") {
        eng::GameObject& g = engine->createObject(name);
        g.layer = layer;
        // The box is 1 high and centred, so top = 0 puts its centre at -0.5.
        g.transform().setPosition({0, top - 0.5f, 0});
        auto* box = g.addComponent<eng::BoxCollider>();
        box->size = {20, 1, 20};
        return g;
    }
};
