// Render data: camera projection, line points, per-object materials, meshes
// and headless particles.
#include "platform/core/screen.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "ui_fixture.h"

#include <gmock/gmock.h>

using eng::Camera;
using eng::Vec3;
using ::testing::HasSubstr;

namespace {

// Compares each component within an absolute tolerance. Pixel coordinates need a looser one than
// the default: near 1280 neighbouring floats already lie about 1.2e-4 apart, more than 1e-4.
void expectVec(Vec3 got, Vec3 want, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

class Render : public ui_test::UiFixture {
protected:
    // A 90° camera at the origin looking along +z on the 1280 x 720 screen.
    Camera& camera(Vec3 at = {}, eng::Quat rot = {}) {
        auto& o = engine->createObject("Cam");
        // Camera::main finds cameras by this tag, so a camera made here counts as a main camera
        // until it is disabled or retagged.
        o.tag = "MainCamera";
        o.transform().setPosition(at);
        o.transform().setRotation(rot);
        auto* c = o.addComponent<Camera>();
        // The angle is vertical. Half of it is 45°, whose tangent is 1, so the half-height of the
        // view equals the depth, which keeps the expected values simple.
        c->fieldOfView = 90;
        c->nearClipPlane = 0.5f;
        return *c;
    }
};

TEST_F(Render, CameraProjectsKnownPoints) {
    Camera& cam = camera();
    const float aspect = 1280.0f / 720.0f;
    struct Case {
        Vec3 world, viewport;
    };
    // At depth 10 the view spans ±10 vertically and ±10 × aspect across.
    const Case cases[] = {{{0, 0, 10}, {0.5f, 0.5f, 10}},
                          {{10 * aspect, 10, 10}, {1, 1, 10}},
                          {{-5 * aspect, 0, 10}, {0.25f, 0.5f, 10}},
                          {{0, -2, 4}, {0.5f, 0.25f, 4}},
                          {{0, 2, -4}, {0.5f, 0.25f, -4}}}; // behind: mirrored
    for (const Case& c : cases) {
        // The offset is divided by twice the signed depth. For {0, -2, 4}, y is 0.5 - 2/8 = 0.25;
        // for {0, 2, -4} it is 0.5 + 2/-8, again 0.25, which is the mirroring behind the camera.
        expectVec(cam.worldToViewportPoint(c.world), c.viewport);
        // The way back works because the viewport z holds the depth in world units, negative
        // depths included.
        expectVec(cam.viewportToWorldPoint(c.viewport), c.world);
    }
    // Screen y counts upwards: the world point at the top right of the view lands on 720, not 0.
    expectVec(cam.worldToScreenPoint({10 * aspect, 10, 10}), {1280, 720, 10}, 1e-2f);

    // The drawing matrices agree with the projection.
    Vec3 p{3, -1, 7};
    // The view matrix must apply first, so it stands on the right of the product. For p the depth
    // is 7, which gives a viewport y of 0.5 - 1/14, about 0.43.
    eng::Vec4 clip =
        (cam.projectionMatrix() * cam.worldToCameraMatrix()).transform({p.x, p.y, p.z, 1});
    Vec3 v = cam.worldToViewportPoint(p);
    // Clip space runs from -1 to 1 after the division by w, so halving and adding 0.5 turns it
    // into the viewport's 0 to 1.
    EXPECT_NEAR(clip.x / clip.w * 0.5f + 0.5f, v.x, 1e-4f);
    EXPECT_NEAR(clip.y / clip.w * 0.5f + 0.5f, v.y, 1e-4f);
    EXPECT_NEAR(clip.w, v.z, 1e-4f);
}

TEST_F(Render, MovedCameraProjectsInItsOwnFrame) {
    // Above the origin, looking straight down.
    Camera& cam = camera({0, 5, 0}, eng::Quat::euler(90, 0, 0));
    // A 90° pitch turns forward from +z to straight down, so the origin sits in the middle of the
    // view at a depth equal to the camera's height.
    expectVec(cam.worldToViewportPoint({0, 0, 0}), {0.5f, 0.5f, 5});
    // Its up is world +z, so a point further along z shows higher.
    EXPECT_GT(cam.worldToViewportPoint({0, 0, 1}).y, 0.5f);
}

TEST_F(Render, ScreenPointRayStartsOnTheNearPlane) {
    Camera& cam = camera({1, 2, 3});
    eng::Ray centre = cam.screenPointToRay({640, 360});
    // The ray starts at the near plane rather than at the camera itself: 3 + 0.5 along z.
    expectVec(centre.origin, {1, 2, 3.5f});
    expectVec(centre.direction, {0, 0, 1});

    const float aspect = 1280.0f / 720.0f;
    eng::Ray corner = cam.screenPointToRay({1280, 720});
    // At this corner the view reaches aspect across and 1 up for each unit of depth. The ray's
    // direction has unit length, hence the normalising.
    expectVec(corner.direction, Vec3{aspect, 1, 1}.normalized());
    // Every point of the ray projects back onto the same pixel.
    for (float d : {0.0f, 20.0f}) {
        // Distance 0 is the ray's start on the near plane, so both ends of the range are covered.
        // The tolerance is a twentieth of a pixel.
        Vec3 px = cam.worldToScreenPoint(corner.getPoint(d));
        EXPECT_NEAR(px.x, 1280, 0.05f);
        EXPECT_NEAR(px.y, 720, 0.05f);
    }
}

TEST_F(Render, MainCameraIsTheEnabledTaggedOne) {
    EXPECT_EQ(Camera::main(*engine), nullptr);
    Camera& first = camera();
    Camera& second = camera();
    // With two candidates the one created first wins.
    EXPECT_EQ(Camera::main(*engine), &first);
    // The enabled flag and the tag both count at the time of the call, so a later change to either
    // shows in the next lookup.
    first.setEnabled(false);
    EXPECT_EQ(Camera::main(*engine), &second);
    second.gameObject().tag = "Untagged";
    EXPECT_EQ(Camera::main(*engine), nullptr);
}

TEST_F(Render, LinePositionsInWorldAndLocalSpace) {
    auto& o = engine->createObject("Beam");
    o.transform().setPosition({0, 0, 5});
    auto* line = o.addComponent<eng::LineRenderer>();
    line->setPositionCount(2);
    line->setPosition(1, {0, 0, 32});
    EXPECT_EQ(line->getPosition(0), (Vec3{}));
    EXPECT_EQ(line->getPosition(1), (Vec3{0, 0, 32}));
    // World space is the default: the object's own position of z = 5 is not added.
    EXPECT_EQ(line->worldPosition(1), (Vec3{0, 0, 32}));
    line->useWorldSpace = false;
    // In local space the point is offset by the object: 5 + 32 = 37.
    EXPECT_EQ(line->worldPosition(1), (Vec3{0, 0, 37}));

    // The capture starts here so that it holds just the two bad indices, one from the setter and
    // one from the getter.
    eng::Log::Capture log;
    line->setPosition(2, {9, 9, 9}); // past the end: logged, ignored
    EXPECT_EQ(line->positionCount(), 2);
    EXPECT_EQ(line->getPosition(-1), (Vec3{}));
    EXPECT_EQ(log.lines().size(), 2u);

    line->startWidth = 1;
    line->endWidth = 0;
    // Width runs linearly from start to end: 1 + (0 - 1) × 0.25 = 0.75.
    EXPECT_FLOAT_EQ(line->widthAt(0.25f), 0.75f);
    // Growing the line keeps the points already set and fills the new ones with zero.
    line->setPositionCount(16);
    EXPECT_EQ(line->getPosition(1), (Vec3{0, 0, 32}));
    EXPECT_EQ(line->getPosition(15), (Vec3{}));
}

TEST_F(Render, MaterialPropertiesBelongToEachObject) {
    load(R"([{"name": "Beam", "components": [
              {"type": "LineRenderer", "positions": [[0, 0, 0], [0, 0, 1]], "startWidth": 0.5,
               "materials": [{"name": "BeamMat", "floats": {"_BeamLength": 0.25},
                              "colors": {"_Color": [1, 0, 0, 1]},
                              "textures": {"_MainTex": "fx/beam.png"}}]}]}])");
    auto& beam = obj("Beam");
    // The copy is made before any change, so its material starts with the values from the scene
    // data and the two diverge only afterwards.
    auto& copy = engine->instantiate(beam);
    auto& a = beam.getComponent<eng::LineRenderer>()->material();
    auto& b = copy.getComponent<eng::LineRenderer>()->material();
    EXPECT_EQ(copy.getComponent<eng::LineRenderer>()->positionCount(), 2);

    b.setFloat("_AddTex", -0.05f);
    b.setColor("_Color", {2, 2, 2, 2});
    EXPECT_FLOAT_EQ(b.floatValue("_AddTex"), -0.05f);
    // An unset float reads as 0, so hasProperty is what tells it apart from one that was set to 0.
    EXPECT_FALSE(a.hasProperty("_AddTex"));
    EXPECT_EQ(a.floatValue("_AddTex"), 0); // never set
    EXPECT_EQ(a.color(), (eng::Color{1, 0, 0, 1}));
    EXPECT_EQ(b.color(), (eng::Color{2, 2, 2, 2}));
    EXPECT_FLOAT_EQ(b.floatValue("_BeamLength"), 0.25f);
    EXPECT_EQ(a.mainTexture().name, "fx/beam.png");
    EXPECT_EQ(a.name, "BeamMat");

    // A renderer without materials gets one with white as its main colour.
    auto& flash = engine->createObject("Flash");
    EXPECT_EQ(flash.addComponent<eng::MeshRenderer>()->material().color("_Color"),
              eng::Color::white());

    // A misspelt key fails the load instead of being skipped, and the message quotes it.
    EXPECT_THAT(loadError(R"([{"name": "X", "components": [{"type": "MeshRenderer",
                 "materials": [{"colours": {}}]}]}])"),
                HasSubstr("unknown key \"colours\""));
}

