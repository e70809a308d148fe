// Renaming the nodes of a scene with a prefix and a suffix.
#include <gtest/gtest.h>

#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;

TEST(EditAffixNames, NodesNotKeptTakePrefixAndSuffixAndStayLinkedAndFound)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* tex = s->createNode("texture", "tex", "");
    INode* mat = s->createNode("material", "mat", "");
    INode* keep = s->createNode("material", "keep", "");
    in(mat, "color")->connect(out(tex, "outColor"));
    in(keep, "layer")->setNode(mat);

    s->affixNodeNames("a-", "", hv::StringVector {"keep"});

    EXPECT_EQ(tex->name(), "a_texunnamed");
    EXPECT_EQ(mat->name(), "a_matunnamed");
    EXPECT_EQ(keep->name(), "keep");
    EXPECT_EQ(s->findNode("a_matunnamed"), mat);
    EXPECT_EQ(s->findNode("mat"), nullptr);
    EXPECT_EQ(s->findNode("keep"), keep);
    EXPECT_EQ(in(mat, "color")->path(), "a_matunnamed.color");
    EXPECT_EQ(in(mat, "color")->output(), out(tex, "outColor"));
    // The name index knows the new names: a new node of that name is numbered.
    EXPECT_NE(s->createNode("material", "a_matunnamed", "")->name(), "a_matunnamed");
}
