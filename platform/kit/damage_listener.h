#pragma once
// What a character tells the displays of its health (a floating health bar)
// when it has lost health, after its own defence rules.
#include "platform/core/engine.h"

namespace eng {

class DamageListener {
public:
    virtual ~DamageListener() = default;
    virtual void Damage(float value) = 0;
};

// Tells every listener on the character's object and below it that it lost `value`.
inline void notifyDamage(GameObject& character, float value) {
    for (const auto& c : character.components())
        if (auto* l = dynamic_cast<DamageListener*>(c.get())) l->Damage(value);
    for (const auto& child : character.children())
        if (child->activeInHierarchy()) notifyDamage(*child, value);
}

} // namespace eng
