// The checks before a render, through the real executable: a render never writes over a file its
// scene reads, and a name that cannot be saved is refused before anything is rendered.
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "didod/core/control/RenderFiles.h"
#include "didod_cli/CliModes.h"
#include "hv_core/fs/Fs.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/ExfatRenders.h"
#include "tests/didod_cli/ExfatVolume.h"
#include "tests/didod_cli/OutputGuardScenes.h"
#include "tests/didod_core/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace didod_cli_test;
using namespace output_guard_test;
namespace fs = std::filesystem;

namespace {

// The ground's colour read from the picture <file>.png of the folder by the node "tex".
std::string textureOf(const TempDir& dir, const std::string& file)
{
    return "fileTexture tex:\n  .dir = \"" + dir.path() + "\";\n  .file = \"" + file
        + "\";\n  .ext = \".png\";\nlambert ground:\n  .reflectance |= tex.outColor;\n";
}

// A triangle whose material's colour is the picture chair.png beside it.
const char kChairObj[] = "mtllib chair.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m\n"
                         "f 1/1 2/2 3/3\n";
const char kChairMtl[] = "newmtl m\nKd 1 1 1\nmap_Kd chair.png\n";

// A triangle whose preview surface takes its colour from the picture model.png beside the stage.
const char kModelUsda[] = R"(#usda 1.0
def Mesh "Tri" ( prepend apiSchemas = ["MaterialBindingAPI"] ) {
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    rel material:binding = </Look>
}
def Material "Look" {
    token outputs:surface.connect = </Look/Surface.outputs:surface>
    def Shader "Surface" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </Look/Albedo.outputs:rgb>
    }
    def Shader "Albedo" {
        uniform token info:id = "UsdUVTexture"
        asset inputs:file = @model.png@
    }
}
)";

} // namespace

// Each case's render would write a file that its scene reads: its picture under the default name, a
// turntable frame's name or an -o name that reaches the file through a link, or its render image. The render is refused before
// it starts, with exit code 1 and the two paths; the file read keeps its bytes. In both solvers.
TEST(OutputGuard, ARenderThatWouldReplaceAFileItsSceneReadsIsRefused)
{
    for (const std::string solver : {"ziziro", "dudiv"}) {
        TempDir dir;
        const std::string tex = dir.write("tex.png", kPng);
        const std::string limits
            = "-pf:with nnbeautyPass:\n .timeLimit = 0.005;\n .solver = \"" + solver + "\";";
        const std::string linked = dir.file("linked");
        fs::create_directory_symlink(dir.path(), linked);
        fs::create_symlink(tex, dir.file("alias.png"));
        fs::create_hard_link(tex, dir.file("hard.png"));
        const std::string texScene = writeScene(dir, "textured.qsa", solver, textureOf(dir, "tex"));
        const struct {
            const char* what;
            std::vector<std::string> args;
            std::string written; // the file the render would write
            std::string read;    // the file the scene reads
            std::string use;     // how the message names its use (a node name may follow)
            bool renderImage = false;
        } cases[] = {
            {"the default name of a .qsa",
                {"-i:" + writeScene(dir, "own.qsa", solver, textureOf(dir, "own"))}, dir.file("own.png"),
                dir.write("own.png", kPng), "texture of 'tex'"},
            {"-o through a folder link", {"-i:" + texScene, "-o:" + linked + "/tex.png"}, linked + "/tex.png",
                tex, "texture of 'tex'"},
            {"-o naming a link to the texture", {"-i:" + texScene, "-o:" + dir.file("alias.png")},
                dir.file("alias.png"), tex, "texture of 'tex'"},
            {"-o naming a hard link of the texture", {"-i:" + texScene, "-o:" + dir.file("hard.png")},
                dir.file("hard.png"), tex, "texture of 'tex'"},
            {"-o onto a dome picture",
                {"-i:"
                        + writeScene(dir, "dome.qsa", solver,
                            "imageDome domePicture:\n  .dir = \"" + dir.path()
                                + "\";\n  .file = \"sky\";\n  .ext = \".png\";\nwith s:\n  .environment = "
                                  "sky;\n"),
                    "-o:" + dir.file("sky.png")},
                dir.file("sky.png"), dir.write("sky.png", kPng), "dome picture of 'domePicture'"},
            {"the default name of an OBJ",
                {"-i:" + (dir.write("chair.mtl", kChairMtl), dir.write("chair.obj", kChairObj)), limits},
                dir.file("chair.png"), dir.write("chair.png", kPng), "texture of '"},
            {"the default name of a USD stage", {"-i:" + dir.write("model.usda", kModelUsda), limits},
                dir.file("model.png"), dir.write("model.png", kPng), "texture of '"},
            {"a turntable frame's name",
                {"-i:" + writeScene(dir, "spin.qsa", solver, textureOf(dir, "spin_0000")), "-rtt", "-tta:2",
                    "-tts:1"},
                dir.file("spin_0000.png"), dir.write("spin_0000.png", kPng), "texture of 'tex'"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(solver + ": " + c.what);
            expectRefused(runDidod(c.args), c.written, c.read, c.use);
        }
        if (solver != "dudiv") continue;
        // The legacy solver's render image: scene.qsi is a hard link of the texture.
        const std::string skin = dir.write("skin.png", kPng);
        fs::create_hard_link(skin, dir.file("scene.qsi"));
        SCOPED_TRACE("the render image");
        DidodRun run = runDidod({"-i:" + writeScene(dir, "scene.qsa", solver, textureOf(dir, "skin"))});
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.err,
            "[ERROR] Cannot render: the render image " + dir.file("scene.qsi") + " would replace "
                + canonical(skin)
                + ", which the scene reads (texture of 'tex'); give another name with -o:."))
            << run.both;
        EXPECT_EQ(fileBytes(skin), kPng);
    }
}

