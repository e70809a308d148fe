// The scene-update driver and its roads, the camera step, the preparation of a render and the
// ground plane, over SDK scenes made in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "didod/core/lights/EmitterArea.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/GroundSurface.h"
#include "didod/core/update/SceneUpdate.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace hv::didod;
using updatekit::World;
namespace sdk = hv::didod_sdk;
using hv::String;

TEST(SceneUpdateDriver, ModifierMaskBitsSetTheirFlags)
{
    const struct {
        uint32_t bit;
        bool UpdateFlags::*flag;
    } rows[] = {{1, &UpdateFlags::materials}, {2, &UpdateFlags::geometry}, {3, &UpdateFlags::environment},
        {4, &UpdateFlags::settings}, {5, &UpdateFlags::groundPlane}, {6, &UpdateFlags::instances},
        {7, &UpdateFlags::xforms}, {8, &UpdateFlags::visibility}, {9, &UpdateFlags::references},
        {10, &UpdateFlags::camera}, {11, &UpdateFlags::cameraXform}, {13, &UpdateFlags::generators},
        {14, &UpdateFlags::modifiers}, {15, &UpdateFlags::instanceXforms}, {16, &UpdateFlags::liveLights},
        {17, &UpdateFlags::passes}};
    for (const auto& row : rows) {
        UpdateFlags flags;
        applyModifyMask(1u << row.bit, flags);
        UpdateFlags expected;
        expected.*(row.flag) = true;
        EXPECT_EQ(std::memcmp(&flags, &expected, sizeof flags), 0) << "bit " << row.bit;
    }
    for (uint32_t bit : {0u, 12u, 18u, 31u}) {
        UpdateFlags flags;
        applyModifyMask(1u << bit, flags);
        const UpdateFlags none;
        EXPECT_EQ(std::memcmp(&flags, &none, sizeof flags), 0) << "bit " << bit << " names no flag";
    }
}

TEST(SceneUpdateDriver, RoadsForTheFlagCombinations)
{
    // Only liveLights: nothing is touched, not even the default-material table.
    {
        World w;
        w.render.clear(true);
        UpdateFlags flags;
        flags.liveLights = true;
        EXPECT_TRUE(w.render.updateFromSdk(flags, false));
        EXPECT_EQ(w.render.materials.size, 0u);
    }
    // All clear: no path, no step, the default materials refilled.
    {
        World w;
        w.camera();
        w.render.clear(true);
        UpdateFlags flags;
        LogCapture log;
        EXPECT_TRUE(w.render.updateFromSdk(flags, false));
        EXPECT_EQ(w.render.materials.size, Scene::kReservedMaterials);
        EXPECT_TRUE(w.render.cameraNode.isNullHandle()) << "the camera step did not run";
    }
    // Camera only: the camera step alone, its failure line names "camera xform".
    for (const bool interactive : {false, true}) {
        World w;
        w.render.interactive = interactive;
        w.add("sphere", "ball");
        UpdateFlags flags;
        flags.cameraXform = true;
        LogCapture log;
        EXPECT_FALSE(w.render.updateFromSdk(flags, false));
        EXPECT_EQ(log.count("Scene-update failure(s): camera xform"), interactive ? 0 : 1);
        EXPECT_EQ(w.render.instances.size, Scene::kReservedInstances) << "no geometry step";
    }
    // cameraXform with materials: the full road, without the camera step.
    {
        World w;
        const sdk::Node lambert = w.make("lambert", "grey");
        UpdateFlags flags;
        flags.cameraXform = flags.materials = true;
        LogCapture log;
        EXPECT_TRUE(w.render.updateFromSdk(flags, false));
        EXPECT_EQ(log.count("No active camera"), 0);
        EXPECT_GE(w.render.materialIndexOf(lambert), 10);
    }
    // Only xforms: the transform road; with only the reserved instances nothing happens.
    {
        World w;
        w.camera();
        UpdateFlags flags;
        flags.xforms = true;
        EXPECT_TRUE(w.render.updateFromSdk(flags, false));
        EXPECT_FALSE(flags.instances);
        EXPECT_FALSE(flags.instanceXforms);
        EXPECT_TRUE(w.render.cameraNode.isNullHandle()) << "no step of the full road runs";
    }
    // Force: every flag, whatever the caller passed; modifiers cleared without modifier nodes.
    {
        World w;
        w.camera();
        w.add("sphere", "ball");
        UpdateFlags flags;
        EXPECT_TRUE(w.render.updateFromSdk(flags, true));
        EXPECT_FALSE(flags.modifiers) << "no modifier node: the mask stays 0";
        EXPECT_TRUE(flags.camera && flags.geometry && flags.passes);
        EXPECT_EQ(w.render.instances.size, Scene::kReservedInstances + 1);
    }
}

