#include <gtest/gtest.h>

#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Layout.h"
#include "didod_sdk/node/Node.h"

using namespace hv::didod_sdk;
using namespace hv::didod_sdk::impl;

TEST(Layout, TreesAreBuiltWithLabelsAndStarredElementPaths)
{
    Layout* root = Layout::createRoot();
    EXPECT_EQ(root->refCount(), 0);
    root->incRef();
    EXPECT_TRUE(root->isLayout());
    EXPECT_EQ(root->label(hv::String("de")), "Layout");

    LangTexts labels;
    Layout* plain = Layout::addHeader(root, hv::String("baseColor"), labels);
    EXPECT_EQ(plain->label(hv::String("en")), "Base Color");
    labels.set(hv::String("en"), hv::String("Shading"));
    Layout* named = Layout::addHeader(root, hv::String("shade"), labels);
    EXPECT_EQ(named->label(hv::String("fr")), "Shading");
    Layout* sep = Layout::addSeparator(root);
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_TRUE(sep->label(hv::String("en")).isEmpty());
    EXPECT_EQ(root->layoutCount(), 3u);
    EXPECT_EQ(root->layout(3), nullptr);

    Node* node = hv::newCounted<Node>(nullptr, hv::String("thing"), hv::String("n"));
    Input* steps = node->createArray(hv::String("steps"), AttrType::Object);
    Input* member = steps->appendElement()
                        ->createInput(hv::String("inner"), AttrType::Object)
                        ->createInput(hv::String("w"), AttrType::Real);
    Layout* item = Layout::addInput(named, member);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->path(), "n.steps[*].inner.w");
    EXPECT_TRUE(item->isInput());
    EXPECT_EQ(item->attrType(), AttrType::Real);
    Input* noInfo = node->createInput(hv::String("obj"), AttrType::Object);
    EXPECT_EQ(Layout::addInput(named, noInfo), nullptr);
    EXPECT_EQ(Layout::addInput(named, nullptr), nullptr);
    EXPECT_EQ(named->layoutCount(), 1u);

    node->setLayout(root);
    root->decRef(); // the node holds the tree now
    EXPECT_EQ(node->layout(), root);
    node->decRef();
}

TEST(Layout, ElementPathsReplaceEveryFirstElementIndex)
{
    Layout* item = Layout::create(LayoutType::Input, hv::String("x"), hv::String("n.a[0].b[0].c[1]"),
        LangTexts(), AttrType::Real, AttrType::Null);
    EXPECT_EQ(item->path(), "n.a[*].b[*].c[1]");
    item->decRef();
}
