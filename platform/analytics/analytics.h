#pragma once
// The two analytics SDKs the game reports to, behind interfaces, and the
// stand-ins that take their place here.
//
// A stand-in appends every call it gets to its file as one JSON object per line
// and shows the same call on the trace (kind "analytics"):
//
//   file line                                                    trace details
//   {"sdk":"primary","call":"check","id":1}                      primary check requested
//   {"sdk":"primary","call":"checkResult","id":1,                primary check Available
//    "status":"Available"}
//   {"sdk":"primary","call":"defaultInstance","app":"default"}   primary defaultInstance default
//   {"sdk":"primary","call":"event","name":"menu_open",          primary event menu_open
//   {"level":7}
//    "params":{"level":7}}
//   {"sdk":"secondary","call":"start"}                           secondary start
//   {"sdk":"secondary","call":"design","name":"menu_open",       secondary design menu_open 7.0
//    "value":7.0}
//   {"sdk":"secondary","call":"ad","action":"Undefined",         secondary ad Undefined Undefined
//    "type":"Undefined","adSdkName":"NetA","adPlacement":"u1",     NetA u1 0
//    "duration":0}
//
// Parameters keep the order given. Integers are written as integers, doubles
// with the shortest text that reads back the same value (0.0042), floats with
// the shortest text that reads back the same float (0.1f as 0.1, 7.0f as 7.0).
// JSON has no NaN or infinity, so those are written as the strings "NaN",
// "Infinity" and "-Infinity". On the trace a text that is empty or holds a
// space or a quote is shown JSON-quoted so the fields stay apart.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace eng {

// ------------------------------------------------------------ primary SDK

enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdating,
    UnavailableUpdaterequired,
    UnavailableOther
};
// "Available", "UnavailableMissing", ... (the enumerator's own name).
std::string_view dependencyStatusName(DependencyStatus status);
// The inverse of dependencyStatusName; exact, case-sensitive match.
std::optional<DependencyStatus> dependencyStatusFromName(std::string_view name);

struct AnalyticsParameter {
    std::string name;
    std::variant<std::int64_t, double, std::string> value;
};

// The primary SDK's application object; the game only holds on to it.
class AnalyticsApp {
public:
    explicit AnalyticsApp(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

class PrimaryAnalytics {
public:
    virtual ~PrimaryAnalytics() = default;
    // Starts the dependency check; `continuation` runs once, on a worker thread
    // of the SDK, with the result.
    virtual void
    checkAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) = 0;
    virtual AnalyticsApp* defaultInstance() = 0;
    virtual void logEvent(std::string_view name, std::string_view parameterName, int value) = 0;
    virtual void logEvent(std::string_view name,
                          const std::vector<AnalyticsParameter>& parameters) = 0;
};

// ---------------------------------------------------------- secondary SDK

enum class AdAction { Undefined = 0, Clicked, Show, FailedShow, RewardReceived };
enum class AdType {
    Undefined = 0,
    Video,
    RewardedVideo,
    Playable,
    Interstitial,
    OfferWall,
    Banner
};
// The enumerator's own name; a value outside the enum reads "Unknown(<n>)".
std::string adActionName(AdAction action);
std::string adTypeName(AdType type);

class SecondaryAnalytics {
public:
    virtual ~SecondaryAnalytics() = default;
    virtual void start() = 0;
    virtual void designEvent(std::string_view eventName, float value) = 0;
    virtual void adEvent(AdAction action, AdType type, std::string_view adSdkName,
                         std::string_view adPlacement, std::int64_t duration) = 0;
};

// -------------------------------------------------------------- stand-ins

// Appends lines to a file, flushed one by one, and shows each call on the trace
// under the same lock, so file and trace agree on the order. The file is opened
// at construction; if it cannot be opened, or a write fails later, that is
// reported once with Log::error and the trace alone carries the calls.
class JsonLinesFile {
public:
    explicit JsonLinesFile(std::filesystem::path file);
    ~JsonLinesFile();
    JsonLinesFile(const JsonLinesFile&) = delete;
    JsonLinesFile& operator=(const JsonLinesFile&) = delete;

    void record(const std::string& line, const std::string& traceDetails);

private:
    void fail(std::string_view what);

    std::filesystem::path file_;
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
    bool failed_ = false;
};

struct PrimaryAnalyticsConfig {
    // What every dependency check reports.
    DependencyStatus checkResult = DependencyStatus::Available;
    // How long a check takes; negative or NaN counts as 0, real time is capped at a day.
    double checkDelaySeconds = 0.05;
    // When set, the check's time passes only through advance() (the game's
    // frame clock), so a headless run gives the same trace every time.
    // Otherwise it is real time.
    bool manualClock = false;
};

// The secondary SDK takes no settings yet.
struct SecondaryAnalyticsConfig {};

class PrimaryAnalyticsStandIn : public PrimaryAnalytics {
public:
    PrimaryAnalyticsStandIn(std::filesystem::path jsonLinesFile, PrimaryAnalyticsConfig config);
    // Cuts the wait of pending checks short and joins them: each continuation
    // still runs exactly once, before the object is gone.
    ~PrimaryAnalyticsStandIn() override;
    PrimaryAnalyticsStandIn(const PrimaryAnalyticsStandIn&) = delete;
    PrimaryAnalyticsStandIn& operator=(const PrimaryAnalyticsStandIn&) = delete;

    void checkAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) override;
    AnalyticsApp* defaultInstance() override;
    void logEvent(std::string_view name, std::string_view parameterName, int value) override;
    void logEvent(std::string_view name,
                  const std::vector<AnalyticsParameter>& parameters) override;

    // With a manual clock: lets `seconds` pass and waits until every check that
    // became due has finished (its continuation still runs on the worker
    // thread). Does nothing on real time or for a negative or NaN step.
    void advance(double seconds);

private:
    void runCheck(int id, double due, std::chrono::steady_clock::time_point deadline,
                  const std::function<void(DependencyStatus)>& continuation);
    bool dueLocked(double due) const;

    JsonLinesFile out_;
    PrimaryAnalyticsConfig config_;
    AnalyticsApp app_{"default"};

    std::mutex checksMutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int nextCheckId_ = 1;
    double clock_ = 0;                 // manual clock, seconds
    std::multiset<double> pendingDue_; // manual checks not yet finished
    std::vector<std::thread> checks_;
};

class SecondaryAnalyticsStandIn : public SecondaryAnalytics {
public:
    SecondaryAnalyticsStandIn(std::filesystem::path jsonLinesFile, SecondaryAnalyticsConfig config);
    SecondaryAnalyticsStandIn(const SecondaryAnalyticsStandIn&) = delete;
    SecondaryAnalyticsStandIn& operator=(const SecondaryAnalyticsStandIn&) = delete;

    // A second start is ignored.
    void start() override;
    // Before start() these are dropped, as the real SDK does, with one error line each.
    void designEvent(std::string_view eventName, float value) override;
    void adEvent(AdAction action, AdType type, std::string_view adSdkName,
                 std::string_view adPlacement, std::int64_t duration) override;
    bool started() const;

private:
    JsonLinesFile out_;
    // Held across the started test and the write, so a start racing an event
    // cannot put the event's line before the start line.
    mutable std::mutex mutex_;
    bool started_ = false;
};

} // namespace eng
