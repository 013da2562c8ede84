/*
 * Keeps ads loaded, shows them on request and reports paid impressions to two analytics SDKs.
 * Control starts with onLoad, which claims the single instance and looks up the SDK, and onStart,
 * which starts it; once the SDK reports that it is initialised, three formats subscribe their
 * handlers, and the interstitial and rewarded ones request a first ad. After that the handlers run
 * the cycle: closed or failed to display means load again, failed to load means try again after a
 * growing wait. An earned reward runs the listeners queued in event.
 */
#include "services/MaxAdsManager.h"

#include "platform/analytics/analytics.h"
#include "platform/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace game {

eng::Ref<MaxAdsManager> MaxAdsManager::instance;

std::size_t AdRewardEvent::invokeAndClear(eng::Component& caller) {
    std::vector<Entry> now;
    // Taking the list first empties it before any callback runs, so a callback may add a listener
    // for the next reward without changing the vector this loop walks.
    now.swap(list_);
    std::size_t ran = 0;
    for (auto& e : now) {
        // An empty owner reference alone does not mean skip: a callback added without an owner has
        // one too, and owned tells the two apart.
        if (e.owned && !e.owner) continue;
        // One failing listener must not cost the others their reward.
        caller.engine().guarded(e.owned ? *e.owner : caller, "reward callback", e.callback);
        ++ran;
    }
    return ran;
}

template <class Signal, class... A>
void MaxAdsManager::subscribe(Signal& signal, void (MaxAdsManager::*h)(A...)) {
    // Forwards the signal's arguments to the member function. The lifetime watch ends the
    // subscription with the component, so the raw this is not used once it is gone.
    signal.subscribe([this, h](A... args) { (this->*h)(args...); }, lifetime().watch());
}

// ---------------------------------------------------------------- lifecycle

void MaxAdsManager::onLoad() {
    // The instance that came first wins: a later one destroys its whole game object and leaves
    // instance untouched. It returns before the SDK lookup, so it has no sdk_ to act with.
    if (instance && instance.get() != this) {
        engine().destroy(gameObject());
        return;
    }
    instance.reset(this);
    engine().dontDestroyOnLoad(gameObject());

    sdk_ = engine().service<eng::AdSdk>();
    settings_ = engine().service<eng::AdSettings>();
    if (!sdk_ || !settings_) {
        // A set-up fault of the application, not an ad failure: say so once.
        eng::Log::error("MaxAdsManager: no ad SDK is installed; ads are off for this run");
        // Needed when the SDK exists but its settings do not: from here on a set sdk_ implies a
        // set settings_, which onStart relies on.
        sdk_ = nullptr;
        return;
    }
    AppOpenAdUnitId = settings_->units.appOpen;
    bannerAdUnitId = settings_->units.banner;
    adUnitIdInter = settings_->units.interstitial;
    mrecAdUnitId = settings_->units.mrec;
    rewardedKelmoId = settings_->units.rewarded;
}

void MaxAdsManager::onStart() {
    if (sdk_) {
        // The handler goes in before the start, because the set-up of the formats depends on this
        // notification and it could otherwise be missed.
        subscribe(sdk_->onSdkInitializedEvent, &MaxAdsManager::OnSdkInitializedEvent);
        sdk_->setSdkKey(settings_->sdkKey);
        sdk_->initializeSdk();
    }
    // Both gates open here with or without an SDK; the show methods test sdk_ themselves.
    showAdInter = true;
    showAdVideo = true;
}

void MaxAdsManager::onApplicationPause(bool paused) {
    // Keeps a duplicate that awaits destruction from reacting to the resume.
    if (instance.get() != this) return;
    if (!paused) ShowAdIfReady();
}

// Runs whatever the configuration says: a failed start still sets up the formats.
void MaxAdsManager::OnSdkInitializedEvent(const eng::SdkConfiguration&) {
    subscribe(sdk_->appOpenEvents.onAdHiddenEvent, &MaxAdsManager::OnAppOpenDismissedEvent);
    subscribe(sdk_->appOpenEvents.onAdRevenuePaidEvent, &MaxAdsManager::OnAdRevenuePaidEvent);
    InitializeRewardedAds();
    InitializeBannerAds();
    InitializeInterstitialAds();
    // On a first start there is usually no app-open ad to show yet, so this call requests one.
    ShowAdIfReady();
}

// ---------------------------------------------------------------- set-up

