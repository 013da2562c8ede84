/*
 * Runs particles on the CPU: each late update passes the engine's delta time to simulate, which
 * ages, moves and removes live particles before it emits new ones. play and stop switch the flag
 * that gates emission by rate, so particles already in flight keep moving after stop. Both
 * simulate and outside callers add particles through emit, which checks the cap for each one.
 */
#include "platform/render/particles.h"
#include "platform/core/fields.h"

#include <algorithm>

namespace eng {

void ParticleSystem::play() {
    // A call while already playing keeps the current cycle and the owed fraction.
    if (playing_) return;
    playing_ = true;
    time_ = 0;
    owed_ = 0;
}

void ParticleSystem::stop() {
    playing_ = false;
}

void ParticleSystem::emit(int count) {
    const Transform& t = transform();
    Vec3 forward = t.forward();
    // Stops short of 90 degrees, where the tangent grows without bound.
    float spread = std::tan(std::clamp(coneAngle, 0.0f, 89.0f) * kDeg2Rad);
    Random& rnd = engine().random();
    for (int i = 0; i < count && particleCount() < maxParticles; ++i) {
        Vec3 off = rnd.insideUnitSphere() * spread;
        off -= forward * dot(off, forward); // sideways only, so the cone angle holds
        Particle p;
        p.position = t.position();
        p.velocity = (forward + off).normalized() * startSpeed;
        p.color = startColor;
        p.size = startSize;
        p.remainingLifetime = startLifetime;
        particles_.push_back(p);
    }
}

void ParticleSystem::simulate(float dt) {
    if (dt <= 0) return;
    for (Particle& p : particles_) {
        p.remainingLifetime -= dt;
        p.position += p.velocity * dt;
    }
    // Removal comes before emission, so expired particles free room under maxParticles in the same
    // step.
    std::erase_if(particles_, [](const Particle& p) { return p.remainingLifetime <= 0; });

    if (!playing_) return;
    float emitting = dt;
    time_ += dt;
    if (time_ >= duration) {
        if (looping && duration > 0) {
            time_ = std::fmod(time_, duration);
        } else {
            // Emits only for the part of the step inside the duration: from 4.9 s, a 0.3 s step
            // with duration 5 overshoots by 0.2 and emits for 0.1 s.
            emitting = std::max(0.0f, dt - (time_ - duration));
            playing_ = false;
        }
    }
    if (emissionRate <= 0) return;
    // Carries fractions between steps: at rate 10 and 0.016 s steps, 0.16 is added each time, so
    // the seventh reaches 1.12, emits one and keeps 0.12. Particles refused at the cap are not
    // owed later.
    owed_ += emissionRate * emitting;
    int n = static_cast<int>(owed_);
    owed_ -= static_cast<float>(n);
    emit(n);
}

void ParticleSystem::onEnable() {
    if (playOnAwake) play();
}

void ParticleSystem::onLateUpdate() {
    simulate(engine().deltaTime());
}

GAME_COMPONENT(ParticleSystem) {
    t.field("startColor", &ParticleSystem::startColor)
        .field("startSize", &ParticleSystem::startSize)
        .field("startLifetime", &ParticleSystem::startLifetime)
        .field("startSpeed", &ParticleSystem::startSpeed)
        .field("emissionRate", &ParticleSystem::emissionRate)
        .field("maxParticles", &ParticleSystem::maxParticles)
        .field("duration", &ParticleSystem::duration)
        .field("looping", &ParticleSystem::looping)
        .field("playOnAwake", &ParticleSystem::playOnAwake)
        .field("coneAngle", &ParticleSystem::coneAngle)
        .method("Play", &ParticleSystem::play)
        .method("Stop", &ParticleSystem::stop)
        .method("Clear", &ParticleSystem::clear)
        .method("Emit", &ParticleSystem::emit);
}

} // namespace eng
