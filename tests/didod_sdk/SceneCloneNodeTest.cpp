// Copying nodes within a scene and between scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/scene/SceneScopes.h"

using namespace scenekit;

namespace {

void materialAndTexture(Scene* s)
{
    defineCoreKinds(s);
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "");
    in(mat, "color")->connect(out(tex, "outColor"));
}

} // namespace

TEST(SceneCloneNode, ShallowCopyKeepsTheUpstreamConnectionAndIsOneUndoStep)
{
    SceneRef s;
    materialAndTexture(s.get());
    s->clearUndo();
    s->enableUndo();
    const unsigned long before = s->nodeCount();
    INode* copy = s->cloneNode(s->findNode("mat"), false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->name(), "mat");
    EXPECT_EQ(s->nodeCount(), before + 1);
    EXPECT_EQ(in(copy, "color")->output(), out(s->findNode("tex"), "outColor"));
    EXPECT_EQ(s->findNode("mat")->name(), "mat");
    ASSERT_TRUE(s->canUndo());
    EXPECT_TRUE(s->undo(1));
    EXPECT_EQ(s->nodeCount(), before);
    EXPECT_FALSE(s->canUndo());
}

TEST(SceneCloneNode, DeepCopyWiresTheCopiesAndAnswersTheAskedNode)
{
    SceneRef s;
    materialAndTexture(s.get());
    INode* copy = s->cloneNode(s->findNode("mat"), true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type(), "material");
    EXPECT_EQ(s->nodeCount(), 4ul);
    INode* feeder = in(copy, "color")->output()->node();
    EXPECT_NE(feeder, s->findNode("tex"));
    EXPECT_EQ(feeder->type(), "texture");
    EXPECT_EQ(s->findNode(feeder->name()), feeder);
}

TEST(SceneCloneNode, CopyIntoAnotherSceneLinksToTheCopiesThere)
{
    SceneRef src;
    SceneRef dst;
    materialAndTexture(src.get());
    defineCoreKinds(dst.get());
    INode* copy = dst->cloneNode(src->findNode("mat"), true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "mat");
    EXPECT_EQ(copy->scene(false), dst.get());
    EXPECT_EQ(in(copy, "color")->output()->node(), dst->findNode("tex"));
    EXPECT_EQ(src->nodeCount(), 2ul);
}

TEST(SceneCloneNode, UniqueDisplayNameNumbersPastTheHighest)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* n = s->createNode("material", "a", "Mat");
    s->createNode("material", "b", "Mat1");
    s->createNode("material", "c", "Mat3");
    INode* copy = s->cloneNode(n, false, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->displayName(), "Mat4");

    SceneRef alone;
    defineCoreKinds(alone.get());
    INode* only = alone->createNode("material", "m", "Mat");
    EXPECT_EQ(alone->cloneNode(only, false, true)->displayName(), "Mat0");
}

TEST(SceneCloneNode, CloneNodesIsOneUndoStepAndNamesMissOrEmptyChangeNothing)
{
    SceneRef s;
    materialAndTexture(s.get());
    s->clearUndo();
    s->enableUndo();
    hv::StringVector names;
    names.push_back("tex");
    names.push_back("mat");
    names.push_back("nothing");
    hv::StringVector copies = s->cloneNodes(names, false, false);
    EXPECT_EQ(copies.size(), 2ul);
    EXPECT_EQ(s->nodeCount(), 4ul);
    ASSERT_EQ(s->undoList().size(), 1ul);
    EXPECT_TRUE(s->undo(1));
    EXPECT_EQ(s->nodeCount(), 2ul);
    EXPECT_EQ(s->cloneNodes(hv::StringVector(), false, false).size(), 0ul);
    EXPECT_EQ(s->cloneNode(hv::String("nothing"), false, false), nullptr);
    EXPECT_EQ(s->cloneNode(static_cast<INode*>(nullptr), false, false), nullptr);
    EXPECT_EQ(s->nodeCount(), 2ul);
}

TEST(SceneCloneNode, OppositeClonesOnTwoThreadsFinish)
{
    SceneRef a;
    SceneRef b;
    materialAndTexture(a.get());
    materialAndTexture(b.get());
    a->disableUndo();
    b->disableUndo();
    std::atomic<int> done {0};
    auto loop = [&](Scene* from, Scene* to) {
        for (int i = 0; i < 40; ++i) to->cloneNode(from->findNode("mat"), true, false);
        ++done;
    };
    std::thread t1(loop, a.get(), b.get());
    std::thread t2(loop, b.get(), a.get());
    t1.join();
    t2.join();
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(a->nodeCount(), 2ul + 80ul);
    EXPECT_EQ(b->nodeCount(), 2ul + 80ul);
}