// Names that no file can take are refused before the render, with the system's reason: a picture
// name longer than a file name may be, a picture folder whose path is longer than a path may be, a
// folder that takes no new file (even for root), and input paths too long to look at.
TEST(OutputGuard, ANameThatCannotBeSavedOrReadIsRefusedWithTheSystemsReason)
{
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa", "ziziro", "");
    const std::string longName = std::string(300, 'n');
    std::string deep = dir.path();
    while (deep.size() <= PATH_MAX) deep += "/" + std::string(200, 'd');
    const std::string deepScene = writeScene(dir, "deep.qsa", "ziziro",
        "outputImagePath p:\n  .dir = \"" + deep + "\";\nwith beauty:\n  .overridePath = p;\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"a picture name of 300 characters", {"-i:" + scene, "-o:" + dir.file(longName + ".png")},
            "[ERROR] Cannot save the render, nothing is rendered: the picture " + dir.file(longName + ".png")
                + " cannot be saved: File name too long."},
        {"a picture folder past the longest path", {"-i:" + deepScene},
            "[ERROR] Cannot save the render, nothing is rendered: the folder of its pictures " + deep
                + " cannot be used: File name too long."},
        {"a folder that takes no new file", {"-i:" + scene, "-od:/sys/kernel"},
            "[ERROR] Cannot save the render, nothing is rendered: no file can be made in the folder of its "
            "pictures /sys/kernel: Permission denied."},
        {"an input path past the longest path", {"-i:" + deep + "/scene.qsa"},
            "[ERROR] Input file path too long (File name too long): " + deep + "/scene.qsa"},
        {"an input file name of 300 characters", {"-i:" + dir.file(longName + ".qsa")},
            "[ERROR] Input file path too long (File name too long): " + dir.file(longName + ".qsa")},
        {"an --import path past the longest path", {"-i:" + scene, "--import:" + deep + "/model.obj"},
            "[ERROR] --import path too long (File name too long): " + deep + "/model.obj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (contains(c.what, "no new file") && !fs::is_directory("/sys/kernel")) continue;
        DidodRun run = runDidod(c.args);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.err, c.said)) << run.both;
        EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
        EXPECT_FALSE(contains(run.both, "not found")) << run.both;
    }
    EXPECT_FALSE(fs::exists(dir.file("scene.png")));
}

namespace {

// The folder folds case while this lives, as a folder of a FAT or exFAT drive does.
std::string g_foldingFolder;
struct FoldingDrive {
    explicit FoldingDrive(const std::string& folder)
    {
        g_foldingFolder = canonical(folder);
        // Told to be an exFAT folder; every other folder is the system's.
        hv::fs::setDriveTypeForTesting(
            [](const char* dir) { return g_foldingFolder == dir ? 0x2011bab0l : -1l; });
    }
    ~FoldingDrive() { hv::fs::setDriveTypeForTesting(nullptr); }
};

// A triangle model whose material's colour is the picture <texture>.png beside it.
std::string writeModel(const TempDir& dir, const std::string& name, const std::string& texture)
{
    dir.write(name + ".mtl", "newmtl m\nKd 1 1 1\nmap_Kd " + texture + ".png\n");
    std::string obj = kChairObj;
    obj.replace(obj.find("chair.mtl"), 9, name + ".mtl");
    return dir.write(name + ".obj", obj);
}

} // namespace

