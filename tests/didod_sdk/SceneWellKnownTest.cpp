#include "hv_core/os/System.h"
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;
using hv::didod_sdk::interfaces::INodeIterator;

namespace {

std::vector<INode*> list(INodeIterator* it)
{
    std::vector<INode*> out;
    for (INode* n = it->first(); n; n = it->next()) out.push_back(n);
    it->decRef();
    return out;
}

} // namespace

TEST(SceneWellKnown, SceneWithoutStateAnswersDefaultsAndCreatesNothing)
{
    SceneRef s;
    defineCoreKinds(s.get());
    EXPECT_EQ(s->world(false), nullptr);
    EXPECT_EQ(s->settings(false), nullptr);
    EXPECT_EQ(s->camera(), nullptr);
    EXPECT_STREQ(s->ocioConfig().buf(), "OCIO");
    EXPECT_STREQ(s->colorSpace().buf(), "sRGB");
    const hv::math::Mat4d axis = s->axisSystem();
    EXPECT_EQ(axis.m[0], 1.0);
    EXPECT_EQ(axis.m[5], 1.0);
    EXPECT_EQ(s->scale()[0], 1.0);
    EXPECT_EQ(s->nodeCount(), 0u);
    EXPECT_EQ(s->paths(hv::String(), false), nullptr);
    EXPECT_EQ(list(s->stateDependencies(hv::StringVector(), false)).size(), 0u);
}

TEST(SceneWellKnown, StateWorldAndSettingsAreCreatedOnceOnRequest)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* other = s->createNode("camera", "world", "");
    INode* state = s->state(true);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(s->state(true), state);
    INode* world = s->world(true);
    ASSERT_NE(world, nullptr);
    EXPECT_NE(world, other);
    EXPECT_STREQ(world->name().buf(), "world0");
    EXPECT_EQ(s->world(true), world);
    INode* settings = s->settings(true);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isTypeOf("settings"));
    const unsigned long count = s->nodeCount();
    s->world(true);
    s->settings(true);
    EXPECT_EQ(s->nodeCount(), count);
    // The dependencies of the state, then the global node, then the state itself.
    const std::vector<INode*> deps = list(s->stateDependencies(hv::StringVector(), false));
    ASSERT_GE(deps.size(), 4u);
    EXPECT_EQ(deps[deps.size() - 2], s->global(false));
    EXPECT_EQ(deps.back(), state);
}

TEST(SceneWellKnown, CurrentStateIndexIsBounded)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* state = s->state(true);
    ASSERT_NE(state, nullptr);
    INode* global = s->global(false);
    in(global, "currentState")->setUInt(2);
    EXPECT_EQ(s->state(false), nullptr);
    EXPECT_EQ(in(global, "states")->inputCount(), 3u);
    in(global, "currentState")->setUInt(~0ul);
    EXPECT_EQ(s->state(true), nullptr);
    in(global, "currentState")->setUInt(1ul << 40);
    EXPECT_EQ(s->state(false), nullptr);
    EXPECT_EQ(in(global, "states")->inputCount(), 3u);
    in(global, "currentState")->setUInt(0);
    EXPECT_EQ(s->state(false), state);
}

TEST(SceneWellKnown, SettingsNodesAreTypedAndPassesListedOnce)
{
    SceneRef s;
    defineCoreKinds(s.get());
    Stage st = makeStage(s.get());
    INode* notCamera = s->createNode("texture", "t", "");
    in(st.settings, "camera")->setNode(notCamera);
    EXPECT_EQ(s->camera(), nullptr);
    INode* cam = s->createNode("camera", "cam", "");
    in(st.settings, "camera")->setNode(cam);
    EXPECT_EQ(s->camera(), cam);

    INode* beauty = s->createNode("beautyPass", "beauty", "");
    INode* albedo = s->createNode("albedoPass", "albedo", "");
    INode* beauty2 = s->createNode("beautyPass", "beauty2", "");
    in(st.settings, "beautyPass")->setNode(beauty);
    addChild(st.settings, albedo, "extraPasses");
    addChild(st.settings, beauty2, "extraPasses");
    EXPECT_EQ(list(s->beautyPasses()), (std::vector<INode*> {beauty, beauty2}));
    EXPECT_EQ(list(s->allPasses()), (std::vector<INode*> {beauty, albedo, beauty2}));
    addChild(st.settings, beauty, "extraPasses");
    EXPECT_EQ(list(s->beautyPasses()), (std::vector<INode*> {beauty2, beauty}));
    EXPECT_EQ(list(s->extraPasses()).size(), 3u);
}

TEST(SceneWellKnown, ThreadCountsFollowTheProcessorCount)
{
    SceneRef s;
    defineCoreKinds(s.get());
    Stage st = makeStage(s.get());
    const long cpus = std::max(1l, static_cast<long>(hv::os::numLogicalProcessors()));
    struct Case {
        long threads;
        long expected;
    };
    const Case cases[] = {{0, cpus}, {3, 3}, {-1, std::max(1l, cpus - 1)}, {-cpus, 1}, {-1000, 1}};
    for (const Case& c : cases) {
        in(st.settings, "threads")->setInt(c.threads);
        EXPECT_EQ(s->numThreads(false), c.expected) << c.threads;
    }
    in(st.settings, "iprThreads")->setInt(2);
    EXPECT_EQ(s->numThreads(true), 2);
}

