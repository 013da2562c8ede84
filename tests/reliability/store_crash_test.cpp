// Crash safety of the preferences store: a game process writing unlock keys and
// deaths is killed with SIGKILL at random moments, again and again on the same
// data folder. After every kill the store must open, hold every value whose
// write had returned (the trace prints a write only after it returned), and
// hold nothing torn.
#include "platform/core/fields.h"
#include "support/test_support.h"

#include "platform/prefs/prefs_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A scene whose every load starts the 48 level markers (48 unlock writes), with
// a hero at zero health whose "showhealth" counts a death per press, and a
// button that reloads the scene.
void writeCrashScenes(const fs::path& dir) {
    fs::create_directories(dir);
    testing_support::writeFile(dir / "project.json",
                               R"({"buildList": ["Crash"], "tags": ["Untagged", "Player"]})");
    Json objects = Json::array();
    objects.push_back({{"name", "Continue"}, {"active", false}});
    objects.push_back(
        {{"name", "Hero"},
         {"tag", "Player"},
         {"components", {{{"type", "PlayerHealth"}, {"Playerhealth", 0}, {"cont", "Continue"}}}}});
    objects.push_back({{"name", "Run"}, {"components", {{{"type", "pause"}}}}});
    Json markers = Json::array();
    for (int n = 2; n <= 49; ++n)
        markers.push_back({{"name", "Marker" + std::to_string(n)},
                           {"components", {{{"type", "level" + std::to_string(n)}}}}});
    objects.push_back({{"name", "Markers"}, {"children", markers}});
    auto button = [](const char* name, const char* target, const char* component,
                     const char* method) {
        return Json{{"name", name},
                    {"components",
                     {{{"type", "Button"},
                       {"onClick",
                        {{{"target", target}, {"component", component}, {"method", method}}}}}}}};
    };
    objects.push_back({{"name", "Canvas"},
                       {"children",
                        {button("Die", "Hero", "PlayerHealth", "showhealth"),
                         button("Restart", "Run", "pause", "restart")}}});
    testing_support::writeFile(dir / "Crash.json", Json{{"objects", objects}}.dump(1));
}

// A death every frame and a reload every tenth: a write at almost any moment.
void writeCrashScript(const fs::path& file) {
    std::ostringstream s;
    for (int i = 0; i < 30000; ++i) {
        s << "+0.02 press Canvas/Die\n";
        if (i % 10 == 9) s << "+0 press Canvas/Restart\n";
    }
    testing_support::writeFile(file, s.str());
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child launch(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// Reads what is there within `ms`; false at end of file.
bool readSome(int fd, std::string& into, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[8192];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
}

// Complete "prefs-set KEY VALUE" lines only: a line cut by the kill proves nothing.
std::vector<std::pair<std::string, int>> returnedWrites(const std::string& out) {
    std::vector<std::pair<std::string, int>> writes;
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::istringstream line(out.substr(start, nl - start));
        std::string stamp, frame, kind, key;
        int value = 0;
        if (line >> stamp >> frame >> kind >> key >> value && kind == "prefs-set")
            writes.emplace_back(key, value);
    }
    return writes;
}

std::map<std::string, long long> intRows(const fs::path& file) {
    std::map<std::string, long long> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key, value FROM prefs_int", -1, &s, nullptr),
              SQLITE_OK);
    while (s && sqlite3_step(s) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return rows;
}

} // namespace

// Four rounds of 50 kills, each on its own data folder, so ctest can run them side by side.
class StoreCrash : public ::testing::TestWithParam<unsigned> {};

TEST_P(StoreCrash, KilledWritersLoseNothingThatReturned) {
    constexpr int kKills = 50;
    testing_support::TempDir dir;
    writeCrashScenes(dir / "scenes");
    writeCrashScript(dir / "crash.txt");
    const fs::path data = dir / "data";
    const fs::path store = data / "prefs.sqlite3";
    const std::vector<std::string> args = {std::string(GAME_BINARY_DIR) + "/app/game",
                                           "--headless",
                                           "--trace",
                                           "--frames",
                                           "1000000",
                                           "--scenes",
                                           (dir / "scenes").string(),
                                           "--data-dir",
                                           data.string(),
                                           "--settings",
                                           std::string(GAME_SOURCE_DIR) + "/app/settings.json",
                                           "--script",
                                           (dir / "crash.txt").string()};

    std::mt19937 rng(GetParam());
    int deaths = 0;         // the death counter as far as returned writes prove
    int killedMidWrite = 0; // kills after the run had written something
    std::map<std::string, int> unlocked;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        Child child = launch(args);
        ASSERT_GT(child.pid, 0);
        std::string out;
        // Most kills land among the writes; one in eight anywhere from launch,
        // which includes opening and creating the store.
        bool early = rng() % 8 == 0;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        if (!early) {
            while (out.find("prefs-set") == std::string::npos && Clock::now() < deadline)
                if (!readSome(child.out, out, 5)) break;
            ASSERT_NE(out.find("prefs-set"), std::string::npos) << "no write before the kill:\n"
                                                                << out;
        }
        auto at = Clock::now() + std::chrono::microseconds(rng() % (early ? 40000 : 30000));
        while (Clock::now() < at)
            if (!readSome(child.out, out, 1)) break;
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill:\n" << out;
        // Lines written before the kill are still in the pipe.
        while (readSome(child.out, out, 50)) {
        }
        ::close(child.out);

        auto writes = returnedWrites(out);
        killedMidWrite += !writes.empty();
        for (const auto& [key, value] : writes) {
            if (key == "kelmoAd") {
                ASSERT_GE(value, deaths + 1) << "the death counter went back";
                deaths = value;
            } else {
                unlocked[key] = value;
            }
        }
        if (!fs::exists(store)) {
            ASSERT_TRUE(writes.empty()) << "writes returned but the store is gone";
            continue;
        }
        {
            eng::PrefsStore prefs(store); // throws on a damaged or refused file
            // A write may have reached the disk without returning: at most one more death.
            int counted = prefs.getInt("kelmoAd");
            ASSERT_GE(counted, deaths);
            ASSERT_LE(counted, deaths + 1);
            deaths = counted;
            for (const auto& [key, value] : unlocked)
                ASSERT_EQ(prefs.getInt(key), value) << key;
        }
        for (const auto& [key, value] : intRows(store)) {
            if (key == "kelmoAd") continue;
            ASSERT_EQ(key.rfind("level", 0), 0u) << "stray key " << key;
            ASSERT_EQ(key, "level" + std::to_string(value)) << "torn value";
            unlocked[key] = static_cast<int>(value);
        }
    }
    EXPECT_GT(killedMidWrite, kKills / 2);
    EXPECT_GT(deaths, 0);
    EXPECT_EQ(unlocked.size(), 48u);

    // The game itself starts on the store the last kill left.
    auto r = testing_support::runGame("--headless --frames 5 --scenes " +
                                      (dir / "scenes").string() + " --data-dir " + data.string());
    EXPECT_EQ(r.status, 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Rounds, StoreCrash, ::testing::Values(11u, 23u, 37u, 53u));
