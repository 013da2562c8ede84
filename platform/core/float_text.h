#pragma once
// The shortest text of a float that reads back as the same float ("0.1" for
// 0.1f, where widening to double would show 0.10000000149...).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace eng {

inline std::string shortestFloatText(float v) {
#ifdef __cpp_lib_to_chars
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
#else
    // A C++ library without floating-point to_chars (the browser build's):
    // the fewest significant digits that read back the same. Its locale is "C".
    char buf[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) break;
    }
    return buf;
#endif
}

} // namespace eng
