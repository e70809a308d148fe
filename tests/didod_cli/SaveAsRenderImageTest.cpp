// A scene saved under another name after a render (an SDK program's write, as an application's Save
// As) keeps its render image when it names its files from its own folder: the render image goes with
// it, wherever it is written, and the next render continues from it, through the SDK's engine and
// through the command line. A refusal names the file the render reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/ExfatVolume.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

const char kRed[] = "\x00\x00\xff", kBlue[] = "\xff\x00\x00";

std::string ballScene(double radius)
{
    SceneSpec spec;
    return sceneText(spec)
        + "xform w:\n  .children[*] = ball;\nsphere ball:\n  .radius = " + std::to_string(radius) + ";\n";
}

std::string quadModel(double corner)
{
    const std::string c = std::to_string(corner);
    return "mtllib quad.mtl\nv -1 -1 0\nv " + c
        + " -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
          "vn 0 0 1\nusemtl tex\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
}

std::string iesProfile(const char* name)
{
    return fileBytes(HV_TEST_DATA_DIR "/fuzz/fuzz_ies_file/" + std::string(name));
}

// A file of the project that a render reads, as it is written and as another contents of it.
struct ReadFile {
    const char* kind;
    std::string name, contents, other;
};

// Every kind of file a render reads: a texture and a light profile named from the scene's folder, a
// dome picture named by its full path, a referenced scene, a model and its material's texture.
std::vector<ReadFile> filesRead()
{
    return {{"a texture", "maps/wood.tga", plainTga(kRed), plainTga(kBlue)},
        {"a dome picture", "maps/sky.tga", plainTga(kBlue), plainTga(kRed)},
        {"a referenced scene", "parts/ball.qsa", ballScene(0.5), ballScene(0.8)},
        {"a model", "parts/quad.obj", quadModel(1.0), quadModel(0.5)},
        {"a model's texture", "parts/mtltex.tga", plainTga(kRed), plainTga(kBlue)},
        {"a light profile", "parts/lamp.ies", iesProfile("round.ies"), iesProfile("quadrant.ies")}};
}

// The project in <root>/proj: a dudiv render of 32 x 32 to level 2 that saves its render image from
// level 1, its picture not saved.
struct Project {
    explicit Project(const std::string& folder) : root(folder)
    {
        for (const ReadFile& f : filesRead()) write(f.name, f.contents);
        write("parts/quad.mtl", "newmtl tex\nKd 1 1 1\nmap_Kd mtltex.tga\n");
        SceneSpec spec;
        spec.solver = "dudiv";
        spec.minutes = 0.0;
        spec.width = spec.height = 32;
        spec.extra = "with beauty:\n  .targetLevel = 2u;\n  .saveQsi = 1;\n  .saveImage = -1;\n"
                     "fileTexture wood:\n  .dir = \"maps\";\n  .file = \"wood\";\n  .ext = \".tga\";\n"
                     "lambert ground:\n  .reflectance |= wood.outColor;\n"
                     "imageDome dome:\n  .dir = \""
            + root
            + "/proj/maps\";\n  .file = \"sky\";\n  .ext = \".tga\";\nsettings s:\n  .environment = dome;\n"
            + referenceTo("parts", "sub", "ball") + referenceTo("parts", "model", "quad", ".obj")
            + "xform w:\n  .children[*] = lamp;\niesLight lamp:\n  .dir = \"parts\";\n  .file = \"lamp\";\n"
              "  .ext = \".ies\";\n";
        write("scene.qsa", sceneText(spec));
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories(fs::path(file(name)).parent_path());
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string file(const std::string& name) const { return root + "/proj/" + name; }
    std::string scene() const { return file("scene.qsa"); }
    std::string qsi() const { return file("scene.qsi"); }

    std::string root;
};

// The SDK program's run: the scene rendered, written to the target and, with "again", rendered from
// there; run in the folder `in` when it is given. With a file and a replacement, the replacement's
// bytes are put in the file between the render and the write.
DidodRun saveAs(const Project& p, const std::string& target, const char* then, const std::string& in = "",
    const std::vector<std::string>& replaced = {})
{
    DidodEnv env;
    env.program = HV_SDK_SAVE_AS;
    if (!in.empty()) env.launcher = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", in};
    std::vector<std::string> args {p.scene(), target, then};
    args.insert(args.end(), replaced.begin(), replaced.end());
    return runDidod(args, env);
}

std::string withQsi(const std::string& scene) { return fs::path(scene).replace_extension(".qsi").string(); }

// Saved to the target (relative to the root, or to the scene's folder with `inScene`), the render image
// goes with the scene and the command line continues from it; with `again`, the SDK's engine that
// wrote the scene continues from it too.
void expectCarriedAndContinued(
    const std::string& root, const std::string& target, bool inScene = false, bool again = false)
{
    SCOPED_TRACE(target);
    const std::string written = inScene ? root + "/proj/" + target : root + "/" + target;
    const std::string qsi = withQsi(written);
    for (const char* then : {"once", "again"}) {
        if (!again && std::string(then) == "again") continue;
        SCOPED_TRACE(then);
        fs::remove_all(root + "/proj");
        fs::remove(written);
        fs::remove(qsi);
        const Project p(root);
        fs::create_directories(fs::path(written).parent_path());
        const DidodRun run = saveAs(p, inScene ? target : written, then, inScene ? root + "/proj" : "");
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_FALSE(contains(run.both, "Cannot resume")) << run.both;
        ASSERT_TRUE(fs::is_regular_file(qsi)) << run.both;
        if (std::string(then) == "again") {
            EXPECT_TRUE(contains(run.both, "Resume QSI: " + qsi)) << run.both;
            EXPECT_TRUE(contains(run.both, "rendered again")) << run.both;
            continue;
        }
        const DidodRun cli = runDidod({"-i:" + written});
        EXPECT_EQ(cli.status, 0) << cli.both;
        // The command line names the scene by its real path.
        EXPECT_TRUE(contains(cli.both, "Resume QSI: " + withQsi(fs::canonical(written).string())))
            << cli.both;
        EXPECT_FALSE(contains(cli.both, "Cannot resume")) << cli.both;
    }
}

} // namespace

