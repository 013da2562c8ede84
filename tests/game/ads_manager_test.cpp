// AdsManager through the SDK stand-in and the engine's game time.
#include "ads/ad_test_config.h"
#include "ads/ad_trace_recorder.h"
#include "platform/ads/ad_sdk_stand_in.h"
#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "services/AdsManager.h"

#include <gtest/gtest.h>

#include <cmath>

using eng::AdFormat;
using eng::LoadOutcome;
using eng::ShowOutcome;
using game::AdsManager;

namespace {

// Stands in for a level object that waits for a reward. It can own a callback, so destroying its
// object tests what happens to that callback, and its counter shows how often the member-function
// form was run.
class AdsTestListener : public eng::Component {
public:
    int rewards = 0;
    void Reward() { ++rewards; }
};
GAME_COMPONENT(AdsTestListener) {
    t.method("Reward", &AdsTestListener::Reward);
}

// An owned copy of one analytics parameter, kept for comparison after the logging call has
// returned. Equality covers the variant's type as well as its value, so a double 3.0 does not
// equal an integer 3.
struct RecordedParam {
    std::string name;
    std::variant<std::int64_t, double, std::string> value;
    bool operator==(const RecordedParam&) const = default;
};

// Primary analytics fake that keeps the events sent with a parameter list, in call order. The
// overload taking two strings and an int is ignored, so an event sent that way would not show up
// in the list.
struct AdsPrimary : eng::PrimaryAnalytics {
    std::vector<std::pair<std::string, std::vector<RecordedParam>>> events;
    eng::AnalyticsApp app{"app"};
    // The callback is dropped without being run, so code that waits for a dependency status gets
    // no answer here.
    void checkAndFixDependenciesAsync(std::function<void(eng::DependencyStatus)>) override {}
    eng::AnalyticsApp* defaultInstance() override { return &app; }
    void logEvent(std::string_view, std::string_view, int) override {}
    void logEvent(std::string_view name, const std::vector<eng::AnalyticsParameter>& p) override {
        std::vector<RecordedParam> copy;
        // The parameters belong to the caller, so name and value are copied in their original
        // order; the revenue test compares that order too.
        for (auto& e : p)
            copy.push_back({e.name, e.value});
        events.emplace_back(std::string(name), std::move(copy));
    }
};

// One call to the secondary SDK. The strings are owned because the call itself passes views, which
// need not outlive it.
struct AdEventCall {
    eng::AdAction action;
    eng::AdType type;
    std::string sdk, placement;
    std::int64_t duration;
    bool operator==(const AdEventCall&) const = default;
};

// Secondary analytics fake that records ad events and ignores start and design events.
struct AdsSecondary : eng::SecondaryAnalytics {
    std::vector<AdEventCall> adEvents;
    void start() override {}
    void designEvent(std::string_view, float) override {}
    void adEvent(eng::AdAction a, eng::AdType t, std::string_view sdk, std::string_view placement,
                 std::int64_t duration) override {
        adEvents.push_back({a, t, std::string(sdk), std::string(placement), duration});
    }
};

// The length matters: 3 + 83 = 86 characters, the number the set-key trace line is expected to
// report.
const std::string kKey = "Zq-" + std::string(83, 'x');
const eng::AdUnitIds& kUnits = ads_test::kUnits;

// Returned by value, so a test can change one format's script or timing without touching the
// others. 0.0042 is the revenue that the analytics test expects to find again.
eng::AdSdkStandInConfig baseConfig() {
    return ads_test::config(0.0042);
}

class AdsManagerTest : public ::testing::Test {
protected:
    void install(eng::AdSdkStandInConfig c = baseConfig()) {
        sdk = eng::AdSdkStandIn::create(engine, std::move(c));
        engine.provide<eng::AdSdk>(sdk);
        engine.provide<eng::AdSettings>(
            std::make_shared<eng::AdSettings>(eng::AdSettings{kKey, kUnits}));
        engine.provide<eng::PrimaryAnalytics>(primary);
        engine.provide<eng::SecondaryAnalytics>(secondary);
    }
    // Adds the component but runs no frame, so a test can look at the state between loading and
    // the first frame.
    AdsManager& spawn(const char* name = "Ads") {
        return *engine.createObject(name).addComponent<AdsManager>();
    }
    // A manager whose SDK-ready sequence has run.
    AdsManager& started() {
        // Needs install() first, because the check below reads the SDK pointer. The four frames
        // leave game time at 1 s when nothing ran before.
        AdsManager& m = spawn();
        run(1);
        EXPECT_TRUE(sdk->initialized());
        return m;
    }
    // Steps in frames of 0.25 s: run(0.75) is 3 frames and run(30) is 120. Rounding keeps a
    // computed length from losing a frame, and a zero or negative length runs none. The length
    // counts frame time, so it also passes while the time scale is 0.
    void run(double seconds) {
        for (long n = std::lround(seconds / 0.25); n > 0; --n)
            engine.runFrame(0.25f);
    }
    // The condition is tested before each frame, so nothing runs if it already holds. The limit
    // counts frame time, not game time, and so ends the loop even when the game is paused. A
    // failed assertion here leaves this helper but not the test that called it.
    void runUntil(const std::function<bool()>& done, double limit = 600) {
        for (double t = 0; t < limit && !done(); t += 0.25)
            engine.runFrame(0.25f);
        ASSERT_TRUE(done());
    }
    // Game time, which stands still while the time scale is 0.
    double now() const { return engine.time().time; }
    // Calls the manager made, in order (the SDK traces them on the main thread).
    std::vector<std::string> calls(std::string_view prefix = "") const {
        // Lines traced on the SDK's worker thread are filtered out, which leaves the requests and
        // drops the notifications raised there. An empty prefix gives the whole sequence.
        std::vector<std::string> out;
        for (auto& l : trace.ad(prefix))
            if (l.thread == std::this_thread::get_id()) out.push_back(l.details);
        return out;
    }
    // Same filter as calls(), but returns the time of each line, on the same clock as now(), so
    // the two can be subtracted or compared.
    std::vector<double> callTimes(std::string_view prefix) const {
        std::vector<double> out;
        for (auto& l : trace.ad(prefix))
            if (l.thread == std::this_thread::get_id()) out.push_back(l.t);
        return out;
    }

