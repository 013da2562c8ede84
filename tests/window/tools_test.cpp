// The developer tools in the window: the inspector (F12) and its edits, F10
// screenshots into the data folder, and F5 hot reload with its faults.
#include "Scripts/PlayerHealth.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/window/game_window.h"
#include "platform/window/inspector.h"
#include "support/test_support.h"
#include "window/game_fixture.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Drives the window as a player would: SDL events go into the queue, frames are run by hand, and
// the outcome is read from the captured trace, the pictures and the inspector. The inspector
// pointer is borrowed from the window, so it is good only while that window lives.
class Tools : public window_test::GameWindowTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        // A skip inside the base SetUp leaves just that function, so it has to be asked about
        // again here.
        if (IsSkipped()) return;
        captureTrace();
    }
    void open(const fs::path& scenes) {
        openGame(scenes, false);
        // A fatal assertion in openGame ends openGame but not its caller; without this check the
        // next line could use a window that was not made.
        if (HasFatalFailure()) return;
        inspector_ = window_->inspector();
        ASSERT_NE(inspector_, nullptr);
    }
    // Queues a press and its release together. SDL copies the event on push, so one struct serves
    // for both, and nothing reaches the window until the next pollEvents.
    void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = window_->windowId();
        e.key.keysym.sym = k;
        e.key.state = SDL_PRESSED;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    // Events queued beforehand are taken in the first of the n frames, ahead of the engine step
    // that should see them. The step is a fixed 1/60 s, whatever the wall clock says.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            window_->pollEvents();
            engine_->runFrame(1 / 60.f);
            window_->draw();
            window_->present();
        }
    }
    // Draws once more without polling or stepping the engine, so the picture shows the state the
    // last frame left. The capture sits between draw and present, while the drawn frame is still
    // there to be read.
    eng::Picture picture() {
        window_->draw();
        eng::Picture p = window_->capture();
        window_->present();
        return p;
    }
    // Matches part of a line, among the lines gathered since trace_ was last cleared.
    bool traced(const std::string& what) const {
        for (const auto& l : trace_)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }
    // An enemy shot lands on the hero, as the physics step reports it.
    void shotOnHero() {
        // The handler is called directly instead of waiting for a simulated hit. The collision
        // points at the bullet, so the bullet is destroyed after the call.
        eng::GameObject& bullet = engine_->createObject("bullet");
        bullet.tag = "enemybullet";
        eng::Collision c;
        c.gameObject = &bullet;
        engine_->find("Hero")->getComponent<game::PlayerHealth>()->onCollisionEnter(c);
        engine_->destroy(bullet);
    }

    eng::window::Inspector* inspector_ = nullptr;
};

