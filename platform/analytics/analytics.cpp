#include "platform/analytics/analytics.h"
#include "platform/core/enum_text.h"
#include "platform/core/fields.h"
#include "platform/core/files.h"
#include "platform/core/float_text.h"

#include "platform/core/log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <type_traits>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace eng {

using OJson = nlohmann::ordered_json;

namespace {

// A day: longer than any check a test or the game would configure.
constexpr double kMaxRealDelaySeconds = 86400;

// Used in both directions: the spelling written in checkResult lines is also the one
// dependencyStatusFromName looks up.
constexpr std::array<std::pair<DependencyStatus, std::string_view>, 8> kStatusNames{{
    {DependencyStatus::Available, "Available"},
    {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
    {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
    {DependencyStatus::UnavailableMissing, "UnavailableMissing"},
    {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
    {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
    {DependencyStatus::UnavailableUpdaterequired, "UnavailableUpdaterequired"},
    {DependencyStatus::UnavailableOther, "UnavailableOther"},
}};

// JSON cannot hold NaN or infinity; a string keeps them visible instead of null.
OJson number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

// A float widened to double shows its binary noise (0.1f is 0.10000000149...);
// going through the float's shortest text keeps the value the caller wrote.
OJson number(float v) {
    // Infinity and NaN take the double overload, which turns them into strings, before any number
    // parsing is tried.
    if (!std::isfinite(v)) return number(static_cast<double>(v));
    std::string text = shortestFloatText(v);
#ifdef __cpp_lib_to_chars
    // For 0.1f the text is "0.1", which parses to the double 0.1 and is written as 0.1. Should
    // parsing fail, the plain widened value is used.
    double d = 0;
    // from_chars, unlike strtod, ignores the locale's decimal point.
    if (std::from_chars(text.data(), text.data() + text.size(), d).ec != std::errc())
        return static_cast<double>(v);
    return d;
#else
    return std::strtod(text.c_str(), nullptr); // the browser build runs in the "C" locale
#endif
}

// Names sent by the game may be any bytes; the file must stay valid JSON.
std::string dump(const OJson& j) {
    // An indent of -1 keeps the object on one line, as a JSON-lines file needs; line breaks inside
    // strings come out escaped. The replace handler swaps invalid UTF-8 for the replacement
    // character, where the default handler would throw.
    return j.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

// A trace field that could run into its neighbours is quoted.
std::string field(std::string_view text) {
    // Empty text counts as not plain, so it shows as "" and does not vanish between two spaces.
    // Quoting goes through the JSON writer, which also escapes inner quotes and line breaks.
    bool plain = !text.empty();
    for (char c : text)
        if (c == ' ' || c == '"' || c == '\t' || c == '\n' || c == '\r') plain = false;
    return plain ? std::string(text) : dump(OJson(std::string(text)));
}

} // namespace

std::string_view dependencyStatusName(DependencyStatus status) {
    return enumText(kStatusNames, status, "UnavailableOther");
}

std::optional<DependencyStatus> dependencyStatusFromName(std::string_view name) {
    return enumValue(kStatusNames, name);
}

// The nullptr fallback tells a value outside the table from the real entry Undefined. Such a value
// keeps its number: 42 would give "Unknown(42)".
std::string adActionName(AdAction action) {
    static constexpr std::pair<AdAction, const char*> kNames[] = {
        {AdAction::Undefined, "Undefined"},
        {AdAction::Clicked, "Clicked"},
        {AdAction::Show, "Show"},
        {AdAction::FailedShow, "FailedShow"},
        {AdAction::RewardReceived, "RewardReceived"},
    };
    if (const char* name = enumText(kNames, action, nullptr)) return name;
    return "Unknown(" + std::to_string(static_cast<int>(action)) + ")";
}

std::string adTypeName(AdType type) {
    static constexpr std::pair<AdType, const char*> kNames[] = {
        {AdType::Undefined, "Undefined"},
        {AdType::Video, "Video"},
        {AdType::RewardedVideo, "RewardedVideo"},
        {AdType::Playable, "Playable"},
        {AdType::Interstitial, "Interstitial"},
        {AdType::OfferWall, "OfferWall"},
        {AdType::Banner, "Banner"},
    };
    if (const char* name = enumText(kNames, type, nullptr)) return name;
    return "Unknown(" + std::to_string(static_cast<int>(type)) + ")";
}

// ---------------------------------------------------------- JSON-lines file

JsonLinesFile::JsonLinesFile(std::filesystem::path file) : file_(std::move(file)) {
    // Held because fail expects it. A FileError does not leave the constructor: the object stays
    // usable and only feeds the trace.
    std::lock_guard lock(mutex_);
    try {
        // Never through a symbolic link: the file stays inside its folder.
        out_ = files::openAppendInFolder(file_.parent_path().empty() ? "." : file_.parent_path(),
                                         file_.filename().string());
    } catch (const files::FileError& e) {
        // The exception already carries the reason; a leftover errno would make fail append an
        // unrelated system message.
        errno = 0;
        fail(e.reason());
    }
}

// fail sets out_ to null after closing it, so the file is not closed twice.
JsonLinesFile::~JsonLinesFile() {
    if (out_) std::fclose(out_);
}

// Call with mutex_ held and with errno either zero or set by the failing step. Only the first
// failure is logged. errno is read before logging and closing, since both may change it.
// Afterwards out_ is null and record skips the file for good.
void JsonLinesFile::fail(std::string_view what) {
    if (failed_) return;
    failed_ = true;
    std::string line = "analytics: " + file_.string() + ": " + std::string(what);
    if (errno != 0) line += " (" + std::string(std::strerror(errno)) + ")";
    Log::error(line + "; its calls are shown on the trace only");
    if (out_) std::fclose(out_);
    out_ = nullptr;
}

void JsonLinesFile::record(const std::string& line, const std::string& traceDetails) {
    std::lock_guard lock(mutex_);
    if (!failed_ && out_) {
        // Cleared so that fail reports an error from this write, not from some earlier call.
        errno = 0;
        // The line and its end go out in a single write, and the flush pushes them out of the
        // stdio buffer at once, so a later crash of the process does not lose them.
        std::string whole = line + '\n';
        if (std::fwrite(whole.data(), 1, whole.size(), out_) != whole.size() ||
            std::fflush(out_) != 0)
            fail("write failed");
    }
    // Runs whether or not the file works, and still under the lock, so trace lines keep the order
    // of the file's lines.
    Trace::emit("analytics", traceDetails);
#ifdef __EMSCRIPTEN__
    // In the browser the console is where the calls are looked at.
    if (!Trace::enabled()) emscripten_log(EM_LOG_CONSOLE, "analytics %s", traceDetails.c_str());
#endif
}

// ------------------------------------------------------------------ primary

PrimaryAnalyticsStandIn::PrimaryAnalyticsStandIn(std::filesystem::path file,
                                                 PrimaryAnalyticsConfig config)
    : out_(std::move(file)), config_(config) {
    // Written as a negated comparison so that NaN becomes 0 as well as negative values; NaN would
    // pass a plain "< 0" test and reach the time conversion.
    if (!(config_.checkDelaySeconds > 0)) config_.checkDelaySeconds = 0;
}

PrimaryAnalyticsStandIn::~PrimaryAnalyticsStandIn() {
    // Joined outside the lock: a continuation may start another check, which
    // needs the lock, and that thread has to be joined as well.
    for (;;) {
        // Each pass takes the current threads and joins them; a check started meanwhile by a
        // continuation lands in checks_ and is taken by the next pass. The loop ends when a pass
        // finds none. Stopping cuts the waits short but cancels nothing: results are still
        // recorded and continuations still run, so whatever they use must outlive this destructor.
        std::vector<std::thread> pending;
        {
            std::lock_guard lock(checksMutex_);
            stopping_ = true;
            pending.swap(checks_);
        }
        changed_.notify_all();
        if (pending.empty()) break;
        for (auto& t : pending)
            t.join();
    }
}

// The caller holds checksMutex_. With a clock of 0.049999999 and a due time of 0.05, the tolerance
// makes the check due.
bool PrimaryAnalyticsStandIn::dueLocked(double due) const {
    // The clock is a sum of frame steps, often floats widened to double
    // (0.01f five times falls 1e-9 short of 0.05); 10 us is far below a frame.
    return clock_ + 1e-5 >= due;
}

// Starts one thread per check. The lock is held from taking the id to storing the thread, so
// request lines appear in id order and the destructor cannot miss a thread that is just being
// added.
void PrimaryAnalyticsStandIn::checkAndFixDependenciesAsync(
    std::function<void(DependencyStatus)> continuation) {
    std::lock_guard lock(checksMutex_);
    const int id = nextCheckId_++;
    out_.record(dump(OJson{{"sdk", "primary"}, {"call", "check"}, {"id", id}}),
                "primary check requested");
    double due = 0;
    auto deadline = std::chrono::steady_clock::now();
    if (config_.manualClock) {
        // Counted from the clock at the time of the call: at clock 2 with a delay of 0.5 the check
        // is due at 2.5. The entry is inserted before the thread exists, so an advance that
        // follows this call already sees it.
        due = clock_ + config_.checkDelaySeconds;
        pendingDue_.insert(due);
    } else {
        // Capped so the conversion to clock ticks cannot overflow.
        const double wait = std::min(config_.checkDelaySeconds, kMaxRealDelaySeconds);
        deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(wait));
    }
    // Capturing this is sound because the destructor joins the thread before the members go away.
    checks_.emplace_back([this, id, due, deadline, continuation = std::move(continuation)] {
        runCheck(id, due, deadline, continuation);
    });
}

// Body of a check's thread: wait, record the result, run the continuation, then take the due time
// off the pending set. That order is what lets advance wait for finished continuations.
void PrimaryAnalyticsStandIn::runCheck(int id, double due,
                                       std::chrono::steady_clock::time_point deadline,
                                       const std::function<void(DependencyStatus)>& continuation) {
    {
        // A manual check with no delay is due at once and needs no advance. In real time the
        // predicate holds only while stopping, so the wait otherwise lasts to the deadline and
        // spurious wake-ups do not shorten it.
        std::unique_lock lock(checksMutex_);
        if (config_.manualClock)
            changed_.wait(lock, [&] { return stopping_ || dueLocked(due); });
        else
            changed_.wait_until(lock, deadline, [&] { return stopping_; });
    }
    const DependencyStatus status = config_.checkResult;
    const std::string name(dependencyStatusName(status));
    out_.record(
        dump(OJson{{"sdk", "primary"}, {"call", "checkResult"}, {"id", id}, {"status", name}}),
        "primary check " + name);
    // Called without checksMutex_, so the continuation may request another check. With the manual
    // clock it must not call advance: its own due time is still pending, and advance would wait
    // for it forever.
    if (continuation) {
        // An escaping exception would end the process from this worker thread.
        try {
            continuation(status);
        } catch (const std::exception& e) {
            Log::error("primary analytics: the continuation of check #" + std::to_string(id) +
                       " threw: " + e.what());
        } catch (...) {
            Log::error("primary analytics: the continuation of check #" + std::to_string(id) +
                       " threw");
        }
    }
    if (config_.manualClock) {
        {
            std::lock_guard lock(checksMutex_);
            // Erasing through find removes a single entry; erasing by value would also drop other
            // checks due at the same time.
            pendingDue_.erase(pendingDue_.find(due));
        }
        changed_.notify_all();
    }
}

// Moves the manual clock and returns once the due checks have run their continuations. Negative
// steps and NaN are ignored, as is any call in real-time mode. A step of 0 still waits for checks
// already due.
void PrimaryAnalyticsStandIn::advance(double seconds) {
    if (!config_.manualClock || !(seconds >= 0)) return;
    std::unique_lock lock(checksMutex_);
    clock_ += seconds;
    // Wakes all waiting checks, and each tests its own due time. From clock 0 with checks due at
    // 0.5 and 2, advance(1) returns when the first has finished and leaves the second waiting. A
    // check without delay requested by a continuation is waited for too, because it is pending
    // before its parent's entry is erased.
    changed_.notify_all();
    // Only checks that are due; later ones keep waiting on their own.
    changed_.wait(lock, [&] { return pendingDue_.empty() || !dueLocked(*pendingDue_.begin()); });
}

AnalyticsApp* PrimaryAnalyticsStandIn::defaultInstance() {
    out_.record(dump(OJson{{"sdk", "primary"}, {"call", "defaultInstance"}, {"app", app_.name()}}),
                "primary defaultInstance " + field(app_.name()));
    return &app_;
}

// Shorthand for a single integer; it goes through the general overload, so both produce the same
// kind of record.
void PrimaryAnalyticsStandIn::logEvent(std::string_view name, std::string_view parameterName,
                                       int value) {
    logEvent(name,
             {AnalyticsParameter{std::string(parameterName), static_cast<std::int64_t>(value)}});
}

void PrimaryAnalyticsStandIn::logEvent(std::string_view name,
                                       const std::vector<AnalyticsParameter>& parameters) {
    // Made an object explicitly so that an event without parameters is written with {} and not
    // null. The ordered type keeps the caller's order; a repeated name keeps its first place, so
    // a=1, b=2, a=3 gives {"a":3,"b":2}.
    OJson params = OJson::object();
    for (const auto& p : parameters) {
        // A repeated name would silently replace the earlier value in the object.
        if (params.contains(p.name))
            Log::error("primary analytics: event " + std::string(name) + " repeats parameter " +
                       p.name + "; the last value is sent");
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Doubles need the detour through number because they may be NaN or infinite.
                if constexpr (std::is_same_v<T, double>)
                    params[p.name] = number(v);
                else
                    params[p.name] = v;
            },
            p.value);
    }
    OJson j{{"sdk", "primary"}, {"call", "event"}, {"name", name}, {"params", params}};
    out_.record(dump(j), "primary event " + field(name) + " " + dump(params));
}

// ---------------------------------------------------------------- secondary

SecondaryAnalyticsStandIn::SecondaryAnalyticsStandIn(std::filesystem::path file,
                                                     SecondaryAnalyticsConfig)
    : out_(std::move(file)) {}

bool SecondaryAnalyticsStandIn::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

// Later calls do nothing, so each object records one start line. That line is written under
// mutex_, so no event can get into the file ahead of it.
void SecondaryAnalyticsStandIn::start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    out_.record(dump(OJson{{"sdk", "secondary"}, {"call", "start"}}), "secondary start");
}

void SecondaryAnalyticsStandIn::designEvent(std::string_view eventName, float value) {
    // Converted once, so the file and the trace show the same text for the value.
    const OJson v = number(value);
    const std::string trace = "secondary design " + field(eventName) + " " + dump(v);
    std::lock_guard lock(mutex_);
    // An early event is logged and discarded, not queued: a later start does not bring it back.
    if (!started_) {
        Log::error("secondary analytics: not started, dropped: " + trace);
        return;
    }
    out_.record(
        dump(OJson{{"sdk", "secondary"}, {"call", "design"}, {"name", eventName}, {"value", v}}),
        trace);
}

// Both names go through field, so an empty placement still takes up its place in the trace line as
// "". Action or type values outside the tables are recorded as "Unknown(n)" and not refused.
void SecondaryAnalyticsStandIn::adEvent(AdAction action, AdType type, std::string_view adSdkName,
                                        std::string_view adPlacement, std::int64_t duration) {
    const std::string trace = "secondary ad " + adActionName(action) + " " + adTypeName(type) +
                              " " + field(adSdkName) + " " + field(adPlacement) + " " +
                              std::to_string(duration);
    // Kept until the record is written, as in designEvent. The order is this mutex first and the
    // file's second, and code added here should keep to it.
    std::lock_guard lock(mutex_);
    if (!started_) {
        Log::error("secondary analytics: not started, dropped: " + trace);
        return;
    }
    OJson j{{"sdk", "secondary"},       {"call", "ad"},           {"action", adActionName(action)},
            {"type", adTypeName(type)}, {"adSdkName", adSdkName}, {"adPlacement", adPlacement},
            {"duration", duration}};
    out_.record(dump(j), trace);
}

} // namespace eng
