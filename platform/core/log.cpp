/*
 * Sends each log line, escaped if need be, to standard error, the log file and the live captures,
 * then hands it to the trace as a "log" event. Log and trace each keep their state in one shared
 * object with its own mutex, and the log's is released before the trace is entered. The trace's
 * switches and clock are atomics, so a disabled trace costs no lock.
 */
#include "platform/core/log.h"
#include "platform/core/files.h"

#include <atomic>
#include <cstdio>

namespace eng {
namespace {

struct LogState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool toStderr = true;
    bool infoToStderr = true;
    std::vector<Log::Capture*> captures;
};

// Built on first use, so code that runs before main can log as well.
LogState& logState() {
    static LogState s;
    return s;
}

struct TraceState {
    std::atomic<bool> on{false};
    std::atomic<bool> monitored{false};
    std::atomic<double> time{0.0};
    std::atomic<std::uint64_t> frame{0};
    std::mutex mutex;
    std::function<void(const std::string&)> sink;
    std::function<void(std::string_view, const std::string&)> monitor;
};

TraceState& traceState() {
    static TraceState s;
    return s;
}

// Lines and trace details may carry outside input: control characters are
// escaped so one event stays one line, whatever the text holds.
bool plain(std::string_view text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // Non-ASCII bytes also count as not plain; printable then decodes them and keeps valid
        // UTF-8 as it is.
        if (u < 0x20 || u >= 0x7f) return false;
    }
    return true;
}

constexpr std::size_t kMaxLogLine = 2000;

void write(std::string_view prefix, std::string_view raw, bool isError) {
    std::string escaped;
    std::string_view line = raw;
    // The test counts bytes but printable counts characters: 1500 two-byte letters go through it
    // and come out uncut.
    if (!plain(raw) || raw.size() > kMaxLogLine) {
        escaped = files::printable(raw, kMaxLogLine);
        line = escaped;
    }
    {
        // The lock covers this block alone, so a trace sink never runs with the log mutex held.
        LogState& s = logState();
        std::lock_guard lock(s.mutex);
        if (s.toStderr && (isError || s.infoToStderr)) {
            std::string out;
            out.reserve(prefix.size() + line.size() + 1);
            out.append(prefix).append(line).push_back('\n');
            std::fwrite(out.data(), 1, out.size(), stderr);
        }
        if (s.file) {
            std::string out;
            out.reserve(prefix.size() + line.size() + 1);
            out.append(prefix).append(line).push_back('\n');
            std::fwrite(out.data(), 1, out.size(), s.file);
            // Flushed line by line, so earlier lines are already out of the process if it crashes.
            std::fflush(s.file);
        }
        // Captures and the trace get the line without its "error: " prefix.
        for (Log::Capture* c : s.captures)
            c->add(line);
    }
    Trace::emit("log", line);
}

} // namespace

void Log::info(std::string_view line) {
    write("", line, false);
}
void Log::error(std::string_view line) {
    write("error: ", line, true);
}

void Log::openFile(const std::filesystem::path& file) {
    // Opened before the lock and before the old file is closed: if this throws, logging goes on as
    // before. A bare file name has no parent, so "." stands in.
    std::FILE* f = files::openAppendInFolder(file.parent_path().empty() ? "." : file.parent_path(),
                                             file.filename().string());
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = f;
}

void Log::closeFile() {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
}

void Log::setStderr(bool on) {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    s.toStderr = on;
}

void Log::setInfoToStderr(bool on) {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    s.infoToStderr = on;
}

Log::Capture::Capture() {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(this);
}

// Taking the log mutex waits for a line being delivered, so no writer is left holding a pointer to
// this object.
Log::Capture::~Capture() {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    std::erase(s.captures, this);
}

void Log::Capture::add(std::string_view line) {
    // Taken while the log mutex is held, so code holding this one must not log.
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> Log::Capture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool Trace::enabled() {
    const TraceState& s = traceState();
    return s.on.load(std::memory_order_relaxed) || s.monitored.load(std::memory_order_relaxed);
}
void Trace::enable(bool on) {
    traceState().on.store(on);
}

// The two values are stored separately, so a line from another thread may pair the new time with
// the old frame.
void Trace::setClock(double gameTime, std::uint64_t frame) {
    TraceState& s = traceState();
    s.time.store(gameTime, std::memory_order_relaxed);
    s.frame.store(frame, std::memory_order_relaxed);
}

void Trace::setSink(std::function<void(const std::string&)> sink) {
    TraceState& s = traceState();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void Trace::setMonitor(std::function<void(std::string_view, const std::string&)> monitor) {
    TraceState& s = traceState();
    std::lock_guard lock(s.mutex);
    // Mirrors whether a monitor is set, so that enabled() can answer without the lock.
    s.monitored.store(static_cast<bool>(monitor));
    s.monitor = std::move(monitor);
}

void Trace::emit(std::string_view kind, std::string_view details) {
    TraceState& s = traceState();
    if (!enabled()) return;
    char stamp[64];
    // At 1.5 seconds in frame 90 the line starts "t=1.5000 f=90 ".
    std::snprintf(stamp, sizeof stamp, "t=%.4f f=%llu ", s.time.load(std::memory_order_relaxed),
                  static_cast<unsigned long long>(s.frame.load(std::memory_order_relaxed)));
    std::string line(stamp);
    line.append(kind);
    if (!details.empty()) {
        line.append(" ");
        if (plain(details))
            line.append(details);
        else
            line.append(files::printable(details, std::string::npos));
    }
    // Held while the monitor and sink run, which keeps lines whole and in one order. Neither may
    // log, emit or replace a callback, as that would lock this mutex again.
    std::lock_guard lock(s.mutex);
    if (s.monitor) s.monitor(kind, line);
    // With only a monitor set, the line stops here.
    if (!s.on.load(std::memory_order_relaxed)) return;
    if (s.sink) {
        s.sink(line);
    } else {
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

} // namespace eng
