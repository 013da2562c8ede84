#pragma once
// The persistent preferences store: integer and text values by key, on SQLite.
// A key never written reads 0 or the empty text; each write has reached the
// disk when the call returns.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace eng {

class PrefsError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class PrefsStore {
  public:
    // Opens the database, creating it (and its folders) when missing. A file
    // that is damaged, not a database, of a foreign or newer schema, or
    // unreadable throws PrefsError naming the file; it is never replaced.
    explicit PrefsStore(std::filesystem::path file);
    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    int getInt(std::string_view key) const;
    void setInt(std::string_view key, int value);
    std::string getString(std::string_view key) const;
    void setString(std::string_view key, std::string_view value);
    bool hasInt(std::string_view key) const;
    bool hasString(std::string_view key) const;
    const std::filesystem::path& file() const { return file_; }

    // Told of every successful write, with the value as text (the trace uses it).
    void
    setWriteObserver(std::function<void(std::string_view key, std::string_view value)> observer) {
        observer_ = std::move(observer);
    }

  private:
    [[noreturn]] void fail(const std::string& what) const;
    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    void write(sqlite3_stmt* stmt, std::string_view key, std::string_view valueText);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* getInt_ = nullptr;
    sqlite3_stmt* getText_ = nullptr;
    sqlite3_stmt* setInt_ = nullptr;
    sqlite3_stmt* setText_ = nullptr;
    std::function<void(std::string_view, std::string_view)> observer_;
};

} // namespace eng
