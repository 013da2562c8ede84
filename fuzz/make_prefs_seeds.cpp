// Writes seed databases for fuzz_prefs with the store itself: an empty store,
// one with the game's keys, and one with long values that span pages.
#include "platform/prefs/prefs_store.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_prefs_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path out = argv[1];
    fs::create_directories(out);
    auto make = [&](const std::string& name, auto&& fill) {
        fs::path file = out / (name + ".sqlite3");
        for (const char* extra : {"", "-wal", "-shm"})
            fs::remove(file.string() + extra);
        {
            eng::PrefsStore store(file);
            fill(store);
        } // closing checkpoints the log into the file
    };
    make("empty", [](eng::PrefsStore&) {});
    make("progress", [](eng::PrefsStore& s) {
        for (int n = 2; n <= 49; n += 3)
            s.setInt("level" + std::to_string(n), n);
        s.setString("ModeActice", "career");
        s.setInt("levelnumber", 4);
        s.setInt("kelmoAd", 7);
    });
    make("long", [](eng::PrefsStore& s) {
        s.setString("ModeActice", std::string(6000, 's'));
        s.setInt(std::string(3000, 'k'), -1);
    });
    return 0;
}
