// Resolving texture sets from a picked image or zip archive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/didod_sdk/PbrTestSupport.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/pbr/PbrArchive.h"
#include "didod_sdk/pbr/PbrTextureSet.h"

using hv::didod_sdk::Node;
using hv::didod_sdk::PbrTextureSet;

namespace {

std::string str(const hv::String& s) { return s.c_str(); }

} // namespace

using PbrResolve = PbrFolderTest;

TEST_F(PbrResolve, APickedImageResolvesTheChannelsOfItsGroup)
{
    const std::string color = write("b/Bricks_Color.png");
    write("b/Bricks_Normal.png");
    write("b/Bricks_Roughness.png");
    write("b/Bricks_preview.png");
    write("b/Other_Color.png");
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(color.c_str(), Node()), 3u);
    const std::string dir = canonical(root() + "/b");
    EXPECT_EQ(str(set.inputPath()), canonical(color));
    EXPECT_EQ(str(set.color()), dir + "/Bricks_Color.png");
    EXPECT_EQ(str(set.normal()), dir + "/Bricks_Normal.png");
    EXPECT_EQ(str(set.roughness()), dir + "/Bricks_Roughness.png");
    EXPECT_TRUE(set.metallic().isEmpty());
    EXPECT_TRUE(set.opacity().isEmpty());
}

TEST_F(PbrResolve, NamesThatMakeNoSetResolveNothing)
{
    write("n/normal.png");
    write("n/x_color.png");
    write("m/metal_basecolor_2k.png");
    write("m/metal_roughness_2k.png");
    write("u/BRICKS_COLOR.PNG");
    write("u/bricks_rough.png");
    struct Case {
        std::string picked;
        unsigned long count;
        bool keepsInputPath;
    } cases[] = {
        {root() + "/n", 0, false},                       // a folder
        {root() + "/n/missing.png", 0, false},           // no file
        {root() + "/n/normal.png", 0, true},             // the whole stem is the keyword
        {root() + "/m/metal_basecolor_2k.png", 0, true}, // prefix metal_base fits one file only
        {root() + "/m/metal_roughness_2k.png", 2, true},
        {root() + "/u/BRICKS_COLOR.PNG", 2, true},
    };
    for (const Case& c : cases) {
        PbrTextureSet set;
        EXPECT_EQ(set.resolve(c.picked.c_str(), Node()), c.count) << c.picked;
        EXPECT_EQ(set.inputPath().isEmpty(), !c.keepsInputPath) << c.picked;
    }
    PbrTextureSet set;
    set.resolve((root() + "/m/metal_roughness_2k.png").c_str(), Node());
    EXPECT_EQ(str(set.color()), canonical(root() + "/m/metal_basecolor_2k.png"));
}

TEST_F(PbrResolve, ADirectXNormalMapWinsUnlessTheOpenGLMapWasPicked)
{
    const std::string color = write("d/Rock_Color.png");
    const std::string gl = write("d/Rock_Normal_GL.png");
    const std::string dx = write("d/Rock_Normal_DX.png");
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(color.c_str(), Node()), 2u);
    EXPECT_EQ(str(set.normal()), canonical(dx));
    EXPECT_EQ(set.resolve(gl.c_str(), Node()), 2u);
    EXPECT_EQ(str(set.normal()), canonical(gl));
    PbrTextureSet picked;
    write("e/Rock_Color.png");
    const std::string gl2 = write("e/Rock_NormalGL.png");
    write("e/Rock_NormalDX.png");
    EXPECT_EQ(picked.resolve(gl2.c_str(), Node()), 2u);
    EXPECT_EQ(str(picked.normal()), canonical(gl2));
}

TEST_F(PbrResolve, OnlyNormalMapsTakePartInTheConventionChoice)
{
    const std::string color = write("w/Wood_Color.png");
    write("w/Wood_Glossiness.png");
    write("w/Wood_Normal_DX.png");
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(color.c_str(), Node()), 3u);
    EXPECT_FALSE(set.glossiness().isEmpty());
    EXPECT_FALSE(set.normal().isEmpty());
    EXPECT_FALSE(set.color().isEmpty());

    // A prefix holding "gl" does not make every file an OpenGL map.
    const std::string glass = write("g/Glass_Color.png");
    write("g/Glass_Roughness.png");
    write("g/Glass_Normal_DX.png");
    PbrTextureSet second;
    EXPECT_EQ(second.resolve(glass.c_str(), Node()), 3u);
}