TEST_F(Render, GeneratedMeshIsCheckedAndOwnedPerObject) {
    eng::Log::Capture log;
    eng::Mesh m;
    // Vertices go in before triangles, because each index is checked against the current vertex
    // count.
    m.setVertices({{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 1}, {0.5f, 0, 1}});
    m.setUV({{0, 0}, {0, 1}, {1, 0}, {1, 1}});
    EXPECT_FALSE(m.setTriangles({0, 2, 4})); // no vertex 4
    EXPECT_FALSE(m.setTriangles({0, 2}));    // not a whole triangle
    EXPECT_TRUE(m.setTriangles({0, 2, 1, 2, 3, 1}));
    // A refused call leaves the mesh as it was: the highest index in use is 3, so the four
    // vertices stay, as the count below confirms.
    EXPECT_FALSE(m.setVertices({{0, 0, 0}})); // the triangles need four
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(m.vertexCount(), 4u);
    expectVec(m.bounds().center, {0, 0, 0.5f});
    expectVec(m.bounds().size(), {1, 0, 1});

    // The cube's normals point out of each face.
    auto cube = eng::Mesh::cube();
    // Every vertex lies half a unit from the centre along its own face's normal, so the product is
    // 0.5. A normal pointing inwards would give -0.5.
    for (std::size_t i = 0; i < cube->vertexCount(); ++i)
        EXPECT_NEAR(eng::dot(cube->normals()[i], cube->vertices()[i]), 0.5f, 1e-5f) << i;

    // Copies share a scene mesh until one asks for its own.
    load(R"([{"name": "Ring", "components": [{"type": "MeshFilter", "mesh": "Quad"}]}])");
    auto& ring = obj("Ring");
    auto& copy = engine->instantiate(ring);
    auto* fa = ring.getComponent<eng::MeshFilter>();
    auto* fb = copy.getComponent<eng::MeshFilter>();
    EXPECT_EQ(fa->sharedMesh, fb->sharedMesh);
    // The first call to mesh() gives this filter its own instance, so edits through it leave the
    // other filter's mesh alone.
    eng::Mesh& own = fb->mesh();
    EXPECT_EQ(&own, &fb->mesh()); // asked again: the same instance
    // This is a copy of the list. Changing it has no effect on the mesh until setVertices hands it
    // back.
    auto v = own.vertices();
    v[0] = {7, 7, 7};
    own.setVertices(v);
    EXPECT_NE(fa->sharedMesh->vertices()[0], (Vec3{7, 7, 7}));

    EXPECT_THAT(
        loadError(R"([{"name": "X", "components": [{"type": "MeshFilter", "mesh": "Torus"}]}])"),
        HasSubstr("unknown mesh \"Torus\""));
}

