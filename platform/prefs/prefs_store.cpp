#include "platform/prefs/prefs_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

namespace eng {

namespace fs = std::filesystem;

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

// The kind of value is part of the table, so one key may hold an int and a text apart.
constexpr const char* kCreateSchema =
    "CREATE TABLE prefs_int (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
    "CREATE TABLE prefs_text (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
    "PRAGMA user_version = 1;";
static_assert(kSchemaVersion == 1, "kCreateSchema writes the schema version");

std::string reason(int rc) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return "not a database file";
    case SQLITE_CORRUPT:
        return "the database is damaged";
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_READONLY:
        return "the file is read-only";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "the file is locked by another process";
    case SQLITE_CANTOPEN:
        return "the file cannot be opened";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "access denied";
    case SQLITE_IOERR:
        return "input/output error";
    default:
        return sqlite3_errstr(rc);
    }
}

std::string prefix(const fs::path& file) {
    return "preferences file \"" + file.string() + "\": ";
}

[[noreturn]] void raise(const fs::path& file, sqlite3* db, const std::string& what, int rc) {
    std::string msg = prefix(file) + what + ": " + reason(rc);
    if (db) {
        std::string detail = sqlite3_errmsg(db);
        // "not an error" is what SQLite says when the fault was found by us, not by it.
        if (!detail.empty() && detail != reason(rc) && detail != sqlite3_errstr(rc) &&
            detail != sqlite3_errstr(SQLITE_OK))
            msg += " (" + detail + ")";
        int primary = rc & 0xff;
        bool fromOs = primary == SQLITE_IOERR || primary == SQLITE_FULL ||
                      primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
        if (int e = sqlite3_system_errno(db); e != 0 && fromOs)
            msg += " [" + std::string(std::strerror(e)) + "]";
    }
    throw PrefsError(msg);
}

std::string quotedKey(std::string_view key) {
    constexpr std::size_t kShown = 64;
    std::string k(key.substr(0, kShown));
    return "\"" + k + (key.size() > kShown ? "...\"" : "\"");
}

// Statements are reset and unbound when a call is done with them: bindings are
// SQLITE_STATIC, so they must not outlive the caller's strings.
struct InUse {
    sqlite3_stmt* s;
    ~InUse() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

int bindText(sqlite3_stmt* s, int index, std::string_view text) {
    // A default string_view has no data; SQLite would take that for NULL.
    return sqlite3_bind_text64(s, index, text.data() ? text.data() : "", text.size(), SQLITE_STATIC,
                               SQLITE_UTF8);
}

// Runs one statement and hands back the first column of each row.
std::vector<std::string> rows(sqlite3* db, const fs::path& file, const char* sql,
                              const std::string& what) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) raise(file, db, what, rc);
    std::vector<std::string> out;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) raise(file, db, what, rc);
    return out;
}

struct Schema {
    int version = 0;
    bool empty = true;
    bool ours = false;
    std::string foreignObject; // the first object that is not ours, for the message
};

constexpr const char* kGetInt = "SELECT value FROM prefs_int WHERE key = ?1";
constexpr const char* kGetText = "SELECT value FROM prefs_text WHERE key = ?1";
constexpr const char* kSetInt = "INSERT INTO prefs_int (key, value) VALUES (?1, ?2) "
                                "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* kSetText = "INSERT INTO prefs_text (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr const char* kStatements[] = {kGetInt, kGetText, kSetInt, kSetText};

Schema inspect(sqlite3* db, const fs::path& file) {
    const std::string what = "cannot be read as a preferences database";
    Schema s;
    auto version = rows(db, file, "PRAGMA user_version", what);
    s.version = version.empty() ? 0 : std::stoi(version.front());
    bool hasInt = false, hasText = false;
    for (const auto& name : rows(db, file,
                                 "SELECT type || ' ' || name FROM sqlite_master "
                                 "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
                                 what)) {
        s.empty = false;
        if (name == "table prefs_int")
            hasInt = true;
        else if (name == "table prefs_text")
            hasText = true;
        else if (s.foreignObject.empty())
            s.foreignObject = name;
    }
    s.ours = hasInt && hasText && s.foreignObject.empty();
    return s;
}

// Throws unless the schema is empty or exactly ours at this version.
void judge(const fs::path& file, const Schema& s) {
    if (s.version > kSchemaVersion)
        throw PrefsError(prefix(file) +
                         "was written by a newer version of the game (schema version " +
                         std::to_string(s.version) + ", this build reads up to " +
                         std::to_string(kSchemaVersion) + ")");
    if (s.empty) return;
    if (!s.foreignObject.empty())
        throw PrefsError(prefix(file) + "is a database of something else (it holds the " +
                         s.foreignObject + ")");
    if (!s.ours) throw PrefsError(prefix(file) + "is not a preferences database (tables missing)");
    if (s.version != kSchemaVersion)
        throw PrefsError(prefix(file) + "is not a preferences database (schema version " +
                         std::to_string(s.version) + ", expected " +
                         std::to_string(kSchemaVersion) + ")");
}

enum class Found { Empty, Ours, Interrupted };

// Checks an existing file over a read-only connection, so that nothing is
// checkpointed into a file that is then refused.
Found checkExisting(const fs::path& file) {
    sqlite3* db = nullptr;
    struct Closer {
        sqlite3*& db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{db};
    int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) raise(file, db, "cannot be opened", rc);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // One read transaction, so the version and the tables come from one moment.
    rows(db, file, "BEGIN", "cannot be read");
    // A writer killed while switching a new file to WAL leaves a rollback journal
    // that only a writable connection may play back.
    rc = sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    if (rc == SQLITE_READONLY_ROLLBACK) return Found::Interrupted;
    Schema s = inspect(db, file);
    judge(file, s);
    // A file with our table names but other columns is refused here, before
    // anything (the switch to WAL included) writes to it.
    if (s.ours)
        for (const char* sql : kStatements) {
            sqlite3_stmt* st = nullptr;
            rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            sqlite3_finalize(st);
            if (rc != SQLITE_OK) raise(file, db, "has an unexpected table layout", rc);
        }
    // Even a file without our tables: damage in it would outlive the tables we add.
    {
        auto problems = rows(db, file, "PRAGMA integrity_check", "fails the integrity check");
        if (problems.empty() || problems.front() != "ok")
            throw PrefsError(
                prefix(file) + "the database is damaged: " +
                (problems.empty() ? "integrity check gave no answer" : problems.front()) +
                (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)"
                                     : ""));
    }
    return s.empty ? Found::Empty : Found::Ours;
}