void MaxAdsManager::InitializeRewardedAds() {
    // Meant to be called once, as a repeat would subscribe the same handlers again.
    if (!sdk_) return;
    eng::RewardedAdEvents& ev = sdk_->rewardedEvents;
    subscribe(ev.onAdLoadedEvent, &MaxAdsManager::OnRewardedAdLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &MaxAdsManager::OnRewardedAdLoadFailedEvent);
    subscribe(ev.onAdDisplayedEvent, &MaxAdsManager::OnRewardedAdDisplayedEvent);
    subscribe(ev.onAdClickedEvent, &MaxAdsManager::OnRewardedAdClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &MaxAdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdHiddenEvent, &MaxAdsManager::OnRewardedAdHiddenEvent);
    subscribe(ev.onAdDisplayFailedEvent, &MaxAdsManager::OnRewardedAdFailedToDisplayEvent);
    subscribe(ev.onAdReceivedRewardEvent, &MaxAdsManager::OnRewardedAdReceivedRewardEvent);
    LoadRewardedAd();
}

// Creates the banner but does not ask for it to appear; ShowBanerIfReady does.
void MaxAdsManager::InitializeBannerAds() {
    if (!sdk_) return;
    sdk_->createBanner(bannerAdUnitId, eng::AdViewPosition::BottomCenter);
    sdk_->setBannerBackgroundColor(bannerAdUnitId, eng::Color{0, 0, 0, 1});
    eng::AdViewEvents& ev = sdk_->bannerEvents;
    subscribe(ev.onAdLoadedEvent, &MaxAdsManager::OnBannerAdLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &MaxAdsManager::OnBannerAdLoadFailedEvent);
    subscribe(ev.onAdClickedEvent, &MaxAdsManager::OnBannerAdClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &MaxAdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdExpandedEvent, &MaxAdsManager::OnBannerAdExpandedEvent);
    subscribe(ev.onAdCollapsedEvent, &MaxAdsManager::OnBannerAdCollapsedEvent);
}

void MaxAdsManager::InitializeInterstitialAds() {
    if (!sdk_) return;
    eng::FullScreenAdEvents& ev = sdk_->interstitialEvents;
    subscribe(ev.onAdLoadedEvent, &MaxAdsManager::OnInterstitialLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &MaxAdsManager::OnInterstitialLoadFailedEvent);
    subscribe(ev.onAdDisplayedEvent, &MaxAdsManager::OnInterstitialDisplayedEvent);
    subscribe(ev.onAdClickedEvent, &MaxAdsManager::OnInterstitialClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &MaxAdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdHiddenEvent, &MaxAdsManager::OnInterstitialHiddenEvent);
    subscribe(ev.onAdDisplayFailedEvent, &MaxAdsManager::OnInterstitialAdFailedToDisplayEvent);
    // Requested after the handlers are in place, so that a failure reaches
    // OnInterstitialLoadFailedEvent and starts the retries.
    LoadInterstitial();
}

// The SDK's initialised handler does not call this; whoever wants MRec ads must, before showing or
// hiding one.
void MaxAdsManager::InitializeMRecAds() {
    if (!sdk_) return;
    sdk_->createMRec(mrecAdUnitId, eng::AdViewPosition::Centered);
    eng::AdViewEvents& ev = sdk_->mrecEvents;
    subscribe(ev.onAdLoadedEvent, &MaxAdsManager::OnMRecAdLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &MaxAdsManager::OnMRecAdLoadFailedEvent);
    subscribe(ev.onAdClickedEvent, &MaxAdsManager::OnMRecAdClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &MaxAdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdExpandedEvent, &MaxAdsManager::OnMRecAdExpandedEvent);
    subscribe(ev.onAdCollapsedEvent, &MaxAdsManager::OnMRecAdCollapsedEvent);
}

// ---------------------------------------------------------------- operations

void MaxAdsManager::ShowInterstitialAdIfReady() {
    if (!sdk_) return;
    if (sdk_->isInterstitialReady(adUnitIdInter) && showAdInter) {
        // Closing the gate before the show call refuses a second request that arrives while the
        // SDK is still handling this one.
        showAdInter = false;
        sdk_->showInterstitial(adUnitIdInter);
        // The 12 s count from the show request, not from the closing of the ad. The string is the
        // name under which ShowAdDelay is registered at the end.
        invoke("ShowAdDelay", 12.0f);
    }
}

