#include "app/web_page.h"

// Their page side is app/web/library.js.
extern "C" {
void game_web_persist();
void game_web_open(const char* address);
int game_web_fixed_frames();
void game_web_ended(int status);
}

namespace game::app::web {

void persistSoon() {
    game_web_persist();
}

void openInNewTab(const std::string& address) {
    game_web_open(address.c_str());
}

bool fixedFrameTimer() {
    return game_web_fixed_frames() != 0;
}

void gameEnded(int status) {
    game_web_ended(status);
}

} // namespace game::app::web
