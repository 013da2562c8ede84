/*
 * Exercises a store of ints and texts kept in a SQLite file, within one process, between several,
 * and after kills, failed writes and damaged files. Each test works in a temporary folder of its
 * own, and most reopen the file to see what really reached it. Where another process is needed the
 * test forks, and the child answers through its exit code or a pipe, since its gtest failures
 * would not reach the parent. No store is open at the moment of a fork, because a SQLite
 * connection must not be carried into a child. Raw SQL plants contents that the store would not
 * write itself.
 */
#include "platform/prefs/prefs_store.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using eng::PrefsError;
using eng::PrefsStore;
using ::testing::HasSubstr;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Runs body in a forked child and returns its exit code (100: it threw, 200: it died).
// The child never returns into the test runner.
int inChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        // Stays at 100 if body throws. The codes that bodies return must keep clear of 100 and 200
        // to be told apart.
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        // _exit runs no exit handlers and flushes no stdio buffers, so output the parent had
        // pending at the fork is not printed twice.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

void sql(const fs::path& file, const char* statements) {
    sqlite3* db = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, statements, nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    // sqlite3_free accepts null, so success needs no separate path.
    sqlite3_free(err);
    sqlite3_close(db);
}

// Everything under a folder, relative path -> bytes. Left out are the WAL index
// (-shm) and an empty log (-wal): scratch files any reader of a WAL database may
// create, holding no data.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // A sorted map makes two snapshots comparable whatever order the folder is listed in.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(e.path(), dir).string();
        if (name.ends_with("-shm") || (name.ends_with("-wal") && fs::file_size(e.path()) == 0))
            continue;
        // Folders are entered too, so one that was added or removed shows up as a difference. The
        // check follows links, so a link to a file is recorded with the bytes of its target.
        out[name] = e.is_regular_file() ? readFile(e.path()) : "<folder>";
    }
    return out;
}

} // namespace

TEST(PrefsStore, KeepsIntsAndTextsApartAndReadsMissingKeysAsEmpty) {
    TempDir dir;
    PrefsStore s(dir / "p.db");
    EXPECT_EQ(s.getInt("level5"), 0);
    EXPECT_EQ(s.getString("ModeActice"), "");
    // The two reads above must not have created the key.
    EXPECT_FALSE(s.hasInt("level5"));
    EXPECT_FALSE(s.hasString("ModeActice"));

    s.setInt("k", 5);
    EXPECT_TRUE(s.hasInt("k"));
    EXPECT_FALSE(s.hasString("k")) << "an int must not show up as a text";
    EXPECT_EQ(s.getString("k"), "");
    s.setString("k", "story");
    s.setInt("k", -7); // overwriting one kind leaves the other alone
    EXPECT_EQ(s.getInt("k"), -7);
    EXPECT_EQ(s.getString("k"), "story");
    s.setString("k", "career");
    EXPECT_EQ(s.getInt("k"), -7);
    EXPECT_EQ(s.getString("k"), "career");
    s.setString("k", ""); // an empty text is a value, not a deletion
    EXPECT_TRUE(s.hasString("k"));
    s.setInt("big", INT32_MIN);
    EXPECT_EQ(s.getInt("big"), INT32_MIN);
}

