#pragma once
// Where a frame's time goes: the engine times its own phases, the window adds
// its render passes, and the last frames are kept for a graph. Timing is two
// clock reads per phase into fixed storage, so it stays on in every run.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace eng {

enum class FramePhase : int {
    FixedSteps,  // components' fixed updates and the physics steps
    Start,       // onStart of what was enabled since the last frame
    Update,      // onUpdate
    Scheduled,   // operations scheduled by name and timed sequences
    Animation,   // the systems' animate (animator states and poses)
    LateUpdate,  // onLateUpdate
    EndOfFrame,  // the systems' end of frame, overlay passes, end-of-frame sequences
    Destruction, // objects and components destroyed during the frame
    SceneLoad,   // a scene load asked for during the frame
    RenderPrepare,
    RenderShadow,
    RenderOpaque,
    RenderSky,
    RenderTransparent,
    RenderPost,
    RenderUi,
    Tools,   // the inspector's own drawing
    Present, // handing the picture to the display
    Count
};
inline constexpr std::size_t kFramePhaseCount = static_cast<std::size_t>(FramePhase::Count);

// The CSV column of a phase ("fixed_steps", "render_opaque", …).
const char* framePhaseName(FramePhase p);

struct FrameTimes {
    std::uint64_t frame = 0;
    double gameTime = 0;
    int fixedSteps = 0;
    float totalMs = 0; // from the start of the frame to its end (drawing included)
    std::array<float, kFramePhaseCount> ms{};
    float phaseMs(FramePhase p) const { return ms[static_cast<std::size_t>(p)]; }
};

class FrameProfiler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kHistory = 240;

    // A frame begins (the engine, at the start of runFrame); one still open
    // is closed first.
    void beginFrame(std::uint64_t frame, double gameTime);
    // The frame is over (after it is drawn): it joins the history and the sink.
    void endFrame();
    void add(FramePhase p, Clock::duration d) {
        current_.ms[static_cast<std::size_t>(p)] +=
            std::chrono::duration<float, std::milli>(d).count();
    }
    void setFixedSteps(int n) { current_.fixedSteps = n; }

    // Times the enclosing block as phase `p`.
    class Scope {
    public:
        Scope(FrameProfiler& p, FramePhase phase) : p_(p), phase_(phase), t0_(Clock::now()) {}
        ~Scope() { p_.add(phase_, Clock::now() - t0_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FrameProfiler& p_;
        FramePhase phase_;
        Clock::time_point t0_;
    };

    // Completed frames, oldest first: i from 0 to count() - 1.
    std::size_t count() const { return count_; }
    const FrameTimes& at(std::size_t i) const {
        return history_[(next_ + kHistory - count_ + i) % kHistory];
    }
    const FrameTimes* last() const { return count_ ? &at(count_ - 1) : nullptr; }
    // Called with each completed frame (a --profile file).
    std::function<void(const FrameTimes&)> sink;

private:
    FrameTimes current_;
    Clock::time_point start_{};
    bool open_ = false;
    std::array<FrameTimes, kHistory> history_{};
    std::size_t next_ = 0, count_ = 0;
};

} // namespace eng
