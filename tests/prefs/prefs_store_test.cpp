#include "platform/prefs/prefs_store.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using eng::PrefsError;
using eng::PrefsStore;
using ::testing::HasSubstr;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(PrefsStore, IntAndTextAreKeptApartAndMissingKeysReadEmpty) {
    TempDir dir;
    PrefsStore s(dir / "p.db");
    EXPECT_EQ(s.getInt("level5"), 0);
    EXPECT_EQ(s.getString("ModeActice"), "");
    EXPECT_FALSE(s.hasInt("level5"));
    s.setInt("k", 5);
    s.setString("k", "story");
    EXPECT_EQ(s.getInt("k"), 5);
    EXPECT_EQ(s.getString("k"), "story");
    s.setInt("k", -7); // overwrite one kind, the other stays
    EXPECT_EQ(s.getInt("k"), -7);
    EXPECT_EQ(s.getString("k"), "story");
    for (std::string odd : {std::string("it's \"quoted\"; DROP TABLE prefs_int;--"),
                            std::string(""), std::string("ключ ✓")}) {
        s.setString(odd, odd);
        EXPECT_EQ(s.getString(odd), odd);
    }
    EXPECT_EQ(s.getInt("k"), -7);
}

TEST(PrefsStore, ObserverSeesEachWrite) {
    TempDir dir;
    PrefsStore s(dir / "p.db");
    std::vector<std::string> seen;
    s.setWriteObserver([&](std::string_view k, std::string_view v) {
        seen.push_back(std::string(k) + "=" + std::string(v));
    });
    s.setInt("level2", 2);
    s.setString("ModeActice", "career");
    EXPECT_THAT(seen, ::testing::ElementsAre("level2=2", "ModeActice=career"));
}

TEST(PrefsStore, ValuesPersistAcrossProcesses) {
    TempDir dir;
    auto file = dir / "sub" / "p.db";
    pid_t child = fork();
    if (child == 0) {
        PrefsStore s(file);
        s.setInt("kelmoAd", 3);
        s.setString("ModeActice", "story");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    {
        PrefsStore s(file);
        EXPECT_EQ(s.getInt("kelmoAd"), 3);
        EXPECT_EQ(s.getString("ModeActice"), "story");
        s.setInt("kelmoAd", 4);
    }
    child = fork();
    if (child == 0) {
        PrefsStore s(file);
        _exit(s.getInt("kelmoAd") == 4 ? 0 : 1);
    }
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PrefsStore, KilledWriterLosesNothingThatReturned) {
    TempDir dir;
    auto file = dir / "p.db";
    for (int round = 0; round < 5; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            PrefsStore s(file);
            for (int i = 0;; ++i) {
                s.setInt("n" + std::to_string(round) + "_" + std::to_string(i), i);
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
            }
        }
        close(fds[1]);
        usleep(20000 + round * 15000);
        kill(child, SIGKILL);
        int last = -1, v = 0;
        while (read(fds[0], &v, sizeof v) == sizeof v)
            last = v;
        close(fds[0]);
        waitpid(child, nullptr, 0);
        PrefsStore s(file);
        for (int i = 0; i <= last; ++i)
            ASSERT_EQ(s.getInt("n" + std::to_string(round) + "_" + std::to_string(i)), i)
                << "round " << round;
    }
}

struct Damage {
    const char* title;
    std::function<void(const std::filesystem::path&)> make;
};

TEST(PrefsStore, DamagedFilesAreRefusedAndLeftAsTheyWere) {
    std::vector<Damage> cases = {
        {"random bytes",
         [](const auto& f) { writeFile(f, std::string("\x13\x77\x00\xfe garbage garbage", 20)); }},
        {"text file", [](const auto& f) { writeFile(f, "level2=2\nlevel3=3\n"); }},
        {"truncated database",
         [](const auto& f) {
             {
                 PrefsStore s(f);
                 for (int i = 0; i < 500; ++i)
                     s.setString("key" + std::to_string(i), std::string(100, 'x'));
             }
             std::filesystem::remove(f.string() + "-wal");
             std::filesystem::remove(f.string() + "-shm");
             std::string bytes = readFile(f);
             writeFile(f, bytes.substr(0, bytes.size() / 2 + 100));
         }},
        {"foreign database",
         [](const auto& f) {
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE songs(title TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"newer schema",
         [](const auto& f) {
             { PrefsStore s(f); }
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto file = dir / "p.db";
        c.make(file);
        std::string before = readFile(file);
        try {
            PrefsStore s(file);
            ADD_FAILURE() << c.title << ": opened";
        } catch (const PrefsError& e) {
            EXPECT_THAT(e.what(), HasSubstr(file.string())) << c.title;
        }
        EXPECT_EQ(readFile(file), before) << c.title << ": the file was changed";
    }
    TempDir dir;
    std::filesystem::create_directory(dir / "p.db");
    EXPECT_THROW(PrefsStore(dir / "p.db"), PrefsError);
}
