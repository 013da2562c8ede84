// What the render passes must show: a sun shadow beside what stands in the
// light, glow around a beam only when glow is on, ground patches lying on
// one another without fighting, and the effects showcase not blown out.
#include "platform/core/screen.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/quality.h"
#include "platform/render/renderer.h"
#include "platform/render/scene_lighting.h"
#include "platform/ui/widgets.h"
#include "platform/window/game_window.h"
#include "window/scene_window_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Image = eng::Picture;
using window_test::at;
using window_test::Rgb;

// Builds small scenes from boxes, a beam, a camera and a light, draws them in a real window and
// judges the result by pixel colours. A test sets up the scene, opens the window at a quality
// level, takes a frame and looks up the pixels where chosen world points land. The window is kept
// in the fixture, so one scene can be drawn at several qualities in turn. The showcase test at the
// end loads a project scene instead and measures how much of the picture is pure white.
class RenderPasses : public window_test::SceneWindowTest {
protected:
    eng::Camera& camera(eng::Vec3 at, eng::Vec3 euler) {
        auto& o = engine.createObject("Main Camera");
        o.tag = "MainCamera";
        o.transform().setPosition(at);
        o.transform().setEulerAngles(euler);
        auto* c = o.addComponent<eng::Camera>();
        c->backgroundColor = {0, 0, 0, 1};
        return *c;
    }
    // Fog is turned off so that distance does not tint the colours being compared. The component
    // is returned so that a test can adjust it further before drawing.
    eng::SceneLighting& lighting(eng::Vec3 sunDirection) {
        auto* l = engine.createObject("Lighting").addComponent<eng::SceneLighting>();
        l->sunDirection = sunDirection;
        l->fogDensity = 0;
        return *l;
    }
    eng::GameObject& box(const char* name, eng::Vec3 at, eng::Vec3 size, eng::Color c) {
        auto& o = engine.createObject(name);
        o.transform().setPosition(at);
        o.transform().setLocalScale(size);
        o.addComponent<eng::MeshFilter>()->sharedMesh = eng::Mesh::cube();
        o.addComponent<eng::MeshRenderer>()->material().setColor(c);
        return o;
    }
    // Returns nothing because ASSERT_TRUE leaves its function with a bare return.
    void open(eng::Quality q) {
        window = openWindow(q);
        ASSERT_TRUE(window->isOpen());
    }
    Image frame() { return SceneWindowTest::frame(*window); }
    // The point must be in view of the camera that drew the picture, since neither depth nor
    // picture bounds are checked here. Fractions of a pixel are cut off.
    Rgb atWorld(const Image& img, const eng::Camera& cam, eng::Vec3 p) {
        eng::Vec3 s = cam.worldToScreenPoint(p);
        return at(img, static_cast<int>(s.x), static_cast<int>(s.y));
    }
    void TearDown() override {
        // The window goes before the base class tears down. Left to the destructor, it would still
        // exist while that teardown ran.
        window.reset();
        XvfbTest::TearDown();
    }

    std::unique_ptr<eng::window::GameWindow> window;
};

TEST_F(RenderPasses, AHeroSizedBoxCastsItsShadowOnTheGroundOnTheFarSideOfTheSun) {
    auto& cam = camera({0, 9, -9}, {45, 0, 0});
    lighting({1, -1, 0}); // the sun in the west: shadows fall east (+x)
    box("Ground", {0, -0.5f, 0}, {30, 1, 30}, {0.6f, 0.6f, 0.6f, 1});
    box("Hero", {0, 1, 0}, {0.9f, 2, 0.9f}, {0.2f, 0.4f, 0.8f, 1});
    // The light falls at 45 degrees, so the box, 2 high and reaching to x=0.45, throws its shadow
    // as far as x=2.45. East at 1.4 lies inside it, while west is the mirrored point on the lit
    // side.
    const eng::Vec3 east{1.4f, 0, 0}, west{-1.4f, 0, 0};
    struct Case {
        eng::Quality q;
        bool shadow;
    };
    for (Case c : {Case{eng::Quality::High, true}, Case{eng::Quality::Medium, true},
                   Case{eng::Quality::Low, false}}) {
        SCOPED_TRACE(eng::qualityName(c.q));
        open(c.q);
        Image img = frame();
        int shade = atWorld(img, cam, east).luma(), lit = atWorld(img, cam, west).luma();
        // Guards the comparison below: an all-black picture would otherwise pass the case without
        // a shadow.
        EXPECT_GT(lit, 60) << "the lit ground shows";
        if (c.shadow)
            EXPECT_LT(shade, lit * 0.75) << "the shadow darkens the ground beside the box";
        else
            EXPECT_NEAR(shade, lit, 6) << "no shadow map at low";
        // Assigning a new window would create it before destroying the old one, so the old one is
        // released first.
        window.reset();
    }
}

