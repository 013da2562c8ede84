// One frame: what the scene holds, the view and its lights, then the passes
// in order: sun shadow map, opaque lit world, sky, transparent and glowing
// things, glow and tone mapping with edge smoothing, and the UI on top.
// The low preset draws the world straight to the screen, tone mapped in
// its shaders, with neither shadow map nor glow.
#include "platform/window/frame_renderer.h"
#include "platform/anim/animator.h"

#include "platform/core/screen.h"
#include "platform/render/camera.h"
#include "platform/render/particles.h"
#include "platform/window/frame_internal.h"

#include <algorithm>
#include <cmath>

namespace eng::window {

Color buttonTint(const Button& b, const PointerState& p) {
    if (!b.canPress()) return {0.45f, 0.45f, 0.45f, 0.75f};
    if (p.pressed == &b && p.hovered == &b) return {0.7f, 0.7f, 0.7f, 1};
    if (p.hovered == &b) return {1.12f, 1.12f, 1.12f, 1};
    return {1, 1, 1, 1};
}

FrameRenderer::FrameRenderer(bool gles, std::string fontFile)
    : impl_(std::make_unique<Impl>(gles, std::move(fontFile))) {
    impl_->stats = &stats_;
}

FrameRenderer::~FrameRenderer() = default;

void FrameRenderer::setQuality(Quality q) {
    impl_->quality = q;
    impl_->look = qualityLook(q);
}

Quality FrameRenderer::quality() const {
    return impl_->quality;
}

namespace {

float toneMap(float x) {
    return std::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}
// The light that tone maps to y.
float untoneMap(float y) {
    y = std::clamp(y, 0.0f, 0.98f);
    float a = 2.51f - 2.43f * y, b = 0.03f - 0.59f * y, c = -0.14f * y;
    return (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
}

// Where nothing is drawn: a lit scene's fog colour, tone mapped like its
// world; otherwise the camera's background colour exactly as given.
Color clearColor(const FrameView& fv, bool hdr) {
    auto each = [](Color c, auto f) { return Color{f(c.r), f(c.g), f(c.b), 1}; };
    if (fv.sky) {
        Color fog{fv.fogColor.x * fv.light.exposure, fv.fogColor.y * fv.light.exposure,
                  fv.fogColor.z * fv.light.exposure, 1};
        if (hdr) return fog;
        return each(fog, [](float x) { return std::pow(toneMap(x), 1 / 2.2f); });
    }
    if (!hdr) return fv.background;
    return each(fv.background,
                [](float x) { return untoneMap(std::pow(std::max(x, 0.0f), 2.2f)); });
}

} // namespace

void FrameRenderer::drawFrame(Engine& engine, int w, int h, const PointerState& pointer) {
    Impl& I = *impl_;
    stats_ = {};
    ++I.frame;
    FrameProfiler& profile = engine.profiler();
    using Clock = FrameProfiler::Clock;
    Clock::time_point mark = Clock::now();
    // CPU time of each pass: what it costs to prepare and hand to the driver.
    auto lap = [&](FramePhase phase) {
        Clock::time_point now = Clock::now();
        profile.add(phase, now - mark);
        mark = now;
    };
    I.scenesDir = engine.project().scenesDir;
    // Bodies on screen need every joint of their poses from the next step on.
    engine.systemOrCreate<AnimatorSystem>().fullPoses = true;
    I.width = std::max(1, w);
    I.height = std::max(1, h);
    I.look = qualityLook(I.quality);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);

    SceneItems items;
    collectScene(engine, items);
    I.prepareView(engine, items);
    I.buildDraws(items);
    lap(FramePhase::RenderPrepare);
    I.shadowPass();
    lap(FramePhase::RenderShadow);

    const bool offscreen =
        I.look.hdr && I.fv.camera &&
        I.hdr.ensure(I.width, I.height, I.floatTargets ? GL_RGBA16F : GL_RGBA8, true);
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen ? I.hdr.fbo : 0);
    glViewport(0, 0, I.width, I.height);
    Color bg = clearColor(I.fv, offscreen);
    glDepthMask(GL_TRUE);
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const Vec2 screen = Screen::of(engine).size();
    I.opaquePass();
    lap(FramePhase::RenderOpaque);
    I.skyPass();
    lap(FramePhase::RenderSky);
    bool particles = false;
    for (const ParticleSystem* ps : items.particles)
        particles = particles || ps->particleCount() > 0;
    if (offscreen && particles && I.look.softParticles &&
        I.depthCopy.ensure(I.width, I.height, 0, true)) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, I.hdr.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, I.depthCopy.fbo);
        glBlitFramebuffer(0, 0, I.width, I.height, 0, 0, I.width, I.height, GL_DEPTH_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, I.hdr.fbo);
    }
    I.transparentPass(items, pointer, screen);
    lap(FramePhase::RenderTransparent);
    if (offscreen) I.postPass();
    lap(FramePhase::RenderPost);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, I.width, I.height);
    I.uiPass(engine, items, pointer);
    I.dropUnused();
    lap(FramePhase::RenderUi);
    stats_.meshes = static_cast<int>(I.draws.size());
    stats_.textures = static_cast<int>(I.texts.size() + I.textures.size());
}

void FrameRenderer::rect(Rect r, Color c) {
    impl_->rect(r, c);
}
void FrameRenderer::roundRect(Rect r, Color c, float radius, float border) {
    impl_->roundRect(r, c, radius, border);
}

void FrameRenderer::text(const std::string& s, Rect r, float pixelSize, Color c, TextAnchor a) {
    impl_->text(s, r, pixelSize, c, a);
}
Vec2 FrameRenderer::measure(const std::string& s, float pixelSize, float boxWidth) {
    return impl_->measure(s, pixelSize, boxWidth);
}
void FrameRenderer::flush2D() {
    impl_->flush();
}

} // namespace eng::window