TEST(PrefsStore, AnyKeyTextIsItsOwnKeyAndSurvivesReopening) {
    TempDir dir;
    // The first key would break SQL built by pasting strings together, and the one with a zero
    // byte would be cut to "a" by anything that treats it as a C string. The last is not valid
    // UTF-8 and still has to come back unchanged.
    const std::vector<std::string> keys = {
        "it's \"quoted\"; DROP TABLE prefs_int;--",
        "",
        "ключ ✓ 鍵",
        std::string("a\0b", 3), // must not collide with "a"
        "a",
        "%_*?",
        std::string(10000, 'k'),
        std::string("\xff\xfe not utf-8"),
    };
    {
        PrefsStore s(dir / "p.db");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Starting from 1 keeps every expected number apart from 0, which is what a missing
            // key reads as.
            s.setInt(keys[i], static_cast<int>(i) + 1);
            s.setString(keys[i], "v" + keys[i]);
        }
    }
    PrefsStore s(dir / "p.db");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(s.getInt(keys[i]), static_cast<int>(i) + 1) << "key #" << i;
        EXPECT_EQ(s.getString(keys[i]), "v" + keys[i]) << "key #" << i;
    }
    // A default string_view has no data pointer; it is the empty key all the same.
    EXPECT_EQ(s.getInt(std::string_view{}), 2);
    // sqlite3_bind_text given a null pointer binds NULL, and in SQL NULL equals nothing, not even
    // itself. The store has to turn such a view into empty text, both as key and as value.
    s.setString(std::string_view{}, std::string_view{});
    EXPECT_TRUE(s.hasString(""));
    EXPECT_EQ(s.getString(""), "");
}

TEST(PrefsStore, ObserverSeesEachWriteWithItsValueAsText) {
    TempDir dir;
    PrefsStore s(dir / "p.db");
    std::vector<std::string> seen;
    s.setWriteObserver([&](std::string_view k, std::string_view v) {
        // Copied into strings, because the views need not outlive the call.
        seen.push_back(std::string(k) + "=" + std::string(v));
    });
    s.setInt("level2", 2);
    s.setString("ModeActice", "career");
    s.setInt("kelmoAd", -1);
    s.setInt("level2", 2); // an unchanged value is still a write
    EXPECT_THAT(seen,
                ::testing::ElementsAre("level2=2", "ModeActice=career", "kelmoAd=-1", "level2=2"));
}

TEST(PrefsStore, ValuesCrossProcessesBothWays) {
    TempDir dir;
    auto file = dir / "new" / "folders" / "p.db";
    // The child goes first, so the store must create the missing folders as well as the file.
    ASSERT_EQ(inChild([&] {
                  PrefsStore s(file);
                  s.setInt("kelmoAd", 3);
                  s.setString("ModeActice", "story");
                  return 0;
              }),
              0);
    {
        // The inner scope closes this store before the next child is forked.
        PrefsStore s(file);
        EXPECT_EQ(s.getInt("kelmoAd"), 3);
        EXPECT_EQ(s.getString("ModeActice"), "story");
        s.setInt("kelmoAd", 4);
        s.setString("ModeActice", "career");
    }
    EXPECT_EQ(inChild([&] {
                  PrefsStore s(file);
                  return s.getInt("kelmoAd") == 4 && s.getString("ModeActice") == "career" ? 0 : 1;
              }),
              0);
}

TEST(PrefsStore, TwoProcessesCanUseTheFileAtOnce) {
    TempDir dir;
    // Several processes creating the same new file at the same moment all succeed.
    for (int round = 0; round < 5; ++round) {
        auto file = dir / ("fresh" + std::to_string(round) + ".db");
        // The children wait at this pipe, so that they start opening the file together and not one
        // after another in the order of the forks.
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> kids;
        for (int k = 0; k < 4; ++k) {
            pid_t pid = fork();
            if (pid == 0) {
                // A read sees the end of a pipe only when every copy of the write end is closed. A
                // child that kept its own copy would wait for itself for ever.
                close(gate[1]);
                char c;
                (void)!read(gate[0], &c, 1); // released together when the gate closes
                try {
                    PrefsStore s(file);
                    s.setInt("p" + std::to_string(k), k + 10);
                    // Leaves without running the store's destructor, so the value must have
                    // reached the file by the time setInt returned.
                    _exit(0);
                } catch (const std::exception& e) {
                    fprintf(stderr, "child %d: %s\n", k, e.what());
                    _exit(1);
                }
            }
            kids.push_back(pid);
        }
        close(gate[0]);
        // The parent's copy of the write end goes only after all four forks, so no child can start
        // before the last one exists.
        close(gate[1]);
        for (pid_t pid : kids) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        PrefsStore s(file);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(s.getInt("p" + std::to_string(k)), k + 10) << "round " << round;
    }

    // A write waits for another process's short write lock instead of failing.
    auto file = dir / "shared.db";
    { PrefsStore(file).setInt("x", 1); }
    // The holder sends its result code here once it has the lock, so the parent's write cannot
    // slip in before it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // BEGIN IMMEDIATE takes the write lock at once. The insert relies on prefs_text, which the
        // store opened above has already created.
        int rc = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO prefs_text VALUES ('held', 'y')",
                              nullptr, nullptr, nullptr);
        (void)!write(ready[1], &rc, sizeof rc);
        usleep(300'000);
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        _exit(rc == SQLITE_OK ? 0 : 1);
    }
    // Without this, a holder that died early would leave the read below waiting for ever; now it
    // gets the end of the pipe and the assertion fails.
    close(ready[1]);
    int rc = -1;
    ASSERT_EQ(read(ready[0], &rc, sizeof rc), static_cast<ssize_t>(sizeof rc));
    close(ready[0]);
    ASSERT_EQ(rc, SQLITE_OK);
    // The holder sleeps for 300 ms before committing, so normally both the opening and the write
    // below meet a locked file.
    PrefsStore s(file);
    EXPECT_NO_THROW(s.setInt("x", 2));
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(s.getInt("x"), 2);
    // The holder's row is there too, so waiting did not cost either process its write.
    EXPECT_EQ(s.getString("held"), "y");
}

