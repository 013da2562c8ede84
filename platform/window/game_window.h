#pragma once
// The game's window: an SDL window with an OpenGL (ES 3.0 or 3.3 core)
// context, the frame renderer, SDL2_mixer sound, and the controls that feed
// the engine's input. Drawing reads the scene and never writes game state;
// what the player does goes through the same entry points as a script
// (Input feeds, tapScreen, the background notification).
#include "platform/ads/ad_sdk_stand_in.h"
#include "platform/core/engine.h"
#include "platform/render/image.h"
#include "platform/window/frame_renderer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace eng::window {

struct TouchLayout;

struct WindowOptions {
    int width = 1280;
    int height = 720;
    std::string title = "Hero Arena";
    std::string fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Focus changes send the background/foreground notification and the
    // corner hint shows; off for scripted runs, whose script decides.
    bool interactive = true;
    bool audio = true;
    // Sets the engine's drawing quality when the window opens; unset keeps
    // what RenderSettings holds (high unless the game chose otherwise).
    std::optional<Quality> quality;
    // The on-screen touch controls show from the start, not only once a
    // finger has touched the screen.
    bool touchControls = false;
    // Timing of full-screen ads, for the time left shown on them.
    std::optional<AdSdkStandInConfig> adTiming;
    // Where F10 writes its screenshots (the data folder); empty: none.
    std::filesystem::path screenshotDir;
};

class Inspector;

// Empty when a window can be opened here, else why not (one line).
std::string displayProblem();

class GameWindow {
public:
    explicit GameWindow(Engine& engine, WindowOptions options = {});
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // Opens the window; false with `error` set (one line) when it cannot.
    bool open(std::string& error);
    bool isOpen() const;

    // Handles the pending window events: input feeds, taps, resize, focus,
    // close (which asks the engine to quit). Call before each engine frame.
    void pollEvents();
    // Draws the engine's current frame and the window's own layers.
    void draw();
    void present();
    // The picture just drawn (before present), rows top first, RGB.
    Picture capture() const;

    // Asks for a new window size; the change arrives as an event, so the
    // screen follows at the next pollEvents.
    void resize(int width, int height);
    // The window's SDL id, for events made up by tests.
    std::uint32_t windowId() const;

    const DrawStats& stats() const;
    // The developer tools: the inspector (F12; null before open() and in
    // the browser build), screenshots (F10) and hot reload (F5).
    Inspector* inspector() const;
    // Loads the running scene again from its files (F5): scene and templates,
    // the data folder kept. A file that fails keeps the running scene and
    // shows its fault in the inspector; false then.
    bool reloadScene();
    // Writes the picture just drawn, without the inspector, into
    // screenshotDir as screenshot-<n>.png with the first free n (F10); the
    // file, or empty with `error` set.
    std::filesystem::path saveScreenshot(std::string& error);
    // The controls list (F1) is modal: while it shows, keys and pad go only to
    // it (F1, Esc and pad B close it; a click or tap too) and game time stands
    // still, to run on from where it was once it closes.
    bool helpShown() const { return help_; }
    void setHelpShown(bool on);
    // Screen pixels, origin bottom left. A tap on a shown banner or medium
    // rectangle is a click on that ad.
    void tap(Vec2 screenPoint);
    // Where the stand-in's banner and medium rectangle show (screen pixels),
    // or nothing while they are not created, loaded and visible.
    std::optional<Rect> bannerRect() const;
    std::optional<Rect> mrecRect() const;
    bool audioOpen() const;
    // The game holds the pointer (in play, when a person plays): the mouse looks,
    // its buttons fire and aim.
    bool pointerCaptured() const;
    // Whether the touch controls show now, and where (null while they do not).
    bool touchControlsShown() const;
    const TouchLayout* touchLayout() const;
    std::string rendererName() const;

    struct State;

private:
    void refreshTouch(float dt);
    Engine& engine_;
    WindowOptions options_;
    std::unique_ptr<State> s_;
    bool help_ = false;
};

} // namespace eng::window