// Into a folder of the scene's, as a binary scene, into the parent folder, into a sibling tree, into
// a folder reached through a symbolic link, and by a name relative to the working folder.
TEST(CliSaveAsRenderImage, TheRenderImageGoesWithTheSceneWhereverItIsWritten)
{
    TempDir dir;
    fs::create_directories(dir.file("other"));
    fs::create_directory_symlink(dir.file("other"), dir.file("linked"));
    expectCarriedAndContinued(dir.path(), "proj/sub/copy.qsa", false, true);
    for (const char* target : {"proj/sub/copy.qsx", "copy.qsa", "other/deep/copy.qsa", "linked/copy.qsa"})
        expectCarriedAndContinued(dir.path(), target);
    expectCarriedAndContinued(dir.path(), "sub/copy.qsa", true);
}

// Written onto an exFAT drive, and a project on one written into a folder of its own.
TEST(CliSaveAsRenderImage, TheRenderImageGoesWithTheSceneOntoAndOnAnExfatDrive)
{
    TempDir dir;
    ExfatVolume volume(dir);
    if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
    expectCarriedAndContinued(dir.path(), "volume/copy.qsa");
    expectCarriedAndContinued(volume.mount(), "proj/sub/copy.qsa");
}

// A file of each kind changed between the render and the write: the render image is not carried over,
// and the refusal names the file the render reads. Changed after the write (a file named from the
// scene's folder, and one named by its full path), the render image carried over is not continued
// from, and the command line's refusal names the file too.
TEST(CliSaveAsRenderImage, ARefusalNamesTheFileTheRenderReads)
{
    for (const ReadFile& f : filesRead()) {
        SCOPED_TRACE(f.kind);
        TempDir dir;
        const std::string copy = dir.file("proj/sub/copy.qsa"), qsi = withQsi(copy);
        const Project p(dir.path());
        fs::create_directories(fs::path(copy).parent_path());
        const std::string real = fs::canonical(p.file(f.name)).string();
        const std::string replacement = dir.write("replacement", f.other);
        const DidodRun run = saveAs(p, copy, "once", "", {p.file(f.name), replacement});
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(contains(run.both,
            "Cannot resume beauty from " + p.qsi() + ": it was made from other contents of " + real
                + " (the file changed since)."))
            << run.both;
        EXPECT_TRUE(contains(run.both, "not carried " + qsi)) << run.both;
        EXPECT_FALSE(fs::exists(qsi));
    }
    for (const ReadFile& f : filesRead()) {
        if (f.name != "maps/wood.tga" && f.name != "maps/sky.tga") continue;
        SCOPED_TRACE(f.kind + std::string(", after the write"));
        TempDir dir;
        const std::string copy = dir.file("proj/sub/copy.qsa"), qsi = withQsi(copy);
        const Project p(dir.path());
        fs::create_directories(fs::path(copy).parent_path());
        const std::string real = fs::canonical(p.file(f.name)).string();
        const DidodRun run = saveAs(p, copy, "once");
        ASSERT_EQ(run.status, 0) << run.both;
        ASSERT_TRUE(fs::is_regular_file(qsi)) << run.both;
        p.write(f.name, f.other);
        expectNotContinuedForOtherContents(copy, qsi, real);
    }
}
