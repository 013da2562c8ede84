/*
 * Turns the command line into an Options record or a one-line reason for refusing it, and holds
 * the help text. Each option with a value registers a small handler that checks its text and
 * stores the result, or throws its reason. CLI11 splits the arguments and runs the handlers; the
 * catch blocks then turn whatever was thrown into the error string. Leftover words and options
 * that exclude each other are checked last, once everything has been read.
 */
#include "app/options.h"

#include "platform/core/files.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace game::app {

// The text is typed out, not built from the constants, so limits and defaults quoted in it, such
// as the 5 defeats of --autoplay, have to be changed here by hand along with the code.
std::string helpText() {
    return R"(usage: game [options]

Runs the game in a window (controls: docs/window.md, or F1 in the game).
Without a display it says so in one line and plays a headless demo with the
trace on instead: the game plays itself (as --autoplay) up to the first
level's completion panel.

options:
  --headless           run the frame loop without a window, with a fixed frame
                       time, as fast as it can
  --window             insist on a window: without a display, exit with status 2
  --screenshot FILE    draw --frames N frames (default 1) as fast as it can and
                       write the last one to FILE as a PNG; needs a display
  --realtime           in the window, take each frame's time from the clock
                       instead of the fixed --dt (the same script then no longer
                       gives the same trace)
  --scene NAME         start in scene NAME of the build list (default: the first)
  --scene-file FILE    start in the scene file FILE instead, which need not be in
                       the build list (its templates still come from --scenes);
                       a bad file stops the run with status 2
  --dump-scene FILE    at the end of the run, write the live scene to FILE in the
                       scene file format (templates written out as the objects
                       they became; the long-lived services left out), so that
                       --scene-file FILE starts from it
  --profile FILE       write one CSV row per frame to FILE: frame, game time,
                       fixed steps, the frame's milliseconds and those of each
                       phase (fixed steps, start, update, scheduled work,
                       animation, late update, end of frame, destruction, scene
                       load, the window's render passes, tools, present; 0 in
                       headless runs for what they do not draw)
  --frames N           stop after N frames (exit status 0)
  --dt SECONDS         frame time of a frame (default 1/60)
  --data-dir DIR       folder for the preferences store, log and analytics files
                       (default: $XDG_DATA_HOME/hero-arena or ~/.local/share/hero-arena)
  --settings FILE      settings file (default: app/settings.json of the source tree)
  --scenes DIR         scenes folder (default: scenes/ of the source tree)
  --seed N             seed of the game's random choices (default 1)
  --script FILE        feed timed input actions from FILE (format in the README);
                       a bad line or one naming no object stops the run with status 2
  --autoplay           let the game play itself as a person would: through the
                       menus to the first unlocked level not yet won, into its
                       zones, aiming at and shooting the enemies, on to the next
                       level; it quits when every level is won, or when a level
                       beats it 5 times (with --headless as fast as it can)
  --level MODE:N       with --autoplay, start with level N of MODE (career:1 …
                       career:30, story:1 … story:20) instead
  --quality LEVEL      how much the window spends on a picture: low (no shadows,
                       no glow: the cheapest), medium or high (everything: sun
                       shadows, glow, tone mapping, smoothed edges, soft
                       particles); default: the choice stored from the Options
                       screen, else high. Headless runs draw nothing.
  --window-size WxH    open the window WIDTH x HEIGHT pixels large (default
                       1280x720; 720x1280 is a phone held upright), scaled down
                       to fit the display if it is larger
  --touch              show the on-screen touch controls from the start (they
                       also appear by themselves at the first touch)
  --verbose            echo the game's log lines on standard error as well (they
                       always go to game.log in the data folder, and with --trace
                       to the trace)
  --trace              print one line per observable event on standard output:
                         t=<game time> f=<frame> <kind> <details>
                       kinds: scene-load <name>, log <text>, prefs-set <key> <value>,
                              analytics <sdk> <event> <params>, open-url <address>,
                              app background|foreground, ad <call> <format> <details>,
                              show <object path>, hide <object path>, button <object path>,
                              kill <count>/<target>, level-complete <mode> <index>,
                              audio play <clip> <volume>, spawn <object path>,
                              destroy <object path>, ui slider <path> <value>,
                              feedback hero-hit <health left>,
                              feedback enemy-hit <object path> <number>,
                              feedback death <object path>, feedback hit-stop,
                              feedback result <mode> <level> time <s> kills <n>
                                damage <n> stars <1-3>,
                              hot-reload ok <scene>,
                              hot-reload failed <file>: <place>: <fault>,
                              tools inspector open|closed,
                              tools set <object path> <component>.<field> <JSON>,
                              tools screenshot <file>
                       (the tools lines come from the window's F12 inspector
                       and F10 screenshots)
  --help               show this text

exit status: 0 after --frames frames or a quit; 2 with a one-line reason for
bad arguments, a bad data file (scene, template, settings), an unreadable
preferences store, no display for --window or --screenshot, a --scene-file
that cannot be loaded, or a screenshot, --dump-scene or --profile file that
cannot be written; 1 when progress could not be saved by the end of the run
(the store stayed locked by another process), with one line naming the keys.
)";
}

