#pragma once
// The analytics front for menu events: one live instance that survives scene
// loads, starts both analytics SDKs and sends numbered rows of its event table.
#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"

#include <atomic>
#include <memory>

namespace game {

struct EvnetsCallingData {
    std::string eventName;
    std::string eventIdName;
    int eventIdNumner = 0;
    static void describe(eng::RecordFields<EvnetsCallingData>& r) {
        r.field("eventName", &EvnetsCallingData::eventName)
            .field("eventIdName", &EvnetsCallingData::eventIdName)
            .field("eventIdNumner", &EvnetsCallingData::eventIdNumner);
    }
};

class EventsCalling : public eng::Component {
public:
    static eng::Ref<EventsCalling> instance;

    std::vector<EvnetsCallingData> eventsData;

    void onLoad() override;
    void onStart() override;

    // Sends row `eventNumber` to both SDKs (the primary only once its check passed).
    void LogEvent(int eventNumber);
    void GameProgression() {}

    bool initialised() const { return state_->fbinitlized.load(std::memory_order_acquire); }

private:
    // Shared with the dependency check's continuation, which may outlive this
    // component on the SDK's worker thread.
    struct CheckState {
        eng::AnalyticsApp* app = nullptr;
        std::atomic<bool> fbinitlized{false};
    };
    std::shared_ptr<CheckState> state_ = std::make_shared<CheckState>();
};

} // namespace game
