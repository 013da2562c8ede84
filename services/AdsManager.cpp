/*
 * Drives the ad SDK through a cycle of load, show and reload. onLoad claims the single instance
 * and fetches the SDK and its settings, onStart starts the SDK, and its initialised notification
 * then sets up the rewarded, banner and interstitial formats. From there SDK events keep things
 * moving: closing an interstitial or rewarded ad, or failing to display it, starts the next load,
 * and a failed load schedules a retry by method name. A null sdk_ is the shared off switch that
 * the operations test first.
 */
#include "services/AdsManager.h"
#include "platform/core/fields.h"

#include "platform/analytics/analytics.h"
#include "platform/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace game {

eng::Ref<AdsManager> AdsManager::instance;

// Works on a list of its own, so callbacks may add to list_ while the loop runs. With three
// entries of which one has lost its owner, two run and 2 is returned; a callback that throws still
// counts.
std::size_t AdRewardEvent::invokeAndClear(eng::Component& caller) {
    std::vector<Entry> now;
    now.swap(list_);
    std::size_t ran = 0;
    for (auto& e : now) {
        // The flag tells a callback whose owner is gone from one that never had an owner; both
        // hold an empty reference, and the latter must run.
        if (e.owned && !e.owner) continue;
        // One failing listener must not cost the others their reward.
        caller.engine().guarded(e.owned ? *e.owner : caller, "reward callback", e.callback);
        ++ran;
    }
    return ran;
}

template <class Signal, class... A>
void AdsManager::subscribe(Signal& signal, void (AdsManager::*h)(A...)) {
    // The lambda captures a bare this; the lifetime watch passed with it is what ends the
    // subscription before that pointer dangles.
    signal.subscribe([this, h](A... args) { (this->*h)(args...); }, lifetime().watch());
}

// ---------------------------------------------------------------- lifecycle

void AdsManager::onLoad() {
    // A second manager, say from a scene loaded again, removes its own object and returns before
    // touching instance. Its sdk_ stays null, so its operations do nothing while it waits to go.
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
        eng::Log::error("AdsManager: no ad SDK is installed; ads are off for this run");
        // Also covers an SDK without settings: clearing the pointer turns off the later calls that
        // test sdk_ and keeps onStart from reading a null settings_.
        sdk_ = nullptr;
        return;
    }
    AppOpenAdUnitId = settings_->units.appOpen;
    bannerAdUnitId = settings_->units.banner;
    adUnitIdInter = settings_->units.interstitial;
    mrecAdUnitId = settings_->units.mrec;
    rewardedKelmoId = settings_->units.rewarded;
}

void AdsManager::onStart() {
    if (sdk_) {
        // Subscribed before initializeSdk so the notification cannot be missed, even if it is
        // raised during that call. The format set-up waits for it.
        subscribe(sdk_->onSdkInitializedEvent, &AdsManager::OnSdkInitializedEvent);
        sdk_->setSdkKey(settings_->sdkKey);
        sdk_->initializeSdk();
    }
    showAdInter = true;
    showAdVideo = true;
}

void AdsManager::onApplicationPause(bool paused) {
    // A duplicate not yet destroyed must not show an ad too.
    if (instance.get() != this) return;
    if (!paused) ShowAdIfReady();
}

// Runs whatever the configuration says: a failed start still sets up the formats.
void AdsManager::OnSdkInitializedEvent(const eng::SdkConfiguration&) {
    subscribe(sdk_->appOpenEvents.onAdHiddenEvent, &AdsManager::OnAppOpenDismissedEvent);
    subscribe(sdk_->appOpenEvents.onAdRevenuePaidEvent, &AdsManager::OnAdRevenuePaidEvent);
    InitializeRewardedAds();
    InitializeBannerAds();
    InitializeInterstitialAds();
    ShowAdIfReady();
}

// ---------------------------------------------------------------- set-up

