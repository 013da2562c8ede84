// Inputs the fuzz targets found to crash or to lose data, kept as tests.
#include "support/test_support.h"

#include "platform/core/engine.h"
#include "platform/core/pool.h"
#include "platform/core/registry.h"
#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>

using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

std::string dataErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const eng::DataError& e) {
        return e.what();
    }
    return "(no DataError)";
}

} // namespace

// A number beyond a double used to escape the loaders as an uncaught exception.
TEST(FuzzRegression, HugeJsonNumbersAreRefusedNamingTheFile) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "settings.json", R"({"links": {"privacyPolicy": 9E577}})");
    EXPECT_THAT(
        dataErrorOf([&] { eng::Settings::load(dir / "settings.json", "my-settings.json"); }),
        AllOf(HasSubstr("my-settings.json"), HasSubstr("number overflow")));

    testing_support::writeFile(dir / "Big.json",
                               R"({"objects": [{"name": "a", "position": [1e400, 0, 0]}]})");
    eng::Engine engine;
    EXPECT_THAT(dataErrorOf([&] { engine.loadSceneFile(dir / "Big.json", "Big"); }),
                AllOf(HasSubstr("Big.json"), HasSubstr("number overflow")));

    auto r = testing_support::runGame("--headless --frames 3 --data-dir " + (dir / "d").string() +
                                      " --settings " + (dir / "settings.json").string());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_THAT(r.out, HasSubstr("number overflow"));
}

// Axis and tap values a float cannot hold used to end the run in std::stof.
TEST(FuzzRegression, ScriptNumbersOutsideFloatRangeAreBadLines) {
    testing_support::TempDir dir;
    struct Case {
        const char* line;
        int status;
        const char* out;
    } cases[] = {
        {"0 axis Horizontal 1e300", 2, "script.txt:1: expected an axis value"},
        {"0 tap 5 -1e39", 2, "script.txt:1: tap takes two numbers"},
        {"0 axis Horizontal 1e-45", 0, ""}, // underflows to a tiny float: fine
        {"0 tap 1e-300 3", 0, ""},
    };
    for (const auto& c : cases) {
        testing_support::writeFile(dir / "script.txt", std::string(c.line) + "\n");
        auto r =
            testing_support::runGame("--headless --frames 3 --data-dir " + (dir / "d").string() +
                                     " --script " + (dir / "script.txt").string());
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.out)) << c.line;
    }
}

// A damaged file without the store's tables used to be accepted; the tables
// written into it then made a file that the next start refused, with them the
// writes that had returned.
TEST(FuzzRegression, DamagedFileWithoutTablesIsRefusedUntouched) {
    static const unsigned char damaged[] = {
        0x53, 0x51, 0x4c, 0x69, 0x74, 0x65, 0x20, 0x66, 0x6f, 0x72, 0x6d, 0x61, 0x74, 0x20, 0x33,
        0x00, 0x10, 0x00, 0x02, 0x02, 0x00, 0x40, 0x20, 0x20, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
        0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
        0x00, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x2e, 0x63, 0x01, 0x0d, 0x00, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::string bytes(reinterpret_cast<const char*>(damaged), sizeof damaged);
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "prefs.sqlite3", bytes);
    try {
        eng::PrefsStore store(dir / "prefs.sqlite3");
        ADD_FAILURE() << "a damaged file was opened";
    } catch (const eng::PrefsError& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr("prefs.sqlite3"), HasSubstr("damaged")));
    }
    EXPECT_EQ(testing_support::readFile(dir / "prefs.sqlite3"), bytes);
}

// The first allocation of each size class started from null pointers, and
// null + n is undefined behaviour (the clang sanitizer build stopped on it).
TEST(FuzzRegression, EverySizeClassServesItsFirstAllocation) {
    std::set<void*> seen;
    std::vector<std::pair<void*, std::size_t>> taken;
    for (std::size_t size = 1; size <= 1024; size += 15) {
        void* p = eng::pool::allocate(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
        std::memset(p, 0xab, size);
        EXPECT_TRUE(seen.insert(p).second) << size;
        taken.emplace_back(p, size);
    }
    for (auto [p, size] : taken)
        eng::pool::release(p, size);
}
