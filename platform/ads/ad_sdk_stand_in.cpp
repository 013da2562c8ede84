/*
 * Simulates an advertising SDK inside the game: requests change per-format slots at once, while
 * their results arrive later as notifications. Each result enters a time-ordered queue with its
 * trace text and callback. At the end of a frame the clock system lets a worker thread take out
 * what is due, trace it and post it to the engine, so handlers and slot changes run in posted
 * callbacks rather than on the worker. The mutex guards the queue and the counters the two threads
 * share. Loads and views are refused until the initialisation callback has run.
 */
#include "platform/ads/ad_sdk_stand_in.h"

#include "platform/core/engine.h"
#include "platform/core/enum_text.h"
#include "platform/core/log.h"

#include <cstdio>

namespace eng {

namespace {

// Tolerance in seconds for rounding in summed times: 0.1 + 0.2 gives 0.30000000000000004, which
// must still count as due when the clock reads 0.3.
constexpr double kEpsilon = 1e-9;

// These codes go to subscribers in AdInfo::adFormat; the trace uses the separate names of
// adFormatTraceName, such as "interstitial" for "INTER".
const char* formatCode(AdFormat f) {
    static constexpr std::pair<AdFormat, const char*> kCodes[] = {
        {AdFormat::Banner, "BANNER"},      {AdFormat::MRec, "MREC"},
        {AdFormat::Interstitial, "INTER"}, {AdFormat::Rewarded, "REWARDED"},
        {AdFormat::AppOpen, "APPOPEN"},
    };
    return enumText(kCodes, f, "?");
}

const char* positionName(AdViewPosition p) {
    using P = AdViewPosition;
    static constexpr std::pair<AdViewPosition, const char*> kNames[] = {
        {P::TopLeft, "top-left"},         {P::TopCenter, "top-center"},
        {P::TopRight, "top-right"},       {P::CenterLeft, "center-left"},
        {P::Centered, "centered"},        {P::CenterRight, "center-right"},
        {P::BottomLeft, "bottom-left"},   {P::BottomCenter, "bottom-center"},
        {P::BottomRight, "bottom-right"},
    };
    return enumText(kNames, p, "?");
}

std::string unitDetail(const std::string& id) {
    return "unit=" + id;
}

// Six significant digits keep trace lines short: 0.0123456789 is written as 0.0123457. Subscribers
// still receive the full double.
std::string infoDetail(const AdInfo& info) {
    char revenue[32];
    std::snprintf(revenue, sizeof revenue, "%.6g", info.revenue);
    return "unit=" + info.adUnitIdentifier + " network=\"" + info.networkName +
           "\" revenue=" + revenue;
}

std::string errorDetail(const std::string& id, const AdError& e) {
    return "unit=" + id + " code=" + std::to_string(e.code) + " \"" + e.message + "\"";
}

// Keeps the worker's handle usable from the clock system after the stand-in
// has gone.
class AdSdkClock : public EngineSystem {
public:
    AdSdkClock(Engine& engine, std::weak_ptr<AdSdkStandIn> sdk)
        : engine_(engine), sdk_(std::move(sdk)) {}
    ~AdSdkClock() override {
        if (auto s = sdk_.lock()) s->shutdown();
    }
    // Due times are measured in unscaledTime, so an ad can close only if that clock keeps moving
    // while game time is held. The showing flag is passed every frame, false included, which
    // releases the hold after the hidden callback has run.
    void endOfFrame() override {
        auto s = sdk_.lock();
        if (!s) return;
        s->advanceTo(engine_.time().unscaledTime);
        if (s->config().holdGameTimeWhileShowing) engine_.holdGameTime(s->fullScreenAdShowing());
    }

private:
    Engine& engine_;
    std::weak_ptr<AdSdkStandIn> sdk_;
};

} // namespace

const char* adFormatTraceName(AdFormat f) {
    static constexpr std::pair<AdFormat, const char*> kNames[] = {
        {AdFormat::Banner, "banner"},
        {AdFormat::MRec, "mrec"},
        {AdFormat::Interstitial, "interstitial"},
        {AdFormat::Rewarded, "rewarded"},
        {AdFormat::AppOpen, "app-open"},
    };
    return enumText(kNames, f, "?");
}

// Accepts exactly 86 ASCII letters, digits or hyphens; an empty key or one with an underscore
// fails.
bool isValidSdkKey(const std::string& key) {
    if (key.size() != 86) return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-'))
            return false;
    return true;
}

// Accepts exactly 16 lower-case hexadecimal digits; an upper-case "A" is refused.
bool isValidAdUnitId(const std::string& id) {
    if (id.size() != 16) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The clock needs a weak handle to an object already held by a shared_ptr, so it is added after
// construction. An object constructed directly gets no clock, and frames would not advance its
// queue.
std::shared_ptr<AdSdkStandIn> AdSdkStandIn::create(Engine& engine, AdSdkStandInConfig config) {
    auto sdk = std::make_shared<AdSdkStandIn>(engine, std::move(config));
    engine.addSystem(std::make_unique<AdSdkClock>(engine, sdk));
    return sdk;
}

// Seeding from the configuration makes the same sequence of calls draw the same outcomes again.
AdSdkStandIn::AdSdkStandIn(Engine& engine, AdSdkStandInConfig config)
    : engine_(engine), config_(std::move(config)), random_(config_.seed) {
    slot(AdFormat::Banner).unitId = config_.units.banner;
    slot(AdFormat::MRec).unitId = config_.units.mrec;
    slot(AdFormat::Interstitial).unitId = config_.units.interstitial;
    slot(AdFormat::Rewarded).unitId = config_.units.rewarded;
    slot(AdFormat::AppOpen).unitId = config_.units.appOpen;
    slot(AdFormat::MRec).view.position = AdViewPosition::Centered;
    // Started last, once the slots are filled and the members the loop uses exist.
    worker_ = std::thread([this] { workerLoop(); });
}

AdSdkStandIn::~AdSdkStandIn() {
    shutdown();
}

// Can be called repeatedly: the clock system and the destructor both do so, and joinable() skips
// the second join. Notifications still queued are dropped. It must not run on the worker, which
// cannot join itself.
void AdSdkStandIn::shutdown() {
    {
        // Setting the flag under the mutex prevents a waiter from testing its condition, missing
        // the change and then sleeping through the wake-up. The lock ends before the join because
        // the worker needs it to leave.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    done_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// ---------------------------------------------------------------- clock and worker

void AdSdkStandIn::schedule(double delay, std::string trace, std::function<void()> deliver) {
    // At time 12.0 a delay of 0.5 falls due at 12.5, and a negative delay at 12.0. seq_ records
    // which of two entries with equal due times was scheduled first.
    const double now = engine_.time().unscaledTime;
    std::lock_guard lock(mutex_);
    queue_.push({now + (delay > 0 ? delay : 0), seq_++, std::move(trace), std::move(deliver)});
}

double AdSdkStandIn::clock() const {
    return engine_.time().unscaledTime;
}

// Blocks until the worker has posted everything due, so the frame in which a notification is
// posted does not depend on thread timing. The limit never moves back, and with nothing due the
// worker is not woken.
void AdSdkStandIn::advanceTo(double unscaledTime) {
    std::unique_lock lock(mutex_);
    if (unscaledTime > raiseUpTo_) raiseUpTo_ = unscaledTime;
    if (stopping_ || queue_.empty() || queue_.top().due > raiseUpTo_ + kEpsilon) return;
    const std::uint64_t ticket = ++requested_;
    wake_.notify_one();
    // Waiting releases the mutex so the worker can drain the queue. Testing stopping_ matters
    // because a worker that has left will never raise completed_.
    done_.wait(lock, [&] { return completed_ >= ticket || stopping_; });
}

void AdSdkStandIn::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Comparing counters instead of relying on the signal means a request made before the
        // worker starts waiting is still seen.
        wake_.wait(lock, [&] { return stopping_ || completed_ < requested_; });
        if (stopping_) return;
        while (!queue_.empty() && queue_.top().due <= raiseUpTo_ + kEpsilon) {
            // Copied because top() gives a const reference that pop() would invalidate.
            Pending p = queue_.top();
            queue_.pop();
            // Traced before posting, so the notification's line precedes whatever its handlers
            // trace.
            Trace::emit("ad", p.trace);
            std::weak_ptr<char> alive = alive_;
            engine_.post([alive, deliver = std::move(p.deliver)] {
                if (alive.lock()) deliver();
            });
        }
        // The mutex was held throughout the drain, so this answers every request made so far.
        // Anything a callback schedules, even with delay 0, waits for a later advanceTo.
        completed_ = requested_;
        done_.notify_all();
    }
}

// ---------------------------------------------------------------- helpers

void AdSdkStandIn::call(AdFormat f, const std::string& what, const std::string& details) {
    Trace::emit("ad", what + " " + adFormatTraceName(f) + (details.empty() ? "" : " " + details));
}

AdInfo AdSdkStandIn::infoFor(AdFormat f) const {
    const AdFormatBehaviour& b = config_.of(f);
    return AdInfo{b.networkName, slot(f).unitId, formatCode(f), b.revenue};
}

bool AdSdkStandIn::chance(double rate) {
    // Always draw, so a rate of 0 or 1 keeps later draws where they would be.
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    // u lies in [0, 1), so the strict comparison makes rate 0 never succeed and rate 1 always
    // succeed.
    return u < rate;
}

// Scripted outcomes come first and use no random draw. With the script Fail, Fill, the first load
// fails, the second fills and the third depends on fillRate.
LoadOutcome AdSdkStandIn::nextLoadOutcome(AdFormat f) {
    Slot& s = slot(f);
    const auto& script = config_.of(f).loadScript;
    if (s.loadScriptPos < script.size()) return script[s.loadScriptPos++];
    return chance(config_.of(f).fillRate) ? LoadOutcome::Fill : LoadOutcome::Fail;
}

// After the script, completion is drawn only if display succeeds. With displayFailRate 0.1 and
// completionRate 0.5, about 10% fail, 45% complete and 45% close early.
ShowOutcome AdSdkStandIn::nextShowOutcome(AdFormat f) {
    Slot& s = slot(f);
    const AdFormatBehaviour& b = config_.of(f);
    if (s.showScriptPos < b.showScript.size()) return b.showScript[s.showScriptPos++];
    if (chance(b.displayFailRate)) return ShowOutcome::DisplayFail;
    return chance(b.completionRate) ? ShowOutcome::Complete : ShowOutcome::CloseEarly;
}

// The read position stays where it is: used entries are not replayed, and a script that had run
// out resumes with the new ones.
void AdSdkStandIn::appendLoadScript(AdFormat f, const std::vector<LoadOutcome>& outcomes) {
    auto& script = config_.of(f).loadScript;
    script.insert(script.end(), outcomes.begin(), outcomes.end());
}

void AdSdkStandIn::appendShowScript(AdFormat f, const std::vector<ShowOutcome>& outcomes) {
    auto& script = config_.of(f).showScript;
    script.insert(script.end(), outcomes.begin(), outcomes.end());
}

// Any format other than the first two gets the interstitial events, so banner and MREC must be
// handled by viewEvents instead.
FullScreenAdEvents& AdSdkStandIn::fullScreenEvents(AdFormat f) {
    if (f == AdFormat::Rewarded) return rewardedEvents;
    if (f == AdFormat::AppOpen) return appOpenEvents;
    return interstitialEvents;
}

// At most one slot can be showing, because show() refuses while another ad is up; the search order
// therefore does not matter.
std::optional<AdFormat> AdSdkStandIn::fullScreenFormat() const {
    for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::AppOpen})
        if (slot(f).showing) return f;
    return std::nullopt;
}

