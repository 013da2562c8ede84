/*
 * Turns a script's text into a list of timed actions and plays them on a running engine. The
 * loader reads the file and hands its text to the parser, which checks verbs, argument counts and
 * numbers and throws at the first bad line. During a run, step carries out the actions that are
 * due on the script's clock and tick moves that clock on; the headless loop calls step before a
 * frame and tick after it. Step relies on the parser for the argument counts, so the two must
 * change together.
 */
#include "app/script.h"

#include "platform/core/files.h"
#include "platform/core/hot_reload.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/widgets.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace game::app {

namespace {
// Empty text needs its own check: strtod would stop at once on the terminator and it would pass as
// 0. The whole text must be used up, so "5x" fails, and isfinite turns away "inf", "nan" and
// "1e999". On failure v may already be overwritten.
bool number(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v);
}
// Axis and tap values become floats when they run; larger ones would not convert.
bool floatNumber(const std::string& s, double& v) {
    return number(s, v) && std::fabs(v) <= std::numeric_limits<float>::max();
}
// Checked by floatNumber when parsed; std::stof would throw on a value that underflows.
float toFloat(const std::string& s) {
    return static_cast<float>(std::strtod(s.c_str(), nullptr));
}
} // namespace

Script Script::load(const std::string& file) {
    std::string text;
    try {
        text = eng::files::readWhole(file, file, eng::files::kMaxScriptBytes);
    } catch (const eng::files::FileError& e) {
        std::string why = e.reason();
        // Offset 16 is where "file" begins in that prefix, so the reason becomes "cannot open the
        // script".
        if (why.rfind("cannot open the file", 0) == 0) why.replace(16, 4, "script");
        throw std::runtime_error(eng::files::printable(file, 200) + ": " + why);
    }
    return parse(text, file);
}

Script Script::parse(const std::string& text, const std::string& file) {
    Script s;
    s.file_ = file;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // Absolute time of the previous action, which "+" times add to: "1.5" then "+0.5" gives 2.0,
    // and a following "1.8" is refused. Equal times are accepted.
    double last = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // The cut is made at a '#' anywhere in the line, so an object name containing one cannot
        // be written.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string timeText, verb;
        if (!(words >> timeText)) continue; // blank
        // The line may hold anything: what it echoes is one short printable line.
        auto bad = [&](const std::string& what) {
            return std::runtime_error(eng::files::printable(file, 200) + ":" +
                                      std::to_string(lineNo) + ": " +
                                      eng::files::printable(what, 200));
        };
        ScriptAction a;
        a.line = lineNo;
        double t = 0;
        bool relative = timeText[0] == '+';
        // A lone "+" leaves empty text and "+-1" a negative number, so both are refused here.
        if (!number(relative ? timeText.substr(1) : timeText, t) || t < 0)
            throw bad("expected a time in seconds, got \"" + timeText + "\"");
        a.time = relative ? last + t : t;
        if (a.time < last) throw bad("time " + timeText + " is before the previous line's");
        last = a.time;
        if (!(words >> verb)) throw bad("expected an action after the time");
        a.verb = verb;
        std::string rest;
        std::getline(words, rest);
        auto trim = [](std::string x) {
            // Trimming "\r" too keeps Windows line endings out of a press target.
            auto b = x.find_first_not_of(" \t\r");
            auto e = x.find_last_not_of(" \t\r");
            return b == std::string::npos ? std::string() : x.substr(b, e - b + 1);
        };
        rest = trim(rest);
        // Splitting at whitespace means a slider path with a space counts as two arguments and is
        // refused; press uses the unsplit rest instead.
        std::istringstream argWords(rest);
        std::vector<std::string> args;
        for (std::string w; argWords >> w;)
            args.push_back(w);
        auto need = [&](std::size_t n, const char* shape) {
            if (args.size() != n) throw bad(verb + " takes " + shape);
        };
        if (verb == "press") {
            if (rest.empty()) throw bad("press takes an object path or name");
            a.args = {rest};
        } else if (verb == "slide") {
            need(2, "a slider's object path and a value");
            double v = 0;
            // The parsed value is only a check: the text is stored, and step converts it again
            // with toFloat.
            if (!floatNumber(args[1], v))
                throw bad("expected a slider value, got \"" + args[1] + "\"");
            a.args = args;
        } else if (verb == "hold" || verb == "release") {
            need(1, "a virtual button name");
            a.args = args;
        } else if (verb == "axis") {
            need(2, "an axis name and a value");
            double v = 0;
            if (!floatNumber(args[1], v))
                throw bad("expected an axis value, got \"" + args[1] + "\"");
            a.args = args;
        } else if (verb == "tap") {
            need(2, "x and y in pixels");
            double x = 0, y = 0;
            if (!floatNumber(args[0], x) || !floatNumber(args[1], y))
                throw bad("tap takes two numbers");
            a.args = args;
        } else if (verb == "background" || verb == "foreground" || verb == "quit" ||
                   verb == "reload") {
            need(0, "no arguments");
        } else {
            throw bad("unknown action \"" + verb + "\"");
        }
        // Times in the list never decrease, which lets step stop at the first action that is not
        // yet due.
        s.actions_.push_back(std::move(a));
    }
    return s;
}

