// What the window draws for beams, canvases placed in the world, the ad
// stand-in's banner and medium rectangle, and how a slider follows a drag;
// a skinned hero posed on the GPU.
#include "platform/ads/ad_sdk_stand_in.h"
#include "platform/anim/animator.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/model.h"
#include "platform/render/renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "platform/window/game_window.h"
#include "window/scene_window_fixture.h"

#include <gtest/gtest.h>

#include <SDL.h>

namespace {

using Image = eng::Picture;
using window_test::at;
using window_test::Rgb;

// The scenes sit around the z = 0 plane, and samples are taken by projecting world points through
// the camera, so checks follow the camera instead of fixed pixel positions. The engine is a member
// of the fixture, so each test starts with an empty scene of its own.
class SceneLooks : public window_test::SceneWindowTest {
protected:
    // Places the camera 6 units back on the z axis, unrotated, so what is built at the origin lies
    // straight ahead. Tests pass black when they want a zero channel to mean that nothing was
    // drawn there, and grey when they need to tell adding from covering.
    eng::Camera& camera(eng::Color background) {
        auto& cam = engine.createObject("Main Camera");
        cam.tag = "MainCamera";
        cam.transform().setPosition({0, 0, -6});
        auto* c = cam.addComponent<eng::Camera>();
        c->backgroundColor = background;
        return *c;
    }
    eng::LineRenderer& line(const char* shader, eng::Color color, float y = 0) {
        auto& o = engine.createObject(std::string("Line-") + shader);
        auto* lr = o.addComponent<eng::LineRenderer>();
        lr->setPositions({{-4, y, 0}, {-2, y, 0}, {0, y, 0}, {2, y, 0}, {4, y, 0}});
        lr->startWidth = lr->endWidth = 0.6f;
        lr->material().shader = shader;
        lr->material().setColor(color);
        return *lr;
    }
    // WINDOW_TEST_SHOTS=DIR keeps the picture, named after the test.
    static void keep(const Image& img) {
        const char* dir = std::getenv("WINDOW_TEST_SHOTS");
        if (!dir) return;
        // One name per test: a second call in the same test would overwrite the first picture.
        std::string name =
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".png");
        std::string error;
        EXPECT_TRUE(eng::writePng(std::filesystem::path(dir) / name, img, error)) << error;
    }
    // Reads the single pixel under a world point, with the fraction cut off. The point has to
    // project inside the picture, so choose samples well within a shape rather than on its edge.
    Rgb atWorld(const Image& img, eng::Camera& cam, eng::Vec3 p) {
        eng::Vec3 s = cam.worldToScreenPoint(p);
        return at(img, static_cast<int>(s.x), static_cast<int>(s.y));
    }
    // Red along the row through world height y, from world x0 to x1.
    std::vector<int> redProfile(const Image& img, eng::Camera& cam, float y, float x0, float x1) {
        // The row is taken at x = 0 and the columns from a up to but not including b, which fits a
        // level line seen by a camera that is not rolled. With the same camera and the same x0 and
        // x1 the result has the same length in every frame, which is what lets two profiles be
        // compared index by index.
        int a = static_cast<int>(cam.worldToScreenPoint({x0, y, 0}).x);
        int b = static_cast<int>(cam.worldToScreenPoint({x1, y, 0}).x);
        int row = static_cast<int>(cam.worldToScreenPoint({0, y, 0}).y);
        std::vector<int> out;
        for (int x = a; x < b; ++x)
            out.push_back(at(img, x, row).r);
        return out;
    }
};

