#include "tests/didod_core/ProceduralFixture.h"

#include <gtest/gtest.h>

#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/interfaces/IOutput.h"

namespace proctest {

TestNode& testNode()
{
    static TestNode node;
    return node;
}

} // namespace proctest

namespace {
int g_nodeData = 0;
using hv::didod::float2;
using hv::didod::float3;
} // namespace

extern "C" bool geotestInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = &g_nodeData;
    return true;
}
extern "C" bool geotestFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool geotestEval(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    proctest::TestNode& t = proctest::testNode();
    ++t.calls;
    const float3 n {ctx->frame.m[6], ctx->frame.m[7], ctx->frame.m[8]};
    t.positions.push_back({ctx->P[0], ctx->P[1], ctx->P[2]});
    t.normals.push_back(n);
    t.firstUvs.push_back(ctx->uvs ? float2 {ctx->uvs[0].u, ctx->uvs[0].v} : float2 {-1.0f, -1.0f});
    const hv::String name = ctx->output->name();
    if (name == "outReal") {
        *static_cast<double*>(result) = t.real;
    } else if (name == "outVec") {
        *static_cast<hv::math::Vec3d*>(result) = t.vecAlongNormal
            ? hv::math::Vec3d {{n.x * t.vecScale, n.y * t.vecScale, n.z * t.vecScale}}
            : t.vec;
    } else {
        return false;
    }
    return true;
}

namespace proctest {

namespace sdk = hv::didod_sdk;
using hv::String;
using scenekit::AttrType;

Fixture::Fixture(bool coreLibrary)
{
    if (coreLibrary) {
        EXPECT_TRUE(sdk::Scene(s.get()).loadDefs(String("")));
        stage = scenekit::makeStage(s.get());
        mesh = s->createNode("mesh", "m", "");
        scenekit::addChild(stage.world, mesh);
    } else {
        defineTestKinds();
    }
    bindTestNode();
}

void Fixture::defineTestKinds()
{
    scenekit::defineCoreKinds(s.get());
    stage = scenekit::makeStage(s.get());
    scenekit::define(s.get(), "grass", {},
        {{"type", AttrType::String}, {"mapping", AttrType::String}, {"density", AttrType::UInt},
            {"maxBlades", AttrType::UInt}, {"maxInstances", AttrType::UInt},
            {"densityMultiplier", AttrType::Real}, {"length", AttrType::Real},
            {"lengthMultiplier", AttrType::Real}, {"lengthVariation", AttrType::Real},
            {"baseRadius", AttrType::Real}, {"tipRadius", AttrType::Real}, {"stiffness", AttrType::Real},
            {"bend", AttrType::Real}, {"roundness", AttrType::Real}, {"rotation", AttrType::Real},
            {"rotationVariation", AttrType::Real}});
    mesh = s->createNode("mesh", "m", "");
    scenekit::addChild(stage.world, mesh);
    static_cast<sdk::impl::Node*>(mesh)->createInput(String("displacement"), AttrType::Vec3);
    grass = s->createNode("grass", "g", "");
    const struct {
        const char* name;
        double value;
    } reals[] = {{"densityMultiplier", 0.5}, {"length", 10}, {"lengthMultiplier", 1},
        {"lengthVariation", 0.5}, {"baseRadius", 0.25}, {"tipRadius", 0}, {"stiffness", 0.5}, {"bend", 0.5},
        {"roundness", 0.5}, {"rotation", 0}, {"rotationVariation", 0.5}};
    for (const auto& r : reals) EXPECT_TRUE(grassInput(r.name).set(r.value));
    EXPECT_TRUE(grassInput("type").set(String("flat")));
    EXPECT_TRUE(grassInput("mapping").set(String("blade")));
    EXPECT_TRUE(grassInput("density").set(10000ul));
    EXPECT_TRUE(grassInput("maxBlades").set(1000000ul));
    EXPECT_TRUE(grassInput("maxInstances").set(1000000ul));
}

void Fixture::bindTestNode()
{
    const auto& text = sdk::coreQndText();
    lib->loadLibrary(String("didod_nodes.qnd"), String(reinterpret_cast<const char*>(text.data), text.size));
    lib->resolveNodeProcs(String("geotest"));
    scenekit::define(s.get(), "geotest", {}, {}, {{"outReal", AttrType::Real}, {"outVec", AttrType::Vec3}});
    sample = s->createNode("geotest", "t", "");
    auto* node = static_cast<sdk::impl::Node*>(sample);
    node->bindNodeProcs(lib);
    node->nodeInit();
    path = sdk::Scene(s.get()).firstPathTo(sdk::Node(mesh), false);
    testNode().reset();
}

Fixture::~Fixture()
{
    path = sdk::Path();
    static_cast<sdk::impl::Node*>(sample)->nodeFree();
    lib->decRef();
}

sdk::Input Fixture::grassInput(const char* name) const { return sdk::Node(grass).input(String(name)); }

void Fixture::setSceneScale(double k)
{
    scenekit::IInput* steps = scenekit::in(stage.world, "steps");
    scenekit::IInput* step = steps->inputCount() ? steps->input(0ul) : steps->appendElement();
    if (!step->input(String("time"))) step->createInput("time", AttrType::Real)->setReal(0.0);
    scenekit::IInput* xf = step->input(String("xform"));
    if (!xf) xf = step->createInput("xform", AttrType::Mat4);
    xf->setMat4(hv::math::Mat4d {{k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1}});
}

void Fixture::connectReal(sdk::Input input) const
{
    EXPECT_TRUE(input.connect(sdk::Node(sample).output(String("outReal"))));
}

void Fixture::connectVec(sdk::Input input) const
{
    EXPECT_TRUE(input.connect(sdk::Node(sample).output(String("outVec"))));
}

} // namespace proctest
