// The update steps that fill the render scene from SDK scenes made in code: render materials by
// node type, intersectors and shape parameters, light shapes, path instances and the geometry
// step's incremental rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod/core/lights/EmitterArea.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/lights/EmitterIES.h"
#include "didod/core/materials/MaterialComposition.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/scene/LambertMaterials.h"
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/materials/MaterialVolumetric.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/ClipPlane.h"
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/FractalSurface.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/PointSurface.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod/core/update/SceneUpdate.h"
#include "didod/core/update/StaleIds.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/UpdateSceneKit.h"
#include "didod_sdk/api/AcceptedNodes.h"

namespace {

using namespace hv::didod;
using updatekit::World;
namespace sdk = hv::didod_sdk;
using hv::String;

template <class T>
bool is(const void* p)
{
    return dynamic_cast<const T*>(static_cast<const Material*>(p)) != nullptr;
}

const char* kTestKinds = R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
    "ownEmitter": {"bases": ["emitter"]}, "oddShape": {"bases": ["geometry"]}})";

// ---- Materials -----------------------------------------------------------------------------

TEST(SceneUpdateMaterials, ClassByNodeType)
{
    for (const bool ziziro : {false, true}) {
        World w;
        w.render.ziziro = ziziro;
        ASSERT_TRUE(w.s.parseDefs(String(kTestKinds)));
        const struct {
            const char* kind;
            bool (*check)(const void*);
            bool error;
        } rows[] = {
            // Without a layer both solvers render a layered kind as the standard material.
            {"conductor", is<MaterialStd>, false},
            {"dielectric", is<MaterialStd>, false},
            {"orenNayar", is<MaterialStd>, false},
            {"subsurface", is<MaterialStd>, false},
            {"sheet", is<MaterialStd>, false},
            {"emitter", is<EmitterArea>, false},
            {"areaLight", is<EmitterArea>, false},
            {"pointLight", is<EmitterPoint>, false},
            {"spotLight", is<EmitterCone>, false},
            {"directionalLight", is<EmitterDirectional>, false},
            {"sun", is<EmitterDirectional>, false},
            {"iesLight", is<EmitterIES>, false},
            {"lambert", is<MaterialLambert>, false},
            {"volumetricMaterial", is<MaterialVolumetric>, false},
            {"blendMaterial", is<MaterialComposition>, false},
            {"ownEmitter", is<MaterialLambert>, true},
            {"mesh", is<MaterialLambert>, true},
        };
        for (const auto& row : rows) {
            const sdk::Node node = w.make(row.kind, row.kind);
            LogCapture log;
            const uint64_t before = w.render.materials.size;
            Material* m = w.render.createSdkMaterial(node);
            ASSERT_NE(m, nullptr) << row.kind;
            EXPECT_TRUE(row.check(m)) << row.kind;
            EXPECT_EQ(log.count(std::string("Unrecognized material type: ") + row.kind), row.error ? 1 : 0)
                << row.kind;
            EXPECT_EQ(m->materialIndex, static_cast<int32_t>(before)) << "appended from 10 on";
            EXPECT_EQ(w.render.createSdkMaterial(node), m) << "created once";
            EXPECT_EQ(w.render.materials.size, before + 1);
            EXPECT_EQ(w.render.materialIndexOf(node), m->materialIndex);
        }
        // With a layer the legacy solver takes its own layered material.
        const sdk::Node coated = w.make("dielectric", "coated");
        coated[String("layer")].set(w.make("layer", "coat"));
        LogCapture log;
        Material* m = w.render.createSdkMaterial(coated);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(ziziro ? is<MaterialStd>(m) : is<MaterialLayer>(m));
        EXPECT_TRUE(log.lines(hv::LogType::Error).empty());
    }
}

TEST(SceneUpdateMaterials, SmartNodeWithoutTargetSharesTheEmptyNodesLambert)
{
    World w;
    const sdk::Node smart = w.make("uber", "car");
    Material* m = w.render.createSdkMaterial(smart);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, lambertMaterialFor(w.render, sdk::Node()));
    EXPECT_EQ(m->smartNode, smart);
    EXPECT_EQ(w.render.materialIndexOf(smart), m->materialIndex);
    EXPECT_TRUE(w.render.updateSdkMaterial(smart)) << "a smart node re-reads as true";
}

