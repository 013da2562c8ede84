#pragma once
// A stand-in for the ad mediation SDK that behaves like a network: loads take
// time and may go unfilled, shown ads stay on screen for a while, rewarded ads
// are watched to the end or closed early, every impression pays revenue.
//
// Timing. The stand-in's clock is the engine's unscaled time (so an ad shown
// while the game is paused still closes). Each call schedules its
// notifications on that clock. At the end of every frame the main thread
// checks whether something has come due; if so it wakes the SDK's worker
// thread and waits for it. The worker raises every due notification (it shows
// on the trace from there) and posts its delivery to the main thread, where it
// runs at the start of the next frame before anything else. So a notification
// due at t arrives at the start of the first frame after the one whose
// unscaled time reached t, and a headless run gives the same trace every time.
//
// Trace lines (kind "ad"): calls as "<call> <format> <details>" from the main
// thread, notifications as "<notification> <format> <details>" from the
// worker. The SDK key never appears; only its length does.
#include "platform/ads/ad_sdk.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <thread>

namespace eng {

class Engine;

enum class AdFormat { Banner, MRec, Interstitial, Rewarded, AppOpen };
// "banner", "mrec", "interstitial", "rewarded", "app-open".
const char* adFormatTraceName(AdFormat f);

enum class LoadOutcome { Fill, Fail };
// Complete: on screen for onScreenSeconds (a rewarded ad grants its reward).
// CloseEarly: closed after closeEarlyAfterSeconds, no reward.
// DisplayFail: the ad cannot be shown and is used up.
enum class ShowOutcome { Complete, CloseEarly, DisplayFail };

struct AdFormatBehaviour {
    double fillRate = 1;           // share of loads that get an ad
    double loadLatencySeconds = 1; // from the load request to its result
    double revenue = 0.001;        // per impression, US dollars
    std::string networkName = "Stand-in Network";
    // Full-screen formats.
    double onScreenSeconds = 5;
    double completionRate = 1; // share of shows watched to the end
    double closeEarlyAfterSeconds = 2;
    double displayFailRate = 0; // share of shows that fail to display
    // Banner and medium rectangle: a new load this long after each result (0: never).
    double refreshSeconds = 0;
    // Forced outcomes, used in order before the rates take over.
    std::vector<LoadOutcome> loadScript;
    std::vector<ShowOutcome> showScript;
};

struct AdSdkStandInConfig {
    std::uint64_t seed = 1;
    double initLatencySeconds = 0.5;
    std::string countryCode = "US";
    // The game stands still while a full-screen ad covers it, as on a phone.
    bool holdGameTimeWhileShowing = false;
    AdUnitIds units; // which unit identifier belongs to which format
    std::array<AdFormatBehaviour, 5> formats{};
    AdFormatBehaviour& of(AdFormat f) { return formats[static_cast<std::size_t>(f)]; }
    const AdFormatBehaviour& of(AdFormat f) const { return formats[static_cast<std::size_t>(f)]; }
};

// Error codes the stand-in reports.
namespace ad_error {
constexpr int kNoFill = 204;
constexpr int kNotInitialized = -1;
constexpr int kUnknownAdUnit = -2;
constexpr int kNotReady = -3;
constexpr int kAlreadyShowing = -4;
constexpr int kDisplayFailed = -5;
} // namespace ad_error

// What the window needs to draw a banner or medium rectangle.
struct AdViewState {
    bool created = false;
    bool loaded = false;
    bool visible = false;
    AdViewPosition position = AdViewPosition::BottomCenter;
    Color background = Color::clear();
};

class AdSdkStandIn : public AdSdk {
public:
    // Makes the stand-in and hooks its clock into the engine's frame.
    static std::shared_ptr<AdSdkStandIn> create(Engine& engine, AdSdkStandInConfig config);
    AdSdkStandIn(Engine& engine, AdSdkStandInConfig config);
    ~AdSdkStandIn() override;
    AdSdkStandIn(const AdSdkStandIn&) = delete;
    AdSdkStandIn& operator=(const AdSdkStandIn&) = delete;

    void setSdkKey(const std::string& key) override;
    void initializeSdk() override;

    void createBanner(const std::string& adUnitId, AdViewPosition position) override;
    void setBannerBackgroundColor(const std::string& adUnitId, Color color) override;
    void showBanner(const std::string& adUnitId) override;
    void hideBanner(const std::string& adUnitId) override;

