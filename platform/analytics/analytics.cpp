#include "platform/analytics/analytics.h"

#include "platform/core/log.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace eng {

using OJson = nlohmann::ordered_json;

namespace {
constexpr std::pair<DependencyStatus, std::string_view> kStatusNames[] = {
    {DependencyStatus::Available, "Available"},
    {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
    {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
    {DependencyStatus::UnavailableMissing, "UnavailableMissing"},
    {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
    {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
    {DependencyStatus::UnavailableUpdaterequired, "UnavailableUpdaterequired"},
    {DependencyStatus::UnavailableOther, "UnavailableOther"},
};
} // namespace

std::string_view dependencyStatusName(DependencyStatus s) {
    for (auto& [v, n] : kStatusNames)
        if (v == s) return n;
    return "UnavailableOther";
}

std::optional<DependencyStatus> dependencyStatusFromName(std::string_view name) {
    for (auto& [v, n] : kStatusNames)
        if (n == name) return v;
    return std::nullopt;
}

std::string_view adActionName(AdAction a) {
    switch (a) {
    case AdAction::Undefined:
        return "Undefined";
    case AdAction::Clicked:
        return "Clicked";
    case AdAction::Show:
        return "Show";
    case AdAction::FailedShow:
        return "FailedShow";
    case AdAction::RewardReceived:
        return "RewardReceived";
    }
    return "Undefined";
}

std::string_view adTypeName(AdType t) {
    switch (t) {
    case AdType::Undefined:
        return "Undefined";
    case AdType::Video:
        return "Video";
    case AdType::RewardedVideo:
        return "RewardedVideo";
    case AdType::Playable:
        return "Playable";
    case AdType::Interstitial:
        return "Interstitial";
    case AdType::OfferWall:
        return "OfferWall";
    case AdType::Banner:
        return "Banner";
    }
    return "Undefined";
}

JsonLinesFile::JsonLinesFile(std::filesystem::path file) : file_(std::move(file)) {}

void JsonLinesFile::append(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!out_.is_open() && !reported_) {
        out_.open(file_, std::ios::app);
        if (!out_) {
            reported_ = true;
            Log::error("analytics: cannot write " + file_.string() +
                       "; events are shown on the trace only");
        }
    }
    if (!out_.is_open()) return;
    out_ << line << '\n';
    out_.flush();
}

// ---------------------------------------------------------------- primary

PrimaryAnalyticsStandIn::PrimaryAnalyticsStandIn(std::filesystem::path file,
                                                 PrimaryAnalyticsConfig config)
    : out_(std::move(file)), config_(config) {}

PrimaryAnalyticsStandIn::~PrimaryAnalyticsStandIn() {
    {
        std::lock_guard clock(clockMutex_);
        closing_ = true; // a pending check finishes now rather than never
    }
    clockChanged_.notify_all();
    std::lock_guard lock(threadsMutex_);
    for (auto& t : checks_)
        if (t.joinable()) t.join();
}

void PrimaryAnalyticsStandIn::checkAndFixDependenciesAsync(
    std::function<void(DependencyStatus)> continuation) {
    std::lock_guard lock(threadsMutex_);
    if (!config_.manualClock) {
        checks_.emplace_back([this, continuation = std::move(continuation)] {
            std::this_thread::sleep_for(std::chrono::duration<double>(config_.checkDelaySeconds));
            finishCheck(continuation);
        });
        return;
    }
    double due;
    {
        std::lock_guard clock(clockMutex_);
        due = clock_ + config_.checkDelaySeconds;
        pendingDue_.insert(due);
    }
    checks_.emplace_back([this, due, continuation = std::move(continuation)] {
        {
            std::unique_lock clock(clockMutex_);
            clockChanged_.wait(clock, [&] { return clock_ + 1e-9 >= due || closing_; });
        }
        finishCheck(continuation);
        {
            std::lock_guard clock(clockMutex_);
            pendingDue_.erase(pendingDue_.find(due));
        }
        clockChanged_.notify_all();
    });
}

void PrimaryAnalyticsStandIn::advance(double seconds) {
    std::unique_lock clock(clockMutex_);
    clock_ += seconds;
    clockChanged_.notify_all();
    // Wait only for checks that are due; later ones keep waiting on their own.
    clockChanged_.wait(clock,
                       [&] { return pendingDue_.empty() || *pendingDue_.begin() > clock_ + 1e-9; });
}

void PrimaryAnalyticsStandIn::finishCheck(
    const std::function<void(DependencyStatus)>& continuation) {
    {
        std::string name(dependencyStatusName(config_.checkResult));
        OJson j{{"sdk", "primary"}, {"call", "check"}, {"status", name}};
        out_.append(j.dump());
        Trace::emit("analytics", "primary check " + name);
        if (continuation) continuation(config_.checkResult);
    }
}

void PrimaryAnalyticsStandIn::logEvent(std::string_view name, std::string_view parameterName,
                                       int value) {
    logEvent(name,
             {AnalyticsParameter{std::string(parameterName), static_cast<std::int64_t>(value)}});
}

void PrimaryAnalyticsStandIn::logEvent(std::string_view name,
                                       const std::vector<AnalyticsParameter>& parameters) {
    OJson params = OJson::object();
    for (const auto& p : parameters)
        std::visit([&](const auto& v) { params[p.name] = v; }, p.value);
    OJson j{{"sdk", "primary"}, {"call", "event"}, {"name", name}, {"params", params}};
    out_.append(j.dump());
    Trace::emit("analytics", "primary event " + std::string(name) + " " + params.dump());
}

// ---------------------------------------------------------------- secondary

SecondaryAnalyticsStandIn::SecondaryAnalyticsStandIn(std::filesystem::path file,
                                                     SecondaryAnalyticsConfig)
    : out_(std::move(file)) {}

void SecondaryAnalyticsStandIn::start() {
    if (started_) return;
    started_ = true;
    out_.append(OJson{{"sdk", "secondary"}, {"call", "start"}}.dump());
    Trace::emit("analytics", "secondary start");
}

bool SecondaryAnalyticsStandIn::dropIfNotStarted(const std::string& what) {
    if (started_) return false;
    // A real SDK ignores events before it has started.
    Log::error("secondary analytics: " + what + " dropped: the SDK was not started");
    return true;
}

void SecondaryAnalyticsStandIn::designEvent(std::string_view eventName, float value) {
    if (dropIfNotStarted("design event " + std::string(eventName))) return;
    OJson j{{"sdk", "secondary"}, {"call", "design"}, {"name", eventName}, {"value", value}};
    out_.append(j.dump());
    Trace::emit("analytics",
                "secondary design " + std::string(eventName) + " " + OJson(value).dump());
}

void SecondaryAnalyticsStandIn::adEvent(AdAction action, AdType type, std::string_view adSdkName,
                                        std::string_view adPlacement, std::int64_t duration) {
    if (dropIfNotStarted("ad event")) return;
    OJson j{{"sdk", "secondary"},       {"call", "ad"},           {"action", adActionName(action)},
            {"type", adTypeName(type)}, {"adSdkName", adSdkName}, {"adPlacement", adPlacement},
            {"duration", duration}};
    out_.append(j.dump());
    Trace::emit("analytics", "secondary ad " + std::string(adActionName(action)) + " " +
                                 std::string(adTypeName(type)) + " " + std::string(adSdkName) +
                                 " " + std::string(adPlacement) + " " + std::to_string(duration));
}

} // namespace eng