void AdsManager::InitializeRewardedAds() {
    if (!sdk_) return;
    eng::RewardedAdEvents& ev = sdk_->rewardedEvents;
    subscribe(ev.onAdLoadedEvent, &AdsManager::OnRewardedAdLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &AdsManager::OnRewardedAdLoadFailedEvent);
    subscribe(ev.onAdDisplayedEvent, &AdsManager::OnRewardedAdDisplayedEvent);
    subscribe(ev.onAdClickedEvent, &AdsManager::OnRewardedAdClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &AdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdHiddenEvent, &AdsManager::OnRewardedAdHiddenEvent);
    subscribe(ev.onAdDisplayFailedEvent, &AdsManager::OnRewardedAdFailedToDisplayEvent);
    subscribe(ev.onAdReceivedRewardEvent, &AdsManager::OnRewardedAdReceivedRewardEvent);
    // Comes last, so that the handlers are in place when the result of the load arrives.
    LoadRewardedAd();
}

void AdsManager::InitializeBannerAds() {
    if (!sdk_) return;
    sdk_->createBanner(bannerAdUnitId, eng::AdViewPosition::BottomCenter);
    sdk_->setBannerBackgroundColor(bannerAdUnitId, eng::Color{0, 0, 0, 1});
    eng::AdViewEvents& ev = sdk_->bannerEvents;
    subscribe(ev.onAdLoadedEvent, &AdsManager::OnBannerAdLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &AdsManager::OnBannerAdLoadFailedEvent);
    subscribe(ev.onAdClickedEvent, &AdsManager::OnBannerAdClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &AdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdExpandedEvent, &AdsManager::OnBannerAdExpandedEvent);
    subscribe(ev.onAdCollapsedEvent, &AdsManager::OnBannerAdCollapsedEvent);
}

void AdsManager::InitializeInterstitialAds() {
    if (!sdk_) return;
    eng::FullScreenAdEvents& ev = sdk_->interstitialEvents;
    subscribe(ev.onAdLoadedEvent, &AdsManager::OnInterstitialLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &AdsManager::OnInterstitialLoadFailedEvent);
    subscribe(ev.onAdDisplayedEvent, &AdsManager::OnInterstitialDisplayedEvent);
    subscribe(ev.onAdClickedEvent, &AdsManager::OnInterstitialClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &AdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdHiddenEvent, &AdsManager::OnInterstitialHiddenEvent);
    subscribe(ev.onAdDisplayFailedEvent, &AdsManager::OnInterstitialAdFailedToDisplayEvent);
    LoadInterstitial();
}

// Not part of the start-up sequence: a caller runs it, directly or by its registered name, before
// showing or hiding the MRec ad.
void AdsManager::InitializeMRecAds() {
    if (!sdk_) return;
    sdk_->createMRec(mrecAdUnitId, eng::AdViewPosition::Centered);
    eng::AdViewEvents& ev = sdk_->mrecEvents;
    subscribe(ev.onAdLoadedEvent, &AdsManager::OnMRecAdLoadedEvent);
    subscribe(ev.onAdLoadFailedEvent, &AdsManager::OnMRecAdLoadFailedEvent);
    subscribe(ev.onAdClickedEvent, &AdsManager::OnMRecAdClickedEvent);
    subscribe(ev.onAdRevenuePaidEvent, &AdsManager::OnAdRevenuePaidEvent);
    subscribe(ev.onAdExpandedEvent, &AdsManager::OnMRecAdExpandedEvent);
    subscribe(ev.onAdCollapsedEvent, &AdsManager::OnMRecAdCollapsedEvent);
}

// ---------------------------------------------------------------- operations

void AdsManager::ShowInterstitialAdIfReady() {
    if (!sdk_) return;
    // Needs both a loaded ad and an open gate. After an ad at 0 s the gate reopens at 12 s, so a
    // call at 5 s shows nothing even if the next ad has loaded.
    if (sdk_->isInterstitialReady(adUnitIdInter) && showAdInter) {
        showAdInter = false;
        sdk_->showInterstitial(adUnitIdInter);
        invoke("ShowAdDelay", 12.0f);
    }
}