// A list cloned at once, inside one edit as an import clones, is named as cloning its nodes one
// after the other names them, in a scene whose name index is behind (a name given up by a
// removal, one taken while reading): the same names and display names, every copy found under
// its name, no name held twice, the copies linked to the copies; a second clone of the list takes
// new names again.
TEST(SceneCloneNode, AListClonedAtOnceIsNamedAsOneByOne)
{
    SceneRef src;
    defineCoreKinds(src.get());
    for (const auto& [name, shown] : std::vector<std::pair<const char*, const char*>> {
             {"tex", "Tex5"}, {"m", "Mat"}, {"m1", "Mat"}, {"m5", "Mat2"}, {"m7", ""}})
        src->createNode(name == std::string("tex") ? "texture" : "material", name, shown);
    in(src->findNode("m1"), "color")->connect(out(src->findNode("tex"), "outColor"));
    std::vector<INode*> list;
    for (const char* name : {"m5", "tex", "m", "m1", "m7"}) list.push_back(src->findNode(name));

    auto target = [](Scene* s) {
        defineCoreKinds(s);
        s->createNode("material", "m", "Mat3");
        s->createNode("material", "m2", "Mat");
        s->createNode("texture", "tex", "");
        s->removeNode(s->createNode("material", "m3", ""));
        s->setReading(true);
        s->createNode("material", "m5", "Mat9");
        s->setReading(false);
    };
    SceneRef once;
    SceneRef oneByOne;
    target(once.get());
    target(oneByOne.get());
    auto cloneAll = [&](Scene* s) {
        hv::didod_sdk::impl::EditScope edit(s, hv::String("Import."), hv::String("Import."));
        return s->cloneEach(list, true);
    };
    const std::vector<INode*> copies = cloneAll(once.get());
    ASSERT_EQ(copies.size(), list.size());
    // m5 is held (taken while reading), m3 was given up; display names go past the highest of
    // their type and base, "Tex5" alone of its base keeps its number, "m7" its text.
    const std::vector<std::pair<const char*, const char*>> expected {
        {"m6", "Mat10"}, {"tex0", "Tex5"}, {"m0", "Mat11"}, {"m1", "Mat12"}, {"m7", "m7"}};
    for (unsigned long i = 0; i < expected.size(); ++i) {
        ASSERT_NE(copies[i], nullptr);
        EXPECT_EQ(copies[i]->name(), expected[i].first);
        EXPECT_EQ(copies[i]->displayName(), expected[i].second);
    }
    hv::didod_sdk::impl::EditScope edit(oneByOne.get(), hv::String("Import."), hv::String("Import."));
    for (unsigned long i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i]->name().buf());
        INode* single = oneByOne->cloneNode(list[i], false, true);
        ASSERT_NE(copies[i], nullptr);
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(copies[i]->name(), single->name());
        EXPECT_EQ(copies[i]->displayName(), single->displayName());
        EXPECT_EQ(once->findNode(copies[i]->name()), copies[i]);
    }
    EXPECT_EQ(in(copies[3], "color")->output(), out(copies[1], "outColor"));

    const std::vector<INode*> again = cloneAll(once.get());
    std::set<std::string> names;
    for (INode* n : once->nodeListSnapshot()) {
        EXPECT_TRUE(names.insert(n->name().buf()).second) << n->name().buf();
        EXPECT_EQ(once->findNode(n->name()), n);
    }
    for (unsigned long i = 0; i < list.size(); ++i) {
        ASSERT_NE(again[i], nullptr);
        EXPECT_NE(again[i]->name(), copies[i]->name());
        EXPECT_EQ(again[i]->type(), list[i]->type());
    }
    EXPECT_EQ(in(again[3], "color")->output(), out(again[1], "outColor"));
}

// Copies are made without walking for cycles; links made to them afterwards are checked again,
// whether one node or a list was cloned.
TEST(SceneCloneNode, LinksToCopiesAreCheckedForCyclesAfterwards)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* a = s->createNode("material", "a", "");
    INode* b = s->createNode("material", "b", "");
    in(a, "layer")->setNode(b);
    const std::vector<INode*> copies = s->cloneEach({a, b}, false);
    for (INode* copyA : {s->cloneNode(a, true, false), copies[0]}) {
        ASSERT_NE(copyA, nullptr);
        INode* held = nullptr;
        ASSERT_TRUE(in(copyA, "layer")->asNode(held, false, nullptr));
        ASSERT_NE(held, nullptr);
        in(held, "layer")->setNode(copyA);
        INode* back = nullptr;
        in(held, "layer")->asNode(back, false, nullptr);
        EXPECT_NE(back, copyA) << held->name().buf();
    }
}

