/*
 * Feeds numbered analytics events to two SDKs. onStart starts the secondary one and asks the
 * primary for a dependency check; LogEvent looks up a row of eventsData and sends it. A flag in
 * the shared state links the two: the check's continuation sets it and LogEvent reads it.
 */
#include "services/EventsCalling.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"

namespace game {

eng::Ref<EventsCalling> EventsCalling::instance;

void EventsCalling::onLoad() {
    if (instance) {
        engine().destroy(gameObject());
        return;
    }
    instance.reset(this);
    engine().dontDestroyOnLoad(gameObject());
}

void EventsCalling::onStart() {
    // Done before the primary lookup, so a missing primary SDK does not hold the secondary back.
    if (auto* secondary = engine().service<eng::SecondaryAnalytics>()) secondary->start();
    auto* primary = engine().service<eng::PrimaryAnalytics>();
    if (!primary) {
        eng::Log::error("EventsCalling: no primary analytics SDK is installed");
        return;
    }
    std::shared_ptr<CheckState> state = state_;
    primary->checkAndFixDependenciesAsync([state, primary](eng::DependencyStatus status) {
        if (status == eng::DependencyStatus::Available) {
            state->app = primary->defaultInstance();
            // Set after app and with release order, so a thread that reads true with acquire also
            // sees app.
            state->fbinitlized.store(true, std::memory_order_release);
        } else {
            eng::Log::error("Could not resolve all Corvane dependencies: " +
                            std::string(eng::dependencyStatusName(status)));
        }
    });
}

void EventsCalling::LogEvent(int eventNumber) {
    // A number outside the table is ignored; with three rows, 0 to 2 are valid.
    if (eventNumber < 0 || static_cast<std::size_t>(eventNumber) >= eventsData.size()) return;
    const EvnetsCallingData& row = eventsData[static_cast<std::size_t>(eventNumber)];
    // Events sent before the check has passed are not queued for the primary SDK; the secondary
    // does not wait for it.
    if (state_->fbinitlized.load(std::memory_order_acquire))
        if (auto* primary = engine().service<eng::PrimaryAnalytics>())
            primary->logEvent(row.eventName, row.eventIdName, row.eventIdNumner);
    if (auto* secondary = engine().service<eng::SecondaryAnalytics>())
        secondary->designEvent(row.eventName, static_cast<float>(row.eventIdNumner));
}

GAME_COMPONENT(EventsCalling) {
    t.field("eventsData", &EventsCalling::eventsData)
        .method("LogEvent", &EventsCalling::LogEvent)
        .method("GameProgression", &EventsCalling::GameProgression);
}

} // namespace game