    // Declared before the engine and the SDK so that it is built first and destroyed last; members
    // go in reverse order.
    ads_test::TraceRecorder trace;
    eng::Engine engine;
    // Null until install() has run; after that it is shared with the engine.
    std::shared_ptr<eng::AdSdkStandIn> sdk;
    std::shared_ptr<AdsPrimary> primary = std::make_shared<AdsPrimary>();
    std::shared_ptr<AdsSecondary> secondary = std::make_shared<AdsSecondary>();
};

TEST_F(AdsManagerTest, StartsTheSdkThenSetsUpTheFormatsInOrder) {
    install();
    // No frame has run yet, so what holds here was set while the component was being added: the
    // instance and the unit id are in place, but both gates are still closed.
    AdsManager& m = spawn();
    EXPECT_EQ(AdsManager::instance.get(), &m);
    EXPECT_FALSE(m.showAdInter); // loaded, not started
    EXPECT_FALSE(m.showAdVideo);
    EXPECT_EQ(m.AppOpenAdUnitId, kUnits.appOpen);

    // A single frame opens the gates and starts the SDK. The key has to be set before
    // initialization, and the comparison of the full list checks that order.
    run(0.25);
    EXPECT_TRUE(m.showAdInter);
    EXPECT_TRUE(m.showAdVideo);
    EXPECT_EQ(calls(), (std::vector<std::string>{"set-key sdk accepted (86 characters, hidden)",
                                                 "initialize sdk"}));
    EXPECT_EQ(sdk->rewardedEvents.onAdLoadedEvent.size(), 0u); // nothing before the SDK is ready

    // Three more frames let initialization finish. The list is compared as a whole, so an extra,
    // missing or reordered request fails the test.
    run(0.75);
    const std::string b = kUnits.banner;
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "set-key sdk accepted (86 characters, hidden)",
                           "initialize sdk",
                           "load rewarded unit=" + kUnits.rewarded,
                           "create banner unit=" + b + " position=bottom-center",
                           "set-background banner unit=" + b + " color=0,0,0,1",
                           "load interstitial unit=" + kUnits.interstitial,
                           "is-ready app-open unit=" + kUnits.appOpen + " no",
                           "load app-open unit=" + kUnits.appOpen,
                       }));
    EXPECT_EQ(sdk->bannerState().background, (eng::Color{0, 0, 0, 1}));

    // Every subscription of the table, once; the app-open ad has no load-failure handler.
    const eng::AdSdk& s = *sdk;
    // A count of 1 also rules out a double subscription, which would run a handler twice for one
    // notification, for example reporting the same revenue twice.
    for (std::size_t n : {s.appOpenEvents.onAdHiddenEvent.size(),
                          s.appOpenEvents.onAdRevenuePaidEvent.size(),
                          s.rewardedEvents.onAdLoadedEvent.size(),
                          s.rewardedEvents.onAdLoadFailedEvent.size(),
                          s.rewardedEvents.onAdDisplayedEvent.size(),
                          s.rewardedEvents.onAdDisplayFailedEvent.size(),
                          s.rewardedEvents.onAdClickedEvent.size(),
                          s.rewardedEvents.onAdHiddenEvent.size(),
                          s.rewardedEvents.onAdRevenuePaidEvent.size(),
                          s.rewardedEvents.onAdReceivedRewardEvent.size(),
                          s.bannerEvents.onAdLoadedEvent.size(),
                          s.bannerEvents.onAdLoadFailedEvent.size(),
                          s.bannerEvents.onAdClickedEvent.size(),
                          s.bannerEvents.onAdRevenuePaidEvent.size(),
                          s.bannerEvents.onAdExpandedEvent.size(),
                          s.bannerEvents.onAdCollapsedEvent.size(),
                          s.interstitialEvents.onAdLoadedEvent.size(),
                          s.interstitialEvents.onAdLoadFailedEvent.size(),
                          s.interstitialEvents.onAdDisplayedEvent.size(),
                          s.interstitialEvents.onAdDisplayFailedEvent.size(),
                          s.interstitialEvents.onAdClickedEvent.size(),
                          s.interstitialEvents.onAdHiddenEvent.size(),
                          s.interstitialEvents.onAdRevenuePaidEvent.size()})
        EXPECT_EQ(n, 1u);
    EXPECT_EQ(s.appOpenEvents.onAdLoadFailedEvent.size(), 0u);
    EXPECT_EQ(s.appOpenEvents.onAdLoadedEvent.size(), 0u);
    EXPECT_EQ(s.mrecEvents.onAdLoadedEvent.size(), 0u); // only on request

    // The start-up sequence does not create this format; the explicit call both creates the ad and
    // subscribes its handlers.
    m.InitializeMRecAds();
    EXPECT_EQ(calls("create mrec"),
              (std::vector<std::string>{"create mrec unit=" + kUnits.mrec + " position=centered"}));
    EXPECT_EQ(s.mrecEvents.onAdRevenuePaidEvent.size(), 1u);
    EXPECT_EQ(s.mrecEvents.onAdCollapsedEvent.size(), 1u);
}

