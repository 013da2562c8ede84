#include "app/options.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace game::app {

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
  --trace              print one line per observable event on standard output:
                         t=<game time> f=<frame> <kind> <details>
                       kinds: scene-load <name>, log <text>, prefs-set <key> <value>,
                              analytics <sdk> <event> <params>, open-url <address>,
                              app background|foreground, ad <call> <format> <details>,
                              show <object path>, hide <object path>, button <object path>,
                              kill <count>/<target>, level-complete <mode> <index>,
                              audio play <clip> <volume>, spawn <object path>,
                              destroy <object path>, ui slider <path> <value>
  --help               show this text

exit status: 0 after --frames frames or a quit; 2 with a one-line reason for
bad arguments, a bad data file (scene, template, settings), an unreadable
preferences store, no display for --window or --screenshot, or a screenshot
that cannot be written.
)";
}

namespace {
bool parseInt(const char* s, long long& v) {
    auto end = s + std::strlen(s);
    auto r = std::from_chars(s, end, v);
    return r.ec == std::errc{} && r.ptr == end;
}
} // namespace

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = a + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--window") {
            o.window = true;
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--screenshot") {
            const char* v = value("a file");
            if (!v) return false;
            if (!*v) {
                error = "--screenshot needs a file";
                return false;
            }
            o.screenshot = v;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--scene") {
            const char* v = value("a scene name");
            if (!v) return false;
            if (!*v) {
                error = "--scene needs a scene name";
                return false;
            }
            o.scene = v;
        } else if (a == "--frames") {
            const char* v = value("a number of frames");
            if (!v) return false;
            long long n = 0;
            if (!parseInt(v, n) || n < 0) {
                error =
                    "--frames needs a whole number of at least 0, not \"" + std::string(v) + "\"";
                return false;
            }
            o.frames = n;
        } else if (a == "--dt") {
            const char* v = value("a frame time in seconds");
            if (!v) return false;
            char* end = nullptr;
            double d = std::strtod(v, &end);
            if (end == v || *end != '\0' || !std::isfinite(d) || d <= 0 || d > 1) {
                error = "--dt needs a frame time in seconds above 0 and at most 1, not \"" +
                        std::string(v) + "\"";
                return false;
            }
            o.dt = d;
        } else if (a == "--data-dir") {
            const char* v = value("a folder");
            if (!v) return false;
            o.dataDir = v;
        } else if (a == "--settings") {
            const char* v = value("a file");
            if (!v) return false;
            o.settings = v;
        } else if (a == "--scenes") {
            const char* v = value("a folder");
            if (!v) return false;
            o.scenesDir = v;
        } else if (a == "--script") {
            const char* v = value("a script file");
            if (!v) return false;
            o.script = v;
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--level") {
            const char* v = value("a level, career:N or story:N");
            if (!v) return false;
            std::string text = v;
            auto colon = text.find(':');
            long long n = 0;
            std::string mode = text.substr(0, colon);
            if (colon == std::string::npos || (mode != "career" && mode != "story") ||
                !parseInt(text.c_str() + colon + 1, n) || n < 1 || n > 1000) {
                error = "--level needs career:N or story:N with N a level number from 1, not \"" +
                        text + "\"";
                return false;
            }
            o.level = LevelChoice{mode, static_cast<int>(n)};
        } else if (a == "--seed") {
            const char* v = value("a number");
            if (!v) return false;
            long long n = 0;
            if (!parseInt(v, n) || n < 0) {
                error = "--seed needs a whole number of at least 0, not \"" + std::string(v) + "\"";
                return false;
            }
            o.seed = static_cast<std::uint64_t>(n);
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    if (o.level && !o.autoplay) {
        error = "--level goes with --autoplay";
        return false;
    }
    if (o.headless && (o.window || o.screenshot || o.realtime)) {
        error = std::string("--headless cannot go with ") + (o.window       ? "--window"
                                                             : o.screenshot ? "--screenshot"
                                                                            : "--realtime");
        return false;
    }
    return true;
}

} // namespace game::app
