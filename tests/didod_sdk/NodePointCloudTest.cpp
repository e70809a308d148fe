#include <gtest/gtest.h>

#include <vector>

#include "didod_sdk/node/Input.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/node/Node.h"
#include "tests/didod_sdk/AttrTestSupport.h"

using namespace hv::didod_sdk;
using namespace hv::didod_sdk::impl;

namespace {

// A "mesh" node whose first step holds n positions (i, 0, 0).
Node* meshOf(unsigned long n)
{
    Node* mesh = hv::newCounted<Node>(nullptr, hv::String("mesh"), hv::String("m"));
    Input* step = mesh->createArray(hv::String("steps"), AttrType::Object)->appendElement();
    std::vector<float> pts(3 * n, 0.0f);
    for (unsigned long i = 0; i < n; ++i) pts[3 * i] = static_cast<float>(i);
    step->createInput(hv::String("points"), AttrType::Buffer)
        ->setBuffer(hv::BufRef {pts.data(), hv::DataType::Pos3f, n, 0, 0, false});
    return mesh;
}

float xAt(const hv::BufRef& b, unsigned long i) { return static_cast<const float*>(b.ptr)[3 * i]; }

} // namespace

TEST(NodePointCloud, ThinsAMeshOnAFixedGridAndCachesTheResult)
{
    Node* mesh = meshOf(1000);
    hv::BufRef all = mesh->pointCloud(0.1, -1);
    ASSERT_EQ(all.count, 100u);
    EXPECT_EQ(xAt(all, 1), 10.0f);
    EXPECT_EQ(xAt(all, 99), 990.0f);
    EXPECT_EQ(mesh->pointCloud(0.1, -1).ptr, all.ptr);
    EXPECT_EQ(mesh->pointCloudCount(), 100u);

    hv::BufRef capped = mesh->pointCloud(0.1, 30);
    ASSERT_EQ(capped.count, 30u);
    EXPECT_EQ(xAt(capped, 1), 33.0f);
    EXPECT_EQ(xAt(capped, 29), 966.0f);

    hv::BufRef none = mesh->pointCloud(1e-07, -1);
    EXPECT_EQ(none.ptr, nullptr);
    EXPECT_EQ(mesh->pointCloudCount(), 30u);

    EXPECT_EQ(mesh->pointCloud(0.0004, -1).count, 1u);

    // A copy keeps a cache of its own.
    Node* copy = Node::duplicate(mesh, nullptr, hv::String("m2"));
    EXPECT_EQ(copy->pointCloudCount(), 1u);
    mesh->decRef();
    EXPECT_EQ(copy->pointCloud(0.0004, -1).count, 1u);
    copy->decRef();

    Node* other = hv::newCounted<Node>(nullptr, hv::String("light"), hv::String("l"));
    hv::BufRef empty = other->pointCloud(0.5, -1);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.type, hv::DataType::Pos3f);
    other->decRef();
}

TEST(NodeTexture, UvCoordinatesComeFromTheContextWhenEvaluated)
{
    Node* node = hv::newCounted<Node>(nullptr, hv::String("texture"), hv::String("t"));
    Input* uv = node->createInput(hv::String("uvCoord"), AttrType::Vec2);
    uv->setVec2({0.5, 0.5});
    EvalCtx ctx;
    ctx.inlineData[0] = {1.25f, -0.25f};
    ctx.uvs = ctx.inlineData;
    hv::math::Vec2d v;
    EXPECT_TRUE(uv->asVec2(v, true, &ctx));
    EXPECT_DOUBLE_EQ(v.c[0], 0.25);
    EXPECT_DOUBLE_EQ(v.c[1], 0.75);
    EXPECT_TRUE(uv->asVec2(v, false, &ctx));
    EXPECT_EQ(v.c[0], 0.5);
    ctx.uvs = nullptr;
    EXPECT_TRUE(uv->asVec2(v, true, &ctx));
    EXPECT_EQ(v.c[0], 0.5);
    node->decRef();
}

TEST(NodeTexture, ProjectionSlotsAreBoundByNameAndType)
{
    Node* node = hv::newCounted<Node>(nullptr, hv::String("checker"), hv::String("c"));
    node->setKind(hv::StringVector {hv::String("texture3d")}, false, false);
    node->createInput(hv::String("projection"), AttrType::String)->set("planar");
    node->createInput(hv::String("xform"), AttrType::Rgba);
    didod_test::LogRecorder log;
    EXPECT_TRUE(node->nodeInit());
    EXPECT_TRUE(log.contains("Wrong type for 'c.xform': Rgba."));
    EXPECT_TRUE(log.contains("Input 'space' not found on node 'c'."));
    EXPECT_TRUE(node->nodePrep());
    EXPECT_EQ(node->texture3d().projection, 0); // unbound slots leave the projection off
    node->decRef();
}
