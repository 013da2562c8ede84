#pragma once
// Plain-line diagnostics and the observable-event trace. Both are safe to use
// from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Log {
public:
    // One line of diagnostic text: to standard error, the log file and the trace.
    static void info(std::string_view line);
    // Same as info, marked as an error in the log file and on standard error.
    static void error(std::string_view line);

    // Lines carry no control characters (they are escaped), so a line is one line.
    // Opens (appends to) the log file, never through a symbolic link; throws
    // files::FileError when it cannot. Lines before this go to stderr only.
    static void openFile(const std::filesystem::path& file);
    static void closeFile();
    // Whether lines go to standard error at all, and whether info lines do
    // (errors always do while the first is on).
    static void setStderr(bool on);
    static void setInfoToStderr(bool on);

    // Collects every line written while it lives (tests and tools).
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        std::vector<std::string> lines() const;

        // Used by the log itself.
        void add(std::string_view line);

    private:
        mutable std::mutex mutex_;
        std::vector<std::string> lines_;
    };
};

// The trace prints `t=<game time> f=<frame> <kind> <details>`, one line per
// observable event, when enabled.
class Trace {
public:
    static bool enabled();
    static void enable(bool on);
    static void emit(std::string_view kind, std::string_view details);
    // The clock stamped on each line; the frame loop sets it on the main thread.
    static void setClock(double gameTime, std::uint64_t frame);
    // Where lines go; the default is standard output. Empty restores the default.
    static void setSink(std::function<void(const std::string&)> sink);
    // A second destination that gets every line with its kind, printed or not
    // (the inspector's panel); while one is set, enabled() is true, and lines
    // reach the sink only when the trace is enabled too. Empty removes it.
    static void
    setMonitor(std::function<void(std::string_view kind, const std::string& line)> monitor);
};

} // namespace eng