TEST_F(AdsManagerTest, SetsUpTheFormatsEvenWhenTheSdkReportsAFailedStart) {
    install();
    // Provided after install(), so these settings take the place of the good ones before the
    // manager is spawned. The unit ids stay the same, which keeps the later load requests
    // possible.
    engine.provide<eng::AdSettings>(
        std::make_shared<eng::AdSettings>(eng::AdSettings{"not-a-key", kUnits}));
    // Starts as true so that the check below also fails if the notification never arrives.
    bool reportedSuccess = true;
    sdk->onSdkInitializedEvent.subscribe(
        [&](const eng::SdkConfiguration& c) { reportedSuccess = c.isSuccessfullyInitialized; });
    started();
    EXPECT_FALSE(reportedSuccess);
    // The formats are requested although initialization reported failure: the manager does not
    // make its set-up depend on the result.
    EXPECT_EQ(calls("load interstitial").size(), 1u);
    EXPECT_EQ(calls("load rewarded").size(), 1u);
}

TEST_F(AdsManagerTest, RetriesWaitLongerPerFormatAndResetAfterASuccess) {
    auto c = baseConfig();
    auto& inter = c.of(AdFormat::Interstitial);
    inter.loadLatencySeconds = 0;
    // Seven failures are needed to see the cap: the waits double from 2 s to 64 s over the first
    // six, and the seventh is 64 s again. The fill, fail, fill that follows shows the wait
    // starting over at 2 s.
    inter.loadScript.assign(7, LoadOutcome::Fail);
    inter.loadScript.push_back(LoadOutcome::Fill);
    inter.loadScript.push_back(LoadOutcome::Fail);
    inter.loadScript.push_back(LoadOutcome::Fill);
    auto& rew = c.of(AdFormat::Rewarded);
    rew.loadLatencySeconds = 0;
    // A different number of failures from the interstitial's, so a counter shared between the two
    // formats would give wrong waits.
    rew.loadScript = {LoadOutcome::Fail, LoadOutcome::Fail, LoadOutcome::Fill};
    install(c);
    AdsManager& m = spawn();
    run(0.25);
    // Failures in game time, as the manager sees them.
    std::vector<double> interFailed, rewardedFailed;
    // Subscribed after one frame, before the SDK is ready and the first ad is requested, so no
    // failure is missed.
    sdk->interstitialEvents.onAdLoadFailedEvent.subscribe(
        [&](const std::string&, const eng::AdError&) { interFailed.push_back(now()); });
    sdk->rewardedEvents.onAdLoadFailedEvent.subscribe(
        [&](const std::string&, const eng::AdError&) { rewardedFailed.push_back(now()); });

    // The first retry stands still while the game is paused.
    runUntil([&] { return interFailed.size() == 1; });
    EXPECT_EQ(m.retryAttemptInter, 1);
    // With the time scale at 0, the 30 s of frames below are far longer than the 2 s wait, yet no
    // load may follow. Game time does not move either, so this wait still measures 2 s at the end.
    engine.setTimeScale(0);
    const auto loadsBefore = callTimes("load interstitial").size();
    run(30);
    EXPECT_EQ(callTimes("load interstitial").size(), loadsBefore);
    engine.setTimeScale(1);

    runUntil([&] { return interFailed.size() == 7; });
    // The counter goes on past the point where the wait stops growing: 7 failures, but a wait of
    // 64 s.
    EXPECT_EQ(m.retryAttemptInter, 7);
    runUntil([&] { return sdk->isInterstitialReady(kUnits.interstitial); });
    EXPECT_EQ(m.retryAttemptInter, 0);
    // This is the rewarded format's counter, back at 0 after its own third request was filled.
    EXPECT_EQ(m.retryAttempt, 0);
    m.ShowInterstitialAdIfReady(); // closing it asks for the next one, which fails
    runUntil([&] { return interFailed.size() == 8; });
    EXPECT_EQ(m.retryAttemptInter, 1);
    // Waits for the last fill so that the eighth failure has a later load request to be paired
    // with.
    runUntil([&] { return sdk->isInterstitialReady(kUnits.interstitial); });

    // Pairs each failure with the first load strictly after it, which relies on the load times
    // being in ascending order. With failures at 1 and 3 and loads at 1, 3 and 7, the result is 2
    // and 4. A failure with no later load adds nothing, so the list would come out too short.
    auto waits = [](const std::vector<double>& failed, const std::vector<double>& loads) {
        // Each failure is followed by the next load request; the wait is the gap.
        std::vector<double> out;
        for (double f : failed)
            for (double l : loads)
                if (l > f) {
                    out.push_back(l - f);
                    break;
                }
        return out;
    };
    // Exact comparison of doubles works because times advance in steps of 0.25, which binary
    // floating point holds without rounding.
    EXPECT_EQ(waits(interFailed, callTimes("load interstitial")),
              (std::vector<double>{2, 4, 8, 16, 32, 64, 64, 2}));
    EXPECT_EQ(waits(rewardedFailed, callTimes("load rewarded")), (std::vector<double>{2, 4}));
}

