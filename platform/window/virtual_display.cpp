/*
 * Runs an X server as a child process and points DISPLAY at it. start() forks the server, reads
 * the display number it picked from a pipe and keeps the process id and the ":N" name; stop(),
 * which the destructor also calls, ends and reaps the child. ScopedDisplay is separate: given such
 * a name, it swaps the environment variable and puts the old value back on destruction.
 */
#include "platform/window/virtual_display.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace eng::window {

std::string VirtualDisplay::program() {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

VirtualDisplay::~VirtualDisplay() {
    stop();
}

bool VirtualDisplay::start(int width, int height, std::string& error) {
    std::string prog = program();
    if (prog.empty()) {
        error = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server writes the display number it chose to the pipe.
        ::close(fds[0]);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        std::string fd = std::to_string(fds[1]);
        ::execl(prog.c_str(), prog.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                screen.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now, so a failed exec or an early exit shows up below as
    // end of file instead of silence.
    pid_ = pid;
    std::string number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char buf[32];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped, so the id must not reach stop(), which would signal a process that
            // is no longer ours.
            pid_ = -1;
            break;
        }
    }
    ::close(fds[0]);
    // "99\n" becomes "99" and then the name ":99".
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        stop();
        error = "Xvfb did not start";
        return false;
    }
    name_ = ":" + number;
    return true;
}

void VirtualDisplay::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Up to 50 polls 20 ms apart give the server about 1 s to exit. Once the loop has reaped
        // it, the next waitpid returns -1, not 0, and SIGKILL is skipped.
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    name_.clear();
}

ScopedDisplay::ScopedDisplay(const std::string& display) {
    if (const char* d = std::getenv("DISPLAY")) {
        had_ = true;
        // Copied before setenv, which may invalidate the pointer getenv returned.
        old_ = d;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
}

ScopedDisplay::~ScopedDisplay() {
    if (had_)
        ::setenv("DISPLAY", old_.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

} // namespace eng::window
