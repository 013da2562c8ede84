/*
 * Drives the controls of a scene that shows off a beam. GetUI looks up four sliders once, in its
 * first update, and from then on slider callbacks write straight into the shooter's BeamParam.
 * MouseTgt and MoveCamera poll the input on each update, one to turn its object and the other to
 * move it. SceneMaster turns two kinds of contact report into one check, which ends in JumpScene
 * loading the scene whose index it holds.
 */
#include "effects/showcase.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

#include <cmath>

namespace game {

// ---------------------------------------------------------------- GetUI

namespace {
// Null when there is no object named "Shooter" or it carries no BeamParam, so callers must test
// the result.
BeamParam* shooterParam(eng::Engine& engine) {
    eng::GameObject* shooter = engine.find("Shooter");
    return shooter ? shooter->getComponent<BeamParam>() : nullptr;
}
eng::Slider* slider(eng::Engine& engine, const char* name) {
    eng::GameObject* o = engine.find(name);
    return o ? o->getComponent<eng::Slider>() : nullptr;
}
} // namespace

// Maps x to a hue, one full turn for x from 0 to 1; alpha is left as it was. At x = 0 the red lobe
// is at its peak and the others are cut to 0, giving 1.05, 0.05, 0.05. At x = 1/3 the angle is 120
// degrees and blue peaks instead; at x = 1/6 red and blue both stand at 0.55.
void GetUI::colorWheel(float x, eng::Color& c) {
    const float theta = (x + x) * eng::kPi;
    const float A = 2.0943952f; // 120 degrees
    c.r = std::max(std::cos(theta), 0.0f) + 0.05f;
    c.g = std::max(std::cos(theta + A), 0.0f) + 0.05f;
    c.b = std::max(std::cos(theta + A + A), 0.0f) + 0.05f;
}

void GetUI::onStart() {
    BeamParam* p = shooterParam(engine());
    if (!p) return;
    p->BeamColor.r = 1.1f;
    p->BeamColor.g = 0.1f;
    p->BeamColor.b = 0.1f;
}

void GetUI::onUpdate() {
    // Bound once, in the first frame.
    if (bound_) return;
    // Set ahead of the lookups, so the listeners can't be added twice and a failed lookup isn't
    // repeated in later frames.
    bound_ = true;
    eng::Ref<BeamParam> param = shooterParam(engine());
    if (!param) return;
    eng::Slider* anm = slider(engine(), "AnmSlider");
    eng::Slider* scale = slider(engine(), "ScaleSlider");
    eng::Slider* length = slider(engine(), "LengthSlider");
    eng::Slider* color = slider(engine(), "ColorSlider");
    // All four sliders must be there, or none of them is bound.
    if (!anm || !scale || !length || !color) return;
    // The listeners outlive this call, so they hold a Ref by value and test it each time, in case
    // the shooter has gone by then.
    anm->addValueChangedListener([param](float x) {
        if (param) param->AnimationSpd = x;
    });
    scale->addValueChangedListener([param](float x) {
        if (param) param->Scale = x;
    });
    length->addValueChangedListener([param](float x) {
        if (param) param->MaxLength = x;
    });
    color->addValueChangedListener([param](float x) {
        if (param) colorWheel(x, param->BeamColor);
    });
}

GAME_COMPONENT(GetUI) {}

// ---------------------------------------------------------------- MouseTgt

void MouseTgt::onUpdate() {
    eng::Camera* cam = eng::Camera::main(engine());
    if (!cam) return;
    eng::Ray ray = cam->screenPointToRay(eng::Input::of(engine()).mousePosition());
    // With a unit direction the factor 16 below is a true distance. The target is measured from
    // this object's own position, not from the camera, so the object ends up facing parallel to
    // the pointer's ray.
    eng::Vec3 d = ray.direction.normalized();
    transform().lookAt(transform().position() + d * 16, eng::Vec3::up());
}

GAME_COMPONENT(MouseTgt) {}

// ---------------------------------------------------------------- MoveCamera

void MoveCamera::onLateUpdate() {
    eng::Input& input = eng::Input::of(engine());
    float h = input.axis("Horizontal");
    float v = input.axis("Vertical");
    float dt = engine().deltaTime();
    eng::Transform& tr = transform();
    // The second step reads the position this one has just set, so the two moves add up. With
    // speed 3, a full axis and a frame of 0.02 s, each is 0.06 units.
    tr.setPosition(tr.position() + eng::Vec3{-1, 0, 0} * v * speed * dt);
    tr.setPosition(tr.position() + eng::Vec3{0, 0, 1} * h * speed * dt);
}

GAME_COMPONENT(MoveCamera) {
    t.field("speed", &MoveCamera::speed).field("ZoomSpeed", &MoveCamera::ZoomSpeed);
}

// ---------------------------------------------------------------- scene switch

void JumpScene::ChangeScene() {
    eng::Log::info("SceneChange:" + std::to_string(scene_index));
    engine().loadScene(scene_index);
}

GAME_COMPONENT(JumpScene) {
    t.field("scene_index", &JumpScene::scene_index).method("ChangeScene", &JumpScene::ChangeScene);
}

// Both contact handlers end here. A tagged object without a JumpScene is logged but changes
// nothing.
void SceneMaster::bump(eng::GameObject& other) {
    if (!other.compareTag("SceneChanger")) return;
    eng::Log::info("SceneChanger_Detected");
    if (auto* jump = other.getComponent<JumpScene>()) jump->ChangeScene();
}

void SceneMaster::OnControllerColliderHit(const eng::Collider& hit) {
    bump(hit.gameObject());
}

void SceneMaster::onCollisionEnter(const eng::Collision& collision) {
    // A collision may come without an object, and bump takes a reference, so the pointer is tested
    // first.
    if (collision.gameObject) bump(*collision.gameObject);
}

GAME_COMPONENT(SceneMaster) {
    t.method("OnControllerColliderHit", &SceneMaster::OnControllerColliderHit);
}

GAME_COMPONENT(ShooterRotate) {}
GAME_COMPONENT(csAnimationPlay) {}

} // namespace game