TEST(PrefsStore, KilledWriterLosesNoWriteThatReturned) {
    TempDir dir;
    // Seeded differently each time, so that repeated runs kill the writer at different moments.
    std::mt19937 rng(std::random_device{}());
    // The first rounds kill the writer almost at once, often while it creates the
    // file; the later ones share one file and kill in the middle of writing.
    for (int round = 0; round < 15; ++round) {
        bool early = round < 10;
        auto file = early ? dir / ("early" + std::to_string(round) + ".db") : dir / "p.db";
        // The round is part of the key because the later rounds share one file and must not find
        // each other's values.
        auto key = [round](int i) { return "r" + std::to_string(round) + "_" + std::to_string(i); };
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            try {
                PrefsStore s(file);
                for (int i = 0;; ++i) {
                    if (i % 2)
                        s.setString(key(i), key(i));
                    else
                        s.setInt(key(i), i);
                    s.setInt("last", i);
                    // Number i is sent only after both of its writes have returned, so whatever
                    // the parent reads is a promise the file has to keep. If the pipe fills up,
                    // the writer just waits there until it is killed.
                    if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
                }
            } catch (...) {
                _exit(2);
            }
        }
        // The draining loop below ends only when no write end is left open, so the parent must
        // give up its own.
        close(fds[1]);
        int last = -1, v = 0;
        if (early) {
            // Up to 3 ms, so the kill may come before the file exists or before any number was
            // sent; last then stays -1 and the check loop runs zero times.
            usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
        } else {
            // Waiting for the first number makes sure that the kill falls among writes and not
            // during start-up.
            ASSERT_EQ(read(fds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last))
                << "the writer never wrote";
            usleep(std::uniform_int_distribution<int>(1000, 40000)(rng));
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, round " << round;
        // Numbers sent before the kill are still in the pipe; the last of them is the final write
        // known to have returned.
        while (read(fds[0], &v, sizeof v) == sizeof v)
            last = v;
        close(fds[0]);

        PrefsStore s(file); // opens, so it passed the integrity check
        for (int i = 0; i <= last; ++i) {
            if (i % 2)
                ASSERT_EQ(s.getString(key(i)), key(i)) << "round " << round;
            else
                ASSERT_EQ(s.getInt(key(i)), i) << "round " << round;
        }
        if (last >= 0) {
            // Not an equality: the writer may have stored the next number and died before sending
            // it. After last = 7, the file may hold 8.
            EXPECT_GE(s.getInt("last"), last) << "round " << round;
        }
        // The writer sends last + 1 before it starts on last + 2, so that key cannot exist. With
        // last = -1 this looks for key 1.
        EXPECT_FALSE(s.hasInt(key(last + 2)) || s.hasString(key(last + 2)));
        s.setInt("after", round); // and it still takes writes
    }
}

