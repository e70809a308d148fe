// Library-information, layout and texture-set handles through their implementations.
#include <gtest/gtest.h>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Layout.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;

TEST(HandleLibrary, CoreLibraryInformation)
{
    auto* lib = hv::newCounted<impl::LibInfo>(); // made with one reference for its creator
    LibInfo info(lib);
    lib->decRef();
    const auto& text = coreQndText();
    ASSERT_TRUE(lib->loadLibrary(
        String("didod_nodes.qnd"), String(reinterpret_cast<const char*>(text.data), text.size)))
        << info.status().buf();
    EXPECT_TRUE(info.ok());
    EXPECT_EQ(info.libPath(), "didod_nodes.qnd");
    EXPECT_EQ(info.name(), "Didod core nodes");
    EXPECT_EQ(info.sdkVersion(), hv::didodSdkVersion().toString(true));
    EXPECT_TRUE(info.prefix().isEmpty());
    EXPECT_TRUE(info.qndText().isEmpty()) << "the core library's text stays inside";
    EXPECT_FALSE(info.id().isEmpty());
}

TEST(HandleLibrary, LayoutTreeIsWalkedByIndex)
{
    impl::Layout* root = impl::Layout::createRoot();
    root->incRef();
    Layout tree(root);
    root->decRef();
    impl::Layout::addHeader(root, String("Main"), impl::LangTexts());
    impl::Layout::addSeparator(root);
    ASSERT_EQ(tree.layoutCount(), 2u);
    EXPECT_TRUE(tree.isLayout());
    EXPECT_TRUE(tree.expand());
    LayoutVector children = tree.layouts();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(children[0].isHeader());
    EXPECT_EQ(children[0].name(), "Main");
    EXPECT_TRUE(children[1].isSeparator());
    EXPECT_TRUE(tree[1] == children[1]);
}

TEST(HandleLibrary, TextureSetAnswersEmptyUntilResolved)
{
    PbrTextureSet set;
    ASSERT_FALSE(set.isNullHandle());
    EXPECT_EQ(set.numResolvedPaths(), 0u);
    EXPECT_TRUE(set.summary().isEmpty());
    EXPECT_TRUE(set.resolvedPaths().empty());
    EXPECT_FALSE(set.hasColor());
    EXPECT_FALSE(set.hasAO());
    EXPECT_TRUE(set.normal().isEmpty());
    EXPECT_EQ(set.resolve(String("/nonexistent/textures"), Node()), 0u);
    EXPECT_FALSE(set.applyTo(Node(), false));
    PbrTextureSet copy = set;
    EXPECT_TRUE(copy == set);
    EXPECT_FALSE(PbrTextureSet() == set);
}

} // namespace