namespace {

// A link of a clash case: a colour connection from to's "outColor", a "layer" reference, or the
// next element of an xform's "children".
enum class Via { Color, Layer, Child };

struct Link {
    const char* from;
    Via via;
    const char* to;
};

struct ClashCase {
    const char* what;
    bool sameScene;
    std::vector<const char*> nodes; // an "x" name is an xform, any other a material
    std::vector<Link> links;
    std::vector<const char*> taken; // held by the target scene before the clone
    const char* root;
    bool uniqueDisplayName;
};

INode* makeNode(Scene* s, const char* name)
{
    return s->createNode(name[0] == 'x' ? "xform" : "material", name, "Shown");
}

// The node each link of node reaches, in the order of the case's links from it.
std::vector<INode*> linkedFrom(INode* node, const std::vector<Link>& links, const char* name)
{
    std::vector<INode*> reached;
    unsigned long child = 0;
    for (const Link& link : links) {
        if (std::string(link.from) != name) continue;
        if (link.via == Via::Color) {
            IOutput* o = in(node, "color")->output();
            reached.push_back(o ? o->node() : nullptr);
        } else {
            IInput* ref = link.via == Via::Layer
                ? in(node, "layer")
                : hv::didod_sdk::impl::inputAt(in(node, "children"), child++);
            reached.push_back(hv::didod_sdk::impl::storedNode(ref));
        }
    }
    return reached;
}

// Links the case's nodes in src as its links say.
void linkCase(Scene* src, const std::vector<Link>& links)
{
    for (const Link& link : links) {
        INode* from = src->findNode(link.from);
        INode* to = src->findNode(link.to);
        if (link.via == Via::Color)
            ASSERT_TRUE(in(from, "color")->connect(out(to, "outColor")));
        else
            ASSERT_TRUE((link.via == Via::Layer ? in(from, "layer") : in(from, "children")->appendElement())
                            ->setNode(to));
    }
}

// Walks root and its copy side by side: each link of a copy reaches a new node of dst that copies
// the node the original's link reaches, each original has one copy, each copy one original, and
// the clone made no other node.
void expectCopiesMirror(
    Scene* dst, const std::vector<INode*>& before, INode* root, INode* copy, const std::vector<Link>& links)
{
    std::map<INode*, INode*> copyOf {{root, copy}};
    std::set<INode*> copies {copy};
    std::vector<INode*> next {root};
    while (!next.empty()) {
        INode* original = next.back();
        next.pop_back();
        const std::vector<INode*> reached = linkedFrom(original, links, original->name().buf());
        const std::vector<INode*> copied = linkedFrom(copyOf[original], links, original->name().buf());
        for (unsigned long i = 0; i < reached.size(); ++i) {
            SCOPED_TRACE(std::string(original->name().buf()) + " link " + std::to_string(i));
            ASSERT_NE(copied[i], nullptr);
            EXPECT_EQ(std::count(before.begin(), before.end(), copied[i]), 0);
            EXPECT_EQ(copied[i]->scene(false), dst);
            const auto [it, fresh] = copyOf.try_emplace(reached[i], copied[i]);
            EXPECT_EQ(it->second, copied[i]) << reached[i]->name().buf() << " copied twice";
            if (fresh) {
                EXPECT_TRUE(copies.insert(copied[i]).second) << copied[i]->name().buf() << " copies two";
                next.push_back(reached[i]);
            }
        }
    }
    EXPECT_EQ(dst->nodeCount(), before.size() + copyOf.size());
}

void expectCaseClonesMirrored(const ClashCase& c)
{
    SceneRef src;
    SceneRef other;
    defineCoreKinds(src.get());
    defineCoreKinds(other.get());
    Scene* dst = c.sameScene ? src.get() : other.get();
    for (const char* name : c.nodes) makeNode(src.get(), name);
    for (const char* name : c.taken) makeNode(dst, name);
    linkCase(src.get(), c.links);
    const std::vector<INode*> before = dst->nodeListSnapshot();
    INode* root = src->findNode(c.root);
    INode* copy = dst->cloneNode(root, true, c.uniqueDisplayName);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(dst->findNode(copy->name()), copy);
    expectCopiesMirror(dst, before, root, copy, c.links);
}

} // namespace

