#pragma once
// Command-line options of the game executable.
#include "platform/render/quality.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace game::app {

// A level as the level select numbers it: `--level career:3`.
struct LevelChoice {
    std::string mode; // "career" or "story"
    int level = 1;    // from 1
};

struct Options {
    bool help = false;
    bool headless = false;
    bool window = false;   // insist on a window: no display is an error
    bool realtime = false; // frame time from the wall clock instead of --dt
    std::optional<std::string> screenshot;
    bool trace = false;
    bool verbose = false; // log lines on standard error too
    std::optional<std::string> scene;
    std::optional<std::string> sceneFile; // a scene file outside the build list
    std::optional<std::string> dumpScene; // where the live scene is written at the end
    std::optional<std::string> profile;   // CSV of every frame's phase times
    std::optional<long long> frames;
    double dt = 1.0 / 60.0;
    std::optional<std::string> dataDir;
    std::optional<std::string> settings;
    std::optional<std::string> scenesDir;
    std::optional<std::string> script;
    bool autoplay = false;
    std::optional<LevelChoice> level; // with autoplay: the level to start with
    std::uint64_t seed = 1;
    std::optional<eng::Quality> quality; // --quality; else the stored choice, else high
    // --window-size WxH: the window's size in pixels (scaled down to fit the display).
    std::optional<std::pair<int, int>> windowSize;
    bool touch = false; // on-screen touch controls from the start
};

// False with a one-line reason for bad arguments.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);
std::string helpText();

} // namespace game::app
