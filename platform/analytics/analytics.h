#pragma once
// The two analytics SDKs the game reports to, behind interfaces, and the
// stand-ins that take their place here. A stand-in writes every call it gets
// as one JSON object per line to its file and shows it on the trace:
//   analytics primary check <status>
//   analytics primary event <name> {"param": value, ...}
//   analytics secondary start
//   analytics secondary design <name> <value>
//   analytics secondary ad <action> <type> <sdk> <placement> <duration>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
std::string_view dependencyStatusName(DependencyStatus s);
std::optional<DependencyStatus> dependencyStatusFromName(std::string_view name);

struct AnalyticsParameter {
    std::string name;
    std::variant<std::int64_t, double, std::string> value;
};

// The primary SDK's application object.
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
    // Starts the dependency check; `continuation` runs once, on a worker thread.
    virtual void
    checkAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) = 0;
    virtual AnalyticsApp* defaultInstance() = 0;
    virtual void logEvent(std::string_view name, std::string_view parameterName, int value) = 0;
    virtual void logEvent(std::string_view name,
                          const std::vector<AnalyticsParameter>& parameters) = 0;
};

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

class SecondaryAnalytics {
public:
    virtual ~SecondaryAnalytics() = default;
    virtual void start() = 0;
    virtual void designEvent(std::string_view eventName, float value) = 0;
    virtual void adEvent(AdAction action, AdType type, std::string_view adSdkName,
                         std::string_view adPlacement, std::int64_t duration) = 0;
};

// Appends JSON lines to a file; an unwritable file is reported once.
class JsonLinesFile {
public:
    explicit JsonLinesFile(std::filesystem::path file);
    void append(const std::string& line);

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    std::ofstream out_;
    bool reported_ = false;
};

struct PrimaryAnalyticsConfig {
    DependencyStatus checkResult = DependencyStatus::Available;
    double checkDelaySeconds = 0.05; // how long the check takes
    // When set, the check's time passes only through advance() (the game's
    // frame clock), so a headless run gives the same trace every time.
    bool manualClock = false;
};
struct SecondaryAnalyticsConfig {};

class PrimaryAnalyticsStandIn : public PrimaryAnalytics {
public:
    PrimaryAnalyticsStandIn(std::filesystem::path jsonLinesFile, PrimaryAnalyticsConfig config);
    ~PrimaryAnalyticsStandIn() override; // waits for a check still running
    void checkAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) override;
    AnalyticsApp* defaultInstance() override { return &app_; }
    void logEvent(std::string_view name, std::string_view parameterName, int value) override;
    void logEvent(std::string_view name,
                  const std::vector<AnalyticsParameter>& parameters) override;
    // With a manual clock: lets `seconds` pass and waits for every check that
    // became due to finish (its continuation still runs on the worker thread).
    void advance(double seconds);

private:
    void finishCheck(const std::function<void(DependencyStatus)>& continuation);
    JsonLinesFile out_;
    PrimaryAnalyticsConfig config_;
    std::mutex clockMutex_;
    std::condition_variable clockChanged_;
    double clock_ = 0;
    std::multiset<double> pendingDue_; // checks not yet finished, by due time
    bool closing_ = false;
    AnalyticsApp app_{"[DEFAULT]"};
    std::mutex threadsMutex_;
    std::vector<std::thread> checks_;
};

class SecondaryAnalyticsStandIn : public SecondaryAnalytics {
public:
    SecondaryAnalyticsStandIn(std::filesystem::path jsonLinesFile, SecondaryAnalyticsConfig config);
    void start() override;
    void designEvent(std::string_view eventName, float value) override;
    void adEvent(AdAction action, AdType type, std::string_view adSdkName,
                 std::string_view adPlacement, std::int64_t duration) override;
    bool started() const { return started_; }

private:
    bool dropIfNotStarted(const std::string& what);
    JsonLinesFile out_;
    bool started_ = false;
};

std::string_view adActionName(AdAction a);
std::string_view adTypeName(AdType t);

} // namespace eng
