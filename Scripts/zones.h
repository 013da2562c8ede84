#pragma once
// One-shot trigger zones that bring a wave of hidden enemies (and a hostage)
// into play when the hero walks in.
#include "platform/core/engine.h"

#include <initializer_list>

namespace game {

class activeenemy : public eng::Component {
public:
    eng::Ref<eng::GameObject> enemy1, enemy2, enemy3, hostage;

    void onTriggerEnter(eng::Collider& other) override;
};

class moreenemies : public eng::Component {
public:
    eng::Ref<eng::GameObject> enemy1, enemy2, enemy3, enemy4, enemy5, hostage;

    void onTriggerEnter(eng::Collider& other) override;
};

} // namespace game
