// Another process holding the store's write lock: a write waits instead of
// being lost, is written once the lock goes, and if it never goes the game
// says which keys it could not write and exits non-zero.
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// A second process that takes the write lock and holds it until release().
class LockHolder {
public:
    explicit LockHolder(const fs::path& store) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            sqlite3* db = nullptr;
            char ok =
                sqlite3_open(store.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
                    ? 'y'
                    : 'n';
            (void)!::write(fromChild[1], &ok, 1);
            char c;
            (void)!::read(toChild[0], &c, 1);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        release_ = toChild[1];
        char ok = 'n';
        held_ = ::read(fromChild[0], &ok, 1) == 1 && ok == 'y';
        ::close(fromChild[0]);
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    void release() {
        if (release_ < 0) return;
        (void)!::write(release_, "x", 1);
        ::close(release_);
        release_ = -1;
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

std::map<std::string, long long> storedInts(const fs::path& store) {
    std::map<std::string, long long> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT key, value FROM prefs_int", -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            out[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
                sqlite3_column_int64(s, 1);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

std::string game() {
    return std::string(GAME_BINARY_DIR) + "/app/game";
}

} // namespace

TEST(StoreLock, WritesWaitForTheLockAndEveryUnlockIsWrittenWhenItGoes) {
    testing_support::TempDir dir;
    const fs::path data = dir / "data";
    ASSERT_EQ(testing_support::runGame("--headless --frames 1 --data-dir " + data.string()).status,
              0);
    LockHolder lock(data / "prefs.sqlite3");
    ASSERT_TRUE(lock.held());

    std::string cmd = game() + " --headless --trace --autoplay --frames 3000 --data-dir " +
                      data.string() + " 2>" + (dir / "err").string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    bool released = false;
    std::size_t releasedAt = 0;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, p)) {
        lines.emplace_back(buf);
        // The lock goes once the first level is won, while its unlock waits.
        // (The trace numbers levels from 0.)
        if (!released && lines.back().find("level-complete career 0") != std::string::npos) {
            lock.release();
            released = true;
            releasedAt = lines.size();
        }
    }
    int st = pclose(p);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << testing_support::readFile(dir / "err");
    ASSERT_TRUE(released);

    std::string before, after;
    for (std::size_t i = 0; i < lines.size(); ++i)
        (i < releasedAt ? before : after) += lines[i];
    // While the lock was held nothing was reported written, and the waits were said.
    EXPECT_THAT(before, Not(HasSubstr(" prefs-set ")));
    EXPECT_THAT(before, HasSubstr("the file is locked by another process; it is kept"));
    // Every write the game made was written once the lock went, in the order made:
    // the menus' choices first, then the unlock of level 2.
    EXPECT_THAT(after, HasSubstr("prefs-set ModeActice career"));
    EXPECT_THAT(after, HasSubstr("prefs-set level2 2"));
    EXPECT_LT(after.find("prefs-set ModeActice"), after.find("prefs-set level2 2"));
    auto stored = storedInts(data / "prefs.sqlite3");
    EXPECT_EQ(stored["level2"], 2);
    // Every level won in the run has its unlock in the store (index 0 unlocks level2).
    std::regex won("level-complete career ([0-9]+)");
    std::string all = before + after;
    int wins = 0;
    for (std::sregex_iterator it(all.begin(), all.end(), won), end; it != end; ++it, ++wins) {
        int next = std::stoi((*it)[1]) + 2;
        EXPECT_EQ(stored["level" + std::to_string(next)], next) << "level " << next - 1;
    }
    EXPECT_GE(wins, 2);
}

TEST(StoreLock, ALockHeldToTheEndIsSaidWithTheKeysAndExitsNonZero) {
    testing_support::TempDir dir;
    const fs::path data = dir / "data";
    ASSERT_EQ(testing_support::runGame("--headless --frames 1 --data-dir " + data.string()).status,
              0);
    LockHolder lock(data / "prefs.sqlite3");
    ASSERT_TRUE(lock.held());
    auto r = testing_support::runGameApart(
        "--headless --trace --autoplay --frames 1500 --data-dir " + data.string());
    lock.release();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("level-complete career 0"));
    EXPECT_THAT(r.out, Not(HasSubstr(" prefs-set ")));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("game: progress not saved: "));
    EXPECT_THAT(r.err, HasSubstr("level2"));
    EXPECT_THAT(r.err, HasSubstr("the file is locked by another process"));
    EXPECT_EQ(storedInts(data / "prefs.sqlite3").count("level2"), 0u);
}