void Script::tick(const eng::Engine& engine, float unscaledDt) {
    // Behind a full-screen ad the game stands still, and so does the script, as a
    // player waits for the ad to close; the pause menu's scale 0 does not stop it.
    if (engine.gameTimeHeld()) return;
    // With a 0.02 s frame, scale 0.5 adds 0.01 to the clock, while scale 0 adds the full 0.02.
    float scale = engine.timeScale();
    clock_ += static_cast<double>(unscaledDt) * (scale > 0 ? scale : 1.0f);
}

bool Script::step(eng::Engine& engine, std::string& error) {
    // One call runs all the actions that are due. The small tolerance absorbs rounding in the
    // summed clock: at 0.9999999995 an action set for 1 still runs.
    while (next_ < actions_.size() && actions_[next_].time <= clock_ + 1e-9) {
        // The index moves on before the action runs, so a failed action is not tried again by a
        // later call.
        const ScriptAction& a = actions_[next_++];
        auto where = eng::files::printable(file_, 200) + ":" + std::to_string(a.line) + ": ";
        if (a.verb == "press") {
            const std::string& target = a.args[0];
            eng::GameObject* o = engine.find(target);
            if (!o) {
                error = where + "no active object \"" + eng::files::printable(target) + "\"";
                return false;
            }
            if (!o->getComponent<eng::Button>()) {
                error = where + "\"" + eng::files::printable(target) + "\" is not a button";
                return false;
            }
            // Passes the found object's own path, since the script may have given only a name.
            eng::pressButton(engine, o->path());
        } else if (a.verb == "slide") {
            eng::GameObject* o = engine.find(a.args[0]);
            // A missing object and an object without a slider both end as null and share one
            // message.
            eng::Slider* slider = o ? o->getComponent<eng::Slider>() : nullptr;
            if (!slider) {
                error = where + "no active slider \"" + eng::files::printable(a.args[0]) + "\"";
                return false;
            }
            // What dragging the handle there would do: a value within the slider's range.
            slider->setValue(toFloat(a.args[1]));
        } else if (a.verb == "hold") {
            eng::Input::of(engine).setButton(a.args[0], true);
        } else if (a.verb == "release") {
            eng::Input::of(engine).setButton(a.args[0], false);
        } else if (a.verb == "axis") {
            eng::Input::of(engine).setAxis(a.args[0], toFloat(a.args[1]));
        } else if (a.verb == "tap") {
            eng::tapScreen(engine, {toFloat(a.args[0]), toFloat(a.args[1])});
        } else if (a.verb == "background") {
            engine.setApplicationPaused(true);
        } else if (a.verb == "foreground") {
            engine.setApplicationPaused(false);
        } else if (a.verb == "quit") {
            // The loop goes on after this, so later actions already due still run in the same
            // call.
            engine.quit();
        } else if (a.verb == "reload") {
            eng::HotReload::of(engine).reload(); // reports its own outcome
        }
    }
    return true;
}

} // namespace game::app