TEST_F(Render, ParticlesEmitAgeAndStop) {
    auto& o = engine->createObject("Sparks");
    auto* ps = o.addComponent<eng::ParticleSystem>();
    ps->emissionRate = 60;
    ps->startLifetime = 0.5f;
    ps->startSpeed = 2;
    EXPECT_TRUE(ps->isPlaying()); // plays on awake

    // One second is twice the lifetime, so births and deaths have balanced by then: 60 per second
    // × 0.5 s = 30 alive.
    for (int i = 0; i < 60; ++i)
        engine->runFrame(1 / 60.f);
    // One per frame, each living half a second.
    EXPECT_NEAR(ps->particleCount(), 30, 1);
    for (const auto& p : ps->particles()) {
        float travelled = p.position.length();
        // Distance is speed times age, and age is the lifetime less what remains. With 0.2 s left,
        // a particle is 0.3 s old and has gone 0.6. The tolerance covers a little more than one
        // frame's travel of 0.033.
        EXPECT_NEAR(travelled, 2 * (0.5f - p.remainingLifetime), 0.05f);
        EXPECT_GT(p.velocity.z, 0); // within the cone around forward
    }

    engine->setTimeScale(0);
    int frozen = ps->particleCount();
    engine->runFrame(1 / 60.f);
    EXPECT_EQ(ps->particleCount(), frozen);
    // Time must run again here, or the particles would not age out after the stop below.
    engine->setTimeScale(1);

    ps->stop();
    EXPECT_FALSE(ps->isPlaying());
    // The youngest particle needs 30 frames to live out its half second; one more allows for
    // rounding.
    for (int i = 0; i < 31; ++i)
        engine->runFrame(1 / 60.f);
    EXPECT_EQ(ps->particleCount(), 0);

    ps->maxParticles = 5;
    // A burst works while the system is stopped, and the cap cuts it from 8 to 5.
    ps->emit(8);
    EXPECT_EQ(ps->particleCount(), 5);
    ps->clear();
    EXPECT_EQ(ps->particleCount(), 0);

    // Without looping, emission ends after one cycle.
    ps->looping = false;
    ps->duration = 0.25f;
    // The cap of 5 from the step above would otherwise hide the 15 particles expected of this
    // cycle.
    ps->maxParticles = 1000;
    ps->play();
    // Emission ends after 15 of these frames. The count is taken at 0.5 s, just as the oldest
    // particles near the end of their lives.
    for (int i = 0; i < 30; ++i)
        engine->runFrame(1 / 60.f);
    EXPECT_FALSE(ps->isPlaying());
    EXPECT_NEAR(ps->particleCount(), 15, 1); // a quarter second's worth
    for (int i = 0; i < 31; ++i)
        engine->runFrame(1 / 60.f);
    EXPECT_EQ(ps->particleCount(), 0);
}

