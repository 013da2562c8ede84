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
void writeFile(const std::filesystem::path& file, const std::string& text);

} // namespace testing_support