TEST(SceneUpdateDriver, FailedStepsAreReportedInOneLine)
{
    for (const bool interactive : {false, true}) {
        World w; // no camera
        w.render.interactive = interactive;
        ASSERT_TRUE(w.s.parseDefs(String(
            R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"}, "oddShape": {"bases": ["geometry"]}})")));
        w.add("oddShape", "odd"); // a geometry kind without an intersector class
        LogCapture log;
        EXPECT_FALSE(w.update());
        EXPECT_EQ(log.count("Scene-update failure(s): camera, geometry"), interactive ? 0 : 1);
        EXPECT_EQ(log.count("Unsupported oddShape (geometry) node: odd"), 1);
        EXPECT_EQ(log.count("Intersector for node odd not found."), 1);
    }
}

// Camera step: the checks in order and the model chosen by the lens.
TEST(SceneUpdateCamera, ChecksResolutionSensorAndLens)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double w, h, sx, sy;
        const char* message; // nullptr: passes
    } rows[] = {
        {31.5, 100, 36, 24, nullptr},
        {31.49, 100, 36, 24, "as has resolution 31 x 100 (minimum: 32 x 32)."},
        {-31.5, 100, 36, 24, "as has resolution -32 x 100"},
        {nan, 100, 36, 24, "as has resolution 0 x 100"},
        {1e300, -1e300, 36, 24, "as has resolution 2147483647 x -2147483648"},
        {320, 240, 0.001, 0.001, nullptr},
        {320, 240, 0.000999, 0.001, "Cannot render sensor 'sensor' as it has size 0.000999 x 0.001000"},
        {320, 240, 1, nan, "Cannot render sensor 'sensor' as it has size"},
    };
    for (const auto& row : rows) {
        World w;
        const sdk::Node cam = w.camera();
        cam[String("resolution")].set(hv::math::Vec2d {{row.w, row.h}});
        cam[String("sensor")].asNode(false, nullptr)[String("size")].set(hv::math::Vec2d {{row.sx, row.sy}});
        UpdateFlags flags;
        flags.camera = true;
        LogCapture log;
        const bool ok = w.render.updateSdkCamera(flags);
        EXPECT_EQ(ok, row.message == nullptr) << row.w << " x " << row.h;
        if (row.message) {
            EXPECT_EQ(log.count(row.message), 1) << row.message;
        }
    }
}

