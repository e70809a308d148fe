// Fragments, resolution and output overrides on a scene made for each test.
#include "didod_cli/CliMain.h"
#include "didod_cli/Overrides.h"
#include "hv_core/cli/Args.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace didod_cli_test;
namespace sdk = hv::didod_sdk;
namespace cli = hv::didod_cli;

namespace {

// Settings, world, a camera below its transform with a lens, a beauty pass with an explicit
// output path and an albedo pass with an output name of its own.
sdk::Scene overrideScene(
    const std::string& explicitDir = "explicitDir", const std::string& explicitFile = "f")
{
    sdk::Scene scene = coreonly::coreScene();
    std::string world = scene.world(true).name().c_str();
    std::string settings = scene.settings(true).name().c_str();
    std::string text = "xform camXf:\n  .children[*] = cam;\n"
                       "camera cam:\n  .resolution = vec2(1279.5 719.5);\n  .lens = lens1;\n"
                       "thinLens lens1;\n"
                       "beautyPass bp:\n  .overridePath = bpPath;\n"
                       "outputImagePath bpPath:\n  .dir = \""
        + explicitDir + "\";\n  .file = \"" + explicitFile
        + "\";\n"
          "albedoPass ap:\n  .outputName = \"own\";\n"
          "with "
        + world + ":\n  .children[*] = camXf;\nwith " + settings
        + ":\n  .camera = cam;\n  .beautyPass = bp;\n  .extraPasses[*] = ap;\n";
    EXPECT_TRUE(scene.parse(hv::String(text.c_str())));
    return scene;
}

std::string str(const sdk::Node& node, const char* input)
{
    return !node.isNullHandle() ? node.input(input).asString(false, nullptr).c_str()
                                : std::string("<no node>");
}

hv::Args cliArgs(std::vector<std::string> args)
{
    hv::StringVector v;
    v.push_back("didod");
    for (const std::string& a : args) v.push_back(a.c_str());
    hv::Args parsed(v);
    cli::registerOptions(parsed);
    return parsed;
}

} // namespace

TEST(OutputOverrides, NameGoesToSettingsPassesWithOwnNamesAndNonEmptyPathFiles)
{
    sdk::Scene scene = overrideScene();
    LogCapture log;
    EXPECT_EQ(cli::overrideOutputName(scene, "shot", "-on"), 0);
    EXPECT_EQ(str(scene.settings(false), "outputName"), "shot");
    EXPECT_EQ(str(scene.findNode("ap"), "outputName"), "shot");
    EXPECT_EQ(str(scene.findNode("bp"), "outputName"), "");
    EXPECT_EQ(str(scene.findNode("bpPath"), "file"), "shot");
    EXPECT_EQ(str(scene.findNode("bpPath"), "dir"), "explicitDir");
    EXPECT_TRUE(log.contains("Using -on for settings:outputName: shot"));
    EXPECT_TRUE(log.contains("Explicit output name will be overridden for bp."));
}

TEST(OutputOverrides, EmptyValuesChangeNothing)
{
    sdk::Scene scene = overrideScene();
    LogCapture log;
    EXPECT_EQ(cli::overrideOutputName(scene, "", "-on"), 0);
    EXPECT_EQ(cli::overrideOutputDir(scene, "", "-od"), 0);
    EXPECT_EQ(str(scene.settings(false), "outputName"), "");
    EXPECT_EQ(str(scene.settings(false), "outputDir"), "");
    EXPECT_EQ(str(scene.findNode("ap"), "outputName"), "own");
    EXPECT_TRUE(log.lines().empty());
}

TEST(OutputOverrides, PathOverrideWithEmptyFileOrDirIsLeftAlone)
{
    TempDir tmp;
    sdk::Scene scene = overrideScene("", "");
    LogCapture log;
    EXPECT_EQ(cli::overrideOutputName(scene, "shot", "-on"), 0);
    EXPECT_EQ(cli::overrideOutputDir(scene, tmp.path().c_str(), "-od"), 0);
    EXPECT_EQ(str(scene.findNode("bpPath"), "file"), "");
    EXPECT_EQ(str(scene.findNode("bpPath"), "dir"), "");
    EXPECT_FALSE(log.contains("Explicit output"));
}

