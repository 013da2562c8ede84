// Effect utilities: spin, billboard, self-removal, bullets, dimming lights and
// the kept-alive / replayed effect.
#include "effects/utilities.h"
#include "fx_fixture.h"

namespace {

// The first rotation is read after a frame has run, so the difference between a and b is the turn
// made by the second frame and not the effect of starting.
TEST_F(FxTest, RandomRotateTurnsByAGrowingStep) {
    eng::GameObject& o = engine.createObject("Spinner");
    o.addComponent<game::RandomRotate>();
    frames(1);
    eng::Quat a = o.transform().rotation();
    frames(1);
    eng::Quat b = o.transform().rotation();
    // Only ever about its own z axis.
    expectNear(b * eng::Vec3::forward(), eng::Vec3::forward());
    EXPECT_NE(a, b);
}

// The camera is 9 above the sprite and 10 in front of it. The height difference is dropped, so the
// sprite turns to exactly -z and its up axis stays vertical.
TEST_F(FxTest, BillBoardFacesTheCameraAboutTheVerticalOnly) {
    eng::GameObject& cam = engine.createObject("Cam");
    cam.tag = "MainCamera";
    cam.addComponent<eng::Camera>();
    cam.transform().setPosition({0, 10, -5});
    eng::GameObject& o = engine.createObject("Sprite");
    o.transform().setPosition({0, 1, 5});
    auto* bb = o.addComponent<game::BillBoard>(); // RandomRotate 0: no roll
    frames(1);
    EXPECT_EQ(bb->roll(), 0);
    expectNear(o.transform().forward(), {0, 0, -1});
    expectNear(o.transform().up(), {0, 1, 0});

    engine.destroy(cam);
    // Lets the removal of the camera take effect before the rotation is set by hand.
    frames(1);
    o.transform().setRotation(eng::Quat::euler(0, 90, 0));
    frames(1); // no camera: left as it is
    expectNear(o.transform().forward(), {1, 0, 0});
}

TEST_F(FxTest, AutoDestroyGoesAfterItsDelayOfGameTime) {
    eng::GameObject& o = engine.createObject("Temp");
    o.addComponent<game::AutoDestroy>()->DestroyTime = 0.5f;
    // 29 frames are 0.483 s, just under the delay. The 100 frames at time scale 0 add nothing, and
    // two more make 31, or 0.517 s.
    frames(29);
    EXPECT_EQ(countNamed("Temp"), 1);
    engine.setTimeScale(0);
    frames(100);
    EXPECT_EQ(countNamed("Temp"), 1);
    engine.setTimeScale(1);
    frames(2);
    EXPECT_EQ(countNamed("Temp"), 0);
}

TEST_F(FxTest, BasicBulletIgnoresBulletsAndGoesAtAnyOtherContact) {
    eng::GameObject& o = engine.createObject("Shot");
    auto* body = o.addComponent<eng::Rigidbody>();
    // Without gravity the bullet's own push is the only thing that sets it moving.
    body->useGravity = false;
    o.addComponent<eng::SphereCollider>();
    auto* bullet = o.addComponent<game::BasicBullet>();
    frames(2);
    EXPECT_GT(body->velocity().z, 0); // the one small push

    eng::GameObject& other = engine.createObject("Other");
    // The contact is built by hand and passed in directly, so that only the tag of the other
    // object differs between the two calls.
    eng::Collision c;
    c.gameObject = &other;
    other.tag = "Bullet";
    bullet->onCollisionEnter(c);
    frames(1);
    EXPECT_EQ(countNamed("Shot"), 1);
    other.tag = "Untagged";
    bullet->onCollisionEnter(c);
    // The removal is seen only once a frame has run.
    frames(1);
    EXPECT_EQ(countNamed("Shot"), 0);
}

TEST_F(FxTest, LightDimsAfterItsDelayAndStopsAtZero) {
    eng::GameObject& o = engine.createObject("Lamp");
    auto* light = o.addComponent<eng::Light>();
    light->intensity = 1;
    auto* dim = o.addComponent<game::csLightIntancityControl>();
    dim->_light = light;
    dim->Delay = 0.5f;
    dim->Down = 2;
    frames(5, 0.1f); // 0.5 s: not yet past the delay
    EXPECT_EQ(light->intensity, 1);
    // The sixth frame is the first beyond the delay and takes off Down x 0.1 s = 0.2.
    frames(1, 0.1f);
    EXPECT_FLOAT_EQ(light->intensity, 0.8f);
    // Four frames use up the remaining 0.8. The other six would carry it below zero, so the exact
    // 0 shows that it is clamped.
    frames(10, 0.1f);
    EXPECT_EQ(light->intensity, 0);
}

// The holder is moved and turned 90 degrees so that a copy's pose can be told apart from both the
// origin and the holder's rotation. MakePrefeb is set before any frame runs, as the first frame
// makes the copy.
class PrefebMake : public FxTest {
protected:
    eng::GameObject& holder = engine.createObject("Holder");
    game::csPrefebMake* make = holder.addComponent<game::csPrefebMake>();
    void SetUp() override {
        holder.transform().setPosition({2, 0, 0});
        holder.transform().setRotation(eng::Quat::euler(0, 90, 0));
        make->MakePrefeb = tmpl("FlashLight");
    }
};

TEST_F(PrefebMake, KeepsTheFirstCopyWithoutDeadTime) {
    frames(1);
    eng::GameObject* first = make->current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), &holder);
    expectNear(first->transform().position(), {2, 0, 0});
    // Made with no rotation, kept through the parenting.
    expectNear(first->transform().forward(), {0, 0, 1});
    // 200 frames are over 3 s, and the DeadTime left at its default starts no replay in that time.
    frames(200); // the flash removes itself; nothing replays it
    EXPECT_EQ(make->current(), nullptr);
    EXPECT_EQ(countNamed("FlashLight"), 0);
}

TEST_F(PrefebMake, ReplaysEveryDeadTimeAndRecreatesACopyRemovedElsewhere) {
    // Lies between 6 frames (0.1 s) and 7 frames (0.117 s), so rounding of the summed time cannot
    // move the replay to another frame.
    make->DeadTime = 0.105f;
    // A template that lives on by itself: an empty object.
    eng::GameObject& proto = engine.createObject("Lasting");
    proto.setActive(false);
    make->MakePrefeb = eng::TemplateRef{"Lasting", &proto};
    frames(1);
    eng::GameObject* first = make->current();
    ASSERT_NE(first, nullptr);
    frames(6); // not yet 0.105 s after its first frame
    EXPECT_EQ(make->current(), first);
    frames(1);
    // Removal and replacement take separate frames: for one frame there is no copy, and the next
    // one makes it.
    EXPECT_EQ(make->current(), nullptr);
    frames(1);
    eng::GameObject* second = make->current();
    ASSERT_NE(second, nullptr);
    // A copy destroyed from outside goes through the same two steps: one frame without a copy,
    // then a new one, without waiting for DeadTime.
    engine.destroy(*second);
    frames(1);
    EXPECT_EQ(make->current(), nullptr);
    frames(1);
    EXPECT_NE(make->current(), nullptr);
}

} // namespace
