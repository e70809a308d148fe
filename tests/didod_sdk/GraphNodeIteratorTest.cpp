#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "hv_core/log/Log.h"
#include "tests/LogCapture.h"

using namespace scenekit;
using hv::didod_sdk::impl::NodeIterator;

namespace {

std::vector<std::string> walk(hv::didod_sdk::interfaces::INodeIterator* it)
{
    std::vector<std::string> out;
    for (INode* n = it->first(); n; n = it->next()) out.push_back(n->name().buf());
    it->decRef();
    return out;
}

} // namespace

TEST(GraphNodeIterator, CursorWalksAndStartsAgainAfterTheEnd)
{
    SceneRef s;
    defineCoreKinds(s.get());
    std::vector<INode*> nodes {s->createNode("texture", "a", ""), s->createNode("texture", "b", ""),
        s->createNode("texture", "c", "")};
    NodeIterator* it = hv::newCounted<NodeIterator>(nodes, false, false);
    EXPECT_EQ(it->next(), nodes[0]);
    EXPECT_EQ(it->next(), nodes[1]);
    EXPECT_EQ(it->next(), nodes[2]);
    EXPECT_EQ(it->next(), nullptr);
    EXPECT_EQ(it->next(), nodes[0]);
    EXPECT_TRUE(it->contains(nodes[1]));
    it->decRef();
    NodeIterator* empty = hv::newCounted<NodeIterator>(std::vector<INode*> {}, true, true);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->first(), nullptr);
    EXPECT_EQ(empty->next(), nullptr);
    empty->decRef();
}

TEST(GraphNodeIterator, DependencyOrderPutsEveryNodeAfterWhatItUses)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* mat = s->createNode("material", "mat", "");
    INode* mesh = s->createNode("mesh", "mesh", "");
    INode* tex = s->createNode("texture", "tex", "");
    INode* layer = s->createNode("material", "layer", "");
    ASSERT_TRUE(out(tex, "outColor")->connect(in(mat, "color")));
    in(mesh, "material")->setNode(mat);
    in(mat, "layer")->setNode(layer);
    EXPECT_EQ(
        walk(s->nodes(hv::String(), false)), (std::vector<std::string> {"mat", "mesh", "tex", "layer"}));
    const auto ordered = walk(s->nodes(hv::String(), true));
    auto pos = [&ordered](
                   const char* n) { return std::find(ordered.begin(), ordered.end(), n) - ordered.begin(); };
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_LT(pos("tex"), pos("mat"));
    EXPECT_LT(pos("layer"), pos("mat"));
    EXPECT_LT(pos("mat"), pos("mesh"));
    EXPECT_EQ(walk(s->nodes(hv::String("material"), true)), (std::vector<std::string> {"layer", "mat"}));
    // Form 2: only the given nodes unless their dependencies are asked for too.
    hv::StringVector only {"mesh"};
    EXPECT_EQ(walk(s->findNodes(only, true, false)), (std::vector<std::string> {"mesh"}));
    EXPECT_EQ(walk(s->findNodes(only, true, true)).back(), "mesh");
    EXPECT_EQ(walk(s->findNodes(only, true, true)).size(), 4u);
    // A node's own output feeding itself is refused; a reference to itself is no dependency.
    EXPECT_FALSE(out(tex, "outAlpha")->connect(in(tex, "scale")));
}

TEST(GraphNodeIterator, CyclesEndTheWalkWithOneErrorAndTheInputOrder)
{
    SceneRef s;
    defineCoreKinds(s.get());
    std::vector<INode*> ring;
    for (const char* name : {"a", "b", "c", "d"}) ring.push_back(s->createNode("material", name, ""));
    INode* outside = s->createNode("texture", "outside", "");
    for (int i = 0; i < 3; ++i) in(ring[i], "layer")->setNode(ring[i + 1]);
    forceNodeValue(in(ring[3], "layer"), ring[0]); // past the assignment's cycle check
    ASSERT_TRUE(out(outside, "outColor")->connect(in(ring[2], "color")));
    {
        const std::string cycle = "Dependency cycle detected, failure to link nodes may occur.";
        hvtest::LogCapture errors;
        EXPECT_EQ(walk(hv::newCounted<NodeIterator>(std::vector<INode*> {ring[2], ring[0]}, true, true)),
            (std::vector<std::string> {"c", "a"}));
        EXPECT_EQ(errors.count(cycle), 1);
        hv::logNewLine(); // the log folds a repeated line
        EXPECT_EQ(
            walk(s->nodes(hv::String("material"), true)), (std::vector<std::string> {"a", "b", "c", "d"}));
        EXPECT_EQ(errors.count(cycle), 2);
        // A node's own ordered dependencies on a cycle through it: one error, the order found.
        hv::logNewLine();
        EXPECT_EQ(walk(ring[0]->dependencies(true, false)), walk(ring[0]->dependencies(false, false)));
        EXPECT_EQ(errors.count(cycle), 3);
    }
    forceNodeValue(in(ring[3], "layer"), nullptr);
}

TEST(GraphNodeIterator, LongChainsOrderWithoutExhaustingTheStack)
{
    SceneRef s;
    defineCoreKinds(s.get());
    s->disableEvents();
    const int n = 100000;
    std::vector<INode*> chain;
    chain.reserve(n);
    for (int i = 0; i < n; ++i) {
        chain.push_back(s->createNode("material", "m", ""));
        if (i) forceNodeValue(in(chain[i - 1], "layer"), chain[i]);
    }
    const std::vector<INode*> ordered = hv::didod_sdk::impl::orderByDependencies(chain, hv::StringVector());
    ASSERT_EQ(ordered.size(), static_cast<unsigned long>(n));
    EXPECT_EQ(ordered.front(), chain.back());
    EXPECT_EQ(ordered.back(), chain.front());
    const std::vector<INode*> fromLast
        = hv::didod_sdk::impl::orderByDependencies(std::vector<INode*> {chain[n - 2]}, hv::StringVector());
    EXPECT_EQ(fromLast, (std::vector<INode*> {chain[n - 1], chain[n - 2]}));
    // A node's ordered dependencies walk the chain without recursion too.
    const auto deps
        = hv::Ref<hv::didod_sdk::interfaces::INodeIterator>::adopt(chain[0]->dependencies(true, false));
    ASSERT_EQ(deps->count(), static_cast<unsigned long>(n - 1));
    EXPECT_EQ(deps->first(), chain.back());
}
