// The build of the render scene at render start: emitter checks with their exact messages,
// emitter and clip-plane records, scene bounds and bounding sphere, directional-light placement,
// identification colours, the early stops, and lists whose storage cannot be had.
#include <cmath>

#include "tests/didod_core/SceneBuildFixture.h"
#include "didod/core/scene/SceneBuildHooks.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/ClipPlane.h"
#include "hv_core/random/PcgRng.h"

namespace {

using namespace buildtest;

void expectBox(const float* box, std::vector<float> want)
{
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(box[i], want[size_t(i)]) << "box element " << i;
}

TEST(SceneBuild, AnEmittingSphereAloneKeepsTheDefaultSphereAndItsOwnBox)
{
    BuildScene b;
    TestShape* sphere = b.shape("sphere", "ball");
    sphere->setBox(3, -2, -2, 7, 2, 2);
    b.place(sphere, b.emitter("glow"), "lamp");
    EXPECT_TRUE(b.build());
    const LightSet& l = b.scene.lights;
    expectBox(l.boundsWithoutEmitters, {-1, -1, -1, 1, 1, 1});
    EXPECT_EQ(l.sphereRadius, 1.73378282725811);
    EXPECT_EQ(l.inverseSphereRadius, 0.5767735060459963);
    for (double c : l.sphereCentre) EXPECT_EQ(c, 0.0);
    expectBox(l.bounds, {3, -2, -2, 7, 2, 2});
    ASSERT_EQ(l.sampled.size, 1u);
    EXPECT_EQ(l.unsampled.size, 0u);
    EXPECT_EQ(l.sampled[0].recordIndex, 0);
    EXPECT_EQ(l.sampled[0].directional, 0);
    EXPECT_EQ(b.scene.instances[10]->lightRecord, &l.sampled[0]);
    EXPECT_TRUE(l.sdkScene == b.scene.sdkScene);
    // Filled once in the records pass and once with the sampling data.
    EXPECT_EQ(sphere->lightShapeCalls, 2);
    EXPECT_EQ(sphere->samplingCalls, 1);
    EXPECT_EQ(l.sampled[0].sceneRadius, float(l.sphereRadius));
}

TEST(SceneBuild, AFlatSceneGetsAMinimumThicknessAndTheSphereFollowsTheGeometry)
{
    BuildScene b;
    TestShape* quad = b.shape("mesh", "floor");
    quad->setBox(-2, 0, -1, 2, 0, 3);
    b.place(quad, nullptr, "ground");
    EXPECT_TRUE(b.build());
    const LightSet& l = b.scene.lights;
    for (const float* box : {l.bounds, l.boundsWithoutEmitters}) {
        EXPECT_EQ(box[1], -1e-16f);
        EXPECT_EQ(box[4], 1e-16f);
        EXPECT_EQ(box[0], -2.0f);
        EXPECT_EQ(box[5], 3.0f);
    }
    EXPECT_EQ(l.sphereCentre[0], 0.0);
    EXPECT_EQ(l.sphereCentre[2], 1.0);
    const double h = double(std::sqrt(16.0f + 16.0f) * 0.5f); // the thickness is below float resolution
    EXPECT_NEAR(l.sphereRadius, h * 1.001, 1e-12);
    EXPECT_NEAR(l.inverseSphereRadius, 0.9990009990009991 / h, 1e-12);
    EXPECT_EQ(l.sampled.size + l.unsampled.size, 0u);
}

TEST(SceneBuild, EmitterChecksReportEachCaseAndTheBuildRunsToItsEnd)
{
    struct Case {
        const char* what;
        bool boxShape;
        bool scaleTolerant;
        float meanScale;
        bool sun;
        std::vector<std::string> errors;
        uint32_t sampled;
    };
    const std::vector<Case> cases = {
        {"plain emitter", false, false, 1.0f, false, {}, 1},
        // Box shapes (a bevelled box, a mesh rendered as a box) carry emitters: their light
        // sampler draws faces, edges and corners by area.
        {"box shape", true, false, 1.0f, false, {}, 1},
        {"negative scale", false, false, -1.0f, false,
            {"Emitter 'glow' not supported on non-uniformly scaled xform 'lamp'."}, 1},
        {"negative scale on a scale-tolerant shape", false, true, -1.0f, false, {}, 1},
        {"negative scale for a sun", false, false, -1.0f, true, {}, 1},
        {"box shape, zero scale", true, false, 0.0f, false,
            {"Emitter 'glow' not supported on non-uniformly scaled xform 'lamp'."}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildScene b;
        TestShape* x = b.shape("mesh", "box");
        x->boxShape = c.boxShape;
        x->shapeFlag = c.scaleTolerant;
        Emitter* m;
        if (c.sun) {
            auto* sun
                = b.own(new EmitterDirectional(b.s.createNode(String("emitter"), String("glow"), String())));
            sun->fixed = true;
            m = sun;
        } else {
            m = b.emitter("glow");
        }
        Instance* i = b.place(x, m, "lamp");
        i->meanScale = c.meanScale;
        LogCapture log;
        EXPECT_EQ(b.build(), c.errors.empty());
        EXPECT_EQ(errorsOf(log), c.errors);
        EXPECT_EQ(b.scene.lights.sampled.size, c.sampled);
        EXPECT_EQ(x->orientation, c.meanScale > 0 ? 1 : 2);
        EXPECT_TRUE(b.scene.lights.sdkScene == b.scene.sdkScene); // ran to its end
    }
}

TEST(SceneBuild, PerElementMaterialsAreCheckedElementByElement)
{
    struct Case {
        const char* what;
        int elements[2]; // 0 null, 1 Lambert, 2 emitter
        bool instanceMaterial;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"two plain", {1, 1}, false, {}},
        {"one null", {1, 0}, false, {"Instance 'lamp' contains a null material."}},
        {"an emitter", {2, 1}, false, {"Emitter 'glow' not supported on multi-material xform 'lamp'."}},
        {"elements beyond the list use the instance's material", {1, 1}, true,
            {"Emitter 'glow' not supported on multi-material xform 'lamp'."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildScene b;
        TestShape* x = b.shape();
        x->elements = 4;
        Emitter* glow = b.emitter("glow");
        Material* paint = b.lambert("paint");
        Instance* i = b.place(x, c.instanceMaterial ? glow : paint, "lamp");
        ASSERT_TRUE(i->elementMaterials.allocate(2));
        for (int e = 0; e < 2; ++e)
            i->elementMaterials[uint64_t(e)] = c.elements[e] == 0 ? nullptr
                : c.elements[e] == 1                              ? paint
                                                                  : static_cast<Material*>(glow);
        LogCapture log;
        EXPECT_EQ(b.build(), c.errors.empty());
        EXPECT_EQ(errorsOf(log), c.errors);
        EXPECT_EQ(b.scene.lights.sampled.size + b.scene.lights.unsampled.size, 0u);
        EXPECT_EQ(i->lightRecord, nullptr);
    }
}

TEST(SceneBuild, UnsampledEmittersStillGetTheirShapeAndSamplingData)
{
    BuildScene b;
    TestShape* dim = b.shape();
    Emitter* off = b.emitter("off");
    off->illuminationOff = true;
    b.place(dim, off, "a");
    TestShape* over = b.shape();
    Instance* overrideInstance = b.place(over, b.emitter("override"), "b");
    overrideInstance->renderFlags |= 0x200;
    TestShape* mis = b.shape();
    Emitter* noMis = b.emitter("noMis");
    noMis->noEmissionMis = true;
    noMis->normalisedEmission = true;
    b.place(mis, noMis, "c");
    EXPECT_TRUE(b.build());
    const LightSet& l = b.scene.lights;
    EXPECT_EQ(l.sampled.size, 0u);
    ASSERT_EQ(l.unsampled.size, 3u);
    for (const EmitterRecord& r : l.unsampled) {
        EXPECT_EQ(r.recordIndex, -1);
        EXPECT_EQ(r.directional, 0);
        EXPECT_EQ(r.instance->lightRecord, &r);
    }
    EXPECT_TRUE(l.hasNormalisedEmitter);
    // Illumination off: step 13 still fills it; an override or a no-MIS emitter gets nothing.
    EXPECT_EQ(dim->lightShapeCalls, 1);
    EXPECT_EQ(dim->samplingCalls, 1);
    EXPECT_EQ(over->lightShapeCalls + over->samplingCalls + mis->lightShapeCalls + mis->samplingCalls, 0);
    // Unsampled emitters add nothing to the bounds.
    expectBox(l.bounds, {-1, -1, -1, 1, 1, 1});
}

TEST(SceneBuild, DirectionalLightsSitFarOutsideTheSceneWithAStableDisk)
{
    BuildScene b;
    TestShape* ground = b.shape();
    ground->setBox(-3, -4, -12, 3, 4, 12); // half-diagonal 13
    b.place(ground, nullptr, "ground");
    TestShape* disk = b.shape("directionalLight", "sunlight");
    auto* light = b.own(new EmitterDirectional(disk->node));
    light->setAngularSize(0.02);
    // Tilted: third column (0, 0.6, 0.8).
    const double tilt[4][4] = {{1, 0, 0, 5}, {0, 0.8, 0.6, 6}, {0, -0.6, 0.8, 7}, {0, 0, 0, 1}};
    Instance* sun = b.place(disk, light, "sun", tilt);
    b.scene.camera->eye = {0, 0, 0};
    b.scene.camera->focusPoint = {0, 3, 4}; // distance 5
    EXPECT_TRUE(b.build());
    const LightSet& l = b.scene.lights;
    ASSERT_EQ(l.sampled.size, 1u);
    EXPECT_EQ(l.sampled[0].directional, 1);
    EXPECT_EQ(l.sampled[0].directionalIndex, 0u);
    EXPECT_TRUE(disk->outsideSceneBounds);
    expectBox(l.bounds, {-3, -4, -12, 3, 4, 12});
    const double r = 100000.0 * 13.0;
    const double want[3] = {-r * 0.0, -r * 0.6, -r * 0.8};
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(sun->transform[row][3], want[row], 1e-6 * r);
        EXPECT_EQ(sun->pathTransform[row][3], tilt[row][3]); // the next build starts from here
    }
    const float t = float(std::tan(0.01) * r);
    EXPECT_EQ(disk->directionalHalfSize, t);
    expectBox(disk->localBounds, {-t, -t, 0, t, t, 0});
    EXPECT_TRUE(disk->needsBuild);
    // Same camera, second build (no geometry change, so the partition is kept): same place, the
    // disk is kept.
    disk->needsBuild = false;
    UpdateFlags cameraOnly;
    cameraOnly.camera = true;
    EXPECT_TRUE(b.build(cameraOnly));
    EXPECT_FALSE(disk->needsBuild);
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(sun->transform[row][3], want[row], 1e-6 * r);
    // A far camera sets the distance: 100000 x 5000.
    b.scene.camera->focusPoint = {0, 3000, 4000};
    EXPECT_TRUE(b.build(cameraOnly));
    EXPECT_NEAR(sun->transform[2][3], -100000.0 * 5000.0 * 0.8, 1e-6 * 5e8);
    EXPECT_TRUE(disk->needsBuild);
}

TEST(SceneBuild, ClipPlaneRecordsFollowTheInstanceOrder)
{
    BuildScene b;
    b.place(b.shape(), nullptr, "thing");
    EXPECT_TRUE(b.build());
    EXPECT_EQ(b.scene.clipPlanes.size, 0u);
    EXPECT_EQ(b.scene.clipPlanes.data, nullptr);

    std::vector<Instance*> planes;
    for (int p = 0; p < 3; ++p) {
        ClipPlane* plane = b.scene.createClipPlane();
        plane->opaque = p == 1;
        const double t[4][4] = {{1, 0, 0, double(p)}, {0, 1, 0, 10.0 + p}, {0, 0, 1, 20.0 + p}, {0, 0, 0, 1}};
        planes.push_back(b.place(plane, nullptr, "clip", t));
    }
    EXPECT_TRUE(b.build());
    ASSERT_EQ(b.scene.clipPlanes.size, 3u);
    for (int p = 0; p < 3; ++p) {
        const ClipPlaneRecord& r = b.scene.clipPlanes[uint64_t(p)];
        EXPECT_EQ(r.flags, p == 1 ? 1 : 0);
        EXPECT_EQ(r.point[0], float(p));
        EXPECT_EQ(r.point[1], 10.0f + p);
        EXPECT_EQ(r.normal[2], 1.0f);
        EXPECT_EQ(planes[size_t(p)]->renderFlags & 0x100, 0u);
    }
}

// The colour of a seed as the rule states it.
std::vector<float> colourOf(unsigned long seed)
{
    hv::PcgRng rng(seed);
    std::vector<float> c;
    for (int i = 0; i < 3; ++i) c.push_back(std::fma(rng.uniformFloat(), 0.85f, 0.025f));
    return c;
}

std::vector<float> rgbOf(const Instance* i)
{
    return {i->objectColor[0], i->objectColor[1], i->objectColor[2]};
}

TEST(SceneBuild, IdentificationColoursFromTheObjectIdOrThePath)
{
    BuildScene b;
    auto tagged = [&](const char* parent) {
        Instance* i = b.place(b.shape(), nullptr, parent);
        b.s.findNode(String(parent))
            .createInput(String("_objectID"), sdk::AttrType::String)
            .set(String("same"));
        return i;
    };
    Instance* a = tagged("a");
    Instance* c = tagged("c");
    Instance* plain = b.place(b.shape(), nullptr, "plain");
    Instance* kept = b.place(b.shape(), nullptr, "kept");
    kept->objectColor[0] = 0.5f;
    Instance* clear = b.place(b.shape(), nullptr, "clear");
    clear->objectColor[3] = 0.0f;
    Instance* hidden = b.place(b.shape(), nullptr, "hidden");
    hidden->renderFlags = 0;
    EXPECT_TRUE(b.build());
    EXPECT_EQ(rgbOf(a), colourOf(String("same").hash()));
    EXPECT_EQ(rgbOf(c), rgbOf(a));
    EXPECT_EQ(rgbOf(plain), colourOf(plain->path.hash()));
    EXPECT_EQ(rgbOf(kept), (std::vector<float> {0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(rgbOf(clear), (std::vector<float> {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(rgbOf(hidden), (std::vector<float> {0.0f, 0.0f, 0.0f}));
    for (const Instance* i : {a, plain}) EXPECT_EQ(i->objectColor[3], 1.0f);
    // Kept from build to build.
    const std::vector<float> before = rgbOf(plain);
    EXPECT_TRUE(b.build());
    EXPECT_EQ(rgbOf(plain), before);
}

TEST(SceneBuild, MissingBsdfTablesStopTheBuildAtOnce)
{
    BuildScene b;
    b.place(b.shape(), b.emitter("glow"), "lamp");
    detail::t_loadBsdfTables = [] { return false; };
    LogCapture log;
    EXPECT_FALSE(b.build());
    detail::t_loadBsdfTables = nullptr;
    EXPECT_EQ(errorsOf(log), (std::vector<std::string> {"Failed to initialize internal BSDF data."}));
    EXPECT_EQ(b.scene.lights.sampled.size, 0u);
    EXPECT_FALSE(b.scene.lights.sdkScene == b.scene.sdkScene);
}

TEST(SceneBuild, OnlyGeometryChangesReleaseTheSpacePartition)
{
    BuildScene b;
    TestShape* x = b.shape();
    b.place(x, nullptr, "thing");
    x->needsBuild = false;
    UpdateFlags none;
    none.materials = none.camera = none.environment = true;
    EXPECT_TRUE(b.build(none));
    EXPECT_FALSE(x->needsBuild);
    for (int byte : {6, 12, 13}) {
        UpdateFlags f;
        reinterpret_cast<bool*>(&f)[byte] = true;
        x->needsBuild = false;
        EXPECT_TRUE(b.build(f));
        EXPECT_TRUE(x->needsBuild) << byte;
    }
}

TEST(SceneBuild, IntersectorsNoInstanceShowsArePrunedAndTheSceneIsNumbered)
{
    BuildScene b;
    b.shape(); // shown by nobody
    TestShape* used = b.shape();
    Instance* i = b.place(used, nullptr, "thing");
    i->id = 77;
    bool changed = false;
    EXPECT_TRUE(b.scene.buildSceneInstances(UpdateFlags::all(), &changed));
    EXPECT_FALSE(changed);
    ASSERT_EQ(b.scene.intersectors.size, 3u);
    EXPECT_EQ(b.scene.intersectors[2], used);
    EXPECT_EQ(i->id, 10u);
    used->valid = false;
    EXPECT_TRUE(b.scene.buildSceneInstances(UpdateFlags::all(), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(b.scene.instances.size, 10u);
}

// Lists that cannot get their storage: one error, false, and nothing written past a list.
TEST(SceneBuild, RecordListsThatCannotBeHadEndTheBuildCleanly)
{
    bool sawEmitters = false, sawClipPlanes = false;
    for (uint64_t n = 1; n < 400 && !(sawEmitters && sawClipPlanes); ++n) {
        BuildScene b;
        b.place(b.shape(), b.emitter("glow"), "lamp");
        Emitter* off = b.emitter("off");
        off->illuminationOff = true;
        b.place(b.shape(), off, "dim");
        b.place(b.scene.createClipPlane(), nullptr, "clip");
        b.place(b.scene.createClipPlane(), nullptr, "clip");
        LogCapture log;
        detail::t_failAllocationAt = n;
        const bool ok = b.build();
        detail::t_failAllocationAt = 0;
        const std::vector<std::string> emitters
            = errorsOf(log, "Out of memory: 2 emitter records cannot be made (");
        const std::vector<std::string> clips = errorsOf(log, "Out of memory: 2 clip planes cannot be made (");
        if (emitters.empty() && clips.empty()) continue;
        SCOPED_TRACE(n);
        EXPECT_FALSE(ok);
        ASSERT_EQ(emitters.size() + clips.size(), 1u);
        const std::string& said = emitters.empty() ? clips[0] : emitters[0];
        EXPECT_NE(said.find(" MB "), std::string::npos) << said; // what memory is left
        EXPECT_EQ(b.scene.clipPlanes.size, 0u);
        if (!emitters.empty()) {
            sawEmitters = true;
            EXPECT_EQ(b.scene.lights.sampled.size + b.scene.lights.unsampled.size, 0u);
        } else {
            sawClipPlanes = true;
            EXPECT_EQ(b.scene.lights.sampled.size, 1u);
            EXPECT_EQ(b.scene.lights.sampled[0].instance, nullptr); // not written
        }
        for (const Instance* i : b.scene.instances) {
            if (i) {
                EXPECT_EQ(i->lightRecord, nullptr);
            }
        }
    }
    EXPECT_TRUE(sawEmitters);
    EXPECT_TRUE(sawClipPlanes);
}

} // namespace
