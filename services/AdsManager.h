#pragma once
// The game's one contact with the ad mediation SDK: starts it, keeps an
// interstitial and a rewarded ad loaded (retrying with a growing delay), shows
// ads when the screens ask, tells listeners about earned rewards, shows the
// app-open ad on return from the background and reports paid impressions to
// both analytics SDKs. One live instance survives every scene load.
#include "platform/ads/ad_sdk.h"
#include "platform/core/engine.h"

#include <functional>
#include <string>
#include <vector>

namespace game {

// Parameterless callbacks in the order they were added. A callback added with
// an owner component is skipped once that component has been destroyed.
class AdRewardEvent {
public:
    void add(std::function<void()> callback) { list_.push_back({std::move(callback), {}, false}); }
    void add(eng::Component& owner, std::function<void()> callback) {
        list_.push_back({std::move(callback), eng::Ref<eng::Component>(&owner), true});
    }
    // Binds a component's own operation: event.add(*this, &pause::reward).
    template <class C> void add(C& owner, void (C::*operation)()) {
        C* target = &owner;
        add(static_cast<eng::Component&>(owner), [target, operation] { (target->*operation)(); });
    }

    // Calls every callback once, in order, skipping those whose owner is gone,
    // and empties the list. Callbacks added meanwhile wait for the next call.
    // Returns how many ran. What a callback throws is logged against its owner
    // (or `caller`) and the rest still run.
    std::size_t invokeAndClear(eng::Component& caller);

    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    void clear() { list_.clear(); }

private:
    struct Entry {
        std::function<void()> callback;
        eng::Ref<eng::Component> owner;
        bool owned;
    };
    std::vector<Entry> list_;
};

class AdsManager : public eng::Component {
public:
    static eng::Ref<AdsManager> instance;

    AdRewardEvent event;

    // Unit identifiers come from the settings (the AdSettings service), read
    // when the manager loads; the app-open one is not changed after that.
    std::string AppOpenAdUnitId;

    int retryAttempt = 0;      // consecutive failed rewarded loads
    int retryAttemptInter = 0; // consecutive failed interstitial loads
    bool showAdInter = false;
    bool showAdVideo = false;

    void onLoad() override;
    void onStart() override;
    void onApplicationPause(bool paused) override;

    // ---- called by the game's screens
    void ShowInterstitialAdIfReady();
    void ShowRewardedAdifReady();

    // ---- the formats
    void ShowAdIfReady();
    void ShowBanerIfReady();
    void HideBanner();
    void InitializeMRecAds();
    void ShowMRECifReady();
    void HideMREC();
    void InitializeBannerAds();
    void InitializeInterstitialAds();
    void InitializeRewardedAds();
    void LoadInterstitial();
    void LoadRewardedAd();
    void ShowAdDelay();
    void ShowVideoDelay();

    // ---- SDK notifications
    void OnSdkInitializedEvent(const eng::SdkConfiguration& configuration);
    void OnAppOpenDismissedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnAdRevenuePaidEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);

    void OnBannerAdLoadedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnBannerAdLoadFailedEvent(const std::string& adUnitId, const eng::AdError& error);
    void OnBannerAdClickedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnBannerAdExpandedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnBannerAdCollapsedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);

    void OnMRecAdLoadedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnMRecAdLoadFailedEvent(const std::string& adUnitId, const eng::AdError& error);
    void OnMRecAdClickedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnMRecAdExpandedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnMRecAdCollapsedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);

    void OnInterstitialLoadedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnInterstitialLoadFailedEvent(const std::string& adUnitId, const eng::AdError& error);
    void OnInterstitialDisplayedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnInterstitialAdFailedToDisplayEvent(const std::string& adUnitId,
                                              const eng::AdError& error, const eng::AdInfo* adInfo);
    void OnInterstitialClickedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnInterstitialHiddenEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);

    void OnRewardedAdLoadedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnRewardedAdLoadFailedEvent(const std::string& adUnitId, const eng::AdError& error);
    void OnRewardedAdDisplayedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnRewardedAdFailedToDisplayEvent(const std::string& adUnitId, const eng::AdError& error,
                                          const eng::AdInfo* adInfo);
    void OnRewardedAdClickedEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnRewardedAdHiddenEvent(const std::string& adUnitId, const eng::AdInfo* adInfo);
    void OnRewardedAdReceivedRewardEvent(const std::string& adUnitId, const eng::AdReward& reward,
                                         const eng::AdInfo* adInfo);

private:
    // Subscribes a handler for as long as this component lives.
    template <class Signal, class... A> void subscribe(Signal& signal, void (AdsManager::*h)(A...));

    std::string bannerAdUnitId;
    std::string adUnitIdInter;
    std::string mrecAdUnitId;
    std::string rewardedKelmoId;
    eng::AdSdk* sdk_ = nullptr;
    const eng::AdSettings* settings_ = nullptr;
};

} // namespace game