TEST_F(SceneLooks, AModelDrawsFacingForwardAndHidesItsCollider) {
    auto& cam = camera({0, 0, 0, 1});
    // Replaces the helper's default position: nearer, and at about chest height of the hero.
    cam.transform().setPosition({0, 1.2f, -3});
    auto& hero = engine.createObject("Hero");
    auto* look = hero.addComponent<eng::ModelRenderer>();
    look->model =
        eng::loadModel(std::filesystem::path(GAME_SOURCE_DIR) / "scenes", "models/hero.glb");
    hero.addComponent<eng::CapsuleCollider>(); // drawn as a grey capsule were it not under the
                                               // model
    auto w = openWindow();
    // Both tests compare channels with one another as well as with a floor, so shading may vary. A
    // pixel of (150, 40, 30) counts as cape and (20, 60, 60) as suit, while black and any even
    // grey are neither, so a collider drawn as a grey capsule would fail the checks.
    auto isCape = [](Rgb c) { return c.r > 100 && c.b < 60 && c.r > c.g + 40; };
    auto isSuit = [](Rgb c) { return c.b > 30 && c.b > c.r + 15 && c.g > c.r + 15; };
    // From behind (the hero faces +z, away from the camera) the cape covers the back.
    Image back = frame(*w);
    keep(back);
    EXPECT_TRUE(isCape(atWorld(back, cam, {0, 1.1f, 0})));
    EXPECT_TRUE(isCape(atWorld(back, cam, {0, 0.8f, 0})));
    // Turned to the camera: the teal suit and the legs, no cape in the middle.
    hero.transform().setRotation(eng::Quat::euler(0, 180, 0));
    // Needs a new frame, since the picture taken before the turn still shows his back.
    Image front = frame(*w);
    EXPECT_TRUE(isSuit(atWorld(front, cam, {0, 1.15f, 0})));
    EXPECT_FALSE(isCape(atWorld(front, cam, {0, 1.15f, 0})));
}

// The hero under the fighter's animator, skinned on the GPU, seen from his
// side against an empty frame of the same scene: his silhouette keeps his
// height whether he stands or aims (no collapsed or exploded mesh), and
// aiming brings his arms out in front at shoulder height while his legs stay.
class SkinnedLooks : public window_test::XvfbTest {
protected:
    // Loaded from the game's project, unlike the plain engine of the other fixture, because the
    // animator controller and the model are looked up there. That is also why this class has a
    // frame() of its own.
    eng::Engine engine{eng::loadProject(std::filesystem::path(GAME_SOURCE_DIR) / "scenes")};

    // The pixels where a picture differs from the empty scene, with their number and bounding box.
    struct Silhouette {
        std::vector<unsigned char> in; // per pixel, bottom row first
        int width = 0, height = 0, count = 0;
        // The limits start inside out so that the first pixel found sets all four. With a count of
        // 0 they stay that way and mean nothing, so check count before using them.
        int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
        // Outside the picture the answer is false, so a box reaching past the edge can be counted
        // without clipping it first.
        bool at(int x, int y) const {
            return x >= 0 && y >= 0 && x < width && y < height &&
                   in[static_cast<std::size_t>(y * width + x)];
        }
    };
    // Both pictures must have the same size: the loops run over img and read empty at the same
    // coordinates.
    static Silhouette against(const Image& empty, const Image& img) {
        Silhouette s;
        s.width = img.width;
        s.height = img.height;
        s.in.assign(static_cast<std::size_t>(img.width * img.height), 0);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                Rgb a = at(empty, x, y), b = at(img, x, y);
                // Small differences are not taken for the body: channels off by 9 each sum to 27
                // and are skipped, while 10 each make 30 and count. Parts of the hero nearly as
                // dark as the black background drop out as well.
                if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 30) continue;
                s.in[static_cast<std::size_t>(y * img.width + x)] = 1;
                ++s.count;
                s.minX = std::min(s.minX, x);
                s.maxX = std::max(s.maxX, x);
                s.minY = std::min(s.minY, y);
                s.maxY = std::max(s.maxY, y);
            }
        return s;
    }
    // Silhouette pixels in the screen box of world heights y0 … y1 and
    // horizontal offsets x0 … x1 (metres) from the hero's vertical axis.
    static int inBox(const Silhouette& s, eng::Camera& cam, float x0, float x1, float y0,
                     float y1) {
        // Only two opposite corners are projected, which is enough because the camera is not
        // rotated and the box lies in the plane z = 0. Pass the smaller x and y first: with the
        // corners swapped the loops do not run and the result is 0.
        eng::Vec3 a = cam.worldToScreenPoint({x0, y0, 0}), b = cam.worldToScreenPoint({x1, y1, 0});
        int n = 0;
        for (int y = static_cast<int>(a.y); y <= static_cast<int>(b.y); ++y)
            for (int x = static_cast<int>(a.x); x <= static_cast<int>(b.x); ++x)
                n += s.at(x, y);
        return n;
    }
    // Runs the given number of steps of 1/60 s and returns the last picture, so 30 frames let half
    // a second of animation pass. The capture comes after draw and before present, so it shows the
    // frame just drawn. With 0 frames the picture is empty.
    Image frame(eng::window::GameWindow& w, int frames = 1) {
        Image img;
        for (int i = 0; i < frames; ++i) {
            w.pollEvents();
            engine.runFrame(1 / 60.f);
            w.draw();
            img = w.capture();
            w.present();
        }
        return img;
    }
};