// Plays back the journal of an interrupted transaction: SQLite's own recovery,
// which puts the file back as it was before that transaction began.
void recoverInterrupted(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // Any failure shows up again, with a proper message, in the check that follows.
        sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
}

// A new file's directory entry must be on disk too, or a power cut could lose
// the whole store; SQLite only does this for its journals.
void syncDirectories(const fs::path& from, const fs::path& to) {
    for (fs::path dir = to;; dir = dir.parent_path()) {
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd); // best effort: some file systems refuse fsync on folders
            ::close(fd);
        }
        if (dir == from || dir.empty() || dir == dir.parent_path()) break;
    }
}

} // namespace

PrefsStore::PrefsStore(fs::path file) : file_(std::move(file)) {
    if (file_.empty()) throw PrefsError("preferences file: no path given");
    std::error_code ec;
    fs::path parent = file_.parent_path();
    fs::path firstExisting = parent;
    while (!firstExisting.empty() && !fs::exists(firstExisting, ec) &&
           firstExisting != firstExisting.parent_path())
        firstExisting = firstExisting.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec)
            throw PrefsError(prefix(file_) + "cannot create its folder \"" + parent.string() +
                             "\": " + ec.message());
    }

    // The store is the player's: never reached through a link to somewhere else.
    if (fs::is_symlink(fs::symlink_status(file_, ec)))
        throw PrefsError(prefix(file_) +
                         "is a symbolic link; the store must be a plain file in the data folder");
    fs::file_status st = fs::status(file_, ec);
    bool existed = fs::exists(st);
    if (existed && fs::is_directory(st))
        throw PrefsError(prefix(file_) + "is a directory, not a database file");
    if (existed && !fs::is_regular_file(st))
        throw PrefsError(prefix(file_) + "is not a regular file");

    bool empty = true;
    if (existed) {
        Found found = checkExisting(file_);
        if (found == Found::Interrupted) {
            recoverInterrupted(file_);
            found = checkExisting(file_);
            if (found == Found::Interrupted)
                throw PrefsError(prefix(file_) +
                                 "an interrupted write cannot be rolled back (its journal "
                                 "file is still there)");
        }
        empty = found == Found::Empty;
    }
    try {
        openForWriting(empty);
    } catch (...) {
        close();
        throw;
    }
    if (!existed) syncDirectories(firstExisting, parent);
}

void PrefsStore::openForWriting(bool initialise) {
    int rc =
        sqlite3_open_v2(file_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) fail("cannot be opened", rc);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // SQLite quietly opens a write-protected file read-only; every write would fail later.
    if (sqlite3_db_readonly(db_, "main") == 1)
        throw PrefsError(prefix(file_) + "cannot be written: the file is read-only (the game "
                                         "needs to write progress; check its permissions)");

    // WAL with a sync at every commit: each write is durable on return, and a
    // killed writer leaves at most an uncommitted tail that is ignored on the next
    // open. Switching the mode takes a lock that the busy handler does not wait
    // for, so wait here while another process holds the file.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (rc != SQLITE_OK) fail("cannot be set up for safe writing", rc);
    exec("PRAGMA synchronous = FULL");

    if (initialise) {
        // Another process may be creating the same file right now: look again
        // under the write lock, and create the tables only if still nobody has.
        exec("BEGIN IMMEDIATE");
        Schema now = inspect(db_, file_);
        judge(file_, now);
        if (now.empty) exec(kCreateSchema);
        exec("COMMIT");
    }

    // A file with our table names but other columns fails here.
    const char* layout = "has an unexpected table layout";
    getInt_ = prepare(kGetInt, layout);
    getText_ = prepare(kGetText, layout);
    setInt_ = prepare(kSetInt, layout);
    setText_ = prepare(kSetText, layout);
}

