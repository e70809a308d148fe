// Texture sets: channels, keyword lists, summary, file matching and normal-map conventions.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/didod_sdk/PbrTestSupport.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/pbr/PbrTextureSet.h"

using hv::didod_sdk::PbrTextureSet;
namespace impl = hv::didod_sdk::impl;

namespace {

std::vector<std::string> toStd(const hv::StringVector& v)
{
    std::vector<std::string> out;
    for (const hv::String& s : v) out.push_back(s.c_str());
    return out;
}

} // namespace

using PbrTextureSetTest = PbrFolderTest;

TEST_F(PbrTextureSetTest, ANewSetIsEmptyWithTheDefaultKeywords)
{
    PbrTextureSet set;
    EXPECT_EQ(set.numResolvedPaths(), 0u);
    EXPECT_TRUE(set.resolvedPaths().empty());
    EXPECT_TRUE(set.summary().isEmpty());
    EXPECT_TRUE(set.color().isEmpty());
    EXPECT_TRUE(set.ao().isEmpty());
    EXPECT_EQ(toStd(set.getMatches("normal")),
        (std::vector<std::string> {
            "normalgl", "normaldx", "normal", "normgl", "normdx", "norm", "nor_gl", "nor_dx", "nor", "nrm"}));
    const unsigned long counts[] = {4, 12, 3, 3, 4, 4, 2, 7, 1, 10, 4, 2, 2, 5};
    for (int c = 0; c < impl::PbrChannelCount; ++c)
        EXPECT_EQ(set.getMatches(impl::pbrChannelName(c)).size(), counts[c]) << impl::pbrChannelName(c);
}

TEST_F(PbrTextureSetTest, ExtensionsAreThePbrKindsImageExtensions)
{
    impl::PbrTextureSet* set = new impl::PbrTextureSet();
    PbrTextureSet handle(set);
    const hv::StringVector ext = set->extensions();
    EXPECT_TRUE(ext.contains(".png"));
    EXPECT_TRUE(ext.contains(".exr"));
    EXPECT_FALSE(ext.contains(".zip"));
    EXPECT_FALSE(ext.contains("*"));
}

TEST_F(PbrTextureSetTest, SetsConstructedOnManyThreadsAtOnceAllGetTheExtensions)
{
    std::vector<unsigned long> sizes(8, 0);
    std::vector<std::thread> threads;
    for (unsigned long i = 0; i < sizes.size(); ++i)
        threads.emplace_back([&sizes, i] {
            impl::PbrTextureSet* set = new impl::PbrTextureSet();
            PbrTextureSet handle(set);
            sizes[i] = set->extensions().size();
        });
    for (std::thread& t : threads) t.join();
    for (unsigned long size : sizes) EXPECT_EQ(size, 11u);
}

TEST_F(PbrTextureSetTest, ChannelNamesIgnoreCaseAndKeywordsAreNoChannelNames)
{
    PbrTextureSet set;
    set.addMatch("Color", "paint");
    set.addMatch("COLOR", "paint");
    hv::StringVector color = set.getMatches("color");
    EXPECT_EQ(color[color.size() - 1], "paint");
    EXPECT_EQ(color[color.size() - 2], "paint");
    EXPECT_EQ(color.size(), 14u);

    hv::StringVector none = set.getMatches("colour");
    EXPECT_TRUE(none.empty());
    none.push_back("x");
    EXPECT_TRUE(set.getMatches("colour").empty());
    set.addMatch("", "y");
    EXPECT_TRUE(set.getMatches("").empty());
}

TEST_F(PbrTextureSetTest, KeywordListsAreSharedWithTheCaller)
{
    PbrTextureSet set;
    hv::StringVector bump = set.getMatches("bump");
    bump.push_back("hgt");
    EXPECT_EQ(toStd(set.getMatches("bump")), (std::vector<std::string> {"bump", "hgt"}));

    hv::StringVector mine {"mine"};
    set.setMatches("ao", mine);
    mine.push_back("more");
    EXPECT_EQ(toStd(set.getMatches("ao")), (std::vector<std::string> {"mine", "more"}));
}

TEST_F(PbrTextureSetTest, SummaryAndResolvedPathsFollowTheChannelOrder)
{
    write("t/a_metal.png");
    write("t/a_rough.png");
    const std::string color = write("t/a_color.png");
    PbrTextureSet set;
    ASSERT_EQ(set.resolve(color.c_str(), hv::didod_sdk::Node()), 3u);
    const std::string dir = canonical(root() + "/t");
    EXPECT_EQ(std::string(set.summary().c_str()),
        "color:\t\t" + dir + "/a_color.png\nroughness:\t" + dir + "/a_rough.png\nmetallic:\t\t" + dir
            + "/a_metal.png");
    EXPECT_EQ(toStd(set.resolvedPaths()),
        (std::vector<std::string> {dir + "/a_color.png", dir + "/a_rough.png", dir + "/a_metal.png"}));

    impl::PbrTextureSet* raw = new impl::PbrTextureSet();
    PbrTextureSet handle(raw);
    raw->resolve(color.c_str(), nullptr);
    raw->reset(false);
    EXPECT_FALSE(raw->inputPath().isEmpty());
    EXPECT_TRUE(raw->color().isEmpty());
    raw->reset(true);
    EXPECT_TRUE(raw->inputPath().isEmpty());
    EXPECT_EQ(raw->getMatches("color").size(), 12u);
}

TEST_F(PbrTextureSetTest, FindChannelFileTakesTheFirstFileWhoseNameAfterTheStemStartsWithAKeyword)
{
    const std::string rough = write("f/wood_rough.png");
    const std::string color = write("f/wood_color.png");
    const std::string colorFirst = write("f/color_wood.png");
    const hv::StringVector keywords = PbrTextureSet().getMatches("color");
    hv::String out;
    EXPECT_TRUE(impl::findChannelFile(
        {hv::Path(rough.c_str(), true), hv::Path(color.c_str(), true)}, "wood_", keywords, out));
    EXPECT_EQ(std::string(out.c_str()), canonical(color));
    EXPECT_TRUE(impl::findChannelFile(
        {hv::Path(color.c_str(), true), hv::Path(colorFirst.c_str(), true)}, "", keywords, out));
    EXPECT_EQ(std::string(out.c_str()), canonical(colorFirst));
    EXPECT_FALSE(impl::findChannelFile({hv::Path(color.c_str(), true)}, "", keywords, out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(PbrNormalConvention, NamesTellTheirConvention)
{
    struct Case {
        const char* text;
        bool gl, dx, flip;
    } cases[] = {
        {"", false, false, true},
        {"/maps/wood_normal_gl.png", true, false, false},
        {"/maps/wood_normal.png", false, false, true},
        {"/maps/wood_normal_dx.png", false, true, true},
        {"/textures/glass/tile_normal.png", true, false, false},
        {"/maps/normal_dx_gl_.png", false, false, true},
        {"/maps/Wood_NormalDX.png", false, true, true},
        {"/maps/wood_normal_opengl.png", true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(impl::isOpenGLNormal(c.text), c.gl) << c.text;
        EXPECT_EQ(impl::isDirectXNormal(c.text), c.dx) << c.text;
        EXPECT_EQ(impl::needsGreenFlip(c.text), c.flip) << c.text;
    }
}