TEST_F(SkinnedLooks, AimingMovesTheArmsOfTheDrawnBodyAndKeepsItsShape) {
    auto& camObj = engine.createObject("Main Camera");
    camObj.tag = "MainCamera";
    camObj.transform().setPosition({0, 1, -4});
    auto* cam = camObj.addComponent<eng::Camera>();
    cam->backgroundColor = {0, 0, 0, 1};
    auto& hero = engine.createObject("Hero");
    // Seen from the side, arms stretched forward widen the outline; from the front they would be
    // hidden against the body.
    hero.transform().setRotation(eng::Quat::euler(0, 90, 0)); // side on to the camera
    hero.addComponent<eng::ModelRenderer>()->model =
        eng::loadModel(engine.project().scenesDir, "models/hero.glb");
    auto* anim = hero.addComponent<eng::Animator>();
    anim->controller = {"MeleeFighter", eng::AnimatorController::load(engine, "MeleeFighter")};
    // Hidden until the reference picture is taken, so that the hero is the only difference between
    // that picture and the later ones.
    hero.setActive(false);
    eng::window::WindowOptions o;
    o.interactive = false;
    o.audio = false;
    eng::window::GameWindow w(engine, o);
    std::string error;
    ASSERT_TRUE(w.open(error)) << error;
    const Image empty = frame(w, 2);
    hero.setActive(true);
    const Image stand = frame(w, 30);
    // Checked after frames have run with the hero active. Without a skeleton the outlines would
    // say nothing about the animator's pose.
    ASSERT_NE(anim->skeleton(), nullptr) << "the hero's clips were not found";
    anim->setBool("IsAiming", true);
    // Half a second for the animator to get from the standing pose into the aim before the picture
    // is measured.
    const Image aim = frame(w, 30);
    // WINDOW_TEST_SHOTS=DIR keeps the pictures.
    if (const char* dir = std::getenv("WINDOW_TEST_SHOTS")) {
        for (auto [img, name] :
             {std::pair{&stand, "SkinnedStanding.png"}, {&aim, "SkinnedAiming.png"}})
            EXPECT_TRUE(eng::writePng(std::filesystem::path(dir) / name, *img, error)) << error;
    }
    const Silhouette standing = against(empty, stand), aiming = against(empty, aim);
    // Layer index 1 must already be in its Aim state; otherwise the measurements below would
    // compare standing with standing.
    ASSERT_EQ(anim->getCurrentAnimatorStateInfo(1).name, "Aim");

    // His height on screen: from the ground to the top of a 1.8 m hero.
    const float px = cam->worldToScreenPoint({0, 1.8f, 0}).y - cam->worldToScreenPoint({0, 0, 0}).y;
    // Pixels per metre at the hero's depth, which turns the limits below into pixels whatever the
    // window size or the camera's field of view.
    const float metre = px / 1.8f;
    for (const Silhouette* s : {&standing, &aiming}) {
        SCOPED_TRACE(s == &standing ? "standing" : "aiming");
        // Stops here when nothing was drawn, because the extents used next are only set by a found
        // pixel.
        ASSERT_GT(s->count, 0) << "nothing drawn";
        EXPECT_NEAR(static_cast<float>(s->maxY - s->minY), px, 0.15f * px);
        // Leaves room for arms held out in front, yet a few stray vertices far from the body widen
        // the box beyond 1.6 m and fail.
        EXPECT_LT(static_cast<float>(s->maxX - s->minX), 1.6f * metre) << "an exploded mesh";
    }
    // Multiplying before dividing keeps the integer limits exact enough: a standing count of 1000
    // allows aiming counts between 800 and 1300.
    EXPECT_GT(aiming.count, standing.count * 8 / 10) << "the aiming body collapsed";
    EXPECT_LT(aiming.count, standing.count * 13 / 10);
    // Shoulder height, 0.3 … 0.8 m out on either side of the body's axis.
    auto ahead = [&](const Silhouette& s) {
        // Takes the fuller of the two sides, so the check does not depend on whether he faces left
        // or right in the picture.
        return std::max(inBox(s, *cam, 0.3f, 0.8f, 1.2f, 1.5f),
                        inBox(s, *cam, -0.8f, -0.3f, 1.2f, 1.5f));
    };
    // The pixel area of one such box, 0.5 m by 0.3 m. At 100 pixels to the metre it is 1500, so
    // standing must fill fewer than 150 of them and aiming more than 187.
    const int box = static_cast<int>(0.5f * 0.3f * metre * metre);
    EXPECT_LT(ahead(standing), box / 10) << "arms out while standing";
    EXPECT_GT(ahead(aiming), box / 8) << "aiming did not bring the arms out";
    // The legs (below the hips) keep their pixels: the aim is the upper body's.
    const int legs = inBox(standing, *cam, -0.5f, 0.5f, 0.05f, 0.8f);
    // With no leg pixels the tolerance below would be 0 and two empty boxes would pass as equal.
    ASSERT_GT(legs, 0);
    EXPECT_NEAR(inBox(aiming, *cam, -0.5f, 0.5f, 0.05f, 0.8f), legs, legs / 5);
}

