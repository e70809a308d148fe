#include <gtest/gtest.h>

#include "didod_sdk/api/Handles.h"

#include <string>
#include <vector>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/interfaces/ISvg.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "tests/didod_sdk/AttrTestSupport.h"

using hv::didod_sdk::AttrType;
using hv::didod_sdk::NodeObserver;
using hv::didod_sdk::SceneObserver;
namespace interfaces = hv::didod_sdk::interfaces;
using namespace hv::didod_sdk::impl;
using didod_test::LogRecorder;

namespace {

std::vector<std::string>* g_order = nullptr;

struct NodeRecorder : NodeObserver {
    void onInputChanged(const hv::didod_sdk::Input& in) override
    {
        g_order->push_back(std::string("node changed ") + in.path().buf());
    }
    void onInputConnected(const hv::didod_sdk::Input& in) override
    {
        g_order->push_back(std::string("node connected ") + in.path().buf());
    }
    void onNodeRemoved() override { g_order->push_back("node removed"); }
};

struct SceneRecorder : SceneObserver {
    void onInputAdded(const hv::didod_sdk::Input& in) override
    {
        g_order->push_back(std::string("scene added ") + in.path().buf());
    }
    void onInputChanged(const hv::didod_sdk::Input& in) override
    {
        g_order->push_back(std::string("scene changed ") + in.path().buf());
    }
    void onInputConnected(const hv::didod_sdk::Input& in) override
    {
        g_order->push_back(std::string("scene connected ") + in.path().buf());
    }
    void onUndoGroupBegin() override { g_order->push_back("undo begin"); }
    void onUndoGroupEnd() override { g_order->push_back("undo end"); }
};

struct SceneNodes : ::testing::Test {
    std::vector<std::string> order;
    Scene* scene = nullptr;
    Node* node = nullptr;
    SceneRecorder sceneEvents;
    void SetUp() override
    {
        g_order = &order;
        scene = new Scene();
        scene->incRef();
        scene->subscribe(&sceneEvents);
        node = hv::newCounted<Node>(scene, hv::String("thing"), hv::String("n"));
    }
    void TearDown() override
    {
        node->decRef();
        scene->unsubscribe(&sceneEvents);
        scene->decRef();
        g_order = nullptr;
    }
};

Node* plainNode(const char* type, const char* name)
{
    return hv::newCounted<Node>(nullptr, hv::String(type), hv::String(name));
}

std::vector<Node*> drain(interfaces::INodeIterator* it)
{
    std::vector<Node*> out;
    for (interfaces::INode* n = it->first(); n; n = it->next()) out.push_back(static_cast<Node*>(n));
    it->decRef();
    return out;
}

} // namespace

TEST_F(SceneNodes, NotificationsReachTheNodeFirstThenTheSceneInOneUndoGroup)
{
    Input* x = node->createInput(hv::String("x"), AttrType::Real);
    NodeRecorder nodeEvents;
    node->subscribe(&nodeEvents);
    scene->enableUndo();
    order.clear();
    x->setReal(2);
    std::vector<std::string> expected = {"undo begin", "node changed n.x", "scene changed n.x", "undo end"};
    EXPECT_EQ(order, expected);

    // Inside an open group the change joins it.
    order.clear();
    scene->pushUndoGroup();
    x->setReal(3);
    scene->popUndoGroup(hv::String("r"), hv::String("u"));
    expected = {"undo begin", "node changed n.x", "scene changed n.x", "undo end"};
    EXPECT_EQ(order, expected);
    node->unsubscribe(&nodeEvents);
}

TEST_F(SceneNodes, MutedNodesOnlyMarkThemselvesDirty)
{
    Input* x = node->createInput(hv::String("x"), AttrType::Real);
    NodeRecorder nodeEvents;
    node->subscribe(&nodeEvents);
    node->setDirty(false);
    node->setEventsMuted(true);
    order.clear();
    x->setReal(5);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(node->dirtyFlag());
    node->setEventsMuted(false);
    node->unsubscribe(&nodeEvents);
}

