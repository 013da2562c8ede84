// The preferences store meeting a damaged database: it must open or refuse
// with a PrefsError, and a store that opened must keep what it was given.
#include "fuzz/fuzz_support.h"

#include "platform/prefs/prefs_store.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzing::scratch() / "prefs.sqlite3";
    for (const char* extra : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + extra);
    fuzzing::writeBytes(file, data, size);
    int before = 0;
    try {
        eng::PrefsStore store(file);
        before = store.getInt("kelmoAd");
        (void)store.getString("ModeActice");
        (void)store.hasInt("level2");
        store.setInt("kelmoAd", before + 1);
        store.setString("ModeActice", "story");
    } catch (const eng::PrefsError&) {
        return 0;
    }
    // What a store accepted must be there when it is opened again.
    try {
        eng::PrefsStore again(file);
        if (again.getInt("kelmoAd") != before + 1 || again.getString("ModeActice") != "story") {
            std::fprintf(stderr, "a write that returned was lost\n");
            std::abort();
        }
    } catch (const eng::PrefsError& e) {
        std::fprintf(stderr, "a store that opened cannot be opened again: %s\n", e.what());
        std::abort();
    }
    return 0;
}