TEST_F(SceneLooks, BeamScrollShowsOnlyItsLengthAndScrollsItsTexture) {
    auto& cam = camera({0, 0, 0, 1});
    auto& beam = line("BeamScroll", {1, 0, 0, 1});
    auto& m = beam.material();
    // Half of the 8 units is to show, which is x from -4 to 0.
    m.setFloat("_BeamLength", 0.5f);
    auto w = openWindow(eng::Quality::Low); // no glow spilling past its end
    Image half = frame(*w);
    int lit = 0;
    // Keeps 0.2 units away from both ends of the lit part. The brightest pixel is what counts,
    // since the texture's bands leave darker stretches in between.
    for (int v : redProfile(half, cam, 0, -3.8f, -0.2f))
        lit = std::max(lit, v);
    EXPECT_GT(lit, 150) << "the first half of the line shows";
    // Here every pixel has to be exactly 0, which is why the window was opened without glow.
    for (int v : redProfile(half, cam, 0, 0.2f, 3.8f))
        EXPECT_EQ(v, 0) << "past _BeamLength nothing shows";

    // The whole line must show before the reference profile is taken, or its right half would be
    // black and hide any scrolling.
    m.setFloat("_BeamLength", 1);
    m.setFloat("_AddTex", 0);
    auto base = redProfile(frame(*w), cam, 0, -3.5f, 3.5f);
    // The built-in beam texture has four bands: half a band moves the
    // pattern, a whole band brings it back.
    auto diff = [&](float offset) {
        // Sets the offset outright rather than adding to it, so calls do not build on one another.
        // The last offset stays in the material afterwards.
        m.setFloat("_AddTex", offset);
        auto now = redProfile(frame(*w), cam, 0, -3.5f, 3.5f);
        long sum = 0;
        for (std::size_t i = 0; i < base.size() && i < now.size(); ++i)
            sum += std::abs(base[i] - now[i]);
        // The mean change of red per pixel, on the 0 to 255 scale. The lower bound of 1 avoids
        // dividing by zero for an empty profile, which then gives 0 and fails the check for
        // visible scrolling.
        return sum / static_cast<long>(std::max<std::size_t>(1, base.size()));
    };
    // Four bands make one band 0.25 of the texture, so 0.125 is half a band. The next two checks
    // go the other way, by one band and by the whole texture.
    EXPECT_GT(diff(0.125f), 40) << "the offset scrolls the texture";
    EXPECT_LT(diff(-0.25f), 8) << "by one band it looks as before";
    EXPECT_LT(diff(-1.0f), 8);

    m.setFloat("_BeamLength", 0);
    for (int v : redProfile(frame(*w), cam, 0, -3.8f, 3.8f))
        EXPECT_EQ(v, 0) << "a beam of length 0 is not seen";
}

