// The render scene: its construction state, factories and the single removal, instances at
// reserved positions and appended by id, live lights, clearing with shared and unowned
// materials, default materials from the environment roles, the answers when memory runs short,
// and the default operations every intersector inherits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/scene/LambertMaterials.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/ClipPlane.h"
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/FractalSurface.h"
#include "didod/core/surfaces/GridSurface.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/Metaballs.h"
#include "didod/core/surfaces/PointSurface.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod/core/surfaces/Strand.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// A material that counts its destructions.
struct CountedMaterial : Material {
    explicit CountedMaterial(int& deaths) : deaths(deaths) { }
    ~CountedMaterial() override { ++deaths; }
    int& deaths;
};

void appendMaterial(Scene& scene, Material* m) { *scene.materials.appendSlot() = m; }

TEST(RenderScene, ANewSceneHoldsItsReservedPositionsAndBuiltIns)
{
    Scene scene;
    ASSERT_EQ(scene.instances.size, 10u);
    for (Instance* i : scene.instances) EXPECT_EQ(i, nullptr);
    ASSERT_EQ(scene.intersectors.size, 2u);
    EXPECT_EQ(scene.intersectors[0], nullptr);
    EXPECT_EQ(scene.intersectors[1], nullptr);
    ASSERT_EQ(scene.materials.size, 10u);
    for (Material* m : scene.materials) EXPECT_EQ(m, &scene.defaultMaterial);
    EXPECT_EQ(scene.camera, &scene.thinLensCamera);
    EXPECT_EQ(scene.groundSurface(), nullptr);
    EXPECT_EQ(scene.groundInstance(), nullptr);
    EXPECT_TRUE(scene.spacePartition.fullBuild);
    EXPECT_EQ(scene.lights.bounds[0], std::numeric_limits<float>::max());
    EXPECT_EQ(scene.lights.bounds[5], -std::numeric_limits<float>::max());
    EXPECT_EQ(scene.lights.sampled.size, 0u);
    for (Material* m :
        {static_cast<Material*>(&scene.blackMaterial), static_cast<Material*>(&scene.defaultMaterial),
            static_cast<Material*>(&scene.booleanMaterial), static_cast<Material*>(&scene.shadowMaterial)})
        EXPECT_TRUE(m->unowned);
    // Lists that hold entries are left alone.
    Material* before = scene.materials[3];
    scene.materials[3] = &scene.blackMaterial;
    EXPECT_TRUE(scene.initDefaultMaterials());
    EXPECT_EQ(scene.materials[3], &scene.blackMaterial);
    scene.materials[3] = before;
}

TEST(RenderScene, FactoriesAppendToTheirListsAndNumberFromTwo)
{
    Scene scene;
    Mesh* a = scene.createMesh();
    SphereSurface* b = scene.createSphereSurface();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->sceneIndex, 2u);
    EXPECT_EQ(b->sceneIndex, 3u);
    ASSERT_EQ(scene.intersectors.size, 4u);
    EXPECT_EQ(scene.intersectors[2], a);
    EXPECT_EQ(scene.intersectors[3], static_cast<Intersector*>(b));
    ASSERT_EQ(scene.meshes.size, 1u);
    EXPECT_EQ(scene.meshes[0], a);
    ASSERT_EQ(scene.sphereSurfaces.size, 1u);

    // Every factory: its own typed list, the next index.
    const std::pair<Intersector*, Vector<Intersector*>*> none {nullptr, nullptr};
    (void)none;
    struct Made {
        Intersector* object;
        uint64_t typedSize;
    };
    const Made made[] = {
        {scene.createPointSurface(), scene.pointSurfaces.size},
        {scene.createPointOrientedSurface(), scene.pointOrientedSurfaces.size},
        {scene.createVectorSurface(), scene.vectorSurfaces.size},
        {scene.createDiskSurface(), scene.diskSurfaces.size},
        {scene.createPolygonalSurface(), scene.polygonalSurfaces.size},
        {scene.createCylinderSurface(), scene.cylinderSurfaces.size},
        {scene.createRibbon(), scene.ribbons.size},
        {scene.createHair(), scene.hairs.size},
        {scene.createGrass(), scene.grasses.size},
        {scene.createCurveSet(), scene.curveSets.size},
        {scene.createMetaballs(), scene.metaballs.size},
        {scene.createSteinerPatch(), scene.steinerPatches.size},
        {scene.createSpheres(), scene.spheres.size},
        {scene.createQuadSurface(), scene.quadSurfaces.size},
        {scene.createGridSurface(), scene.gridSurfaces.size},
        {scene.createFractalSurface(), scene.fractalSurfaces.size},
        {scene.createBevelBoxSurface(), scene.bevelBoxSurfaces.size},
        {scene.createClipPlane(), scene.clipPlaneSurfaces.size},
    };
    uint32_t index = 4;
    for (const Made& m : made) {
        ASSERT_NE(m.object, nullptr);
        EXPECT_EQ(m.object->sceneIndex, index);
        EXPECT_EQ(scene.intersectors[index], m.object);
        EXPECT_EQ(m.typedSize, 1u);
        ++index;
    }
    EXPECT_EQ(scene.spareSurfaces.size, 0u);
}