TEST(PrefsStore, FailedWriteThrowsAndChangesNothing) {
    TempDir dir;
    auto file = dir / "p.db";
    // A file-size limit makes the disk look full to this child alone.
    int code = inChild([&] {
        PrefsStore s(file);
        s.setString("kept", "yes");
        int calls = 0;
        s.setWriteObserver([&](std::string_view, std::string_view) { ++calls; });
        // By default this signal kills the process when a file outgrows the limit; ignored, the
        // write fails with an error that SQLite can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        try {
            // 1 MiB against a limit of 64 KiB, so no file could hold it.
            s.setString("big", std::string(1 << 20, 'x'));
            return 11; // reported success for a write that cannot have happened
        } catch (const PrefsError& e) {
            if (std::string(e.what()).find(file.string()) == std::string::npos) return 12;
        }
        // Observers hear of writes that succeeded, so the failed one must not have been announced.
        if (calls != 0) return 13;
        if (s.hasString("big") || s.getString("kept") != "yes") return 14;
        s.setInt("small", 1); // the store goes on working
        return s.getInt("small") == 1 && calls == 1 ? 0 : 15;
    });
    ASSERT_EQ(code, 0);
    // Opened again without the limit, to see what the failed write left in the file.
    PrefsStore s(file);
    EXPECT_FALSE(s.hasString("big"));
    EXPECT_EQ(s.getString("kept"), "yes");
    EXPECT_EQ(s.getInt("small"), 1);
}

