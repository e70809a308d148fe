// The coordinate context kinds and the helpers the kinds share.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include "didod_nodes/shared/NodeHelpers.h"
#include "hv_core/log/LogProgress.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

using namespace kindtest;
using hv::didod_sdk::NamedUVNodeInfo;

struct Context {
    Kit kit;
    EvalCtx ctx = freshCtx();
    EvalCtx::Uv uvs[16] = {};
    Context()
    {
        for (int i = 0; i < 16; ++i) uvs[i] = {0.0625f * i, 1 - 0.0625f * i};
        ctx.uvs = uvs;
        ctx.uvCount = 16;
    }
};

TEST(ContextNodes, DefaultUVsAnswerTheirChannel)
{
    Context c;
    Node n = c.kit.make("defaultUVs");
    ASSERT_TRUE(n.nodePrep());
    c.uvs[3] = {0.25f, 0.75f};
    const auto uv = n.output(String("uv3")).asVec2(&c.ctx);
    EXPECT_EQ(uv.c[0], 0.25);
    EXPECT_EQ(uv.c[1], 0.75);
    EXPECT_EQ(n.output(String("uv15")).asVec2(&c.ctx).c[0], 0.9375);
    c.ctx.uvs = nullptr;
    const auto none = n.output(String("uv3")).asVec2(&c.ctx);
    EXPECT_EQ(none.c[0], 0.0);
    EXPECT_EQ(none.c[1], 0.0);
}

TEST(ContextNodes, NamedUVFollowsTheChannelOfTheInstancingTransform)
{
    Context c;
    Node n = c.kit.make("namedUV");
    Node xf = c.kit.make("xform");
    Node other = c.kit.make("xform");
    ASSERT_TRUE(n.nodePrep());
    auto* info = static_cast<NamedUVNodeInfo*>(n.data());
    info->channels.set(reinterpret_cast<uintptr_t>(xf.impl()), 2);
    info->channels.set(reinterpret_cast<uintptr_t>(other.impl()), 40);
    const auto eval = [&](INode* parent) {
        c.ctx.parentNode = parent;
        return n.output(String("uv")).asVec2(&c.ctx).c[0];
    };
    EXPECT_EQ(eval(nullptr), 0.0);                    // no transform: channel 0
    EXPECT_EQ(eval(xf.impl()), 0.125);                // recorded: channel 2
    EXPECT_EQ(eval(c.kit.make("xform").impl()), 0.0); // not recorded: channel 0
    EXPECT_EQ(eval(other.impl()), 0.0);               // channel 40 is answered as 0
    // Init again keeps the table.
    void* data = n.data();
    ASSERT_TRUE(proc<InitProc>("namedUVInit")(n.impl(), &data));
    EXPECT_NE(info->channels.find(reinterpret_cast<uintptr_t>(xf.impl())), nullptr);
    // No UVs: (0, 0) and no answer.
    c.ctx.uvs = nullptr;
    c.ctx.nodeData = n.data();
    c.ctx.output = n.output(String("uv")).impl();
    double out[2] = {5, 5};
    EXPECT_FALSE(proc<EvalProc>("namedUVEval")(&c.ctx, out));
    EXPECT_EQ(out[0], 0.0);
}

TEST(ContextNodes, ImpactInfoAnswersTheFrameAndTheBox)
{
    Context c;
    Node n = c.kit.make("impactInfo");
    ASSERT_TRUE(n.nodePrep());
    for (int i = 0; i < 9; ++i) c.ctx.frame.m[i] = 0.5f * i;
    c.ctx.boundsMin = {{-1, -2, -3}};
    c.ctx.boundsMax = {{1, 2, 3.5f}};
    const auto frame = n.output(String("tangentFrame")).asMat3(&c.ctx);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(frame.m[i], 0.5 * i);
    EXPECT_EQ(n.output(String("bboxMin")).asPos3(&c.ctx).c[1], -2.0);
    EXPECT_EQ(n.output(String("bboxMax")).asPos3(&c.ctx).c[2], 3.5);
    // Another output: two zeros, answered.
    c.ctx.nodeData = n.data();
    c.ctx.output = nullptr;
    double out[2] = {5, 5};
    EXPECT_TRUE(proc<EvalProc>("impactInfoEval")(&c.ctx, out));
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
}

