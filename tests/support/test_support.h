#pragma once
// Small helpers shared by the test folders.
#include <filesystem>
#include <string>

namespace testing_support {

// A fresh, empty folder under the system temp dir, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);

// Runs the game executable of this build with `args`; standard output and
// error together, and the exit status (-1 when it did not exit normally).
struct GameOutput {
    int status = -1;
    std::string out;
};
GameOutput runGame(const std::string& args);
// The same, with standard output in `out` and standard error apart in `err`;
// `env` goes before the command (e.g. "HOME=/tmp/x").
struct GameStreams {
    int status = -1;
    std::string out, err;
};
GameStreams runGameApart(const std::string& args, const std::string& env = "");
// A digest of every file under `dir` (names, sizes and contents), to show that
// nothing in it changed.
std::string folderDigest(const std::filesystem::path& dir);
void writeFile(const std::filesystem::path& file, const std::string& text);

} // namespace testing_support
