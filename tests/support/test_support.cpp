/*
 * Gives tests scratch folders, whole-file reads and writes, runs of the game executable, and a
 * text summary of a folder to compare before and after. Both ways of running the game build a
 * shell command line and share one popen helper, so arguments with spaces must arrive already
 * quoted. They differ in whether standard error is merged into the output or kept apart.
 */
#include "support/test_support.h"

#include <functional>
#include <map>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("game-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        // False means the name already exists, so another number is drawn; other failures throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

namespace {

std::string gameExe() {
#ifdef GAME_BINARY_DIR
    return std::string(GAME_BINARY_DIR) + "/app/game";
#else
    return "game";
#endif
}

// Runs a shell command line and collects its standard output and exit status.
GameOutput runCommand(const std::string& cmd) {
    GameOutput r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p))
        r.out.append(buf, n);
    int st = pclose(p);
    // An exit code of 3 gives 3; a shell ended by a signal gives -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace

GameOutput runGame(const std::string& args) {
    return runCommand(gameExe() + " " + args + " 2>&1");
}

GameStreams runGameApart(const std::string& args, const std::string& env) {
    TempDir tmp;
    auto errFile = tmp / "stderr";
    GameOutput o = runCommand((env.empty() ? "" : "env " + env + " ") + gameExe() + " " + args +
                              " 2>" + errFile.string());
    GameStreams r;
    r.status = o.status;
    r.out = std::move(o.out);
    // Complete by now, since pclose waited for the command; `tmp` must still be alive here.
    r.err = readFile(errFile);
    return r;
}

std::string folderDigest(const std::filesystem::path& dir) {
    // Sorted by path, so directory iteration order cannot change the digest.
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Links are tested first because is_regular_file follows them.
        if (it->is_symlink())
            files[it->path().string()] = "-> " + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[it->path().string()] = readFile(it->path());
    }
    std::string digest;
    for (const auto& [name, text] : files)
        digest += name + " " + std::to_string(text.size()) + " " +
                  std::to_string(std::hash<std::string>{}(text)) + "\n";
    return digest;
}

} // namespace testing_support