double AdSdkStandIn::fullScreenSecondsLeft() const {
    std::optional<AdFormat> f = fullScreenFormat();
    // The closing time can pass before the hidden callback runs: closesAt 35.0 at clock 35.1 gives
    // 0, not -0.1.
    return f ? std::max(0.0, slot(*f).closesAt - clock()) : 0.0;
}

bool AdSdkStandIn::fullScreenAdShowing() const {
    return slot(AdFormat::Interstitial).showing || slot(AdFormat::Rewarded).showing ||
           slot(AdFormat::AppOpen).showing;
}

// ---------------------------------------------------------------- start-up

void AdSdkStandIn::setSdkKey(const std::string& key) {
    // A rejected key raises no error here; the verdict reaches subscribers through the
    // initialisation notification.
    keyValid_ = isValidSdkKey(key);
    Trace::emit("ad", "set-key sdk " + std::string(keyValid_ ? "accepted" : "rejected") + " (" +
                          std::to_string(key.size()) + " characters, hidden)");
}

void AdSdkStandIn::initializeSdk() {
    if (initStarted_) {
        Trace::emit("ad", "initialize sdk ignored: already started");
        return;
    }
    initStarted_ = true;
    Trace::emit("ad", "initialize sdk");
    // The key's verdict is copied now, so setSdkKey must come first; a key set later does not
    // change this notification.
    SdkConfiguration cfg{keyValid_, config_.countryCode};
    schedule(config_.initLatencySeconds,
             std::string("sdk-initialized sdk success=") +
                 (cfg.isSuccessfullyInitialized ? "true" : "false"),
             [this, cfg] {
                 // Set before raising, so a handler can create views and load ads straight away.
                 initialized_ = true;
                 onSdkInitializedEvent.raise(cfg);
             });
}

