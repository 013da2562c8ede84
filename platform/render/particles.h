#pragma once
// A particle system kept headless: it emits, ages and moves its particles on
// game time after the late per-frame work, so a test (or the window) can see
// how many there are and where.
#include "platform/core/engine.h"

#include <vector>

namespace eng {

struct Particle {
    Vec3 position; // world space
    Vec3 velocity; // world units per second
    Color color;
    float size = 1;
    float remainingLifetime = 0; // seconds
};

class ParticleSystem : public Component {
public:
    Color startColor = Color::white();
    float startSize = 1;
    float startLifetime = 5; // seconds
    float startSpeed = 5;    // world units per second
    float emissionRate = 10; // particles per second of game time while playing; 0 or less: none
    int maxParticles = 1000;
    float duration = 5; // seconds of one cycle; a system that does not loop stops after it
    bool looping = true;
    bool playOnAwake = true;
    float coneAngle = 25; // particles leave within this many degrees of the forward axis

    void play();
    // Ends emission; live particles run out their lifetime.
    void stop();
    void clear() { particles_.clear(); }
    bool isPlaying() const { return playing_; }
    // Emits at once, playing or not, up to maxParticles.
    void emit(int count);

    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }
    // Seconds into the current cycle.
    float time() const { return time_; }

    // One step of `dt` game seconds; the frame runs it after the late work.
    void simulate(float dt);

    void onEnable() override;
    void onLateUpdate() override;

private:
    std::vector<Particle> particles_;
    bool playing_ = false;
    float time_ = 0;
    float owed_ = 0; // fraction of a particle the emission rate has built up
};

} // namespace eng
