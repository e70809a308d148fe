// Evaluation contexts: the standard fill, every builder and setter, the evaluators through a
// connected node of the test's own kind, and the camera record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/camera/CameraThinLens.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/ContextInputs.h"
#include "didod/core/shading/ShadingContext.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/node/LibInfo.h"
#include "tests/didod_sdk/SceneTestKit.h"

namespace {

// A thin-lens camera at p looking at t, the sensor f behind the lens (the sensor as set).
void placeCamera(
    hv::didod::CameraThinLens& c, hv::didod::float3 p, hv::didod::float3 t, hv::didod::float3 up, float f)
{
    c.configure(p, t, up, f, 5.6f, 100.0f, 0.0f, 0.0f, 0.0f, nullptr, false, false, hv::String());
}

// What the sample node's Eval callback returns and what it saw.
double g_real = 0.0;
hv::math::Rgbad g_rgba {0.0, 0.0, 0.0, 1.0};
hv::math::Vec3d g_vec {{0.0, 0.0, 0.0}};
bool g_fail = false;
struct Seen {
    hv::didod_sdk::interfaces::IOutput* output = nullptr;
    void* nodeData = nullptr;
    uint32_t flags = 0;
    const hv::didod_sdk::EvalCtx::Uv* uvs = nullptr;
    int calls = 0;
} g_seen;
int g_nodeData = 0;

} // namespace

extern "C" bool rtsampleInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = &g_nodeData;
    return true;
}
extern "C" bool rtsampleFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool rtsampleEval(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    g_seen = {ctx->output, ctx->nodeData, ctx->flags, ctx->uvs, g_seen.calls + 1};
    if (g_fail) return false;
    const hv::String name = ctx->output->name();
    if (name == "outReal")
        *static_cast<double*>(result) = g_real;
    else if (name == "outRgba")
        *static_cast<hv::math::Rgbad*>(result) = g_rgba;
    else if (name == "outVec")
        *static_cast<hv::math::Vec3d*>(result) = g_vec;
    else
        return false;
    return true;
}

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;
using scenekit::AttrType;

// A sensor whose film of the size is seen whole at the resolution, as readFromCamera leaves it.
void frameSensor(Sensor& sensor, float2 film, uint2 res)
{
    sensor.filmSize = film;
    sensor.resolution = res;
    sensor.halfResolution = {res.x * 0.5f, res.y * 0.5f};
    sensor.pixelsPerMetre = {res.x / film.x, res.y / film.y};
    sensor.pixelWindow = {0.0f, 0.0f, float(res.x), float(res.y)};
}

// world -> xf (translated by (1, 2, 3)) -> mesh "m"; a "material" node whose inputs are
// connected to a sample node's outputs.
struct Fixture {
    LogCapture log;
    scenekit::SceneRef s;
    sdk::impl::LibInfo* lib = hv::newCounted<sdk::impl::LibInfo>();
    scenekit::INode *xf = nullptr, *mesh = nullptr, *mat = nullptr, *sample = nullptr;
    sdk::Path path;
    sdk::Input real, rgba, vec, loose;
    Instance instance;

    Fixture()
    {
        scenekit::defineCoreKinds(s.get());
        const scenekit::Stage st = scenekit::makeStage(s.get());
        xf = s->createNode("xform", "xf", "");
        mesh = s->createNode("mesh", "m", "");
        mat = s->createNode("material", "mat", "");
        scenekit::addChild(st.world, xf);
        scenekit::addChild(xf, mesh);
        hv::math::Mat4d m {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}};
        scenekit::IInput* step = scenekit::in(xf, "steps")->appendElement();
        step->createInput("time", AttrType::Real)->setReal(0.0);
        step->createInput("xform", AttrType::Mat4)->setMat4(m);

        const auto& text = sdk::coreQndText();
        lib->loadLibrary(
            String("didod_nodes.qnd"), String(reinterpret_cast<const char*>(text.data), text.size));
        lib->resolveNodeProcs(String("rtsample"));
        scenekit::define(s.get(), "rtsample", {}, {},
            {{"outReal", AttrType::Real}, {"outRgba", AttrType::Rgba}, {"outVec", AttrType::Vec3}});
        sample = s->createNode("rtsample", "smp", "");
        auto* node = static_cast<sdk::impl::Node*>(sample);
        node->bindNodeProcs(lib);
        node->nodeInit();
        auto* matImpl = static_cast<sdk::impl::Node*>(mat);
        matImpl->createInput(String("dir"), AttrType::Vec3);
        real = sdk::Node(mat).input(String("roughness"));
        rgba = sdk::Node(mat).input(String("color"));
        vec = sdk::Node(mat).input(String("dir"));
        loose = sdk::Node(mat).input(String("ev"));
        EXPECT_TRUE(real.connect(sdk::Node(sample).output(String("outReal"))));
        EXPECT_TRUE(rgba.connect(sdk::Node(sample).output(String("outRgba"))));
        EXPECT_TRUE(vec.connect(sdk::Node(sample).output(String("outVec"))));

