#pragma once
// Tests that open windows: one private Xvfb per test suite, skipped with a
// reason where Xvfb is not installed.
#include "platform/render/image.h"
#include "platform/window/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace window_test {

struct Rgb {
    int r, g, b;
    int luma() const { return (r * 3 + g * 6 + b) / 10; }
};

// A pixel by screen coordinates (origin bottom left, y up).
inline Rgb at(const eng::Picture& img, int x, int yUp) {
    const std::uint8_t* p = img.pixel(x, img.height - 1 - yUp);
    return {p[0], p[1], p[2]};
}

class XvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (eng::window::VirtualDisplay::program().empty()) {
            skip_ = "Xvfb is not installed (tools/install-deps.sh installs it)";
            return;
        }
        display_ = new eng::window::VirtualDisplay();
        std::string error;
        if (!display_->start(1280, 720, error)) skip_ = "no virtual display: " + error;
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        scoped_ = std::make_unique<eng::window::ScopedDisplay>(display_->name());
    }
    void TearDown() override { scoped_.reset(); }

    static inline eng::window::VirtualDisplay* display_ = nullptr;
    static inline std::string skip_;
    std::unique_ptr<eng::window::ScopedDisplay> scoped_;
};

} // namespace window_test
