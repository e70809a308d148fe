// Replacing a node by a node of another type.
#include <gtest/gtest.h>

#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;

namespace {

void materials(Scene* s)
{
    defineCoreKinds(s);
    define(s, "principled", {}, {{"color", AttrType::Rgba}, {"roughness", AttrType::Real}},
        {{"outColor", AttrType::Rgba}});
}

} // namespace

TEST(SceneConvertNode, RefusalsChangeNothing)
{
    SceneRef s;
    SceneRef other;
    materials(s.get());
    materials(other.get());
    INode* mat = s->createNode("material", "mat", "");
    const unsigned long count = s->nodeCount();
    EXPECT_EQ(s->convertNode(nullptr, "principled"), nullptr);
    EXPECT_EQ(s->convertNode(mat, "material"), mat);
    EXPECT_EQ(other->convertNode(mat, "principled"), nullptr);
    EXPECT_EQ(s->convertNode(mat, "noSuchKind"), nullptr);
    EXPECT_EQ(s->nodeCount(), count);
    EXPECT_EQ(other->nodeCount(), 0ul);
    EXPECT_EQ(s->findNode("mat"), mat);
}

TEST(SceneConvertNode, NewNodeTakesValuesConsumersAndDisplayNameAsOneUndoStep)
{
    SceneRef s;
    materials(s.get());
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "Shiny");
    INode* user = s->createNode("material", "user", "");
    in(mat, "roughness")->setReal(0.25);
    in(mat, "color")->connect(out(tex, "outColor"));
    in(user, "color")->connect(out(mat, "outColor"));
    s->clearUndo();
    s->enableUndo();

    INode* conv = s->convertNode(mat, "principled");
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->type(), "principled");
    EXPECT_EQ(conv->name(), "principled");
    EXPECT_EQ(s->findNode("mat"), nullptr);
    EXPECT_EQ(conv->displayName(), "Shiny");
    double r = 0;
    EXPECT_TRUE(in(conv, "roughness")->asReal(r, false, nullptr));
    EXPECT_EQ(r, 0.25);
    EXPECT_EQ(in(conv, "color")->output(), out(tex, "outColor"));
    EXPECT_EQ(in(user, "color")->output(), out(conv, "outColor"));
    ASSERT_EQ(s->undoList().size(), 1ul);
    EXPECT_TRUE(s->undo(1));
    ASSERT_NE(s->findNode("mat"), nullptr);
    EXPECT_EQ(s->findNode("principled"), nullptr);
}
