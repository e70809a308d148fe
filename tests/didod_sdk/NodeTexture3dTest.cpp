// A 3-D texture node projects the shading point before its Eval runs and reads its
// resolution and aspect when prepared.
#include <gtest/gtest.h>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/util/TextureProjection.h"

using namespace hv::didod_sdk;
using hv::String;

extern "C" bool tprojInit(interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool tprojFree(interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
// outUv answers the first coordinate pair Eval sees; outRes and outAspect fixed values.
extern "C" bool tprojEval(EvalCtx* ctx, void* result)
{
    const String name = ctx->output->name();
    if (name == "outUv") {
        if (!ctx->uvs) return false;
        *static_cast<hv::math::Vec2d*>(result) = {{ctx->uvs[0].u, ctx->uvs[0].v}};
    } else if (name == "outRes")
        *static_cast<hv::math::Vec2d*>(result) = {{640.0, 480.0}};
    else if (name == "outAspect")
        *static_cast<double*>(result) = 2.0;
    else
        return false;
    return true;
}

namespace {

struct ProjectingNode {
    impl::LibInfo* lib = hv::newCounted<impl::LibInfo>();
    impl::Node* node = hv::newCounted<impl::Node>(nullptr, String("tproj"), String("t"));
    explicit ProjectingNode(const char* projection, AttrType xformType = AttrType::Mat4)
    {
        const auto& text = coreQndText();
        lib->loadLibrary(
            String("didod_nodes.qnd"), String(reinterpret_cast<const char*>(text.data), text.size));
        lib->resolveNodeProcs(String("tproj"));
        node->setKind(hv::StringVector {String("texture3d"), String("node")}, false, false);
        node->createInput(String("projection"), AttrType::String)->setString(String(projection));
        node->createInput(String("space"), AttrType::String)->setString(String("object"));
        node->createInput(String("xform"), xformType);
        for (const char* out : {"outUv", "outRes"}) node->createOutput(String(out), AttrType::Vec2);
        node->createOutput(String("outAspect"), AttrType::Real);
        node->bindNodeProcs(lib);
        node->nodeInit();
    }
    ~ProjectingNode()
    {
        node->decRef();
        lib->decRef();
    }
    // The coordinates Eval sees for a point whose own coordinates are (0.125, 0.875).
    hv::math::Vec2d evalUv(EvalCtx& ctx)
    {
        ctx.inlineData[0] = {0.125f, 0.875f};
        ctx.uvs = ctx.inlineData;
        hv::math::Vec2d uv {{-1.0, -1.0}};
        EXPECT_TRUE(node->output(String("outUv"))->asVec2(uv, &ctx));
        EXPECT_EQ(ctx.uvs, ctx.inlineData);
        EXPECT_EQ(ctx.savedData, nullptr);
        return uv;
    }
};

EvalCtx shadingPoint()
{
    EvalCtx ctx = defaultEvalCtx();
    ctx.P = {{0.3f, 0.7f, 0.1f}};
    ctx.boundsMin = {{-1.0f, -1.0f, -1.0f}};
    ctx.boundsMax = {{1.0f, 1.0f, 1.0f}};
    return ctx;
}

TEST(NodeTexture3d, PrepReadsResolutionAspectAndPlacement)
{
    ProjectingNode t("planar");
    ASSERT_TRUE(t.node->nodePrep());
    EXPECT_EQ(t.node->textureResolution()[0], 640.0);
    EXPECT_EQ(t.node->textureResolution()[1], 480.0);
    EXPECT_EQ(t.node->textureAspect(), 2.0);
    EXPECT_EQ(t.node->texturePlacement().projection, projectPlanar);
    EXPECT_EQ(t.node->texturePlacement().aspect, 2.0);
}

TEST(NodeTexture3d, EvalSeesTheProjectedCoordinatesAndTheContextComesBack)
{
    ProjectingNode t("planar");
    ASSERT_TRUE(t.node->nodePrep());
    EvalCtx ctx = shadingPoint();
    EvalCtx reference = ctx;
    reference.inlineData[0] = {0.125f, 0.875f};
    reference.uvs = reference.inlineData;
    ProjectionResult expected;
    evalTextureProjection(expected, reference, t.node->texturePlacement());
    const hv::math::Vec2d uv = t.evalUv(ctx);
    EXPECT_EQ(uv[0], static_cast<float>(expected.uv[0]));
    EXPECT_EQ(uv[1], static_cast<float>(expected.uv[1]));
    EXPECT_FALSE(uv[0] == 0.125 && uv[1] == 0.875) << "the point's own coordinates reached Eval";
}

TEST(NodeTexture3d, SurfaceProjectionAndUnboundSlotsLeaveTheContextAlone)
{
    {
        ProjectingNode t("surface");
        ASSERT_TRUE(t.node->nodePrep());
        EvalCtx ctx = shadingPoint();
        const hv::math::Vec2d uv = t.evalUv(ctx);
        EXPECT_EQ(uv[0], 0.125);
        EXPECT_EQ(uv[1], 0.875);
    }
    didod_test::LogRecorder log;
    ProjectingNode t("planar", AttrType::Rgba);
    EXPECT_TRUE(log.contains("Wrong type for 't.xform': Rgba."));
    ASSERT_TRUE(t.node->nodePrep());
    EXPECT_EQ(t.node->textureAspect(), 1.0);
    EvalCtx ctx = shadingPoint();
    const hv::math::Vec2d uv = t.evalUv(ctx);
    EXPECT_EQ(uv[0], 0.125);
    EXPECT_EQ(uv[1], 0.875);
}

} // namespace
