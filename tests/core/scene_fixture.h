#pragma once
// A throw-away scenes folder: write scene and template files, then load them.
#include "platform/core/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

class SceneFixture : public ::testing::Test {
protected:
    testing_support::TempDir dir;

    void writeScene(const std::string& name, const std::string& json) {
        testing_support::writeFile(dir / (name + ".json"), json);
    }
    void writeTemplate(const std::string& name, const std::string& json) {
        std::filesystem::create_directories(dir.path() / "templates");
        testing_support::writeFile(dir.path() / "templates" / (name + ".json"), json);
    }
    // Scenes named here form the build list, in order.
    std::unique_ptr<eng::Engine> makeEngine(std::vector<std::string> buildList) {
        eng::Project p;
        p.scenesDir = dir.path();
        p.buildList = std::move(buildList);
        p.layers[0] = "Default";
        p.layers[2] = "Ignore Raycast";
        p.layers[8] = "NoBeamHit";
        auto e = std::make_unique<eng::Engine>(p);
        e->setFixedDeltaTime(0); // no physics steps unless a test asks for them
        return e;
    }
};