// Where the drive folds case, names are compared folded, as the drive does, by the guard and the
// merge: the texture Tex.png and the picture tex.png, the chair's chair.png and its default picture
// Chair.png, the merge output A.qsi and its input a.qsi. Told by the file system's type where no such
// drive can be mounted; a folder that tells names apart keeps them apart, the locks of OUT.qsi and
// out.qsi too. (The lock under two spellings of one file needs a drive that holds one file for both:
// CliExfatNames.TheRenderImageLockHoldsUnderEverySpellingOfItsName.)
TEST(OutputGuard, WhereTheDriveFoldsCaseNamesAreComparedFolded)
{
    TempDir dir;
    const std::string tex = dir.write("Tex.png", kPng), chair = dir.write("chair.png", kPng);
    const std::vector<hv::didod::ReadFile> read {
        {tex.c_str(), "texture of 'tex'"}, {chair.c_str(), "texture of 'm'"}};
    const struct {
        const char* what;
        std::string written;
        std::string replaced;
    } cases[] = {
        {"the texture", dir.file("tex.png"), tex},
        {"the chair", dir.file("Chair.png"), chair},
        {"in capitals", dir.file("TEX.PNG"), tex},
    };
    auto lockTaken = [&](const std::string& second) {
        hv::fs::FileLock first, other;
        EXPECT_EQ(first.take(dir.file("OUT.qsi.lock").c_str()), 0);
        return other.take(second.c_str()) == EWOULDBLOCK;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(hv::didod::whyReplacesRead(read, {{c.written.c_str(), "the picture"}}).isEmpty());
    }
    EXPECT_FALSE(lockTaken(dir.file("out.qsi.lock")));
    {
        FoldingDrive drive(dir.path());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(
                std::string(hv::didod::whyReplacesRead(read, {{c.written.c_str(), "the picture"}}).c_str()),
                "the picture " + c.written + " would replace " + c.replaced
                    + ", which the scene reads (texture of '" + (c.replaced == tex ? "tex" : "m") + "')");
        }
        const fs::path old = fs::current_path();
        fs::current_path(dir.path());
        writeRenderImage(dir.file("a.qsi"), 10.0f, 1);
        writeRenderImage(dir.file("b.qsi"), 20.0f, 2);
        const std::string before = fileBytes(dir.file("a.qsi"));
        {
            LogCapture log;
            EXPECT_EQ(
                hv::didod_cli::mergeQsiFiles(commandLine({"-m", "a.qsi", "b.qsi", "-o:A.qsi", "-fo"})), 2);
            EXPECT_TRUE(log.contains("Cannot merge over one of its inputs: " + canonical(dir.file("a.qsi"))));
        }
        fs::current_path(old);
        EXPECT_EQ(fileBytes(dir.file("a.qsi")), before);
        EXPECT_FALSE(fs::exists(dir.file("A.qsi")));
    }
}

