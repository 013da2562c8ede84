#include "platform/analytics/analytics.h"
#include "platform/core/log.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace eng;
using ::testing::HasSubstr;
using testing_support::TempDir;

namespace {
std::vector<nlohmann::ordered_json> lines(const std::filesystem::path& f) {
    std::istringstream in(testing_support::readFile(f));
    std::vector<nlohmann::ordered_json> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(nlohmann::ordered_json::parse(l));
    return out;
}
} // namespace

TEST(Analytics, PrimaryWritesEventsWithTypedParametersInOrder) {
    TempDir dir;
    PrimaryAnalyticsStandIn p(dir / "p.jsonl", {});
    p.logEvent("menu", "level", 7);
    p.logEvent(
        "ad_impression",
        {{"ad_platform", std::string("Quorrel")}, {"value", 0.0042}, {"n", std::int64_t{3}}});
    auto l = lines(dir / "p.jsonl");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]["params"]["level"], 7);
    EXPECT_EQ(l[1]["params"].dump(), R"({"ad_platform":"Quorrel","value":0.0042,"n":3})");
}

TEST(Analytics, CheckRunsOnceOnAWorkerThread) {
    TempDir dir;
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    {
        PrimaryAnalyticsStandIn p(dir / "p.jsonl", {DependencyStatus::UnavailableMissing, 0.01});
        p.checkAndFixDependenciesAsync([&](DependencyStatus s) {
            ranOn = std::this_thread::get_id();
            EXPECT_EQ(s, DependencyStatus::UnavailableMissing);
            ++calls;
        });
    } // the destructor waits for the check
    EXPECT_EQ(calls.load(), 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    for (auto [s, n] :
         {std::pair{DependencyStatus::Available, "Available"},
          std::pair{DependencyStatus::UnavailableUpdaterequired, "UnavailableUpdaterequired"}}) {
        EXPECT_EQ(dependencyStatusName(s), n);
        EXPECT_EQ(dependencyStatusFromName(n), s);
    }
    EXPECT_FALSE(dependencyStatusFromName("Maybe"));
}

TEST(Analytics, SecondaryDropsEventsBeforeStartAndWritesAfter) {
    TempDir dir;
    SecondaryAnalyticsStandIn s(dir / "s.jsonl", {});
    Log::Capture log;
    s.designEvent("early", 1.0f);
    EXPECT_EQ(log.lines().size(), 1u);
    s.start();
    s.designEvent("menu", 7.0f);
    s.adEvent(AdAction::Undefined, AdType::Undefined, "NetA", "abc", 0);
    auto l = lines(dir / "s.jsonl");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1]["name"], "menu");
    EXPECT_EQ(l[1]["value"], 7.0);
    EXPECT_EQ(l[2]["adSdkName"], "NetA");
    EXPECT_EQ(l[2]["duration"], 0);
}

TEST(Analytics, UnwritableFileIsReportedOnceAndEventsStillTraced) {
    std::vector<std::string> trace;
    Trace::enable(true);
    Trace::setSink([&](const std::string& l) { trace.push_back(l); });
    Log::Capture log;
    {
        PrimaryAnalyticsStandIn p("/nonexistent-dir/x/p.jsonl", {});
        p.logEvent("a", "b", 1);
        p.logEvent("a", "b", 2);
    }
    Trace::setSink(nullptr);
    Trace::enable(false);
    int errors = 0;
    for (auto& l : log.lines())
        errors += l.find("cannot write") != std::string::npos;
    EXPECT_EQ(errors, 1);
    EXPECT_THAT(trace.back(), HasSubstr("analytics primary event a {\"b\":2}"));
}