// ---------------------------------------------------------------- full-screen formats

void AdSdkStandIn::load(AdFormat f, const std::string& id) {
    // Each accepted or refused request is answered through a later notification, never from inside
    // this call. A repeat while loading gets no answer of its own, as the pending result serves
    // both.
    Slot& s = slot(f);
    FullScreenAdEvents& ev = fullScreenEvents(f);
    auto fail = [&](AdError e, const char* why) {
        call(f, "load", unitDetail(id) + " refused: " + why);
        // The id and error are copied because the caller's may be gone by delivery. The event
        // reference stays good because the worker's life token guards the callback.
        schedule(0, "load-failed " + std::string(adFormatTraceName(f)) + " " + errorDetail(id, e),
                 [&ev, id, e] { ev.onAdLoadFailedEvent.raise(id, e); });
    };
    if (!initialized_)
        return fail({ad_error::kNotInitialized, "SDK not initialised"}, "not initialised");
    if (!knownUnit(f, id))
        return fail({ad_error::kUnknownAdUnit, "Unknown ad unit"}, "unknown unit");
    if (s.loading) {
        call(f, "load", unitDetail(id) + " ignored: already loading");
        return;
    }
    if (s.ready) {
        // Already holds an ad: say so again.
        call(f, "load", unitDetail(id) + " already loaded");
        AdInfo info = infoFor(f);
        schedule(0, "loaded " + std::string(adFormatTraceName(f)) + " " + infoDetail(info),
                 [&ev, id, info] { ev.onAdLoadedEvent.raise(id, &info); });
        return;
    }
    call(f, "load", unitDetail(id));
    s.loading = true;
    // Drawn at the request rather than at delivery, so call order alone decides which random
    // number a load gets, and the trace text can be built now.
    const LoadOutcome outcome = nextLoadOutcome(f);
    const double latency = config_.of(f).loadLatencySeconds;
    if (outcome == LoadOutcome::Fill) {
        AdInfo info = infoFor(f);
        schedule(latency, "loaded " + std::string(adFormatTraceName(f)) + " " + infoDetail(info),
                 [this, f, &ev, id, info] {
                     // The flags change before the event is raised, so a handler may show the ad
                     // at once; likewise, a failure handler may immediately load again.
                     slot(f).loading = false;
                     slot(f).ready = true;
                     ev.onAdLoadedEvent.raise(id, &info);
                 });
    } else {
        AdError e{ad_error::kNoFill, "No fill"};
        schedule(latency,
                 "load-failed " + std::string(adFormatTraceName(f)) + " " + errorDetail(id, e),
                 [this, f, &ev, id, e] {
                     slot(f).loading = false;
                     ev.onAdLoadFailedEvent.raise(id, e);
                 });
    }
}