// A deep clone whose copies take numbered names that other copied nodes had (N copied as N0 while
// N0 is copied too) links each copy to the copy of the node its original links to: the copies'
// links have the originals' shape, node by node, none reaching an original or a node the target
// held, and the answered copy is found under its name.
TEST(SceneCloneNode, DeepCopiesLinkToTheCopiesWhateverTheirNames)
{
    const std::vector<Link> sphere {{"S", Via::Color, "N"}, {"S", Via::Layer, "N0"}};
    const std::vector<Link> swapped {{"S", Via::Color, "N0"}, {"S", Via::Layer, "N"}};
    const std::vector<Link> chain {{"a", Via::Color, "b"}, {"b", Via::Color, "c"}, {"a", Via::Layer, "b0"}};
    const std::vector<Link> numbered {
        {"S", Via::Color, "N"}, {"S", Via::Layer, "N0"}, {"N0", Via::Color, "N1"}};
    const std::vector<Link> group {
        {"x", Via::Child, "N0"}, {"x", Via::Child, "N"}, {"N", Via::Layer, "N0"}, {"N0", Via::Color, "N1"}};
    const std::vector<ClashCase> cases {
        {"N taken, N and N0 copied", false, {"N", "N0", "S"}, sphere, {"N"}, "S", false},
        {"the same, links swapped", false, {"N", "N0", "S"}, swapped, {"N"}, "S", true},
        {"chain a->b->c beside b0, b taken", false, {"c", "b", "b0", "a"}, chain, {"b"}, "a", false},
        {"N and N0 taken, N1 copied too", false, {"N1", "N", "N0", "S"}, numbered, {"N", "N0"}, "S", true},
        {"children of an xform", false, {"N1", "N0", "N", "x"}, group, {"N", "N1"}, "x", false},
        {"same scene, N and N0 copied", true, {"N", "N0", "S"}, sphere, {}, "S", true},
        {"same scene, chain", true, {"c", "b", "b0", "a"}, chain, {}, "a", false},
        {"same scene, children", true, {"N1", "N0", "N", "x"}, group, {"N2"}, "x", true},
    };
    for (const ClashCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectCaseClonesMirrored(c);
    }
}

// Relinking by name points each link of a node at the scene's node of the name it reaches: stored
// nodes (also inside arrays) at the node of their id, none where the scene has no such node; a
// connection stays where the scene has no node of its source's name. The node's links reach another
// scene's nodes, as a copy's do before they are relinked.
TEST(SceneCloneNode, RelinkingByNamePointsLinksAtTheScenesNodes)
{
    namespace impl = hv::didod_sdk::impl;
    SceneRef from;
    SceneRef to;
    defineCoreKinds(from.get());
    defineCoreKinds(to.get());
    INode* mat = from->createNode("material", "mat", "");
    INode* gone = from->createNode("material", "gone", "");
    INode* mat2 = to->createNode("material", "mat", "");
    INode* lone = to->createNode("texture", "lone", "");
    INode* x = to->createNode("xform", "x", "");
    INode* y = to->createNode("material", "y", "");
    forceNodeValue(in(x, "material"), mat);
    forceNodeValue(in(x, "subdivision"), gone);
    addChild(x, mat2);
    addChild(x, mat2);
    forceNodeValue(impl::inputAt(in(x, "children"), 0), mat);
    forceNodeValue(impl::inputAt(in(x, "children"), 1), gone);
    ASSERT_TRUE(in(y, "color")->connect(out(lone, "outColor")));

    Scene::relinkNodeInputs(to.get(), x);
    EXPECT_EQ(impl::storedNode(in(x, "material")), mat2);
    EXPECT_EQ(impl::storedNode(in(x, "subdivision")), nullptr);
    EXPECT_EQ(impl::storedNode(impl::inputAt(in(x, "children"), 0)), mat2);
    EXPECT_EQ(impl::storedNode(impl::inputAt(in(x, "children"), 1)), nullptr);
    Scene::relinkInputs(from.get(), in(y, "color"));
    EXPECT_EQ(in(y, "color")->output(), out(lone, "outColor"));
    Scene::relinkInputs(to.get(), in(y, "color"));
    EXPECT_EQ(in(y, "color")->output(), out(lone, "outColor"));
}
