// The intersector base (its default operations, orientation, UV channels, tangents) and
// render instances (transforms and their derived forms, element materials, world bounds,
// instance geometry).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/TestMesh.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/UvChannels.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "didod_sdk/node/LibInfo.h"
#include "tests/didod_sdk/SceneTestKit.h"

namespace {

hv::didod_sdk::NamedUVNodeInfo* g_namedInfo = nullptr;

} // namespace

extern "C" bool rtNamedUVInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    if (!*data) *data = g_namedInfo = new hv::didod_sdk::NamedUVNodeInfo();
    return true;
}
extern "C" bool rtNamedUVFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    delete static_cast<hv::didod_sdk::NamedUVNodeInfo*>(*data);
    *data = nullptr;
    return true;
}

namespace {

using namespace hv::didod;
using testmesh::TriangleMesh;
namespace sdk = hv::didod_sdk;

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// An intersector that is not a surface: every operation but the pure ones is the base's.
class BareIntersector : public Intersector {
public:
    uint32_t elementCount() const override { return 1; }
    void hitNormals(float3&, float3&, const Ray&, const RayHit&, const double[4][4]) const override { }
    bool facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const override
    {
        out = {0, 0, 1};
        return true;
    }
    bool surfacePoint(
        float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const override
    {
        return false;
    }
};

class PolygonMesh : public TriangleMesh {
public:
    PolygonMesh() : TriangleMesh({}, {}, OverridesPreparePolygons) { }
    void preparePolygons(Vector<Material*>& table) override { prepared = table.size; }
    uint64_t prepared = 0;
};

TEST(Intersector, BaseOperationsGiveTheirDefaults)
{
    BareIntersector b;
    Instance inst;
    EXPECT_EQ(b.geometryId, UINT32_MAX);
    EXPECT_EQ(b.accelScene, nullptr);
    EXPECT_TRUE(b.needsBuild);
    EXPECT_TRUE(b.keepsBaseBuildAccel());
    EXPECT_TRUE(b.keepsBasePreparePolygons());
    EXPECT_TRUE(b.keepsBaseTangentAt());
    EmitterSample es;
    AreaSample as;
    LightHit lh;
    Footprint fp;
    EXPECT_FALSE(b.samplePoint(es, inst, 0.5f, {0.5f, 0.5f}));
    EXPECT_FALSE(b.samplePointFrom(es, inst, nullptr, true, false, 0.5f, {0.5f, 0.5f}, 1.0));
    EXPECT_FALSE(b.sampleArea(as, ShadingPoint {}, 0.5f, {0.5f, 0.5f}));
    EXPECT_FALSE(b.sampleAreaPdf(lh));
    EXPECT_FALSE(b.isPointShape());
    EXPECT_TRUE(b.sideTest(inst, true, true, {}, {}));
    EXPECT_TRUE(b.facesPoint(inst, {}));
    EXPECT_TRUE(b.sideTestEdges(inst, true, {}, {}));
    EXPECT_TRUE(b.footprintTest(fp, inst, {}, 0.5f));
    EXPECT_EQ(b.spareQueryA(), 0);
    EXPECT_EQ(b.spareQueryB(), 0);
    EXPECT_EQ(b.tangentAt(RayHit {}, kIdentity, 0), (float4 {0, 0, 0, 0}));
    RTCRayHit rh {};
    EXPECT_EQ(b.normalAt(rh, inst), (float3 {0, 0, 1}));
    double3 p;
    Ray ray {{1, 2, 3}, {0, 0, -2}};
    RayHit hit;
    hit.t = 0.5;
    b.hitPoint(p, hit, ray, inst);
    EXPECT_EQ(p, (double3 {1, 2, 2}));

    // Densities: 1 / area from the light record, 1 for tiny or missing areas.
    EmitterRecord record;
    record.elementValues.allocate(3);
    record.elementValues[0] = 0.0f;
    record.elementValues[1] = 1e-25f;
    record.elementValues[2] = 0.5f;
    inst.lightRecord = &record;
    EXPECT_EQ(b.areaPdf(0, inst), 1.0);
    EXPECT_EQ(b.areaPdf(1, inst), 1.0);
    EXPECT_EQ(b.areaPdf(2, inst), 2.0);
    EXPECT_EQ(b.pdfFrom(inst, nullptr, 2), 2.0);
    EXPECT_EQ(b.areaPdf(9, inst), 1.0);
}

TEST(Intersector, OrientationMovesOneWay)
{
    struct Case {
        float values[3];
        uint8_t results[3];
        uint8_t final;
    } cases[] = {
        {{1, 2, 3}, {0, 1, 1}, 1}, {{1, -1, 1}, {0, 1, 2}, 2}, {{0, 1, 1}, {0, 2, 2}, 2},
        {{std::nanf(""), 1, 1}, {0, 2, 2}, 2},
        {{1, 0, 1}, {0, 1, 1}, 1}, // state 1 moves only on a negative value
    };
    for (const Case& c : cases) {
        BareIntersector b;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(b.noteOrientation(c.values[i]), c.results[i]);
        EXPECT_EQ(b.orientation, c.final);
    }
}

TEST(Intersector, SurfaceTangentIsTheImageOfTheLocalXAxis)
{
    TriangleMesh s;
    EXPECT_FALSE(s.keepsBaseTangentAt());
    const double zero[4][4] = {{0, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(s.tangentAt(RayHit {}, zero, 0), (float4 {1, 0, 0, 1}));
    const double turned[4][4] = {{0, -1, 0, 0}, {3, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(s.tangentAt(RayHit {}, turned, 0), (float4 {0, 1, 0, 1}));
}

TEST(Intersector, UvChannelsResolveThroughNamedUvNodes)
{
    LogCapture log;
    scenekit::SceneRef s;
    scenekit::defineCoreKinds(s.get());
    const scenekit::Stage st = scenekit::makeStage(s.get());
    scenekit::define(s.get(), "rtNamedUV", {"namedUV"}, {}, {{"uv", scenekit::AttrType::Vec2}});
    scenekit::define(s.get(), "rtTex", {}, {{"uvCoord", scenekit::AttrType::Vec2}},
        {{"outColor", scenekit::AttrType::Rgba}});
    scenekit::INode* xf = s->createNode("xform", "xf", "");
    scenekit::INode* other = s->createNode("xform", "xf2", "");
    scenekit::INode* mesh = s->createNode("mesh", "m", "");
    scenekit::addChild(st.world, xf);
    scenekit::addChild(xf, mesh);
    auto* lib = hv::newCounted<sdk::impl::LibInfo>();
    const auto& text = sdk::coreQndText();
    lib->loadLibrary(
        hv::String("didod_nodes.qnd"), hv::String(reinterpret_cast<const char*>(text.data), text.size));
    lib->resolveNodeProcs(hv::String("rtNamedUV"));
    auto* named = static_cast<sdk::impl::Node*>(s->createNode("rtNamedUV", "uvs", ""));
    named->bindNodeProcs(lib);
    named->nodeInit();
    ASSERT_NE(g_namedInfo, nullptr);
    g_namedInfo->channels.set(reinterpret_cast<uintptr_t>(xf), 3);
    g_namedInfo->channels.set(reinterpret_cast<uintptr_t>(other), 21);
    scenekit::INode* tex = s->createNode("rtTex", "tex", "");
    ASSERT_TRUE(scenekit::in(tex, "uvCoord")->connect(scenekit::out(named, "uv")));

    const sdk::Path path = sdk::Scene(s.get()).firstPathTo(sdk::Node(mesh), false);
    TriangleMesh m;
    struct Case {
        sdk::interfaces::INode* node;
        int64_t cached;
        uint64_t channel;
    } cases[] = {
        {nullptr, 3, 3}, {nullptr, 16, 0}, {nullptr, -1, 0}, {nullptr, -2, 0}, // cached or nothing to resolve
        {named, -2, 3},                                                        // the namedUV node itself
        {tex, -2, 3},                                                          // behind "uvCoord"
        {mesh, -2, 0},                                                         // no namedUV node
    };
    for (const Case& c : cases) {
        UvChannelBinding binding {sdk::Node(c.node), c.cached};
        EXPECT_EQ(m.uvChannel(path, binding), c.channel) << c.cached;
        EXPECT_EQ(binding.channel, c.cached); // the cache is not written
    }
    EXPECT_EQ(resolveUvChannel(sdk::Node(named), sdk::Node(xf)), 3);
    EXPECT_EQ(resolveUvChannel(sdk::Node(named), sdk::Node(mesh)), -1); // missing key
    EXPECT_EQ(resolveUvChannel(sdk::Node(named), sdk::Node(other)), 21);
    EXPECT_EQ(g_namedInfo->channels.keys().size, 2u); // lookups never insert
    EXPECT_EQ(resolveUvChannel(sdk::Node(), sdk::Node(xf)), -1);

    // evalWithUvChannel: the base answers zero without asking tangentAt; a surface its tangent.
    Instance inst;
    inst.path = path;
    const UvChannelBinding binding {sdk::Node(named), -2};
    EXPECT_EQ(BareIntersector().evalWithUvChannel(RayHit {}, inst, binding), (float4 {0, 0, 0, 0}));
    EXPECT_EQ(m.evalWithUvChannel(RayHit {}, inst, binding), (float4 {1, 0, 0, 1}));
    named->nodeFree();
    lib->decRef();
}

TEST(Instance, TransformsKeepFiniteInversesAndScales)
{
    Instance inst;
    // A zero scale on z is stored as 1e-9 and inverted finitely.
    const double flat[4][4] = {{2, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 0, 3}, {0, 0, 0, 1}};
    inst.setTransform(flat, true);
    EXPECT_EQ(inst.transform[2][2], 1e-9);
    EXPECT_EQ(inst.pathTransform[2][2], 0.0);
    EXPECT_DOUBLE_EQ(inst.inverse[2][2], 1e9);
    EXPECT_DOUBLE_EQ(inst.inverse[0][3], -0.5);
    EXPECT_FLOAT_EQ(inst.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(inst.scaleY, 3.0f);
    EXPECT_FLOAT_EQ(inst.meanScale, static_cast<float>((2.0 + 3.0 + 1e-9) / 3.0));
    EXPECT_NEAR(inst.normalZ.z, 1.0f, 1e-6f);
    EXPECT_EQ(inst.inverseF[10], 1e9f);

    // A determinant below 1e-12 scales the cofactors by 1e12.
    const double tiny[4][4] = {{1e-4, 0, 0, 0}, {0, 1e-4, 0, 0}, {0, 0, 1e-5, 0}, {0, 0, 0, 1}};
    inst.setTransform(tiny, false);
    EXPECT_NEAR(inst.inverse[0][0], 1e-9 * 1e12, 1e-3);
    EXPECT_TRUE(std::isfinite(inst.inverse[2][2]));

    // A rotation about z: inverse is the transpose, the normal of z stays z.
    const double rot[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    inst.setTransform(rot, true);
    EXPECT_DOUBLE_EQ(inst.inverse[0][1], 1.0);
    EXPECT_DOUBLE_EQ(inst.inverse[1][0], -1.0);
    EXPECT_EQ(inst.transformF[1], -1.0f);
}

TEST(Instance, WorldBoundsTransformTheCorners)
{
    TriangleMesh m({{0, 0, 0}, {1, 2, 3}}, {});
    Instance inst;
    inst.intersector = &m;
    const double t[4][4] = {{0, -1, 0, 10}, {1, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    inst.setTransform(t, true);
    float box[6];
    inst.worldBounds(box);
    const float expected[6] = {8, 0, 0, 10, 1, 6};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(box[i], expected[i]) << i;
    // An empty local box comes back unchanged.
    const float empty[6] = {1, 1, 1, -1, -1, -1};
    std::copy(empty, empty + 6, m.localBounds);
    inst.worldBounds(box);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], empty[i]);
}

TEST(Instance, ElementMaterialsFillFromTheMap)
{
    Material base, red, blue;
    PolygonMesh poly;
    TriangleMesh plain;
    ElementMaterialMap map;
    hv::ds::Vector<uint32_t> r, b;
    r.push_back(0);
    b.push_back(5);
    b.push_back(2);
    map.set(&red, r);
    map.set(&blue, b);
    Instance inst;
    ASSERT_TRUE(inst.set(12, hv::didod_sdk::Path(), 4, &poly, kIdentity, &base, map, 0x30));
    EXPECT_TRUE(inst.initialised);
    EXPECT_EQ(inst.id, 12u);
    EXPECT_EQ(inst.index, 4u);
    EXPECT_EQ(inst.step, UINT64_MAX);
    EXPECT_EQ(inst.renderFlags, 0x30u);
    EXPECT_EQ(inst.objectColor[3], 1.0f);
    ASSERT_EQ(inst.elementMaterials.size, 6u);
    Material* expected[6] = {&red, &base, &blue, &base, &base, &blue};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(inst.elementMaterials[i], expected[i]) << i;
    EXPECT_EQ(poly.prepared, 6u); // the class replaces preparePolygons
    // An empty map leaves an empty table.
    inst.init(&plain, kIdentity, &base, ElementMaterialMap(), 0);
    EXPECT_EQ(inst.elementMaterials.size, 0u);
    EXPECT_EQ(inst.lightRecord, nullptr);
}

class FixedEmitter : public Emitter {
public:
    bool fixedPlacement() const override { return fixed; }
    bool fixed = true;
};

TEST(Instance, FixedEmittersKeepTheirPlacement)
{
    LogCapture log;
    scenekit::SceneRef s;
    scenekit::defineCoreKinds(s.get());
    const scenekit::Stage st = scenekit::makeStage(s.get());
    scenekit::INode* xf = s->createNode("xform", "xf", "");
    scenekit::INode* mesh = s->createNode("mesh", "m", "");
    scenekit::addChild(st.world, xf);
    scenekit::addChild(xf, mesh);
    scenekit::IInput* step = scenekit::in(xf, "steps")->appendElement();
    step->createInput("time", scenekit::AttrType::Real)->setReal(0.0);
    step->createInput("xform", scenekit::AttrType::Mat4)
        ->setMat4(hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}});
    TriangleMesh m;
    FixedEmitter emitter;
    Instance inst;
    inst.set(10, sdk::Scene(s.get()).firstPathTo(sdk::Node(mesh), false), 0, &m, kIdentity, &emitter,
        ElementMaterialMap(), 0);
    EXPECT_FALSE(inst.updateTransform(0.0));
    EXPECT_EQ(inst.transform[0][3], 0.0);
    emitter.fixed = false;
    EXPECT_TRUE(inst.updateTransform(0.0));
    EXPECT_EQ(inst.transform[0][3], 4.0); // transposed from the SDK's row convention
    EXPECT_EQ(inst.transform[2][3], 6.0);
}

} // namespace
