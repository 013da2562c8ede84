#pragma once
// Shared set-up of the fuzz targets: one scratch folder per fuzzing process,
// the repository's project, and a quiet log.
#include "platform/core/engine.h"
#include "platform/core/log.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#ifndef GAME_SOURCE_DIR
#define GAME_SOURCE_DIR "."
#endif

namespace fuzzing {

// Removed at exit; libFuzzer runs many inputs in one process.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "game-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return std::filesystem::path(tmpl);
    }();
    return dir;
}

inline void writeBytes(const std::filesystem::path& file, const std::uint8_t* data,
                       std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The repository's scenes folder: templates, clips and animators the input may name.
inline const eng::Project& project() {
    static const eng::Project p = eng::loadProject(std::string(GAME_SOURCE_DIR) + "/scenes");
    return p;
}

// Thousands of rejected inputs would otherwise flood standard error.
inline void quiet() {
    static bool once = [] {
        eng::Log::setStderr(false);
        return true;
    }();
    (void)once;
}

} // namespace fuzzing
