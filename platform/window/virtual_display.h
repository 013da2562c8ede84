#pragma once
// A private X server (Xvfb) for tests and benchmarks that need a window on a
// machine without a display. It picks a free display number itself and is
// stopped when the object goes.
#include <string>
#include <sys/types.h>

namespace eng::window {

class VirtualDisplay {
public:
    // The Xvfb program, or empty when it is not installed.
    static std::string program();

    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server with one screen of `width` x `height`; false with
    // `error` set when it does not come up.
    bool start(int width, int height, std::string& error);
    void stop();
    // ":N" once started.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Sets DISPLAY for this process (and what it starts), restoring it when gone.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const std::string& display);
    ~ScopedDisplay();
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

} // namespace eng::window
