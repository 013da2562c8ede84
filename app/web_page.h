#pragma once
// The browser build's side of the page (app/web/shell.html): what the game
// asks of the page and what the page tells the game. Only in the browser build.
#include <string>

namespace eng {
class Engine;
namespace window {
class GameWindow;
}
} // namespace eng

namespace game::app::web {

// The running engine and its window the page may ask about (Module.uiRect,
// Module.objectPosition, Module.touchControls: where things are, for
// automation such as the browser test); null when none.
void attach(eng::Engine* engine, const eng::window::GameWindow* window = nullptr);

// Copies the data folder (a file system kept in IndexedDB) to the browser's
// storage soon; writes coming while a copy runs are taken by the next one.
void persistSoon();
// Opens a web page in a new tab.
void openInNewTab(const std::string& address);
// The page's ?fixed: frames come from a timer at the fixed frame time
// instead of the animation frame (headless browsers that do not paint).
bool fixedFrameTimer();
// The run is over with this status; the page says so.
void gameEnded(int status);

} // namespace game::app::web