TEST(SceneWellKnown, ProtectedNodesCannotBeRemoved)
{
    SceneRef s;
    defineCoreKinds(s.get());
    Stage st = makeStage(s.get());
    INode* cam = s->createNode("camera", "cam", "");
    INode* lens = s->createNode("texture", "lens", "");
    in(st.settings, "camera")->setNode(cam);
    in(cam, "lens")->setNode(lens);
    for (INode* keep : {st.global, st.state, st.world, st.settings, cam, lens})
        EXPECT_FALSE(s->removeNode(keep)) << keep->name().buf();
    in(cam, "lens")->setNode(nullptr);
    EXPECT_TRUE(s->removeNode(lens));
    EXPECT_FALSE(s->removeNode(hv::String("nothing")));
}

TEST(SceneWellKnown, RemovalDetachesTheNodeEverywhere)
{
    SceneRef s;
    defineCoreKinds(s.get());
    Stage st = makeStage(s.get());
    INode* tex = s->createNode("texture", "tex", "");
    std::vector<INode*> mats;
    for (const char* name : {"m1", "m2", "m3"}) {
        INode* m = s->createNode("material", name, "");
        ASSERT_TRUE(out(tex, "outColor")->connect(in(m, "color")));
        in(m, "layer")->setNode(tex);
        mats.push_back(m);
    }
    addChild(st.world, tex);
    s->enableUndo();
    ASSERT_TRUE(s->removeNode(tex));
    for (INode* m : mats) {
        EXPECT_FALSE(in(m, "color")->connected());
        EXPECT_EQ(hv::didod_sdk::impl::storedNode(in(m, "layer")), nullptr);
    }
    EXPECT_EQ(s->findNode("tex"), nullptr);
    ASSERT_STREQ(s->undoList()[0].buf(), "Restore texture 'tex'");
    EXPECT_EQ(s->restoreNode("tex"), tex);
    EXPECT_STREQ(s->undoList()[0].buf(), "Remove texture 'tex'");
}

TEST(SceneWellKnown, RemovingNodesThatHoldEachOtherEndsWithACycleMessage)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* a = s->createNode("material", "a", "");
    INode* b = s->createNode("material", "b", "");
    in(a, "layer")->setNode(b);
    forceNodeValue(in(b, "layer"), a); // past the assignment's cycle check
    s->enableUndo();
    hv::StringVector names {"a", "b", "world"};
    EXPECT_EQ(s->removeNodes(names).size(), 2u);
    EXPECT_EQ(s->nodeCount(), 0u);
    EXPECT_STREQ(s->undoList()[0].buf(), "Restore 2 nodes");
    EXPECT_EQ(s->removeNodes(hv::StringVector()).size(), 0u);
}

TEST(SceneWellKnown, ClearingKeepsReferencedNodesOrEmptiesTheScene)
{
    SceneRef s;
    defineCoreKinds(s.get());
    Stage st = makeStage(s.get());
    INode* used = s->createNode("mesh", "used", "");
    addChild(st.world, used);
    s->createNode("texture", "loose", "");
    INode* keptMat = s->createNode("material", "keptMat", "");
    INode* keptTex = s->createNode("texture", "keptTex", "");
    in(keptMat, "layer")->setNode(keptTex);
    EXPECT_EQ(list(s->unreferencedNodes(hv::StringVector())).size(), 3u);
    hv::StringVector keep {"material"};
    EXPECT_EQ(s->clearNodes(true, keep), 1u);
    EXPECT_EQ(s->findNode("loose"), nullptr);
    EXPECT_NE(s->findNode("keptTex"), nullptr);
    EXPECT_EQ(s->clearNodes(true, keep), 0u);
    const unsigned long n = s->nodeCount();
    EXPECT_EQ(s->clearNodes(false, hv::StringVector()), n);
    EXPECT_EQ(s->nodeCount(), 0u);
    EXPECT_FALSE(s->canUndo());
}

// The global node is the one named "global", else the first of its kind; the answer follows every
// creation, rename and clearing. The names' stamp moves with each binding, its unbinding form only
// when a name is taken from its node.
TEST(SceneWellKnown, TheGlobalNodeAndTheNamesStampFollowTheNodeList)
{
    SceneRef s;
    defineCoreKinds(s.get());
    EXPECT_EQ(s->global(false), nullptr);
    unsigned long any = s->nodeNamesStamp(false), unbound = s->nodeNamesStamp(true);
    auto moved = [&](bool anyChange, bool unbinding) {
        const unsigned long a = s->nodeNamesStamp(false), u = s->nodeNamesStamp(true);
        EXPECT_EQ(a != any, anyChange);
        EXPECT_EQ(u != unbound, unbinding);
        any = a;
        unbound = u;
    };

    INode* first = s->createNode("global", "g1", "");
    moved(true, false);
    EXPECT_EQ(s->global(false), first);
    INode* named = s->createNode("camera", "cam", "");
    s->createNode("global", "g2", "");
    EXPECT_EQ(s->global(false), first);
    ASSERT_TRUE(s->renameNode(named, "global"));
    moved(true, true);
    EXPECT_EQ(s->global(false), named);
    ASSERT_TRUE(s->renameNode(named, "cam"));
    EXPECT_EQ(s->global(false), first);
    ASSERT_TRUE(s->removeNode(named));
    moved(true, true);
    EXPECT_EQ(s->global(false), first);
    s->clearNodes(false, hv::StringVector());
    moved(true, true);
    EXPECT_EQ(s->global(false), nullptr);
    EXPECT_NE(s->global(true), nullptr);
    EXPECT_EQ(s->global(false), s->global(true));
}