TEST(SceneUpdateMaterials, PathIndicesWithOverrideAndDefault)
{
    World w;
    const sdk::Node glass = w.make("dielectric", "glass");
    const sdk::Node metal = w.make("conductor", "metal");
    const sdk::Node flat = w.make("lambert", "flat");
    const sdk::Node grey = w.make("lambert", "grey");
    const sdk::Node ball = w.make("sphere", "ball");
    for (const sdk::Node& n : {glass, metal}) w.render.createSdkMaterial(n);
    // Neither default nor override: no material gives -1; an unknown material logs and gives 0.
    w.render.resolveDefaultMaterial(w.render.defaultMaterialSelection);
    w.render.resolveOverrideMaterial(w.render.overrideMaterialSelection);
    EXPECT_EQ(w.render.findSdkMaterial(sdk::Node(), String("/p")), -1);
    {
        LogCapture log;
        EXPECT_EQ(w.render.findSdkMaterial(grey, String("/p")), 0);
        EXPECT_EQ(log.count("Material grey not found, will use default material."), 1);
        EXPECT_EQ(w.render.findSdkMaterial(ball, String("/p/ball")), -1);
        EXPECT_EQ(
            log.count("Expected material at /p/ball, found 'sphere' 'ball', will use default material."), 1);
    }
    // A default material: no material gives 0; its selection is created and marked changed once.
    sdk::Input d = w.s.settings(true)[String("defaultMaterial")];
    d = grey;
    w.render.resolveDefaultMaterial(w.render.defaultMaterialSelection);
    EXPECT_TRUE(w.render.defaultMaterialSelection.found);
    EXPECT_TRUE(w.render.defaultMaterialSelection.changed);
    EXPECT_EQ(w.render.defaultMaterialSelection.index, w.render.materialIndexOf(grey));
    EXPECT_EQ(w.render.findSdkMaterial(sdk::Node(), String("/p")), 0);
    w.render.resolveDefaultMaterial(w.render.defaultMaterialSelection);
    EXPECT_FALSE(w.render.defaultMaterialSelection.changed);
    // An override: plain materials and no material take it, a dielectric keeps its own.
    sdk::Input o = w.s.settings(true)[String("overrideMaterial")];
    o = flat;
    w.render.resolveOverrideMaterial(w.render.overrideMaterialSelection);
    const int32_t flatIndex = w.render.materialIndexOf(flat);
    ASSERT_GE(flatIndex, 10);
    EXPECT_EQ(w.render.findSdkMaterial(sdk::Node(), String("/p")), flatIndex);
    EXPECT_EQ(w.render.findSdkMaterial(metal, String("/p")), flatIndex);
    EXPECT_EQ(w.render.findSdkMaterial(glass, String("/p")), w.render.materialIndexOf(glass));
}

TEST(SceneUpdateMaterials, StepGathersReferencedScenesSkipsSunsAndSetsSlotZero)
{
    World w;
    const sdk::Node sun = w.make("sun", "sun");
    const sdk::Node grey = w.make("lambert", "grey");
    const sdk::Node lamp = w.make("pointLight", "lamp");
    sdk::Input d = w.s.settings(true)[String("defaultMaterial")];
    d = grey;
    // Two reference nodes bring in one scene: its lambert is created and re-read once.
    sdk::Scene other = coreonly::coreScene();
    const sdk::Node brick = other.createNode(String("lambert"), String("brick"), String(""));
    const sdk::Node refA = w.make("reference", "a"), refB = w.make("reference", "b");
    w.render.referenceScenes.findOrInsert(refA) = other;
    w.render.referenceScenes.findOrInsert(refB) = other;
    const uint64_t before = w.render.materials.size;
    ASSERT_TRUE(w.render.updateSdkMaterials(UpdateFlags()));
    EXPECT_EQ(w.render.materialIndexOf(sun), -1) << "suns get no render material here";
    EXPECT_GE(w.render.materialIndexOf(lamp), 10);
    EXPECT_GE(w.render.materialIndexOf(brick), 10);
    EXPECT_EQ(w.render.materials.size, before + 3) << "grey, lamp, brick";
    EXPECT_EQ(w.render.materials[0], w.render.materials[w.render.materialIndexOf(grey)]);
    // A node without render material fails its re-read.
    LogCapture log;
    EXPECT_FALSE(w.render.updateSdkMaterial(w.make("lambert", "late")));
}

// ---- Shapes --------------------------------------------------------------------------------

