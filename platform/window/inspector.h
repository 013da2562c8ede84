#pragma once
// The in-game inspector (F12 in the window): the live scene tree, the
// selected object's components with their fields editable through the field
// registry, the log and trace with filters by kind, time scale, pause and
// single-frame step, physics debug drawing, the frame-time graph by phase,
// and the last hot-reload fault. Drawn with Dear ImGui over the frame.
#include "platform/core/engine.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

struct SDL_Window;
union SDL_Event;

namespace eng::window {

class Inspector {
public:
    Inspector(Engine& engine, SDL_Window* window, bool gles);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    bool shown() const;
    void setShown(bool on);
    // Feeds an SDL event; true when the inspector takes it (the pointer or
    // keyboard is on one of its panels), so the game does not see it.
    bool handleEvent(const SDL_Event& e);
    // Draws the panels over the frame just drawn (nothing while hidden).
    void draw(int drawableWidth, int drawableHeight);

    // The one way a field changes, for the panels' widgets and for tools
    // that drive the inspector: the object at `path`, its `index`-th
    // component of `typeName`, `field` set to `value` as a scene file would
    // set it. False with `error` set; the fault also shows in the panel.
    bool edit(std::string_view path, std::string_view typeName, int index, std::string_view field,
              const nlohmann::json& value, std::string& error);
    // The object the panels show.
    void select(GameObject* o);
    GameObject* selected() const;

    // Pause and single-frame step: the window's run loop asks before each frame.
    bool paused() const;
    void setPaused(bool on);
    // True once for each step asked for while paused.
    bool takeStep();

    // A fault to show (a hot reload that failed); empty clears it.
    void setFault(std::string fault);
    const std::string& fault() const;
    // Lines of the log and trace panel, newest last (kind, whole line).
    std::size_t lineCount() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

} // namespace eng::window
