/*
 * Drives a simulated ad SDK through whole scenarios and checks which notifications reach
 * subscribers, in what order, at what time and on which thread. Tests build on the StandIn
 * fixture: make() creates the SDK on the fixture's engine, start() gives it a key and initialises
 * it, and run() steps frames. Notifications arrive at the start of a later frame, so a test
 * subscribes, makes its call and runs frames before it looks at the results. The trace recorder
 * gives a second view of the same events. The seed test builds its own engine, SDK and recorder
 * instead.
 */
#include "ads/ad_test_config.h"
#include "ads/ad_trace_recorder.h"
#include "platform/ads/ad_sdk_stand_in.h"
#include "platform/core/engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using eng::AdFormat;
using eng::LoadOutcome;
using eng::ShowOutcome;

const std::string kKey = std::string(80, 'k') + "-Ab3-9";
const eng::AdUnitIds& kUnits = ads_test::kUnits;

eng::AdSdkStandInConfig testConfig() {
    return ads_test::config(0.01);
}

// A test must call make() before it touches sdk, which is null until then. Keeping start()
// separate lets a test call the SDK or subscribe before initialisation.
class StandIn : public ::testing::Test {
protected:
    void make(eng::AdSdkStandInConfig c = testConfig()) {
        sdk = eng::AdSdkStandIn::create(engine, std::move(c));
    }
    void start() {
        sdk->setSdkKey(kKey);
        sdk->initializeSdk();
        run(1);
        ASSERT_TRUE(sdk->initialized());
    }
    // Rounds to whole frames: 0.5 seconds is lround(0.5 / 0.25) = 2 frames, and a span under half
    // a frame runs none. The spans used here are multiples of 0.25, which binary floating point
    // holds exactly, so clock differences can be compared without drift.
    void run(double seconds, float dt = 0.25f) {
        for (long n = std::lround(seconds / dt); n > 0; --n)
            engine.runFrame(dt);
    }
    double now() const { return engine.time().unscaledTime; }

    // Declared first and so destroyed last: sdk is released before engine, and the recorder is
    // still there if either logs while being torn down.
    ads_test::TraceRecorder trace;
    eng::Engine engine;
    std::shared_ptr<eng::AdSdkStandIn> sdk;
};

TEST_F(StandIn, ScriptedLoadsArriveInOrderOnTheUnscaledClock) {
    auto c = testConfig();
    c.of(AdFormat::Interstitial).loadScript = {LoadOutcome::Fail, LoadOutcome::Fail,
                                               LoadOutcome::Fill};
    make(c);
    start();
    engine.setTimeScale(0); // a paused game still gets its ads
    const double gameTime = engine.time().time;

    std::vector<std::pair<std::string, double>> got;
    // Retrying inside the handler starts the next load at the moment of delivery, so the waits add
    // up to 3 * 1.25 = 3.75 seconds, within the 5 that are run.
    sdk->interstitialEvents.onAdLoadFailedEvent.subscribe(
        [&](const std::string& id, const eng::AdError& e) {
            EXPECT_EQ(id, kUnits.interstitial);
            EXPECT_EQ(e.code, eng::ad_error::kNoFill);
            got.emplace_back("failed", now());
            sdk->loadInterstitial(id);
        });
    sdk->interstitialEvents.onAdLoadedEvent.subscribe(
        [&](const std::string& id, const eng::AdInfo* info) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->adUnitIdentifier, id);
            EXPECT_EQ(info->adFormat, "INTER");
            got.emplace_back("loaded", now());
        });
    const double requested = now();
    sdk->loadInterstitial(kUnits.interstitial);
    EXPECT_FALSE(sdk->isInterstitialReady(kUnits.interstitial));
    run(5);

    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, "failed");
    EXPECT_EQ(got[1].first, "failed");
    EXPECT_EQ(got[2].first, "loaded");
    // Raised once a second has passed, delivered at the start of the next frame.
    EXPECT_DOUBLE_EQ(got[0].second - requested, 1.25);
    EXPECT_DOUBLE_EQ(got[1].second - got[0].second, 1.25);
    EXPECT_DOUBLE_EQ(got[2].second - got[1].second, 1.25);
    EXPECT_TRUE(sdk->isInterstitialReady(kUnits.interstitial));
    EXPECT_EQ(engine.time().time, gameTime);
}