// Turns true only when the loaded callback has run, not when the load falls due. Every query is
// traced.
bool AdSdkStandIn::isReady(AdFormat f, const std::string& id) {
    bool ready = initialized_ && knownUnit(f, id) && slot(f).ready;
    call(f, "is-ready", unitDetail(id) + (ready ? " yes" : " no"));
    return ready;
}

void AdSdkStandIn::show(AdFormat f, const std::string& id) {
    Slot& s = slot(f);
    FullScreenAdEvents& ev = fullScreenEvents(f);
    const std::string name = adFormatTraceName(f);
    auto displayFailed = [&](AdError e, bool withInfo) {
        std::optional<AdInfo> info;
        // Handlers get ad details only when an ad was loaded; otherwise the pointer is null. It
        // points into the callback's own copy, so it must not be kept after the handler returns.
        if (withInfo) info = infoFor(f);
        schedule(0, "display-failed " + name + " " + errorDetail(id, e), [&ev, id, e, info] {
            ev.onAdDisplayFailedEvent.raise(id, e, info ? &*info : nullptr);
        });
    };
    if (!initialized_ || !knownUnit(f, id)) {
        call(f, "show", unitDetail(id) + " refused: unknown unit");
        return displayFailed({ad_error::kUnknownAdUnit, "Unknown ad unit"}, false);
    }
    if (!s.ready) {
        call(f, "show", unitDetail(id) + " refused: no ad ready");
        return displayFailed({ad_error::kNotReady, "No ad ready"}, false);
    }
    // Tested before the ready flag is cleared, so the refused ad stays loaded and can be shown
    // later.
    if (fullScreenAdShowing()) {
        call(f, "show", unitDetail(id) + " refused: another ad is on screen");
        return displayFailed({ad_error::kAlreadyShowing, "Another ad is showing"}, true);
    }
    s.ready = false; // the loaded ad is used up whatever happens next
    const ShowOutcome outcome = nextShowOutcome(f);
    if (outcome == ShowOutcome::DisplayFail) {
        call(f, "show", unitDetail(id));
        return displayFailed({ad_error::kDisplayFailed, "Display failed"}, true);
    }
    call(f, "show", unitDetail(id));
    // Set now rather than with the displayed notification, so a second show in the same frame is
    // refused.
    s.showing = true;
    AdInfo info = infoFor(f);
    schedule(0, "displayed " + name + " " + infoDetail(info),
             [&ev, id, info] { ev.onAdDisplayedEvent.raise(id, &info); });
    schedule(0, "revenue-paid " + name + " " + infoDetail(info),
             [&ev, id, info] { ev.onAdRevenuePaidEvent.raise(id, &info); });
    const AdFormatBehaviour& b = config_.of(f);
    const bool complete = outcome == ShowOutcome::Complete;
    const double onScreen = complete ? b.onScreenSeconds : b.closeEarlyAfterSeconds;
    // Shown at 100 with 30 seconds on screen, the ad closes at 130; a negative duration closes it
    // at once.
    s.closesAt = clock() + std::max(0.0, onScreen);
    // Only a completed view earns the reward. It is scheduled before "hidden" with the same delay
    // and so has the lower sequence number.
    if (f == AdFormat::Rewarded && complete) {
        AdReward reward{"coins", 1};
        schedule(onScreen, "reward-received rewarded " + infoDetail(info),
                 [this, id, reward, info] {
                     rewardedEvents.onAdReceivedRewardEvent.raise(id, reward, &info);
                 });
    }
    schedule(onScreen,
             "hidden " + name + " " + infoDetail(info) + (complete ? "" : " closed-early"),
             [this, f, &ev, id, info] {
                 // Cleared before raising, so a hidden handler can show the next ad directly.
                 slot(f).showing = false;
                 ev.onAdHiddenEvent.raise(id, &info);
             });
}

