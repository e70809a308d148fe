// The preprocessing pass of the scene update and the driver's modifier pass, with node kinds of
// the test's own whose Prep and Modify callbacks record what they were asked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "didod/core/scene/Scene.h"
#include "didod/core/update/Preprocess.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/ModifyFlags.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/scene/Scene.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/UpdateSceneKit.h"

namespace {
std::vector<std::string>& calls()
{
    static std::vector<std::string> list;
    return list;
}
} // namespace

// Init and Free do nothing (a kind binds its callbacks only with both); Prep records the node's name and fails for names starting with "bad"; Modify records the name
// and sets the bits of the node's "bits" input.
#define UPDTEST_INIT_FREE(kind)                                                                              \
    extern "C" bool kind##Init(hv::didod_sdk::interfaces::INode*, void** data)                               \
    {                                                                                                        \
        *data = nullptr;                                                                                     \
        return true;                                                                                         \
    }                                                                                                        \
    extern "C" bool kind##Free(hv::didod_sdk::interfaces::INode*, void** data)                               \
    {                                                                                                        \
        *data = nullptr;                                                                                     \
        return true;                                                                                         \
    }
UPDTEST_INIT_FREE(updtestPrep)
UPDTEST_INIT_FREE(updtestSmart)
UPDTEST_INIT_FREE(updtestMod)
#undef UPDTEST_INIT_FREE

extern "C" bool updtestPrepPrep(hv::didod_sdk::interfaces::INode* node, void*)
{
    const std::string name = node->name().buf();
    calls().push_back(name);
    return name.rfind("bad", 0) != 0;
}
extern "C" bool updtestSmartPrep(hv::didod_sdk::interfaces::INode* node, void*)
{
    calls().push_back(node->name().buf());
    return true;
}
extern "C" bool updtestModModify(hv::didod_sdk::interfaces::INode* node,
    hv::didod_sdk::interfaces::ModifyFlags* flags, hv::didod_sdk::interfaces::INode*)
{
    calls().push_back(node->name().buf());
    flags->bits
        |= static_cast<uint32_t>(hv::didod_sdk::Node(node)[hv::String("bits")].asUInt(false, nullptr));
    return true;
}

namespace {

using namespace hv::didod;
using updatekit::World;
namespace sdk = hv::didod_sdk;
using hv::String;

const char* kKinds = R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
    "updtestPrep": {},
    "updtestSmart": {"bases": ["smart"]},
    "updtestMod": {"bases": ["modifier"], "inputs": {"bits": {"type": "uint", "value": 0}}}})";

// A scene of the core kinds and the test kinds, their callbacks bound.
void defineTestKinds(World& w)
{
    ASSERT_TRUE(w.s.parseDefs(String(kKinds)));
    const sdk::LibInfo core = w.s.libInfo(String("didod_nodes.qnd"));
    ASSERT_FALSE(core.isNullHandle());
    auto* lib = static_cast<sdk::impl::LibInfo*>(core.impl());
    for (const char* kind : {"updtestPrep", "updtestSmart", "updtestMod"})
        ASSERT_TRUE(lib->resolveNodeProcs(String(kind)));
    calls().clear();
}

// Binds a node of a test kind to its callbacks.
sdk::Node bound(World& w, const char* kind, const char* name)
{
    sdk::Node n = w.make(kind, name);
    static_cast<sdk::impl::Node*>(n.impl())->bindNodeProcs(
        static_cast<sdk::impl::LibInfo*>(w.s.libInfo(String("didod_nodes.qnd")).impl()));
    return n;
}

TEST(Preprocess, NothingToDoAnswersAtOnce)
{
    sdk::Scene bare; // no definitions, no world: nothing the state depends on
    UpdateFlags flags;
    EXPECT_TRUE(sdk::preprocessScene(bare, flags, sdk::PathVector()));
    const UpdateFlags none;
    EXPECT_EQ(std::memcmp(&flags, &none, sizeof flags), 0);
}

