// The input and output handles through the attribute and graph implementations.
#include <gtest/gtest.h>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Node.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;

struct Fixture {
    didod_test::LogRecorder log; // first: the recorder replays start-up lines
    Scene scene;
    Fixture() { scenekit::defineCoreKinds(static_cast<impl::Scene*>(scene.impl())); }
    Node make(const char* type, const char* name)
    {
        return scene.createNode(String(type), String(name), String());
    }
};

TEST(HandleInput, ValuesAreReadAndWrittenThroughTheHandle)
{
    Fixture f;
    Node mat = f.make("material", "m");
    Input rough = mat.input(String("roughness"));
    EXPECT_TRUE(rough.setReal(2.5));
    rough = 0.75;
    EXPECT_EQ(rough.asReal(false, nullptr), 0.75);
    EXPECT_TRUE(mat.input(String("roughness")) == rough);
    Input color = mat.input(String("color"));
    EXPECT_TRUE(color.set(hv::math::Rgbad {0.1, 0.2, 0.3, 1.0}));
    EXPECT_EQ(color.asRgba(false, nullptr).g, 0.2);
    EXPECT_EQ(rough.typeString(), "Real");
    EXPECT_FALSE(rough.set(Input()));

    Node tex = f.make("texture", "t");
    Input label = tex.input(String("label"));
    EXPECT_TRUE(label.setString(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(label.asString(false, nullptr).isEmpty());
    label = "gloss";
    EXPECT_EQ(label.asString(false, nullptr), "gloss");
    EXPECT_EQ(label.node().id(), "t");

    // A failed read answers its failure value.
    f.log.clear();
    Input layer = mat.input(String("layer"));
    const hv::math::Rgbad none = layer.asRgba(false, nullptr);
    EXPECT_EQ(none.a, 1.0);
    EXPECT_EQ(none.r, 0.0);
}

TEST(HandleInput, AttributeSettingsWithoutInformationAnswerTheirDefaults)
{
    Fixture f;
    Node mat = f.make("material", "m");
    Input ev = mat.input(String("ev"));
    Input adhoc = mat.input(String("fresh"));
    ASSERT_FALSE(adhoc.isNullHandle());
    if (!adhoc.impl()->attrInfo()) {
        EXPECT_EQ(adhoc.precision(), 3u);
        EXPECT_FALSE(adhoc.setPrecision(5));
        EXPECT_EQ(adhoc.step(), 1.0);
        EXPECT_TRUE(adhoc.realtime());
        EXPECT_TRUE(adhoc.enumItems().empty());
    }
    // setLabel gives an input attribute information of its own.
    EXPECT_TRUE(ev.setLabel(String("Exposure"), String("auto")));
    ASSERT_NE(ev.impl()->attrInfo(), nullptr);
    EXPECT_TRUE(ev.setPrecision(5));
    EXPECT_EQ(ev.precision(), 5u);
    EnumItem low = ev.addEnumItem(1l, String("low"), String("Low light"), String(""));
    EnumItem high = ev.addEnumItem(2l, String("high"), String("Bright"), String("en"));
    ASSERT_FALSE(low.isNullHandle());
    EXPECT_EQ(low.index(), 0);
    EXPECT_EQ(high.intValue(), 2);
    EXPECT_EQ(high.strValue(), "2");
    EXPECT_EQ(low.label(String("en")), "Low");
    EXPECT_EQ(low.help(String("en")), "Low light");
    EnumItemVector items = ev.enumItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1] == high);
    EXPECT_TRUE(ev.findEnumItem(2l) == high);
    EXPECT_TRUE(ev.isEnum());
}

TEST(HandleInput, ArraysGrowAndListTheirElements)
{
    Fixture f;
    Node group = f.make("xform", "g");
    Input steps = group.input(String("steps"));
    EXPECT_TRUE(steps.isArray(AttrType::Null));
    EXPECT_TRUE(steps.isObjectArray());
    Node mesh = f.make("mesh", "m");
    Input children = group.input(String("children"));
    Input first = children.appendElement();
    ASSERT_FALSE(first.isNullHandle());
    EXPECT_EQ(first.name(), "[0]");
    EXPECT_TRUE(first.setNode(mesh));
    Input second = children.appendElement();
    EXPECT_EQ(second.name(), "[1]");
    InputVector elements = children.inputs();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_TRUE(elements[0] == first);
    EXPECT_TRUE(children.containsElement(second));
    EXPECT_TRUE(first.asNode(false, nullptr) == mesh);
    EXPECT_TRUE(first.parent() == children);
    EXPECT_TRUE(group.input(String("visibility")).inputs().empty());
}

