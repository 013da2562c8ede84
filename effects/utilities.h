#pragma once
// Small parts of effect templates: spin, a turntable, face the camera, self-removal, a
// pushed bullet, a dimming light and an effect kept alive or replayed.
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"

namespace game {

// Spins about its own z axis by a step that grows every frame.
class RandomRotate : public eng::Component {
public:
    void onStart() override;
    void onUpdate() override;

private:
    float rot = 0;
    float add_rot = 0;
};

// Turns slowly about the vertical, as a model on show does.
class Turntable : public eng::Component {
public:
    float degreesPerSecond = 12;

    void onUpdate() override;
};

// Faces the main camera about the vertical only, with a fixed random roll.
class BillBoard : public eng::Component {
public:
    float RandomRotate = 0; // largest roll, degrees

    void onLoad() override;
    void onUpdate() override;

    float roll() const { return RndRotate; }

private:
    eng::Ref<eng::Camera> LookAtCam;
    float RndRotate = 0;
    eng::Transform* this_t_ = nullptr;
};

class AutoDestroy : public eng::Component {
public:
    float DestroyTime = 2;
    void onStart() override;
};

// One small push at the start; gone at its first contact with anything not tagged "Bullet".
class BasicBullet : public eng::Component {
public:
    void onStart() override;
    void onCollisionEnter(const eng::Collision& collision) override;

private:
    eng::Vec3 Vec{0, 0, 0.00005f};
};

// Dims a light to 0 once Delay seconds have passed.
class csLightIntancityControl : public eng::Component {
public:
    eng::Ref<eng::Light> _light;
    float Delay = 0.5f;
    float Down = 1;

    void onUpdate() override;

private:
    float _time = 0;
};

// Keeps a copy of an effect under itself; with DeadTime > 0 each copy lives
// DeadTime seconds and the next one follows a frame after it goes.
class csPrefebMake : public eng::Component {
public:
    eng::TemplateRef MakePrefeb;
    float DeadTime = 0;

    void onStart() override;
    void onUpdate() override;

    eng::GameObject* current() const { return _MakePrefeb.get(); }

private:
    void make();

    eng::Ref<eng::GameObject> _MakePrefeb;
    double removalDue_ = 0; // earliest removal asked for the current copy
    bool removalAsked_ = false;
};

} // namespace game
