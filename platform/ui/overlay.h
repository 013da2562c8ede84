#pragma once
// The immediate-mode overlay. Components draw from onOverlay, which the frame
// runs (once or more) at its end; each draw call records a command with the
// drawing colour and depth in force. The commands of a frame stay readable
// after the frame until the next one's overlay passes begin.
//
// Rectangles are in screen pixels with the origin at the bottom left. Depth
// works as a layer number: the lower the depth, the nearer the viewer, so
// lower depths draw over higher ones.
#include "platform/core/engine.h"
#include "platform/render/render_types.h"

#include <vector>

namespace eng {

struct OverlayCommand {
    Rect rect;
    Texture texture;
    Color color;
    int depth = 0;
};

class Overlay : public EngineSystem {
public:
    explicit Overlay(Engine&) {}
    static Overlay& of(Engine& engine) { return engine.systemOrCreate<Overlay>(); }

    // Drawing state; it holds until changed, across passes and frames.
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    int depth() const { return depth_; }
    void setDepth(int d) { depth_ = d; }

    // Stretches the texture over the rectangle, tinted by the drawing colour.
    void drawTexture(Rect rect, const Texture& texture);

    // This frame's commands in the order they were made.
    const std::vector<OverlayCommand>& commands() const { return commands_; }
    // The same, back to front: highest depth first; equal depths keep their order.
    std::vector<OverlayCommand> drawOrder() const;

    void endOfFrame() override { commands_.clear(); }

private:
    Color color_ = Color::white();
    int depth_ = 0;
    std::vector<OverlayCommand> commands_;
};

} // namespace eng
