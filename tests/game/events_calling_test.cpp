/*
 * Drives the EventsCalling component inside a real engine, with both analytics SDKs replaced by
 * recorders. The fixture writes a Boot scene holding the component and three event rows, provides
 * the fakes, loads the scene and runs a frame so that the component starts. A test then ends the
 * dependency check when and how it likes, sends events by row index and looks at what the
 * recorders kept. The component is reached through a static instance shared by all tests, so the
 * fixture clears it before building a new engine.
 */
#include "platform/core/log.h"
#include "services/EventsCalling.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <thread>

using game::EventsCalling;
using ::testing::ElementsAre;

namespace {

// Records what reaches each SDK; the dependency check completes when the test says.
struct FakePrimary : eng::PrimaryAnalytics {
    // Stays empty until the component asks for the check; complete() calls it, so the check must
    // have been requested first.
    std::function<void(eng::DependencyStatus)> pending;
    eng::AnalyticsApp app{"app"};
    std::vector<std::string> events;
    void checkAndFixDependenciesAsync(std::function<void(eng::DependencyStatus)> c) override {
        pending = std::move(c);
    }
    eng::AnalyticsApp* defaultInstance() override { return &app; }
    void logEvent(std::string_view n, std::string_view p, int v) override {
        events.push_back(std::string(n) + " " + std::string(p) + "=" + std::to_string(v));
    }
    void logEvent(std::string_view n, const std::vector<eng::AnalyticsParameter>&) override {
        events.emplace_back(n);
    }
    // Completes the check on another thread, as the real SDK may.
    void complete(eng::DependencyStatus s) {
        // Joining at once means the callback has finished before the test goes on, so the captured
        // references stay valid and no waiting is needed.
        std::thread t([&] { pending(s); });
        t.join();
    }
};

struct FakeSecondary : eng::SecondaryAnalytics {
    int starts = 0;
    std::vector<std::string> events;
    void start() override { ++starts; }
    void designEvent(std::string_view n, float v) override {
        // std::to_string writes a float with six decimals, so the id 7 is recorded as "menu
        // 7.000000" here but as "item=7" by the integer call above.
        events.push_back(std::string(n) + " " + std::to_string(v));
    }
    void adEvent(eng::AdAction, eng::AdType, std::string_view, std::string_view,
                 std::int64_t) override {}
};

class Front : public ::testing::Test {
protected:
    // Declared before the engine and so destroyed after it: the scene files outlast the engine
    // that loads them.
    testing_support::TempDir dir;
    std::unique_ptr<eng::Engine> engine;
    std::shared_ptr<FakePrimary> primary = std::make_shared<FakePrimary>();
    std::shared_ptr<FakeSecondary> secondary = std::make_shared<FakeSecondary>();

    void SetUp() override {
        EventsCalling::instance.reset();
        // LogEvent takes the index of a row, not its id: LogEvent(1) picks "menu" and sends 7.
        testing_support::writeFile(dir / "Boot.json",
                                   R"({"objects": [{"name": "Services", "components": [
            {"type": "EventsCalling", "eventsData": [
                {"eventName": "zero", "eventIdName": "id", "eventIdNumner": 0},
                {"eventName": "menu", "eventIdName": "item", "eventIdNumner": 7},
                {"eventName": "career", "eventIdName": "mode", "eventIdNumner": 2}]}]}]})");
        testing_support::writeFile(dir / "Other.json", R"({"objects": []})");
        eng::Project p;
        p.scenesDir = dir.path();
        p.buildList = {"Boot", "Other"};
        engine = std::make_unique<eng::Engine>(p);
        engine->provide<eng::PrimaryAnalytics>(primary);
        engine->provide<eng::SecondaryAnalytics>(secondary);
        engine->loadSceneNow("Boot");
        engine->runFrame(0.01f); // starts the front
    }
};

} // namespace

TEST_F(Front, EventsBeforeTheCheckReachOnlyTheSecondarySdk) {
    EXPECT_EQ(secondary->starts, 1);
    ASSERT_TRUE(primary->pending);
    EventsCalling::instance->LogEvent(1);
    primary->complete(eng::DependencyStatus::Available);
    EventsCalling::instance->LogEvent(1);
    // The event sent before the check ended is dropped for this SDK, not queued: two calls leave
    // one entry here and two in the other recorder.
    EXPECT_THAT(primary->events, ElementsAre("menu item=7"));
    EXPECT_THAT(secondary->events, ElementsAre("menu 7.000000", "menu 7.000000"));
}

TEST_F(Front, FailedCheckLogsOneLineAndKeepsThePrimaryOut) {
    eng::Log::Capture log;
    primary->complete(eng::DependencyStatus::UnavailableMissing);
    EventsCalling::instance->LogEvent(2);
    EXPECT_THAT(log.lines(),
                ElementsAre("Could not resolve all Corvane dependencies: UnavailableMissing"));
    EXPECT_TRUE(primary->events.empty());
    EXPECT_THAT(secondary->events, ElementsAre("career 2.000000"));
}

TEST_F(Front, EventNumbersWithoutARowSendNothing) {
    primary->complete(eng::DependencyStatus::Available);
    // The rows are 0 to 2, so 3 is the first index past the end. The check has completed, so an
    // empty primary list cannot be put down to a pending one.
    for (int n : {3, -1, 1000})
        EventsCalling::instance->LogEvent(n);
    EXPECT_TRUE(primary->events.empty());
    EXPECT_TRUE(secondary->events.empty());
}

TEST_F(Front, SurvivesLoadsAndASecondFrontRemovesItself) {
    EventsCalling* first = EventsCalling::instance.get();
    primary->complete(eng::DependencyStatus::Available);
    // Other has no Services object, so the component must outlive its own scene. Boot then brings
    // a second one, which needs the frame below to start and remove itself.
    engine->loadSceneNow("Other");
    engine->loadSceneNow("Boot");
    engine->runFrame(0.01f);
    EXPECT_EQ(EventsCalling::instance.get(), first);
    int fronts = 0;
    for (auto& r : engine->roots())
        fronts += r->getComponent<EventsCalling>() != nullptr;
    EXPECT_EQ(fronts, 1);
    EXPECT_EQ(secondary->starts, 1); // the check and start ran once
    EventsCalling::instance->LogEvent(1);
    EXPECT_THAT(primary->events, ElementsAre("menu item=7"));
}
