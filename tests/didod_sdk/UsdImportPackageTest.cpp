// USD packages: where a ".usdz" is extracted, which layer is opened, the refusals, and the
// repair of file nodes whose file is missing.
#include <fcntl.h>
#include <sys/stat.h>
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

// The folder of the "USD: Unzipping to <folder>" line; empty when there is none.
std::string unzippedTo(const defstest::LogLines& log)
{
    const std::string head = "USD: Unzipping to ";
    for (const std::string& line : log.lines()) {
        const size_t at = line.find(head);
        if (at != std::string::npos) return line.substr(at + head.size());
    }
    return std::string();
}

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
        {" temp ", "", ""}, // a private folder of its own (PrivateFolderPerImport)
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
        const bool fails = r.folder.empty() && !r.logged.empty();
        EXPECT_EQ(code, fails ? 1 : 0);
        if (!fails) {
            const std::string folder = r.folder.empty() ? unzippedTo(log) : r.folder;
            EXPECT_TRUE(fs::is_regular_file(folder + "/scene.usda")) << folder;
            EXPECT_TRUE(log.contains("USD: Found USD file: ")) << folder;
            EXPECT_TRUE(ok(scene.findNode(root.id() + "_World_xf")));
        }
        if (!r.logged.empty()) {
            EXPECT_TRUE(log.contains(r.logged)) << r.logged;
        }
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(UsdPackage, PrivateFolderPerImport)
{
    // A link planted where the package would once have been unzipped is never followed.
    const std::string victim = work("victim");
    fs::create_directories(victim);
    scenefiles::writeText(victim + "/scene.usda", "mine");
    fs::create_directories(tmpDir());
    fs::create_symlink(victim, tmpDir() + "/p.usdz");
    writeZip(work("p.usdz"), {{"scene.usda", kLayer}});

    std::vector<std::string> folders;
    for (int i = 0; i < 2; ++i) {
        Scene scene = coreScene();
        Node root;
        defstest::LogLines log;
        ASSERT_EQ(importPackage("p.usdz", "", scene, root), 0);
        const std::string folder = unzippedTo(log);
        ASSERT_FALSE(folder.empty());
        EXPECT_TRUE(fs::is_regular_file(folder + "/scene.usda"));
        // <temporary folder>/didod-usdz-<process>-<random>/p.usdz, the middle one ours alone.
        const fs::path own = fs::path(folder).parent_path();
        EXPECT_EQ(own.parent_path().string(), tmpDir());
        EXPECT_EQ(own.filename().string().rfind("didod-usdz-", 0), 0u) << own;
        EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_FALSE(fs::is_symlink(own));
        folders.push_back(folder);
    }
    EXPECT_NE(folders[0], folders[1]); // same-named packages share no folder
    EXPECT_EQ(scenefiles::readText(victim + "/scene.usda"), "mine");

    // A package that yields no layer leaves no folder behind.
    writeZip(work("img.usdz"), {{"a.png", "png"}});
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    EXPECT_EQ(importPackage("img.usdz", "", scene, root), 1);
    EXPECT_FALSE(fs::exists(fs::path(unzippedTo(log)).parent_path()));
}

TEST_F(UsdPackage, OneLayerPackageReadsOnlyItsOwnFiles)
{
    // Files beside the package that its paths try to reach by climbing out or by an absolute
    // path (the package is unzipped to <root>/tmp/<own folder>/pk.usdz, the files are in
    // <root>/work/outside).
    writeFile("outside/secret.png", "png");
    writeFile("outside/other.usda",
        usda("def Xform \"Other\" { def Xform \"Stolen\" {} }\n", "defaultPrim = \"Other\""));
    const std::string up = "../../../work/outside/", abs = work("outside/");
    const std::string layer = usda(R"(def Xform "World" {
    def Xform "Climb" ( references = @)"
        + up + R"(other.usda@ ) {}
    def Xform "Abs" ( references = @)"
        + abs + R"(other.usda@ ) {}
    def Xform "Inner" ( references = @parts/part.usda@ ) {}
    def Sphere "Ball" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
        rel material:binding = </M>
    }
}
def Material "M" {
    token outputs:surface.connect = </M/S.outputs:surface>
    def Shader "S" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </M/Up.outputs:rgb>
        float inputs:roughness.connect = </M/Abs.outputs:r>
        float inputs:metallic.connect = </M/Own.outputs:r>
        token outputs:surface
    }
    def Shader "Up" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @)"
        + up + R"(secret.png@
        float3 outputs:rgb
    }
    def Shader "Abs" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @)"
        + abs + R"(secret.png@
        float outputs:r
    }
    def Shader "Own" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @textures/own.png@
        float outputs:r
    }
}
)");
    writeZip(work("pk.usdz"),
        {{"scene.usda", layer},
            {"parts/part.usda", usda("def Xform \"P\" { def Xform \"Part\" {} }\n", "defaultPrim = \"P\"")},
            {"textures/own.png", "png"}});
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    ASSERT_EQ(importPackage("pk.usdz", "", scene, root), 0);
    const std::string folder = unzippedTo(log);
    for (const std::string& refused :
        {"@" + up + "other.usda@ leads out of the package", "@" + abs + "other.usda@ is absolute",
            "@" + up + "secret.png@ leads out of the package", "@" + abs + "secret.png@ is absolute"})
        EXPECT_TRUE(log.contains(refused + " inside a package; it is not read")) << refused;
    EXPECT_TRUE(log.contains("USD: Texture file of /M/Up refused: " + up + "secret.png"));
    // Nothing of the outside files was read; the package's own reference and texture were.
    bool stolen = false, part = false, own = false;
    for (Node n : scene.nodes(hv::String(), false)) {
        stolen = stolen || std::string(n.id().buf()).find("Stolen") != std::string::npos;
        part = part || std::string(n.id().buf()).find("Part") != std::string::npos;
    }
    for (Node n : scene.nodes(hv::String("inputPath"), true)) {
        const std::string path = n.asPath().buf();
        EXPECT_EQ(path.find("outside"), std::string::npos) << path;
        own = own || path == folder + "/textures/own.png";
    }
    EXPECT_FALSE(stolen);
    EXPECT_TRUE(part);
    EXPECT_TRUE(own);
}