// Showing does not grant the reward: the SDK reports that separately and
// OnRewardedAdReceivedRewardEvent then runs the callbacks in event, so add them before calling
// this. When no ad is ready, nothing is shown and the caller is not told.
void AdsManager::ShowRewardedAdifReady() {
    if (!sdk_) return;
    if (sdk_->isRewardedAdReady(rewardedKelmoId) && showAdVideo)
        sdk_->showRewardedAd(rewardedKelmoId);
}

// Shows or loads, never both in one call: when no app-open ad is ready it requests one, and that
// ad waits for a later call, such as the next resume. This also serves as the retry after a failed
// load, as no timer is set for app-open ads.
void AdsManager::ShowAdIfReady() {
    if (!sdk_) return;
    if (sdk_->isAppOpenAdReady(AppOpenAdUnitId))
        sdk_->showAppOpenAd(AppOpenAdUnitId);
    else
        sdk_->loadAppOpenAd(AppOpenAdUnitId);
}

// No readiness test is made here: the request goes straight to the SDK.
void AdsManager::ShowBanerIfReady() {
    if (sdk_) sdk_->showBanner(bannerAdUnitId);
}
void AdsManager::HideBanner() {
    if (sdk_) sdk_->hideBanner(bannerAdUnitId);
}
void AdsManager::ShowMRECifReady() {
    if (sdk_) sdk_->showMRec(mrecAdUnitId);
}
void AdsManager::HideMREC() {
    if (sdk_) sdk_->hideMRec(mrecAdUnitId);
}

void AdsManager::LoadInterstitial() {
    if (sdk_) sdk_->loadInterstitial(adUnitIdInter);
}
void AdsManager::LoadRewardedAd() {
    if (sdk_) sdk_->loadRewardedAd(rewardedKelmoId);
}

void AdsManager::ShowAdDelay() {
    showAdInter = true;
}
void AdsManager::ShowVideoDelay() {
    showAdVideo = true;
}

// ---------------------------------------------------------------- notifications

namespace {
// 2, 4, 8, 16, 32, then 64 s for every further failure in a row.
float retryDelay(int attempt) {
    // The cap applies to the exponent: attempt 3 gives 8 s, while attempt 9 is treated as 6 and
    // gives 64 s.
    return static_cast<float>(std::pow(2.0, static_cast<double>(std::min(6, attempt))));
}
} // namespace

void AdsManager::OnInterstitialLoadedEvent(const std::string&, const eng::AdInfo*) {
    // A success ends the run of failures, so the next one waits 2 s again.
    retryAttemptInter = 0;
}
void AdsManager::OnInterstitialLoadFailedEvent(const std::string&, const eng::AdError&) {
    // Counted first, so that the first failure gives 2 s rather than 1 s.
    ++retryAttemptInter;
    invoke("LoadInterstitial", retryDelay(retryAttemptInter));
}
void AdsManager::OnInterstitialDisplayedEvent(const std::string&, const eng::AdInfo*) {}
// An ad that could not be shown is replaced at once, but the gate closed by the show call stays
// closed for the rest of its 12 s.
void AdsManager::OnInterstitialAdFailedToDisplayEvent(const std::string&, const eng::AdError&,
                                                      const eng::AdInfo*) {
    LoadInterstitial();
}
void AdsManager::OnInterstitialClickedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnInterstitialHiddenEvent(const std::string&, const eng::AdInfo*) {
    LoadInterstitial();
}

void AdsManager::OnRewardedAdLoadedEvent(const std::string&, const eng::AdInfo*) {
    retryAttempt = 0;
}
void AdsManager::OnRewardedAdLoadFailedEvent(const std::string&, const eng::AdError&) {
    ++retryAttempt;
    invoke("LoadRewardedAd", retryDelay(retryAttempt));
}
void AdsManager::OnRewardedAdDisplayedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnRewardedAdFailedToDisplayEvent(const std::string&, const eng::AdError&,
                                                  const eng::AdInfo*) {
    LoadRewardedAd();
}
void AdsManager::OnRewardedAdClickedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnRewardedAdHiddenEvent(const std::string&, const eng::AdInfo*) {
    LoadRewardedAd();
}
void AdsManager::OnRewardedAdReceivedRewardEvent(const std::string&, const eng::AdReward&,
                                                 const eng::AdInfo*) {
    // Listeners are told once and dropped, so a later reward needs its callbacks added anew. The
    // reward details from the SDK are not passed on.
    event.invokeAndClear(*this);
}

