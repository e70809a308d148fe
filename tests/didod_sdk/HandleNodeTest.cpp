// The node handle through the node and scene implementations.
#include <gtest/gtest.h>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/graph/PathIterator.h"
#include "didod_sdk/graph/Path.h"
#include "didod_sdk/interfaces/INodeIterator.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;
using hv::StringVector;

// A scene handle with kinds shaped like the core library's.
struct Fixture {
    Scene scene;
    Fixture() { scenekit::defineCoreKinds(static_cast<impl::Scene*>(scene.impl())); }
    Node make(const char* type, const char* name)
    {
        return scene.createNode(String(type), String(name), String());
    }
};

TEST(HandleNode, IdentityAndTypeForwardToTheNode)
{
    Fixture f;
    Node mesh = f.make("mesh", "m1");
    ASSERT_FALSE(mesh.isNullHandle());
    EXPECT_EQ(mesh.id(), "m1");
    EXPECT_EQ(mesh.name(), mesh.id());
    EXPECT_EQ(mesh.type(), "mesh");
    EXPECT_TRUE(mesh.isTypeOf(String("geometry")));
    EXPECT_FALSE(mesh.isTypeOf(StringVector()));
    EXPECT_TRUE(mesh.isTypeOf(StringVector {"light", "geometry"}));
    EXPECT_TRUE(mesh.scene(false) == f.scene);
    EXPECT_TRUE(f.scene.findNode(String("m1")) == mesh);
    Node plain = f.make("hkindWithoutIcon", "p");
    ASSERT_FALSE(plain.isNullHandle());
    EXPECT_TRUE(plain.svgIcon(true).isEmpty());
    EXPECT_FALSE(plain.svgIcon(false).isEmpty());
    // A null handle answers the built-in default icon of 288 by 288 units.
    EXPECT_TRUE(Node().svgIcon(false).contains(String("288")));
    Svg icon = plain.renderSvg(32, 32, 0, false);
    EXPECT_TRUE(icon.ok()) << icon.status().buf();
    EXPECT_EQ(icon.xres(), 32);
}

TEST(HandleNode, InputsAndOutputsKeepTheirOrder)
{
    didod_test::LogRecorder log; // before anything logs: the recorder replays start-up lines
    Fixture f;
    Node tex = f.make("texture", "t");
    InputVector ins = tex.inputs();
    ASSERT_EQ(ins.size(), tex.inputCount());
    for (unsigned long i = 0; i < ins.size(); ++i) EXPECT_TRUE(ins[i] == tex.input(i));
    OutputVector outs = tex.outputs();
    ASSERT_EQ(outs.size(), 5u);
    EXPECT_EQ(outs[0].name(), "outColor");

    log.clear();
    EXPECT_FALSE(tex.hasInput(String("x"), AttrType::Null));
    Input x = tex.input(String("x"));
    EXPECT_TRUE(log.contains("Input 'x' not found in"));
    EXPECT_EQ(x.type(), AttrType::Null);
    EXPECT_TRUE(tex.hasInput(String("x"), AttrType::Null));
    EXPECT_TRUE(tex.output(String("nope")).isNullHandle());
    EXPECT_FALSE(tex.hasOutput(String("nope"), AttrType::Null));
}

TEST(HandleNode, ParentingThroughTheChildrenArray)
{
    Fixture f;
    Node group = f.make("xform", "g");
    Node mesh = f.make("mesh", "m");
    Node other = f.make("texture", "t");
    EXPECT_EQ(mesh.indexIn(other), -4);
    EXPECT_EQ(group.indexIn(group), -6);
    EXPECT_EQ(mesh.indexIn(Node()), -5);
    EXPECT_FALSE(mesh.parentTo(other));
    EXPECT_EQ(mesh.indexIn(group), -1);
    EXPECT_TRUE(mesh.parentTo(group));
    EXPECT_FALSE(mesh.parentTo(group));
    Input children = group.input(String("children"));
    EXPECT_EQ(children.inputCount(), 1u);
    EXPECT_EQ(mesh.indexIn(group), 0);
    NodeVector kids = group.children(0);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_TRUE(kids[0] == mesh);
    EXPECT_TRUE(mesh.unparentFrom(group));
    EXPECT_EQ(children.inputCount(), 1u) << "the element stays, empty";
    EXPECT_TRUE(group.children(-1).empty());
}

TEST(HandleNode, PathsAreCollectedAndReleased)
{
    Fixture f;
    auto* s = static_cast<impl::Scene*>(f.scene.impl());
    scenekit::makeStage(s);
    Node world = f.scene.world(false);
    ASSERT_FALSE(world.isNullHandle());
    Node group = f.make("xform", "g");
    Node mesh = f.make("mesh", "m");
    ASSERT_TRUE(group.parentTo(world));
    ASSERT_TRUE(mesh.parentTo(group));

    const long paths = impl_pathInstanceCount();
    const long iterators = impl_pathiteratorInstanceCount();
    {
        PathVector found = world.paths(String("mesh"), false);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].count(), 3u);
        EXPECT_TRUE(found[0].leaf() == mesh);
        EXPECT_TRUE(found[0].root() == world);
        EXPECT_TRUE(found[0].parent(0) == group);
        EXPECT_TRUE(found[0].parent(1) == world);
        EXPECT_TRUE(found[0].parent(2).isNullHandle());
        EXPECT_TRUE(found[0].contains(group));
        EXPECT_FALSE(found[0].contains(Node()));
        NodeVector chain = found[0].nodes();
        ASSERT_EQ(chain.size(), 3u);
        EXPECT_TRUE(chain[1] == group);
        Path first = f.scene.firstPathTo(mesh, false);
        ASSERT_FALSE(first.isNullHandle());
        EXPECT_EQ(first.path(), found[0].path());
        EXPECT_EQ(f.scene.pathsTo(String("m"), false).size(), 1u);
        EXPECT_EQ(impl_pathiteratorInstanceCount(), iterators) << "no iterator outlives its walk";
    }
    EXPECT_EQ(impl_pathInstanceCount(), paths);
    EXPECT_TRUE(world.paths(String("light"), false).empty());
    EXPECT_EQ(impl_pathiteratorInstanceCount(), iterators);
}

TEST(HandleNode, InstanceCountFollowsNodes)
{
    const long before = Node::instanceCount();
    {
        Fixture f;
        const long withDefs = Node::instanceCount();
        Node n = f.make("mesh", "m");
        EXPECT_EQ(Node::instanceCount(), withDefs + 1);
        EXPECT_TRUE(f.scene.removeNode(n));
        n = Node();
        f.scene.clearUndo();
    }
    EXPECT_EQ(Node::instanceCount(), before);
}

TEST(HandleNode, OrphanNodesCannotCloneOrConvert)
{
    Fixture f;
    Node def = f.scene.findDef(String("mesh"));
    ASSERT_FALSE(def.isNullHandle());
    Node orphan(def.impl()); // a definition belongs to no scene's node table
    if (orphan.scene(false).isNullHandle()) {
        EXPECT_TRUE(orphan.clone(true).isNullHandle());
        EXPECT_TRUE(orphan.convertTo(String("texture")).isNullHandle());
    }
    EXPECT_TRUE(f.scene.findDef(f.scene.defCount()).isNullHandle());
}

} // namespace
