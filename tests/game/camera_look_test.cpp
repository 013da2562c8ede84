// Mouse look in a level: the mouse and the right stick turn the follow camera
// round the hero, who then walks the way the view faces; a lock-on puts the
// camera back behind him.
#include "Scripts/csFollowCamera.h"
#include "game_run.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"

#include <cmath>

namespace {

using eng::Vec3;

class CameraLook : public GameRun {
protected:
    void SetUp() override {
        GameRun::SetUp();
        play("career", 0);
        run(1);
    }
    game::csFollowCamera& follow() {
        return *engine->find("CameraRig")->getComponent<game::csFollowCamera>();
    }
    eng::Input& input() { return eng::Input::of(*engine); }
    // Degrees round the hero from behind him to where the camera rig stands.
    float around() {
        Vec3 d = engine->find("CameraRig")->transform().position() - hero().transform().position();
        Vec3 back = hero().transform().forward() * -1.0f;
        float a = std::atan2(d.x, d.z) - std::atan2(back.x, back.z);
        return std::remainder(a * 57.29578f, 360.0f);
    }
    // Feeds `axis` as a mouse does: one frame's amount.
    void mouse(const char* axis, float amount) {
        input().setAxis(axis, amount);
        frames(1);
        input().setAxis(axis, 0);
    }
};

TEST_F(CameraLook, TheMouseTurnsTheViewAndTheHeroWalksTheWayItFaces) {
    ASSERT_FALSE(follow().freeLook());
    EXPECT_NEAR(around(), 0, 2) << "behind the hero at the start";
    mouse("Mouse X", 20); // 200 pixels: 60 degrees
    EXPECT_TRUE(follow().freeLook());
    run(3); // the camera eases round
    EXPECT_NEAR(std::fabs(around()), 60, 4);

    // W walks along the view, and the camera keeps its heading behind him.
    float heading = follow().heading();
    Vec3 from = hero().transform().position();
    input().setAxis("Vertical", 1);
    run(1.5);
    input().setAxis("Vertical", 0);
    Vec3 walked = hero().transform().position() - from;
    walked.y = 0;
    ASSERT_GT(walked.length(), 1.0f);
    Vec3 view = eng::Camera::main(*engine)->transform().forward();
    view.y = 0;
    EXPECT_GT(eng::dot(walked.normalized(), view.normalized()), 0.95f);
    EXPECT_FLOAT_EQ(follow().heading(), heading) << "walking does not turn the view";

    // The right stick turns it too, over time.
    input().setAxis("RightStickHorizontal", 1);
    run(0.5);
    input().setAxis("RightStickHorizontal", 0);
    EXPECT_NEAR(std::remainder(follow().heading() - heading, 360.0f), 60, 2);
}

TEST_F(CameraLook, MouseUpAndDownTiltWithinLimitsAndALockOnGoesBackBehind) {
    Vec3 start = engine->find("CameraRig")->transform().position();
    float height = start.y - hero().transform().position().y;
    mouse("Mouse Y", -100); // far down: the camera rises to its highest
    run(4);
    float high =
        engine->find("CameraRig")->transform().position().y - hero().transform().position().y;
    EXPECT_GT(high, height + 1);
    float r = std::hypot(follow().height, follow().Distance);
    EXPECT_NEAR(high, r * std::sin(follow().maxElevation / 57.29578f), 0.3f);

    mouse("Mouse X", 30);
    ASSERT_TRUE(follow().freeLook());
    eng::GameObject* target = engine->find("Levels/Level01/Enemies")->children().front().get();
    follow().SetTargetLockOn(&target->transform());
    target->setActive(true);
    frames(1);
    EXPECT_FALSE(follow().freeLook()) << "locked on, behind the hero who faces the target";
    input().setAxis("RightStickHorizontal", 1); // the stick switches targets meanwhile
    run(3);
    input().setAxis("RightStickHorizontal", 0);
    EXPECT_NEAR(around(), 0, 4);
}

} // namespace