TEST_F(SceneNodes, MetaInputsAreNotToldToTheScene)
{
    Input* color = node->createInput(hv::String("color"), AttrType::Rgba);
    order.clear();
    color->meta(hv::String("note"), AttrType::String);
    for (auto& e : order) EXPECT_EQ(e.find("_meta"), std::string::npos) << e;
}

TEST(NodeObservers, SubscribeOnceAndNeverCallADestroyedObserver)
{
    std::vector<std::string> order;
    g_order = &order;
    Node* node = plainNode("thing", "n");
    Input* x = node->createInput(hv::String("x"), AttrType::Real);
    NodeRecorder kept;
    EXPECT_TRUE(node->subscribe(&kept));
    EXPECT_FALSE(node->subscribe(&kept));
    {
        NodeRecorder shortLived;
        EXPECT_TRUE(node->subscribe(&shortLived));
    }
    x->setReal(1);
    EXPECT_EQ(order.size(), 1u);
    EXPECT_TRUE(node->unsubscribe(&kept));
    EXPECT_FALSE(node->unsubscribe(&kept));
    EXPECT_FALSE(node->unsubscribeAll());
    node->decRef();
    g_order = nullptr;
}

TEST(NodeObservers, AHandlerThatUnsubscribesAnotherStopsItForThisEvent)
{
    struct Counter : NodeObserver {
        int calls = 0;
        void onInputChanged(const hv::didod_sdk::Input&) override { ++calls; }
    };
    struct Remover : NodeObserver {
        Node* node = nullptr;
        NodeObserver* victim = nullptr;
        void onInputChanged(const hv::didod_sdk::Input&) override { node->unsubscribe(victim); }
    };
    Node* node = plainNode("thing", "n");
    Input* x = node->createInput(hv::String("x"), AttrType::Real);
    Remover remover;
    Counter counter;
    remover.node = node;
    remover.victim = &counter;
    node->subscribe(&remover);
    node->subscribe(&counter);
    x->setReal(1);
    EXPECT_EQ(counter.calls, 0);
    node->decRef();
}

TEST(NodeTables, NamesTypesAndLookups)
{
    Node* node = plainNode("texture", "ball");
    LogRecorder log;
    for (const char* bad : {"", "1abc", "a-b", "a.b"})
        EXPECT_EQ(node->createInput(hv::String(bad), AttrType::Real), nullptr) << bad;
    EXPECT_TRUE(log.contains("Cannot create illegally-named Input 'a-b' on node ball."));
    EXPECT_NE(node->createInput(hv::String("_a1"), AttrType::Real), nullptr);
    Input* color = node->createInput(hv::String("color"), AttrType::Rgba);
    log.clear();
    EXPECT_EQ(node->createInput(hv::String("color"), AttrType::Real), nullptr);
    EXPECT_TRUE(log.contains("Cannot re-create Rgba input ball.color as Real."));
    EXPECT_EQ(node->createInput(hv::String("Color"), AttrType::Null), color);
    EXPECT_EQ(node->inputCount(), 2u);
    EXPECT_EQ(node->findInput(hv::String("ball.Color")), color);
    EXPECT_EQ(node->findInput(hv::String("BALL.color")), color);
    EXPECT_EQ(node->findInput(hv::String("color")), color);

    interfaces::IOutput* o = node->createOutput(hv::String("outColor"), AttrType::Rgba);
    EXPECT_EQ(node->createOutput(hv::String("outColor"), AttrType::Rgba), o);
    EXPECT_EQ(node->outputCount(), 1u);
    log.clear();
    EXPECT_EQ(node->createOutput(hv::String("nodeOut"), AttrType::Node), nullptr);
    EXPECT_TRUE(log.contains("Cannot create output nodeOut 'Node' (type not supported for output)."));
    EXPECT_EQ(node->findOutput(hv::String("outColor")), o);
    EXPECT_EQ(node->findOutput(hv::String("outcolor")), nullptr);

    log.clear();
    EXPECT_EQ(static_cast<const Node*>(node)->input(3ul), nullptr);
    EXPECT_TRUE(log.contains("Input index 3 out of range (2) for 'texture' node 'ball'."));
    EXPECT_FALSE(node->hasInput(3ul, AttrType::Null));

    EXPECT_FALSE(node->isTypeOf(hv::String("Texture")));
    EXPECT_EQ(node->typeDesc(), "texture");
    node->setKind(hv::StringVector {hv::String("texture3d"), hv::String("node")}, false, false);
    EXPECT_TRUE(node->isTypeOf(hv::String("Texture3D")));
    EXPECT_EQ(node->typeDesc(), "texture [texture3d, node]");
    node->decRef();
}

