#pragma once
// Seedable random numbers for the game's random choices.
#include "platform/core/math.h"

#include <cstdint>
#include <random>

namespace eng {

class Random {
public:
    explicit Random(std::uint64_t seed = 0x5eed) : gen_(seed) {}
    void seed(std::uint64_t s) { gen_.seed(s); }
    // In [0, 1], both ends included.
    float value() {
        return std::uniform_real_distribution<float>(0.0f, std::nextafter(1.0f, 2.0f))(gen_);
    }
    // Float in [min, max]; integer in [min, max).
    float range(float min, float max) { return min + (max - min) * value(); }
    int range(int min, int max) {
        if (max <= min) return min;
        return std::uniform_int_distribution<int>(min, max - 1)(gen_);
    }
    Vec3 insideUnitSphere() {
        for (;;) {
            Vec3 v{range(-1.0f, 1.0f), range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
            if (v.sqrLength() <= 1.0f) return v;
        }
    }
    Vec3 onUnitSphere() {
        for (;;) {
            Vec3 v = insideUnitSphere();
            float l = v.length();
            if (l > 1e-3f) return v / l;
        }
    }

private:
    std::mt19937_64 gen_;
};

} // namespace eng