TEST(SceneUpdateShapes, IntersectorClassForEveryKind)
{
    World w;
    ASSERT_TRUE(w.s.parseDefs(String(kTestKinds)));
    const struct {
        const char* kind;
        bool (*check)(const Intersector*);
    } rows[] = {
        {"mesh", [](const Intersector* p) { return dynamic_cast<const Mesh*>(p) != nullptr; }},
        {"spheres", [](const Intersector* p) { return dynamic_cast<const Spheres*>(p) != nullptr; }},
        {"disk", [](const Intersector* p) { return dynamic_cast<const DiskSurface*>(p) != nullptr; }},
        {"polygon", [](const Intersector* p) { return dynamic_cast<const PolygonalSurface*>(p) != nullptr; }},
        {"cylinder", [](const Intersector* p) { return dynamic_cast<const CylinderSurface*>(p) != nullptr; }},
        {"sphere", [](const Intersector* p) { return dynamic_cast<const SphereSurface*>(p) != nullptr; }},
        {"box", [](const Intersector* p) { return dynamic_cast<const BevelBoxSurface*>(p) != nullptr; }},
        {"plane", [](const Intersector* p) { return dynamic_cast<const QuadSurface*>(p) != nullptr; }},
        {"grassPlane", [](const Intersector* p) { return dynamic_cast<const QuadSurface*>(p) != nullptr; }},
        {"terrain", [](const Intersector* p) { return dynamic_cast<const QuadSurface*>(p) != nullptr; }},
        {"fractal", [](const Intersector* p) { return dynamic_cast<const FractalSurface*>(p) != nullptr; }},
        {"clipPlane", [](const Intersector* p) { return dynamic_cast<const ClipPlane*>(p) != nullptr; }},
        {"areaLight", [](const Intersector* p) { return dynamic_cast<const QuadSurface*>(p) != nullptr; }},
        {"pointLight", [](const Intersector* p) { return dynamic_cast<const PointSurface*>(p) != nullptr; }},
        {"iesLight", [](const Intersector* p) { return dynamic_cast<const PointSurface*>(p) != nullptr; }},
        {"spotLight", [](const Intersector* p) { return dynamic_cast<const DiskSurface*>(p) != nullptr; }},
        {"directionalLight",
            [](const Intersector* p) { return dynamic_cast<const DiskSurface*>(p) != nullptr; }},
        {"sun", [](const Intersector* p) { return p == nullptr; }},
        {"blobSystem", [](const Intersector* p) { return p == nullptr; }},
    };
    for (const auto& row : rows) {
        bool ok = true;
        sdk::NodeVector built;
        LogCapture log;
        Intersector* p = w.render.findOrCreateIntersector(w.make(row.kind, row.kind), built, ok);
        EXPECT_TRUE(row.check(p)) << row.kind;
        EXPECT_TRUE(ok) << row.kind;
        EXPECT_TRUE(log.lines().empty()) << row.kind;
    }
    bool ok = true;
    sdk::NodeVector built;
    LogCapture log;
    EXPECT_EQ(w.render.findOrCreateIntersector(w.make("oddShape", "odd"), built, ok), nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.count("Unsupported oddShape (geometry) node: odd"), 1);
}

// One update of a shape node through its path; the intersector.
template <class T>
T* updateShape(World& w, const sdk::Node& node, bool& ok)
{
    const sdk::Path path = w.s.firstPathTo(node, false);
    sdk::NodeVector built, empty;
    w.render.findOrCreateIntersector(node, built, ok);
    Material* m = nullptr;
    EXPECT_TRUE(w.render.updateSdkProcedural(path, empty, built, m, ok));
    Intersector* const* entry = w.render.meshTable.find(node);
    return entry ? dynamic_cast<T*>(*entry) : nullptr;
}

