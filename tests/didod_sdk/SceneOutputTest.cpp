#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "tests/didod_sdk/SceneTestKit.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"

using namespace scenekit;

namespace {

// A scratch directory removed with the test.
struct TempDir {
    std::string path;
    TempDir()
    {
        char pattern[] = "/tmp/sdkscene-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& rel, const char* content = "x") const
    {
        const std::string full = path + "/" + rel;
        std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
        FILE* f = std::fopen(full.c_str(), "w");
        std::fputs(content, f);
        std::fclose(f);
        return full;
    }
};

struct OutputScene {
    SceneRef s;
    Stage st {};
    INode* beauty = nullptr;
    OutputScene(const std::string& dir)
    {
        defineCoreKinds(s.get());
        define(s.get(), "outputImagePath", {"path"},
            {{"dir", AttrType::String}, {"file", AttrType::String}, {"ext", AttrType::String}});
        define(s.get(), "imageFile", {"inputPath", "path"},
            {{"dir", AttrType::String}, {"file", AttrType::String}, {"ext", AttrType::String}});
        st = makeStage(s.get());
        beauty = s->createNode("beautyPass", "beauty", "");
        in(st.settings, "beautyPass")->setNode(beauty);
        s->setLocation((dir + "/car.qsa").c_str());
    }
};

} // namespace

TEST(SceneOutput, NamesAndDirectoriesFallBackInOrder)
{
    TempDir tmp;
    SceneRef bare;
    EXPECT_STREQ(bare->outputName(false).buf(), "untitled");
    EXPECT_TRUE(bare->outputDir(false).isEmpty());
    EXPECT_FALSE(bare->outputDir(true).isEmpty());

    OutputScene o(tmp.path);
    EXPECT_STREQ(o.s->outputName(false).buf(), "car");
    EXPECT_EQ(std::string(o.s->outputDir(true).buf()), tmp.path);
    EXPECT_EQ(std::string(o.s->outputPath(o.beauty).buf()), tmp.path + "/car.png");
    INode* albedo = o.s->createNode("albedoPass", "albedo", "");
    addChild(o.st.settings, albedo, "extraPasses");
    EXPECT_EQ(std::string(o.s->outputPath(albedo).buf()), tmp.path + "/car_albedo.png");
    in(albedo, "outputExt")->setString(".exr");
    EXPECT_EQ(std::string(o.s->outputPath(albedo).buf()), tmp.path + "/car_albedo.exr");
    EXPECT_EQ(std::string(o.s->qsiPath(o.beauty).buf()), tmp.path + "/car.qsi");
    EXPECT_EQ(std::string(o.s->qsiTempPath(o.beauty).buf()), tmp.path + "/car.qsi.tmp");
    EXPECT_FALSE(o.s->canResumeQsi(albedo));
    EXPECT_TRUE(o.s->outputPath(o.st.world).isEmpty());
    EXPECT_STREQ(o.s->setLocation("b").buf(), (tmp.path + "/car.qsa").c_str());
}

TEST(SceneOutput, CameraMacrosExpandToTheDisplayName)
{
    TempDir tmp;
    OutputScene o(tmp.path);
    EXPECT_STREQ(o.s->applyMacros("img_$cam").buf(), "img_$cam");
    INode* cam = o.s->createNode("camera", "cam1", "");
    in(o.st.settings, "camera")->setNode(cam);
    EXPECT_STREQ(o.s->applyMacros("img_$camera").buf(), "img_cam1");
    EXPECT_STREQ(o.s->applyMacros("img_$cam").buf(), "img_cam1");
}

TEST(SceneOutput, PassesWritingOneFileAreNumbered)
{
    TempDir tmp;
    OutputScene o(tmp.path);
    std::vector<INode*> passes {o.beauty};
    for (const char* name : {"b1", "b2"}) {
        INode* p = o.s->createNode("beautyPass", name, "");
        addChild(o.st.settings, p, "extraPasses");
        passes.push_back(p);
    }
    for (INode* p : passes) in(p, "outputName")->setString("shot");
    EXPECT_EQ(std::string(o.s->outputPath(passes[0]).buf()), tmp.path + "/shot.png");
    EXPECT_EQ(std::string(o.s->outputPath(passes[1]).buf()), tmp.path + "/shot1.png");
    EXPECT_EQ(std::string(o.s->outputPath(passes[2]).buf()), tmp.path + "/shot2.png");
}

TEST(SceneOutput, NamesFromInputsStayInsideTheOutputDirectory)
{
    TempDir tmp;
    OutputScene o(tmp.path);
    INode* cam = o.s->createNode("camera", "cam", "");
    in(o.st.settings, "camera")->setNode(cam);
    in(cam, "name")->setString("../../etc/evil");
    INode* override = o.s->createNode("outputImagePath", "out", "");
    in(override, "dir")->setString(tmp.path.c_str());
    in(o.beauty, "overridePath")->setNode(override);
    const char* names[] = {"../../escape", "a/b", "..", ".", "line\nbreak", "tab\there", "$cam", "ok"};
    for (const char* name : names) {
        in(override, "file")->setString(name);
        in(override, "ext")->setString(std::string(name) == "." ? "." : ".png");
        const std::string path = o.s->outputPath(o.beauty).buf();
        ASSERT_EQ(path.rfind(tmp.path + "/", 0), 0u) << name << " -> " << path;
        const std::string leaf = path.substr(tmp.path.size() + 1);
        EXPECT_EQ(leaf.find('/'), std::string::npos) << name << " -> " << path;
        EXPECT_NE(leaf, "..") << name;
        for (char c : leaf) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
        const std::string qsi = o.s->qsiPath(o.beauty).buf();
        EXPECT_EQ(qsi.rfind(tmp.path + "/", 0), 0u) << qsi;
    }
    in(override, "file")->setString("ok");
    EXPECT_EQ(std::string(o.s->outputPath(o.beauty).buf()), tmp.path + "/ok.png");
}

TEST(SceneOutput, InputPathsResolveBesideTheSceneAndInRes)
{
    TempDir tmp;
    OutputScene o(tmp.path);
    const std::string beside = tmp.file("brick.png");
    tmp.file("res/wood.jpg");
    INode* a = o.s->createNode("imageFile", "a", "");
    a->setPath("/nowhere/else", "brick", ".png");
    EXPECT_EQ(std::string(o.s->resolveInputPath(a, false).buf()), beside);
    EXPECT_STREQ(in(a, "dir")->valueToString().buf(), "\"/nowhere/else\"");
    INode* b = o.s->createNode("imageFile", "b", "");
    b->setPath("/gone", "wood", ".jpg");
    EXPECT_EQ(std::string(o.s->resolveInputPath(b, true).buf()), tmp.path + "/res/wood.jpg");
    EXPECT_EQ(std::string(b->asPath().buf()), tmp.path + "/res/wood.jpg");
    INode* c = o.s->createNode("imageFile", "c", "");
    c->setPath("/gone", "missing", ".jpg");
    EXPECT_TRUE(o.s->resolveInputPath(c, true).isEmpty());
    EXPECT_TRUE(o.s->resolveInputPath(o.beauty, false).isEmpty());
}

TEST(SceneOutput, GatheringGivesEachFileItsOwnNameInRes)
{
    TempDir tmp;
    OutputScene o(tmp.path + "/scene");
    const std::string one = tmp.file("one/tex.png", "first");
    const std::string two = tmp.file("two/tex.png", "second");
    tmp.file("scene/keep.txt");
    INode* a = o.s->createNode("imageFile", "a", "");
    a->setPath(hv::Path::dir(one.c_str(), false), "tex", ".png");
    INode* b = o.s->createNode("imageFile", "b", "");
    b->setPath(hv::Path::dir(two.c_str(), false), "tex", ".png");
    INode* again = o.s->createNode("imageFile", "again", "");
    again->setPath(hv::Path::dir(one.c_str(), false), "tex", ".png");
    INode* missing = o.s->createNode("imageFile", "missing", "");
    missing->setPath("/gone", "lost", ".png");
    EXPECT_EQ(o.s->allResources(false).size(), 2u);
    EXPECT_EQ(o.s->allResources(true).size(), 3u);
    EXPECT_EQ(o.s->missingResources(false).size(), 1u);
    ASSERT_TRUE(o.s->gatherResources(false));
    auto read = [](const std::string& path) {
        char buf[64] = {};
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) return std::string();
        std::fgets(buf, sizeof buf, f);
        std::fclose(f);
        return std::string(buf);
    };
    const std::string res = tmp.path + "/scene/res/";
    EXPECT_EQ(read(res + "tex.png"), "first");
    EXPECT_EQ(read(res + "tex_1.png"), "second");
    // The node of the renamed copy names it; the others still name their own file.
    EXPECT_EQ(std::string(b->asPath().buf()), res + "tex_1.png");
    EXPECT_EQ(std::string(a->asPath().buf()), one);
}