// Does nothing, and reports nothing, when no ad is loaded. The reward arrives through a separate
// SDK event, so listeners belong in event before this call.
void MaxAdsManager::ShowRewardedAdifReady() {
    if (!sdk_) return;
    if (sdk_->isRewardedAdReady(rewardedKelmoId) && showAdVideo)
        sdk_->showRewardedAd(rewardedKelmoId);
}

// An ad requested here is not shown when its load finishes; it waits for the next call. A failed
// app-open load is likewise asked for again by that call, not by a timer.
void MaxAdsManager::ShowAdIfReady() {
    if (!sdk_) return;
    if (sdk_->isAppOpenAdReady(AppOpenAdUnitId))
        sdk_->showAppOpenAd(AppOpenAdUnitId);
    else
        sdk_->loadAppOpenAd(AppOpenAdUnitId);
}

void MaxAdsManager::ShowBanerIfReady() {
    if (sdk_) sdk_->showBanner(bannerAdUnitId);
}
void MaxAdsManager::HideBanner() {
    if (sdk_) sdk_->hideBanner(bannerAdUnitId);
}
void MaxAdsManager::ShowMRECifReady() {
    if (sdk_) sdk_->showMRec(mrecAdUnitId);
}
void MaxAdsManager::HideMREC() {
    if (sdk_) sdk_->hideMRec(mrecAdUnitId);
}

// Reached from set-up, after an ad is closed or fails to display, and by name from the retry
// timer.
void MaxAdsManager::LoadInterstitial() {
    if (sdk_) sdk_->loadInterstitial(adUnitIdInter);
}
void MaxAdsManager::LoadRewardedAd() {
    if (sdk_) sdk_->loadRewardedAd(rewardedKelmoId);
}

void MaxAdsManager::ShowAdDelay() {
    showAdInter = true;
}
void MaxAdsManager::ShowVideoDelay() {
    showAdVideo = true;
}

// ---------------------------------------------------------------- notifications

namespace {
// 2, 4, 8, 16, 32, then 64 s for every further failure in a row.
float retryDelay(int attempt) {
    // The exponent stops at 6, so the wait levels off: attempt 4 gives 16 s, attempt 10 the same
    // 64 s as attempt 6.
    return static_cast<float>(std::pow(2.0, static_cast<double>(std::min(6, attempt))));
}
} // namespace

void MaxAdsManager::OnInterstitialLoadedEvent(const std::string&, const eng::AdInfo*) {
    // Starts the waits from 2 s again after the next failure.
    retryAttemptInter = 0;
}
void MaxAdsManager::OnInterstitialLoadFailedEvent(const std::string&, const eng::AdError&) {
    // Raised before use: the third failure in a row makes it 3 and the wait 8 s.
    ++retryAttemptInter;
    invoke("LoadInterstitial", retryDelay(retryAttemptInter));
}
void MaxAdsManager::OnInterstitialDisplayedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnInterstitialAdFailedToDisplayEvent(const std::string&, const eng::AdError&,
                                                         const eng::AdInfo*) {
    LoadInterstitial();
}
void MaxAdsManager::OnInterstitialClickedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnInterstitialHiddenEvent(const std::string&, const eng::AdInfo*) {
    LoadInterstitial();
}

void MaxAdsManager::OnRewardedAdLoadedEvent(const std::string&, const eng::AdInfo*) {
    retryAttempt = 0;
}
void MaxAdsManager::OnRewardedAdLoadFailedEvent(const std::string&, const eng::AdError&) {
    // Rewarded loads keep their own count, so interstitial failures do not lengthen this wait.
    ++retryAttempt;
    invoke("LoadRewardedAd", retryDelay(retryAttempt));
}
void MaxAdsManager::OnRewardedAdDisplayedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnRewardedAdFailedToDisplayEvent(const std::string&, const eng::AdError&,
                                                     const eng::AdInfo*) {
    LoadRewardedAd();
}
void MaxAdsManager::OnRewardedAdClickedEvent(const std::string&, const eng::AdInfo*) {}
// A shown ad is used up, so the next is fetched now and can be ready when a screen asks.
void MaxAdsManager::OnRewardedAdHiddenEvent(const std::string&, const eng::AdInfo*) {
    LoadRewardedAd();
}
void MaxAdsManager::OnRewardedAdReceivedRewardEvent(const std::string&, const eng::AdReward&,
                                                    const eng::AdInfo*) {
    // Runs the queued listeners and empties the queue, so one reward is not paid twice to the same
    // entry. The SDK's reward details are not handed to them.
    event.invokeAndClear(*this);
}