TEST(SceneUpdateShapes, ParametersBoundsAndTheChangeMark)
{
    World w;
    bool ok = true;
    const sdk::Node plane = w.add("plane", "floor");
    plane[String("sizeX")].set(0.0);
    QuadSurface* quad = updateShape<QuadSurface>(w, plane, ok);
    ASSERT_NE(quad, nullptr);
    EXPECT_FLOAT_EQ(quad->width, 0.001f);
    EXPECT_FLOAT_EQ(quad->localBounds[0], -0.0005f);

    const sdk::Node box = w.add("box", "crate");
    box[String("topFace")].set(String("OFF"));
    BevelBoxSurface* bevel = updateShape<BevelBoxSurface>(w, box, ok);
    ASSERT_NE(bevel, nullptr);
    EXPECT_EQ(bevel->topMode, 2);

    const sdk::Node polygon = w.add("polygon", "poly");
    polygon[String("sides")].set(2ul);
    PolygonalSurface* poly = updateShape<PolygonalSurface>(w, polygon, ok);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->sectorAngle, 0.0f);
    // An edit goes through the setter: stored, bounds moved, rebuilt.
    poly->needsBuild = false;
    polygon[String("sides")].set(6ul);
    polygon[String("radius")].set(2.0);
    EXPECT_EQ(updateShape<PolygonalSurface>(w, polygon, ok), poly);
    EXPECT_EQ(poly->sides, 6u);
    EXPECT_FLOAT_EQ(poly->sectorAngle, 6.2831855f / 6);
    EXPECT_FLOAT_EQ(poly->localBounds[3], 2.0f);
    EXPECT_TRUE(poly->needsBuild);

    const sdk::Node disk = w.add("disk", "coin");
    const sdk::Node cylinder = w.add("cylinder", "can");
    DiskSurface* coin = updateShape<DiskSurface>(w, disk, ok);
    CylinderSurface* can = updateShape<CylinderSurface>(w, cylinder, ok);
    ASSERT_TRUE(coin && can);
    EXPECT_FLOAT_EQ(coin->localBounds[3], 0.5f);
    EXPECT_FLOAT_EQ(can->localBounds[5], 0.5f);
    // An unchanged rerun leaves the change mark clear.
    for (Intersector* p : std::vector<Intersector*> {quad, bevel, poly, coin, can}) p->needsBuild = false;
    for (const sdk::Node& n : {plane, box, polygon, disk, cylinder}) updateShape<Intersector>(w, n, ok);
    for (Intersector* p : std::vector<Intersector*> {quad, bevel, poly, coin, can})
        EXPECT_FALSE(p->needsBuild);
    EXPECT_TRUE(ok);
}

TEST(SceneUpdateShapes, MeshUnderThreeTransformsIsBuiltOnce)
{
    World w;
    w.camera();
    const sdk::Node cube = w.mesh("cube");
    for (int i = 0; i < 3; ++i) w.place(cube);
    const sdk::PathVector paths = w.paths();
    ASSERT_EQ(paths.size(), 3u);
    sdk::NodeVector built, empty;
    bool ok = true;
    EXPECT_NE(w.render.findOrCreateIntersector(cube, built, ok), nullptr);
    Material* m = nullptr;
    EXPECT_TRUE(w.render.updateSdkProcedural(paths[0], empty, built, m, ok));
    EXPECT_EQ(built.size(), 1u);
    for (unsigned long i = 1; i < 3; ++i) {
        EXPECT_EQ(w.render.findOrCreateIntersector(cube, built, ok), nullptr) << "already built";
        EXPECT_TRUE(w.render.updateSdkProcedural(paths[i], empty, built, m, ok));
    }
    EXPECT_EQ(built.size(), 1u);
    EXPECT_EQ(w.render.meshes.size, 1u);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(w.update());
    EXPECT_EQ(w.render.instances.size, Scene::kReservedInstances + 3);
}

// ---- Lights --------------------------------------------------------------------------------

TEST(SceneUpdateLights, AreaLightEmitterNodeUnitsAndEnergy)
{
    const struct {
        double intensity, multiplier;
        const char* output;
        const char* unit;
        double energy;
    } rows[]
        = {{1, 1, "absolute", "lumen", 8}, {1, 1, "scaleByArea", "lux", 8}, {2, 3, "ScaleByArea", "lux", 48}};
    for (const auto& row : rows) {
        World w;
        const sdk::Node lamp = w.add("areaLight", "lamp");
        lamp[String("intensity")].set(row.intensity);
        lamp[String("multiplier")].set(row.multiplier);
        lamp[String("output")].set(String(row.output));
        bool ok = true;
        const sdk::Path path = w.s.firstPathTo(lamp, false);
        sdk::NodeVector built, empty;
        w.render.findOrCreateIntersector(lamp, built, ok);
        Material* m = nullptr;
        ASSERT_TRUE(w.render.updateSdkProcedural(path, empty, built, m, ok));
        auto* quad = dynamic_cast<QuadSurface*>(*w.render.meshTable.find(lamp));
        ASSERT_NE(quad, nullptr);
        const float expected[6] = {-0.5f, -0.5f, -0.0f, 0.5f, 0.5f, 0.0f};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(quad->localBounds[i], expected[i]);
        const sdk::Node e = w.s.findNode(String("lamp_e"));
        ASSERT_FALSE(e.isNullHandle());
        EXPECT_EQ(e.type(), "emitter");
        EXPECT_EQ(e[String("unit")].asString(false, nullptr), row.unit);
        EXPECT_DOUBLE_EQ(e[String("energy")].asReal(false, nullptr), row.energy);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m, w.render.createSdkMaterial(e));
        EXPECT_TRUE(dynamic_cast<EmitterArea*>(m));
    }
}