    void createMRec(const std::string& adUnitId, AdViewPosition position) override;
    void showMRec(const std::string& adUnitId) override;
    void hideMRec(const std::string& adUnitId) override;

    void loadInterstitial(const std::string& id) override { load(AdFormat::Interstitial, id); }
    bool isInterstitialReady(const std::string& id) override {
        return isReady(AdFormat::Interstitial, id);
    }
    void showInterstitial(const std::string& id) override { show(AdFormat::Interstitial, id); }

    void loadRewardedAd(const std::string& id) override { load(AdFormat::Rewarded, id); }
    bool isRewardedAdReady(const std::string& id) override {
        return isReady(AdFormat::Rewarded, id);
    }
    void showRewardedAd(const std::string& id) override { show(AdFormat::Rewarded, id); }

    void loadAppOpenAd(const std::string& id) override { load(AdFormat::AppOpen, id); }
    bool isAppOpenAdReady(const std::string& id) override { return isReady(AdFormat::AppOpen, id); }
    void showAppOpenAd(const std::string& id) override { show(AdFormat::AppOpen, id); }

    bool fullScreenAdShowing() const override;
    const AdSdkStandInConfig& config() const { return config_; }
    // The full-screen ad on screen now, if any, and the seconds on the SDK's
    // clock (the one the ad's length counts) until it closes (0 when due).
    std::optional<AdFormat> fullScreenFormat() const;
    double fullScreenSecondsLeft() const;

    // ---- beyond the SDK's surface: the window, tests and tools
    AdViewState bannerState() const { return slot(AdFormat::Banner).view; }
    AdViewState mrecState() const { return slot(AdFormat::MRec).view; }
    bool initialized() const { return initialized_; }
    // The player taps the ad on screen (a showing full-screen ad or a visible view).
    void simulateClick(AdFormat f);
    // More forced outcomes, used after those already queued.
    void appendLoadScript(AdFormat f, const std::vector<LoadOutcome>& outcomes);
    void appendShowScript(AdFormat f, const std::vector<ShowOutcome>& outcomes);
    // Raises what is due by `unscaledTime` (the frame does this at its end).
    void advanceTo(double unscaledTime);
    // The SDK's clock: the engine's unscaled time.
    double clock() const;
    std::thread::id workerThreadId() const { return worker_.get_id(); }
    // Stops the worker; later notifications are dropped. Idempotent.
    void shutdown();

private:
    struct Slot {
        std::string unitId;
        std::size_t loadScriptPos = 0, showScriptPos = 0;
        bool loading = false;
        bool ready = false;
        bool showing = false;
        double closesAt = 0;          // on the SDK's clock, while showing
        std::uint64_t generation = 0; // views: bumped on re-create
        AdViewState view;
    };
    struct Pending {
        double due;
        std::uint64_t seq;
        std::string trace;
        std::function<void()> deliver; // runs on the main thread
        bool operator>(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    Slot& slot(AdFormat f) { return slots_[static_cast<std::size_t>(f)]; }
    const Slot& slot(AdFormat f) const { return slots_[static_cast<std::size_t>(f)]; }
    AdInfo infoFor(AdFormat f) const;
    bool knownUnit(AdFormat f, const std::string& id) const { return slot(f).unitId == id; }
    void schedule(double delay, std::string trace, std::function<void()> deliver);
    void call(AdFormat f, const std::string& what, const std::string& details);
    LoadOutcome nextLoadOutcome(AdFormat f);
    ShowOutcome nextShowOutcome(AdFormat f);
    bool chance(double rate);

    void load(AdFormat f, const std::string& id);
    bool isReady(AdFormat f, const std::string& id);
    void show(AdFormat f, const std::string& id);
    void createView(AdFormat f, const std::string& id, AdViewPosition position);
    void loadView(AdFormat f, double delay);
    void setViewVisible(AdFormat f, const std::string& id, bool visible);
    void impression(AdFormat f);
    AdViewEvents& viewEvents(AdFormat f) {
        return f == AdFormat::Banner ? bannerEvents : mrecEvents;
    }
    FullScreenAdEvents& fullScreenEvents(AdFormat f);
    void workerLoop();

    Engine& engine_;
    AdSdkStandInConfig config_;
    std::mt19937_64 random_;
    std::array<Slot, 5> slots_;
    bool keyValid_ = false;
    bool initStarted_ = false;
    bool initialized_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);

    // Shared with the worker.
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> queue_;
    std::uint64_t seq_ = 0;
    double raiseUpTo_ = 0;
    std::uint64_t requested_ = 0, completed_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace eng
