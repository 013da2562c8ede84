#include "platform/prefs/prefs_store.h"

#include <sqlite3.h>

namespace eng {

namespace {
constexpr int kSchemaVersion = 1;
// One table per value kind, so the same key may hold an int and a text apart.
constexpr const char* kSchema =
    "CREATE TABLE prefs_int (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
    "CREATE TABLE prefs_text (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);";

struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};
} // namespace

void PrefsStore::fail(const std::string& what) const {
    std::string detail = db_ ? sqlite3_errmsg(db_) : "";
    throw PrefsError("preferences store " + file_.string() + ": " + what +
                     (detail.empty() || detail == "not an error" ? "" : " (" + detail + ")"));
}

void PrefsStore::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        fail(std::string("cannot run \"") + sql + "\": " + msg);
    }
}

sqlite3_stmt* PrefsStore::prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        fail("cannot prepare a statement");
    return s;
}

PrefsStore::PrefsStore(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    if (std::filesystem::exists(file_, ec) && !std::filesystem::is_regular_file(file_, ec))
        throw PrefsError("preferences store " + file_.string() + ": not a regular file");
    bool existed = std::filesystem::exists(file_, ec) && std::filesystem::file_size(file_, ec) > 0;

    int rc =
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto cleanupAndFail = [&](const std::string& what) {
        std::string msg = "preferences store " + file_.string() + ": " + what;
        if (db_) {
            std::string d = sqlite3_errmsg(db_);
            if (!d.empty() && d != "not an error") msg += " (" + d + ")";
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        throw PrefsError(msg);
    };
    if (rc != SQLITE_OK) cleanupAndFail("cannot open the database");
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);

    // Check what is there before writing anything: a damaged or foreign file stays as it is.
    if (existed) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK)
            cleanupAndFail("not a readable preferences database");
        std::string result;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            if (t) result += reinterpret_cast<const char*>(t);
        }
        int stepRc = sqlite3_finalize(s);
        if (stepRc != SQLITE_OK || result != "ok")
            cleanupAndFail("the database is damaged" +
                           (result.empty() || result == "ok" ? "" : ": " + result));
    }
    int version = 0;
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr) != SQLITE_OK)
            cleanupAndFail("not a readable preferences database");
        if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
    }
    int tables = 0;
    bool ours = false;
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type='table'", -1, &s,
                               nullptr) != SQLITE_OK)
            cleanupAndFail("not a readable preferences database");
        int mine = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++tables;
            std::string n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            mine += (n == "prefs_int" || n == "prefs_text");
        }
        sqlite3_finalize(s);
        ours = mine == 2;
    }
    if (version > kSchemaVersion)
        cleanupAndFail("written by a newer version of the game (schema " + std::to_string(version) +
                       ")");
    if (tables > 0 && (!ours || version != kSchemaVersion))
        cleanupAndFail("the file is a database of something else");

    try {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        if (tables == 0) {
            exec("BEGIN IMMEDIATE");
            exec(kSchema);
            exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
            exec("COMMIT");
        }
        getInt_ = prepare("SELECT value FROM prefs_int WHERE key = ?1");
        getText_ = prepare("SELECT value FROM prefs_text WHERE key = ?1");
        setInt_ = prepare("INSERT INTO prefs_int(key, value) VALUES(?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        setText_ = prepare("INSERT INTO prefs_text(key, value) VALUES(?1, ?2) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    } catch (const PrefsError&) {
        for (sqlite3_stmt* s : {getInt_, getText_, setInt_, setText_})
            sqlite3_finalize(s);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

PrefsStore::~PrefsStore() {
    for (sqlite3_stmt* s : {getInt_, getText_, setInt_, setText_})
        sqlite3_finalize(s);
    if (db_) sqlite3_close_v2(db_);
}

int PrefsStore::getInt(std::string_view key) const {
    Reset r{getInt_};
    sqlite3_bind_text(getInt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(getInt_);
    if (rc == SQLITE_ROW) return sqlite3_column_int(getInt_, 0);
    if (rc != SQLITE_DONE) fail("cannot read \"" + std::string(key) + "\"");
    return 0;
}

bool PrefsStore::hasInt(std::string_view key) const {
    Reset r{getInt_};
    sqlite3_bind_text(getInt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(getInt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("cannot read \"" + std::string(key) + "\"");
    return rc == SQLITE_ROW;
}

std::string PrefsStore::getString(std::string_view key) const {
    Reset r{getText_};
    sqlite3_bind_text(getText_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(getText_);
    if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(getText_, 0);
        int n = sqlite3_column_bytes(getText_, 0);
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n))
                 : std::string();
    }
    if (rc != SQLITE_DONE) fail("cannot read \"" + std::string(key) + "\"");
    return {};
}

bool PrefsStore::hasString(std::string_view key) const {
    Reset r{getText_};
    sqlite3_bind_text(getText_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(getText_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("cannot read \"" + std::string(key) + "\"");
    return rc == SQLITE_ROW;
}

void PrefsStore::write(sqlite3_stmt* stmt, std::string_view key, std::string_view valueText) {
    Reset r{stmt};
    // One autocommit statement is one durable transaction (WAL, synchronous=FULL).
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) fail("cannot write \"" + std::string(key) + "\"");
    if (observer_) observer_(key, valueText);
}

void PrefsStore::setInt(std::string_view key, int value) {
    sqlite3_bind_text(setInt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(setInt_, 2, value);
    write(setInt_, key, std::to_string(value));
}

void PrefsStore::setString(std::string_view key, std::string_view value) {
    sqlite3_bind_text(setText_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(setText_, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    write(setText_, key, value);
}

} // namespace eng