TEST_F(StandIn, NotificationsAreRaisedOnTheWorkerAndHandledOnTheMainThread) {
    make();
    start();
    // Starts as the id of no thread, so the check below also fails if the handler is never called.
    std::thread::id handledOn;
    sdk->rewardedEvents.onAdLoadedEvent.subscribe(
        [&](const std::string&, const eng::AdInfo*) { handledOn = std::this_thread::get_id(); });
    sdk->loadRewardedAd(kUnits.rewarded);
    run(2);

    auto raised = trace.ad("loaded rewarded");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].thread, sdk->workerThreadId());
    EXPECT_NE(sdk->workerThreadId(), std::this_thread::get_id());
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // The call itself is traced where it was made.
    auto call = trace.ad("load rewarded");
    ASSERT_EQ(call.size(), 1u);
    EXPECT_EQ(call[0].thread, std::this_thread::get_id());
}

struct ShowCase {
    ShowOutcome outcome;
    std::vector<std::string> notifications;
    double onScreen; // seconds from show to hidden; 0: never on screen
};

class RewardedShow : public StandIn, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(RewardedShow, RaisesTheNotificationsOfItsOutcome) {
    const ShowCase& tc = GetParam();
    auto c = testConfig();
    c.of(AdFormat::Rewarded).showScript = {tc.outcome};
    make(c);
    start();
    sdk->loadRewardedAd(kUnits.rewarded);
    run(2);
    ASSERT_TRUE(sdk->isRewardedAdReady(kUnits.rewarded));

    std::vector<std::string> got;
    double hiddenAt = -1;
    auto& ev = sdk->rewardedEvents;
    ev.onAdDisplayedEvent.subscribe(
        [&](const std::string&, const eng::AdInfo*) { got.push_back("displayed"); });
    ev.onAdRevenuePaidEvent.subscribe([&](const std::string&, const eng::AdInfo* info) {
        ASSERT_NE(info, nullptr);
        EXPECT_DOUBLE_EQ(info->revenue, 0.01);
        EXPECT_EQ(info->networkName, "Test Net");
        got.push_back("revenue");
    });
    ev.onAdReceivedRewardEvent.subscribe([&](const std::string&, const eng::AdReward&,
                                             const eng::AdInfo*) { got.push_back("reward"); });
    ev.onAdHiddenEvent.subscribe([&](const std::string&, const eng::AdInfo*) {
        got.push_back("hidden");
        hiddenAt = now();
    });
    ev.onAdDisplayFailedEvent.subscribe(
        [&](const std::string&, const eng::AdError& e, const eng::AdInfo*) {
            EXPECT_EQ(e.code, eng::ad_error::kDisplayFailed);
            got.push_back("display-failed");
        });

    engine.setTimeScale(0); // shown from the pause menu: must still close
    const double shownAt = now();
    sdk->showRewardedAd(kUnits.rewarded);
    EXPECT_EQ(sdk->fullScreenAdShowing(), tc.onScreen > 0);
    EXPECT_FALSE(sdk->isRewardedAdReady(kUnits.rewarded)); // used up either way
    if (tc.onScreen > 0) {
        // Stops one frame short of the closing time: for Complete that is 4 - 0.25 = 3.75 seconds,
        // or 15 frames, with the ad still up. The further second covers both the close and the
        // delivery of its notification.
        run(tc.onScreen - 0.25);
        EXPECT_TRUE(sdk->fullScreenAdShowing());
    }
    run(1);
    EXPECT_FALSE(sdk->fullScreenAdShowing());
    EXPECT_EQ(got, tc.notifications);
    if (tc.onScreen > 0) {
        // The ad closes after onScreen seconds and the handler hears of it one frame later, so
        // Complete gives 4.25 and CloseEarly 1.25.
        EXPECT_DOUBLE_EQ(hiddenAt - shownAt, tc.onScreen + 0.25);
    }
}