TEST(OutputOverrides, DirectoryIsCreatedThenWrittenToSettingsAndPathOverride)
{
    TempDir tmp;
    std::string dir = tmp.file("new/renders");
    std::filesystem::create_directories(tmp.file("new"));
    sdk::Scene scene = overrideScene();
    LogCapture log;
    EXPECT_EQ(cli::overrideOutputDir(scene, dir.c_str(), "-od"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(str(scene.settings(false), "outputDir"), dir);
    EXPECT_EQ(str(scene.findNode("bpPath"), "dir"), dir);
    EXPECT_EQ(str(scene.findNode("ap"), "outputName"), "own");
    EXPECT_TRUE(log.contains("Using -od for settings:outputDir: " + dir));
    EXPECT_TRUE(log.contains("Explicit output dir will be overridden for bp."));
    // An existing directory is fine.
    EXPECT_EQ(cli::overrideOutputDir(scene, dir.c_str(), "-o"), 0);
}

TEST(OutputOverrides, DirectoryThatCannotBeCreatedReportsSourceAndDirectoryAndChangesNothing)
{
    TempDir tmp;
    std::string blocker = tmp.write("plain.txt", "x");
    std::string dir = blocker + "/renders";
    sdk::Scene scene = overrideScene();
    testing::internal::CaptureStderr();
    int rc = cli::overrideOutputDir(scene, dir.c_str(), "-od");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(err, " [ERROR] Failed to create explicit -od: " + dir + "\n");
    EXPECT_EQ(str(scene.settings(false), "outputDir"), "");
    EXPECT_EQ(str(scene.findNode("bpPath"), "dir"), "explicitDir");
}

TEST(Nicknames, ReplaceEveryOccurrenceUnlessTheNodeIsMissingOrAlreadyNamedSo)
{
    sdk::Scene scene = overrideScene();
    sdk::Node cam = scene.findNode("cam");
    sdk::Node named = scene.createNode("camera", "nncamera", "");
    struct Case {
        const char* fragment;
        sdk::Node node;
        bool replaced;
        const char* after;
    } cases[] = {
        {"with nncamera:\n .zoom = 2;\n# nncamera nncamera\n", cam, true,
            "with cam:\n .zoom = 2;\n# cam cam\n"},
        {"with nncamera:\n .zoom = 2;\n", sdk::Node(), false, "with nncamera:\n .zoom = 2;\n"},
        {"with nncamera:\n .zoom = 2;\n", named, false, "with nncamera:\n .zoom = 2;\n"},
        {"with NNCAMERA:\n .zoom = 2;\n", cam, false, "with NNCAMERA:\n .zoom = 2;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        hv::String text = c.fragment;
        LogCapture log;
        EXPECT_EQ(cli::replaceNickname(text, "nncamera", c.node), c.replaced);
        EXPECT_STREQ(text.c_str(), c.after);
        EXPECT_EQ(log.contains("-pf: replaced 'nncamera' with 'cam'"), c.replaced);
    }
}

TEST(SceneOverrides, FragmentNicknamesAreReplacedInTableOrderAndCountedOncePerNickname)
{
    sdk::Scene scene = overrideScene();
    LogCapture log;
    hv::Args args = cliArgs({"-i:/x/scene.qsa",
        "-pf:with nncameraXform:\n .visibility = \"hidden\";\nwith nncamera:\n .zoom = 3;\nwith nncamera:\n "
        ".roll = 5;\nwith nnlens:\n .steps[0].fStop = 2;\n"});
    EXPECT_EQ(cli::applySceneOverrides(args, scene), 0);
    EXPECT_EQ(str(scene.findNode("camXf"), "visibility"), "hidden");
    EXPECT_DOUBLE_EQ(scene.findNode("cam").input("zoom").asReal(false, nullptr), 3.0);
    EXPECT_DOUBLE_EQ(scene.findNode("cam").input("roll").asReal(false, nullptr), 5.0);
    EXPECT_TRUE(log.contains("-pf: replaced 'nncameraXform' with 'camXf'"));
    EXPECT_TRUE(log.contains("-pf: replaced 'nncamera' with 'cam'"));
    EXPECT_TRUE(log.contains("-pf: replaced 3 references, parsing 'with camXf:"));
    EXPECT_FALSE(log.contains("camXform"));
}

TEST(SceneOverrides, OneReplacementReadsReferenceAndNoneLogsNoCount)
{
    sdk::Scene scene = overrideScene();
    LogCapture log;
    EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-pf:with nncamera:\n .zoom = 2;\n"}), scene), 0);
    EXPECT_TRUE(log.contains("-pf: replaced 1 reference, parsing 'with cam:"));
    log.clear();
    EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-pf:with cam:\n .zoom = 4;\n"}), scene), 0);
    EXPECT_TRUE(log.contains("-pf: parsing input fragment 'with cam:"));
    EXPECT_FALSE(log.contains("-pf: replaced"));
    EXPECT_DOUBLE_EQ(scene.findNode("cam").input("zoom").asReal(false, nullptr), 4.0);
}

TEST(SceneOverrides, FragmentFileIsReadWithoutReplacementAndAMissingFileIsReportedAsMissing)
{
    TempDir tmp;
    std::string file = tmp.write("frag.qsa", "camera nncamera:\n  .zoom = 7;\n");
    sdk::Scene scene = overrideScene();
    LogCapture log;
    std::string missing = tmp.file("missing.qsa");
    hv::StringVector failed;
    EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-pf:" + file, "-pf:" + missing}), scene, &failed), 1);
    EXPECT_TRUE(log.contains("-pf: reading qsa as fragment: " + file));
    // Read as written: the file made a node named "nncamera".
    EXPECT_DOUBLE_EQ(scene.findNode("nncamera").input("zoom").asReal(false, nullptr), 7.0);
    EXPECT_TRUE(log.contains("-pf: fragment file not found: " + missing));
    EXPECT_FALSE(log.contains("-pf: parsing input fragment"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(std::string(failed[0].c_str()), "-pf:" + missing);
}

// A fragment file that fails to read is told apart by what it holds: one that uses a nickname is
// told that nicknames are for command-line text only; any other gets the parse error alone.
TEST(SceneOverrides, AFailedFragmentFileThatUsesANicknameIsToldWhereNicknamesApply)
{
    const struct {
        const char* text;
        const char* nickname; // named by the hint, or null for no hint
    } cases[] = {
        {"with nncamera:\n  .ev = 11;\n", "nncamera"},
        {"with nncameraXform:\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1);\n",
            "nncameraXform"},
        {"with nnbeautyPass:\n  .timeLimit = 1;\n", "nnbeautyPass"},
        {"with someNode:\n  .ev = 11;\n", nullptr},
        {"camera cam:\n  .zoom = ;;;\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir tmp;
        std::string file = tmp.write("frag.qsa", c.text);
        sdk::Scene scene = overrideScene();
        LogCapture log;
        EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-pf:" + file}), scene), 1);
        EXPECT_TRUE(log.contains("-pf: failed to parse '" + file + "'."));
        const bool hinted = log.contains("-pf: a fragment file is read as written");
        EXPECT_EQ(hinted, c.nickname != nullptr);
        if (c.nickname) {
            EXPECT_TRUE(log.contains(std::string("written: '") + c.nickname + "' and"));
        }
    }
}

// A fragment that names a well-known node the scene lacks is refused whole, naming the role and the
// nickname, before any of it is parsed: the camera's lens keeps its focal length.
TEST(SceneOverrides, AFragmentNamingANodeTheSceneLacksSaysWhichOne)
{
    const struct {
        const char* nickname;
        const char* role;
    } cases[] = {{"nnregion", "region node"}, {"nnsensor", "sensor node"}, {"nnsun", "sun"},
        {"nngroundPlane", "ground plane"}, {"nnenvironment", "environment"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickname);
        sdk::Scene scene = overrideScene();
        const double focal = scene.findNode("lens1").input("steps[0].focalLen").asReal(false, nullptr);
        LogCapture log;
        hv::StringVector failed;
        const std::string fragment
            = std::string("with nnlens: .steps[0].focalLen = 77; with ") + c.nickname + ": .x = 1;";
        EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-pf:" + fragment}), scene, &failed), 1);
        EXPECT_TRUE(log.contains(std::string("-pf: the scene has no ") + c.role + " for '" + c.nickname
            + "'; the fragment is not applied."));
        EXPECT_FALSE(log.contains("'with' node not set"));
        EXPECT_DOUBLE_EQ(scene.findNode("lens1").input("steps[0].focalLen").asReal(false, nullptr), focal);
        EXPECT_EQ(failed.size(), 1u);
    }
    // A nickname that only begins a longer word is not one: the camera's transform is there.
    sdk::Scene scene = overrideScene();
    LogCapture log;
    EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-pf:with nncameraXform: .x = 1;"}), scene), 0);
}

TEST(SceneOverrides, FailedFragmentStillGivesOneAfterSuccessfulOutputOverrides)
{
    TempDir tmp;
    sdk::Scene scene = overrideScene();
    LogCapture log;
    std::string fragment = tmp.write("broken.qsa", "camera cam:\n  .zoom = ;;;\n");
    int rc = cli::applySceneOverrides(cliArgs({"-pf:" + fragment, "-on:final"}), scene);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(log.contains("-pf: failed to parse '" + fragment + "'."));
    EXPECT_EQ(str(scene.settings(false), "outputName"), "final");
}

TEST(SceneOverrides, ResolutionValues)
{
    struct Case {
        const char* value;
        const char* log;
        double w, h;
    } cases[] = {
        {"640x480", "Overriding 'resolution' with: 640 x 480 (was 1280 x 720)", 640, 480},
        {"1920xx1080", "Overriding 'resolution' with: 1920 x 1080", 1920, 1080},
        {"1920X1080", "Invalid resolution override: 1920X1080", 1279.5, 719.5},
        {"640y480", "Invalid resolution override: 640y480", 1279.5, 719.5},
        {"0x480", "Failed to parse resolution override: 0x480", 1279.5, 719.5},
        {"-640x480", "Failed to parse resolution override: -640x480", 1279.5, 719.5},
        {"640x-480", "Failed to parse resolution override: 640x-480", 1279.5, 719.5},
        {"wxh", "Failed to parse resolution override: wxh", 1279.5, 719.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sdk::Scene scene = overrideScene();
        LogCapture log;
        EXPECT_EQ(cli::applySceneOverrides(cliArgs({std::string("-res:") + c.value}), scene), 0);
        EXPECT_TRUE(log.contains(c.log));
        hv::math::Vec2d r = scene.findNode("cam").input("resolution").asVec2(false, nullptr);
        EXPECT_EQ(r[0], c.w);
        EXPECT_EQ(r[1], c.h);
    }
    sdk::Scene noCamera = coreonly::coreScene();
    LogCapture log;
    EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-res:640x480"}), noCamera), 0);
    EXPECT_TRUE(log.contains("No camera found in scene, cannot override resolution."));
}

TEST(SceneOverrides, OutputPathGivesDirectoryAndNameUnlessTheirOwnOptionsAreGiven)
{
    TempDir tmp;
    std::filesystem::create_directories(tmp.file("existing"));
    std::string renders = tmp.file("renders");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string dir, name;
    } cases[] = {
        {"file path", {"-o:" + renders + "/shot.png"}, renders, "shot"},
        {"existing directory", {"-o:" + tmp.file("existing")}, tmp.file("existing"), "scene"},
        {"directory with -od", {"-o:" + tmp.file("existing"), "-od:" + renders}, renders, "scene"},
        {"file path with -on", {"-o:" + renders + "/shot.png", "-on:other"}, renders, "other"},
        {"file path with -od", {"-o:" + renders + "/shot.png", "-od:" + tmp.file("existing")},
            tmp.file("existing"), "shot"},
        {"nothing: the input's name", {}, "", "scene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sdk::Scene scene = overrideScene();
        std::vector<std::string> args = c.args;
        args.push_back("-i:/somewhere/scene.qsa");
        EXPECT_EQ(cli::applySceneOverrides(cliArgs(args), scene), 0);
        EXPECT_EQ(str(scene.settings(false), "outputDir"), c.dir);
        EXPECT_EQ(str(scene.settings(false), "outputName"), c.name);
    }
    sdk::Scene bare = coreonly::coreScene();
    EXPECT_EQ(cli::applySceneOverrides(cliArgs({"-i:/somewhere/scene.qsa"}), bare), 0);
    EXPECT_TRUE(bare.settings(false).isNullHandle());
}

TEST(SceneOverrides, FailedOutputDirectoryStopsTheRemainingOverrides)
{
    TempDir tmp;
    std::string blocker = tmp.write("plain.txt", "x");
    sdk::Scene scene = overrideScene();
    testing::internal::CaptureStderr();
    int rc = cli::applySceneOverrides(
        cliArgs({"-od:" + blocker + "/sub", "-on:named", "-i:/x/scene.qsa"}), scene);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(str(scene.settings(false), "outputName"), "");
}