void AdsManager::OnAppOpenDismissedEvent(const std::string&, const eng::AdInfo*) {
    if (sdk_) sdk_->loadAppOpenAd(AppOpenAdUnitId);
}

void AdsManager::OnBannerAdLoadedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnBannerAdLoadFailedEvent(const std::string&, const eng::AdError&) {}
void AdsManager::OnBannerAdClickedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnBannerAdExpandedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnBannerAdCollapsedEvent(const std::string&, const eng::AdInfo*) {}

void AdsManager::OnMRecAdLoadedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnMRecAdLoadFailedEvent(const std::string&, const eng::AdError&) {}
void AdsManager::OnMRecAdClickedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnMRecAdExpandedEvent(const std::string&, const eng::AdInfo*) {}
void AdsManager::OnMRecAdCollapsedEvent(const std::string&, const eng::AdInfo*) {}

// Shared by the five formats. The primary SDK gets the exact amount, the secondary a whole number,
// and either may be missing: a revenue of 0.02 goes out as 0.02 to the first and as 0 to the
// second.
void AdsManager::OnAdRevenuePaidEvent(const std::string& adUnitId, const eng::AdInfo* adInfo) {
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
    // Casting NaN, infinity or a value outside the 64-bit range is undefined behaviour, hence the
    // test first; 9.2e18 lies just under the limit of about 9.223e18. The cast drops the fraction,
    // so 3.7 gives 3.
    if (std::isfinite(revenue) && std::fabs(revenue) < 9.2e18)
        whole = static_cast<std::int64_t>(revenue);
    if (auto* secondary = engine().service<eng::SecondaryAnalytics>())
        secondary->adEvent(eng::AdAction::Undefined, eng::AdType::Undefined, adInfo->networkName,
                           adUnitId, whole);
}

// Makes fields and methods reachable by string. LoadInterstitial, LoadRewardedAd and ShowAdDelay
// must keep names that match the strings given to invoke above, so rename both together.
GAME_COMPONENT(AdsManager) {
    t.field("retryAttempt", &AdsManager::retryAttempt)
        .field("retryAttemptInter", &AdsManager::retryAttemptInter)
        .field("showAdInter", &AdsManager::showAdInter)
        .field("showAdVideo", &AdsManager::showAdVideo)
        .method("ShowInterstitialAdIfReady", &AdsManager::ShowInterstitialAdIfReady)
        .method("ShowRewardedAdifReady", &AdsManager::ShowRewardedAdifReady)
        .method("ShowAdIfReady", &AdsManager::ShowAdIfReady)
        .method("ShowBanerIfReady", &AdsManager::ShowBanerIfReady)
        .method("HideBanner", &AdsManager::HideBanner)
        .method("InitializeMRecAds", &AdsManager::InitializeMRecAds)
        .method("ShowMRECifReady", &AdsManager::ShowMRECifReady)
        .method("HideMREC", &AdsManager::HideMREC)
        .method("InitializeBannerAds", &AdsManager::InitializeBannerAds)
        .method("InitializeInterstitialAds", &AdsManager::InitializeInterstitialAds)
        .method("InitializeRewardedAds", &AdsManager::InitializeRewardedAds)
        .method("LoadInterstitial", &AdsManager::LoadInterstitial)
        .method("LoadRewardedAd", &AdsManager::LoadRewardedAd)
        .method("ShowAdDelay", &AdsManager::ShowAdDelay)
        .method("ShowVideoDelay", &AdsManager::ShowVideoDelay);
}

} // namespace game
