// The ordered dependencies of prepared preset networks against a reference computed here the
// plain way: collect what the node reaches (depth first, inputs in order), build the graph from
// each collected node in turn, then a post-order walk with roots and dependencies in the order
// they were found.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/didod_nodes/PresetTestSupport.h"

namespace {

using namespace kindtest;
using namespace presettest;
using hv::didod_sdk::AttrType;

// The nodes an input names, in input order: its node value or its children's, then its source.
void namedNodes(const Input& in, std::vector<Node>& out)
{
    const AttrType t = in.type();
    if (t == AttrType::Node) {
        const Node n = in.asNode(false, nullptr);
        if (!n.isNullHandle()) out.push_back(n);
    } else if (t == AttrType::Array || t == AttrType::Object) {
        for (unsigned long i = 0; i < in.inputCount(); ++i) namedNodes(in.input(i), out);
    }
    if (in.connected()) {
        const Node source = in.output().node();
        if (!source.isNullHandle()) out.push_back(source);
    }
}

std::vector<Node> edgesOf(const Node& n)
{
    std::vector<Node> out;
    for (unsigned long i = 0; i < n.inputCount(); ++i) namedNodes(n.input(i), out);
    return out;
}

using Key = const void*;

std::vector<std::string> referenceOrder(const Node& root)
{
    // What the root reaches, depth first.
    std::vector<Node> reached;
    std::map<Key, bool> seen {{root.impl(), true}};
    std::function<void(const Node&)> collect = [&](const Node& n) {
        for (const Node& d : edgesOf(n))
            if (seen.emplace(d.impl(), true).second) {
                reached.push_back(d);
                collect(d);
            }
    };
    collect(root);

    // The graph, discovered from each reached node in turn: entry index and unique dependencies.
    std::map<Key, unsigned long> index;
    std::vector<Node> entries;
    std::vector<std::vector<unsigned long>> deps;
    std::function<void(const Node&)> discover = [&](const Node& n) {
        index[n.impl()] = entries.size();
        entries.push_back(n);
        deps.emplace_back();
        for (const Node& d : edgesOf(n)) {
            if (!index.count(d.impl())) discover(d);
            const unsigned long from = index[n.impl()], to = index[d.impl()];
            if (from != to && std::find(deps[from].begin(), deps[from].end(), to) == deps[from].end())
                deps[from].push_back(to);
        }
    };
    for (const Node& n : reached)
        if (!index.count(n.impl())) discover(n);

    std::vector<int> mark(entries.size(), 0);
    std::vector<std::string> order;
    std::function<void(unsigned long)> visit = [&](unsigned long i) {
        mark[i] = 1;
        std::vector<unsigned long> sorted = deps[i];
        std::sort(sorted.begin(), sorted.end());
        for (unsigned long d : sorted) {
            EXPECT_NE(mark[d], 1) << "cycle through " << entries[d].id().buf();
            if (mark[d] == 0) visit(d);
        }
        mark[i] = 2;
        order.push_back(entries[i].id().buf());
    };
    for (unsigned long i = 0; i < entries.size(); ++i)
        if (mark[i] == 0) visit(i);
    // Only what the root reaches.
    std::vector<std::string> listed;
    for (const std::string& name : order)
        if (std::any_of(reached.begin(), reached.end(), [&](const Node& n) { return name == n.id().buf(); }))
            listed.push_back(name);
    return listed;
}

std::vector<std::string> sdkOrder(const Node& root)
{
    std::vector<std::string> out;
    for (const Node& n : root.dependencies(true, false)) out.push_back(n.id().buf());
    return out;
}

struct Case {
    const char* label;
    const char* kind;
    Setup setup;
};

} // namespace

TEST(PresetDependencyOrder, PreparedNetworksMatchThePlainWalk)
{
    const std::vector<Case> cases = {
        {"uber defaults", "uber", nullptr},
        {"uber with film, tinted and scattering medium fed by nodes", "uber",
            [](Node& n) {
                set(n, "thinFilm.thickness", 500.0);
                set(n, "thinFilm.applyTo", "both");
                set(n, "thinMedium.weight", 1.0);
                set(n, "thinMedium.color", Rgbad {0.5, 0.7, 0.9, 1});
                set(n, "thinMedium.scattering", Rgbad {0.2, 0.2, 0.2, 1});
                plug(n, "thinMedium.albedo", "sc", "outValue");
                plug(n, "base.color", "tex", "outColor");
            }},
        {"principled defaults", "principled", nullptr},
        {"principled with a textured colour and weight", "principled",
            [](Node& n) {
                plug(n, "base.color", "tex", "outColor");
                plug(n, "base.weight", "sc", "outValue");
                set(n, "transmission.weight", 0.3);
            }},
        {"car paint", "carPaint", nullptr},
        {"glass with a texture", "glass", [](Node& n) { plug(n, "color", "tex", "outColor"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Kit kit;
        kit.make("checker", "tex");
        kit.make("scalarOp", "sc").input(String("valueA")).set(0.4);
        Node preset = kit.make(c.kind, "p");
        if (c.setup) c.setup(preset);
        ASSERT_TRUE(preset.nodePrep());
        const Node root = kit.scene.findNode(outNode(preset));
        ASSERT_FALSE(root.isNullHandle());
        const std::vector<std::string> reference = referenceOrder(root);
        EXPECT_GE(reference.size(), 1u);
        EXPECT_EQ(sdkOrder(root), reference);
        // A node that uses the root: the root and what it reaches, the root after them.
        Node mesh = kit.make("mesh", "user");
        mesh.input(String("material")).set(root);
        const std::vector<std::string> withRoot = sdkOrder(mesh);
        EXPECT_EQ(withRoot, referenceOrder(mesh));
        ASSERT_FALSE(withRoot.empty());
        EXPECT_EQ(withRoot.back(), root.id().buf());
    }
}
