// Copying a whole scene.
#include <gtest/gtest.h>

#include "didod_sdk/api/Handles.h"
#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;

TEST(SceneClone, CopyIsIndependentWithTheSameNamesAndNoHistory)
{
    SceneRef s;
    defineCoreKinds(s.get());
    s->setLocation("/tmp/scene.qsa");
    s->addFileComment("first");
    s->enableUndo();
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "");
    in(mat, "color")->connect(out(tex, "outColor"));
    s->createNode("texture", "gone", "");
    EXPECT_TRUE(s->removeNode(hv::String("gone")));

    auto* copy = static_cast<Scene*>(s->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->refCount(), 0);
    copy->incRef();
    EXPECT_NE(copy->id(), s->id());
    EXPECT_EQ(copy->nodeCount(), s->nodeCount());
    EXPECT_EQ(copy->defCount(), s->defCount());
    EXPECT_EQ(copy->location(false), s->location(false));
    EXPECT_FALSE(copy->canUndo());
    EXPECT_FALSE(copy->isClean());
    INode* copyMat = copy->findNode("mat");
    ASSERT_NE(copyMat, nullptr);
    EXPECT_EQ(in(copyMat, "color")->output()->node(), copy->findNode("tex"));
    EXPECT_NE(copy->restoreNode("gone"), nullptr);

    in(copyMat, "color")->disconnect();
    in(copyMat, "roughness")->setReal(0.5);
    EXPECT_EQ(in(mat, "color")->output(), out(tex, "outColor"));
    double r = -1;
    in(mat, "roughness")->asReal(r, false, nullptr);
    EXPECT_NE(r, 0.5);
    s->addFileComment("later");
    EXPECT_EQ(copy->fileComments().size(), 1ul);
    copy->decRef();
}

TEST(SceneClone, CopiesStillRefuseCyclesAfterwards)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* a = s->createNode("material", "a", "");
    INode* b = s->createNode("material", "b", "");
    in(a, "layer")->setNode(b);
    auto* copy = static_cast<Scene*>(s->clone());
    ASSERT_NE(copy, nullptr);
    copy->incRef();
    INode* copyA = copy->findNode("a");
    INode* copyB = copy->findNode("b");
    ASSERT_TRUE(copyA && copyB);
    INode* held = nullptr;
    ASSERT_TRUE(in(copyA, "layer")->asNode(held, false, nullptr));
    EXPECT_EQ(held, copyB);
    // The copy was made without walking for cycles; edits of it are checked again.
    EXPECT_FALSE(in(copyB, "layer")->setNode(copyA));
    EXPECT_FALSE(in(b, "layer")->setNode(a));
    copy->decRef();
}

TEST(SceneClone, HandleCopyOfAnEmptySceneKeepsDefinitions)
{
    hv::didod_sdk::Scene scene;
    defineCoreKinds(static_cast<Scene*>(scene.impl()));
    hv::didod_sdk::Scene copy = scene.clone();
    ASSERT_FALSE(copy.isNullHandle());
    EXPECT_EQ(copy.nodeCount(), 0ul);
    EXPECT_EQ(copy.defCount(), scene.defCount());
    EXPECT_TRUE(hv::didod_sdk::Scene(static_cast<hv::didod_sdk::interfaces::IScene*>(nullptr))
                    .clone()
                    .isNullHandle());
}