TEST_F(SceneLooks, TheHeavyBeamTemplateGrowsAlongItsLine) {
    // The template comes from the game's project, so this test runs an engine of its own and
    // leaves the fixture's unused. The inherited frame() would step the fixture's engine, hence
    // the separate shot below.
    eng::Engine game(eng::loadProject(std::filesystem::path(GAME_SOURCE_DIR) / "scenes"));
    auto& camObj = game.createObject("Main Camera");
    camObj.tag = "MainCamera";
    camObj.transform().setPosition({0, 60, 16});
    // Placed at z = 16, the middle of the beam running from z = 0 to 32, so both ends are equally
    // far from the centre of the view.
    camObj.transform().setEulerAngles({90, 0, 0}); // looking down on the beam's 32 m
    auto* cam = camObj.addComponent<eng::Camera>();
    cam->backgroundColor = {0, 0, 0, 1};
    game.instantiate(game.templatePrototype("GeroBeam"), {0, 0, 0}, eng::Quat::identity());
    eng::window::WindowOptions o;
    o.interactive = false;
    o.audio = false;
    eng::window::GameWindow w(game, o);
    std::string error;
    ASSERT_TRUE(w.open(error)) << error;
    auto shot = [&] {
        w.pollEvents();
        game.runFrame(1 / 60.f);
        w.draw();
        Image img = w.capture();
        w.present();
        return img;
    };
    auto luma = [&](const Image& img, float z) {
        eng::Vec3 p = cam->worldToScreenPoint({0, 0, z});
        return at(img, static_cast<int>(p.x), static_cast<int>(p.y)).luma();
    };
    shot(); // the first frame has no frame time
    Image early = shot();
    EXPECT_GT(luma(early, 1), 40) << "the start of the beam shows";
    // Three quarters of the way along. The picture follows a single timed step, so this shows that
    // the beam grows instead of appearing at full length.
    EXPECT_EQ(luma(early, 24), 0) << "its far part is not reached yet";
    Image later;
    // Twelve more steps, 0.2 s, for the beam to reach its far part.
    for (int i = 0; i < 12; ++i)
        later = shot();
    EXPECT_GT(luma(later, 24), 40) << "grown to its whole length";
    keep(later);
}

TEST_F(SceneLooks, AdditiveLinesAddToWhatIsBehindThem) {
    // The grey background is what separates the two shaders: adding pure red leaves its green as
    // it was, while covering it takes the green down to about 0.
    auto& cam = camera({0.3f, 0.3f, 0.3f, 1});
    line("Additive", {0.5f, 0, 0, 1}, 1);
    line("Standard", {0.5f, 0, 0, 1}, -1);
    auto w = openWindow();
    Image img = frame(*w);
    // The corner stands for the bare background, so it must stay clear of both lines.
    Rgb bg = at(img, 5, 5);
    // x = 0.5 lies between the line's points at 0 and 2, away from a joint.
    Rgb add = atWorld(img, cam, {0.5f, 1, 0}), plain = atWorld(img, cam, {0.5f, -1, 0});
    EXPECT_GT(add.r, bg.r + 60) << "an additive line adds its red";
    EXPECT_NEAR(add.g, bg.g, 6) << "the background shows through an additive line";
    EXPECT_GT(plain.r, 60);
    EXPECT_LT(plain.g, 10) << "a plain line covers it";
}

