#pragma once
// Runs the real scenes headless, wired as the game executable wires them.
#include "Scripts/PlayerHealth.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_builder.h"
#include "platform/core/settings.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs_store.h"
#include "platform/ui/widgets.h"
#include "services/install.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

class GameRun : public ::testing::Test {
protected:
    testing_support::TempDir data;
    std::unique_ptr<eng::PrefsStore> prefs;
    std::unique_ptr<eng::Engine> engine;
    std::vector<std::string> trace;
    bool holdBehindAds = false;

    void SetUp() override {
        eng::Trace::enable(true);
        eng::Trace::setSink([this](const std::string& l) { trace.push_back(l); });
    }
    void TearDown() override {
        engine.reset();
        eng::Trace::setSink(nullptr);
        eng::Trace::enable(false);
    }

    void start(const std::string& scene = "Startup") {
        prefs = std::make_unique<eng::PrefsStore>(data / "prefs.sqlite3");
        engine = std::make_unique<eng::Engine>(
            eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes"));
        engine->setPrefs(prefs.get());
        // The shipped settings, except that the game keeps running behind full-screen
        // ads unless a test asks for the phone's behaviour: most tests follow game
        // logic frame by frame, not ad timing.
        eng::Json doc = eng::SceneBuilder::readJsonFile(
            std::string(GAME_SOURCE_DIR) + "/app/settings.json", "app/settings.json");
        doc["ads"]["standIn"]["holdGameTimeWhileShowing"] = holdBehindAds;
        auto settings = eng::Settings::fromJson(std::move(doc), "app/settings.json");
        game::installServices(*engine, settings, data.path());
        if (scene != "Startup") engine->loadSceneNow("Startup"); // the services live there
        engine->loadSceneNow(scene);
    }
    void run(double seconds) {
        int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i)
            engine->runFrame(1 / 60.f);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine->runFrame(1 / 60.f);
    }
    bool shown(const std::string& path) const { return engine->find(path) != nullptr; }
    void press(const std::string& path) { ASSERT_TRUE(eng::pressButton(*engine, path)) << path; }
    int traced(const std::string& what) const {
        int n = 0;
        for (const auto& l : trace)
            n += l.find(what) != std::string::npos;
        return n;
    }
    // Opens level `index` of `mode` as its level button does, starting the game if needed.
    void play(const std::string& mode, int index) {
        if (!engine) start();
        prefs->setString("ModeActice", mode);
        prefs->setInt("levelnumber", index);
        engine->loadSceneNow(mode == "career" ? "GamePlay" : "Demo1");
        frames(1);
    }
    eng::GameObject& hero() { return *engine->find("Hero"); }
    game::PlayerHealth& health() { return *hero().getComponent<game::PlayerHealth>(); }
    // An "enemybullet" contact on the hero, as the physics step reports it.
    void shot() {
        eng::GameObject& bullet = engine->createObject("bullet");
        bullet.tag = "enemybullet";
        eng::Collision c;
        c.gameObject = &bullet;
        health().onCollisionEnter(c);
        engine->destroy(bullet);
    }
    void clearTrace() { trace.clear(); }
};
