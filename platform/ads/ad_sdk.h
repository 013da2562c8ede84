#pragma once
// The advertising mediation SDK as the game sees it: the calls the ad manager
// makes and the notifications it subscribes to. Notifications are always
// delivered on the main thread; an implementation that raises them elsewhere
// hands them over (Engine::post) first.
#include "platform/core/math.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

// What the SDK tells about the ad behind a notification.
struct AdInfo {
    std::string networkName;      // the network that served the ad
    std::string adUnitIdentifier; // the unit it was served for
    std::string adFormat;         // "BANNER", "MREC", "INTER", "REWARDED", "APPOPEN"
    double revenue = 0;           // of this impression, US dollars
};

struct AdError {
    int code = 0;
    std::string message;
};

struct AdReward {
    std::string label;
    int amount = 0;
};

// Passed with the SDK-ready notification.
struct SdkConfiguration {
    bool isSuccessfullyInitialized = false;
    std::string countryCode;
};

enum class AdViewPosition {
    TopLeft,
    TopCenter,
    TopRight,
    CenterLeft,
    Centered,
    CenterRight,
    BottomLeft,
    BottomCenter,
    BottomRight
};

// An ordered list of subscribers. A subscription may name an owner lifetime
// (Component::lifetime().watch()); once the owner is gone it is dropped, so a
// destroyed subscriber is never called. Main thread only.
template <class... A> class AdSignal {
public:
    using Handler = std::function<void(A...)>;

    void subscribe(Handler h) { list_.push_back({std::move(h), {}, false}); }
    void subscribe(Handler h, std::weak_ptr<char> owner) {
        list_.push_back({std::move(h), std::move(owner), true});
    }
    // Calls every live subscriber in subscription order. Ones added while
    // this runs wait for the next raise.
    void raise(A... args) {
        std::vector<Entry> now = list_;
        for (auto& e : now)
            if (!e.owned || !e.owner.expired()) e.handler(args...);
        std::erase_if(list_, [](const Entry& e) { return e.owned && e.owner.expired(); });
    }
    std::size_t size() const {
        std::size_t n = 0;
        for (auto& e : list_)
            if (!e.owned || !e.owner.expired()) ++n;
        return n;
    }

private:
    struct Entry {
        Handler handler;
        std::weak_ptr<char> owner;
        bool owned;
    };
    std::vector<Entry> list_;
};

using AdInfoSignal = AdSignal<const std::string&, const AdInfo*>; // info may be null
using AdErrorSignal = AdSignal<const std::string&, const AdError&>;
using AdDisplayErrorSignal = AdSignal<const std::string&, const AdError&, const AdInfo*>;
using AdRewardSignal = AdSignal<const std::string&, const AdReward&, const AdInfo*>;

// Banner and medium rectangle.
struct AdViewEvents {
    AdInfoSignal onAdLoadedEvent;
    AdErrorSignal onAdLoadFailedEvent;
    AdInfoSignal onAdClickedEvent;
    AdInfoSignal onAdRevenuePaidEvent;
    AdInfoSignal onAdExpandedEvent;
    AdInfoSignal onAdCollapsedEvent;
};

// Interstitial and app-open.
struct FullScreenAdEvents {
    AdInfoSignal onAdLoadedEvent;
    AdErrorSignal onAdLoadFailedEvent;
    AdInfoSignal onAdDisplayedEvent;
    AdDisplayErrorSignal onAdDisplayFailedEvent;
    AdInfoSignal onAdClickedEvent;
    AdInfoSignal onAdHiddenEvent;
    AdInfoSignal onAdRevenuePaidEvent;
};

struct RewardedAdEvents : FullScreenAdEvents {
    AdRewardSignal onAdReceivedRewardEvent;
};

class AdSdk {
public:
    virtual ~AdSdk() = default;

    virtual void setSdkKey(const std::string& key) = 0;
    // Starts the SDK; onSdkInitializedEvent follows once it is ready.
    virtual void initializeSdk() = 0;
    AdSignal<const SdkConfiguration&> onSdkInitializedEvent;

    // Banner: loads by itself once created.
    virtual void createBanner(const std::string& adUnitId, AdViewPosition position) = 0;
    virtual void setBannerBackgroundColor(const std::string& adUnitId, Color color) = 0;
    virtual void showBanner(const std::string& adUnitId) = 0;
    virtual void hideBanner(const std::string& adUnitId) = 0;
    AdViewEvents bannerEvents;

    // Medium rectangle: loads by itself once created.
    virtual void createMRec(const std::string& adUnitId, AdViewPosition position) = 0;
    virtual void showMRec(const std::string& adUnitId) = 0;
    virtual void hideMRec(const std::string& adUnitId) = 0;
    AdViewEvents mrecEvents;

    virtual void loadInterstitial(const std::string& adUnitId) = 0;
    virtual bool isInterstitialReady(const std::string& adUnitId) = 0;
    virtual void showInterstitial(const std::string& adUnitId) = 0;
    FullScreenAdEvents interstitialEvents;

    virtual void loadRewardedAd(const std::string& adUnitId) = 0;
    virtual bool isRewardedAdReady(const std::string& adUnitId) = 0;
    virtual void showRewardedAd(const std::string& adUnitId) = 0;
    RewardedAdEvents rewardedEvents;

    virtual void loadAppOpenAd(const std::string& adUnitId) = 0;
    virtual bool isAppOpenAdReady(const std::string& adUnitId) = 0;
    virtual void showAppOpenAd(const std::string& adUnitId) = 0;
    FullScreenAdEvents appOpenEvents;

    // A full-screen ad covers the game now (the window draws it over the game).
    virtual bool fullScreenAdShowing() const = 0;
};

struct AdUnitIds {
    std::string appOpen;
    std::string banner;
    std::string interstitial;
    std::string mrec;
    std::string rewarded;
};

// The SDK key and the five ad unit identifiers, from the settings file.
struct AdSettings {
    std::string sdkKey; // never logged or traced
    AdUnitIds units;
};

// Forms the settings must have; used when they are read and by the SDK.
bool isValidSdkKey(const std::string& key);
bool isValidAdUnitId(const std::string& id);

} // namespace eng