// Loads the replacement straight away, so the next resume may find one ready.
void MaxAdsManager::OnAppOpenDismissedEvent(const std::string&, const eng::AdInfo*) {
    if (sdk_) sdk_->loadAppOpenAd(AppOpenAdUnitId);
}

// The banner handlers take no action; a failed load starts no retry from here.
void MaxAdsManager::OnBannerAdLoadedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnBannerAdLoadFailedEvent(const std::string&, const eng::AdError&) {}
void MaxAdsManager::OnBannerAdClickedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnBannerAdExpandedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnBannerAdCollapsedEvent(const std::string&, const eng::AdInfo*) {}

void MaxAdsManager::OnMRecAdLoadedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnMRecAdLoadFailedEvent(const std::string&, const eng::AdError&) {}
void MaxAdsManager::OnMRecAdClickedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnMRecAdExpandedEvent(const std::string&, const eng::AdInfo*) {}
void MaxAdsManager::OnMRecAdCollapsedEvent(const std::string&, const eng::AdInfo*) {}

// Handles paid impressions of the five formats alike. Without ad details there is nothing to
// report; otherwise each analytics SDK that is installed gets its own form, the primary with the
// fraction kept and the secondary with whole units.
void MaxAdsManager::OnAdRevenuePaidEvent(const std::string& adUnitId, const eng::AdInfo* adInfo) {
    if (!adInfo) return;
    const double revenue = adInfo->revenue;
    if (auto* primary = engine().service<eng::PrimaryAnalytics>())
        primary->logEvent("ad_impression", {{"ad_platform", std::string("Quorrel")},
                                            {"ad_source", adInfo->networkName},
                                            {"ad_unit_name", adInfo->adUnitIdentifier},
                                            {"ad_format", adInfo->adFormat},
                                            {"value", revenue},
                                            {"currency", std::string("USD")}});
    // The duration field carries whole dollars; a revenue the cast cannot hold gives 0.
    std::int64_t whole = 0;
    // The test must precede the cast, which is undefined for NaN, infinity and values beyond 64
    // bits; 9.2e18 stays just below 2^63. Fractions are cut off toward zero: 0.85 gives 0 and 2.4
    // gives 2.
    if (std::isfinite(revenue) && std::fabs(revenue) < 9.2e18)
        whole = static_cast<std::int64_t>(revenue);
    if (auto* secondary = engine().service<eng::SecondaryAnalytics>())
        secondary->adEvent(eng::AdAction::Undefined, eng::AdType::Undefined, adInfo->networkName,
                           adUnitId, whole);
}

// Registers fields and methods under string names. The delayed calls above pass
// "LoadInterstitial", "LoadRewardedAd" and "ShowAdDelay", so those entries have to stay in step
// with them.
GAME_COMPONENT(MaxAdsManager) {
    t.field("retryAttempt", &MaxAdsManager::retryAttempt)
        .field("retryAttemptInter", &MaxAdsManager::retryAttemptInter)
        .field("showAdInter", &MaxAdsManager::showAdInter)
        .field("showAdVideo", &MaxAdsManager::showAdVideo)
        .method("ShowInterstitialAdIfReady", &MaxAdsManager::ShowInterstitialAdIfReady)
        .method("ShowRewardedAdifReady", &MaxAdsManager::ShowRewardedAdifReady)
        .method("ShowAdIfReady", &MaxAdsManager::ShowAdIfReady)
        .method("ShowBanerIfReady", &MaxAdsManager::ShowBanerIfReady)
        .method("HideBanner", &MaxAdsManager::HideBanner)
        .method("InitializeMRecAds", &MaxAdsManager::InitializeMRecAds)
        .method("ShowMRECifReady", &MaxAdsManager::ShowMRECifReady)
        .method("HideMREC", &MaxAdsManager::HideMREC)
        .method("InitializeBannerAds", &MaxAdsManager::InitializeBannerAds)
        .method("InitializeInterstitialAds", &MaxAdsManager::InitializeInterstitialAds)
        .method("InitializeRewardedAds", &MaxAdsManager::InitializeRewardedAds)
        .method("LoadInterstitial", &MaxAdsManager::LoadInterstitial)
        .method("LoadRewardedAd", &MaxAdsManager::LoadRewardedAd)
        .method("ShowAdDelay", &MaxAdsManager::ShowAdDelay)
        .method("ShowVideoDelay", &MaxAdsManager::ShowVideoDelay);
}

} // namespace game