namespace {

// Takes the whole string or nothing: "12x" stops at the x and is refused, and so are an empty
// string, a leading blank or plus sign, and a number too large for the type. A minus sign is
// accepted, so callers check the range themselves.
bool parseInt(const std::string& s, long long& v) {
    auto end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc{} && r.ptr == end;
}

// Both ends are allowed. The same constants serve the check and its message, so the two cannot
// drift apart.
constexpr long long kMinWindowSide = 160, kMaxWindowSide = 16384;

// A refused option value, with the line shown to the person.
struct Refused {
    // Passed on to the caller word for word, so it has to be a complete message naming its option.
    std::string why;
};

} // namespace

// Returns false with `error` filled in when anything is refused. Options stored before the refusal
// stay in `o`, so the record is only meant to be used after a true result.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    CLI::App app{"", "game"};
    // The help text is ours (helpText) and so are the messages: CLI11 splits the
    // arguments, every check below words its own reason.
    app.set_help_flag();
    // Unknown words are collected instead of thrown, so that the check after the parse can report
    // them in its own wording.
    app.allow_extras();
    // A repeated option is not an error: "--frames 5 --frames 9" gives 9.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // What each option needs, for "--frames needs a number of frames".
    std::vector<std::pair<std::string, std::string>> needs;
    // Registers one option that takes a value. `take` returns a reason to refuse or nothing to
    // accept, and the wrapper turns a reason into an exception, since a handler has no return
    // value for stopping the parse.
    auto value = [&](const std::string& name, const std::string& what, auto&& take) {
        needs.emplace_back(name, what);
        app.add_option_function<std::string>(name,
                                             [name, what, take](const std::string& v) {
                                                 if (std::optional<std::string> why = take(v))
                                                     throw Refused{*why};
                                             })
            ->expected(1);
    };
    auto nonEmpty = [](const std::string& name, const std::string& what,
                       std::optional<std::string>& into) {
        // `into` refers to a field of the caller's Options, not to something local, so the
        // returned handler can still write through it when the parse runs later.
        return [&into, name, what](const std::string& v) -> std::optional<std::string> {
            // An empty argument does count as a value for the parser, so `--scene ""` gets this
            // far and is answered with "--scene needs a scene name".
            if (v.empty()) return name + " needs " + what;
            into = v;
            return std::nullopt;
        };
    };
    auto quoted = [](const std::string& v) { return "\"" + eng::files::printable(v) + "\""; };

    app.add_flag("-h,--help", o.help);
    app.add_flag("--headless", o.headless);
    app.add_flag("--window", o.window);
    app.add_flag("--realtime", o.realtime);
    app.add_flag("--trace", o.trace);
    app.add_flag("--verbose", o.verbose);
    app.add_flag("--autoplay", o.autoplay);
    app.add_flag("--touch", o.touch);
    value("--screenshot", "a file", nonEmpty("--screenshot", "a file", o.screenshot));
    value("--scene", "a scene name", nonEmpty("--scene", "a scene name", o.scene));
    value("--scene-file", "a file", nonEmpty("--scene-file", "a file", o.sceneFile));
    value("--dump-scene", "a file", nonEmpty("--dump-scene", "a file", o.dumpScene));
    value("--profile", "a file", nonEmpty("--profile", "a file", o.profile));
    value("--frames", "a number of frames",
          [&](const std::string& v) -> std::optional<std::string> {
              long long n = 0;
              // Zero frames is a valid request; only negative numbers and text that is not a whole
              // number are refused.
              if (!parseInt(v, n) || n < 0)
                  return "--frames needs a whole number of at least 0, not " + quoted(v);
              o.frames = n;
              return std::nullopt;
          });
    value(
        "--dt", "a frame time in seconds", [&](const std::string& v) -> std::optional<std::string> {
            char* end = nullptr;
            // strtod stops at the first character it cannot use, so `end` shows whether all of the
            // text was read: "0.02s" is refused at the s. It also accepts "inf" and "nan", which
            // is why the value is tested for being finite.
            double d = std::strtod(v.c_str(), &end);
            // A frame time too small for a float would be no time at all.
            if (v.empty() || *end != '\0' || !std::isfinite(d) || static_cast<float>(d) <= 0 ||
                d > 1)
                return "--dt needs a frame time in seconds above 0 and at most 1, not " + quoted(v);
            // The full double is stored; the float conversion above only tests that the time does
            // not shrink to zero, as 1e-50 would.
            o.dt = d;
            return std::nullopt;
        });
    value("--data-dir", "a folder", nonEmpty("--data-dir", "a folder", o.dataDir));
    value("--settings", "a file", nonEmpty("--settings", "a file", o.settings));
    value("--scenes", "a folder", nonEmpty("--scenes", "a folder", o.scenesDir));
    value("--script", "a script file", nonEmpty("--script", "a script file", o.script));
    value("--level", "a level, career:N or story:N",
          [&](const std::string& text) -> std::optional<std::string> {
              auto colon = text.find(':');
              long long n = 0;
              // Without a colon this takes the whole text. The condition below tests for that
              // first, so colon + 1 is not used when there is none.
              std::string mode = text.substr(0, colon);
              if (colon == std::string::npos || (mode != "career" && mode != "story") ||
                  !parseInt(text.substr(colon + 1), n) || n < 1 || n > 1000)
                  return "--level needs career:N or story:N with N a level number from 1, not " +
                         quoted(text);
              // "career:3" becomes the mode "career" and level 3. The limit of 1000 only bounds
              // the number; whether the mode has such a level is found out at the level select
              // during play.
              o.level = LevelChoice{mode, static_cast<int>(n)};
              return std::nullopt;
          });
    value("--quality", "low, medium or high",
          [&](const std::string& v) -> std::optional<std::string> {
              // The field is assigned before the test, so an unknown name leaves it empty, the
              // same as when the option is not given; the parse then fails anyway.
              o.quality = eng::qualityFromName(v);
              if (!o.quality) return "--quality needs low, medium or high, not " + quoted(v);
              return std::nullopt;
          });
    value("--window-size", "a size in pixels, WIDTHxHEIGHT",
          [&](const std::string& v) -> std::optional<std::string> {
              // Splits at the first lower-case x: "720x1280" gives 720 and 1280. In "1x2x3" the
              // second half would be "2x3", which parseInt refuses.
              auto x = v.find('x');
              long long w = 0, h = 0;
              if (x == std::string::npos || !parseInt(v.substr(0, x), w) ||
                  !parseInt(v.substr(x + 1), h) || w < kMinWindowSide || h < kMinWindowSide ||
                  w > kMaxWindowSide || h > kMaxWindowSide)
                  return "--window-size needs WIDTHxHEIGHT in pixels, each " +
                         std::to_string(kMinWindowSide) + " to " + std::to_string(kMaxWindowSide) +
                         " (e.g. 720x1280), not " + quoted(v);
              // The range check above guarantees that both sides fit an int.
              o.windowSize = std::pair<int, int>{static_cast<int>(w), static_cast<int>(h)};
              return std::nullopt;
          });
    value("--seed", "a number", [&](const std::string& v) -> std::optional<std::string> {
        long long n = 0;
        if (!parseInt(v, n) || n < 0)
            return "--seed needs a whole number of at least 0, not " + quoted(v);
        // The number is known not to be negative here, so the conversion to unsigned keeps its
        // value.
        o.seed = static_cast<std::uint64_t>(n);
        return std::nullopt;
    });

    std::vector<std::string> args;
    // This form of CLI11's parse takes its arguments from the back of the vector, so they go in
    // reversed: `game --frames 5` becomes "5", "--frames". The program name at index 0 is left
    // out.
    for (int i = argc - 1; i >= 1; --i)
        args.emplace_back(argv[i]);
    try {
        app.parse(args);
    } catch (const Refused& r) {
        // A handler's own reason is already worded for the person, so it goes out unchanged.
        error = r.why;
        return false;
    } catch (const CLI::ArgumentMismatch& e) {
        // Only the last argument can lack its value.
        std::string last = argc > 1 ? argv[argc - 1] : "";
        // For a line ending in --frames this gives "--frames needs a number of frames". If the
        // last argument is not one of the registered names, the library's own message is used
        // below.
        for (const auto& [name, what] : needs)
            if (last == name) {
                error = name + " needs " + what;
                return false;
            }
        error = e.what();
        return false;
    } catch (const CLI::ParseError& e) {
        // The general type comes after ArgumentMismatch, which derives from it; in the other order
        // the more specific handler would not be reached.
        error = e.what();
        return false;
    }
    // Only the first leftover is named. A stray word without dashes ends up here as well and gets
    // the same message.
    if (!app.remaining().empty()) {
        error = "unknown option " + quoted(app.remaining().front());
        return false;
    }
    // Both options name the scene to start in, so neither could win without ignoring the other.
    if (o.scene && o.sceneFile) {
        error = "--scene cannot go with --scene-file";
        return false;
    }
    // The level is a wish for the automatic player alone, so giving it without --autoplay is
    // refused instead of being silently ignored.
    if (o.level && !o.autoplay) {
        error = "--level goes with --autoplay";
        return false;
    }
    if (o.headless && (o.window || o.screenshot || o.realtime || o.windowSize || o.touch)) {
        // Names the first conflict in this fixed order, whatever the order on the command line:
        // with --touch and --realtime both given, the message names --realtime. The final branch
        // needs no test, since the condition above leaves only --touch.
        error = std::string("--headless cannot go with ") + (o.window       ? "--window"
                                                             : o.screenshot ? "--screenshot"
                                                             : o.realtime   ? "--realtime"
                                                             : o.windowSize ? "--window-size"
                                                                            : "--touch");
        return false;
    }
    return true;
}

} // namespace game::app