TEST_F(Tools, F12OpensTheInspectorAndItsEditsChangeWhatTheGameDoes) {
    open(fs::path(GAME_SOURCE_DIR) / "scenes");
    // Both prefs are stored before the scene loads, so they are in place for whatever reads them
    // as it starts.
    prefs_->setString("ModeActice", "career");
    prefs_->setInt("levelnumber", 0);
    engine_->loadSceneNow("GamePlay");
    frames(5);
    eng::Picture before = picture();
    EXPECT_FALSE(inspector_->shown());

    // Press and release arrive in the same frame, and the inspector must still be open afterwards:
    // the release does not toggle it back.
    key(SDLK_F12);
    frames(1);
    ASSERT_TRUE(inspector_->shown());
    EXPECT_TRUE(traced("tools inspector open"));
    inspector_->select(engine_->find("Hero"));
    frames(2); // the panels settle their sizes on their first frames
    eng::Picture with = picture();
    // With the variable set to a folder the picture is kept there for a person to look at; unset,
    // getenv gives null and the block is passed over.
    if (const char* keep = std::getenv("WINDOW_TEST_SHOTS")) {
        std::string error;
        EXPECT_TRUE(eng::writePng(fs::path(keep) / "inspector.png", with, error)) << error;
    }
    // The scene tree covers the top left corner of the picture.
    int changed = 0, total = 0;
    // Rows count up from the bottom, so 320 to 696 is the upper part of a 720 high picture. Steps
    // of 4 give 95 rows of 68 points, 6460 in all, and more than 3230 of them must differ.
    for (int y = 720 - 400; y < 720 - 20; y += 4)
        for (int x = 20; x < 290; x += 4) {
            window_test::Rgb a = window_test::at(before, x, y), b = window_test::at(with, x, y);
            // The channel differences are summed before the comparison, so a point adds 0 or 1,
            // and a sum of 6 or less counts as unchanged.
            changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6;
            ++total;
        }
    EXPECT_GT(changed, total / 2) << "the scene tree panel is drawn over the game";

    // An edit through the inspector's one edit path: the hero's health, so
    // the next hit reports what is left of the edited value.
    std::string error;
    ASSERT_TRUE(inspector_->edit("Hero", "PlayerHealth", 0, "Playerhealth", 50, error)) << error;
    EXPECT_TRUE(traced("tools set Hero PlayerHealth.Playerhealth 50"));
    // Emptied so that the hit report found below can only come from this shot.
    trace_.clear();
    shotOnHero();
    frames(1);
    EXPECT_TRUE(traced("feedback hero-hit 48")) << "the hit takes 2 off the edited 50";

    // A value the scene reader refuses changes nothing and says why.
    struct Bad {
        const char* component;
        const char* field;
        nlohmann::json value;
        const char* says;
    } bad[] = {
        {"PlayerHealth", "Playerhealth", "lots", "expected a number"},
        {"PlayerHealth", "nosuchfield", 1, "has no field \"nosuchfield\""},
        {"NoSuchComponent", "x", 1, "has no NoSuchComponent component"},
    };
    // The three rows are a value of the wrong type, an unknown field and an unknown component. The
    // message string is new in each round, so an earlier refusal cannot satisfy a later check.
    for (const Bad& b : bad) {
        std::string why;
        EXPECT_FALSE(inspector_->edit("Hero", b.component, 0, b.field, b.value, why));
        EXPECT_THAT(why, HasSubstr(b.says)) << b.field;
    }
    // 48 is the edited 50 less the hit of 2, so the refused "lots" left the field alone.
    EXPECT_EQ(engine_->find("Hero")->getComponent<game::PlayerHealth>()->Playerhealth, 48);

    key(SDLK_F12);
    frames(1);
    EXPECT_FALSE(inspector_->shown());
}

TEST_F(Tools, F10WritesTheGamePictureIntoTheDataFolder) {
    open(fs::path(GAME_SOURCE_DIR) / "scenes");
    frames(3);
    key(SDLK_F10);
    frames(1);
    fs::path file = dir_ / "screenshot-1.png";
    ASSERT_TRUE(fs::exists(file));
    // Reading the file back shows that it decodes as an image and has the full size of the
    // window's picture.
    eng::Picture png = eng::readImage(file);
    EXPECT_EQ(png.width, 1280);
    EXPECT_EQ(png.height, 720);
    EXPECT_TRUE(traced("tools screenshot screenshot-1.png"));
    key(SDLK_F10);
    frames(1);
    EXPECT_TRUE(fs::exists(dir_ / "screenshot-2.png")) << "a second one does not overwrite";
}

