#pragma once
// Launchers of rigid-body projectiles (the enemy turret and the hero's gun)
// and the projectiles' self-removal.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"

namespace eng {
class Rigidbody;
}

namespace game {

class launcher : public eng::Component {
public:
    eng::TemplateComponent<eng::Rigidbody> rocketprefab;
    eng::Ref<eng::GameObject> barrelEnd;
    float coolDown = 0;         // game seconds between shots
    float coolTimer = 1;        // game seconds until the next shot
    eng::AudioClipPtr shotClip; // played at the barrel with every shot
    float shotVolume = 1;

    // One projectile from barrelEnd, pushed along its forward direction.
    void fire();

    template <class T> static void describe(eng::TypeBuilder<T>& t) {
        t.field("rocketprefab", &T::rocketprefab)
            .field("barrelEnd", &T::barrelEnd)
            .field("coolDown", &T::coolDown)
            .field("coolTimer", &T::coolTimer)
            .field("shotClip", &T::shotClip)
            .field("shotVolume", &T::shotVolume)
            .method("fire", &T::fire);
    }

protected:
    // Runs the cool-down; true when it ran out this frame (and was rewound).
    bool coolDownRanOut();

private:
    bool reported = false;
};

// Fires by itself whenever its cool-down runs out.
class firing : public launcher {
public:
    void onUpdate() override;
};

// Fires only when fire() is called (a button binds to it).
class playerfiring : public launcher {
public:
    void onUpdate() override { coolDownRanOut(); }
};

// Removes its object 0.2 s of game time after it starts.
class bulletdestroy : public eng::Component {
public:
    void onStart() override;
};

// Removes a projectile at its first contact, or after `lifetime` game seconds.
class bulletlifetime : public eng::Component {
public:
    float lifetime = 3;
    bool removeOnContact = true;

    void onStart() override;
    void onCollisionEnter(const eng::Collision& collision) override;
};

} // namespace game
