#pragma once
// Draws Dear ImGui's draw lists with OpenGL ES 3.0 (GLSL ES 3.00, or 3.30
// core on the desktop fallback), the same subset the frame renderer keeps to,
// so the inspector works wherever the game draws.
struct ImDrawData;

namespace eng::window {

class ImGuiGles {
public:
    explicit ImGuiGles(bool gles);
    ~ImGuiGles();
    ImGuiGles(const ImGuiGles&) = delete;
    ImGuiGles& operator=(const ImGuiGles&) = delete;

    // Uploads the font atlas of the current ImGui context.
    void uploadFonts();
    void render(const ImDrawData& data, int drawableWidth, int drawableHeight);

private:
    unsigned program_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0, font_ = 0;
    int uProj_ = -1, uTex_ = -1;
};

} // namespace eng::window
