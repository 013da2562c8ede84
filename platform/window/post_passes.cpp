// After the lit picture: the glow of what is brighter than the threshold
// (cut out at a quarter of the size, blurred down a chain of smaller
// pictures and added back up), tone mapping to display colours, then edge
// smoothing.
#include "platform/window/frame_internal.h"

#include <algorithm>

namespace eng::window {

// Runs after the scene passes and turns hdr.color into the picture in the default framebuffer.
// With bloom levels asked for, it fills the bloom chain first: bright parts into bloom[0], down
// level by level, then added back up into bloom[0]. The composite step reads both pictures in one
// full-screen draw. Depth writes are switched back on at the end, but depth testing stays off.
void FrameRenderer::Impl::postPass() {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    const GLenum fmt = floatTargets ? GL_RGBA16F : GL_RGBA8;

    float strength = 0;
    const int levels = std::max(0, look.bloomLevels);
    if (levels > 0) {
        bloom.resize(static_cast<std::size_t>(levels));
        bool ok = true;
        // Each level halves the one before, starting at a quarter: a width of 1920 gives 480, 240,
        // 120. The floor of 1 keeps small windows from asking for an empty picture, and the first
        // failure ends the loop.
        for (int i = 0; i < levels && ok; ++i)
            ok = bloom[i].ensure(std::max(1, width >> (i + 2)), std::max(1, height >> (i + 2)), fmt,
                                 false);
        if (ok) {
            strength = std::max(0.0f, fv.light.bloomStrength);
            auto pass = [&](Program& p, const Target& src, const Target& dst) {
                glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
                glViewport(0, 0, dst.w, dst.h);
                p.use();
                glUniform1i(p["uTex"], 0);
                glUniform2f(p["uTexel"], 1.0f / src.w, 1.0f / src.h);
                glBindTexture(GL_TEXTURE_2D, src.color);
                fullScreen();
            };
            bright.use();
            glUniform1f(bright["uThreshold"], std::max(0.05f, fv.light.bloomThreshold));
            pass(bright, hdr, bloom[0]);
            for (int i = 1; i < levels; ++i)
                pass(down, bloom[i - 1], bloom[i]);
            // On the way up each level is added onto the next larger one, which still holds its
            // own downsampled light, so bloom[0] ends as the sum of all levels.
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            for (int i = levels - 1; i >= 1; --i)
                pass(up, bloom[i], bloom[i - 1]);
            glDisable(GL_BLEND);
        } else {
            noteOnce("the glow is off: its pictures cannot be drawn into");
            look.bloomLevels = 0;
        }
    }

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    composite.use();
    glUniform1i(composite["uTex"], 0);
    glUniform1i(composite["uBloom"], 1);
    glUniform1f(composite["uBloomStrength"], strength);
    glUniform1i(composite["uFxaa"], look.fxaa ? 1 : 0);
    glUniform2f(composite["uTexel"], 1.0f / width, 1.0f / height);
    glActiveTexture(GL_TEXTURE1);
    // Strength stays 0 when the chain was not built, and then bloom[0] may not exist, so no
    // texture is bound.
    glBindTexture(GL_TEXTURE_2D, strength > 0 ? bloom[0].color : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, hdr.color);
    fullScreen();
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

} // namespace eng::window