// ---------------------------------------------------------------- banner and MREC

void AdSdkStandIn::createBanner(const std::string& id, AdViewPosition position) {
    createView(AdFormat::Banner, id, position);
}
void AdSdkStandIn::createMRec(const std::string& id, AdViewPosition position) {
    createView(AdFormat::MRec, id, position);
}
void AdSdkStandIn::showBanner(const std::string& id) {
    setViewVisible(AdFormat::Banner, id, true);
}
void AdSdkStandIn::hideBanner(const std::string& id) {
    setViewVisible(AdFormat::Banner, id, false);
}
void AdSdkStandIn::showMRec(const std::string& id) {
    setViewVisible(AdFormat::MRec, id, true);
}
void AdSdkStandIn::hideMRec(const std::string& id) {
    setViewVisible(AdFormat::MRec, id, false);
}

// The view need not exist yet: createView leaves the background alone, so a colour set beforehand
// is kept.
void AdSdkStandIn::setBannerBackgroundColor(const std::string& id, Color c) {
    char rgba[96];
    std::snprintf(rgba, sizeof rgba, " color=%g,%g,%g,%g", c.r, c.g, c.b, c.a);
    if (!knownUnit(AdFormat::Banner, id)) {
        call(AdFormat::Banner, "set-background", unitDetail(id) + " refused: unknown unit");
        return;
    }
    call(AdFormat::Banner, "set-background", unitDetail(id) + rgba);
    slot(AdFormat::Banner).view.background = c;
}

