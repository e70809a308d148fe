// The frame every node kind of the core library follows: Init binds the slots with exact
// messages, Prep caches constant inputs, Eval answers only the requested output of its own node,
// and the library's hooks configure the shared image cache once.
#include <gtest/gtest.h>

#include <OpenImageIO/imagecache.h>

#include "didod_sdk/graph/NodeSlots.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"

extern "C" int libInit();
extern "C" int libFree();
extern "C" int didodCoreNodesLinked();

namespace {

using namespace kindtest;
using defstest::LogLines;
using hv::didod_sdk::NodeInputSlot;

struct Frame : ::testing::Test {
    Kit kit;
    InitProc scalarOpInit = proc<InitProc>("scalarOpInit");
    PrepProc scalarOpPrep = proc<PrepProc>("scalarOpPrep");
    EvalProc scalarOpEval = proc<EvalProc>("scalarOpEval");
    InitProc scalarOpFree = proc<InitProc>("scalarOpFree");
    InitProc vectorOpInit = proc<InitProc>("vectorOpInit");
    InitProc vectorOpFree = proc<InitProc>("vectorOpFree");
};

TEST_F(Frame, InitOnANodeThatLacksAnInputNamesTheSlotAndKeepsTheBlockForFree)
{
    Node other = kit.make("compare", "cmp");
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(scalarOpInit(other.impl(), &data));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            "Input 'valueA' not found on node 'cmp'.", "nodeInit() failed for valueA"}));
    ASSERT_NE(data, nullptr);
    // Prep after the failed Init stops at the first slot that stayed unresolved.
    log.clear();
    EXPECT_FALSE(scalarOpPrep(other.impl(), data));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            "Cannot prep 'valueA' due to null input.", "nodePrep() failed for valueA"}));
    EXPECT_TRUE(scalarOpFree(other.impl(), &data));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(scalarOpFree(other.impl(), &data));
}

TEST_F(Frame, InitOnAnInputOfTheWrongTypeNamesItsPath)
{
    Node op = kit.make("scalarOp", "op");
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(vectorOpInit(op.impl(), &data));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {"Wrong type for 'op.valueA': Real.", "nodeInit() failed for valueA"}));
    vectorOpFree(op.impl(), &data);
}

TEST_F(Frame, InitOnANodeThatLacksAnOutputNamesTheOutput)
{
    Node op = kit.make("scalarOp", "op");
    ASSERT_TRUE(op.removeOutput(String("outValue")));
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(scalarOpInit(op.impl(), &data));
    EXPECT_TRUE(log.contains("Output 'outValue' not found on node 'op'."));
    EXPECT_EQ(log.lines().back(), "nodeInit() failed for outValue");
    scalarOpFree(op.impl(), &data);
}

TEST_F(Frame, NullArgumentsAreRefusedWithTheirMessages)
{
    void* data = nullptr;
    LogLines log;
    EXPECT_FALSE(scalarOpInit(nullptr, &data));
    EXPECT_EQ(data, nullptr);
    Node op = kit.make("scalarOp");
    EXPECT_FALSE(scalarOpPrep(nullptr, op.data()));
    EXPECT_FALSE(scalarOpPrep(op.impl(), nullptr));
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {"Null node passed to initNodeInfo.", "Null node passed to getNodeInfo.",
            "Null data passed to getNodeInfo."}));
}

TEST_F(Frame, InitTwiceRebindsTheSameBlock)
{
    Node op = kit.make("scalarOp");
    void* data = op.data();
    ASSERT_NE(data, nullptr);
    void* again = data;
    EXPECT_TRUE(scalarOpInit(op.impl(), &again));
    EXPECT_EQ(again, data);
}