// On a real exFAT drive: the texture, the chair, the second render of one render image and the
// merge, each under another case of a name, are refused and leave the file as it was.
TEST(OutputGuard, OnAnExfatDriveAnotherCaseOfANameGetsPastNothing)
{
    TempDir dir;
    ExfatVolume volume(dir);
    if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
    const std::string drive = volume.mount();
    const std::string tex = volume.file("Tex.png"), chair = volume.file("chair.png");
    std::ofstream(tex, std::ios::binary) << kPng;
    std::ofstream(chair, std::ios::binary) << kPng;
    // The drive gives each spelling an inode of its own; its entries tell that it folds case.
    EXPECT_FALSE(hv::fs::sameEntry(tex.c_str(), volume.file("tex.png").c_str()));
    EXPECT_TRUE(hv::fs::foldsCase(drive.c_str()));
    EXPECT_FALSE(hv::fs::foldsCase(dir.path().c_str()));
    TempDir scenes;
    const std::string scene = writeScene(scenes, "textured.qsa", "ziziro",
        "fileTexture tex:\n  .dir = \"" + drive
            + "\";\n  .file = \"Tex\";\n  .ext = \".png\";\nlambert ground:\n"
              "  .reflectance |= tex.outColor;\n");
    std::ofstream(volume.file("chair.mtl")) << kChairMtl;
    std::ofstream(volume.file("Chair.obj")) << kChairObj;
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string said;
        std::string read;
    } cases[] = {
        {"the texture", {"-i:" + scene, "-o:" + volume.file("tex.png")},
            "the picture " + volume.file("tex.png") + " would replace " + tex, tex},
        {"the chair", {"-i:" + volume.file("Chair.obj"), "-pf:with nnbeautyPass:\n .timeLimit = 0.005;"},
            "the picture " + volume.file("Chair.png") + " would replace " + chair, chair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DidodRun run = runDidod(c.args);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.err, "[ERROR] Cannot render: " + c.said)) << run.both;
        EXPECT_EQ(fileBytes(c.read), kPng);
    }

    // The second render, of out.png, while a first renders OUT.png: both would write one render image.
    {
        const TwoRenders runs = renderTwiceAtOnce(scenes, drive, "OUT", "out");
        if (!volume.driverAnswers()) GTEST_SKIP() << "the exFAT driver went away during the two renders";
        ASSERT_TRUE(runs.ran) << runs.first.both;
        EXPECT_NE(runs.second.status, 0) << runs.second.both;
        EXPECT_TRUE(contains(runs.second.both, "is in use by another render")) << runs.second.both;
        EXPECT_FALSE(contains(runs.second.both, "Saved QSI")) << runs.second.both;
        EXPECT_TRUE(contains(runs.first.both, "Saved QSI")) << runs.first.both;
    }

    writeRenderImage(volume.file("a.qsi"), 10.0f, 1);
    writeRenderImage(volume.file("b.qsi"), 20.0f, 2);
    const std::string before = fileBytes(volume.file("a.qsi"));
    DidodRun merge
        = runDidod({"-m", volume.file("a.qsi"), volume.file("b.qsi"), "-o:" + volume.file("A.qsi"), "-fo"});
    EXPECT_EQ(merge.status, 2) << merge.both;
    EXPECT_TRUE(contains(merge.both, "Cannot merge over one of its inputs")) << merge.both;
    EXPECT_EQ(fileBytes(volume.file("a.qsi")), before);
}