TEST(NodeTables, HashLeavesOutIgnoredKindsAndNames)
{
    Node* a = plainNode("thing", "a");
    Node* b = plainNode("thing", "b");
    a->createInput(hv::String("x"), AttrType::Real)->setReal(1);
    b->createInput(hv::String("x"), AttrType::Real)->setReal(1);
    hv::StringVector none;
    EXPECT_NE(a->hash(none), b->hash(none));
    hv::StringVector byKind {hv::String("name")};
    EXPECT_EQ(a->hash(byKind), b->hash(byKind));
    EXPECT_EQ(a->hash(hv::StringVector {hv::String("thing")}), 0u);

    // Node values that lead back to the node hash to an end.
    a->createInput(hv::String("ref"), AttrType::Node)->setNode(b);
    Input* back = b->createInput(hv::String("ref"), AttrType::Node);
    back->setNode(a); // refused: a cycle
    EXPECT_NE(a->hash(byKind), 0u);
    a->inputNamed(hv::String("ref"))->setNode(nullptr);
    a->decRef();
    b->decRef();
}

TEST(NodeCount, CountsLiveNodes)
{
    long before = impl_nodeInstanceCount();
    Node* n = plainNode("thing", "n");
    EXPECT_EQ(impl_nodeInstanceCount(), before + 1);
    n->decRef();
    EXPECT_EQ(impl_nodeInstanceCount(), before);
}

TEST(NodeRelations, ChildrenAndDependencyWalksEndOnCycles)
{
    Node* root = plainNode("xform", "root");
    Node* mid = plainNode("xform", "mid");
    Node* leaf = plainNode("mesh", "leaf");
    root->createArray(hv::String("children"), AttrType::Node);
    mid->createArray(hv::String("children"), AttrType::Node);
    EXPECT_TRUE(mid->parentTo(root));
    EXPECT_FALSE(mid->parentTo(root));
    EXPECT_TRUE(leaf->parentTo(mid));
    EXPECT_EQ(drain(root->children(0)).size(), 1u);
    EXPECT_EQ(drain(root->children(-1)), (std::vector<Node*> {mid, leaf}));
    EXPECT_EQ(leaf->indexIn(nullptr), -5);
    EXPECT_EQ(root->indexIn(root), -6);
    EXPECT_EQ(root->indexIn(leaf), -4);
    EXPECT_TRUE(leaf->unparentFrom(mid));
    EXPECT_EQ(leaf->indexIn(mid), -1);
    EXPECT_EQ(mid->inputNamed(hv::String("children"))->inputCount(), 1u);

    // A connection cycle: the dependency walk still ends and leaves the node out.
    Output* rootOut = static_cast<Output*>(root->createOutput(hv::String("o"), AttrType::Real));
    Output* leafOut = static_cast<Output*>(leaf->createOutput(hv::String("o"), AttrType::Real));
    ASSERT_TRUE(leaf->createInput(hv::String("i"), AttrType::Real)->connect(rootOut));
    Input* back = root->createInput(hv::String("i"), AttrType::Real);
    EXPECT_FALSE(back->connect(leafOut));
    std::vector<Node*> deps = drain(leaf->dependencies(false, false));
    EXPECT_EQ(std::count(deps.begin(), deps.end(), leaf), 0);
    leaf->inputNamed(hv::String("i"))->disconnect();
    mid->inputNamed(hv::String("children"))->clearInputs();
    root->inputNamed(hv::String("children"))->clearInputs();
    root->decRef();
    mid->decRef();
    leaf->decRef();
}

