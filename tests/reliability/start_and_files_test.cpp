// Every start and every bad file ends cleanly: through the game executable,
// each bad input gives exit status 2 and one printable line on standard error,
// and the data folder is left as it was.
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using testing_support::folderDigest;
using testing_support::readFile;
using testing_support::runGameApart;
using testing_support::writeFile;

namespace {

// Runs the game executable as a separate process and judges it by exit status, standard error,
// trace and the files it leaves. The bad starts go through one table: a good run makes a data
// folder, the row prepares its fault, and a second run must refuse it and leave the folder's
// digest unchanged. Small helpers build the faulty scenes folders, deeply nested JSON and odd
// databases those rows need. The remaining tests cover runs that must succeed: a hostile name in
// the settings, quiet standard error, a start in each scene of the build list, and the demo played
// when no options are given.
const fs::path kScenes = fs::path(GAME_SOURCE_DIR) / "scenes";
const fs::path kSettings = fs::path(GAME_SOURCE_DIR) / "app" / "settings.json";

// A scenes folder that is the real one except for the files given: the rest
// are links to the shipped files, or copies where a loader refuses a file
// reached through a link out of the folder (models and their pictures); the
// large audio folder stays a link.
fs::path scenesWith(const fs::path& at, const std::map<std::string, std::string>& files) {
    // The keys of `files` are paths relative to `at`, such as "MainMenu.json". Each call needs a
    // folder not used before, since making a link that already exists throws.
    fs::create_directories(at);
    for (const auto& e : fs::directory_iterator(kScenes)) {
        std::string name = e.path().filename().string();
        // True when a replacement lies inside this entry: for the entry "a", the key "a/b.json"
        // starts with "a/". The added slash keeps "a" from matching "ab/c.json".
        bool inside = std::any_of(files.begin(), files.end(),
                                  [&](const auto& f) { return f.first.rfind(name + "/", 0) == 0; });
        // A replaced entry is left out rather than linked, so that the text written at the end
        // lands in a new file and not in the shipped one.
        if (files.count(name)) continue;
        if (inside) {
            // The folder itself must be real here. Were it a link, the replacement would be
            // written into the shipped folder.
            fs::create_directories(at / name);
            for (const auto& sub : fs::directory_iterator(e.path()))
                if (!files.count(name + "/" + sub.path().filename().string()))
                    fs::create_symlink(sub.path(), at / name / sub.path().filename());
        } else if (e.is_directory() && name != "audio") {
            fs::copy(e.path(), at / name, fs::copy_options::recursive);
        } else {
            fs::create_symlink(e.path(), at / name);
        }
    }
    for (const auto& [name, text] : files)
        writeFile(at / name, text);
    return at;
}

// Repeats the opening text, then the closing text, around `inner`: nested(2, "[", "]", "1") gives
// "[[1]]". `close` has to end all that one `open` begins, or the result is not valid JSON.
std::string nested(int depth, const std::string& open, const std::string& close,
                   const std::string& inner) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}

