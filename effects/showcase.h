#pragma once
// Controls of the effects showcase scene: sliders that edit the shooter's
// beam values, pointer aiming, a camera mover and the scene switch.
#include "effects/beam.h"

namespace game {

// Binds the sliders "AnmSlider", "ScaleSlider", "LengthSlider" and
// "ColorSlider" to the BeamParam of the object named "Shooter".
class GetUI : public eng::Component {
public:
    void onStart() override;
    void onUpdate() override;

    // The colour wheel: three cosine lobes 120 degrees apart, never below 0.05.
    static void colorWheel(float x, eng::Color& c);

private:
    bool bound_ = false;
};

// Aims its object at the point 16 units along the pointer's ray.
class MouseTgt : public eng::Component {
public:
    void onUpdate() override;
};

// Moves along world axes with "Vertical" (world -x) and "Horizontal" (world +z).
class MoveCamera : public eng::Component {
public:
    float speed = 3;
    float ZoomSpeed = 3; // kept with the scene; no operation reads it

    void onLateUpdate() override;
};

class JumpScene : public eng::Component {
public:
    int scene_index = 0;
    void ChangeScene();
};

// On the character: a bump into an object tagged "SceneChanger" switches scene.
class SceneMaster : public eng::Component {
public:
    // What the character's movement controller reports when it bumps into a collider.
    void OnControllerColliderHit(const eng::Collider& hit);
    void onCollisionEnter(const eng::Collision& collision) override;
    void bump(eng::GameObject& other);
};

class ShooterRotate : public eng::Component {};
class csAnimationPlay : public eng::Component {};

} // namespace game