TEST(NodePaths, ResolveByNameKindOrNothingAndBoundArrayGrowth)
{
    Node* n = plainNode("xform", "n");
    Input* steps = n->createArray(hv::String("steps"), AttrType::Object);
    steps->appendElement()->createInput(hv::String("xform"), AttrType::Mat4);
    Input* target = steps->child(0)->child(0);
    for (const char* p : {"n.steps[0].xform", "N.steps[0].xform", "xform.steps[0].xform", "steps[0].xform"})
        EXPECT_EQ(n->parseInputPath(hv::String(p)), target) << p;
    EXPECT_NE(n->parseInputPath(hv::String("steps[3].xform")), nullptr);
    EXPECT_EQ(steps->inputCount(), 4u);
    EXPECT_NE(n->parseInputPath(hv::String("steps[*].xform")), nullptr);
    EXPECT_EQ(steps->inputCount(), 5u);
    EXPECT_EQ(n->parseInputPath(hv::String("steps[999999999999].xform")), nullptr);
    EXPECT_EQ(steps->inputCount(), 5u);
    EXPECT_EQ(n->parseInputPath(hv::String("steps[x].xform")), nullptr);
    EXPECT_EQ(steps->inputCount(), 5u);
    EXPECT_EQ(n->parseInputPath(hv::String("")), nullptr);
    n->decRef();
}

TEST(NodePaths, StashModifiedInputsTrimsAndMatchesWithoutCase)
{
    Node* n = plainNode("mesh", "n");
    Node* m1 = plainNode("modifier", "m1");
    Node* m2 = plainNode("modifier", "m2");
    m1->createInput(hv::String("modifies"), AttrType::String)->set("uvs, points");
    m2->createInput(hv::String("modifies"), AttrType::String)->set("UVS");
    Input* mods = n->createArray(hv::String("modifiers"), AttrType::Node);
    mods->appendElement()->setNode(m1);
    mods->appendElement()->setNode(m2);
    n->createInput(hv::String("uvs"), AttrType::Real)->setReal(3);
    n->createInput(hv::String("points"), AttrType::Real)->setReal(4);
    n->stashModifiedInputs();
    EXPECT_TRUE(n->hasInput(hv::String("uvs_stash"), AttrType::Real));
    EXPECT_TRUE(n->hasInput(hv::String("points_stash"), AttrType::Real));
    mods->clearInputs();
    n->decRef();
    m1->decRef();
    m2->decRef();
}

TEST(NodePaths, FilePathNodesJoinAndSplitTheirParts)
{
    Node* n = plainNode("path", "p");
    for (const char* name : {"dir", "file", "ext"}) n->createInput(hv::String(name), AttrType::String);
    EXPECT_TRUE(n->setPath(hv::String("/x/y/name.ext")));
    hv::String dir, file, ext;
    n->inputNamed(hv::String("dir"))->asString(dir, false, nullptr);
    n->inputNamed(hv::String("file"))->asString(file, false, nullptr);
    n->inputNamed(hv::String("ext"))->asString(ext, false, nullptr);
    EXPECT_EQ(dir, "/x/y");
    EXPECT_EQ(file, "name");
    EXPECT_EQ(ext, ".ext");
    EXPECT_EQ(n->asPath(), "/x/y/name.ext");
    EXPECT_EQ(n->displayName(), "name.ext");
    EXPECT_TRUE(n->setPath(hv::String("/d"), hv::String(""), hv::String("png")));
    n->inputNamed(hv::String("ext"))->asString(ext, false, nullptr);
    EXPECT_TRUE(ext.isEmpty());
    EXPECT_EQ(n->asPath(), "");
    n->decRef();
}

