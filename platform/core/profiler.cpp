/*
 * Names frame phases and closes frames into a ring of the last 240. beginFrame clears the working
 * record, phase times add up in it, and endFrame stamps the total, stores a copy and passes the
 * record to the sink. Time added between frames is lost at the next beginFrame.
 */
#include "platform/core/profiler.h"

namespace eng {

const char* framePhaseName(FramePhase p) {
    static constexpr std::array<const char*, kFramePhaseCount> names = {
        "fixed_steps",   "start",         "update",      "scheduled",          "animation",
        "late_update",   "end_of_frame",  "destruction", "scene_load",         "render_prepare",
        "render_shadow", "render_opaque", "render_sky",  "render_transparent", "render_post",
        "render_ui",     "tools",         "present"};
    auto i = static_cast<std::size_t>(p);
    return i < names.size() ? names[i] : "?";
}

void FrameProfiler::beginFrame(std::uint64_t frame, double gameTime) {
    if (open_) endFrame();
    current_ = FrameTimes{};
    current_.frame = frame;
    current_.gameTime = gameTime;
    start_ = Clock::now();
    open_ = true;
}

void FrameProfiler::endFrame() {
    if (!open_) return;
    open_ = false;
    current_.totalMs = std::chrono::duration<float, std::milli>(Clock::now() - start_).count();
    history_[next_] = current_;
    // After slot 239 comes slot 0, by then the oldest frame, while count_ stays at 240.
    next_ = (next_ + 1) % kHistory;
    if (count_ < kHistory) ++count_;
    if (sink) sink(current_);
}

} // namespace eng
