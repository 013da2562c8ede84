/*
 * Small independent behaviours for effect objects, each working on its own object through the
 * engine's callbacks. Those that spin, face the camera or dim a light do a little work per update
 * from values set up earlier. Those that end an object hand the removal to the engine, at once or
 * with a delay. csPrefebMake joins both: it makes a copy, asks for its delayed removal, and makes
 * another when its reference turns empty.
 */
#include "effects/utilities.h"
#include "platform/core/fields.h"

#include "platform/physics/physics.h"

namespace game {

// ---------------------------------------------------------------- RandomRotate

void RandomRotate::onStart() {
    eng::Random& rnd = engine().random();
    rot = rnd.value() * 360;
    add_rot = rnd.range(720.0f, 3600.0f);
}

// The step is per frame and not scaled by frame time. Starting at 90 with add_rot 1000, the turns
// are 90, 1090 and 2090 degrees, which look like 90, 10 and 290.
void RandomRotate::onUpdate() {
    transform().rotate(eng::Vec3::forward(), rot);
    rot += add_rot;
}

GAME_COMPONENT(RandomRotate) {}

// ---------------------------------------------------------------- Turntable

void Turntable::onUpdate() {
    // Scaled by frame time, so the speed doesn't depend on the frame rate: at 12 degrees per
    // second a full turn takes 30 seconds.
    transform().rotate(eng::Vec3::up(), degreesPerSecond * engine().deltaTime());
}

GAME_COMPONENT(Turntable) {
    t.field("degreesPerSecond", &Turntable::degreesPerSecond);
}

// ---------------------------------------------------------------- BillBoard

void BillBoard::onLoad() {
    this_t_ = &transform();
    // Drawn once per object, so the roll stays the same while the object lives.
    RndRotate = engine().random().value() * RandomRotate;
}

void BillBoard::onUpdate() {
    // Fetched anew each frame, so a change of main camera is followed.
    LookAtCam = eng::Camera::main(engine());
    if (!LookAtCam) return;
    eng::Vec3 cam = LookAtCam->transform().position();
    eng::Vec3 own = this_t_->position();
    // The camera brought down (or up) to this object's height: no tilt.
    this_t_->lookAt(cam - eng::Vec3{0, cam.y - own.y, 0}, eng::Vec3::up());
    // lookAt has just set the rotation afresh, so the roll has to be added again after it and
    // doesn't build up from frame to frame.
    this_t_->rotate(eng::Vec3{0, 0, 1}, RndRotate);
}

GAME_COMPONENT(BillBoard) {
    t.field("RandomRotate", &BillBoard::RandomRotate);
}

// ---------------------------------------------------------------- AutoDestroy

void AutoDestroy::onStart() {
    // The delay is read here once; changing DestroyTime afterwards has no effect.
    engine().destroy(gameObject(), DestroyTime);
}

GAME_COMPONENT(AutoDestroy) {
    t.field("DestroyTime", &AutoDestroy::DestroyTime);
}

// ---------------------------------------------------------------- BasicBullet

void BasicBullet::onStart() {
    if (auto* body = getComponent<eng::Rigidbody>()) body->addForce(Vec, eng::ForceMode::Force);
}

void BasicBullet::onCollisionEnter(const eng::Collision& collision) {
    // Bullets pass over contacts with each other. A contact that reports no object still ends the
    // bullet.
    if (collision.gameObject && collision.gameObject->compareTag("Bullet")) return;
    engine().destroy(gameObject());
}

GAME_COMPONENT(BasicBullet) {}

// ---------------------------------------------------------------- csLightIntancityControl

void csLightIntancityControl::onUpdate() {
    float dt = engine().deltaTime();
    _time += dt;
    // Time is counted from the first update, even while no light is set. With Delay 0.5, Down 1
    // and an intensity of 2, the light is out after about 2.5 seconds.
    if (!(_time > Delay)) return;
    if (!_light) return;
    if (_light->intensity > 0) _light->intensity -= dt * Down;
    // The last step can overshoot below zero; this brings it back to exactly 0.
    if (_light->intensity <= 0) _light->intensity = 0;
}

GAME_COMPONENT(csLightIntancityControl) {
    t.field("_light", &csLightIntancityControl::_light)
        .field("Delay", &csLightIntancityControl::Delay)
        .field("Down", &csLightIntancityControl::Down);
}

// ---------------------------------------------------------------- csPrefebMake

void csPrefebMake::make() {
    if (!MakePrefeb) return;
    eng::GameObject* copy =
        engine().instantiate(MakePrefeb, transform().position(), eng::Quat::identity());
    if (!copy) return;
    copy->setParent(&gameObject(), true);
    _MakePrefeb = copy;
    // The request noted for the previous copy doesn't count for this one.
    removalAsked_ = false;
}

void csPrefebMake::onStart() {
    make();
}

void csPrefebMake::onUpdate() {
    // With DeadTime at 0 or below, the copy made at the start is neither timed nor replaced here.
    if (!(DeadTime > 0)) return;
    // The reference turns empty once the copy is gone. The new copy gets its removal request in
    // the next frame.
    if (!_MakePrefeb) {
        make();
        return;
    }
    // Asked every frame, the earliest request decides; only an earlier one is worth asking.
    double due = engine().time().time + static_cast<double>(DeadTime);
    // Asked at time 10 with DeadTime 2, the removal is due at 12; a frame later it would be 12.02,
    // so nothing is asked. If DeadTime drops to 0.5, at time 10.5 the due time is 11 and a new
    // request goes out.
    if (removalAsked_ && due >= removalDue_) return;
    engine().destroy(*_MakePrefeb, DeadTime);
    removalDue_ = due;
    removalAsked_ = true;
}

GAME_COMPONENT(csPrefebMake) {
    t.field("MakePrefeb", &csPrefebMake::MakePrefeb).field("DeadTime", &csPrefebMake::DeadTime);
}

} // namespace game