TEST(RenderScene, RemoveIntersectorTakesItOutOfTheScannedLists)
{
    Scene scene;
    EXPECT_TRUE(scene.removeIntersector(nullptr));
    Mesh stranger;
    EXPECT_TRUE(scene.removeIntersector(&stranger));
    EXPECT_EQ(scene.intersectors.size, 2u);

    // Only element of a typed list: the list loses its storage.
    Mesh* only = scene.createMesh();
    void* intersectorStorage = scene.intersectors.data;
    EXPECT_TRUE(scene.removeIntersector(only));
    EXPECT_EQ(scene.meshes.data, nullptr);
    EXPECT_EQ(scene.meshes.capacity, 0u);
    EXPECT_NE(scene.intersectors.data, intersectorStorage);
    EXPECT_EQ(scene.intersectors.size, 2u);
    EXPECT_EQ(scene.intersectors.capacity, 2u);
    scene.objects.free(only); // out of every list: the caller frees it

    // Size 5, capacity 8: 4 and 4, the others in order; later intersectors keep their index.
    SphereSurface* s[5];
    for (SphereSurface*& p : s) p = scene.createSphereSurface();
    ASSERT_EQ(scene.sphereSurfaces.capacity, 8u);
    EXPECT_TRUE(scene.removeIntersector(s[1]));
    ASSERT_EQ(scene.sphereSurfaces.size, 4u);
    EXPECT_EQ(scene.sphereSurfaces.capacity, 4u);
    const SphereSurface* order[] = {s[0], s[2], s[3], s[4]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scene.sphereSurfaces[i], order[i]);
    EXPECT_EQ(scene.intersectors[3], static_cast<Intersector*>(s[2]));
    EXPECT_EQ(s[2]->sceneIndex, 4u);
    scene.objects.free(s[1]);

    // A clip plane leaves only the intersector list; a pointer listed twice loses both.
    ClipPlane* clip = scene.createClipPlane();
    EXPECT_TRUE(scene.removeIntersector(clip));
    EXPECT_EQ(scene.clipPlaneSurfaces.size, 1u);
    for (Intersector* i : scene.intersectors) EXPECT_NE(i, clip);
    *scene.sphereSurfaces.appendSlot() = s[0];
    EXPECT_TRUE(scene.removeIntersector(s[0]));
    for (SphereSurface* p : scene.sphereSurfaces) EXPECT_NE(p, s[0]);
    EXPECT_EQ(scene.sphereSurfaces.size, 3u);
    scene.objects.free(s[0]);
}