// Builds a small project of its own in the data folder instead of using open(), because the test
// has to rewrite the scene files while the engine runs.
TEST_F(Tools, F5ReloadsSceneAndTemplatesAndKeepsTheSceneWhenAFileIsBad) {
    fs::path scenes = dir_ / "scenes";
    fs::create_directories(scenes / "templates");
    testing_support::writeFile(scenes / "project.json", R"({"buildList": ["Startup"]})");
    testing_support::writeFile(
        scenes / "Startup.json",
        R"({"objects": [{"name": "A"}, {"name": "Crate", "template": "Box"}]})");
    testing_support::writeFile(scenes / "templates" / "Box.json", R"({"name": "Box"})");
    // The order matters: the engine is handed a plain pointer to the prefs store, and the window
    // refers to the engine, so each must exist before the next one uses it.
    prefs_ = std::make_unique<eng::PrefsStore>(dir_ / "prefs.sqlite3");
    engine_ = std::make_unique<eng::Engine>(eng::loadProject(scenes));
    engine_->setPrefs(prefs_.get());
    eng::window::WindowOptions o;
    o.interactive = false;
    o.audio = false;
    window_ = std::make_unique<eng::window::GameWindow>(*engine_, o);
    std::string error;
    ASSERT_TRUE(window_->open(error)) << error;
    engine_->loadSceneNow("Startup");
    inspector_ = window_->inspector();
    // Set in the running game and not in a scene file, so finding it after F5 shows that the
    // reload leaves the prefs alone.
    prefs_->setInt("kept", 7);
    frames(2);

    // Scene and template both change on disk: F5 shows both.
    testing_support::writeFile(
        scenes / "Startup.json",
        R"({"objects": [{"name": "B"}, {"name": "Crate", "template": "Box"}]})");
    testing_support::writeFile(scenes / "templates" / "Box.json",
                               R"({"name": "Box", "tag": "Player"})");
    key(SDLK_F5);
    frames(1);
    // The old object must be gone: the reload replaces the scene instead of adding to it.
    EXPECT_EQ(engine_->find("A"), nullptr);
    ASSERT_NE(engine_->find("B"), nullptr);
    ASSERT_NE(engine_->find("Crate"), nullptr);
    // The tag is written only in the template, so seeing it here proves that Box.json was read
    // again along with the scene.
    EXPECT_EQ(engine_->find("Crate")->tag, "Player");
    EXPECT_TRUE(traced("hot-reload ok Startup"));
    EXPECT_EQ(prefs_->getInt("kept"), 7) << "the data folder is kept";

    // A bad scene file, then a bad template: the running scene stays and the
    // inspector opens with the fault.
    struct Case {
        fs::path file;
        std::string text, says;
    } cases[] = {
        {scenes / "Startup.json", R"({"objects": [{"name": "C", "scale": [1]}]})",
         "scenes/Startup.json: /objects/0/scale: expected a list of 3 numbers"},
        {scenes / "templates" / "Box.json", R"({"name": "Box", "layer": "NoSuchLayer"})",
         "unknown layer \"NoSuchLayer\""},
    };
    // Each round writes a good new scene and template first, then spoils one of them. In the
    // second round the scene file itself is good and names D, so D would show up if the scene were
    // swapped before the template's fault was found.
    for (const Case& c : cases) {
        testing_support::writeFile(
            scenes / "Startup.json",
            R"({"objects": [{"name": "D"}, {"name": "Crate", "template": "Box"}]})");
        testing_support::writeFile(scenes / "templates" / "Box.json",
                                   R"({"name": "Box", "tag": "Player"})");
        testing_support::writeFile(c.file, c.text);
        // Fault and panel are reset so that this round's reload has to set both itself; what the
        // round before left would otherwise pass.
        inspector_->setFault({});
        inspector_->setShown(false);
        key(SDLK_F5);
        frames(1);
        // B comes from the last good reload, D from the files just refused.
        EXPECT_NE(engine_->find("B"), nullptr) << c.says;
        EXPECT_EQ(engine_->find("D"), nullptr) << c.says;
        EXPECT_THAT(inspector_->fault(), HasSubstr(c.says));
        EXPECT_TRUE(inspector_->shown());
        EXPECT_TRUE(traced("hot-reload failed"));
    }
    // Mended, F5 takes the new files and clears the fault.
    testing_support::writeFile(scenes / "templates" / "Box.json", R"({"name": "Box"})");
    // The last round left a good scene file on disk, so mending the template is enough. The
    // template has no tag now, and Crate must fall back to "Untagged" instead of keeping "Player".
    key(SDLK_F5);
    frames(1);
    EXPECT_NE(engine_->find("D"), nullptr);
    EXPECT_EQ(engine_->find("Crate")->tag, "Untagged");
    EXPECT_EQ(inspector_->fault(), "");
}

} // namespace
