// Copying nodes within a scene and between scenes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/didod_sdk/SceneTestKit.h"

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