TEST(SceneUpdateCamera, MessagesModelAndTransformOnlyMode)
{
    World w;
    UpdateFlags full;
    full.camera = true;
    {
        LogCapture log;
        EXPECT_FALSE(w.render.updateSdkCamera(full));
        EXPECT_EQ(log.count("No active camera found in the scene."), 1);
    }
    // A camera that no transform holds.
    const sdk::Node loose = w.make("camera", "loose");
    sdk::Input slot = w.s.settings(true)[String("camera")];
    slot = loose;
    {
        LogCapture log;
        EXPECT_FALSE(w.render.updateSdkCamera(full));
        EXPECT_EQ(log.count("No parent xform found for the current camera 'loose'."), 1);
    }
    const sdk::Node cam = w.camera("thickLens");
    {
        LogCapture log;
        EXPECT_TRUE(w.render.updateSdkCamera(full));
        EXPECT_EQ(w.render.camera, &w.render.thickLensCamera);
        EXPECT_EQ(w.render.cameraNode, cam);
    }
    // Without a lens: the full checks fail, the transform-only mode sets up the model in use.
    cam[String("lens")].disconnect();
    sdk::Input lens = cam[String("lens")];
    lens.set(sdk::Node());
    {
        LogCapture log;
        EXPECT_FALSE(w.render.updateSdkCamera(full));
        EXPECT_EQ(log.count("Cannot render with camera 'cam' as it has no lens."), 1);
        UpdateFlags xformOnly;
        xformOnly.cameraXform = true;
        EXPECT_TRUE(w.render.updateSdkCamera(xformOnly));
        EXPECT_EQ(w.render.camera, &w.render.thickLensCamera);
        UpdateFlags withOther = xformOnly;
        withOther.materials = true;
        EXPECT_FALSE(w.render.updateSdkCamera(withOther)) << "another flag runs the full checks";
    }
    lens = w.make("thinLens", "thin");
    sdk::Input sensor = cam[String("sensor")];
    sensor.set(sdk::Node());
    {
        LogCapture log;
        EXPECT_FALSE(w.render.updateSdkCamera(full));
        EXPECT_EQ(log.count("Cannot render with camera 'cam' as it has no sensor."), 1);
    }
    sensor = w.make("sensor", "s2");
    EXPECT_TRUE(w.render.updateSdkCamera(full));
    EXPECT_EQ(w.render.camera, &w.render.thinLensCamera);
}

TEST(SceneUpdatePrepare, DeviceOnceAndItsMessages)
{
    World w;
    w.camera();
    const sdk::Node override_ = w.make("lambert", "flat");
    sdk::Input o = w.s.settings(true)[String("overrideMaterial")];
    o = override_;
    {
        LogCapture log;
        ASSERT_TRUE(w.render.prepareRender(7, false));
        EXPECT_EQ(log.count("Using override material 'flat'."), 1);
        EXPECT_EQ(log.count("Preparing to render scene"), 0) << "only at high priority";
    }
    const RTCDevice device = w.render.device;
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(w.render.worldNode.isNullHandle());
    EXPECT_FALSE(w.render.settingsNode.isNullHandle());
    EXPECT_FALSE(w.render.spacePartition.fullBuild) << "the geometry step ends the full build";
    w.render.interactive = true;
    {
        LogCapture log;
        ASSERT_TRUE(w.render.prepareRender(8, true));
        EXPECT_EQ(log.count("Using override material"), 0);
    }
    EXPECT_EQ(w.render.device, device) << "the device is made once";
    EXPECT_TRUE(w.render.ziziro);
    // A failing update is reported after its own line.
    w.s.settings(true)[String("camera")].set(sdk::Node());
    w.render.interactive = false;
    LogCapture log;
    EXPECT_FALSE(w.render.prepareRender(9, false));
    EXPECT_EQ(log.count("Scene-update failure(s): camera"), 1);
    EXPECT_EQ(log.count("Errors occurred during scene update."), 1);
}