TEST(PrefsStore, RefusesBadFilesAndLeavesThemAsTheyWere) {
    struct Case {
        const char* title;
        // Builds the bad file in the folder; returns the path to open.
        std::function<fs::path(const fs::path&)> make;
        // A fragment of the error message, so each file has to be refused for its own reason and
        // not just refused.
        const char* says;
    };
    const std::vector<Case> cases = {
        {"random bytes",
         [](const fs::path& d) {
             std::mt19937 rng(7);
             std::string bytes(4096, '\0');
             for (char& c : bytes)
                 c = static_cast<char>(rng());
             writeFile(d / "p.db", bytes);
             return d / "p.db";
         },
         "not a database"},
        {"text file",
         [](const fs::path& d) {
             writeFile(d / "p.db", "level2=2\nlevel3=3\n");
             return d / "p.db";
         },
         "not a database"},
        {"truncated database",
         [](const fs::path& d) {
             {
                 PrefsStore s(d / "p.db");
                 // About 60,000 bytes of text, enough to spread over many pages, so the cut takes
                 // away whole pages.
                 for (int i = 0; i < 300; ++i)
                     s.setString("key" + std::to_string(i), std::string(200, 'x'));
             }
             std::string bytes = readFile(d / "p.db");
             // The first half keeps the file header, so this still looks like a database and has
             // to be recognized as damaged. The extra 100 bytes make the cut fall inside a page.
             writeFile(d / "p.db", bytes.substr(0, bytes.size() / 2 + 100));
             return d / "p.db";
         },
         "damaged"},
        {"damaged page while writes wait in the log",
         [](const fs::path& d) {
             auto f = d / "p.db";
             {
                 PrefsStore s(f);
                 for (int i = 0; i < 50; ++i)
                     s.setString("t" + std::to_string(i), std::string(50, 'x'));
             }
             // A writer that never closed leaves its last write in the -wal file.
             EXPECT_EQ(inChild([&] {
                           PrefsStore s(f);
                           s.setInt("a", 1);
                           // Skips the destructor of s, so SQLite gets no chance to move the log
                           // into the main file and delete it.
                           _exit(0);
                           return 0;
                       }),
                       0);
             EXPECT_TRUE(fs::exists(f.string() + "-wal"));
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             // Pages are 4096 bytes and numbered from one, so offset 12288 is the start of page 4.
             io.seekp(3 * 4096); // the text table's page
             std::string junk(4096, '\xff');
             io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
             // The stream is closed as it goes out of scope, so the junk is in the file before the
             // first snapshot is taken.
             return f;
         },
         "damaged"},
        {"foreign database",
         [](const fs::path& d) {
             sql(d / "p.db", "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('a')");
             return d / "p.db";
         },
         "table songs"},
        {"our tables without a version",
         [](const fs::path& d) {
             // The columns are right, but a new SQLite file has user_version 0, so only the
             // version gives it away.
             sql(d / "p.db", "CREATE TABLE prefs_int (key TEXT PRIMARY KEY, value INTEGER);"
                             "CREATE TABLE prefs_text (key TEXT PRIMARY KEY, value TEXT);");
             return d / "p.db";
         },
         "schema version 0"},
        {"newer schema",
         [](const fs::path& d) {
             PrefsStore(d / "p.db").setInt("level2", 2);
             sql(d / "p.db", "PRAGMA user_version = 99");
             return d / "p.db";
         },
         "newer version"},
        {"directory at the path",
         [](const fs::path& d) {
             fs::create_directory(d / "p.db");
             // The file inside lets the snapshot show that the folder's contents were left alone.
             writeFile(d / "p.db" / "inside", "x");
             return d / "p.db";
         },
         "directory"},
        {"parent folder is a file",
         [](const fs::path& d) {
             writeFile(d / "prefs", "not a folder");
             return d / "prefs" / "p.db";
         },
         "cannot create its folder"},
        {"our tables with other columns",
         [](const fs::path& d) {
             // The version is right this time and one column is called amount, so only a look at
             // the columns can tell.
             sql(d / "p.db", "CREATE TABLE prefs_int (key TEXT PRIMARY KEY, amount INTEGER);"
                             "CREATE TABLE prefs_text (key TEXT PRIMARY KEY, value TEXT);"
                             "PRAGMA user_version = 1;");
             return d / "p.db";
         },
         "unexpected table layout"},
        {"a link to a store elsewhere",
         [](const fs::path& d) {
             { PrefsStore elsewhere(d / "elsewhere.db"); }
             // The target is a sound store, so the refusal can rest on nothing but the link.
             fs::create_symlink(d / "elsewhere.db", d / "p.db");
             return d / "p.db";
         },
         "is a symbolic link"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path file = c.make(dir.path());
        // Taken after the bad file is built and before it is opened, so any difference comes from
        // the attempt to open it.
        auto before = snapshot(dir.path());
        try {
            PrefsStore s(file);
            ADD_FAILURE() << c.title << ": opened";
        } catch (const PrefsError& e) {
            // The message has to name the file as well as the reason. An exception of another type
            // is not caught here and fails the test.
            EXPECT_THAT(e.what(), HasSubstr(file.string())) << c.title;
            EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.title;
        }
        // Byte for byte, the header's journal mode included: not even switched to WAL.
        EXPECT_EQ(snapshot(dir.path()), before) << c.title << ": files were changed";
    }
}

TEST(PrefsStore, OnlyAWholeNumberWithinIntRangeReadsAsItself) {
    TempDir dir;
    { PrefsStore s(dir / "p.db"); }
    // What another tool may put there: 4294967301 is 5 in its low 32 bits.
    sql(dir / "p.db", "INSERT INTO prefs_int VALUES ('big', 4294967301), ('neg', -4294967291),"
                      "('real', 5.5), ('text', '5x'), ('max', 2147483647), ('min', -2147483648);");
    // A careless read would give 5 for each of the first four: both large numbers have 5 in their
    // low 32 bits, 5.5 loses its fraction, and SQLite converts '5x' by its leading digits.
    // Expecting 0 tells a refusal from such a conversion.
    PrefsStore s(dir / "p.db");
    struct Case {
        const char* key;
        int value;
    } cases[] = {{"big", 0},  {"neg", 0},          {"real", 0},
                 {"text", 0}, {"max", 2147483647}, {"min", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(s.getInt(c.key), c.value) << c.key;
}