// An ad closed early still pays revenue, because it was displayed, but earns no reward; a display
// failure brings neither, only its own notification.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RewardedShow,
    ::testing::Values(
        ShowCase{ShowOutcome::Complete, {"displayed", "revenue", "reward", "hidden"}, 4},
        ShowCase{ShowOutcome::CloseEarly, {"displayed", "revenue", "hidden"}, 1},
        ShowCase{ShowOutcome::DisplayFail, {"display-failed"}, 0}));

TEST_F(StandIn, RefusedCallsReportTheirError) {
    make();
    // Both lists grow through the whole test and are not cleared, so the last check expects the
    // earlier kNotReady again in front of the new kAlreadyShowing.
    std::vector<int> loadErrors, displayErrors;
    sdk->interstitialEvents.onAdLoadFailedEvent.subscribe(
        [&](const std::string&, const eng::AdError& e) { loadErrors.push_back(e.code); });
    sdk->interstitialEvents.onAdDisplayFailedEvent.subscribe(
        [&](const std::string&, const eng::AdError& e, const eng::AdInfo*) {
            displayErrors.push_back(e.code);
        });
    sdk->loadInterstitial(kUnits.interstitial); // before the SDK is ready
    run(0.5);
    start();
    sdk->loadInterstitial(kUnits.rewarded); // a unit of another format
    // Both loads so far were refused, so there is nothing to show and the call fails with
    // kNotReady.
    sdk->showInterstitial(kUnits.interstitial);
    run(0.5);
    EXPECT_EQ(loadErrors,
              (std::vector<int>{eng::ad_error::kNotInitialized, eng::ad_error::kUnknownAdUnit}));
    EXPECT_EQ(displayErrors, (std::vector<int>{eng::ad_error::kNotReady}));

    // A second full-screen ad cannot cover the first.
    sdk->loadInterstitial(kUnits.interstitial);
    // Loads of different formats can be pending together. Both must be filled before the shows, or
    // the interstitial would be refused as not ready instead of as already showing.
    sdk->loadAppOpenAd(kUnits.appOpen);
    run(1.5);
    sdk->showAppOpenAd(kUnits.appOpen);
    sdk->showInterstitial(kUnits.interstitial);
    run(0.5);
    EXPECT_EQ(displayErrors,
              (std::vector<int>{eng::ad_error::kNotReady, eng::ad_error::kAlreadyShowing}));
    EXPECT_TRUE(sdk->isInterstitialReady(kUnits.interstitial)); // kept for later
}

TEST_F(StandIn, TheSameSeedGivesTheSameRun) {
    auto runWith = [](std::uint64_t seed) {
        ads_test::TraceRecorder rec;
        eng::Engine e;
        auto c = testConfig();
        c.seed = seed;
        c.of(AdFormat::Rewarded).fillRate = 0.5;
        c.of(AdFormat::Rewarded).completionRate = 0.5;
        c.of(AdFormat::Rewarded).loadLatencySeconds = 0.25;
        auto s = eng::AdSdkStandIn::create(e, c);
        // The three handlers keep the session going unaided: a failed load is retried, a loaded ad
        // is shown, and a hidden ad leads to the next load. They capture s by reference, since a
        // copy of the shared pointer stored inside the SDK would keep the SDK alive through
        // itself.
        s->rewardedEvents.onAdLoadFailedEvent.subscribe(
            [&](const std::string& id, const eng::AdError&) { s->loadRewardedAd(id); });
        s->rewardedEvents.onAdLoadedEvent.subscribe(
            [&](const std::string& id, const eng::AdInfo*) { s->showRewardedAd(id); });
        s->rewardedEvents.onAdHiddenEvent.subscribe(
            [&](const std::string& id, const eng::AdInfo*) { s->loadRewardedAd(id); });
        e.runFrame(0); // stamps the trace with this engine's clock
        s->setSdkKey(kKey);
        s->initializeSdk();
        // One long frame passes the initialisation time and the zero-length frame after it
        // delivers what was raised, so the load below meets a ready SDK.
        e.runFrame(1);
        e.runFrame(0);
        s->loadRewardedAd(kUnits.rewarded);
        for (int i = 0; i < 400; ++i)
            e.runFrame(0.25f);
        std::vector<std::string> out;
        for (auto& l : rec.ad())
            out.push_back(std::to_string(l.t) + " " + l.details);
        return out;
    };
    auto a = runWith(7), b = runWith(7), c = runWith(8);
    EXPECT_EQ(a, b);
    // Catches a seed that is ignored, which would still pass the equality check above.
    EXPECT_NE(a, c);
    auto count = [](const std::vector<std::string>& lines, const std::string& what) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](auto& l) { return l.find(what) != std::string::npos; });
    };
    // Both outcomes of both draws happen.
    EXPECT_GT(count(a, "load-failed rewarded"), 0);
    EXPECT_GT(count(a, "reward-received rewarded"), 0);
    EXPECT_GT(count(a, "closed-early"), 0);
}