TEST(NodeDuplicate, CopiesAreUnmutedAndKeepNoObservers)
{
    std::vector<std::string> order;
    g_order = &order;
    Node* n = plainNode("thing", "src");
    n->createInput(hv::String("x"), AttrType::Real)->setReal(2);
    NodeRecorder watcher;
    n->subscribe(&watcher);
    n->setEventsMuted(true);
    Node* copy = Node::duplicate(n, nullptr, hv::String("copy"));
    EXPECT_FALSE(copy->eventsMuted());
    EXPECT_FALSE(copy->unsubscribeAll());
    double v;
    copy->inputNamed(hv::String("x"))->asReal(v, false, nullptr);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(copy->inputNamed(hv::String("x"))->path(), "copy.x");
    n->setEventsMuted(false);
    copy->decRef();
    n->unsubscribe(&watcher);
    n->decRef();
    g_order = nullptr;
}

// The node's "_meta" input is looked up once and kept; each change of the input list is seen.
TEST(NodeMeta, TheMetaInputFollowsEveryChangeOfTheInputList)
{
    Node* n = plainNode("thing", "n");
    n->createInput(hv::String("x"), AttrType::Real);
    EXPECT_EQ(n->findMetaInput(), nullptr);
    Input* made = n->createInput(hv::String("_Meta"), AttrType::Object);
    EXPECT_EQ(n->findMetaInput(), made);
    EXPECT_EQ(n->meta(), made);
    ASSERT_TRUE(n->removeInput(static_cast<unsigned long>(n->indexOfInput(made))));
    EXPECT_EQ(n->findMetaInput(), nullptr);
    Input* plain = n->createInput(hv::String("_meta"), AttrType::Real);
    EXPECT_EQ(n->findMetaInput(), nullptr) << "only an object is the meta input";
    ASSERT_TRUE(n->removeInput(static_cast<unsigned long>(n->indexOfInput(plain))));
    Input* again = n->meta();
    ASSERT_NE(again, nullptr);
    EXPECT_GE(n->indexOfInput(again), 0);
    EXPECT_EQ(n->findMetaInput(), again);

    Node* copy = Node::duplicate(n, nullptr, hv::String("copy"));
    Input* own = copy->findMetaInput();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, again);
    EXPECT_GE(copy->indexOfInput(own), 0);
    copy->decRef();
    n->decRef();
}

TEST(NodeTables, IconsLabelsAndDisplayNames)
{
    Node* n = plainNode("thing", "lampNode");
    EXPECT_TRUE(n->svgIcon(true).isEmpty());
    EXPECT_TRUE(n->svgIcon(false).contains(hv::String("viewBox=\"0 0 288.00 288.00\"")));
    n->setSvgIcon(hv::String("\xEF\xBB\xBF<svg/>"));
    EXPECT_EQ(n->svgIcon(true), "<svg/>");
    EXPECT_EQ(n->label(hv::String("en")), "Lamp Node");
    EXPECT_FALSE(n->setDisplayName(hv::String("x")));
    n->createInput(hv::String("name"), AttrType::String);
    EXPECT_TRUE(n->setDisplayName(hv::String("  Desk lamp ")));
    EXPECT_EQ(n->displayName(), "Desk lamp");
    n->inputNamed(hv::String("name"))->set("   ");
    EXPECT_EQ(n->displayName(), "lampNode");
    n->decRef();
}

TEST(NodeTables, RemovingAnOutputLeavesNoInputPointingAtIt)
{
    Node* a = plainNode("src", "a");
    Node* b = plainNode("dst", "b");
    interfaces::IOutput* o = a->createOutput(hv::String("o"), AttrType::Real);
    Input* in = b->createInput(hv::String("i"), AttrType::Real);
    ASSERT_TRUE(in->connect(o));
    EXPECT_TRUE(a->removeOutput(hv::String("o")));
    EXPECT_EQ(a->outputCount(), 0u);
    EXPECT_FALSE(in->connected()); // the output is gone, and so is the connection
    EXPECT_FALSE(a->removeLastOutput());
    EXPECT_TRUE(b->clearInputs());
    EXPECT_TRUE(b->clearInputs());
    a->decRef();
    b->decRef();
}

TEST(NodeTables, IconsRenderAsImages)
{
    Node* n = plainNode("thing", "n");
    interfaces::ISvg* image = n->renderSvg(32, 32, 0, false);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->ok()) << image->status().buf();
    EXPECT_EQ(image->xres(), 32);
    image->decRef();
    n->decRef();
}
