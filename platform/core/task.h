#pragma once
// Timed sequences as coroutines. A sequence waits on game time
// (`co_await WaitSeconds{1.5f}`), for the next frame (`co_await NextFrame{}`)
// or for the end of the frame (`co_await EndOfFrame{}`).
#include <coroutine>
#include <exception>
#include <utility>

namespace eng {

enum class WaitKind { None, Seconds, NextFrame, EndOfFrame };

struct Task {
    struct promise_type {
        WaitKind wait = WaitKind::None;
        float seconds = 0;
        std::exception_ptr error;

        Task get_return_object() {
            return Task{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle(h) {}
    Task(Task&& o) noexcept : handle(std::exchange(o.handle, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (handle) handle.destroy();
            handle = std::exchange(o.handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    ~Task() {
        if (handle) handle.destroy();
    }
    Handle release() { return std::exchange(handle, {}); }

    Handle handle;
};

template <WaitKind K> struct WaitAwaiter {
    float seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept {
        h.promise().wait = K;
        h.promise().seconds = seconds;
    }
    void await_resume() const noexcept {}
};

// Waits `seconds` of game time; stands still while the time scale is 0.
struct WaitSeconds : WaitAwaiter<WaitKind::Seconds> {
    explicit WaitSeconds(float s) { seconds = s; }
};
struct NextFrame : WaitAwaiter<WaitKind::NextFrame> {};
struct EndOfFrame : WaitAwaiter<WaitKind::EndOfFrame> {};

} // namespace eng
