/*
 * Hooks into the static trace for as long as the object exists and turns each raw line into game
 * time, kind, details and thread id. Lines come in through the sink to add(), which parses before
 * it takes the mutex and holds it only to append. The readers go the other way: adDetails()
 * filters through ad(), which works on the copy that all() makes under the same mutex, so tests
 * can read while other threads still trace.
 */
#pragma once
// Collects the trace while it lives, with the thread each line came from.
#include "platform/core/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ads_test {

struct TraceLine {
    double t = 0;        // game time stamped on the line
    std::string kind;    // "ad", "log", ...
    std::string details; // the rest of the line
    std::thread::id thread;
};

class TraceRecorder {
public:
    TraceRecorder() {
        eng::Trace::enable(true);
        // The sink holds a raw `this`, which is why copying is deleted and the destructor empties
        // the sink before the members go.
        eng::Trace::setSink([this](const std::string& line) { add(line); });
    }
    ~TraceRecorder() {
        eng::Trace::setSink({});
        eng::Trace::enable(false);
    }
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    std::vector<TraceLine> all() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // "ad" lines whose details start with `prefix`.
    std::vector<TraceLine> ad(std::string_view prefix = "") const {
        std::vector<TraceLine> out;
        // Loops over a copy, so no lock is held while the prefixes are compared.
        for (auto& l : all())
            if (l.kind == "ad" && l.details.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }
    std::vector<std::string> adDetails(std::string_view prefix = "") const {
        std::vector<std::string> out;
        for (auto& l : ad(prefix))
            out.push_back(l.details);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    void add(const std::string& line) {
        TraceLine l;
        l.thread = std::this_thread::get_id();
        unsigned long long frame = 0;
        int used = 0;
        // "t=1.5 f=90 ad show x" gives used = 11, kind "ad" and details "show x". %n is not
        // counted in sscanf's result, so `used` is tested separately.
        if (std::sscanf(line.c_str(), "t=%lf f=%llu %n", &l.t, &frame, &used) >= 2 && used > 0) {
            std::string rest = line.substr(static_cast<std::size_t>(used));
            auto space = rest.find(' ');
            l.kind = rest.substr(0, space);
            l.details = space == std::string::npos ? "" : rest.substr(space + 1);
        } else {
            // A line without the t/f header is kept whole with an empty kind, so ad() leaves it
            // out.
            l.details = line;
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(l));
    }

    mutable std::mutex mutex_;
    std::vector<TraceLine> lines_;
};

} // namespace ads_test
