#pragma once
// The persistent preferences store: integer and text values by key, on SQLite.
// A key never written reads 0 or the empty text. Ints and texts live apart, so
// one key may hold both. Every write is its own transaction and has reached the
// disk when the call returns; a process killed at any moment loses nothing that
// was written before.
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace eng {

class PrefsError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PrefsStore {
public:
    // Opens the database, creating it (and its folders) when missing. A file
    // that is not a database, is damaged, holds a foreign or newer schema, or
    // cannot be read or written throws PrefsError naming the file and the fault.
    // A refused file is left byte for byte as it was.
    explicit PrefsStore(std::filesystem::path file);
    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    // 0 when never written as an int, or when what another tool stored there is
    // not a whole number within int range. Reads see writes still waiting.
    int getInt(std::string_view key) const;
    std::string getString(std::string_view key) const; // "" when never written as text
    bool hasInt(std::string_view key) const;
    bool hasString(std::string_view key) const;
    // Durable when they return, unless another process holds the file locked
    // past the busy timeout: then the value waits (reads see it) and is written,
    // in order with later writes, at the next write or writePending(). Any other
    // failed write throws PrefsError.
    void setInt(std::string_view key, int value);
    void setString(std::string_view key, std::string_view value);
    // Tries the waiting writes again, oldest first; `wait` waits the busy
    // timeout for the lock. True when nothing waits any more.
    bool writePending(bool wait);
    // The keys of the writes still waiting, oldest first.
    std::vector<std::string> pendingKeys() const;
    // Told, in words, each time a write has to wait.
    void setDeferredObserver(std::function<void(const std::string&)> observer) {
        onDeferred_ = std::move(observer);
    }

    const std::filesystem::path& file() const { return file_; }

    // Told of every write that reached the file, when it did, with the value as
    // text (the trace uses it).
    void
    setWriteObserver(std::function<void(std::string_view key, std::string_view value)> observer) {
        observer_ = std::move(observer);
    }

private:
    [[noreturn]] void fail(const std::string& what, int rc) const;
    void exec(const char* sql);
    void openForWriting(bool initialise);
    sqlite3_stmt* prepare(const char* sql, const char* what);
    bool lookup(sqlite3_stmt* stmt, std::string_view key) const;
    struct Pending {
        bool isInt;
        std::string key;
        int number;
        std::string text;
    };
    int store(const Pending& p);
    void write(Pending p);
    const Pending* pendingFor(std::string_view key, bool isInt) const;
    void close() noexcept;

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* getInt_ = nullptr;
    sqlite3_stmt* getText_ = nullptr;
    sqlite3_stmt* setInt_ = nullptr;
    sqlite3_stmt* setText_ = nullptr;
    std::function<void(std::string_view, std::string_view)> observer_;
    std::function<void(const std::string&)> onDeferred_;
    std::deque<Pending> pending_;
};

} // namespace eng
