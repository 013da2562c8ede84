#include "platform/analytics/analytics.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <sstream>

using namespace eng;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::TempDir;

namespace {

// The newline is stripped from each entry, and an empty text gives an empty list rather than one
// empty line.
std::vector<std::string> fileLines(const std::filesystem::path& f) {
    std::istringstream in(testing_support::readFile(f));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Collects the details of "analytics" trace lines while it lives.
class AnalyticsTrace {
public:
    AnalyticsTrace() {
        Trace::enable(true);
        Trace::setSink([this](const std::string& line) {
            // The marker includes both spaces, and what follows it is kept: "t=0.5 f=3 analytics
            // primary event empty {}" becomes "primary event empty {}". Lines without the marker
            // are dropped.
            const std::string marker = " analytics ";
            auto at = line.find(marker);
            if (at == std::string::npos) return;
            // Checks report from their own threads, so lines can arrive while the test thread is
            // reading.
            std::lock_guard lock(mutex_);
            lines_.push_back(line.substr(at + marker.size()));
        });
    }
    ~AnalyticsTrace() {
        // The sink captured `this`; it has to go before the mutex and the list are destroyed.
        Trace::setSink(nullptr);
        Trace::enable(false);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Counts lines, not occurrences: each comparison adds 0 or 1, even if the text appears twice in a
// line.
int countContaining(const std::vector<std::string>& lines, std::string_view text) {
    int n = 0;
    for (const auto& l : lines)
        n += l.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(PrimaryAnalytics, EventsAreWrittenAndTracedExactly) {
    struct Case {
        std::function<void(PrimaryAnalytics&)> call;
        std::string line;
        std::string trace;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {[](PrimaryAnalytics& p) { p.logEvent("menu_open", "level", 7); },
         R"({"sdk":"primary","call":"event","name":"menu_open","params":{"level":7}})",
         R"(primary event menu_open {"level":7})"},
        {[](PrimaryAnalytics& p) { p.logEvent("neg", "v", std::numeric_limits<int>::min()); },
         R"({"sdk":"primary","call":"event","name":"neg","params":{"v":-2147483648}})",
         R"(primary event neg {"v":-2147483648})"},
        // Order as given, not sorted; each value keeps its type.
        {[](PrimaryAnalytics& p) {
             // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a
             // detour through floating point would change its last digit. The value 2.0 has to
             // keep its ".0" to stay a float for whoever parses the line.
             p.logEvent("ad_impression", {{"ad_platform", std::string("Quorrel")},
                                          {"value", 0.0042},
                                          {"whole", 2.0},
                                          {"big", std::int64_t{9007199254740993}},
                                          {"currency", std::string("USD")}});
         },
         R"({"sdk":"primary","call":"event","name":"ad_impression","params":)"
         R"({"ad_platform":"Quorrel","value":0.0042,"whole":2.0,"big":9007199254740993,)"
         R"("currency":"USD"}})",
         R"(primary event ad_impression )"
         R"({"ad_platform":"Quorrel","value":0.0042,"whole":2.0,"big":9007199254740993,)"
         R"("currency":"USD"})"},
        {[](PrimaryAnalytics& p) { p.logEvent("empty", std::vector<AnalyticsParameter>{}); },
         R"({"sdk":"primary","call":"event","name":"empty","params":{}})",
         R"(primary event empty {})"},
        // JSON has no NaN or infinity; they stay visible as strings.
        {[&](PrimaryAnalytics& p) {
             p.logEvent("odd", {{"a", nan}, {"b", -inf}});
         },
         R"({"sdk":"primary","call":"event","name":"odd","params":{"a":"NaN","b":"-Infinity"}})",
         R"(primary event odd {"a":"NaN","b":"-Infinity"})"},
        // Names that would blur the trace's fields are quoted there.
        {[](PrimaryAnalytics& p) { p.logEvent("two words", "q\"uote", 1); },
         R"({"sdk":"primary","call":"event","name":"two words","params":{"q\"uote":1}})",
         R"(primary event "two words" {"q\"uote":1})"},
        {[](PrimaryAnalytics& p) { p.logEvent("", "p", 0); },
         R"({"sdk":"primary","call":"event","name":"","params":{"p":0}})",
         R"(primary event "" {"p":0})"},
    };
    TempDir dir;
    AnalyticsTrace trace;
    PrimaryAnalyticsStandIn p(dir / "p.jsonl", {});
    for (const auto& c : cases)
        c.call(p);
    auto lines = fileLines(dir / "p.jsonl");
    auto traced = trace.lines();
    // The sizes are asserted first because the loop below indexes both lists by case number.
    ASSERT_EQ(lines.size(), cases.size());
    ASSERT_EQ(traced.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i], cases[i].line) << "case " << i;
        EXPECT_EQ(traced[i], cases[i].trace) << "case " << i;
    }
    // Types survive a parse, not just the text.
    auto impression = nlohmann::ordered_json::parse(lines[2])["params"];
    EXPECT_TRUE(impression["ad_platform"].is_string());
    EXPECT_TRUE(impression["value"].is_number_float());
    EXPECT_EQ(impression["value"].get<double>(), 0.0042);
    // Written as plain 2, this would parse back as an integer and fail here.
    EXPECT_TRUE(impression["whole"].is_number_float());
    EXPECT_TRUE(impression["big"].is_number_integer());
}