TEST(RenderScene, InstancesAtReservedPositionsAndById)
{
    sdk::Scene sdkScene = coreonly::coreScene();
    Scene scene;
    Mesh* mesh = scene.createMesh();
    EXPECT_EQ(scene.setInstance(10, sdk::Path(), 0, mesh, kIdentity, nullptr, {}), nullptr);
    Instance* ground = scene.setInstance(0, sdk::Path(), 7, mesh, kIdentity, nullptr, {});
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(scene.groundInstance(), ground);
    EXPECT_EQ(ground->id, 0u);
    EXPECT_EQ(ground->renderFlags, 0x217Cu);
    EXPECT_EQ(scene.setInstance(0, sdk::Path(), 8, nullptr, kIdentity, nullptr, {}), ground);
    EXPECT_EQ(ground->index, 8u);
    EXPECT_EQ(scene.instances.size, 10u);
    scene.removeInstance(1); // empty: stays null
    EXPECT_EQ(scene.instances[1], nullptr);

    // The render flags come from the transform above the leaf.
    sdk::Node xform = sdkScene.createNode(String("xform"), String("x"), String(""));
    sdk::Node flags = sdkScene.createNode(String("renderFlags"), String(""), String(""));
    flags[String("castShadows")].set(false);
    sdk::Input slot = xform[String("renderFlags")];
    slot = flags;
    sdk::Node leaf = sdkScene.createNode(String("mesh"), String("m"), String(""));
    sdk::Input child = xform[String("children")].appendElement();
    child = leaf;
    sdk::Input top = sdkScene.world(true)[String("children")].appendElement();
    top = xform;
    const sdk::Path path = sdkScene.firstPathTo(leaf, false);
    ASSERT_FALSE(path.isNullHandle());

    // A full rebuild appends even for a known id.
    Instance* first = scene.createInstance(path, 42, mesh, kIdentity, nullptr, {}, false, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, 10u);
    EXPECT_EQ(first->renderFlags, 0x13Cu);
    EXPECT_NE(scene.createInstance(path, 42, mesh, kIdentity, nullptr, {}, true, false), first);
    EXPECT_EQ(scene.instances.size, 12u);
    // Incremental: by the table first, then by scanning from 10; force append always appends.
    scene.spacePartition.fullBuild = false;
    Instance* tabled = scene.instances[11];
    scene.instanceTable.set(42, tabled);
    EXPECT_EQ(scene.createInstance(path, 42, nullptr, kIdentity, nullptr, {}, true, false), tabled);
    EXPECT_EQ(tabled->intersector, nullptr);
    EXPECT_EQ(tabled->renderFlags, 0x213Cu);
    EXPECT_EQ(tabled->id, 11u);
    EXPECT_EQ(scene.createInstance(path, 7, mesh, kIdentity, nullptr, {}, false, false)->id, 12u)
        << "the ground's id at position 0 is never reused";
    EXPECT_EQ(scene.createInstance(path, 42 + 0, mesh, kIdentity, nullptr, {}, false, true)->id, 13u);
    scene.instanceTable = {};
    EXPECT_EQ(scene.createInstance(path, 42, mesh, kIdentity, nullptr, {}, false, false), first);
    EXPECT_EQ(scene.instances.size, 14u);
}

TEST(RenderScene, LiveLightGroupsAndMultipliers)
{
    sdk::Scene sdkScene = coreonly::coreScene();
    Scene scene;
    scene.lights.sdkScene = sdkScene;
    EXPECT_EQ(readLiveLights(scene.lights).size(), 0u);
    sdk::Node live = sdkScene.createNode(String("liveLights"), String(""), String(""));
    ASSERT_FALSE(live.isNullHandle());
    sdk::Input settingsSlot = sdkScene.settings(true)[String("liveLights")];
    settingsSlot = live;
    sdk::Node light = sdkScene.createNode(String("mesh"), String("l"), String(""));
    for (int g = 0; g < 3; ++g) {
        sdk::Input group = live[String("groups")].appendElement();
        if (g == 1) continue; // no elements
        sdk::Input element = group[String("elements")].appendElement();
        element = light;
    }
    const sdk::InputVector groups = readLiveLights(scene.lights);
    ASSERT_EQ(groups.size(), 2u); // the second group has no elements
    EXPECT_EQ(liveLightMultiplier(groups, 2), 1.0f);
    EXPECT_EQ(liveLightMultiplier(groups, 99), 1.0f);
    // Connected multipliers are evaluated (past the input's own range); NaN counts as too large.
    const double values[] = {2500.0, -3.0, 2.5, 1000.0, std::nan("")};
    const float want[] = {1000.0f, 0.0f, 2.5f, 1000.0f, 1000.0f};
    for (int i = 0; i < 5; ++i) {
        sdk::Node source = sdkScene.createNode(String("scalarOp"), String(""), String(""));
        ASSERT_FALSE(source.isNullHandle());
        if (std::isnan(values[i]))
            source.input(String("operation")).set(String("divide")); // 0 / 0
        else
            source.input(String("valueA")).set(values[i]);
        ASSERT_TRUE(source.nodePrep());
        sdk::Input multiplier = groups[1][String("multiplier")];
        multiplier |= source.output(String("outValue"));
        EXPECT_EQ(liveLightMultiplier(groups, 1), want[i]) << values[i];
    }
}