TEST_F(RenderPasses, GlowBrightensWhatSurroundsABeamOnlyWhenItIsOn) {
    auto& cam = camera({0, 0, -6}, {0, 0, 0});
    auto& night = lighting({0, -1, 0.2f});
    night.drawSky = false; // a black backdrop
    night.fogColor = {0, 0, 0, 1};
    auto& o = engine.createObject("Beam");
    auto* beam = o.addComponent<eng::LineRenderer>();
    beam->setPositions({{-4, 0, 0}, {4, 0, 0}});
    beam->startWidth = beam->endWidth = 0.25f;
    beam->material().shader = "BeamScroll";
    beam->material().setColor({1, 0.35f, 0.1f, 1});
    beam->material().setFloat("_BeamLength", 1);
    // Averages red at 9 points, x from -2 to 2 in steps of 0.5, which a float holds exactly. The
    // beam reaches 0.125 above its centre line, so y=0.45 lies clear of it and picks up only what
    // spreads around it.
    auto near = [&](const Image& img) {
        int sum = 0;
        for (float x = -2; x <= 2; x += 0.5f)
            sum += atWorld(img, cam, {x, 0.45f, 0}).r;
        return sum / 9;
    };
    open(eng::Quality::Low);
    Image off = frame();
    window.reset();
    open(eng::Quality::High);
    Image on = frame();
    EXPECT_GT(atWorld(off, cam, {0, 0, 0}).r, 150) << "the beam itself shows either way";
    EXPECT_GT(atWorld(on, cam, {0, 0, 0}).r, 150);
    EXPECT_GT(near(on), near(off) + 20) << "with glow its surroundings are lit";
}

TEST_F(RenderPasses, OverlappingGroundPatchesShowTheSmallerOneWithoutFlicker) {
    auto& cam = camera({0.3f, 6, -7}, {38, 4, 0});
    lighting({0.3f, -1, 0.4f});
    box("Floor", {0, -0.5f, 0}, {30, 1, 30}, {0.3f, 0.3f, 0.3f, 1});
    // Tops level at 0.05, as the levels' patches lie: the grass under the planks.
    box("Grass", {0, 0.025f, 0}, {8, 0.05f, 6}, {0.1f, 0.7f, 0.1f, 1});
    // The planks cover x from -1 to 2 and z from -0.7 to 1.3. The points sampled below stay about
    // 0.3 inside those edges, so blended border pixels do not count as wrong.
    box("Planks", {0.5f, 0.025f, 0.3f}, {3, 0.05f, 2}, {0.7f, 0.1f, 0.1f, 1});
    open(eng::Quality::High);
    Image a = frame(), b = frame();
    int wrong = 0, changed = 0, n = 0;
    for (float x = -0.7f; x <= 1.7f; x += 0.1f)
        for (float z = -0.4f; z <= 1.0f; z += 0.1f) {
            Rgb p = atWorld(a, cam, {x, 0.05f, z}), q = atWorld(b, cam, {x, 0.05f, z});
            // Counts a point as wrong unless red is more than twice green, which tells planks from
            // grass whatever the brightness.
            wrong += !(p.r > p.g * 2);
            changed += p.r != q.r || p.g != q.g || p.b != q.b;
            // Counted rather than worked out, because adding 0.1 repeatedly in floats can gain or
            // lose a last step.
            ++n;
        }
    EXPECT_EQ(wrong, 0) << "of " << n << " points on the planks, these showed the grass";
    EXPECT_EQ(changed, 0) << "a still camera draws the same picture twice";
    Rgb grass = atWorld(a, cam, {-3, 0.05f, -2});
    EXPECT_GT(grass.g, grass.r * 2) << "the larger patch shows around the smaller";
}

// A picture share, per mille, of pixels at full white.
int whitePerMille(const Image& img) {
    long white = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            Rgb p = at(img, x, y);
            white += p.r == 255 && p.g == 255 && p.b == 255;
        }
    // Multiplies before dividing, as whole-number division would otherwise give 0 for nearly any
    // picture. The result is rounded down: 27648 white pixels out of 921600 give 30. The picture
    // must not be empty.
    return static_cast<int>(white * 1000 / (static_cast<long>(img.width) * img.height));
}

class RenderShowcase : public window_test::XvfbTest {};

TEST_F(RenderShowcase, TheEffectsShowcaseIsNotBlownOutWhileBeamsFire) {
    eng::Engine engine(eng::loadProject(std::filesystem::path(GAME_SOURCE_DIR) / "scenes"));
    eng::window::WindowOptions o;
    o.interactive = false;
    o.audio = false;
    o.quality = eng::Quality::High;
    // Declared after the engine it refers to, so it is destroyed first.
    eng::window::GameWindow w(engine, o);
    std::string error;
    ASSERT_TRUE(w.open(error)) << error;
    engine.loadSceneNow("EffectsShowcase");
    int worst = 0;
    for (int i = 0; i < 200; ++i) {
        if (i == 20) {
            ASSERT_TRUE(eng::pressButton(engine, "UI/BeamButton"));
        }
        if (i == 60) {
            ASSERT_TRUE(eng::pressButton(engine, "UI/GeroBeamButton"));
        }
        w.pollEvents();
        engine.runFrame(1 / 60.f);
        // Samples frames 39, 79, 119, 159 and 199. The first comes 19 frames after the first
        // button press and the second 19 after the other. The worst of the five decides, so one
        // overly white moment is enough to fail.
        if (i % 40 == 39) {
            w.draw();
            worst = std::max(worst, whitePerMille(w.capture()));
        }
        w.present();
    }
    EXPECT_LT(worst, 30) << "per mille of the picture at pure white";
}

} // namespace
