#pragma once
// An engine with a throw-away scenes folder, and a component that records
// the handler calls a button or slider makes.
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_test {

// Every call lands in one shared journal, so the order across components shows.
std::vector<std::string>& journal();

class Recorder : public eng::Component {
public:
    void Plain() { journal().push_back(name() + ".Plain"); }
    void Note(std::string s) { journal().push_back(name() + ".Note " + s); }
    void Count(int n) { journal().push_back(name() + ".Count " + std::to_string(n)); }
    void Value(float v) { journal().push_back(name() + ".Value " + std::to_string(v)); }
};

class UiFixture : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    std::unique_ptr<eng::Engine> engine;

    void SetUp() override {
        journal().clear();
        eng::Project p;
        p.scenesDir = dir.path();
        engine = std::make_unique<eng::Engine>(p);
        engine->setFixedDeltaTime(0);
    }
    // Loads `objectsJson` (the list of a scene's objects) at once.
    void load(const std::string& objectsJson) {
        testing_support::writeFile(dir / "test.json", "{\"objects\": " + objectsJson + "}");
        engine->loadSceneFile(dir / "test.json", "test");
    }
    // The fault a scene load reports, or empty when it loads.
    std::string loadError(const std::string& objectsJson) {
        try {
            load(objectsJson);
        } catch (const eng::DataError& e) {
            return std::string(e.what());
        }
        return {};
    }
    eng::GameObject& obj(const std::string& path) {
        eng::GameObject* o = engine->find(path);
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
};

} // namespace ui_test
