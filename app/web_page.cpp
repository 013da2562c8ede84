#include "app/web_page.h"

#include "platform/core/engine.h"
#include "platform/core/screen.h"
#include "platform/nav/navmesh.h"
#include "platform/ui/canvas.h"
#include "platform/window/game_window.h"
#include "platform/window/touch_controls.h"

#include <emscripten.h>

#include <cstdio>
#include <vector>

// Their page side is app/web/library.js.
extern "C" {
void game_web_persist();
void game_web_open(const char* address);
int game_web_fixed_frames();
void game_web_ended(int status);
}

namespace game::app::web {

namespace {
eng::Engine* running = nullptr;
const eng::window::GameWindow* shownIn = nullptr;
std::string answer;

// The object at a scene path while it is active, else null.
eng::GameObject* activeObject(const char* path) {
    if (!running || !path) return nullptr;
    eng::GameObject* o = running->find(path);
    return o && o->activeInHierarchy() ? o : nullptr;
}
} // namespace

void attach(eng::Engine* engine, const eng::window::GameWindow* window) {
    running = engine;
    shownIn = engine ? window : nullptr;
}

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
    attach(nullptr);
    game_web_ended(status);
}

extern "C" {
// "x y width height" of an active object on a canvas, in the canvas's CSS
// pixels from its top left; "" when there is no such object.
EMSCRIPTEN_KEEPALIVE const char* game_web_ui_rect(const char* path) {
    answer.clear();
    if (eng::GameObject* o = activeObject(path)) {
        eng::Vec2 screen = eng::Screen::of(*running).size();
        eng::Rect r = eng::screenRectOf(*o, screen);
        // The screen's y runs up from the bottom; the page's down from the top.
        float top = screen.y - (r.y + r.height);
        char text[96];
        std::snprintf(text, sizeof text, "%.1f %.1f %.1f %.1f", r.x, top, r.width, r.height);
        answer = text;
    }
    return answer.c_str();
}

// The on-screen touch controls while they show, "" while they do not:
// "stick X Y RADIUS;look X Y W H;LABEL X Y W H;..." in the canvas's CSS
// pixels from its top left (the stick by its resting centre and travel, the
// camera's drag area and each button's box; the interact bar's label is
// "interact").
EMSCRIPTEN_KEEPALIVE const char* game_web_touch_controls() {
    answer.clear();
    const eng::window::TouchLayout* l = running && shownIn ? shownIn->touchLayout() : nullptr;
    if (!l) return answer.c_str();
    const float height = eng::Screen::of(*running).size().y;
    char text[128];
    auto box = [&](const char* name, eng::Rect r) {
        std::snprintf(text, sizeof text, ";%s %.1f %.1f %.1f %.1f", name, r.x,
                      height - (r.y + r.height), r.width, r.height);
        answer += text;
    };
    std::snprintf(text, sizeof text, "stick %.1f %.1f %.1f", l->stickHome.x,
                  height - l->stickHome.y, l->stickRadius);
    answer = text;
    box("look", l->lookArea);
    for (const eng::window::TouchSpot& b : l->buttons)
        box(*b.label ? b.label : "interact", b.rect);
    return answer.c_str();
}

// Frames run so far (0 before the first); the benchmark counts them.
EMSCRIPTEN_KEEPALIVE double game_web_frame_count() {
    return running ? static_cast<double>(running->time().frameCount) : 0;
}

// The running scene's navigation mesh (built now if no agent needed it yet)
// and a path across it: "polygons N;X Y Z;X Y Z;..." with the path's corners
// from (x0, y0, z0) to (x1, y1, z1), both ends included, or just "polygons N"
// when no path joins them; "failure WHY" when the scene has no mesh.
EMSCRIPTEN_KEEPALIVE const char* game_web_nav_path(double x0, double y0, double z0, double x1,
                                                   double y1, double z1) {
    answer.clear();
    if (!running) return answer.c_str();
    eng::NavMeshWorld& nav = eng::NavMeshWorld::of(*running);
    std::vector<eng::Vec3> corners;
    auto f = [](double v) { return static_cast<float>(v); };
    bool found = nav.findPath({f(x0), f(y0), f(z0)}, {f(x1), f(y1), f(z1)}, corners);
    if (!nav.ready()) {
        answer = "failure " + nav.failure();
        return answer.c_str();
    }
    answer = "polygons " + std::to_string(nav.polygonCount());
    if (found) {
        char text[96];
        for (const eng::Vec3& c : corners) {
            std::snprintf(text, sizeof text, ";%.3f %.3f %.3f", c.x, c.y, c.z);
            answer += text;
        }
    }
    return answer.c_str();
}

// "x y z" of an active object's world position; "" when there is no such object.
EMSCRIPTEN_KEEPALIVE const char* game_web_position(const char* path) {
    answer.clear();
    if (eng::GameObject* o = activeObject(path)) {
        eng::Vec3 p = o->transform().position();
        char text[96];
        std::snprintf(text, sizeof text, "%.3f %.3f %.3f", p.x, p.y, p.z);
        answer = text;
    }
    return answer.c_str();
}
}

} // namespace game::app::web