// What a referenced scene or model reads is guarded as what the scene reads itself: the texture of
// a referenced .qsa and the .mtl texture of a referenced .obj. A texture of a referenced scene that
// cannot be read stops the render before it starts, exit code 2, as one of the scene's own does.
TEST(OutputGuard, FilesReadThroughAReferenceAreGuardedAndRead)
{
    for (const std::string solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        const std::string subtex = dir.write("subtex.png", kPng);
        const std::string sub = writeScene(dir, "sub.qsa", solver, textureOf(dir, "subtex"));
        const std::string model = writeModel(dir, "q", "qtex");
        const std::string qtex = dir.write("qtex.png", kPng);
        const struct {
            const char* what;
            std::string scene;
            std::string written;
            std::string said;
        } cases[] = {
            {"a referenced scene", writeScene(dir, "main.qsa", solver, referenceTo(dir.path(), "ref", "sub")),
                dir.file("subtex.png"),
                " would replace " + canonical(subtex) + ", which the scene reads (texture of 'tex' in "
                    + canonical(sub) + ")"},
            {"a referenced model",
                writeScene(dir, "main2.qsa", solver, referenceTo(dir.path(), "ref", "q", ".obj")),
                dir.file("qtex.png"),
                " would replace " + canonical(qtex) + ", which the scene reads (texture of '"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            DidodRun run = runDidod({"-i:" + c.scene, "-o:" + c.written});
            EXPECT_EQ(run.status, 1) << run.both;
            EXPECT_TRUE(contains(run.err, "[ERROR] Cannot render: the picture " + c.written + c.said))
                << run.both;
            EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
            EXPECT_EQ(fileBytes(c.written), kPng);
        }
        const std::string broken = dir.write("broken.png", std::string(2048, '\x5a'));
        writeScene(dir, "brokensub.qsa", solver, textureOf(dir, "broken"));
        DidodRun run = runDidod(
            {"-i:" + writeScene(dir, "main3.qsa", solver, referenceTo(dir.path(), "ref", "brokensub"))}, {},
            {}, 60);
        EXPECT_EQ(run.status, 2) << run.both;
        EXPECT_TRUE(contains(run.both, "Cannot read the image for tex: '" + broken + "'")) << run.both;
        EXPECT_TRUE(contains(run.both, "Failed to start rendering input file.")) << run.both;
    }
}

// Every picture a pass writes is guarded and checked before the render: the denoised picture under
// denoisedOutputName or beside the picture, and dudiv's unprocessed picture. In both solvers.
TEST(OutputGuard, TheDenoisedAndUnprocessedPicturesAreGuardedAndCheckedFirst)
{
    for (const std::string solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        const std::string denoise = "with beauty:\n  .denoiseImage = \"atEnd\";\n";
        const std::string longName(300, 'n');
        struct Case {
            const char* what;
            std::string extra;
            std::string said;
            std::string read; // the file the scene reads, kept
        };
        std::vector<Case> cases = {
            {"denoisedOutputName naming a texture",
                denoise + "  .denoisedOutputName = \"wood\";\n" + textureOf(dir, "wood"),
                "[ERROR] Cannot render: the denoised picture " + dir.file("wood.png") + " would replace "
                    + canonical(dir.write("wood.png", kPng)),
                dir.file("wood.png")},
            {"the denoised picture beside the picture", denoise + textureOf(dir, "s_denoised"),
                "[ERROR] Cannot render: the denoised picture " + dir.file("s_denoised.png")
                    + " would replace " + canonical(dir.write("s_denoised.png", kPng)),
                dir.file("s_denoised.png")},
            {"a denoisedOutputName of 300 characters",
                denoise + "  .denoisedOutputName = \"" + longName + "\";\n",
                "[ERROR] Cannot save the render, nothing is rendered: the denoised picture "
                    + dir.file(longName + ".png") + " cannot be saved: File name too long.",
                ""},
            {"a denoisedOverridePath in no folder",
                "outputImagePath dp:\n  .dir = \"" + dir.file("none")
                    + "\";\n  .file = \"d\";\n  .ext = \".png\";\n" + denoise
                    + "  .denoisedOverridePath = dp;\n",
                "[ERROR] Cannot save the render, nothing is rendered: the folder of its pictures does not "
                "exist: "
                    + dir.file("none"),
                ""},
        };
        if (solver == "dudiv")
            cases.push_back({"the unprocessed picture", textureOf(dir, "s_nopost"),
                "[ERROR] Cannot render: the unprocessed picture " + dir.file("s_nopost.png")
                    + " would replace " + canonical(dir.write("s_nopost.png", kPng)),
                dir.file("s_nopost.png")});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            DidodRun run = runDidod({"-i:" + writeScene(dir, "s.qsa", solver, c.extra)});
            EXPECT_EQ(run.status, 1) << run.both;
            EXPECT_TRUE(contains(run.err, c.said)) << run.both;
            EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
            if (!c.read.empty()) {
                EXPECT_EQ(fileBytes(c.read), kPng);
            }
        }
    }
}

// After a failed -o the render saves under the scene's own names, and every picture of those names
// that is there is kept aside first, the denoised one too.
TEST(OutputGuard, AFailedOutputOverrideKeepsTheDenoisedPictureAside)
{
    TempDir dir;
    const std::string regular = dir.write("afile", "x");
    const std::string scene
        = writeScene(dir, "s.qsa", "ziziro", "with beauty:\n  .denoiseImage = \"atEnd\";\n");
    dir.write("s.png", "earlier picture");
    dir.write("s_denoised.png", "earlier denoised picture");
    DidodRun run = runDidod({"-i:" + scene, "-o:" + regular + "/x.png"});
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_EQ(fileBytes(dir.file("s.png.bak-1")), "earlier picture") << run.both;
    EXPECT_EQ(fileBytes(dir.file("s_denoised.png.bak-1")), "earlier denoised picture") << run.both;
    EXPECT_TRUE(
        contains(run.both, "the picture that was there is kept as " + dir.file("s_denoised.png.bak-1")))
        << run.both;
    EXPECT_NE(fileBytes(dir.file("s_denoised.png")), "earlier denoised picture") << run.both;
}