void AdSdkStandIn::createView(AdFormat f, const std::string& id, AdViewPosition position) {
    AdViewEvents& ev = viewEvents(f);
    const std::string where = std::string(" position=") + positionName(position);
    if (!initialized_ || !knownUnit(f, id)) {
        AdError e = initialized_ ? AdError{ad_error::kUnknownAdUnit, "Unknown ad unit"}
                                 : AdError{ad_error::kNotInitialized, "SDK not initialised"};
        call(f, "create", unitDetail(id) + where + " refused: " + e.message);
        schedule(0, "load-failed " + std::string(adFormatTraceName(f)) + " " + errorDetail(id, e),
                 [&ev, id, e] { ev.onAdLoadFailedEvent.raise(id, e); });
        return;
    }
    call(f, "create", unitDetail(id) + where);
    Slot& s = slot(f);
    // Retires callbacks still pending for the previous view. Visibility is not reset, so a view
    // re-created while shown stays shown.
    ++s.generation;
    s.view.created = true;
    s.view.loaded = false;
    s.view.position = position;
    loadView(f, config_.of(f).loadLatencySeconds);
}

// Views load themselves: at creation and, when refreshing, again after each result.
void AdSdkStandIn::loadView(AdFormat f, double delay) {
    Slot& s = slot(f);
    AdViewEvents& ev = viewEvents(f);
    const std::string id = s.unitId;
    const std::uint64_t gen = s.generation;
    const LoadOutcome outcome = nextLoadOutcome(f);
    AdInfo info = infoFor(f);
    AdError e{ad_error::kNoFill, "No fill"};
    const bool fill = outcome == LoadOutcome::Fill;
    std::string trace =
        fill ? "loaded " + std::string(adFormatTraceName(f)) + " " + infoDetail(info)
             : "load-failed " + std::string(adFormatTraceName(f)) + " " + errorDetail(id, e);
    schedule(delay, std::move(trace), [this, f, &ev, id, gen, fill, info, e] {
        Slot& now = slot(f);
        // Returning before the refresh step ends the old chain; otherwise each re-creation would
        // add another series of loads.
        if (now.generation != gen) return; // re-created meanwhile
        if (fill) {
            now.view.loaded = true;
            ev.onAdLoadedEvent.raise(id, &info);
            // Every fill that arrives while the view is visible counts as a new paid impression.
            // After a failed refresh the loaded flag keeps its earlier value.
            if (now.view.visible) impression(f);
        } else {
            ev.onAdLoadFailedEvent.raise(id, e);
        }
        // The delay counts from when this callback runs. With latency 1 and refresh 30, results
        // come at about 1, 31 and 61 seconds; zero or less stops after one.
        if (config_.of(f).refreshSeconds > 0) loadView(f, config_.of(f).refreshSeconds);
    });
}

