// Opens the game's window (the GL driver, SDL's libraries, sound), draws a
// frame, closes it and exits 0, after losing one block of its own on purpose:
// under LeakSanitizer with the project's suppressions, that block must be the
// only leak reported. The window's leak test runs it.
#include "platform/core/engine.h"
#include "platform/window/game_window.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void* volatile sink = nullptr;

[[gnu::noinline]] void loseABlockOnPurpose() {
    char* block = new char[4242];
    std::memset(block, 1, 4242);
    sink = block;
    sink = nullptr;
}

} // namespace

int main() {
    {
        eng::Engine engine;
        eng::window::GameWindow window(engine);
        std::string error;
        if (!window.open(error)) {
            std::fprintf(stderr, "leak_probe: %s\n", error.c_str());
            return 3;
        }
        window.pollEvents();
        engine.runFrame(1 / 60.f);
        window.draw();
        window.present();
    }
    loseABlockOnPurpose();
    return 0;
}
