// The texture frame's binding of the transform and 3-D texture kinds, and the typed slots of the
// value types that the texture kinds bind.
#include <gtest/gtest.h>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/texture/TexformNodes.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

DIDOD_NODE_EXPORT bool texformInit(hv::didod_sdk::interfaces::INode* node, void** data);
DIDOD_NODE_EXPORT bool mayaTexformInit(hv::didod_sdk::interfaces::INode* node, void** data);

namespace {

using namespace kindtest;
using namespace hv::didod_sdk;
using defstest::LogLines;

TEST(TextureFrame, TexformWithoutCentreStopsAfterMode)
{
    Kit kit;
    Node t = kit.make("texform", "t");
    ASSERT_TRUE(t.removeInput(String("center")));
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(texformInit(t.impl(), &data));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {"Input 'center' not found on node 't'.", "nodeInit() failed for center"}));
    const auto* info = static_cast<TexformNodeInfo*>(data);
    EXPECT_TRUE(info->modeSlot.input);
    EXPECT_FALSE(info->flipU.input);
    EXPECT_FALSE(info->outUV.output);
    kindtest::proc<bool (*)(INode*, void**)>("texformFree")(t.impl(), &data);
}

TEST(TextureFrame, MayaTexformBindsWithoutTheInheritedInputs)
{
    Kit kit;
    Node m = kit.make("mayaTexform", "m");
    for (const char* name : {"autoAspect", "mode", "center"})
        ASSERT_TRUE(m.removeInput(String(name))) << name;
    void* data = nullptr;
    EXPECT_TRUE(mayaTexformInit(m.impl(), &data));
    kindtest::proc<bool (*)(INode*, void**)>("mayaTexformFree")(m.impl(), &data);
}

TEST(TextureFrame, SecondTexformInitResetsModeAndAspectSource)
{
    Kit kit;
    Node t = kit.make("texform");
    Node file = kit.make("fileTexture");
    file.input(String("uvCoord")) |= t.output(String("outUV"));
    t.input(String("mode")).set(String("decal"));
    ASSERT_TRUE(t.nodePrep());
    auto* info = static_cast<TexformNodeInfo*>(t.data());
    EXPECT_EQ(info->mode, 1);
    EXPECT_FALSE(info->aspectOutput.isNullHandle());
    void* data = t.data();
    ASSERT_TRUE(texformInit(t.impl(), &data));
    EXPECT_EQ(data, t.data());
    EXPECT_EQ(info->mode, 0);
    EXPECT_TRUE(info->aspectOutput.isNullHandle());
}

// A 3-D kind turns its texts into numbers at Prep; a connected projection is evaluated there.
TEST(TextureFrame, ProjectionAndSpaceTexts)
{
    struct Row {
        const char* projection;
        const char* space;
        int projectionNumber, spaceNumber;
    };
    const Row rows[] = {{"SCREENFIT", "World", 6, 2}, {"surface", "", 0, 1}, {"box", "OBJECT", 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.projection);
        Kit kit;
        // Scratches answer the outputs other than their own five by the 3-D base kind.
        Node n = kit.make("scratches");
        Node text = kit.make("string");
        text.input(String("value")).set(String(r.projection));
        ASSERT_TRUE(text.nodePrep());
        n.input(String("projection")) |= text.output(String("outValue"));
        n.input(String("space")).set(String(r.space));
        ASSERT_TRUE(n.nodePrep());
        const auto& info = *static_cast<const hv::didod_sdk::Texture3dNodeInfo*>(n.data());
        EXPECT_EQ(info.projection, r.projectionNumber);
        EXPECT_EQ(info.space, r.spaceNumber);
        EXPECT_FALSE(info.projectionSlot.isConstant);
        EvalCtx ctx = freshCtx();
        EvalCtx::Uv uvs[16] = {};
        uvs[0] = {0.25f, 0.5f};
        ctx.uvs = uvs;
        ctx.uvCount = 16;
        if (r.projectionNumber == 0) {
            EXPECT_EQ(real(n, "outRInv", &ctx), 0.75);
            EXPECT_EQ(real(n, "outAInv", &ctx), 0.0);
            EXPECT_EQ(real(n, "outB", &ctx), 0.0);
        }
    }
}

// Slots of the value types the texture kinds bind: each binds its own type, caches the stored
// value and refuses another type by the input's path and type.
TEST(TextureFrame, SlotsOfEveryBoundValueType)
{
    Kit kit;
    Node n = kit.make("checker", "c");
    n.createInput(String("colour"), AttrType::Rgba).set(hv::math::Rgbad {0.1, 0.2, 0.3, 0.4});
    n.createInput(String("frame"), AttrType::Mat3).set(hv::math::Mat3d {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    n.createInput(String("point"), AttrType::Pos3).set(hv::math::Pos3d {{1, -2, 3}});
    n.createInput(String("spot"), AttrType::Pos2).set(hv::math::Pos2d {{0.5, -0.5}});
    n.createInput(String("turn"), AttrType::Quat).set(hv::math::Quatd {0, 0, 1, 0});
    n.createInput(String("bytes"), AttrType::Buffer);
    NodeInputSlot<hv::math::Rgbad> colour {"colour"};
    NodeInputSlot<hv::math::Mat3d> frame {"frame"};
    NodeInputSlot<hv::math::Pos3d> point {"point"};
    NodeInputSlot<hv::math::Pos2d> spot {"spot"};
    NodeInputSlot<hv::math::Quatd> turn {"turn"};
    NodeInputSlot<hv::BufRef> bytes {"bytes"};
    ASSERT_TRUE(colour.init(n.impl()) && frame.init(n.impl()) && point.init(n.impl()) && spot.init(n.impl())
        && turn.init(n.impl()) && bytes.init(n.impl()));
    ASSERT_TRUE(colour.prep() && frame.prep() && point.prep() && spot.prep() && turn.prep());
    EXPECT_EQ(colour.eval(nullptr).b, 0.3);
    EXPECT_EQ(frame.eval(nullptr).m[7], 8);
    EXPECT_EQ(point.eval(nullptr).c[1], -2);
    EXPECT_EQ(spot.eval(nullptr).c[0], 0.5);
    EXPECT_EQ(turn.eval(nullptr).z, 1);
    NodeInputSlot<hv::math::Mat4d> wrong {"frame"};
    LogLines log;
    EXPECT_FALSE(wrong.init(n.impl()));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {"Wrong type for 'c.frame': Mat3.", "nodeInit() failed for frame"}));
}

} // namespace