TEST_F(AdsManagerTest, AnInterstitialAtMostEveryTwelveSecondsOfGameTime) {
    auto c = baseConfig();
    // Short load and display times let the next ad be ready long before the 12 s are over, so a
    // refused show can be put down to the gate.
    c.of(AdFormat::Interstitial).loadLatencySeconds = 0.5;
    c.of(AdFormat::Interstitial).onScreenSeconds = 1;
    install(c);
    AdsManager& m = spawn();
    // One frame opens the gate, but the SDK is not ready and no ad has been requested.
    run(0.25);
    // Nothing ready yet: nothing shown, nothing loaded, the gate stays open.
    m.ShowInterstitialAdIfReady();
    EXPECT_TRUE(m.showAdInter);
    EXPECT_TRUE(calls("show interstitial").empty());
    // Asking for an ad that is not there does not trigger a load; that is left to the start-up
    // sequence.
    EXPECT_TRUE(calls("load interstitial").empty());

    run(2);
    ASSERT_TRUE(sdk->isInterstitialReady(kUnits.interstitial));
    // Taken before the show, as the window is measured from this moment.
    const double shownAt = now();
    m.ShowInterstitialAdIfReady();
    EXPECT_FALSE(m.showAdInter);
    EXPECT_EQ(calls("show interstitial").size(), 1u);

    // 5 s cover the 1 s on screen and the 0.5 s reload, but not the window.
    run(5);
    ASSERT_TRUE(sdk->isInterstitialReady(kUnits.interstitial)); // reloaded on close
    m.ShowInterstitialAdIfReady();
    EXPECT_EQ(calls("show interstitial").size(), 1u);

    // The pause menu freezes the window.
    engine.setTimeScale(0);
    // 30 s of frames would be enough to open a gate that ran on real time.
    run(30);
    EXPECT_FALSE(m.showAdInter);
    m.ShowInterstitialAdIfReady();
    EXPECT_EQ(calls("show interstitial").size(), 1u);
    engine.setTimeScale(1);

    // Game time is at shownAt + 5 here, as the pause added nothing, so this runs 6.75 s or 27
    // frames. It stops one frame short of the 12 s, and the next frame must open the gate.
    run(shownAt + 11.75 - now());
    EXPECT_FALSE(m.showAdInter);
    run(0.25);
    EXPECT_DOUBLE_EQ(now(), shownAt + 12);
    EXPECT_TRUE(m.showAdInter);
    m.ShowInterstitialAdIfReady();
    EXPECT_EQ(calls("show interstitial").size(), 2u);
}