TEST(Preprocess, ChangedLeavesAreCollectedOnceInPathOrder)
{
    World w;
    const sdk::Node a = w.mesh("a"), b = w.make("sphere", "b");
    w.place(a);
    w.place(b);
    w.place(a);
    const sdk::PathVector paths = w.paths();
    ASSERT_EQ(paths.size(), 3u);
    const sdk::NodeVector leaves = sdk::collectChangedLeaves(paths);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0], a);
    EXPECT_EQ(leaves[1], b);
}

TEST(Preprocess, MeshPassWorkersClaimsAndAFailureStopsTheClaims)
{
    World w;
    sdk::NodeVector one;
    one.push_back(w.mesh("solo"));
    sdk::MeshPassStats stats;
    EXPECT_TRUE(sdk::runMeshPass(
        one, [](const sdk::Node&) { return true; }, &stats));
    EXPECT_EQ(stats.workers, 1u) << "one worker for one mesh";
    EXPECT_EQ(stats.processed, 1u);
    EXPECT_EQ(stats.claims, 2u) << "the mesh, then the end";

    EXPECT_TRUE(sdk::runMeshPass(
        sdk::NodeVector(), [](const sdk::Node&) { return true; }, &stats));
    EXPECT_GE(stats.workers, 1u);
    EXPECT_EQ(stats.claims, stats.workers) << "each worker finds nothing to claim";

    sdk::NodeVector many;
    for (int i = 0; i < 64; ++i) many.push_back(i % 4 == 3 ? w.make("sphere") : w.mesh(""));
    std::atomic<int> seen {0};
    EXPECT_TRUE(sdk::runMeshPass(
        many, [&](const sdk::Node&) { return ++seen, true; }, &stats));
    EXPECT_EQ(stats.processed, 48u) << "non-mesh nodes are skipped";
    EXPECT_EQ(seen.load(), 48);
    EXPECT_EQ(stats.claims, 64u + stats.workers);

    EXPECT_FALSE(sdk::runMeshPass(
        many, [](const sdk::Node&) { return false; }, &stats));
    EXPECT_LE(stats.processed, stats.workers) << "no worker claims after a failure";
    EXPECT_LT(stats.processed, 48u);
}

TEST(Preprocess, PrepWalkSkipsSmartAndReferenceStopsAtTheFirstFailure)
{
    World w;
    defineTestKinds(w);
    const sdk::Node one = bound(w, "updtestPrep", "one");
    const sdk::Node smart = bound(w, "updtestSmart", "smarty");
    const sdk::Node bad = bound(w, "updtestPrep", "bad");
    const sdk::Node after = bound(w, "updtestPrep", "after");
    ASSERT_TRUE(one.hasNodePrep());
    sdk::NodeVector list;
    for (const sdk::Node& n : {one, smart, one, bad, after}) list.push_back(n);
    LogCapture log;
    EXPECT_FALSE(sdk::prepareNodes(list));
    EXPECT_EQ(calls(), (std::vector<std::string> {"one", "one", "bad"})) << "smart skipped, doubled twice";
    int lines = 0;
    for (const std::string& l : log.lines())
        lines += l.find("nodePrep() failed for updtestPrep node 'bad'.") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST(Preprocess, ModifiersRunByPriorityAndTheirMaskSetsFlags)
{
    World w;
    w.camera();
    defineTestKinds(w);
    const sdk::Node low = bound(w, "updtestMod", "low");
    const sdk::Node high = bound(w, "updtestMod", "high");
    high[String("priority")].set(5l);
    high[String("bits")].set(static_cast<unsigned long>(1u << 12));
    UpdateFlags flags;
    flags.modifiers = true;
    ASSERT_TRUE(w.render.updateFromSdk(flags, false));
    ASSERT_GE(calls().size(), 2u);
    EXPECT_EQ(calls()[0], "high");
    EXPECT_EQ(calls()[1], "low");
    EXPECT_TRUE(flags.modifiers) << "bit 12 keeps modifiers set";
    EXPECT_FALSE(flags.geometry);
    // A mask naming materials sets that flag.
    calls().clear();
    low[String("bits")].set(static_cast<unsigned long>(1u << 1));
    UpdateFlags again;
    again.modifiers = true;
    ASSERT_TRUE(w.render.updateFromSdk(again, false));
    EXPECT_TRUE(again.materials);
}

} // namespace