TEST_F(Frame, AnUnconnectedInputIsConstantUntilTheNextPrep)
{
    Node op = kit.make("scalarOp");
    op.input(String("valueA")).set(2.0);
    op.input(String("valueB")).set(3.0);
    ASSERT_TRUE(op.nodePrep());
    EXPECT_EQ(real(op, "outValue"), 5.0);
    op.input(String("valueA")).set(10.0);
    EXPECT_EQ(real(op, "outValue"), 5.0);
    ASSERT_TRUE(op.nodePrep());
    EXPECT_EQ(real(op, "outValue"), 13.0);
}

TEST_F(Frame, AnUnconnectedUvCoordIsEvaluatedWithTheContextEveryTime)
{
    Node t = kit.make("texform");
    ASSERT_TRUE(t.nodePrep());
    EvalCtx ctx = freshCtx();
    EvalCtx::Uv uvs[16] = {};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    for (float u : {0.25f, 0.5f}) {
        uvs[0] = {u, 0.125f};
        EXPECT_EQ(real(t, "outU", &ctx), u);
    }
}

TEST_F(Frame, AnEvalForAnotherNodesOutputAnswersNothing)
{
    Node op = kit.make("scalarOp");
    Node other = kit.make("scalarOp");
    ASSERT_TRUE(op.nodePrep());
    EvalCtx ctx = freshCtx();
    ctx.nodeData = op.data();
    ctx.output = other.output(String("outValue")).impl();
    double result = 7.0;
    EXPECT_FALSE(scalarOpEval(&ctx, &result));
    EXPECT_EQ(result, 7.0);
    ctx.output = op.output(String("outValue")).impl();
    EXPECT_TRUE(scalarOpEval(&ctx, &result));
    EXPECT_FALSE(scalarOpEval(&ctx, nullptr));
    EXPECT_FALSE(scalarOpEval(nullptr, &result));
    ctx.nodeData = nullptr;
    EXPECT_FALSE(scalarOpEval(&ctx, &result));
}

TEST(LibraryHooks, TheSharedImageCacheIsConfiguredOnceAndTheMarkerAnswersOne)
{
    const hv::didod_sdk::Scene scene = coreonly::coreScene(); // loading the library calls libInit
    OIIO::ImageCache* cache = OIIO::ImageCache::create(true);
    int memory = 0, errors = 0;
    ASSERT_TRUE(cache->getattribute("max_memory_MB", memory));
    ASSERT_TRUE(cache->getattribute("max_errors_per_file", errors));
    EXPECT_EQ(memory, 4096);
    EXPECT_EQ(errors, 1);
    cache->attribute("max_memory_MB", 2048);
    EXPECT_EQ(libInit(), 0);
    cache->getattribute("max_memory_MB", memory);
    EXPECT_EQ(memory, 2048);
    cache->attribute("max_memory_MB", 4096);
    EXPECT_EQ(libFree(), 0);
    EXPECT_EQ(didodCoreNodesLinked(), 1);
}

// Every callback and provider of this share of the library is exported under its own name.
TEST(LibraryExports, EveryCallbackIsFoundByName)
{
    std::vector<std::string> names = {"didodCoreNodesLinked", "libInit", "libFree", "ocioDisplayChanged",
        "ocioDisplay_colorSpace_enumValues", "settings_colorSpace_enumValues",
        "renderPass_colorSpace_enumValues", "fileTexture_colorSpace_enumValues",
        "optional_colorSpace_enumValues", "city_enumValues", "referenceInit", "referencePrep",
        "referenceFree", "cameraChanged", "locationChanged", "solarContextChanged", "skyDomeChanged"};
    for (const char* kind : {"defaultUVs", "namedUV", "impactInfo", "scalarOp", "vectorOp", "compare",
             "scalarToVector", "vectorToScalar", "invert", "texture", "texform", "mayaTexform", "number",
             "percent", "string", "dir", "path", "randomNumber", "decimalTime", "location", "solarContext"})
        for (const char* callback : {"Init", "Prep", "Eval", "Free"})
            names.push_back(std::string(kind) + callback);
    for (const std::string& name : names) EXPECT_NE(::dlsym(RTLD_DEFAULT, name.c_str()), nullptr) << name;
}

} // namespace