TEST(RenderScene, ClearDestroysSharedMaterialsOnceAndDropsTheReservedPositions)
{
    int deaths = 0;
    CountedMaterial* shared = new CountedMaterial(deaths);
    CountedMaterial borrowed(deaths);
    borrowed.unowned = true;
    {
        Scene scene;
        appendMaterial(scene, shared);
        appendMaterial(scene, &borrowed);
        appendMaterial(scene, shared);
        appendMaterial(scene, nullptr);
        scene.materials[4] = &borrowed; // the default table is never destroyed
        scene.intersectors[0] = new QuadSurface();
        scene.setInstance(0, sdk::Path(), 0, scene.intersectors[0], kIdentity, nullptr, {});
        scene.createMesh();
        scene.createInstance(sdk::Path(), 1, scene.intersectors[2], kIdentity, nullptr, {}, false, false);
        sdk::Scene bound = scene.sdkScene;
        scene.clear(true);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(scene.materials.size, 0u);
        EXPECT_EQ(scene.instances.size, 0u);
        EXPECT_EQ(scene.meshes.size, 0u);
        EXPECT_EQ(scene.intersectors.data, nullptr);
        EXPECT_EQ(scene.sdkScene, bound);
        // No reserved positions until initDefaultMaterials: the ground answers null.
        EXPECT_EQ(scene.groundSurface(), nullptr);
        EXPECT_EQ(scene.groundInstance(), nullptr);
        EXPECT_TRUE(scene.initDefaultMaterials());
        EXPECT_EQ(scene.materials.size, 10u);
        EXPECT_EQ(scene.groundSurface(), nullptr);
        scene.clear(false);
        EXPECT_FALSE(scene.sdkScene == bound);
        EXPECT_EQ(scene.groundInstance(), nullptr);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(RenderScene, DefaultMaterialsFollowTheEnvironmentRoles)
{
    sdk::Scene sdkScene = coreonly::coreScene();
    Scene scene;
    EXPECT_TRUE(scene.assignDefaultMaterials());
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(scene.materials[i], &scene.defaultMaterial) << i;

    // Illumination and reflection use image domes with pictures; reflection's node differs first,
    // then is shared with illumination.
    const sdk::Node domeA = sdkScene.createNode(String("imageDome"), String("a"), String(""));
    const sdk::Node domeB = sdkScene.createNode(String("imageDome"), String("b"), String(""));
    static char picture; // stands for a loaded image; never read here
    for (const bool sharedNode : {false, true}) {
        SCOPED_TRACE(sharedNode);
        for (unsigned r : {1u, 2u}) {
            EnvironmentSlot& set = scene.environment.slots[r];
            set.imageEnv.node = r == 1 || sharedNode ? domeA : domeB;
            set.imageEnv.picture = reinterpret_cast<TextureImage*>(&picture);
            set.imageEnv.emitter.noEmissionMis = false;
            scene.environment.current[r] = &set.imageEnv;
        }
        EXPECT_TRUE(scene.assignDefaultMaterials());
        EXPECT_EQ(scene.materials[4], &scene.environment.slots[1].imageEnv.emitter);
        EXPECT_EQ(scene.materials[6], &scene.environment.slots[2].imageEnv.emitter);
        EXPECT_FALSE(scene.environment.slots[1].imageEnv.emitter.noEmissionMis);
        EXPECT_EQ(scene.environment.slots[2].imageEnv.emitter.noEmissionMis, !sharedNode);
        EXPECT_EQ(scene.materials[5], &scene.defaultMaterial); // no sun attached
    }
    // An image dome without a picture keeps the default material.
    scene.environment.slots[2].imageEnv.picture = nullptr;
    EXPECT_TRUE(scene.assignDefaultMaterials());
    EXPECT_EQ(scene.materials[6], &scene.defaultMaterial);
    // A sun attached to an environment takes the sun entry.
    scene.environment.slots[0].sunEmitter.environment = &scene.environment.slots[0].colorEnv;
    EXPECT_TRUE(scene.assignDefaultMaterials());
    EXPECT_EQ(scene.materials[3], &scene.environment.slots[0].sunEmitter);
    scene.environment.slots[0].sunEmitter.environment = nullptr;
    scene.environment.slots[1].imageEnv.picture = nullptr;
    for (unsigned r = 0; r < 4; ++r) scene.environment.current[r] = nullptr;
}

// Each adding operation with its n-th allocation refused: null (false), one error naming the
// list, every list as before.
TEST(RenderScene, MemoryThatCannotBeHadLeavesTheListsAsTheyWere)
{
    struct Case {
        const char* what;
        int failing; // which allocation of the operation fails
        const char* list;
    };
    const Case cases[] = {
        {"factory", 1, "the mesh list"},
        {"factory", 2, "the mesh list"},
        {"factory", 3, "the intersector list"},
        {"createInstance", 1, "the instance list"},
        {"createInstance", 2, "the instance list"},
        {"setInstance", 1, "the instance list"},
        {"initDefaultMaterials", 1, "the material list"},
        {"lambertMaterialFor", 1, "the material list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.failing);
        Scene scene;
        // Fill the lists to capacity so that the next append must grow them.
        while (scene.meshes.size < 2) scene.createMesh();
        while (scene.intersectors.size < scene.intersectors.capacity) scene.createSphereSurface();
        while (scene.instances.size < scene.instances.capacity)
            scene.createInstance(sdk::Path(), 5, nullptr, kIdentity, nullptr, {}, false, true);
        while (scene.materials.size < scene.materials.capacity) appendMaterial(scene, &scene.blackMaterial);
        const uint64_t meshes = scene.meshes.size, intersectors = scene.intersectors.size;
        const uint64_t instances = scene.instances.size, materials = scene.materials.size;
        const std::string name(c.what);
        if (name == "initDefaultMaterials") scene.clear(true);
        LogCapture log;
        detail::t_failAllocationAt = c.failing;
        bool answered = true;
        if (name == "factory") answered = scene.createMesh() != nullptr;
        if (name == "createInstance")
            answered = scene.createInstance(sdk::Path(), 9, nullptr, kIdentity, nullptr, {}, false, true)
                != nullptr;
        if (name == "setInstance")
            answered = scene.setInstance(1, sdk::Path(), 0, nullptr, kIdentity, nullptr, {});
        if (name == "initDefaultMaterials") answered = scene.initDefaultMaterials();
        if (name == "lambertMaterialFor") answered = lambertMaterialFor(scene, sdk::Node()) != nullptr;
        detail::t_failAllocationAt = 0;
        EXPECT_FALSE(answered);
        // With what memory is left: "(N MB are left ...)" or "(N MB of memory are available)".
        EXPECT_TRUE(log.contains(std::string("Out of memory: cannot add to ") + c.list + " ("));
        EXPECT_TRUE(log.contains(" MB "));
        if (name == "initDefaultMaterials") {
            EXPECT_EQ(scene.materials.size, 0u);
            continue;
        }
        EXPECT_EQ(scene.meshes.size, meshes);
        EXPECT_EQ(scene.intersectors.size, intersectors);
        EXPECT_EQ(scene.instances.size, instances);
        EXPECT_EQ(scene.materials.size, materials);
        for (uint64_t i = 2; i < scene.intersectors.size; ++i) EXPECT_NE(scene.intersectors[i], nullptr);
        for (uint64_t i = 10; i < scene.instances.size; ++i) EXPECT_NE(scene.instances[i], nullptr);
        for (Mesh* m : scene.meshes) EXPECT_NE(m, nullptr);
        EXPECT_EQ(scene.instances[1], nullptr);
    }
}

// Construct, fill with every class, clear and destroy (the sanitizer builds check the frees).
TEST(RenderScene, FilledSceneClearsAndDestroysCleanly)
{
    Scene scene;
    scene.intersectors[0] = new QuadSurface();
    scene.intersectors[1] = new Mesh();
    for (int round = 0; round < 2; ++round) {
        Intersector* made[] = {scene.createPointSurface(), scene.createPointOrientedSurface(),
            scene.createVectorSurface(), scene.createMesh(), scene.createDiskSurface(),
            scene.createPolygonalSurface(), scene.createCylinderSurface(), scene.createRibbon(),
            scene.createHair(), scene.createGrass(), scene.createCurveSet(), scene.createMetaballs(),
            scene.createSteinerPatch(), scene.createSphereSurface(), scene.createSpheres(),
            scene.createQuadSurface(), scene.createGridSurface(), scene.createFractalSurface(),
            scene.createBevelBoxSurface(), scene.createClipPlane()};
        for (Intersector* i : made) {
            ASSERT_NE(i, nullptr);
            ElementMaterialMap elements;
            elements[&scene.blackMaterial].push_back(3);
            ASSERT_NE(scene.createInstance(
                          sdk::Path(), i->sceneIndex, i, kIdentity, nullptr, elements, false, false),
                nullptr);
        }
        appendMaterial(scene, new MaterialLambert(sdk::Node()));
        scene.setInstance(3, sdk::Path(), 0, made[0], kIdentity, nullptr, {});
        scene.resizeEmitterRecords(3, 2);
        ASSERT_EQ(scene.lights.sampled.size, 3u);
        scene.lights.sampled[1].elementValues.allocate(5);
        scene.lights.unsampled[0].elementValues.allocate(2);
        scene.logSceneStatistics();
        if (round == 0) {
            scene.clear(false);
            EXPECT_TRUE(scene.initDefaultMaterials());
        }
    }
}

// The default operations an intersector inherits, through the smallest class that overrides
// only the pure ones (and samplePoint, facingNormal where a row needs them).
struct Probe final : Surface {
    uint32_t elementCount() const override { return 3; }
    void hitNormals(float3&, float3&, const Ray&, const RayHit&, const double[4][4]) const override { }
    bool facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool wantUv) const override
    {
        out = {0.25f, 0.5f, wantUv ? 1.0f : 0.75f};
        return true;
    }
    bool surfacePoint(
        float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const override
    {
        return false;
    }
    bool samplePoint(EmitterSample& s, const Instance&, float u0, float2) const override
    {
        s.pdf = u0;
        return u0 > 0.5f;
    }
};

TEST(IntersectorDefaults, BaseBodiesAnswerTheirTable)
{
    Probe probe;
    // The Surface constructor's initial values.
    EXPECT_TRUE(probe.node.isNullHandle());
    EXPECT_TRUE(probe.valid);
    EXPECT_TRUE(probe.name.isEmpty());
    EXPECT_EQ(probe.sceneIndex, UINT32_MAX);
    EXPECT_EQ(probe.id, UINT32_MAX);
    EXPECT_EQ(probe.spareIndex, -1);
    EXPECT_EQ(probe.orientation, 0u);
    EXPECT_FALSE(probe.untraced);
    EXPECT_TRUE(probe.needsBuild);
    for (float b : probe.localBounds) EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(probe.accelScene, nullptr);
    EXPECT_EQ(probe.geometryId, UINT32_MAX);
    EXPECT_FALSE(probe.shapeFlag || probe.spareFlag || probe.boxShape || probe.coneTest);

    Instance instance;
    Ray ray;
    ray.origin = {1, 2, 3};
    ray.direction = {0.5, 0, -1};
    RayHit hit;
    hit.t = 2;
    double3 p;
    probe.hitPoint(p, hit, ray, instance);
    EXPECT_EQ(p, (double3 {2, 2, 1}));
    RTCRayHit rh {};
    EXPECT_EQ(probe.normalAt(rh, instance), (float3 {0.25f, 0.5f, 0.75f})); // no UV request
    EmitterSample s;
    EXPECT_TRUE(probe.samplePointFrom(s, instance, nullptr, true, false, 0.75f, {0, 0}, 1.0));
    EXPECT_EQ(s.pdf, 0.75);
    EXPECT_FALSE(probe.samplePointFrom(s, instance, nullptr, true, false, 0.25f, {0, 0}, 1.0));
    EmitterRecord record;
    record.elementValues.allocate(2);
    record.elementValues[0] = 4.0f;
    record.elementValues[1] = 1e-30f;
    instance.lightRecord = &record;
    EXPECT_EQ(probe.pdfFrom(instance, nullptr, 0), probe.areaPdf(0, instance));
    EXPECT_EQ(probe.pdfFrom(instance, nullptr, 0), 0.25);
    EXPECT_EQ(probe.pdfFrom(instance, nullptr, 1), 1.0);
    AreaSample area;
    ShadingPoint receiver;
    EXPECT_FALSE(probe.sampleArea(area, receiver, 0.5f, {0.5f, 0.5f}));
    LightHit lh;
    EXPECT_FALSE(probe.sampleAreaPdf(lh));
    EXPECT_FALSE(probe.isPointShape());
    EXPECT_EQ(probe.spareQueryA(), 0);
    EXPECT_EQ(probe.spareQueryB(), 0);
    EXPECT_TRUE(probe.sideTest(instance, true, false, {0, 0, 0}, {0, 0, 1}));
    EXPECT_TRUE(probe.facesPoint(instance, {0, 0, 0}));
    EXPECT_TRUE(probe.sideTestEdges(instance, true, {0, 0, 0}, {0, 0, 1}));
    Footprint footprint;
    EXPECT_TRUE(probe.footprintTest(footprint, instance, {0, 0, 0}, 0.5f));
    EXPECT_FALSE(footprint.valid);
    EXPECT_TRUE(probe.keepsBaseBuildAccel());
    EXPECT_TRUE(probe.keepsBasePreparePolygons());
    instance.lightRecord = nullptr;
}

TEST(IntersectorDefaults, ClipPlaneCurveSetAndGrass)
{
    ClipPlane clip;
    EXPECT_EQ(clip.elementCount(), 1u);
    float3 g {7, 7, 7}, sh {7, 7, 7};
    clip.hitNormals(g, sh, Ray {}, RayHit {}, kIdentity);
    EXPECT_EQ(g, (float3 {7, 7, 7}));
    Instance instance;
    UvSet uv;
    RTCRayHit rh {};
    EXPECT_FALSE(clip.facingNormal(g, uv, rh, instance, true));
    EXPECT_EQ(g, (float3 {7, 7, 7}));
    float3 local;
    ShadingPoint point;
    Frame frame;
    EXPECT_FALSE(clip.surfacePoint(local, point, frame, uv, rh, instance));
    EmitterSample s;
    EXPECT_FALSE(clip.samplePoint(s, instance, 0.5f, {0.5f, 0.5f}));

    // A curve set counts the entries of its first array; grass frees no borrowed array.
    static uint32_t starts[3] = {0, 4, 8};
    static float4 points[12] = {};
    {
        Grass grass;
        grass.segmentStarts.setView(starts, 3);
        grass.controlPoints.setView(points, 12);
        EXPECT_EQ(grass.elementCount(), 3u);
    }
    EXPECT_EQ(starts[2], 8u); // still ours (ASan reports a wrong free here)
}

} // namespace