TEST_F(PbrResolve, OverridesReplaceSingleChannels)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.parseDefs(R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
        "node": {"inputs": {"name": {"type": "string"}}},
        "pbrTest": {"inputs": {"overrides": {"type": "object", "inputs": {
            "color": {"type": "string", "value": ""}, "roughness": {"type": "string", "value": ""},
            "ao": {"type": "string", "value": ""}}}}}})"));
    Node node = scene.createNode("pbrTest", "p", "");
    ASSERT_FALSE(node.name().isEmpty());
    const std::string color = write("o/Tile_Color.png");
    write("o/Tile_Rough.png");
    const std::string elsewhere = write("x/painted.png");
    write("o/local_ao.png");
    node["overrides"]["color"].set(elsewhere.c_str());
    node["overrides"]["ao"].set("local_ao.png");
    node["overrides"]["roughness"].set("missing.png");
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(color.c_str(), node), 2u);
    EXPECT_EQ(str(set.color()), elsewhere);
    EXPECT_EQ(str(set.ao()), canonical(root() + "/o") + "/local_ao.png");
    EXPECT_EQ(str(set.roughness()), canonical(root() + "/o") + "/missing.png");
}

TEST_F(PbrResolve, ArchivesExpandIntoAPrivateFolderPerContent)
{
    const std::string c = write("src1/Bricks_Color.png", "one");
    const std::string n = write("src1/Bricks_Normal.png", "one");
    const std::string archive = zip("a/Bricks_2K.zip", {c, n});
    // A folder planted where a predictable expansion would go is never read.
    write("tmp/Bricks_2K/res/Bricks_Color.png", "planted");
    write("tmp/Bricks_2K/res/Bricks_Roughness.png", "planted");

    PbrTextureSet set;
    EXPECT_EQ(set.resolve(archive.c_str(), Node()), 2u);
    EXPECT_EQ(str(set.inputPath()), canonical(archive));
    const std::string colorPath = str(set.color());
    EXPECT_EQ(colorPath.find(tmp() + "/Bricks_2K/"), std::string::npos);
    EXPECT_NE(colorPath.find("/Bricks_2K/res/Bricks_Color.png"), std::string::npos);
    EXPECT_TRUE(set.roughness().isEmpty());

    // A second resolve reuses the expansion: an edited extracted file stays as it is.
    std::ofstream(colorPath, std::ios::binary) << "edited";
    PbrTextureSet again;
    EXPECT_EQ(again.resolve(archive.c_str(), Node()), 2u);
    EXPECT_EQ(str(again.color()), colorPath);
    std::ifstream in(colorPath);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "edited");

    // A same-named archive with other contents gets files of its own.
    const std::string c2 = write("src2/Bricks_Color.png", "two");
    const std::string n2 = write("src2/Bricks_Normal.png", "two");
    const std::string other = zip("b/Bricks_2K.zip", {c2, n2});
    PbrTextureSet third;
    EXPECT_EQ(third.resolve(other.c_str(), Node()), 2u);
    EXPECT_NE(str(third.color()), colorPath);
    std::ifstream in2(str(third.color()));
    in2 >> text;
    EXPECT_EQ(text, "two");
}

TEST_F(PbrResolve, ASharedOrForeignBaseFolderIsRefused)
{
    const std::string c = write("s/Stone_Color.png");
    const std::string n = write("s/Stone_Normal.png");
    const std::string archive = zip("z/Stone.zip", {c, n});
    const std::string base = str(hv::didod_sdk::impl::textureSetArchiveBase());
    ASSERT_FALSE(base.empty());
    struct stat st;
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    EXPECT_TRUE(hv::didod_sdk::impl::textureSetArchiveBase().isEmpty());
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(archive.c_str(), Node()), 0u); // the archive's own name makes no set
    EXPECT_EQ(str(set.inputPath()), canonical(archive));

    ASSERT_EQ(chmod(base.c_str(), 0700), 0);
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(tmp() + "/elsewhere");
    std::filesystem::create_directory_symlink(tmp() + "/elsewhere", base);
    EXPECT_TRUE(hv::didod_sdk::impl::textureSetArchiveBase().isEmpty());
}

TEST_F(PbrResolve, AnArchiveWithoutAQualifyingMemberStandsForItself)
{
    const std::string a = write("q/readme.txt");
    const std::string archive = zip("q/Oak_Color.zip", {a});
    write("q/Oak_Roughness.png");
    write("q/Oak_Color.png");
    PbrTextureSet set;
    EXPECT_EQ(set.resolve(archive.c_str(), Node()), 2u);
    EXPECT_EQ(str(set.color()), canonical(root() + "/q/Oak_Color.png"));
}

TEST_F(PbrResolve, TheScenesResourceListGetsTheFilesOfTheSet)
{
    const std::string color = write("r/Slate_Color.png");
    write("r/Slate_Normal.png");
    const std::vector<hv::String> files = hv::didod_sdk::impl::pbrTextureSetFiles(color.c_str());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(str(files[0]), canonical(color));
    EXPECT_TRUE(hv::didod_sdk::impl::pbrTextureSetFiles((root() + "/r").c_str()).empty());
}
