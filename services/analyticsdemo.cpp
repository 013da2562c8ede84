// Drives the analytics demo scene: logs a few numbered events, then reloads
// its scene once, so the trace shows the front surviving the reload.
#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "services/EventsCalling.h"

namespace game {

class analyticsdemo : public eng::Component {
public:
    std::vector<int> events{1, 2, 3};
    float interval = 0.25f;
    float reloadAfter = 1.0f;

    void onStart() override {
        startCoroutine(run());
        if (reloads_ == 0) invoke("Reload", reloadAfter);
    }
    void Reload() {
        ++reloads_;
        engine().loadScene(engine().activeSceneName());
    }

private:
    eng::Task run() {
        for (int n : events) {
            co_await eng::WaitSeconds{interval};
            EventsCalling::instance->LogEvent(n);
        }
    }
    static inline int reloads_ = 0;
};

GAME_COMPONENT(analyticsdemo) {
    t.field("events", &analyticsdemo::events)
        .field("interval", &analyticsdemo::interval)
        .field("reloadAfter", &analyticsdemo::reloadAfter)
        .method("Reload", &analyticsdemo::Reload);
}

} // namespace game
