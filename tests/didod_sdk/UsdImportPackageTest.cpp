// USD packages: where a ".usdz" is extracted, which layer is opened, the refusals, and the
// repair of file nodes whose file is missing.
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "tests/didod_sdk/UsdImportSupport.h"

namespace {

using namespace usdimporttest;
namespace fs = std::filesystem;

const std::string kLayer = usda("def Xform \"World\" {}\n");

void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        void* copy = std::malloc(e.second.size() + 1);
        std::memcpy(copy, e.second.data(), e.second.size());
        zip_source_t* source = zip_source_buffer(z, copy, e.second.size(), 1);
        ASSERT_GE(zip_file_add(z, e.first.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

class UsdPackage : public UsdImport {
protected:
    int importPackage(const std::string& name, const std::string& tempDir, Scene& scene, Node& root)
    {
        if (!tempDir.empty()) scene.global(true)["usdzTempDir"] = S(tempDir);
        return hv::didod_sdk::importUsd(S(work(name)), scene, root, nullptr, true);
    }
};

TEST_F(UsdPackage, ExtractionFolders)
{
    writeZip(work("model.usdz"), {{"scene.usda", kLayer}});
    scenefiles::writeText(work("plain.txt"), "x");
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(work("").c_str()), 0);
    struct Row {
        const char* setting;
        std::string folder; // where scene.usda lands; empty: the import fails
        std::string logged;
    } rows[] = {
        {" temp ", tmpDir() + "/model.usdz", ""},
        {"RES", work("res/model.usdz"), ""},
        {"./out", work("out/model.usdz"), "USD: Creating output dir: ./out [" + work("out") + "]"},
        {"plain.txt/below", "", "USD: Invalid usdzTempDir: plain.txt/below"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        const int code = importPackage("model.usdz", r.setting, scene, root);
        EXPECT_EQ(code, r.folder.empty() ? 1 : 0);
        if (!r.folder.empty()) {
            EXPECT_TRUE(fs::is_regular_file(r.folder + "/scene.usda"));
            EXPECT_TRUE(log.contains("USD: Found USD file: ")) << r.folder;
            EXPECT_TRUE(ok(scene.findNode(root.id() + "_World_xf")));
        }
        if (!r.logged.empty()) {
            EXPECT_TRUE(log.contains(r.logged)) << r.logged;
        }
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(UsdPackage, LayersInThePackage)
{
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        int code;
        std::string logged;
    } rows[] = {
        {"one upper-case layer", {{"SCENE.USDA", kLayer}, {"tex.png", "png"}}, 0, "USD: Found USD file: "},
        {"two layers", {{"scene.usda", kLayer}, {"extra.usda", kLayer}}, 0, "USD: Unzipped 2 files."},
        {"images only", {{"a.png", "png"}}, 1,
            "USD: Failed to find a candidate USD/USDC/USDA file in the USDZ."},
        {"empty archive", {}, 1, "USD: Zero files were found in the USDZ."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        writeZip(work("p.usdz"), r.entries);
        if (r.entries.empty()) scenefiles::writeText(work("p.usdz"), "");
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        EXPECT_EQ(importPackage("p.usdz", "", scene, root), r.code);
        EXPECT_TRUE(log.contains(r.logged)) << r.logged;
        if (std::string(r.what) == "two layers") {
            EXPECT_FALSE(log.contains("USD: Found USD file: "));
        }
    }
}

TEST_F(UsdPackage, FileNodesAreRepaired)
{
    const std::string stage = writeStage("lib/scene.usda", kLayer);
    writeFile("lib/textures/wood.png", "png");
    writeFile("lib/res/old.png", "png");
    Scene scene = coreScene();
    // A node that existed before the import, pointing nowhere.
    Node old = scene.createNode("inputImagePath", "old", "");
    old.setPath(S(work("gone/old.png")));
    // A node of the pre text, whose dir does not exist, and one in the textures folder.
    const std::string text = usda(R"(def Xform "didod_preprocess_data" {
    custom string didod_qsa = "inputImagePath fresh:\\n .dir = \")"
        + work("nowhere") + R"(\";\\n .file = \"wood\";\\n .ext = \".png\";"
}
)");
    Node root;
    defstest::LogLines log;
    ASSERT_EQ(importText("lib/scene.usda", text, scene, root), 0) << ::testing::PrintToString(log.lines());
    (void)stage;
    EXPECT_EQ(std::string(scene.findNode("fresh").asPath().buf()), work("lib/textures/wood.png"));
    EXPECT_EQ(std::string(old.asPath().buf()), work("lib/res/old.png"));
    EXPECT_TRUE(
        log.contains("USD: Path for fresh resolved: wood.png -> " + work("lib/textures/wood.png") + "."));

    // Not found anywhere: reported, the node keeps its path, the import succeeds.
    Node lost = scene.createNode("inputImagePath", "lost", "");
    lost.setPath(S(work("gone/lost.png")));
    Node again;
    log.clear();
    ASSERT_EQ(importText("lib/scene.usda", kLayer, scene, again), 0);
    EXPECT_TRUE(log.contains("USD: Path for lost not found: " + work("gone/lost.png") + "."));
    EXPECT_EQ(std::string(lost.asPath().buf()), work("gone/lost.png"));
}

TEST_F(UsdPackage, AssetsOfAPackageOfSeveralLayersAreFoundInTheExtractionFolder)
{
    writeZip(work("pk.usdz"), {{"scene.usda", kLayer}, {"extra.usda", kLayer}, {"tex/a.png", "png"}});
    Scene scene = coreScene();
    // A file node set the way a package's asset path maps: "<folder>/<package name>/<inner>".
    Node file = scene.createNode("inputImagePath", "fromPackage", "");
    file.setPath(S(work("pk/tex/a.png")));
    Node root;
    ASSERT_EQ(importPackage("pk.usdz", "", scene, root), 0);
    EXPECT_EQ(std::string(file.asPath().buf()), tmpDir() + "/pk.usdz/tex/a.png");
}

} // namespace