void AdSdkStandIn::setViewVisible(AdFormat f, const std::string& id, bool visible) {
    const char* what = visible ? "show" : "hide";
    Slot& s = slot(f);
    if (!knownUnit(f, id) || !s.view.created) {
        call(f, what, unitDetail(id) + " ignored: not created");
        return;
    }
    call(f, what, unitDetail(id));
    const bool wasVisible = s.view.visible;
    s.view.visible = visible;
    // Showing a visible view again pays nothing, while hiding and showing it pays again. If no ad
    // is loaded yet, loadView reports the impression on arrival.
    if (visible && !wasVisible && s.view.loaded) impression(f);
}

void AdSdkStandIn::impression(AdFormat f) {
    AdViewEvents& ev = viewEvents(f);
    AdInfo info = infoFor(f);
    std::string id = slot(f).unitId;
    schedule(0, "revenue-paid " + std::string(adFormatTraceName(f)) + " " + infoDetail(info),
             [&ev, id, info] { ev.onAdRevenuePaidEvent.raise(id, &info); });
}

// A click needs something on screen: a view both visible and loaded, or a full-screen ad whose
// showing flag is set.
void AdSdkStandIn::simulateClick(AdFormat f) {
    Slot& s = slot(f);
    AdInfo info = infoFor(f);
    const std::string name = adFormatTraceName(f);
    const std::string id = s.unitId;
    if (f == AdFormat::Banner || f == AdFormat::MRec) {
        if (!s.view.visible || !s.view.loaded) {
            call(f, "click", "ignored: nothing on screen");
            return;
        }
        call(f, "click", unitDetail(id));
        AdViewEvents& ev = viewEvents(f);
        // All three share delay 0, so the order of these calls is what places clicked before
        // expanded and collapsed.
        schedule(0, "clicked " + name + " " + infoDetail(info),
                 [&ev, id, info] { ev.onAdClickedEvent.raise(id, &info); });
        schedule(0, "expanded " + name + " " + infoDetail(info),
                 [&ev, id, info] { ev.onAdExpandedEvent.raise(id, &info); });
        schedule(0, "collapsed " + name + " " + infoDetail(info),
                 [&ev, id, info] { ev.onAdCollapsedEvent.raise(id, &info); });
        return;
    }
    if (!s.showing) {
        call(f, "click", "ignored: nothing on screen");
        return;
    }
    call(f, "click", unitDetail(id));
    FullScreenAdEvents& ev = fullScreenEvents(f);
    schedule(0, "clicked " + name + " " + infoDetail(info),
             [&ev, id, info] { ev.onAdClickedEvent.raise(id, &info); });
}

} // namespace eng
