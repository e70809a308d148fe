// Names compared as exFAT and NTFS (mounted to ignore case) compare them, on real volumes mounted
// through FUSE: a folder is judged by any cased letter, every name the drive takes for one file has
// one key, and a Greek or Cyrillic name under another case gets past none of the checks. Without
// root, the tools or the devices the tests skip with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "didod/core/control/Engine.h"
#include "hv_core/fs/DriveKeys.h"
#include "hv_core/fs/Fs.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/ExfatRenders.h"
#include "tests/didod_cli/ExfatVolume.h"

using namespace didod_cli_test;
namespace fs = std::filesystem;

namespace {

bool found(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

std::string keyOf(hv::fs::DriveKeys& keys, const std::string& path)
{
    return keys.key(hv::String(path.c_str())).buf();
}

// A short render of the test scene into the volume that reads the picture <file> of the volume.
std::string texturedScene(const TempDir& dir, const FuseVolume& volume, const std::string& name,
    const std::string& solver, const std::string& file, const std::string& extra = "")
{
    SceneSpec spec;
    spec.outputDir = volume.mount();
    spec.width = spec.height = 32;
    spec.minutes = 0.005;
    spec.solver = solver;
    spec.extra = "fileTexture tex:\n  .dir = \"" + volume.mount() + "\";\n  .file = \"" + file
        + "\";\n  .ext = \".png\";\nlambert ground:\n  .reflectance |= tex.outColor;\n" + extra;
    return dir.write(name, sceneText(spec));
}

} // namespace

// A folder whose only name has no ASCII letter is judged by its Cyrillic one (a picture under another
// case of the folder's name is refused, both solvers), and each pair of names
// that the drive takes for one file has one key (exFAT folds both sigmas to Σ; what this NTFS
// volume's up-case table leaves apart may still share a key, which refuses more, never less).
TEST(CliExfatNames, EveryNameTheDriveTakesForOneFileHasOneKey)
{
    for (const auto kind : {FuseVolume::Kind::Exfat, FuseVolume::Kind::NtfsIgnoringCase}) {
        const bool exfat = kind == FuseVolume::Kind::Exfat;
        SCOPED_TRACE(exfat ? "exFAT" : "NTFS, ignore_case");
        TempDir dir;
        FuseVolume volume(dir, kind);
        if (!volume.ok()) GTEST_SKIP() << "no volume: " << volume.why();
        fs::create_directory(volume.file("Текстуры"));
        const std::string picture = redOverBlueTga(), wall = volume.file("Текстуры/wall.png");
        std::ofstream(wall, std::ios::binary) << picture;
        for (const std::string solver : {"ziziro", "dudiv"}) {
            SCOPED_TRACE(solver);
            const std::string asked = volume.file("текстуры/wall.png");
            DidodRun run
                = runDidod({"-i:" + texturedScene(dir, volume, solver + ".qsa", solver, "Текстуры/wall"),
                    "-o:" + asked});
            EXPECT_EQ(run.status, 1) << run.both;
            EXPECT_TRUE(
                contains(run.err, "[ERROR] Cannot render: the picture " + asked + " would replace " + wall))
                << run.both;
            EXPECT_TRUE(fileBytes(wall) == picture);
        }
        EXPECT_TRUE(hv::fs::foldsCase(volume.mount().c_str()));
        EXPECT_TRUE(hv::fs::foldsCase(volume.file("Текстуры").c_str()));
        EXPECT_TRUE(hv::fs::sameFileOnDrive(
            volume.file("текстуры/wall.png").c_str(), volume.file("Текстуры/WALL.png").c_str()));

        const struct {
            const char* made;
            const char* asked;
        } pairs[] = {{"φως.png", "ΦΩΣ.png"}, {"φως.png", "φωσ.png"}, {"Текстуры", "тЕКСТУРЫ"},
            {"élan", "ÉLAN"}, {"Tex", "tEX"}, {"straße", "STRASSE"}, {"\xc3\xa9", "e\xcc\x81"}, {"ǅ", "Ǆ"},
            {"ı", "I"}, {"ſ", "S"}, {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"}, {"0001", "0001"}};
        int n = 0, takenForOne = 0;
        for (const auto& p : pairs) {
            SCOPED_TRACE(std::string(p.made) + " / " + p.asked);
            // Each pair alone in a folder of its own, which its one name must tell.
            const std::string folder = volume.file("pair" + std::to_string(n++));
            fs::create_directory(folder);
            std::ofstream(folder + "/" + p.made) << "x";
            const bool drive = found(folder + "/" + p.asked);
            takenForOne += drive;
            hv::fs::DriveKeys keys;
            const bool sameKey = keyOf(keys, folder + "/" + p.asked) == keyOf(keys, folder + "/" + p.made);
            EXPECT_TRUE(sameKey || !drive);
        }
        EXPECT_GE(takenForOne, exfat ? 6 : 4);
        EXPECT_TRUE(found(volume.file("pair0/ΦΩΣ.png")) || !exfat);
    }
}

// On exFAT, another case of a Greek name: the picture over the texture (both solvers),
// a model's picture over its texture, the denoised picture, the merge, the second render of one
// render image and the SDK's writeImage are each refused and leave the file as it was.
TEST(CliExfatNames, AGreekNameUnderAnotherCaseGetsPastNoCheck)
{
    TempDir dir;
    FuseVolume volume(dir);
    if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
    const std::string picture = redOverBlueTga();
    const std::string tex = volume.file("φως.png");
    std::ofstream(tex, std::ios::binary) << picture;
    std::ofstream(volume.file("ΦΩΣ.mtl")) << "newmtl m\nKd 1 1 1\nmap_Kd φως.png\n";
    std::ofstream(volume.file("ΦΩΣ.obj")) << "mtllib ΦΩΣ.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\n"
                                             "vt 0 1\nusemtl m\nf 1/1 2/2 3/3\n";
    const std::string denoise
        = "with beauty:\n  .denoiseImage = \"atEnd\";\n  .denoisedOutputName = \"ΦΩΣ\";\n";
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string said;
        std::string read;
    };
    std::vector<Case> cases;
    for (const std::string solver : {"ziziro", "dudiv"}) {
        cases.push_back({solver + ": the picture over the texture",
            {"-i:" + texturedScene(dir, volume, solver + ".qsa", solver, "φως"),
                "-o:" + volume.file("ΦΩΣ.png")},
            "the picture " + volume.file("ΦΩΣ.png") + " would replace " + tex, tex});
        cases.push_back({solver + ": the denoised picture",
            {"-i:" + texturedScene(dir, volume, solver + "d.qsa", solver, "φως", denoise),
                "-o:" + volume.file("out.png")},
            "the denoised picture " + volume.file("ΦΩΣ.png") + " would replace " + tex, tex});
    }
    cases.push_back({"a model's picture over its texture",
        {"-i:" + volume.file("ΦΩΣ.obj"), "-pf:with nnbeautyPass:\n .timeLimit = 0.005;"},
        "the picture " + volume.file("ΦΩΣ.png") + " would replace " + tex, tex});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DidodRun run = runDidod(c.args);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.err, "[ERROR] Cannot render: " + c.said)) << run.both;
        EXPECT_TRUE(fileBytes(c.read) == picture);
    }

    writeRenderImage(volume.file("φως.qsi"), 10.0f, 1);
    writeRenderImage(volume.file("b.qsi"), 20.0f, 2);
    const std::string before = fileBytes(volume.file("φως.qsi"));
    DidodRun merge = runDidod(
        {"-m", volume.file("φως.qsi"), volume.file("b.qsi"), "-o:" + volume.file("ΦΩΣ.qsi"), "-fo"});
    EXPECT_EQ(merge.status, 2) << merge.both;
    EXPECT_TRUE(contains(merge.both, "Cannot merge over one of its inputs")) << merge.both;
    EXPECT_EQ(fileBytes(volume.file("φως.qsi")), before);

    // The second render, of ΡΩΣ.png, while a first renders ρως.png: both would write one render image.
    const TwoRenders runs = renderTwiceAtOnce(dir, volume.mount(), "ρως", "ΡΩΣ");
    // exfat-fuse has been seen to end under two processes' writes to names that fold together; what
    // the renders did can then not be read back.
    if (!volume.driverAnswers()) GTEST_SKIP() << "the exFAT driver went away during the two renders";
    ASSERT_TRUE(runs.ran) << runs.first.both;
    EXPECT_NE(runs.second.status, 0) << runs.second.both;
    EXPECT_TRUE(contains(runs.second.both, "is in use by another render")) << runs.second.both;
    EXPECT_TRUE(contains(runs.first.both, "Saved QSI")) << runs.first.both;

    // The SDK's writeImage after a render whose own saves are off.
    hv::didod_sdk::Engine engine;
    engine.scene().loadDefs("");
    const std::string scene = texturedScene(
        dir, volume, "sdk.qsa", "dudiv", "φως", "with beauty:\n  .saveImage = -1;\n  .saveQsi = -1;\n");
    ASSERT_TRUE(engine.loadScene(scene.c_str(), nullptr));
    ASSERT_TRUE(engine.start());
    for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
    ASSERT_TRUE(engine.stopped());
    EXPECT_FALSE(engine.writeImage("beauty", volume.file("ΦΩΣ.png").c_str(), 8, "sRGB"));
    EXPECT_TRUE(fileBytes(tex) == picture);
}