        path = sdk::Scene(s.get()).firstPathTo(sdk::Node(mesh), false);
        instance.setPath(path);
        instance.index = 77;
        const double t[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
        instance.setTransform(t, true);
        g_seen = {};
        g_fail = false;
    }
    ~Fixture()
    {
        real = rgba = vec = loose = sdk::Input();
        static_cast<sdk::impl::Node*>(sample)->nodeFree();
        lib->decRef();
    }
};

float2 g_uvs[16];

Frame tiltedFrame()
{
    Frame f;
    f.setFromNormal(float3 {0.0f, 0.6f, 0.8f});
    return f;
}

const float kBounds[6] = {-1, -2, -3, 4, 5, 6};

// The record after a standard fill, field by field (reserved bytes included).
void expectStandardFill(const EvalCtx& c)
{
    EXPECT_EQ(c.id, 0u);
    EXPECT_EQ(c.parentNode, nullptr);
    EXPECT_EQ(c.input, nullptr);
    EXPECT_EQ(c.output, nullptr);
    EXPECT_EQ(c.nodeData, nullptr);
    EXPECT_EQ(c.camCtxPtr, nullptr);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(c.world.m[i], i % 5 == 0 ? 1.0 : 0.0);
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(c.frame.m[i], i % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.uvCount, 0);
    EXPECT_EQ(c.uvs, nullptr);
    EXPECT_EQ(c.savedData, nullptr);
    const sdk::CamCtx& cam = c.ownCamCtx;
    EXPECT_EQ(cam.targetDistance, 8.0f);
    EXPECT_EQ(cam.focalLength, 42.0f);
    EXPECT_EQ(cam.camera, nullptr);
    EXPECT_EQ(cam.project, nullptr);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(cam.cameraToWorld.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
    for (size_t i = 280; i < 303; ++i) EXPECT_EQ(bytes[i], 0) << i; // reserved
    for (size_t i = 320; i < 464; ++i) EXPECT_EQ(bytes[i], 0) << i; // inline data and reserved
}

TEST(EvalContext, StandardFillOverwritesEveryByte)
{
    EvalCtx c;
    std::memset(static_cast<void*>(&c), 0xa5, sizeof c);
    sdk::resetEvalCtx(c);
    expectStandardFill(c);
    expectStandardFill(sdk::defaultEvalCtx());
    // Without setCamera node kinds see the shared default record.
    const sdk::CamCtx& cam = c.camCtx();
    EXPECT_EQ(cam.targetDistance, 8.0f);
    EXPECT_EQ(cam.focalLength, 42.0f);
    EXPECT_EQ(cam.sensorSize[0], 0.0f);
    EXPECT_EQ(cam.resolution[1], 0u);
    EXPECT_EQ(cam.project, nullptr);
}

TEST(EvalContext, BuildersFillTheirFields)
{
    Fixture f;
    const Frame frame = tiltedFrame();
    const float3 p {0.5f, 0.25f, 0.125f};
    const uint64_t probeId = String("hash").hash();
    const sdk::interfaces::IOutput* outReal = f.real.impl()->output();
    enum Kind { ProbeK, InputK, VectorK, InstanceK, InstanceVecK };
    struct Case {
        const char* name;
        Kind kind;
        bool withP;
        bool scalar;
    } cases[] = {
        {"probe", ProbeK, false, false},
        {"probeAt", ProbeK, true, false},
        {"input", InputK, false, false},
        {"inputScalar", InputK, false, true},
        {"inputAt", InputK, true, true},
        {"vector", VectorK, false, false},
        {"vectorAt", VectorK, true, false},
        {"instance", InstanceK, false, false},
        {"instanceScalarAt", InstanceK, true, true},
        {"instanceVector", InstanceVecK, false, false},
        {"instanceVectorAt", InstanceVecK, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvalCtx storage;
        std::memset(static_cast<void*>(&storage), 0x5a, sizeof storage);
        EvalCtx* ctx = &storage;
        bool vector = false, instance = false;
        switch (c.kind) {
        case ProbeK:
            c.withP ? makeProbeEvalCtxAt(storage, f.real, g_uvs, p)
                    : makeProbeEvalCtx(storage, f.real, g_uvs);
            break;
        case InputK:
            c.withP ? makeInputEvalCtxAt(storage, f.path, f.real, g_uvs, c.scalar, p)
                    : makeInputEvalCtx(storage, f.path, f.real, g_uvs, c.scalar);
            break;
        case VectorK:
            vector = true;
            c.withP ? makeVectorEvalCtxAt(storage, f.path, f.real, g_uvs, frame, kBounds, p)
                    : makeVectorEvalCtx(storage, f.path, f.real, g_uvs, frame, kBounds);
            break;
        case InstanceK:
            instance = true;
            ctx = c.withP ? new (&storage) ShadingContext(f.instance, f.real, g_uvs, c.scalar, p)
                          : new (&storage) ShadingContext(f.instance, f.real, g_uvs, c.scalar);
            break;
        case InstanceVecK:
            instance = vector = true;
            ctx = c.withP ? new (&storage) ShadingContext(f.instance, f.real, g_uvs, frame, p)
                          : new (&storage) ShadingContext(f.instance, f.real, g_uvs, frame);
            break;
        }
        EXPECT_EQ(ctx->input, f.real.impl());
        EXPECT_EQ(ctx->output, outReal);
        EXPECT_EQ(ctx->nodeData, &g_nodeData);
        EXPECT_EQ(ctx->uvs, reinterpret_cast<const EvalCtx::Uv*>(g_uvs));
        EXPECT_EQ(ctx->uvCount, 16);
        EXPECT_EQ(ctx->camCtxPtr, nullptr);
        EXPECT_EQ(ctx->ownCamCtx.focalLength, 42.0f);
        const bool onPath = c.kind != ProbeK;
        EXPECT_EQ(ctx->parentNode, onPath ? f.xf : nullptr);
        EXPECT_EQ(ctx->id, c.kind == ProbeK ? probeId : (instance ? 77u : f.path.hash()));
        EXPECT_EQ(ctx->world.m[12], onPath ? 1.0 : 0.0); // SDK convention: translation row
        EXPECT_EQ(ctx->world.m[14], onPath ? 3.0 : 0.0);
        EXPECT_EQ(ctx->flags,
            vector ? uint32_t(EvalCtx::VectorRequest) : (c.scalar ? uint32_t(EvalCtx::ScalarRequest) : 0u));
        EXPECT_EQ(ctx->P[0], c.withP ? p.x : 0.0f);
        EXPECT_EQ(ctx->P[2], c.withP ? p.z : 0.0f);
        const bool hasFrame = vector;
        EXPECT_EQ(ctx->frame(0, 0), hasFrame ? frame.tangent.x : 1.0f);
        EXPECT_EQ(ctx->frame(1, 2), hasFrame ? frame.bitangent.z : 0.0f);
        EXPECT_EQ(ctx->frame(2, 1), hasFrame ? frame.normal.y : 0.0f);
        const bool hasBounds = c.kind == VectorK;
        EXPECT_EQ(ctx->boundsMin[1], hasBounds ? -2.0f : 0.0f);
        EXPECT_EQ(ctx->boundsMax[2], hasBounds ? 6.0f : 0.0f);
    }

    // An output context has no input; a path of one node has no parent.
    EvalCtx out;
    makeOutputEvalCtx(out, sdk::Node(f.sample).output(String("outRgba")));
    EXPECT_EQ(out.input, nullptr);
    EXPECT_EQ(out.nodeData, &g_nodeData);
    EXPECT_EQ(static_cast<ShadingContext&>(out).evalReal(), 0.0f);
    EXPECT_EQ(g_seen.calls, 0);
    EvalCtx bare;
    makeInputEvalCtx(bare, sdk::Path(), f.loose, g_uvs, false);
    EXPECT_EQ(bare.parentNode, nullptr);
    EXPECT_EQ(bare.output, nullptr);
    EXPECT_EQ(bare.nodeData, nullptr);
}

TEST(EvalContext, CopiesKeepTheSourceAndSetUvsAndPosition)
{
    Fixture f;
    EvalCtx base;
    makeVectorEvalCtx(base, f.path, f.vec, g_uvs, tiltedFrame(), kBounds);
    base.uvCount = 0; // kept even though a UV array is now set
    float2 other[16];
    EvalCtx copy;
    copyEvalCtx(copy, base, other, {7, 8, 9});
    EXPECT_EQ(copy.uvCount, 0);
    EXPECT_EQ(copy.uvs, reinterpret_cast<const EvalCtx::Uv*>(other));
    EXPECT_EQ(copy.P[1], 8.0f);
    EXPECT_EQ(std::memcmp(&copy.world, &base.world, sizeof base.world), 0);
    EXPECT_EQ(copy.boundsMax[0], 4.0f);
    Frame up;
    up.setFromNormal({0, 0, 1});
    copyEvalCtxWithFrame(copy, base, other, up, {1, 1, 1});
    // The frame's tangent is normalised by the processor's reciprocal square root estimate,
    // refined once: unit to a few float steps.
    EXPECT_EQ(copy.frame(2, 2), 1.0f);
    EXPECT_NEAR(copy.frame(0, 0), 1.0f, 1e-6f);
}

TEST(EvalContext, SettersTouchOnlyTheirFields)
{
    Fixture f;
    ShadingContext ctx(f.instance, f.real, g_uvs, true);
    CameraThinLens camera;
    frameSensor(camera.sensor, {0.036f, 0.024f}, {640, 480});
    placeCamera(camera, {0, -5, 0}, {0, 0, 0}, {0, 0, 1}, 0.05f);
    ctx.setCamera(camera);
    ASSERT_EQ(ctx.camCtxPtr, &ctx.ownCamCtx);

    // setInstance leaves input, output, node data, flags and the camera alone.
    Instance other;
    other.index = 5;
    const double t[4][4] = {{2, 0, 0, 10}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    other.setTransform(t, true);
    float2 uvs2[16];
    const Frame frame = tiltedFrame();
    ctx.setInstance(other, uvs2, frame, kBounds, {3, 2, 1});
    EXPECT_EQ(ctx.id, 5u);
    EXPECT_EQ(ctx.parentNode, nullptr);
    EXPECT_EQ(ctx.world(3, 0), 10.0); // the transpose of the instance transform
    EXPECT_EQ(ctx.world(0, 0), 2.0);
    EXPECT_EQ(ctx.uvs, reinterpret_cast<const EvalCtx::Uv*>(uvs2));
    EXPECT_EQ(ctx.P[0], 3.0f);
    EXPECT_EQ(ctx.frame(2, 1), frame.normal.y);
    EXPECT_EQ(ctx.boundsMin[0], -1.0f);
    EXPECT_EQ(ctx.input, f.real.impl());
    EXPECT_EQ(ctx.flags, uint32_t(EvalCtx::ScalarRequest));
    EXPECT_EQ(ctx.camCtxPtr, &ctx.ownCamCtx);

    // setInput with an empty handle clears output and node data and keeps the input.
    ctx.setInput(f.rgba);
    EXPECT_EQ(ctx.input, f.rgba.impl());
    ctx.setInput(sdk::Input());
    EXPECT_EQ(ctx.input, f.rgba.impl());
    EXPECT_EQ(ctx.output, nullptr);
    EXPECT_EQ(ctx.nodeData, nullptr);

    Frame up;
    up.setFromNormal({1, 0, 0});
    ctx.setFrame(up);
    EXPECT_EQ(ctx.frame(2, 0), 1.0f);
    EXPECT_EQ(ctx.P[0], 3.0f);

    ctx.setVectorRequest();
    EXPECT_EQ(ctx.flags, uint32_t(EvalCtx::VectorRequest));
    ctx.setColorRequest();
    EXPECT_EQ(ctx.flags, 0u);
}

TEST(EvalContext, EvaluatorsReturnTheConnectedValueOrTheirDefault)
{
    Fixture f;
    ShadingContext ctx(f.instance, f.real, g_uvs, true);
    struct Case {
        double value, real01;
    } cases[] = {{1.7, 1.0}, {-0.3, 0.0}, {0.25, 0.25}};
    for (const Case& c : cases) {
        g_real = c.value;
        EXPECT_FLOAT_EQ(ctx.evalReal(), static_cast<float>(c.value));
        EXPECT_EQ(ctx.evalReal01(), static_cast<float>(c.real01));
        EXPECT_EQ(ctx.evalReal01d(), c.real01);
        EXPECT_EQ(evalCtxTargetReal(ctx), c.value);
    }
    // The output saw itself, its node's data and the context's flags and UVs, and restored them.
    EXPECT_EQ(g_seen.output, f.real.impl()->output());
    EXPECT_EQ(g_seen.nodeData, &g_nodeData);
    EXPECT_EQ(g_seen.flags, uint32_t(EvalCtx::ScalarRequest));
    EXPECT_EQ(g_seen.uvs, reinterpret_cast<const EvalCtx::Uv*>(g_uvs));
    EXPECT_EQ(ctx.output, f.real.impl()->output());

    ctx.setInput(f.rgba);
    ctx.setColorRequest();
    g_rgba = {0.2, 0.4, 0.6, 0.5};
    EXPECT_EQ(ctx.evalRgb(), (float3 {0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(ctx.evalRgba().a, 0.5);
    g_fail = true;
    EXPECT_EQ(ctx.evalRgb(), (float3 {0, 0, 0}));
    EXPECT_EQ(ctx.evalRgba().a, 1.0);
    g_fail = false;

    ctx.setInput(f.vec);
    ctx.setVectorRequest();
    g_vec = {{1.5, -2.0, 0.25}};
    EXPECT_EQ(ctx.evalVec3(), (float3 {1.5f, -2.0f, 0.25f}));
    EXPECT_EQ(ctx.evalVec3d(), (double3 {1.5, -2.0, 0.25}));

    // An unconnected input reads its own value; no input at all gives the defaults.
    ctx.setInput(f.loose);
    f.loose.set(0.5);
    EXPECT_EQ(ctx.evalReal(), 0.5f);
    EvalCtx empty;
    sdk::resetEvalCtx(empty);
    auto& none = static_cast<ShadingContext&>(empty);
    EXPECT_EQ(none.evalRgba().a, 1.0);
    EXPECT_EQ(none.evalVec3(), (float3 {0, 0, 0}));
    EXPECT_EQ(none.evalReal01d(), 0.0);
}

TEST(EvalContext, CameraRecordComesFromTheRenderCamera)
{
    CameraThinLens camera;
    frameSensor(camera.sensor, {0.036f, 0.024f}, {300, 200});
    placeCamera(camera, {0, -4, 0}, {0, 0, 0}, {0, 0, 1}, 0.05f);
    EvalCtx raw;
    sdk::resetEvalCtx(raw);
    auto& ctx = static_cast<ShadingContext&>(raw);
    ctx.setCamera(camera);
    const sdk::CamCtx& cam = ctx.camCtx();
    EXPECT_EQ(cam.camera, &camera);
    EXPECT_FLOAT_EQ(cam.targetDistance, 4.0f);
    // The lens's own focal length: the sensor 0.05 behind it focuses the target 4 in front.
    EXPECT_EQ(cam.focalLength, camera.effectiveFocalLength());
    EXPECT_NEAR(cam.focalLength, 1.0 / (1.0 / 4.0 + 1.0 / 0.05), 1e-6);
    EXPECT_EQ(cam.sensorSize[0], 0.036f);
    EXPECT_EQ(cam.resolution[0], 300u);
    // Rows: right, up, forward, then the position.
    EXPECT_FLOAT_EQ(cam.cameraToWorld(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(cam.cameraToWorld(1, 2), 1.0f);
    EXPECT_FLOAT_EQ(cam.cameraToWorld(2, 1), 1.0f);
    EXPECT_EQ(cam.cameraToWorld(3, 1), -4.0f);
    EXPECT_EQ(cam.cameraToWorld(3, 3), 1.0f);

    // The target projects onto the image centre; a point behind the camera gives (0, 0).
    double uv[2] = {9, 9};
    ASSERT_NE(cam.project, nullptr);
    EXPECT_TRUE(cam.project(cam.camera, uv, hv::math::Vec3d {{0, 0, 0}}));
    EXPECT_NEAR(uv[0], 0.5, 1e-6);
    EXPECT_NEAR(uv[1], 0.5, 1e-6);
    // A point right of and above the target lands right of and above the centre.
    EXPECT_TRUE(cam.project(cam.camera, uv, hv::math::Vec3d {{0.1, 0, 0.1}}));
    EXPECT_GT(uv[0], 0.5);
    EXPECT_LT(uv[1], 0.5);
    EXPECT_FALSE(cam.project(cam.camera, uv, hv::math::Vec3d {{0, -10, 0}}));
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 0.0);
    EXPECT_FALSE(cameraProjectionUV(nullptr, nullptr, hv::math::Pos3d {{0, 0, 0}}));

    // A target on the camera position gives a target distance of 0.
    CameraThinLens flat;
    placeCamera(flat, {1, 1, 1}, {1, 1, 1}, {0, 0, 1}, 0.05f);
    ctx.setCamera(flat);
    EXPECT_EQ(ctx.camCtx().targetDistance, 0.0f);
}

} // namespace