TEST_F(StandIn, BannerLoadsOnCreationAndPaysWhenShown) {
    make();
    start();
    int loaded = 0, paid = 0;
    sdk->bannerEvents.onAdLoadedEvent.subscribe(
        [&](const std::string&, const eng::AdInfo*) { ++loaded; });
    sdk->bannerEvents.onAdRevenuePaidEvent.subscribe(
        [&](const std::string&, const eng::AdInfo* info) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->adFormat, "BANNER");
            ++paid;
        });
    // Creating the banner also starts its load. Position and colour are given before that load
    // finishes and must still stand in the state read after the banner is shown.
    sdk->createBanner(kUnits.banner, eng::AdViewPosition::BottomCenter);
    sdk->setBannerBackgroundColor(kUnits.banner, eng::Color::black());
    run(1.5);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(paid, 0); // not on screen yet
    sdk->showBanner(kUnits.banner);
    sdk->showBanner(kUnits.banner); // already showing: no second impression
    run(0.5);
    EXPECT_EQ(paid, 1);
    eng::AdViewState s = sdk->bannerState();
    EXPECT_TRUE(s.created && s.loaded && s.visible);
    EXPECT_EQ(s.position, eng::AdViewPosition::BottomCenter);
    EXPECT_EQ(s.background, eng::Color::black());
    sdk->hideBanner(kUnits.banner);
    EXPECT_FALSE(sdk->bannerState().visible);
    EXPECT_FALSE(sdk->mrecState().created);
}

TEST_F(StandIn, TheKeyNeverReachesTheTrace) {
    make();
    sdk->setSdkKey(kKey);
    // This key replaces the accepted one even though it is rejected, so the initialisation below
    // has no valid key and reports failure.
    sdk->setSdkKey("short-key");
    bool success = true;
    sdk->onSdkInitializedEvent.subscribe(
        [&](const eng::SdkConfiguration& c) { success = c.isSuccessfullyInitialized; });
    sdk->initializeSdk();
    run(1);
    EXPECT_FALSE(success); // the last key given was not of the right form
    for (auto& l : trace.all()) {
        EXPECT_EQ(l.details.find(kKey), std::string::npos) << l.details;
        EXPECT_EQ(l.details.find("short-key"), std::string::npos) << l.details;
    }
    EXPECT_EQ(trace.adDetails("set-key"),
              (std::vector<std::string>{"set-key sdk accepted (86 characters, hidden)",
                                        "set-key sdk rejected (9 characters, hidden)"}));
}

TEST_F(StandIn, PendingNotificationsAreDroppedWithTheStandIn) {
    auto c = testConfig();
    // With no latency, advanceTo() alone is enough to raise the initialised event without an
    // engine frame. start() is not used here because its frames would deliver the event before the
    // shutdown.
    c.initLatencySeconds = 0;
    make(c);
    bool called = false;
    sdk->onSdkInitializedEvent.subscribe([&](const eng::SdkConfiguration&) { called = true; });
    sdk->initializeSdk();
    sdk->advanceTo(0.1); // raised and posted, not yet delivered
    sdk->shutdown();
    engine.provide<eng::AdSdk>(nullptr);
    sdk.reset();
    engine.runFrame(0.25f);
    EXPECT_FALSE(called);
}

} // namespace
