#pragma once
// Every file the engine and the game read or write goes through here: data
// files (scenes, templates, settings, animator controllers, clips, textures,
// input scripts) are read whole with a size limit, and the player's files in
// the data folder are opened without following symbolic links. A build for a
// platform without POSIX files (a browser) replaces files.cpp alone.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace eng::files {

// Limits on what outside data may hold (documented in docs/reliability.md).
inline constexpr std::size_t kMaxDataFileBytes = 16u << 20;  // JSON data files
inline constexpr std::size_t kMaxScriptBytes = 4u << 20;     // input scripts
inline constexpr std::size_t kMaxMediaFileBytes = 64u << 20; // audio clips, textures
inline constexpr std::size_t kMaxNameLength = 100;           // scene and template names
inline constexpr int kMaxJsonNesting = 64;                   // lists and objects in a file
inline constexpr std::size_t kExcerptLength = 60;            // input echoed in a message

// A file that could not be read or opened; what() is "<shown>: <reason>".
class FileError : public std::runtime_error {
public:
    FileError(std::string shown, std::string reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// The whole content of a file of at most `limit` bytes. Folders, missing
// files and longer content (a device that never ends included) are refused
// before more than `limit` bytes are read.
std::string readWhole(const std::filesystem::path& file, const std::string& shown,
                      std::size_t limit);

// Opens `name` inside the folder `dir` for appending (created owner-only if
// missing). A symbolic link in its place, or anything but a plain file, is
// refused: the data folder's files are the player's and stay inside it.
std::FILE* openAppendInFolder(const std::filesystem::path& dir, const std::string& name);

// Empty when `dir` is a usable data folder (created if missing); otherwise
// why not, in words ("… is a symbolic link to …, which does not exist").
std::string prepareDataFolder(const std::filesystem::path& dir);
// Whether other users may write in the folder (a warning, not an error).
bool writableByOthers(const std::filesystem::path& dir);

// Empty when `name` may name a data file (a scene, template or controller
// name): 1 … kMaxNameLength bytes, no '/', '\\', "..", NUL or control
// character; otherwise why not.
std::string nameProblem(std::string_view name);

// For messages that echo outside input: control characters, escapes and bytes
// that are not UTF-8 become \n, \x1b, \xff…; longer text is cut to `max`
// characters with "…". The result is one line of plain text.
std::string printable(std::string_view text, std::size_t max = kExcerptLength);

} // namespace eng::files