TEST(SceneUpdateGroundPlane, HeightUvTransformMaterialAndRemoval)
{
    World w;
    const sdk::Node ground = w.make("groundPlane", "ground");
    sdk::Input slot = w.s.settings(true)[String("groundPlane")];
    slot = ground;
    const struct {
        double elevation, scale, rotation, repeat;
        float height, sine, cosine;
    } rows[] = {
        {0, 1, 0, 1, -1e-6f, 0, 1},
        {2, 3, 0, 1, 6.0f - 1e-6f, 0, 1},
        {0, 1, 90, 2, -1e-6f, 1, 0},
    };
    UpdateFlags flags;
    for (const auto& row : rows) {
        w.setSceneScale(row.scale);
        ground[String("elevation")].set(row.elevation);
        ground[String("uvTransform")][String("rotation")].set(row.rotation);
        ground[String("uvTransform")][String("repeat")].set(hv::math::Vec2d {{row.repeat, row.repeat}});
        ASSERT_TRUE(w.render.updateSdkGroundPlane(flags));
        auto* surface = dynamic_cast<GroundSurface*>(w.render.groundSurface());
        ASSERT_NE(surface, nullptr);
        EXPECT_FLOAT_EQ(surface->height, static_cast<float>(row.elevation * row.scale) - 1e-6f);
        EXPECT_NEAR(surface->sinTheta, row.sine, 1e-7);
        EXPECT_NEAR(surface->cosTheta, row.cosine, 1e-7);
        EXPECT_EQ(surface->repeatX, static_cast<float>(row.repeat));
        ASSERT_NE(w.render.groundInstance(), nullptr);
        EXPECT_EQ(w.render.groundInstance()->intersector, surface);
        EXPECT_EQ(w.render.groundInstance()->material, &w.render.defaultMaterial) << "no material: built-in";
    }
    // Repeat 2, rotation 0: plane point (0.25, 0.25) -> (0.5, -0.5); rotation 90 turns by a quarter.
    ground[String("uvTransform")][String("rotation")].set(0.0);
    ASSERT_TRUE(w.render.updateSdkGroundPlane(flags));
    auto* surface = dynamic_cast<GroundSurface*>(w.render.groundSurface());
    const float2 uv = surface->groundUv({0.25f, 0.25f});
    EXPECT_FLOAT_EQ(uv.x, 0.5f);
    EXPECT_FLOAT_EQ(uv.y, -0.5f);
    // A material the render scene holds.
    const sdk::Node lambert = w.make("lambert", "soil");
    sdk::Input m = ground[String("material")];
    m = lambert;
    Material* soil = w.render.createSdkMaterial(lambert);
    ASSERT_TRUE(w.render.updateSdkGroundPlane(flags));
    EXPECT_EQ(w.render.groundInstance()->material, soil);
    // Removal leaves both slots empty, also on a second call.
    slot.set(sdk::Node());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(w.render.updateSdkGroundPlane(flags));
        EXPECT_EQ(w.render.groundSurface(), nullptr);
        EXPECT_EQ(w.render.groundInstance(), nullptr);
    }
}

// A scene with camera, sun, sky, area light, meshes and an instancer prepared for a render and
// built as a render starts (run under the sanitizer by the asan tree).
TEST(SceneUpdateEndToEnd, PrepareAndBuildACompleteScene)
{
    World w;
    w.camera();
    const sdk::Node sun = w.add("sun", "sun");
    sdk::Input sunSlot = w.s.settings(true)[String("sun")];
    sunSlot = sun;
    sdk::Input sky = w.s.settings(true)[String("environment")];
    sky = w.make("skyDome", "sky");
    const sdk::Node lamp = w.add("areaLight", "lamp");
    const sdk::Node cube = w.mesh("cube");
    w.place(cube);
    const sdk::Node copies = w.make("instancer", "copies");
    updatekit::setBuffer(copies[String("steps")][0ul][String("instances")], hv::DataType::Mat4f,
        std::vector<float> {
            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 6, 0, 0, 1});
    const sdk::Node small = w.mesh("small");
    sdk::Input child = copies[String("children")].appendElement();
    child = small;
    sdk::Input top = w.s.world(true)[String("children")].appendElement();
    top = copies;
    const sdk::Node lambert = w.make("lambert", "paint");
    sdk::Input d = w.s.settings(true)[String("defaultMaterial")];
    d = lambert;
    LogCapture log;
    ASSERT_TRUE(w.render.prepareRender(42, false));
    EXPECT_EQ(log.count("Rendering with no emitters or environment."), 0);
    EXPECT_EQ(w.render.instances.size, Scene::kReservedInstances + 4) << "lamp, cube, two copies";
    EXPECT_FALSE(w.s.findNode(String("lamp_e")).isNullHandle());
    EXPECT_EQ(w.render.materials[0], w.render.materials[w.render.materialIndexOf(lambert)]);
    bool changed = false;
    EXPECT_TRUE(w.render.buildSceneInstances(UpdateFlags::all(), &changed));
    w.render.spacePartition.build(w.render);
    EXPECT_NE(w.render.spacePartition.scene, nullptr);
    // A second preparation rebuilds everything over the same device.
    ASSERT_TRUE(w.render.prepareRender(43, false));
    EXPECT_EQ(w.render.instances.size, Scene::kReservedInstances + 4);
    (void)lamp;
}