TEST(NodeHelpers, TextureOutputsOfOneColour)
{
    Kit kit;
    Node t = kit.make("texform");
    ASSERT_TRUE(t.nodePrep());
    const auto& info = *static_cast<const hv::didod_sdk::TextureNodeInfo*>(t.data());
    const hv::math::Rgbad color {0.2, 0.4, 0.6, 0.8};
    const double third = 0.3333333333333333;
    const std::pair<const char*, double> scalars[] = {{"outAlpha", 0.8}, {"outAlphaInv", 1 - 0.8},
        {"outAverage", (0.4 + 0.2 + 0.6) * third}, {"outAverageInv", (3 - 0.6 - (0.4 + 0.2)) * third},
        {"outMin", 0.2}, {"outMax", 0.6}, {"outR", 0.2}, {"outG", 0.4}, {"outB", 0.6}, {"outA", 0.8},
        {"outRInv", 1 - 0.2}, {"outGInv", 1 - 0.4}, {"outBInv", 1 - 0.6}, {"outAInv", 1 - 0.8}};
    EvalCtx ctx = freshCtx();
    for (const auto& [name, expected] : scalars) {
        ctx.output = t.output(String(name)).impl();
        double out = -1;
        EXPECT_TRUE(hv::didod_sdk::evalTextureOutput(&ctx, &out, info, color)) << name;
        EXPECT_EQ(out, expected) << name;
    }
    ctx.output = t.output(String("outColorInv")).impl();
    double inv[4];
    ASSERT_TRUE(hv::didod_sdk::evalTextureOutput(&ctx, inv, info, color));
    EXPECT_EQ(inv[0], 1 - 0.2);
    EXPECT_EQ(inv[3], 1 - 0.8);
    EXPECT_FALSE(hv::didod_sdk::evalTextureOutput(&ctx, nullptr, info, color));
    ctx.output = t.output(String("outU")).impl();
    double untouched = 9;
    EXPECT_FALSE(hv::didod_sdk::evalTextureOutput(&ctx, &untouched, info, color));
    EXPECT_EQ(untouched, 9.0);
    EXPECT_FALSE(hv::didod_sdk::evalTextureOutput(nullptr, &untouched, info, color));
}

TEST(NodeHelpers, XmlPathsSkipEmptyPartsAndStopAtAMissingOne)
{
    TiXmlDocument doc;
    doc.Parse("<a><b><c>1</c></b><b><d/></b></a>");
    TiXmlNode* c = hv::didod_sdk::findXmlElementByPath(&doc, String("a.b.c"));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->Value(), "c");
    EXPECT_EQ(hv::didod_sdk::findXmlElementByPath(&doc, String("a..b.c")), c);
    EXPECT_EQ(hv::didod_sdk::findXmlElementByPath(&doc, String("a.b.d")), nullptr); // first b only
    EXPECT_EQ(hv::didod_sdk::findXmlElementByPath(&doc, String("A.b")), nullptr);
    EXPECT_EQ(hv::didod_sdk::findXmlElementByPath(&doc, String("")), &doc);
    EXPECT_EQ(hv::didod_sdk::findXmlElementByPath(&doc, String("..")), &doc);
    EXPECT_EQ(hv::didod_sdk::findXmlElementByPath(nullptr, String("a")), nullptr);
}

TEST(NodeHelpers, FindOrCreateNodeKeepsANodeOfAnotherType)
{
    Kit kit;
    Node existing = kit.make("number", "hidden");
    EXPECT_EQ(hv::didod_sdk::findOrCreateNode(kit.scene, String("hidden"), String("string")), existing);
    const Node made = hv::didod_sdk::findOrCreateNode(kit.scene, String("fresh"), String("string"));
    ASSERT_FALSE(made.isNullHandle());
    EXPECT_EQ(made.type(), "string");
    EXPECT_EQ(made.name(), "fresh");
}

TEST(NodeHelpers, ReferenceChainTextAndItsGrowth)
{
    hv::ds::Vector<hv::didod_sdk::ReferencedFile> chain;
    EXPECT_EQ(hv::didod_sdk::referenceChainText(chain), "");
    chain.push_back({true, {}, String("/scenes/a.qsx"), String("a.qsx")});
    EXPECT_EQ(chain.capacity, 2u);
    chain.push_back({true, {}, String("/scenes/b.qsa"), String("b.qsa")});
    EXPECT_EQ(hv::didod_sdk::referenceChainText(chain), "a.qsx -> b.qsa");
    chain.push_back({false, {}, String("/x/c.qsz"), String("c.qsz")});
    EXPECT_EQ(chain.capacity, 4u);
}

TEST(NodeHelpers, ProgressMessagesArePrintedAsData)
{
    defstest::LogLines log;
    hv::didod_sdk::RefProgress progress;
    progress.progress(String("100% of %s read"), 0.5);
    bool found = false;
    for (const std::string& line : log.lines())
        found = found || hv::logProgressText(String(line.c_str())) == "100% of %s read";
    EXPECT_TRUE(found);
}

} // namespace