// The last character must be the newline and is left out of the loop, so an earlier newline counts
// as a control character and a second line fails. Empty text fails too.
bool onePrintableLine(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Without the cast, a byte from 0x80 up could be negative where char is signed and be
        // taken for a control character. As it is, UTF-8 text passes.
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// Returns void because ASSERT_EQ needs that. A failed ASSERT_EQ leaves this function and not the
// calling test. Opening creates the file if there is none, but its folder must exist.
void sql(const fs::path& file, const char* statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

} // namespace

TEST(BadStart, EachEndsWithStatus2AndOneLineAndLeavesTheDataFolderAsItWas) {
    testing_support::TempDir dir;
    const std::string settingsText = readFile(kSettings);
    // Needed twice: to find the key's place in the settings text, and to check that no error
    // message shows it.
    const std::string key = nlohmann::json::parse(settingsText)["ads"]["sdkKey"];
    const std::string longName(300, 'n');
    // Permission bits do not stop root from writing, so the two rows that rely on them are added
    // for other users alone.
    const bool root = ::geteuid() == 0;

    struct Case {
        std::string what;
        // Called once the row's data folder exists and before its digest is taken, so what it
        // changes there counts as the state to be kept.
        std::function<std::string(const fs::path& data)> args; // may prepare files
        std::string reason;
        bool before = true; // refused before play, so the data folder stays as it was
    };
    // Each row passes its own tag, which gives it a scenes folder of its own with a faulty start
    // scene.
    auto scene = [&](const std::string& tag, const std::string& startup) {
        return "--scenes " + scenesWith(dir / tag, {{"Startup.json", startup}}).string();
    };
    std::vector<Case> cases = {
        {"children 20,000 deep",
         [&](auto&) {
             // The column follows from the limit. The text before the nesting is 13 characters and
             // opens 2 levels; each repeat is 27 characters and opens 2 more. After 31 repeats the
             // depth is 2 + 62 = 64 at column 13 + 837 = 850, so the brace at column 851 is the
             // first one too deep.
             return scene("deep", R"({"objects": [)" +
                                      nested(20000, R"({"name": "a", "children": [)", "]}",
                                             R"({"name": "b"})") +
                                      "]}");
         },
         "scenes/Startup.json: line 1, column 851: lists and objects nested more than 64 deep"},
        {"a field 50,000 lists deep",
         [&](auto&) {
             // Three levels are open before the field's value, so its 62nd list passes the limit
             // of 64. The reason is the depth, not the wrong type of the field.
             return scene("field", R"({"objects": [{"name": "a", "position": )" +
                                       nested(50000, "[", "]", "1") + "}]}");
         },
         "lists and objects nested more than 64 deep"},
        {"a 300-letter scene name",
         [&](auto&) {
             fs::create_directories(dir / "long");
             writeFile(dir / "long" / "project.json", R"({"buildList": [")" + longName + R"("]})");
             return "--scenes " + (dir / "long").string();
         },
         "/buildList/0: bad scene name: the name is 300 characters long, more than 100"},
        {"--scene with 300 letters", [&](auto&) { return "--scene " + longName; },
         "/buildList: no scene \"nnnnnnnnnn"},
        {"--settings /dev/zero", [&](auto&) { return std::string("--settings /dev/zero"); },
         "/dev/zero: holds more than the limit of 16 MiB"},
        {"--script /dev/zero", [&](auto&) { return std::string("--script /dev/zero"); },
         "/dev/zero: holds more than the limit of 4 MiB"},
        {"--script a folder", [&](auto&) { return "--script " + dir.path().string(); },
         "is a folder, not a file"},
        {"--settings a folder", [&](auto&) { return "--settings " + dir.path().string(); },
         "is a folder, not a file"},
        {"the SDK key's closing quote missing",
         [&](auto&) {
             std::string broken = settingsText;
             // Removes the one character after the key, its closing quote, so the string runs on
             // and the parser fails right beside the key. That makes this the row where a message
             // quoting the text just read would show it. The key must stand in the file without
             // escapes for the search to find it.
             broken.erase(broken.find(key) + key.size(), 1);
             writeFile(dir / "key.json", broken);
             return "--settings " + (dir / "key.json").string();
         },
         "key.json: line 14, column "},
        {"control characters and bad UTF-8 in a name",
         [&](auto&) {
             // The doubled backslashes leave JSON escapes in the file, which the parser turns into
             // a real newline, an escape character and U+0085. The expected message shows them
             // spelled out again, which keeps it on one printable line.
             return scene("ctl", "{\"objects\": [{\"name\": \"a\", \"components\": [{\"type\": "
                                 "\"x\\ny\\u001b[2J\\u0085\"}]}]}");
         },
         R"(unknown component "x\ny\x1b[2J\u0085")"},
        {"raw bad UTF-8 in the file",
         [&](auto&) { return scene("utf", "{\"objects\": [{\"name\": \"a\xff\xfe\"}]}"); },
         "bad JSON: syntax error"},
        {"a million numbers in a field",
         [&](auto&) {
             // Valid JSON, with a comma before each number but the first, so the fault is the
             // field's length and the message has to name the field without repeating its content.
             std::string many;
             for (int i = 0; i < 1000000; ++i)
                 many += (i ? "," : "") + std::to_string(i % 10);
             return scene("many", R"({"objects": [{"name": "a", "position": [)" + many + "]}]}");
         },
         "/objects/0/position"},
        {"a 1 MB script line",
         [&](auto&) {
             // The line is well formed but names an object that does not exist, so the message
             // quotes the name. It can stay under the size limit checked below only if the name is
             // cut short.
             writeFile(dir / "long.txt", "0 press " + std::string(1 << 20, 'x') + "\n");
             return "--script " + (dir / "long.txt").string();
         },
         "long.txt:1: no active object \"xxxx"},
        {"a template name with a NUL",
         [&](auto&) {
             return scene("nul", R"({"objects": [{"name": "a", "template": "Services\u0000x"}]})");
         },
         "bad template name \"Services\\x00x\": a name may not contain control characters"},
        {"a broken MainMenu met at a scene change",
         [&](auto&) {
             // The broken text is 13 characters long, so column 14 is the place just past its end.
             // The start scene is intact, so play begins before the fault is met and the data
             // folder may change.
             return "--frames 900 --scenes " +
                    scenesWith(dir / "menu", {{"MainMenu.json", "{\"objects\": ["}}).string();
         },
         "scenes/MainMenu.json: line 1, column 14: bad JSON", false},
        {"--level career:99", [&](auto&) { return std::string("--autoplay --level career:99"); },
         "--level career:99: career has 30 levels"},
        {"--level of a locked level",
         [&](auto&) { return std::string("--autoplay --level story:7"); },
         "--level story:7: the level is locked (win story level 6 first)"},
        {"a dangling link as the data folder",
         [&](auto&) {
             // The link's target is never made. As the row names its own data folder, the loop
             // does not add one.
             fs::create_symlink(dir / "nowhere", dir / "dangling");
             return "--data-dir " + (dir / "dangling").string();
         },
         "is a symbolic link to " + (dir / "nowhere").string() + ", which does not exist"},
        {"a store with the right tables but other columns",
         [&](auto&) {
             fs::create_directories(dir / "columns");
             // Table names are as expected and a version is set; `amount` in place of `value` is
             // the difference the reason is about.
             sql(dir / "columns" / "prefs.sqlite3",
                 "CREATE TABLE prefs_int (key TEXT PRIMARY KEY NOT NULL, amount INTEGER);"
                 "CREATE TABLE prefs_text (key TEXT PRIMARY KEY NOT NULL, value TEXT);"
                 "PRAGMA user_version = 1;");
             return "--data-dir " + (dir / "columns").string();
         },
         "has an unexpected table layout"},
    };
    // `name` is captured by value because the functions run after this loop has ended. The rest is
    // captured by reference and lives as long as the test.
    for (const char* name : {"game.log", "prefs.sqlite3", "analytics-primary.jsonl"})
        cases.push_back({std::string("a link in place of ") + name,
                         [&, name](const fs::path& data) {
                             writeFile(dir / "outside.txt", "outside");
                             // The good run has already made these files, and a link cannot be
                             // created over an existing one.
                             fs::remove(data / name);
                             fs::create_symlink(dir / "outside.txt", data / name);
                             // No option is needed, as the fault lies in the row's data folder
                             // itself, which the loop then passes.
                             return std::string();
                         },
                         std::string(name) + ": is a symbolic link"});
    if (!root) {
        cases.push_back({"a read-only store",
                         [&](const fs::path& data) {
                             fs::permissions(data / "prefs.sqlite3", fs::perms::owner_read);
                             return std::string();
                         },
                         "prefs.sqlite3\": cannot be written: the file is read-only"});
        cases.push_back({"an unwritable data folder",
                         [&](const fs::path& data) {
                             // Reading and entering stay allowed, so the digest can still be
                             // taken, while new files cannot be made.
                             fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
                             return std::string();
                         },
                         "the folder is not writable"});
    }

    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A data folder the game made, with a store holding one unlock.
        fs::path data = dir / ("data" + std::to_string(n++));
        // This start has to succeed, or the refusal of the second run would say nothing about the
        // row's fault.
        auto made = runGameApart("--headless --frames 1 --data-dir " + data.string());
        ASSERT_EQ(made.status, 0) << made.err;
        std::string extra = c.args(data);
        // Taken after the row's preparation and before the bad run, so a difference later can only
        // come from that run.
        std::string before = folderDigest(dir / data.filename());
        std::string args = "--headless --frames 3 " + extra;
        // Rows that bring their own data folder keep it; for those, the digest shows that the
        // unused folder was left alone.
        if (extra.find("--data-dir") == std::string::npos) args += " --data-dir " + data.string();
        auto r = runGameApart(args);
        EXPECT_EQ(r.status, 2) << r.err.substr(0, 300);
        EXPECT_TRUE(onePrintableLine(r.err)) << r.err.substr(0, 300);
        // Keeps a message from echoing its input whole, such as the script line of a megabyte.
        EXPECT_LT(r.err.size(), 500u);
        EXPECT_THAT(r.err, HasSubstr("game: "));
        EXPECT_THAT(r.err, HasSubstr(c.reason));
        // The first 12 characters are enough to look for, so a key cut short within a message is
        // caught as well.
        EXPECT_THAT(r.err, Not(HasSubstr(key.substr(0, 12))));
        // SQLite gives "not an error" as its text when no error is recorded, so a message holding
        // it would name a false cause.
        EXPECT_THAT(r.err, Not(HasSubstr("(not an error)")));
        // Gives back the access that the permission rows took away, so that the folder can be read
        // and later removed.
        fs::permissions(data, fs::perms::owner_all);
        if (c.before) {
            EXPECT_EQ(folderDigest(dir / data.filename()), before);
        }
        // Once a link row has written this file it stays for the rows after it. Changed text would
        // mean that the game wrote through a link.
        if (fs::exists(dir / "outside.txt")) {
            EXPECT_EQ(readFile(dir / "outside.txt"), "outside");
        }
    }
    // The refused store was not switched to WAL or touched in any way.
    EXPECT_FALSE(fs::exists(dir / "columns" / "prefs.sqlite3-wal"));
}

// A name in the settings holds a newline followed by what looks like a trace record of an unlock.
// The trace must write the newline as a backslash and an n, so the false record never starts a
// line.
TEST(BadStart, TraceDetailsFromSettingsStayOnTheirLine) {
    testing_support::TempDir dir;
    auto settings = nlohmann::json::parse(readFile(kSettings));
    settings["ads"]["standIn"]["banner"]["networkName"] = "Net\nt=0.0000 f=0 prefs-set level30 30";
    writeFile(dir / "s.json", settings.dump());
    auto r = runGameApart("--headless --trace --autoplay --frames 900 --settings " +
                          (dir / "s.json").string() + " --data-dir " + (dir / "d").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Shows that the name did reach the trace; without this the search below could pass because
    // nothing was written.
    EXPECT_THAT(r.out, HasSubstr("Net\\nt=0.0000"));
    std::istringstream lines(r.out);
    // rfind with position 0 gives npos unless the line starts with the text, so the false record
    // may appear within a line but not at its head.
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("t=0.0000 f=0 prefs-set", 0), std::string::npos)
            << "a forged line: " << line;
}

// Normal play keeps standard error for what the player must know: the log's
// lines go to game.log (and the trace) unless --verbose asks for them too.
TEST(Start, StandardErrorHoldsOnlyWarningsUnlessVerbose) {
    struct Case {
        std::string what;
        std::string args;
        bool othersMayWrite;
        std::vector<std::string> errHas; // empty: nothing on standard error
    } cases[] = {
        {"autoplay", "--autoplay --frames 3000", false, {}},
        {"autoplay --verbose",
         "--autoplay --frames 3000 --verbose",
         false,
         {"autoplay: playing career level 1\n", "\ndone\n"}},
        {"a data folder others can write in",
         "--frames 3",
         true,
         {"game: warning: other users can write in the data folder "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        fs::path data = dir / "data";
        // Made before the run so that its permissions can be widened first; the game then meets a
        // folder it did not create.
        fs::create_directories(data);
        if (c.othersMayWrite) fs::permissions(data, fs::perms::all);
        auto r = runGameApart("--headless --data-dir " + data.string() + " " + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // An empty standard error alone could mean that logging failed, so the closing "done" line
        // is looked for in the log file.
        if (c.errHas.empty()) {
            EXPECT_EQ(r.err, "");
            EXPECT_THAT(readFile(data / "game.log"), HasSubstr("\ndone\n"));
        }
        for (const std::string& text : c.errHas)
            EXPECT_THAT(r.err, HasSubstr(text));
        // The warning must be the whole of standard error, and the status checked above shows that
        // it does not stop the run.
        if (c.othersMayWrite) {
            EXPECT_TRUE(onePrintableLine(r.err)) << r.err;
        }
    }
}

// A run may start in any scene of the build list; the ad manager and the
// analytics front are there, whatever the scene.
TEST(AnyScene, EveryStartPlaysWithAutoplayAndWithButtons) {
    testing_support::TempDir dir;
    // Scenes come from the shipped build list, so one added there is tested with autoplay without
    // a change here.
    auto project = nlohmann::json::parse(readFile(kScenes / "project.json"));
    // Buttons are pressed in the order listed. The pause button comes first where the next button
    // sits in the pause panel.
    const std::map<std::string, std::vector<std::string>> buttons = {
        {"MainMenu", {"Canvas/PlayButton"}},
        {"modes", {"Canvas/CareerButton"}},
        {"career", {"Canvas/Pages/Page1/Level01"}},
        {"story", {"Canvas/Pages/Page1/Level01"}},
        {"GamePlay", {"HUD/PauseButton", "HUD/PausePanel/HomeButton"}},
        {"Demo1", {"HUD/PauseButton", "HUD/PausePanel/RestartButton"}},
    };
    // Numbers a new data folder for each run, so progress won in one cannot change what the next
    // one finds.
    int n = 0;
    for (const std::string scene : project["buildList"]) {
        SCOPED_TRACE(scene);
        auto played = runGameApart("--headless --trace --autoplay --frames 2400 --scene " + scene +
                                   " --data-dir " + (dir / std::to_string(n++)).string());
        EXPECT_EQ(played.status, 0) << played.err;
        EXPECT_THAT(played.out, HasSubstr("scene-load " + scene));
        auto it = buttons.find(scene);
        // A scene without an entry in the table has had its autoplay run and needs no script.
        if (it == buttons.end()) continue;
        std::string script;
        // The number that opens each script line grows by one per press: for GamePlay the lines
        // are "1.000000 press HUD/PauseButton" and "2.000000 press HUD/PausePanel/HomeButton".
        double t = 1;
        for (const auto& b : it->second)
            script += std::to_string(t++) + " press " + b + "\n";
        writeFile(dir / (scene + ".txt"), script);
        auto pressed = runGameApart("--headless --trace --frames 400 --scene " + scene +
                                    " --script " + (dir / (scene + ".txt")).string() +
                                    " --data-dir " + (dir / std::to_string(n++)).string());
        EXPECT_EQ(pressed.status, 0) << pressed.err;
        // Status 0 does not prove that the presses arrived, so the trace must name each button.
        for (const auto& b : it->second)
            EXPECT_THAT(pressed.out, HasSubstr("button " + b));
    }
}

TEST(Demo, PlaysInATemporaryFolderAndSaysHowItEnded) {
    testing_support::TempDir home;
    // The display variables are unset so that the run has no screen to open. The home, data and
    // temporary folders all point into the test's own folder, where anything left behind can be
    // seen.
    std::string env = "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + home.path().string() +
                      " XDG_DATA_HOME=" + (home / "xdg").string() +
                      " TMPDIR=" + home.path().string();
    // The second run would show progress kept from the first, as it would then not report level 1
    // again.
    for (int run = 0; run < 2; ++run) {
        auto r = runGameApart("", env);
        ASSERT_EQ(r.status, 0) << r.err;
        // Both runs play the first level: the player's profile is not advanced.
        EXPECT_THAT(r.err, HasSubstr("game: headless demo: career level 1 completed after "));
        EXPECT_THAT(r.err, HasSubstr("its data folder was temporary and is removed"));
        // Two newlines mean that the two messages above are all that the player is told.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    EXPECT_FALSE(fs::exists(home / "xdg"));
    // The temporary folder was to be made under this one too, so an empty folder shows that the
    // demo removed it.
    EXPECT_TRUE(fs::is_empty(home.path()));
}