TEST_F(SceneLooks, WorldSpaceCanvasDrawsAtItsTransformBehindWhatIsNearer) {
    auto& cam = camera({0, 0, 0, 1});
    auto& bar = engine.createObject("HealthBar");
    auto* canvas = bar.addComponent<eng::Canvas>();
    canvas->renderMode = eng::RenderMode::WorldSpace;
    bar.addComponent<eng::RectTransform>()->sizeDelta = {200, 40};
    bar.transform().setLocalScale({0.01f, 0.01f, 0.01f}); // 2 x 0.4 units
    // Created before the fill, so it is the earlier sibling and the fill is drawn over it.
    auto& back = engine.createObject("Back", &bar);
    back.addComponent<eng::Image>()->color = {0.2f, 0.2f, 0.9f, 1};
    auto& fill = engine.createObject("Fill", &bar);
    auto* img = fill.addComponent<eng::Image>();
    img->color = {0.9f, 0.1f, 0.1f, 1};
    img->imageType = eng::ImageType::Filled;
    // The red covers x from -1 to 0 and leaves the back visible from 0 to 1; the samples at -0.5
    // and 0.5 are the middles of the two halves.
    img->setFillAmount(0.5f);

    auto w = openWindow();
    Image a = frame(*w);
    Rgb left = atWorld(a, cam, {-0.5f, 0, 0}), right = atWorld(a, cam, {0.5f, 0, 0});
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 60);
    EXPECT_GT(right.b, 200) << "the unfilled half shows the back";
    // The bar reaches only 0.2 units above its centre, so 0.4 is clear of it.
    EXPECT_EQ(atWorld(a, cam, {0, 0.4f, 0}).b, 0) << "no taller than its RectTransform";
    EXPECT_EQ(at(a, 640, 700).b, 0) << "nothing of it is drawn as an overlay";

    // It follows its object, turned and moved.
    bar.transform().setPosition({2, 1, 0});
    // Now centred on (2, 1), the bar spans x from 1 to 3 and its red half 1 to 2. The old sample
    // point must be black and 1.5 must be red.
    Image b = frame(*w);
    EXPECT_EQ(atWorld(b, cam, {-0.5f, 0, 0}).r, 0);
    EXPECT_GT(atWorld(b, cam, {1.5f, 1, 0}).r, 200);

    // A box between it and the camera hides it.
    auto& wall = engine.createObject("Wall");
    // The line from the camera at z = -6 to the sample (1.5, 1, 0) has covered 4 of its 6 units at
    // z = -2, two thirds of the way, which gives x = 1 and y = 2/3.
    wall.transform().setPosition({1, 2.0f / 3, -2}); // on the way from the camera
    wall.addComponent<eng::MeshFilter>()->sharedMesh = eng::Mesh::cube();
    wall.addComponent<eng::MeshRenderer>()->material().setColor({0.1f, 0.9f, 0.1f, 1});
    Rgb hidden = atWorld(frame(*w), cam, {1.5f, 1, 0});
    EXPECT_LT(hidden.r, 60);
    // Green must be there too: a bar that had merely vanished would also pass the check on red.
    EXPECT_GT(hidden.g, 60);
}

TEST_F(SceneLooks, AFloatingHealthBarShowsItsSlidersValuesAsFills) {
    // Built as the game's health bar: two sliders with their own images, the
    // trailing one behind, over a character.
    auto& cam = camera({0, 0, 0, 1});
    auto& bar = engine.createObject("FloatingHealthBar");
    bar.addComponent<eng::Canvas>()->renderMode = eng::RenderMode::WorldSpace;
    bar.addComponent<eng::RectTransform>()->sizeDelta = {100, 24};
    bar.transform().setPosition({0, 1, 0});
    bar.transform().setLocalScale({0.04f, 0.04f, 0.04f}); // 4 x 0.96 units
    // Sliders are drawn in the order they are made, so the trailing one has to be made first to
    // lie behind the health.
    auto slider = [&](const char* name, eng::Color c, float value) {
        auto& o = engine.createObject(name, &bar);
        o.addComponent<eng::RectTransform>()->sizeDelta = {100, 10};
        o.addComponent<eng::Image>()->color = c;
        auto* s = o.addComponent<eng::Slider>();
        // Set before the value, so that 60 and 25 are read against a range reaching 100.
        s->maxValue = 100;
        s->interactable = false;
        s->setValueWithoutNotify(value);
        return s;
    };
    slider("Trailing", {0.9f, 0.8f, 0.2f, 1}, 60);
    auto* health = slider("Health", {0.85f, 0.1f, 0.1f, 1}, 25);
    auto w = openWindow();
    // Turns a share of the bar's width into a world x: the bar is 4 units wide around x = 0, so
    // 0.1 gives -1.6 and 0.45 gives -0.2.
    auto look = [&](const Image& img, float share) {
        return atWorld(img, cam, {-2 + 4 * share, 1, 0});
    };
    Image a = frame(*w);
    keep(a);
    // With health at 25 and the trailing value at 60, share 0.1 lies within both, 0.45 only within
    // the trailing one and 0.8 past both.
    Rgb red = look(a, 0.1f), yellow = look(a, 0.45f), empty = look(a, 0.8f);
    EXPECT_GT(red.r, 180);
    EXPECT_LT(red.g, 60);
    EXPECT_GT(yellow.g, 150) << "the trailing bar shows past the health";
    EXPECT_EQ(empty.r + empty.g + empty.b, 0) << "past both values nothing is drawn";
    // Share 0.45 now falls within the health as well, so the point that was yellow has to turn
    // red.
    health->setValueWithoutNotify(50);
    EXPECT_GT(look(frame(*w), 0.45f).r, 180);
    EXPECT_LT(look(frame(*w), 0.45f).g, 60) << "the health fill follows its value";
}