TEST_F(UsdPackage, PackageOfSeveralLayersRefusesAbsolutePaths)
{
    writeFile("outside/other.usda",
        usda("def Xform \"Other\" { def Xform \"Stolen\" {} }\n", "defaultPrim = \"Other\""));
    const std::string abs = work("outside/other.usda");
    writeZip(work("two.usdz"),
        {{"scene.usda",
             usda("def Xform \"World\" {\n def Xform \"Abs\" ( references = @" + abs
                 + "@ ) {}\n def Xform \"Up\" ( references = @../outside/other.usda@ ) {}\n}\n")},
            {"extra.usda", kLayer}});
    Scene scene = coreScene();
    Node root;
    defstest::LogLines log;
    ASSERT_EQ(importPackage("two.usdz", "", scene, root), 0);
    EXPECT_TRUE(log.contains("@" + abs + "@ is absolute inside a package; it is not read"));
    EXPECT_TRUE(log.contains("@../outside/other.usda@ leads out of the package inside a package"));
    for (Node n : scene.nodes(hv::String(), false))
        EXPECT_EQ(std::string(n.id().buf()).find("Stolen"), std::string::npos) << n.id().buf();
    EXPECT_TRUE(ok(scene.findNode(root.id() + "_World_Abs_xf")));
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
    const std::string path = file.asPath().buf();
    EXPECT_EQ(path.rfind(tmpDir() + "/didod-usdz-", 0), 0u) << path;
    EXPECT_EQ(fs::path(path).parent_path().parent_path().filename().string(), "pk.usdz") << path;
    EXPECT_TRUE(fs::is_regular_file(path));
}

// The day-old sweep of extraction folders left by processes that are gone takes only the
// folders the import makes; what merely shares the name stays.
TEST_F(UsdPackage, TheSweepRemovesOnlyOldExtractionFoldersOfGoneProcesses)
{
    // Above any process id the system hands out (at most 2^22).
    const std::string gone = "didod-usdz-999999999-";
    const std::string victim = work("victim");
    fs::create_directories(victim);
    scenefiles::writeText(victim + "/keep.txt", "mine");
    enum class Kind { File, Fifo, LinkToFolder, Folder };
    struct Row {
        std::string name;
        Kind kind;
        bool old;
        bool removed;
    } rows[] = {
        {gone + "a1B2c3", Kind::File, true, false},
        {gone + "d4E5f6", Kind::Fifo, true, false},
        {gone + "g7H8i9", Kind::LinkToFolder, true, false},
        {gone + "abc", Kind::Folder, true, false},
        {gone + "abcdefg", Kind::Folder, true, false},
        {gone + "ab.d_f", Kind::Folder, true, false},
        {gone + "Xy09Zq", Kind::Folder, false, false},
        {"didod-usdz-" + std::to_string(::getpid()) + "-Kp3Lm4", Kind::Folder, true, false},
        {gone + "Qw12Er", Kind::Folder, true, true},
    };
    const std::string dir = work("sweep");
    fs::create_directories(dir);
    for (const Row& r : rows) {
        const std::string path = dir + "/" + r.name;
        switch (r.kind) {
        case Kind::File:
            scenefiles::writeText(path, "x");
            break;
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::LinkToFolder:
            fs::create_directory_symlink(victim, path);
            break;
        case Kind::Folder:
            fs::create_directories(path);
            scenefiles::writeText(path + "/inner.usda", kLayer);
            break;
        }
        if (r.old) {
            const timespec twoDaysAgo[2]
                = {{::time(nullptr) - 2 * 24 * 3600, 0}, {::time(nullptr) - 2 * 24 * 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), twoDaysAgo, AT_SYMLINK_NOFOLLOW), 0) << path;
        }
    }
    unsigned long expected = 0;
    for (const Row& r : rows) expected += r.removed ? 1 : 0;
    EXPECT_EQ(hv::didod_sdk::removeOldExtractionFolders(S(dir)), expected);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(dir + "/" + r.name)), !r.removed);
    }
    EXPECT_EQ(scenefiles::readText(victim + "/keep.txt"), "mine");
}

} // namespace