// A turntable, built-in or of developer mode, checks every frame's names before its first frame;
// after a failed -o its frames take the scene's own name.
TEST(OutputGuard, ATurntableChecksEveryFrameFirstAndFallsBackToTheScenesName)
{
    struct Case {
        const char* name;
        bool dev;
        std::vector<std::string> frames; // two frames
    };
    const Case cases[] = {
        {"built-in", false, {"-rtt", "-tta:2", "-tts:1"}},
        {"developer", true, {"-rtt", "-tts:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DidodEnv env;
        env.dev = c.dev;
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), c.frames.begin(), c.frames.end());
            return runDidod(args, env);
        };
        const std::string spin = writeScene(dir, "spin.qsa", "ziziro", textureOf(dir, "spin_0001"));
        const std::string read = dir.write("spin_0001.png", kPng);
        DidodRun refused = run({"-i:" + spin});
        EXPECT_EQ(refused.status, 1) << refused.both;
        EXPECT_TRUE(contains(refused.err,
            "[ERROR] Cannot render: the picture " + dir.file("spin_0001.png") + " would replace "
                + canonical(read)))
            << refused.both;
        EXPECT_FALSE(fs::exists(dir.file("spin_0000.png"))) << refused.both;
        EXPECT_FALSE(contains(refused.both, "Start rendering")) << refused.both;
        EXPECT_EQ(fileBytes(read), kPng);

        const std::string regular = dir.write("afile", "x");
        const std::string own = writeScene(dir, "own.qsa", "ziziro", "");
        DidodRun fallback = run({"-i:" + own, "-o:" + regular + "/x.png"});
        if (refusedForLackOfSolver(fallback.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(fallback.status, 1) << fallback.both;
        EXPECT_TRUE(fs::exists(dir.file("own_0000.png"))) << fallback.both;
        EXPECT_TRUE(fs::exists(dir.file("own_0001.png"))) << fallback.both;
        EXPECT_FALSE(fs::exists(dir.file("_0000.png"))) << fallback.both;
    }
}

namespace {

struct StartErrors : hv::didod_sdk::EngineObserver {
    std::string said;
    void onError(hv::String, hv::String text) override { said += std::string(text.c_str()) + "\n"; }
};

} // namespace

// An SDK render replaces no file its scene reads either: the engine's start refuses a render whose
// own picture is the scene's texture, and writeImage refuses a picture over a texture; with its own
// saves off a render writes only what writeImage names.
TEST(OutputGuard, AnSdkRenderReplacesNoFileItsSceneReads)
{
    TempDir dir;
    const std::string own = dir.write("own.png", kPng), tex = dir.write("tex.png", kPng);
    {
        hv::didod_sdk::Engine engine;
        StartErrors errors;
        engine.subscribe(&errors);
        engine.scene().loadDefs("");
        ASSERT_TRUE(
            engine.loadScene(writeScene(dir, "own.qsa", "dudiv", textureOf(dir, "own")).c_str(), nullptr));
        EXPECT_FALSE(engine.start());
        EXPECT_TRUE(contains(errors.said,
            "Cannot render: the picture " + dir.file("own.png") + " would replace " + canonical(own)
                + ", which the scene reads (texture of 'tex')."))
            << errors.said;
        engine.unsubscribe(&errors);
    }
    EXPECT_EQ(fileBytes(own), kPng);

    hv::didod_sdk::Engine engine;
    engine.scene().loadDefs("");
    const std::string scene = writeScene(dir, "textured.qsa", "dudiv",
        textureOf(dir, "tex") + "with beauty:\n  .saveImage = -1;\n  .saveQsi = -1;\n");
    ASSERT_TRUE(engine.loadScene(scene.c_str(), nullptr));
    ASSERT_TRUE(engine.start());
    for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
    ASSERT_TRUE(engine.stopped());
    EXPECT_FALSE(engine.writeImage("beauty", tex.c_str(), 8, "sRGB"));
    EXPECT_EQ(fileBytes(tex), kPng);
    EXPECT_TRUE(engine.writeImage("beauty", dir.file("other.png").c_str(), 8, "sRGB"));
    EXPECT_TRUE(fs::exists(dir.file("other.png")));
    EXPECT_FALSE(fs::exists(dir.file("textured.png")));
    EXPECT_FALSE(fs::exists(dir.file("textured.qsi")));
}