TEST_F(AdsManagerTest, ARewardRunsEveryWaitingCallbackOnceInOrder) {
    auto c = baseConfig();
    // The slow load leaves time to press Continue while no ad is ready.
    c.of(AdFormat::Rewarded).loadLatencySeconds = 3;
    c.of(AdFormat::Rewarded).onScreenSeconds = 2;
    install(c);
    AdsManager& m = started();
    auto& level1 = *engine.createObject("Level1").addComponent<AdsTestListener>();
    auto& level2 = *engine.createObject("Level2").addComponent<AdsTestListener>();
    std::vector<std::string> order;

    // Continue pressed twice before any rewarded ad has loaded.
    m.event.add(level1, [&] { order.push_back("level1"); });
    // With no ad ready nothing is shown, but the callback stays in the list, so presses add up
    // until a reward comes.
    m.ShowRewardedAdifReady();
    m.event.add(level2, [&] { order.push_back("level2"); });
    m.ShowRewardedAdifReady();
    EXPECT_TRUE(calls("show rewarded").empty());
    EXPECT_EQ(m.event.size(), 2u);

    run(3.5);
    ASSERT_TRUE(sdk->isRewardedAdReady(kUnits.rewarded));
    // The entry of a destroyed owner must be skipped: its lambda would otherwise add "level2" to
    // the order.
    engine.destroy(level2.gameObject()); // that level was left
    // Added without an owner, so it is not tied to the life of any object.
    m.event.add([&] { order.push_back("free"); });
    m.event.add(level1, &AdsTestListener::Reward);
    m.ShowRewardedAdifReady();
    // Three presses in total, but the first two came before the ad had loaded and left no show
    // behind.
    EXPECT_EQ(calls("show rewarded").size(), 1u);
    run(3);

    EXPECT_EQ(order, (std::vector<std::string>{"level1", "free"}));
    EXPECT_EQ(level1.rewards, 1);
    // The reward clears the whole list, including the entry whose owner is gone.
    EXPECT_TRUE(m.event.empty());

    // The next reward finds no one waiting.
    run(4);
    ASSERT_TRUE(sdk->isRewardedAdReady(kUnits.rewarded));
    // A second ad is shown and rewarded with the list empty; the unchanged counts prove that the
    // earlier callbacks are not run again.
    m.ShowRewardedAdifReady();
    run(3);
    EXPECT_EQ(calls("show rewarded").size(), 2u);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(level1.rewards, 1);
}

