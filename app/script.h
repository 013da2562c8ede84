#pragma once
// Scripted input for `game --script FILE`: timed actions, one per line.
//
//   # comment
//   <time> <action> [arguments]
//
// <time> is seconds on the script's clock ("5.6"), or "+0.5" after the
// previous line. The clock is game time, except that it keeps running while
// the game is paused (time scale 0), so a script can resume; behind a
// full-screen ad it stands still with the game.
//
// Actions:
//   press <object path or name>   runs what a tap on that UI button runs
//   slide <slider path> <value>   moves a UI slider to a value (within its range)
//   hold <button>                 holds a virtual button ("A", "RB", ...)
//   release <button>              lets it go
//   axis <name> <value>           sets an axis ("Horizontal" -1 … 1)
//   tap <x> <y>                   taps a screen point (pixels, origin bottom left)
//   background | foreground       sends the application to the background / back
//   quit                          ends the run (exit status 0)
//   reload                        reloads the scene from its files, as F5 does in
//                                 the window (a bad file keeps the running scene)
#include "platform/core/engine.h"

#include <optional>
#include <string>
#include <vector>

namespace game::app {

struct ScriptAction {
    double time = 0;
    std::string verb;
    std::vector<std::string> args; // press: one argument, the rest of the line
    int line = 0;
};

class Script {
public:
    // Throws std::runtime_error "FILE:LINE: what is wrong" for a line it cannot parse.
    static Script load(const std::string& file);
    static Script parse(const std::string& text, const std::string& file);

    // Runs the actions whose time has come; false with `error` set when an
    // action names nothing that exists.
    bool step(eng::Engine& engine, std::string& error);
    // Advances the script's clock by one frame.
    void tick(const eng::Engine& engine, float unscaledDt);
    bool finished() const { return next_ >= actions_.size(); }
    const std::vector<ScriptAction>& actions() const { return actions_; }

private:
    std::string file_;
    std::vector<ScriptAction> actions_;
    std::size_t next_ = 0;
    double clock_ = 0;
};

} // namespace game::app