TEST(SceneUpdateLights, ShapesOfDiskSpotAndTheUsersEmitter)
{
    World w;
    bool ok = true;
    const sdk::Node round = w.add("areaLight", "round");
    round[String("shape")].set(String("disk"));
    round[String("sizeX")].set(2.0);
    round[String("sizeY")].set(1.0);
    DiskSurface* disk = updateShape<DiskSurface>(w, round, ok);
    ASSERT_NE(disk, nullptr);
    EXPECT_FLOAT_EQ(disk->radius, 0.5f);

    const sdk::Node spot = w.add("spotLight", "spot");
    DiskSurface* spotDisk = updateShape<DiskSurface>(w, spot, ok);
    ASSERT_NE(spotDisk, nullptr);
    EXPECT_FLOAT_EQ(spotDisk->radius, 0.000001f);
    w.setSceneScale(100);
    spot[String("radius")].set(5.0);
    updateShape<DiskSurface>(w, spot, ok);
    EXPECT_FLOAT_EQ(spotDisk->radius, 0.05f);

    // An emitter assigned to the light's transform is kept and no hidden node is made.
    const sdk::Node own = w.make("emitter", "mine");
    const sdk::Node lamp = w.make("areaLight", "lamp");
    const sdk::Node x = w.place(lamp);
    sdk::Input slot = x[String("material")];
    slot = own;
    Material* mine = w.render.createSdkMaterial(own);
    const sdk::Path path = w.s.firstPathTo(lamp, false);
    sdk::NodeVector built, empty;
    w.render.findOrCreateIntersector(lamp, built, ok);
    Material* m = mine;
    ASSERT_TRUE(w.render.updateSdkProcedural(path, empty, built, m, ok));
    EXPECT_EQ(m, mine);
    EXPECT_TRUE(w.s.findNode(String("lamp_e")).isNullHandle());
    EXPECT_TRUE(ok);
}

TEST(SceneUpdateLights, ShapeSwitchesReplaceTheIntersectorAndItsInstance)
{
    World w;
    w.camera();
    const sdk::Node lamp = w.add("areaLight", "lamp");
    ASSERT_TRUE(w.update());
    for (int i = 0; i < 100; ++i) {
        lamp[String("shape")].set(String(i % 2 ? "rectangle" : "disk"));
        UpdateFlags flags;
        flags.geometry = true;
        ASSERT_TRUE(w.render.updateFromSdk(flags, false));
    }
    uint32_t lampShapes = 0, lampInstances = 0;
    for (uint64_t i = Scene::kReservedIntersectors; i < w.render.intersectors.size; ++i)
        lampShapes += w.render.intersectors[i] && w.render.intersectors[i]->node == lamp;
    for (uint64_t i = Scene::kReservedInstances; i < w.render.instances.size; ++i)
        lampInstances += w.render.instances[i] && w.render.instances[i]->intersector
            && w.render.instances[i]->intersector->node == lamp;
    EXPECT_EQ(lampShapes, 1u);
    EXPECT_EQ(lampInstances, 1u);
    EXPECT_EQ(w.render.diskSurfaces.size + w.render.quadSurfaces.size, 1u);
    EXPECT_NE(dynamic_cast<QuadSurface*>(*w.render.meshTable.find(lamp)), nullptr) << "the last shape";
}

// ---- Instances -----------------------------------------------------------------------------

