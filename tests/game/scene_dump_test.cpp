// --dump-scene writes the live scene in the scene file format and
// --scene-file starts from such a file: a dump loaded and dumped again gives
// the same bytes.
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using ::testing::HasSubstr;
using testing_support::readFile;
using testing_support::runGame;

namespace {

// The list is read from the project file in the source tree, so a scene added there is covered by
// the tests without a change here.
std::vector<std::string> buildList() {
    auto project = nlohmann::json::parse(
        readFile(std::filesystem::path(GAME_SOURCE_DIR) / "scenes" / "project.json"));
    return project["buildList"].get<std::vector<std::string>>();
}

// Every object name of a scene document, depth first.
void names(const nlohmann::json& objects, std::vector<std::string>& out) {
    for (const auto& o : objects) {
        // A parent goes in before its children, so Box with a child Hidden gives Box, Hidden. Each
        // object must have a name, because indexing a const json with a key it lacks is undefined.
        out.push_back(o["name"].get<std::string>());
        if (o.contains("children")) names(o["children"], out);
    }
}

} // namespace

TEST(SceneDump, EveryBuildListSceneDumpsLoadsAndDumpsTheSameBytes) {
    for (const std::string& scene : buildList()) {
        // A new directory for each scene keeps one scene's stored data out of the next; the two
        // runs for one scene share it.
        testing_support::TempDir dir;
        std::string data = " --data-dir " + (dir / "data").string();
        auto first = dir / "first.json", second = dir / "second.json";
        // Asking for zero frames keeps play out of the comparison, so a difference between the
        // dumps comes from loading or writing.
        auto a = runGame("--headless --frames 0 --scene " + scene + " --dump-scene " +
                         first.string() + data);
        ASSERT_EQ(a.status, 0) << scene << ": " << a.out;
        auto b = runGame("--headless --frames 0 --scene-file " + first.string() + " --dump-scene " +
                         second.string() + data);
        ASSERT_EQ(b.status, 0) << scene << ": " << b.out;
        std::string once = readFile(first), twice = readFile(second);
        // The comparison is on the text, not on parsed JSON, so key order, spacing and number
        // format must match as well.
        EXPECT_EQ(once, twice) << scene;

        // The dump is the scene, not an empty shell: the scene file's roots are in
        // it, all but the long-lived services.
        auto source = nlohmann::json::parse(
            readFile(std::filesystem::path(GAME_SOURCE_DIR) / "scenes" / (scene + ".json")));
        auto dumped = nlohmann::json::parse(once);
        std::vector<std::string> dumpedNames;
        names(dumped["objects"], dumpedNames);
        for (const auto& root : source["objects"]) {
            // A root without a template reads as the empty string here and is therefore checked; a
            // root without a name is skipped.
            if (root.contains("name") && root.value("template", "") != "Services") {
                EXPECT_THAT(dumpedNames, ::testing::Contains(root["name"].get<std::string>()))
                    << scene;
            }
        }
    }
}

TEST(SceneDump, WritesEveryKindOfFieldAsTheSceneFileGaveIt) {
    // One component per kind of field value, written in the form the writer
    // uses: each must come back exactly as given (a value the writer lost or
    // changed shows here, where a dump compared with its own reload could not).
    const char* components[] = {
        R"({"type": "BoxCollider", "size": [2, 1, 0.1]})",
        R"({"type": "Rigidbody", "enabled": false, "mass": 2.5, "constraints": "FreezeRotation"})",
        R"({"type": "MeshFilter", "mesh": "Cube"})",
        R"({"type": "MeshRenderer", "materials": [{"name": "Glow", "shader": "Additive",
            "floats": {"_Glossiness": 0.25}, "colors": {"_Color": [1, 0.5, 0.25, 1]},
            "textures": {"_MainTex": "textures/grass.png"}}]})",
        R"({"type": "AudioSource", "clip": "audio/click.wav", "volume": 0.5})",
        R"({"type": "Button", "onClick": [{"target": "Box/Hidden", "component": "menu",
            "method": "InvokedSceneOpner", "arg": "modes"}]})",
        R"({"type": "menu", "option": "Box/Hidden", "scenename": "modes"})",
        R"({"type": "Animator", "controller": "MeleeFighter", "speed": 1.5,
            "bones": [{"bone": "Head", "object": "Box"}]})",
    };
    nlohmann::json parts = nlohmann::json::array();
    // The order matters below: parts[6] is picked by position as the menu component, so a
    // component inserted before it shifts the index.
    for (const char* c : components)
        parts.push_back(nlohmann::json::parse(c));
    // The child named Hidden makes the path Box/Hidden, used by the Button and menu components,
    // lead to an object of this scene. The rotation is a quaternion for a quarter turn about y,
    // since sin 45° and cos 45° are both 0.7071068.
    nlohmann::json scene = {
        {"objects",
         {{{"name", "Box"},
           {"tag", "Player"},
           {"layer", "UI"},
           {"position", {1, 2.5, -3}},
           {"rotation", {0, 0.7071068, 0, 0.7071068}},
           {"scale", {2, 2, 2}},
           {"components", parts},
           {"children", {{{"name", "Hidden"}, {"active", false}, {"components", {parts[6]}}}}}}}}};
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "mine.json", scene.dump());
    auto out = dir / "out.json";
    auto r = runGame("--headless --frames 0 --scene-file " + (dir / "mine.json").string() +
                     " --dump-scene " + out.string() + " --data-dir " + (dir / "data").string());
    ASSERT_EQ(r.status, 0) << r.out;
    // Both sides are parsed, so key order and spacing do not count here. A default value added by
    // the writer would still fail, as the given scene leaves those fields out.
    EXPECT_EQ(nlohmann::json::parse(readFile(out)), scene);
}

TEST(SceneDump, BadSceneFileOrDumpTargetExits2InOneLine) {
    testing_support::TempDir dir;
    // This is well-formed JSON with two numbers where three are needed, so the error must come
    // from reading the scene and not from parsing the text.
    testing_support::writeFile(dir / "bad.json",
                               R"({"objects": [{"name": "x", "position": [1, 2]}]})");
    std::string data = " --data-dir " + (dir / "data").string();
    struct Case {
        // The arguments follow the common options, and the second string needs to be just a part
        // of the output.
        std::string args, says;
    } cases[] = {
        {"--scene-file " + (dir / "bad.json").string(),
         (dir / "bad.json").string() + ": /objects/0/position: expected a list of 3 numbers"},
        {"--scene-file " + (dir / "missing.json").string(), (dir / "missing.json").string()},
        {"--scene MainMenu --dump-scene " + (dir / "no" / "such" / "dir.json").string(),
         "dir.json: the scene could not be written"},
        {"--scene MainMenu --scene-file " + (dir / "bad.json").string(),
         "--scene cannot go with --scene-file"},
    };
    // The checks in the loop are EXPECTs, so one failing case does not hide the others. The last
    // case names the same bad file but expects the option conflict; with one line allowed, that
    // message must come instead of the file's own.
    for (const Case& c : cases) {
        auto r = runGame("--headless --frames 0 " + c.args + data);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_THAT(r.out, HasSubstr(c.says)) << c.args;
        // Exactly one newline means the message ends its line and nothing else is printed with it.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}