TEST(HandleInput, ConnectionsThroughInputAndOutputHandles)
{
    Fixture f;
    Node tex = f.make("texture", "t");
    Node mat = f.make("material", "m");
    Output outColor = tex.output(String("outColor"));
    Input color = mat.input(String("color"));
    EXPECT_TRUE(color.canConnect(outColor));
    EXPECT_TRUE(color.connect(outColor));
    EXPECT_TRUE(color.connect(outColor)) << "the output it has already";
    EXPECT_TRUE(color.output() == outColor);
    EXPECT_TRUE(outColor.connectedTo(color));
    InputVector fed = outColor.inputs();
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_TRUE(fed[0] == color);

    f.log.clear();
    Output own = mat.output(String("outColor"));
    EXPECT_FALSE(color.connect(own)) << "an output of the input's own node";
    // Refused like a longer cycle, with its message.
    EXPECT_EQ(f.log.count(), 1u);

    EXPECT_TRUE(color.connect(Output()));
    EXPECT_FALSE(color.connected());
    color |= outColor;
    EXPECT_TRUE(color.connected());
    outColor -= color;
    EXPECT_FALSE(color.connected());
    EXPECT_TRUE(outColor += color);
    EXPECT_EQ(outColor.hash(hv::StringVector {"outColor"}), 0u);
    EXPECT_NE(outColor.hash(hv::StringVector()), 0u);
    EXPECT_TRUE(outColor.input(outColor.inputCount()).isNullHandle());
    EXPECT_TRUE(outColor.node() == tex);
    EXPECT_EQ(outColor.index(), 0u);
}

} // namespace

// ---- Sampling an output through a node kind found by name ---------------------------------

namespace {
hv::math::Vec3d g_vec3 {{0.5, 0.25, 1.0}};
hv::math::Rgbad g_rgba {2.0, 2.0, 2.0, 2.0};
} // namespace

extern "C" bool hsampleInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool hsampleFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool hsampleEval(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    const hv::String name = ctx->output->name();
    if (name == "outVec")
        *static_cast<hv::math::Vec3d*>(result) = g_vec3;
    else if (name == "outRgba")
        *static_cast<hv::math::Rgbad*>(result) = g_rgba;
    else if (name == "outUv" && ctx->uvs)
        *static_cast<hv::math::Vec2d*>(result) = hv::math::Vec2d {{ctx->uvs[0].u, ctx->uvs[0].v}};
    else
        return false;
    return true;
}

namespace {

// A node of kind "hsample" bound to the callbacks above through a library of the program.
struct SampleNode {
    impl::LibInfo* lib = hv::newCounted<impl::LibInfo>();
    impl::Node* node = hv::newCounted<impl::Node>(nullptr, String("hsample"), String("s"));
    SampleNode()
    {
        const auto& text = coreQndText();
        lib->loadLibrary(
            String("didod_nodes.qnd"), String(reinterpret_cast<const char*>(text.data), text.size));
        lib->resolveNodeProcs(String("hsample"));
        node->bindNodeProcs(lib);
        node->createOutput(String("outVec"), AttrType::Vec3);
        node->createOutput(String("outRgba"), AttrType::Rgba);
        node->createOutput(String("outUv"), AttrType::Vec2);
        node->createOutput(String("outReal"), AttrType::Real);
    }
    ~SampleNode()
    {
        node->decRef();
        lib->decRef();
    }
    Output out(const char* name) { return Node(node).output(String(name)); }
};

TEST(HandleOutput, SampleReadsTheOutputAsAColour)
{
    didod_test::LogRecorder log;
    SampleNode s;
    ASSERT_TRUE(s.node->hasNodeEval());
    const hv::math::Vec2d uv {{0.25, 0.75}};

    hv::math::Rgbad c = s.out("outReal").sample(uv);
    EXPECT_EQ(c.r, 0.0);
    EXPECT_EQ(c.a, 1.0);

    g_vec3 = {{0.5, 0.25, 1.0}};
    c = s.out("outVec").sample(uv);
    EXPECT_EQ(c.r, 0.5);
    EXPECT_EQ(c.g, 0.25);
    EXPECT_EQ(c.b, 1.0);
    EXPECT_EQ(c.a, 1.0);

    // 8-bit values are scaled to 0..1; alpha is never scaled.
    g_vec3 = {{255.0, 128.0, 0.0}};
    c = s.out("outVec").sample(uv);
    EXPECT_DOUBLE_EQ(c.r, 1.0);
    EXPECT_DOUBLE_EQ(c.g, 128.0 / 255.0);
    EXPECT_EQ(c.b, 0.0);
    EXPECT_EQ(c.a, 1.0);

    // A real colour keeps its high dynamic range.
    c = s.out("outRgba").sample(uv);
    EXPECT_EQ(c.r, 2.0);
    EXPECT_EQ(c.a, 2.0);

    // The texture coordinate reaches the evaluation.
    c = s.out("outUv").sample(uv);
    EXPECT_EQ(c.r, 0.25);
    EXPECT_EQ(c.g, 0.75);
    EXPECT_EQ(c.b, 0.0);
}

} // namespace