TEST(SceneUpdateInstances, IdsCombineAndTheStaleSetRemovesEveryOccurrence)
{
    EXPECT_EQ(combineInstanceId(0, 0), 0x9e3779b9ull);
    const uint64_t s = 0xfedcba9876543210ull;
    EXPECT_EQ(combineInstanceId(s, 7), s ^ (7 + 0x9e3779b9ull + (s << 6) + (s >> 2)));
    StaleIds stale;
    for (uint64_t id : {5ull, 3ull, 5ull, 9ull, 3ull}) stale.push_back(id);
    stale.remove(5);
    stale.remove(42);
    EXPECT_EQ(stale.size(), 3u);
    EXPECT_EQ(stale.remaining(), (std::vector<uint64_t> {3, 9, 3}));
    EXPECT_FALSE(stale.contains(5));
}

TEST(SceneUpdateInstances, InstancerOverAGrassMeshGivesSixInstancesInOrder)
{
    World w;
    w.camera();
    sdk::Node grass;
    const sdk::Node lawn = w.grassyMesh("lawn", 50, &grass);
    const sdk::Node copies = w.make("instancer", "copies");
    const std::vector<float> matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0,
        0, 0, 0, 1, 0, 2, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1};
    updatekit::setBuffer(copies[String("steps")][0ul][String("instances")], hv::DataType::Mat4f, matrices);
    sdk::Input child = copies[String("children")].appendElement();
    child = lawn;
    sdk::Input top = w.s.world(true)[String("children")].appendElement();
    top = copies;
    const unsigned long hashBefore = grass.hash(hv::StringVector());
    ASSERT_TRUE(w.update());
    const sdk::Path path = w.s.firstPathTo(lawn, true);
    // The grass node's hash before the update (the SDK's node hash moves during it, so only the
    // first copy's grass id is checked against it).
    const uint64_t h = path.hash(), gh = hashBefore;
    const std::vector<uint64_t> ids = w.render.instanceIds(path);
    ASSERT_EQ(ids.size(), 6u);
    ASSERT_EQ(w.render.instances.size, Scene::kReservedInstances + 6);
    for (uint64_t i = 0; i < 3; ++i) {
        const uint64_t x = combineInstanceId(h, i);
        EXPECT_EQ(ids[2 * i], x);
        const Instance* grassInstance = w.render.instances[Scene::kReservedInstances + 2 * i];
        const Instance* meshInstance = w.render.instances[Scene::kReservedInstances + 2 * i + 1];
        if (i == 0) {
            EXPECT_EQ(grassInstance->index, combineInstanceId(x, gh));
        }
        EXPECT_EQ(meshInstance->index, x);
        EXPECT_EQ(grassInstance->step, i);
        EXPECT_EQ(meshInstance->step, i);
        EXPECT_NE(dynamic_cast<const Grass*>(grassInstance->intersector), nullptr);
        EXPECT_DOUBLE_EQ(meshInstance->transform[0][3], 2.0 * i) << "transposed: translation in column 3";
    }
}

TEST(SceneUpdateInstances, BoxShapedMeshIsPlacedWithItsFrame)
{
    World w;
    w.camera();
    const sdk::Node cube = w.mesh("cube");
    cube[String("renderAs")].set(String("Box"));
    const sdk::Node x = w.place(cube);
    x[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}});
    ASSERT_TRUE(w.update());
    ASSERT_EQ(w.render.instances.size, Scene::kReservedInstances + 1);
    const Instance* instance = w.render.instances[Scene::kReservedInstances];
    auto* mesh = dynamic_cast<const Mesh*>(instance->intersector);
    ASSERT_NE(mesh, nullptr);
    // Transpose of F x P: the box frame's centre row moved by P's translation.
    const double(&f)[4][4] = mesh->settings.boxFrame;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(instance->transform[c][3], f[3][c] + (c == 0 ? 10.0 : 0.0), 1e-9) << c;
    EXPECT_NEAR(f[3][0], 0.5, 1e-6) << "the fitted frame sits at the cube's centre";
}

TEST(SceneUpdateInstances, GrassMaterialErrorFallsBackToThePathMaterial)
{
    World w;
    w.camera();
    sdk::Node grass;
    const sdk::Node lawn = w.grassyMesh("lawn", 20, &grass);
    const sdk::Node stone = w.make("sphere", "stone"); // not a material
    sdk::Input gm = grass[String("material")];
    gm.set(stone);
    w.place(lawn);
    LogCapture log;
    ASSERT_TRUE(w.update());
    if (grass[String("material")].asNode(false, nullptr).isNullHandle())
        GTEST_SKIP() << "input refuses the node";
    EXPECT_EQ(log.count("Failed to find grass material stone."), 1);
    ASSERT_EQ(w.render.instances.size, Scene::kReservedInstances + 2);
    EXPECT_EQ(w.render.instances[10]->material, w.render.instances[11]->material) << "the path's material";
}