// Without an environment node a sun alone is light, and the sun's instance stays.
TEST(SceneUpdateEnvironment, SunOnlySceneKeepsItsSunAndTheWarningRules)
{
    {
        World w;
        const sdk::Node sun = w.add("sun", "sun");
        sdk::Input slot = w.s.settings(true)[String("sun")];
        slot = sun;
        w.render.initDefaultMaterials();
        LogCapture log;
        UpdateFlags flags;
        ASSERT_TRUE(w.render.updateSdkEmitters(flags, w.paths()));
        EXPECT_EQ(log.count("Rendering with no emitters or environment."), 0);
        bool sunInstance = false;
        for (uint32_t p : {3u, 5u, 7u, 9u}) sunInstance = sunInstance || w.render.instances[p] != nullptr;
        EXPECT_TRUE(sunInstance) << "the environment built from the sun stands";
    }
    const struct {
        const char* leaf;
        bool emitterMaterial;
        int warnings;
    } rows[] = {{nullptr, false, 1}, {"sphere", false, 1}, {"areaLight", false, 0}, {"sphere", true, 0}};
    for (const auto& row : rows) {
        World w;
        w.render.initDefaultMaterials();
        if (row.leaf) {
            const sdk::Node leaf = w.make(row.leaf, "thing");
            const sdk::Node x = w.place(leaf);
            if (row.emitterMaterial) {
                sdk::Input m = x[String("material")];
                m = w.make("emitter", "glow");
            }
        }
        LogCapture log;
        ASSERT_TRUE(w.render.updateSdkEmitters(UpdateFlags(), w.paths()));
        EXPECT_EQ(log.count("Rendering with no emitters or environment."), row.warnings)
            << (row.leaf ? row.leaf : "no path");
    }
}

} // namespace

namespace {

// Sphere emitters of one material in lumen: each instance's world area, the emitter's area and scale.
struct GlowRow {
    double worldScale;
    int spheres;
};

void checkGlow(const GlowRow& row)
{
    updatekit::World w;
    w.camera();
    w.setSceneScale(row.worldScale);
    const sdk::Node glow = w.make("emitter", "glow");
    glow[String("energy")].set(2000.0);
    for (int i = 0; i < row.spheres; ++i) {
        const sdk::Node ball = w.make("sphere", "");
        ball[String("radius")].set(0.25 * (i + 1));
        sdk::Input m = w.place(ball)[String("material")];
        m = glow;
    }
    ASSERT_TRUE(w.render.prepareRender(42, false));
    bool changed = false;
    ASSERT_TRUE(w.render.buildSceneInstances(UpdateFlags::all(), &changed));
    ASSERT_EQ(w.render.lights.sampled.size, uint32_t(row.spheres));
    double expected = 0;
    for (int i = 0; i < row.spheres; ++i)
        expected += 4 * hv::math::kPi * std::pow(0.25 * (i + 1) * row.worldScale, 2);
    const auto* e = dynamic_cast<const EmitterArea*>(w.render.lights.sampled[0].material);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->area, expected, 0.01 * expected) << row.worldScale << " " << row.spheres;
    // Radiance of a Lambertian shape of that area giving 2000 lm.
    EXPECT_NEAR(e->scale, 2000.0 / 683.0 / (e->area * hv::math::kPi), 1e-9 * e->scale);
}

} // namespace

TEST(SceneBuildEmitters, PowerIsSpreadOverTheWorldAreaOfEveryShapeOfTheEmitter)
{
    for (const GlowRow& row : {GlowRow {1, 1}, GlowRow {2, 1}, GlowRow {1, 3}}) checkGlow(row);
}
