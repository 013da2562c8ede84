#pragma once
// Draws what the engine holds into the current OpenGL context: the main
// camera's view of meshes, collider shapes, sprites, lines and particles,
// lit by the sun (with its shadow), the sky and the scene's lights, in fog,
// with glow and tone mapping as the quality asks; then the overlay
// canvases, the immediate-mode overlay and whatever the window adds on top.
// It only reads the scene. The passes live in their own files
// (scene_passes.cpp, post_passes.cpp, ui_pass.cpp).
#include "platform/core/engine.h"
#include "platform/render/quality.h"
#include "platform/render/render_types.h"
#include "platform/ui/widgets.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace eng::window {

struct DrawStats {
    int drawCalls = 0;
    int triangles = 0;
    int meshes = 0;   // mesh renderers, collider shapes and sprites drawn
    int textures = 0; // textures and text images held on the GPU
};

// How the pointer relates to the buttons, for their looks, and what the
// window's own layers show in place of a widget.
struct PointerState {
    const Button* hovered = nullptr;
    const Button* pressed = nullptr;
    const Component* focused = nullptr; // the keyboard / pad focus, ringed
    // Overlay widgets (with their children) left undrawn: the touch controls'
    // interact button carries the HUD prompt's text.
    std::vector<const GameObject*> hidden;
};

class FrameRenderer {
public:
    // Needs a current context of OpenGL 3.3 core or OpenGL ES 3.0; `gles`
    // tells which. Throws std::runtime_error when the shaders do not build.
    FrameRenderer(bool gles, std::string fontFile);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Draws the scene and the UI at `pixelWidth` x `pixelHeight`; the 2D
    // calls below may follow until the next beginFrame.
    void drawFrame(Engine& engine, int pixelWidth, int pixelHeight, const PointerState& pointer);

    // 2D drawing in screen pixels, origin bottom left (after drawFrame).
    void rect(Rect r, Color c);
    // Corners rounded by `radius` (half the side: a disc); `border` darkens a rim that wide.
    void roundRect(Rect r, Color c, float radius, float border = 0);
    void text(const std::string& s, Rect r, float pixelSize, Color c, TextAnchor anchor);
    // Size of `s` in pixels at `pixelSize`; with `boxWidth`, wrapped as text() wraps
    // it in a box that wide.
    Vec2 measure(const std::string& s, float pixelSize, float boxWidth = 0);
    void flush2D();

    const DrawStats& stats() const { return stats_; }

    // What the passes spend (see platform/render/quality.h); high at first.
    void setQuality(Quality q);
    Quality quality() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    DrawStats stats_;
};

// Screen-space multiplier for a button's look: pressed, disabled or plain.
Color buttonTint(const Button& b, const PointerState& p);

} // namespace eng::window