TEST(SceneUpdateInstances, IncrementalUpdatesKeepCompactAndNeverFinalizeAFullBuild)
{
    World w;
    w.camera();
    const sdk::Node a = w.mesh("a"), b = w.mesh("b"), c = w.mesh("c");
    w.place(a);
    sdk::Node xb = w.place(b);
    sdk::Node xc = w.place(c);
    ASSERT_TRUE(w.update());
    ASSERT_EQ(w.render.instances.size, Scene::kReservedInstances + 3);
    std::vector<Instance*> before(w.render.instances.begin(), w.render.instances.end());
    // A second update with nothing changed keeps every pointer and slot.
    UpdateFlags flags;
    flags.geometry = true;
    ASSERT_TRUE(w.render.updateFromSdk(flags, false));
    EXPECT_EQ(std::vector<Instance*>(w.render.instances.begin(), w.render.instances.end()), before);
    // Removing b's path: its instance is destroyed and c closes up to slot 11.
    const auto bIndex = before[11]->index; // read before the instance is freed
    ASSERT_TRUE(xb.unparentFrom(w.s.world(true)));
    ASSERT_TRUE(w.render.updateFromSdk(flags, false));
    ASSERT_EQ(w.render.instances.size, Scene::kReservedInstances + 2);
    EXPECT_EQ(w.render.instances[10], before[10]);
    EXPECT_EQ(w.render.instances[11], before[12]);
    EXPECT_EQ(w.render.instances[11]->id, 11u);
    EXPECT_EQ(w.render.instanceTable.find(bIndex), nullptr);
    // While a full build is on, stale instances stay.
    w.render.spacePartition.fullBuild = true;
    ASSERT_TRUE(xc.unparentFrom(w.s.world(true)));
    ASSERT_TRUE(w.render.updateSdkGeometry(flags, w.paths()));
    bool cKept = false;
    for (Instance* i : w.render.instances) cKept = cKept || i == before[12];
    EXPECT_TRUE(cKept) << "c's instance is stale but stays";
    EXPECT_FALSE(w.render.spacePartition.fullBuild);
}

TEST(SceneUpdateInstances, MaterialSetsWhereTheLaterElementWins)
{
    World w;
    w.camera();
    const sdk::Node cube = w.mesh("cube");
    const sdk::Node x = w.place(cube);
    const sdk::Node red = w.make("lambert", "red"), blue = w.make("lambert", "blue");
    const sdk::Node ball = w.make("sphere", "ball");
    sdk::Input list = x[String("materials")];
    auto assign = [&](const sdk::Node& m, std::vector<uint32_t> faces) {
        sdk::Input e = list.appendElement();
        sdk::Input mi = e[String("material")];
        mi = m;
        updatekit::setBuffer(e[String("indices")], hv::DataType::UInt32, faces);
    };
    assign(red, {0, 1});
    assign(ball, {2});
    assign(red, {4, 5});
    assign(blue, {3});
    LogCapture log;
    ASSERT_TRUE(w.update());
    // The sphere is passed over; a render names it as it starts.
    hv::didod_sdk::warnOfRefusedNodes(w.s);
    EXPECT_EQ(log.count("Ignoring 'ball' node 'sphere' assigned to 'materials["), 1);
    ASSERT_EQ(w.render.instances.size, Scene::kReservedInstances + 1);
    const Instance* instance = w.render.instances[Scene::kReservedInstances];
    ASSERT_GE(instance->elementMaterials.size, 6u);
    Material* redMaterial = w.render.materials[w.render.materialIndexOf(red)];
    Material* blueMaterial = w.render.materials[w.render.materialIndexOf(blue)];
    EXPECT_EQ(instance->elementMaterials[4], redMaterial);
    EXPECT_EQ(instance->elementMaterials[5], redMaterial);
    EXPECT_NE(instance->elementMaterials[0], redMaterial) << "the later element of red replaced the first";
    EXPECT_EQ(instance->elementMaterials[3], blueMaterial);
}

} // namespace
