// The checks before a render, through the real executable: a render never writes over a file its
// scene reads, and a name that cannot be saved is refused before anything is rendered.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A 2 x 2 picture of red and blue as a PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\x00\x04\x20\xe2\x3f\x90\x00\x00\x1b\xf2\x03\xfd\x5c\x61\x17\x8e\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    69);

// A short render of the test scene into the folder, with statements added; saved as the named file.
std::string writeScene(
    const TempDir& dir, const std::string& name, const std::string& solver, const std::string& extra)
{
    SceneSpec spec;
    spec.outputDir = dir.path();
    spec.width = spec.height = 32;
    spec.minutes = 0.005;
    spec.solver = solver;
    spec.extra = extra;
    return dir.write(name, sceneText(spec));
}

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

std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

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
            DidodRun run = runDidod(c.args);
            EXPECT_EQ(run.status, 1) << run.both;
            EXPECT_TRUE(contains(run.err,
                "[ERROR] Cannot render: the picture " + c.written + " would replace " + canonical(c.read)
                    + ", which the scene reads (" + c.use))
                << run.both;
            EXPECT_TRUE(contains(run.err, "); give another name with -o:.")) << run.both;
            EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
            EXPECT_EQ(fileBytes(c.read), kPng);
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
        "path p:\n  .dir = \"" + deep + "\";\nwith beauty:\n  .overridePath = p;\n");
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