TEST_F(SceneLooks, BannerAndMediumRectangleShowWhereTheyArePlacedAndTakeClicks) {
    eng::AdSdkStandInConfig cfg;
    // No latency here or for loading, so a few frames are enough and the test does not wait for
    // simulated time to pass.
    cfg.initLatencySeconds = 0;
    cfg.units.banner = "banner0123456789";
    cfg.units.mrec = "mrec0123456789ab";
    cfg.of(eng::AdFormat::Banner).loadLatencySeconds = 0;
    cfg.of(eng::AdFormat::MRec).loadLatencySeconds = 0;
    auto sdk = eng::AdSdkStandIn::create(engine, cfg);
    engine.provide<eng::AdSdk>(sdk);
    int bannerClicks = 0, mrecClicks = 0;
    auto alive = std::make_shared<char>(0);
    sdk->bannerEvents.onAdClickedEvent.subscribe(
        [&](const std::string&, const eng::AdInfo*) { ++bannerClicks; }, alive);
    sdk->mrecEvents.onAdClickedEvent.subscribe(
        [&](const std::string&, const eng::AdInfo*) { ++mrecClicks; }, alive);
    auto w = openWindow();
    sdk->setSdkKey(std::string(86, 'k'));
    sdk->initializeSdk();
    // Lets the start-up finish before views are created; the same wait after creating them lets
    // their ads load.
    for (int i = 0; i < 3; ++i)
        frame(*w);
    sdk->createBanner(cfg.units.banner, eng::AdViewPosition::BottomCenter);
    sdk->setBannerBackgroundColor(cfg.units.banner, {0, 0, 1, 1});
    sdk->createMRec(cfg.units.mrec, eng::AdViewPosition::Centered);
    for (int i = 0; i < 3; ++i)
        frame(*w);
    EXPECT_FALSE(w->bannerRect()) << "created but not shown";
    // The bare colour near the bottom edge, kept to tell that the banner appears and, at the end,
    // that it is gone.
    Rgb none = at(frame(*w), 640, 10);

    sdk->showBanner(cfg.units.banner);
    sdk->showMRec(cfg.units.mrec);
    Image img = frame(*w);
    // Both rectangles are optional and empty while hidden, so this has to stop the test before
    // they are read.
    ASSERT_TRUE(w->bannerRect() && w->mrecRect());
    eng::Rect b = *w->bannerRect(), m = *w->mrecRect();
    // Screen y runs upwards from the bottom edge, so 0 puts the banner at the very bottom.
    EXPECT_FLOAT_EQ(b.y, 0);
    EXPECT_FLOAT_EQ(b.x + b.width / 2, 640);
    EXPECT_NEAR(m.center().x, 640, 0.5);
    EXPECT_NEAR(m.center().y, 360, 0.5);
    EXPECT_GT(m.width, b.width * 0.8f);
    EXPECT_GT(m.height, b.height * 3);
    // Just inside the lower left corner, away from the text in the middle of the card.
    Rgb card = at(img, static_cast<int>(b.x) + 1, 2);
    EXPECT_GT(card.r, 200);
    EXPECT_NE(card.r, none.r) << "the banner shows";
    // At x = 20 the sample is left of the centred card, where only the background strip can colour
    // it.
    Rgb strip = at(img, 20, static_cast<int>(b.height / 2));
    EXPECT_GT(strip.b, 200) << "its background colour spans the width";
    EXPECT_GT(at(img, static_cast<int>(m.x) + 1, 360).r, 200) << "the rectangle shows";
    // The network's name is written on each.
    int dark = 0;
    // Counts dark pixels from the middle of the rectangle up to nine tenths of its height. The
    // card itself is light, so more than 100 of them means lettering.
    for (int y = static_cast<int>(m.y + m.height * 0.5f); y < m.y + m.height * 0.9f; ++y)
        for (int x = static_cast<int>(m.x); x < m.x + m.width; ++x)
            dark += at(img, x, y).luma() < 80;
    EXPECT_GT(dark, 100);

    // SDL counts y from the top while the rectangles count from the bottom, hence 720 - p.y, which
    // relies on a window 720 high. Only the type changes for the release, so it keeps the button
    // and the place. Both events are queued before the first frame polls them.
    auto click = [&](eng::Vec2 p) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = w->windowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<int>(p.x);
        e.button.y = static_cast<int>(720 - p.y);
        SDL_PushEvent(&e);
        e.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&e);
        frame(*w);
        frame(*w);
    };
    click(b.center());
    click(m.center());
    // Checked after both clicks, so a click that reached the wrong ad as well would show up as a
    // count of 2.
    EXPECT_EQ(bannerClicks, 1);
    EXPECT_EQ(mrecClicks, 1);

    sdk->hideBanner(cfg.units.banner);
    sdk->hideMRec(cfg.units.mrec);
    Image gone = frame(*w);
    EXPECT_FALSE(w->bannerRect());
    // Uses the rectangle saved while the banner was shown, since the window no longer has one to
    // give.
    EXPECT_EQ(at(gone, static_cast<int>(b.x) + 1, 2).r, none.r);
}