TEST(PrimaryAnalytics, RepeatedParameterNameIsReported) {
    TempDir dir;
    Log::Capture log;
    PrimaryAnalyticsStandIn p(dir / "p.jsonl", {});
    // The last value wins but the name keeps its first place: x=1, y=2, x=3 is written as
    // {"x":3,"y":2}. The repeat costs one log line, and the event is still written.
    p.logEvent("e", {{"x", std::int64_t{1}}, {"y", std::int64_t{2}}, {"x", std::int64_t{3}}});
    EXPECT_THAT(
        fileLines(dir / "p.jsonl"),
        ElementsAre(R"({"sdk":"primary","call":"event","name":"e","params":{"x":3,"y":2}})"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("event e repeats parameter x"));
}

TEST(PrimaryAnalytics, CheckRunsEachContinuationOnceOnAWorkerThread) {
    TempDir dir;
    AnalyticsTrace trace;
    const auto caller = std::this_thread::get_id();
    constexpr int kChecks = 3;
    std::array<std::atomic<int>, kChecks> calls{};
    std::array<std::thread::id, kChecks> ranOn{};
    std::array<std::promise<DependencyStatus>, kChecks> results;
    {
        PrimaryAnalyticsStandIn p(dir / "p.jsonl", {DependencyStatus::UnavailableMissing, 0.01});
        for (int i = 0; i < kChecks; ++i)
            p.checkAndFixDependenciesAsync([&, i](DependencyStatus s) {
                // A plain write, but it comes before set_value(), and the test reads it only after
                // get() has returned, so the promise puts the two in order.
                ranOn[i] = std::this_thread::get_id();
                // Only the first call may fulfil the promise, since a second set_value() would
                // throw. A repeated call then shows up as a count of 2 in the check further down.
                if (++calls[i] == 1) results[i].set_value(s);
            });
        // get() waits until the continuation has run, so a check that never ends would hang here
        // instead of failing.
        for (auto& r : results)
            EXPECT_EQ(r.get_future().get(), DependencyStatus::UnavailableMissing);
    }
    for (int i = 0; i < kChecks; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << "check " << i;
        EXPECT_NE(ranOn[i], caller) << "check " << i;
    }

    // Requests are written at once, results when each check ends (in any order).
    auto lines = fileLines(dir / "p.jsonl");
    // Three requests and three results.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], R"({"sdk":"primary","call":"check","id":1})");
    EXPECT_EQ(lines[1], R"({"sdk":"primary","call":"check","id":2})");
    EXPECT_EQ(lines[2], R"({"sdk":"primary","call":"check","id":3})");
    std::vector<std::string> ends(lines.begin() + 3, lines.end());
    // The result lines differ only in their id, so sorting puts them in id order whichever check
    // ended first.
    std::sort(ends.begin(), ends.end());
    EXPECT_THAT(
        ends,
        ElementsAre(
            R"({"sdk":"primary","call":"checkResult","id":1,"status":"UnavailableMissing"})",
            R"({"sdk":"primary","call":"checkResult","id":2,"status":"UnavailableMissing"})",
            R"({"sdk":"primary","call":"checkResult","id":3,"status":"UnavailableMissing"})"));
    auto traced = trace.lines();
    ASSERT_EQ(traced.size(), 6u);
    // The traced request carries no id, unlike the line in the file, so the trace is checked by
    // counting.
    EXPECT_EQ(countContaining(traced, "primary check requested"), kChecks);
    EXPECT_EQ(countContaining(traced, "primary check UnavailableMissing"), kChecks);
    EXPECT_EQ(traced[0], "primary check requested");
}

TEST(PrimaryAnalytics, DestructorFinishesPendingChecksIncludingOnesTheyStart) {
    TempDir dir;
    std::atomic<int> first{0}, second{0};
    AnalyticsApp* app = nullptr;
    {
        // An hour-long check: the destructor must cut the wait short, not hang.
        PrimaryAnalyticsStandIn p(dir / "p.jsonl", {DependencyStatus::Available, 3600});
        p.checkAndFixDependenciesAsync([&](DependencyStatus s) {
            // On failure this leaves only the lambda, not the test; `first` then stays 0 and the
            // expectation after the block fails.
            ASSERT_EQ(s, DependencyStatus::Available);
            app = p.defaultInstance();
            ++first;
            // Started while the destructor is joining; it must be joined too.
            p.checkAndFixDependenciesAsync([&](DependencyStatus) { ++second; });
        });
        // With a delay of 3600 s nothing can have run yet, so the 1 found after the block must
        // come from the destructor.
        EXPECT_EQ(first.load(), 0);
    }
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
    EXPECT_NE(app, nullptr);
    // The order shows the nesting: check 2 is requested after defaultInstance, so from inside the
    // first continuation, and it gets its result although the destructor had already begun.
    EXPECT_THAT(
        fileLines(dir / "p.jsonl"),
        ElementsAre(R"({"sdk":"primary","call":"check","id":1})",
                    R"({"sdk":"primary","call":"checkResult","id":1,"status":"Available"})",
                    R"({"sdk":"primary","call":"defaultInstance","app":"default"})",
                    R"({"sdk":"primary","call":"check","id":2})",
                    R"({"sdk":"primary","call":"checkResult","id":2,"status":"Available"})"));
}

TEST(PrimaryAnalytics, ManualClockFinishesChecksOnlyWhenAdvancedPastTheirDelay) {
    TempDir dir;
    std::atomic<int> early{0}, late{0};
    // The last field selects the manual clock: time passes only through advance(), and the delay
    // is 0.05 s.
    PrimaryAnalyticsConfig cfg{DependencyStatus::Available, 0.05, true};
    PrimaryAnalyticsStandIn p(dir / "p.jsonl", cfg);
    p.checkAndFixDependenciesAsync([&](DependencyStatus) { ++early; });
    // Frame steps that sum to the delay in floating point still reach it.
    for (int i = 0; i < 4; ++i) {
        // As a float, 0.01 is slightly less than 0.01, so five such steps add up to about
        // 0.0499999989, just under the delay. The fifth step below must still count as reaching
        // it, while four must not.
        p.advance(static_cast<float>(0.01));
        EXPECT_EQ(early.load(), 0) << "after step " << i;
    }
    p.checkAndFixDependenciesAsync([&](DependencyStatus) { ++late; }); // due at 0.09
    // If negative time were added, the clock would drop far below zero and the next step could not
    // finish the early check.
    p.advance(-1.0);                                                   // ignored
    p.advance(static_cast<float>(0.01));
    EXPECT_EQ(early.load(), 1); // advance() returned only after the continuation ran
    EXPECT_EQ(late.load(), 0);
    // The clock goes from 0.05 to 0.08, still short of the 0.09 at which the late check is due;
    // the next 0.01 reaches it.
    p.advance(0.03);
    EXPECT_EQ(late.load(), 0);
    p.advance(0.01);
    EXPECT_EQ(late.load(), 1);
    // Far beyond both due times, to show that a finished check does not run again.
    p.advance(10);
    EXPECT_EQ(early.load(), 1);
    EXPECT_EQ(late.load(), 1);
}

TEST(PrimaryAnalytics, OddDelaysAndThrowingContinuationsDoNotHurt) {
    TempDir dir;
    Log::Capture log;
    std::atomic<int> calls{0};
    for (double delay : {-1.0, std::nan(""), 0.0}) {
        PrimaryAnalyticsStandIn p(dir / "p.jsonl", {DependencyStatus::UnavailableOther, delay});
        p.checkAndFixDependenciesAsync([&](DependencyStatus) {
            ++calls;
            // An exception that left a thread's function would end the whole test program through
            // std::terminate, so it has to be caught and logged on the way.
            throw std::runtime_error("boom");
        });
    }
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(countContaining(log.lines(), "continuation of check #1 threw: boom"), 3);
}

TEST(PrimaryAnalytics, DefaultInstanceIsOneObject) {
    TempDir dir;
    AnalyticsTrace trace;
    PrimaryAnalyticsStandIn p(dir / "p.jsonl", {});
    AnalyticsApp* a = p.defaultInstance();
    // An assertion rather than an expectation, because the pointer is followed two lines on.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p.defaultInstance(), a);
    EXPECT_EQ(a->name(), "default");
    // Both calls are recorded, although the second returns the same object.
    EXPECT_EQ(fileLines(dir / "p.jsonl").size(), 2u);
    EXPECT_THAT(trace.lines(),
                ElementsAre("primary defaultInstance default", "primary defaultInstance default"));
}

TEST(DependencyStatus, NamesRoundTrip) {
    const std::pair<DependencyStatus, std::string_view> all[] = {
        {DependencyStatus::Available, "Available"},
        {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
        {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
        {DependencyStatus::UnavailableMissing, "UnavailableMissing"},
        {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
        {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
        {DependencyStatus::UnavailableUpdaterequired, "UnavailableUpdaterequired"},
        {DependencyStatus::UnavailableOther, "UnavailableOther"},
    };
    // Goes both ways, so a status whose name is changed on one side only fails here.
    for (auto [status, name] : all) {
        EXPECT_EQ(dependencyStatusName(status), name);
        EXPECT_EQ(dependencyStatusFromName(name), status) << name;
    }
    // Near misses: an empty name, wrong case, a trailing space and a mere prefix. Only a full,
    // case-sensitive match may give a status.
    for (std::string_view bad : {"", "available", "Available ", "Unavailable"})
        EXPECT_FALSE(dependencyStatusFromName(bad)) << '"' << bad << '"';
}

TEST(SecondaryAnalytics, CallsAfterStartAreWrittenAndTracedExactly) {
    TempDir dir;
    AnalyticsTrace trace;
    SecondaryAnalyticsStandIn s(dir / "s.jsonl", {});
    EXPECT_FALSE(s.started());
    s.start();
    // The second call must leave no mark: the expected lists below hold a single start line.
    s.start(); // harmless
    EXPECT_TRUE(s.started());
    s.designEvent("menu_open", 7.0f);
    // 0.1f widened to double would print as 0.10000000149011612. The expected "0.1" means the text
    // is made from the float's own precision.
    s.designEvent("tenth", 0.1f);
    s.designEvent("neg", -2.5f);
    s.adEvent(AdAction::Undefined, AdType::Undefined, "NetA", "0123456789abcdef", 0);
    // The space in "Net B" and the empty placement test the trace's quoting, and the duration is
    // the largest 64-bit value, which a double could not hold exactly.
    s.adEvent(AdAction::RewardReceived, AdType::RewardedVideo, "Net B", "",
              std::numeric_limits<std::int64_t>::max());
    // Values outside the enums are written with their number, as in Unknown(9), and a negative
    // duration is passed on unchanged.
    s.adEvent(static_cast<AdAction>(9), static_cast<AdType>(-1), "n", "p", -3);
    // One entry uses the delimiter j because its text contains )" after Unknown(9, which would end
    // a plain raw string early.
    const std::vector<std::string> expectedLines = {
        R"({"sdk":"secondary","call":"start"})",
        R"({"sdk":"secondary","call":"design","name":"menu_open","value":7.0})",
        R"({"sdk":"secondary","call":"design","name":"tenth","value":0.1})",
        R"({"sdk":"secondary","call":"design","name":"neg","value":-2.5})",
        R"({"sdk":"secondary","call":"ad","action":"Undefined","type":"Undefined",)"
        R"("adSdkName":"NetA","adPlacement":"0123456789abcdef","duration":0})",
        R"({"sdk":"secondary","call":"ad","action":"RewardReceived","type":"RewardedVideo",)"
        R"("adSdkName":"Net B","adPlacement":"","duration":9223372036854775807})",
        R"j({"sdk":"secondary","call":"ad","action":"Unknown(9)","type":"Unknown(-1)",)j"
        R"("adSdkName":"n","adPlacement":"p","duration":-3})",
    };
    // Fields are bare unless they are empty or contain a space; those are quoted so that the line
    // can still be split.
    const std::vector<std::string> expectedTrace = {
        "secondary start",
        "secondary design menu_open 7.0",
        "secondary design tenth 0.1",
        "secondary design neg -2.5",
        "secondary ad Undefined Undefined NetA 0123456789abcdef 0",
        R"(secondary ad RewardReceived RewardedVideo "Net B" "" 9223372036854775807)",
        "secondary ad Unknown(9) Unknown(-1) n p -3",
    };
    EXPECT_EQ(fileLines(dir / "s.jsonl"), expectedLines);
    EXPECT_EQ(trace.lines(), expectedTrace);
}

TEST(SecondaryAnalytics, EventsBeforeStartAreDroppedWithAnError) {
    TempDir dir;
    AnalyticsTrace trace;
    Log::Capture log;
    SecondaryAnalyticsStandIn s(dir / "s.jsonl", {});
    s.designEvent("early_menu", 1.0f);
    s.adEvent(AdAction::Show, AdType::Banner, "NetA", "unit1", 4);
    // Before start() an event reaches neither the file nor the trace; the error in the log is the
    // only sign of it.
    EXPECT_TRUE(fileLines(dir / "s.jsonl").empty());
    EXPECT_TRUE(trace.lines().empty());
    ASSERT_EQ(log.lines().size(), 2u);
    // The message repeats the text the trace line would have had, so a lost event can be
    // identified from the log.
    EXPECT_THAT(log.lines()[0], HasSubstr("dropped: secondary design early_menu 1.0"));
    EXPECT_THAT(log.lines()[1], HasSubstr("dropped: secondary ad Show Banner NetA unit1 4"));

    s.start();
    s.designEvent("late_menu", 2.0f);
    // The start line and late_menu. The dropped events are not stored up and written later.
    EXPECT_EQ(fileLines(dir / "s.jsonl").size(), 2u);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(AnalyticsFile, AppendsToWhatIsThere) {
    TempDir dir;
    // The final newline is needed: appended text would otherwise run on from this line and give
    // one broken entry.
    testing_support::writeFile(dir / "p.jsonl", "{\"earlier\":1}\n");
    {
        PrimaryAnalyticsStandIn p(dir / "p.jsonl", {});
        p.logEvent("a", "b", 1);
    }
    {
        PrimaryAnalyticsStandIn p(dir / "p.jsonl", {});
        p.logEvent("a", "b", 2);
    }
    EXPECT_THAT(fileLines(dir / "p.jsonl"),
                ElementsAre(R"({"earlier":1})",
                            R"({"sdk":"primary","call":"event","name":"a","params":{"b":1}})",
                            R"({"sdk":"primary","call":"event","name":"a","params":{"b":2}})"));
}

TEST(AnalyticsFile, UnwritableFileIsReportedOnceAndCallsStillTraced) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a-directory");
    // Two ways for the open to fail: the parent directory does not exist, or the path is itself a
    // directory.
    for (const std::filesystem::path& bad :
         {dir / "missing-dir" / "p.jsonl", dir / "a-directory"}) {
        SCOPED_TRACE(bad.string());
        AnalyticsTrace trace;
        Log::Capture log;
        {
            PrimaryAnalyticsStandIn p(bad, {});
            SecondaryAnalyticsStandIn s(bad, {});
            // Several calls follow the failed open, to show that the message is not repeated for
            // each one.
            p.logEvent("a", "b", 1);
            p.logEvent("a", "b", 2);
            s.start();
            s.designEvent("d", 3.0f);
        }
        // One line per stand-in, naming the file, and nothing more.
        ASSERT_EQ(log.lines().size(), 2u);
        for (const auto& l : log.lines()) {
            EXPECT_THAT(l, HasSubstr(bad.string()));
            EXPECT_THAT(l, HasSubstr("cannot open for append"));
        }
        EXPECT_THAT(trace.lines(),
                    ElementsAre(R"(primary event a {"b":1})", R"(primary event a {"b":2})",
                                "secondary start", "secondary design d 3.0"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing-dir"));
}

TEST(AnalyticsFile, ConcurrentCallsGiveWholeLinesInTraceOrder) {
    TempDir dir;
    AnalyticsTrace trace;
    // 6 × 150 gives 900 primary lines, and 901 secondary ones with the single start line.
    constexpr int kThreads = 6, kEach = 150;
    {
        PrimaryAnalyticsStandIn p(dir / "p.jsonl", {});
        SecondaryAnalyticsStandIn s(dir / "s.jsonl", {});
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Each thread also calls start() before every design event, so none is dropped
                // whichever thread runs first. Of these hundreds of calls only one may write a
                // line.
                if (t == 0) s.start();
                for (int i = 0; i < kEach; ++i) {
                    // The name carries the thread number and "i" the position in that thread's
                    // sequence, which the checks below read back. The 200 characters of padding
                    // make lines long enough for interleaved writes to show.
                    p.logEvent("e" + std::to_string(t),
                               {{"i", std::int64_t{i}}, {"pad", std::string(200, 'x')}});
                    s.start();
                    s.designEvent("d" + std::to_string(t), static_cast<float>(i));
                }
            });
        // The threads use p and s by reference, so they must be joined before the block ends.
        // Leaving the block also closes both files before they are read.
        for (auto& th : threads)
            th.join();
    }
    auto primary = fileLines(dir / "p.jsonl");
    auto secondary = fileLines(dir / "s.jsonl");
    ASSERT_EQ(primary.size(), std::size_t{kThreads * kEach});
    ASSERT_EQ(secondary.size(), std::size_t{kThreads * kEach + 1});
    // Events are refused until start() has taken effect, so its line has to be the first.
    EXPECT_EQ(secondary[0], R"({"sdk":"secondary","call":"start"})");

    // Every line is whole, and each thread's events keep their order.
    std::array<int, kThreads> next{};
    for (const auto& l : primary) {
        // Throws on a line that was cut or mixed with another, which fails the test.
        auto j = nlohmann::json::parse(l);
        // "e3" gives thread 3.
        int t = std::stoi(j["name"].get<std::string>().substr(1));
        // next[t] is the number expected from thread t. It begins at 0 and rises by one per line,
        // so a lost, doubled or swapped event fails here.
        EXPECT_EQ(j["params"]["i"], next[t]++);
    }
    // File and trace agree on the order.
    std::vector<std::string> tracedPrimary;
    // rfind with position 0 is a "starts with" test; it leaves out the secondary lines in the same
    // trace.
    for (const auto& l : trace.lines())
        if (l.rfind("primary event ", 0) == 0) tracedPrimary.push_back(l);
    ASSERT_EQ(tracedPrimary.size(), primary.size());
    for (std::size_t i = 0; i < primary.size(); ++i) {
        auto j = nlohmann::ordered_json::parse(primary[i]);
        // The traced text can be rebuilt because names like e3 need no quotes and ordered_json
        // keeps the file's key order. A mismatch at any index means another thread got in between
        // one call's file line and its trace line.
        ASSERT_EQ(tracedPrimary[i],
                  "primary event " + j["name"].get<std::string>() + " " + j["params"].dump());
    }
}