PrefsStore::~PrefsStore() {
    close();
}

void PrefsStore::close() noexcept {
    for (sqlite3_stmt** s : {&getInt_, &getText_, &setInt_, &setText_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    sqlite3_close_v2(db_); // an open transaction of a failed start is rolled back here
    db_ = nullptr;
}

void PrefsStore::fail(const std::string& what, int rc) const {
    raise(file_, db_, what, rc);
}

void PrefsStore::exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail("cannot be set up", rc);
}

sqlite3_stmt* PrefsStore::prepare(const char* sql, const char* what) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) fail(what, rc);
    return s;
}

bool PrefsStore::lookup(sqlite3_stmt* stmt, std::string_view key) const {
    int rc = bindText(stmt, 1, key);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail("cannot read " + quotedKey(key), rc);
    return false;
}

const PrefsStore::Pending* PrefsStore::pendingFor(std::string_view key, bool isInt) const {
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
        if (it->isInt == isInt && it->key == key) return &*it;
    return nullptr;
}

int PrefsStore::getInt(std::string_view key) const {
    if (const Pending* p = pendingFor(key, true)) return p->number;
    InUse use{getInt_};
    if (!lookup(getInt_, key)) return 0;
    // Another tool may have stored anything: only a whole number that fits is read
    // as itself, so 4294967301 never passes for 5.
    if (sqlite3_column_type(getInt_, 0) != SQLITE_INTEGER) return 0;
    sqlite3_int64 v = sqlite3_column_int64(getInt_, 0);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(v);
}

bool PrefsStore::hasInt(std::string_view key) const {
    if (pendingFor(key, true)) return true;
    InUse use{getInt_};
    return lookup(getInt_, key);
}

std::string PrefsStore::getString(std::string_view key) const {
    if (const Pending* p = pendingFor(key, false)) return p->text;
    InUse use{getText_};
    if (!lookup(getText_, key)) return {};
    const unsigned char* t = sqlite3_column_text(getText_, 0);
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(getText_, 0));
    return t ? std::string(reinterpret_cast<const char*>(t), n) : std::string();
}

bool PrefsStore::hasString(std::string_view key) const {
    if (pendingFor(key, false)) return true;
    InUse use{getText_};
    return lookup(getText_, key);
}

// One autocommit statement is one transaction, synced to disk before
// sqlite3_step returns. Gives SQLite's result; throws only for a bad binding.
int PrefsStore::store(const Pending& p) {
    sqlite3_stmt* stmt = p.isInt ? setInt_ : setText_;
    InUse use{stmt};
    int rc = bindText(stmt, 1, p.key);
    if (rc == SQLITE_OK)
        rc = p.isInt ? sqlite3_bind_int(stmt, 2, p.number) : bindText(stmt, 2, p.text);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

namespace {
bool lockedOut(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
} // namespace

void PrefsStore::write(Pending p) {
    pending_.push_back(std::move(p));
    // Behind writes that wait already, a new one waits its turn without a long wait.
    if (!writePending(pending_.size() == 1) && onDeferred_) {
        const Pending& last = pending_.back();
        onDeferred_(prefix(file_) + "cannot write " + quotedKey(last.key) +
                    " now: the file is locked by another process; it is kept and written at "
                    "the next chance");
    }
}

bool PrefsStore::writePending(bool wait) {
    if (pending_.empty()) return true;
    if (!wait) sqlite3_busy_timeout(db_, 0);
    struct Restore {
        sqlite3* db;
        bool on;
        ~Restore() {
            if (on) sqlite3_busy_timeout(db, kBusyTimeoutMs);
        }
    } restore{db_, !wait};
    while (!pending_.empty()) {
        Pending& p = pending_.front();
        int rc = store(p);
        if (lockedOut(rc)) return false;
        Pending done = std::move(p);
        pending_.pop_front();
        if (rc != SQLITE_OK) fail("cannot write " + quotedKey(done.key), rc);
        if (observer_) observer_(done.key, done.isInt ? std::to_string(done.number) : done.text);
    }
    return true;
}

std::vector<std::string> PrefsStore::pendingKeys() const {
    std::vector<std::string> keys;
    for (const auto& p : pending_)
        if (std::find(keys.begin(), keys.end(), p.key) == keys.end()) keys.push_back(p.key);
    return keys;
}

void PrefsStore::setInt(std::string_view key, int value) {
    write(Pending{true, std::string(key), value, {}});
}

void PrefsStore::setString(std::string_view key, std::string_view value) {
    write(Pending{false, std::string(key), 0, std::string(value)});
}

} // namespace eng