// On exFAT, a scene saved under another case of its name is still the same file: its render image is
// the new name's render image, kept where it is, not moved aside as another render's.
TEST(CliExfatNames, ASceneSavedUnderAnotherCaseOfItsNameKeepsItsRenderImage)
{
    TempDir dir;
    FuseVolume volume(dir);
    if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
    hv::didod_sdk::Scene scene;
    scene.loadDefs("");
    scene.global(true);
    hv::didod_sdk::Node pass = scene.createNode("beautyPass", "beauty", "");
    scene.settings(true)["beautyPass"].setNode(pass);
    ASSERT_TRUE(scene.write(volume.file("Φως.qsx").c_str(), nullptr));
    const std::string qsi = scene.qsiPath(pass).buf();
    writeRenderImage(qsi, 300.0f, 1);
    const std::string before = fileBytes(qsi);
    ASSERT_TRUE(scene.write(volume.file("ΦΩΣ.qsx").c_str(), nullptr));
    EXPECT_TRUE(fileBytes(scene.qsiPath(pass).buf()) == before);
    EXPECT_FALSE(found(qsi + ".bak-1"));
    EXPECT_FALSE(found(std::string(scene.qsiPath(pass).buf()) + ".bak-1"));
}

// On exFAT through FUSE, which gives each spelling of a name a node of its own: the render image's
// lock is made and held under the name asked for, so that a render warns nothing, and a second
// render of the render image under another spelling is refused; no lock file is left under either
// spelling.
TEST(CliExfatNames, TheRenderImageLockHoldsUnderEverySpellingOfItsName)
{
    const struct {
        const char* first;
        const char* second;
    } pairs[] = {{"out", "OUT"}, {"φως", "ΦΩΣ"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " / " + p.second);
        TempDir dir;
        FuseVolume volume(dir);
        if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
        const TwoRenders runs = renderTwiceAtOnce(dir, volume.mount(), p.first, p.second);
        if (!volume.driverAnswers()) GTEST_SKIP() << "the exFAT driver went away during the two renders";
        ASSERT_TRUE(runs.ran) << runs.first.both;
        EXPECT_FALSE(contains(runs.first.both, "[WARN]")) << runs.first.both;
        EXPECT_TRUE(contains(runs.first.both, "Saved QSI")) << runs.first.both;
        EXPECT_NE(runs.second.status, 0) << runs.second.both;
        EXPECT_TRUE(contains(runs.second.both, "is in use by another render")) << runs.second.both;
        EXPECT_FALSE(contains(runs.second.both, "Saved QSI")) << runs.second.both;
        // Listed, not looked up: the kernel may keep a name it looked up for a while after its removal.
        for (const auto& entry : fs::directory_iterator(volume.mount()))
            EXPECT_FALSE(contains(entry.path().filename().string(), ".lock")) << entry.path();
    }
}

// A file written under another spelling since its name was looked up: the drive keeps the state the
// first spelling's node had, so the two look apart, yet the folder lists one file, and folds.
TEST(CliExfatNames, AFileWrittenUnderAnotherSpellingStillShowsTheFolderFolds)
{
    TempDir dir;
    FuseVolume volume(dir);
    if (!volume.ok()) GTEST_SKIP() << "no exFAT volume: " << volume.why();
    const std::string file = volume.file("Tex.png");
    std::ofstream(file, std::ios::binary) << "x";
    ASSERT_TRUE(found(file));
    std::ofstream(volume.file("TEX.PNG"), std::ios::binary | std::ios::app) << "written since";
    EXPECT_TRUE(hv::fs::foldsCase(volume.mount().c_str()));
    EXPECT_TRUE(hv::fs::sameFileOnDrive(file.c_str(), volume.file("tex.png").c_str()));
}