TEST_F(SceneLooks, DraggingASliderMovesItsValueWithThePointer) {
    auto& c = engine.createObject("Canvas");
    c.addComponent<eng::Canvas>();
    auto* crt = c.addComponent<eng::RectTransform>();
    // Anchors at opposite corners with no extra size stretch the canvas over the whole window.
    crt->anchorMin = {0, 0};
    crt->anchorMax = {1, 1};
    crt->sizeDelta = {0, 0};
    auto& o = engine.createObject("Volume", &c);
    auto* rt = o.addComponent<eng::RectTransform>();
    // Everything is measured from the lower left corner, so the slider covers x from 200 to 600
    // and y from 100 to 140. A pointer at x stands for (x - 200) / 400 * 10.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {200, 100};
    rt->sizeDelta = {400, 40};
    auto* slider = o.addComponent<eng::Slider>();
    slider->maxValue = 10;
    std::vector<float> seen;
    // Keeps each reported value in order, so the test can also tell when nothing was reported.
    slider->addValueChangedListener([&](float v) { seen.push_back(v); });
    auto w = openWindow();
    frame(*w);

    auto mouse = [&](Uint32 type, int x) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = w->windowId();
        // The motion and button records share the event's storage, so only the fields belonging to
        // the given type are filled in.
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = w->windowId();
            e.motion.x = x;
            e.motion.y = 720 - 120;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = 720 - 120;
        }
        SDL_PushEvent(&e);
        // One frame per event, so that the value can be checked after every single step of the
        // drag.
        frame(*w);
    };
    mouse(SDL_MOUSEBUTTONDOWN, 300); // a quarter of the way
    EXPECT_FLOAT_EQ(slider->value(), 2.5f);
    mouse(SDL_MOUSEMOTION, 500);
    EXPECT_FLOAT_EQ(slider->value(), 7.5f);
    // By the formula 900 would give 17.5; the value stops at the maximum.
    mouse(SDL_MOUSEMOTION, 900); // past the end
    EXPECT_FLOAT_EQ(slider->value(), 10);
    mouse(SDL_MOUSEBUTTONUP, 900);
    // A drag still going on would take the value to 1.25.
    mouse(SDL_MOUSEMOTION, 250); // let go: moving no longer drags
    EXPECT_FLOAT_EQ(slider->value(), 10);
    // Exactly three entries: neither the release nor the movement after it reports a change.
    EXPECT_EQ(seen, (std::vector<float>{2.5f, 7.5f, 10}));

    // A finger drags it as well; one that is not interactable stays put.
    auto finger = [&](Uint32 type, float x) {
        SDL_Event e{};
        e.type = type;
        // The same id for down, motion and up makes them one finger's gesture.
        e.tfinger.fingerId = 3;
        // SDL gives touch positions as shares of the window with y from the top, so pixels are
        // divided by 1280 and 720 and y is turned over.
        e.tfinger.x = x / 1280;
        e.tfinger.y = 1 - 120.0f / 720;
        SDL_PushEvent(&e);
        frame(*w);
    };
    finger(SDL_FINGERDOWN, 400);
    // The touch at 400 stands for 5, and sliding back to 280 brings it to 2.
    finger(SDL_FINGERMOTION, 280);
    finger(SDL_FINGERUP, 280);
    EXPECT_FLOAT_EQ(slider->value(), 2);
    slider->interactable = false;
    // The press is at the right end, where a slider that took input would jump to 10.
    mouse(SDL_MOUSEBUTTONDOWN, 600);
    mouse(SDL_MOUSEBUTTONUP, 600);
    EXPECT_FLOAT_EQ(slider->value(), 2);
}

} // namespace