TEST_F(Render, SceneDataSetsLightsAndSprites) {
    load(R"([{"name": "Flash", "components": [
              {"type": "Light", "lightType": "Spot", "range": 4, "intensity": 0.5, "color": "#ff8000"},
              {"type": "SpriteRenderer", "color": [1, 1, 1, 0.5], "sprite": {"name": "fx/flash.png", "width": 64, "height": 64}}]}])");
    auto* light = obj("Flash").getComponent<eng::Light>();
    EXPECT_EQ(light->type, eng::LightType::Spot);
    EXPECT_FLOAT_EQ(light->range, 4);
    EXPECT_TRUE(light->isLit());
    light->intensity = 0;
    // Zero intensity is enough to make an enabled light count as unlit.
    EXPECT_FALSE(light->isLit());
    auto* sprite = obj("Flash").getComponent<eng::SpriteRenderer>();
    EXPECT_EQ(sprite->sprite, (eng::Texture{"fx/flash.png", 64, 64}));
    EXPECT_TRUE(sprite->isVisible());

    // Each entry is a raw JSON value spliced into the scene text, so strings carry their own
    // quotes and the backslash is doubled for JSON.
    const char* badSprites[] = {R"("/etc/passwd")", R"("a\\b.png")", R"("")",
                                R"({"name": "x.png", "width": -1})", R"({"width": 4})"};
    for (const char* bad : badSprites)
        EXPECT_THAT(
            loadError(
                std::string(
                    R"([{"name": "S", "components": [{"type": "SpriteRenderer", "sprite": )") +
                bad + "}]}]"),
            HasSubstr("/sprite"))
            << bad;
}

} // namespace