// Runs the same body for both ways a rewarded ad can end without a reward.
class AdsManagerNoReward : public AdsManagerTest,
                           public ::testing::WithParamInterface<ShowOutcome> {};

TEST_P(AdsManagerNoReward, KeepsTheCallbacksAndLoadsTheNextAdAtOnce) {
    auto c = baseConfig();
    c.of(AdFormat::Rewarded).showScript = {GetParam()};
    install(c);
    AdsManager& m = started();
    run(1.5);
    ASSERT_TRUE(sdk->isRewardedAdReady(kUnits.rewarded));
    int called = 0;
    m.event.add([&] { ++called; });
    // Game time is not negative, so -1 marks that neither ending was seen.
    double endedAt = -1;
    // Closing early raises the hidden event and a failed display raises its own, so both are
    // watched and one body serves both cases.
    sdk->rewardedEvents.onAdHiddenEvent.subscribe(
        [&](const std::string&, const eng::AdInfo*) { endedAt = now(); });
    sdk->rewardedEvents.onAdDisplayFailedEvent.subscribe(
        [&](const std::string&, const eng::AdError&, const eng::AdInfo*) { endedAt = now(); });
    const auto loads = callTimes("load rewarded").size();
    m.ShowRewardedAdifReady();
    run(3);

    ASSERT_GE(endedAt, 0);
    EXPECT_EQ(called, 0);
    // The callback is still waiting, so a later ad can deliver the reward.
    EXPECT_EQ(m.event.size(), 1u);
    auto after = callTimes("load rewarded");
    ASSERT_EQ(after.size(), loads + 1);
    EXPECT_DOUBLE_EQ(after.back(), endedAt); // same handler, no delay
    // Neither ending counts as a failed load, so the retry counter stays at 0.
    EXPECT_EQ(m.retryAttempt, 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, AdsManagerNoReward,
                         ::testing::Values(ShowOutcome::CloseEarly, ShowOutcome::DisplayFail));

TEST_F(AdsManagerTest, AppOpenShowsOnReturnFromTheBackground) {
    auto c = baseConfig();
    // The start-up request takes the failure, and the request made on the first return takes the
    // fill.
    c.of(AdFormat::AppOpen).loadScript = {LoadOutcome::Fail, LoadOutcome::Fill};
    c.of(AdFormat::AppOpen).loadLatencySeconds = 0.5;
    c.of(AdFormat::AppOpen).onScreenSeconds = 2;
    install(c);
    started();
    // 10 s would be ample for a first retry after 2 s, as the other formats do it.
    run(10);
    // The start-up request failed and is not retried on its own.
    EXPECT_EQ(calls("load app-open").size(), 1u);

    engine.setApplicationPaused(true);
    run(1);
    EXPECT_EQ(calls("is-ready app-open").size(), 1u); // going away does nothing
    engine.setApplicationPaused(false);
    // No frame runs between the return and these checks, so the manager reacts within the call. It
    // finds no ad, requests one and shows nothing.
    EXPECT_EQ(calls("is-ready app-open").size(), 2u);
    EXPECT_EQ(calls("load app-open").size(), 2u);
    EXPECT_TRUE(calls("show app-open").empty());

    // Longer than the 0.5 s load, so the next return finds an ad ready.
    run(1);
    engine.setApplicationPaused(true);
    engine.setApplicationPaused(false);
    EXPECT_EQ(calls("show app-open").size(), 1u);
    EXPECT_TRUE(sdk->fullScreenAdShowing());
    // Outlasts the 2 s on screen. The third load comes from the dismissal, after one at start-up
    // and one on the first return.
    run(3);
    EXPECT_FALSE(sdk->fullScreenAdShowing());
    EXPECT_EQ(calls("load app-open").size(), 3u); // the next one, on dismissal
}

TEST_F(AdsManagerTest, RevenueGoesToBothAnalyticsSdks) {
    install();
    AdsManager& m = started();
    run(1.5);
    m.ShowInterstitialAdIfReady();
    run(0.5);

    using P = RecordedParam;
    ASSERT_EQ(primary->events.size(), 1u);
    EXPECT_EQ(primary->events[0].first, "ad_impression");
    // The order of the parameters counts, as vectors are compared; the loop further down also
    // relies on it when it picks index 2 for the unit name and 4 for the value.
    EXPECT_EQ(primary->events[0].second, (std::vector<P>{{"ad_platform", std::string("Quorrel")},
                                                         {"ad_source", std::string("Test Net")},
                                                         {"ad_unit_name", kUnits.interstitial},
                                                         {"ad_format", std::string("INTER")},
                                                         {"value", 0.0042},
                                                         {"currency", std::string("USD")}}));
    ASSERT_EQ(secondary->adEvents.size(), 1u);
    // The duration is 0 because 0.0042 loses its fraction when turned into an integer.
    EXPECT_EQ(secondary->adEvents[0], (AdEventCall{eng::AdAction::Undefined, eng::AdType::Undefined,
                                                   "Test Net", kUnits.interstitial, 0}));

    // The unit name comes from the record, the placement from the notification;
    // the duration is the revenue cut toward zero.
    struct Case {
        double revenue;
        std::int64_t duration;
    };
    // 3.75 gives 3 and 0.999 gives 0, where rounding to nearest would give 4 and 1.
    for (Case tc : {Case{3.75, 3}, Case{0.999, 0}, Case{12.0, 12}}) {
        eng::AdInfo info{"Other Net", "record-unit", "REWARDED", tc.revenue};
        // The handler is called directly with two different unit names, which shows where each one
        // ends up; a real show would carry the same unit in both.
        m.OnAdRevenuePaidEvent("notified-unit", &info);
        EXPECT_EQ(std::get<std::string>(primary->events.back().second[2].value), "record-unit");
        EXPECT_EQ(std::get<double>(primary->events.back().second[4].value), tc.revenue);
        EXPECT_EQ(secondary->adEvents.back(),
                  (AdEventCall{eng::AdAction::Undefined, eng::AdType::Undefined, "Other Net",
                               "notified-unit", tc.duration}));
    }
    const auto sent = primary->events.size();
    m.OnAdRevenuePaidEvent("notified-unit", nullptr); // no record: nothing to report
    EXPECT_EQ(primary->events.size(), sent);
    EXPECT_EQ(secondary->adEvents.size(), sent);
}

TEST_F(AdsManagerTest, ASecondManagerRemovesItsOwnObject) {
    install();
    AdsManager& first = started();
    // Gives the interstitial time to load for the show at the end of the test.
    run(1.5);
    // A waiting callback serves as a mark: if the second manager replaced or reset the first one's
    // state, the count would not be 1 at the end.
    first.event.add([] {});
    const auto pauseChecks = calls("is-ready app-open").size();

    spawn("Ads (reloaded scene)");
    engine.setApplicationPaused(true);
    engine.setApplicationPaused(false); // the copy is still there this frame
    // One new check, not two, so the copy does not react to the return even before it is removed.
    EXPECT_EQ(calls("is-ready app-open").size(), pauseChecks + 1);
    // Gives the copy the frames in which it could start the SDK a second time and in which its
    // object is removed.
    run(0.5);

    EXPECT_EQ(engine.find("Ads (reloaded scene)"), nullptr);
    EXPECT_EQ(AdsManager::instance.get(), &first);
    EXPECT_EQ(calls("initialize sdk").size(), 1u);
    EXPECT_EQ(first.event.size(), 1u);
    // Goes through the static instance to show that removing the copy has not cleared it and that
    // the first manager still works.
    AdsManager::instance->ShowInterstitialAdIfReady();
    EXPECT_EQ(calls("show interstitial").size(), 1u);
}

TEST_F(AdsManagerTest, HandlersRunOnTheMainThreadThoughRaisedOnTheSdks) {
    install();
    AdsManager& m = started();
    run(1.5);
    // A default-constructed id stands for no thread, so the last check also fails if the callback
    // was not run.
    std::thread::id rewardedOn;
    m.event.add([&] { rewardedOn = std::this_thread::get_id(); });
    m.ShowRewardedAdifReady();
    run(5);

    // Reads the trace directly, because calls() would drop this line as coming from another
    // thread. The notification is raised on the worker, yet the callback must run on the main
    // thread.
    auto raised = trace.ad("reward-received rewarded");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].thread, sdk->workerThreadId());
    EXPECT_NE(raised[0].thread, std::this_thread::get_id());
    EXPECT_EQ(rewardedOn, std::this_thread::get_id());
}

TEST_F(AdsManagerTest, WithoutAnSdkSaysSoOnceAndDoesNothing) {
    // Set up before the manager is spawned, so a message logged while it loads is counted as well.
    eng::Log::Capture log;
    AdsManager& m = spawn();
    run(1);
    // Both show methods and a return from the background are tried without an SDK; none of them
    // may log the error again.
    m.ShowInterstitialAdIfReady();
    m.ShowRewardedAdifReady();
    engine.setApplicationPaused(true);
    engine.setApplicationPaused(false);
    int errors = 0;
    for (auto& line : log.lines())
        if (line.find("AdsManager: no ad SDK is installed") != std::string::npos) ++errors;
    EXPECT_EQ(errors, 1);
    // The gate still opens on the first frame, and the show request that led to nothing does not
    // close it.
    EXPECT_TRUE(m.showAdInter);
}

} // namespace
