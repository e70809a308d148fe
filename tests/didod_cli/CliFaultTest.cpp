// Faults through the real executable: full disks, special files, deep hierarchies, numbers and
// kinds the text reader must refuse, unusable cameras, outputs that are no files, signals and
// what a merge accepts. Each case names what the program does now.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"
#include "didod/core/imageio/ImageWriters.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A scene of the test kind rendering into the folder, with statements added.
std::string writeScene(const TempDir& dir, const std::string& name, const std::string& extra = {},
    double minutes = 0.02, int size = 64, const std::string& solver = "ziziro")
{
    SceneSpec spec;
    spec.solver = solver;
    spec.outputDir = dir.path();
    spec.minutes = minutes;
    spec.width = spec.height = size;
    spec.extra = extra;
    return dir.write(name, sceneText(spec));
}

// The ground's reflectance read from a file texture of the folder.
std::string textureOf(const TempDir& dir, const std::string& file, const std::string& ext = ".png")
{
    return "fileTexture tex:\n  .dir = \"" + dir.path() + "\";\n  .file = \"" + file + "\";\n  .ext = \""
        + ext + "\";\nlambert ground:\n  .reflectance |= tex.outColor;\n";
}

// A reference node under the world that reads the named scene file of the folder.
std::string referenceTo(const TempDir& dir, const std::string& node, const std::string& file)
{
    return didod_cli_test::referenceTo(dir.path(), node, file);
}

// A scene of the test (writeScene with the case's extra text), the exit status and a line its run
// prints.
struct SceneCase {
    const char* what;
    std::string extra;
    int status;
    std::string said;
};

// Runs each case's scene and checks its status and line, then the case's own checks (also); a case
// whose run is refused for lack of a path-tracing solver is passed over. The number passed over.
template <class Also>
int runSceneCases(const TempDir& dir, const std::vector<SceneCase>& cases, Also&& also)
{
    int passedOver = 0;
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.what);
        DidodRun run = runDidod({"-i:" + writeScene(dir, "scene.qsa", c.extra)});
        if (refusedForLackOfSolver(run.both)) {
            ++passedOver;
            continue;
        }
        EXPECT_EQ(run.status, c.status) << run.both;
        EXPECT_TRUE(contains(run.both, c.said)) << run.both;
        also(c, run);
    }
    return passedOver;
}

// Runs the write (given its target and an environment whose file-size limit stands for a full
// disk) over an existing "out<ext>" and a new "new<ext>": the old file stays as it was, the new
// name is not left half written, and no temporary stays behind.
template <class Write>
void writeOnAFullDisk(const TempDir& dir, const std::string& ext, uint64_t limit, Write&& write)
{
    const std::string old = "the previous file";
    dir.write("out" + ext, old);
    DidodEnv full;
    full.fileSizeLimit = limit;
    for (const std::string& name : {"out" + ext, "new" + ext}) {
        SCOPED_TRACE(name);
        write(dir.file(name), full);
    }
    EXPECT_EQ(readAll(dir.file("out" + ext)), old);
    EXPECT_FALSE(fs::exists(dir.file("new" + ext)));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(contains(e.path().filename().string(), ".didod-save-")) << e.path();
}

} // namespace

// A picture that cannot be written whole (here: the file-size limit stands for a full disk) leaves
// the previous picture as it was, says why, and ends the run "Failed." with exit code 1. A new
// name is not left behind half written.
TEST(CliFaults, AFullDiskKeepsThePreviousPictureAndFailsTheRun)
{
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa", {}, 0.005);
    // The picture written without a limit is larger than the limit below.
    DidodRun free = runDidod({"-i:" + scene, "-o:" + dir.file("free.png")});
    if (refusedForLackOfSolver(free.both)) GTEST_SKIP() << "no path-tracing solver";
    ASSERT_EQ(free.status, 0) << free.both;
    ASSERT_GT(fs::file_size(dir.file("free.png")), 1024u);

    writeOnAFullDisk(dir, ".png", 1024, [&](const std::string& target, const DidodEnv& full) {
        DidodRun run = runDidod({"-i:" + scene, "-o:" + target}, full);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.both, "Cannot write image " + target)) << run.both;
        EXPECT_TRUE(contains(run.both, "Failed.")) << run.both;
        EXPECT_FALSE(contains(run.both, "Saved PNG: " + target)) << run.both;
    });
}

// The legacy solver's render image that cannot be written (its picture, noise-free, still fits)
// fails the run too, names the system's reason and leaves no temporary behind.
TEST(CliFaults, AFullDiskFailsALegacyRenderWhoseRenderImageCannotBeWritten)
{
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa", {}, 0.005, 64, "dudiv");
    DidodEnv full;
    full.fileSizeLimit = 512;
    DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("out.png")}, full);
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_TRUE(contains(run.both, "Failed to save QSI: " + dir.file("out.qsi"))) << run.both;
    // The system's reason, as for a picture (a full disk: "No space left on device").
    EXPECT_TRUE(contains(run.both, ": " + std::string(std::strerror(EFBIG)))) << run.both;
    EXPECT_TRUE(contains(run.both, "Failed.")) << run.both;
    EXPECT_FALSE(fs::exists(dir.file("out.qsi")));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(contains(e.path().filename().string(), ".didod-save-")) << e.path();
}

// A full volume met part way by a render image (dudiv at 512 x 512 writes it on several threads),
// its copy for -fqd:, a picture whose encoder writes the file itself (TIFF), one the program writes
// (PNG) and a merge fails with the system's reason, in one message (a small memory file system
// stands for the volume).
TEST(CliFaults, AVolumeThatFillsPartWayNamesTheSystemsReason)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    TempDir dir;
    const std::string volume = dir.file("volume");
    ASSERT_TRUE(fs::create_directory(volume));
    if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + volume + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine mounts no memory file system";
    const std::string full = std::strerror(ENOSPC);
    const struct {
        const char* what;
        std::string solver, picture;
        std::vector<std::string> options;
        size_t taken; // bytes of the volume a file of the user's holds
        std::string said;
    } cases[] = {
        {"render image", "dudiv", volume + "/big.png", {}, 0, "Failed to save QSI: " + volume + "/big.qsi"},
        {"copy of the render image", "dudiv", dir.file("big.png"), {"-fqd:" + volume}, 0,
            "Failed to copy QSI to: " + volume + "/big.qsi"},
        {"TIFF picture", "ziziro", volume + "/big.tif", {}, 1000000,
            "Cannot write image " + volume + "/big.tif"},
        {"PNG picture", "ziziro", volume + "/big.png", {}, 1000000,
            "Cannot write image " + volume + "/big.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.taken) std::ofstream(volume + "/taken", std::ios::binary) << std::string(c.taken, 't');
        const std::string scene = writeScene(dir, "big.qsa",
            c.solver == "dudiv" ? "with beauty:\n  .targetLevel = 2u;\n"
                                : "with beauty:\n  .samplesLimit = 0.016;\n",
            0.005, 512, c.solver);
        std::vector<std::string> args {"-i:" + scene, "-o:" + c.picture};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const DidodRun run = runDidod(args);
        if (refusedForLackOfSolver(run.both)) continue;
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.both, c.said)) << run.both;
        EXPECT_TRUE(contains(run.both, full)) << run.both;
        EXPECT_TRUE(contains(run.both, "Failed.")) << run.both;
        // The file that failed is named by one error, which gives the reason.
        const std::string failed = c.said.substr(c.said.rfind('/') + 1);
        size_t errors = 0;
        for (size_t at = 0, end; at < run.both.size(); at = end + 1) {
            end = std::min(run.both.find('\n', at), run.both.size());
            const std::string line = run.both.substr(at, end - at);
            errors += contains(line, "[ERROR]") && contains(line, failed);
        }
        EXPECT_EQ(errors, 1u) << run.both;
        for (const auto& e : fs::directory_iterator(volume)) fs::remove(e.path());
    }
    // A merge onto the volume, of the render image the copy's case left (under two names).
    if (fs::exists(dir.file("big.qsi"))) {
        fs::copy_file(dir.file("big.qsi"), dir.file("again.qsi"));
        const DidodRun merge
            = runDidod({"-m", dir.file("big.qsi"), dir.file("again.qsi"), "-o:" + volume + "/m.qsi"});
        EXPECT_NE(merge.status, 0) << merge.both;
        EXPECT_TRUE(contains(merge.both, "Failed to save " + volume + "/m.qsi: ")) << merge.both;
        EXPECT_TRUE(contains(merge.both, full)) << merge.both;
    }
    // The help page of the built-in node definitions (some 600 KB) beside a file of the user's.
    for (const auto& e : fs::directory_iterator(volume)) fs::remove(e.path());
    std::ofstream(volume + "/taken", std::ios::binary) << std::string(800000, 't');
    const DidodRun page = runDidod({"-hg", "-o:" + volume + "/help.html"});
    EXPECT_EQ(page.status, 4) << page.both;
    EXPECT_TRUE(contains(page.both, "Failed to write help file: " + volume + "/help.html (" + full + ")"))
        << page.both;
    fs::remove(volume + "/taken");
    EXPECT_TRUE(fs::is_empty(volume));
    EXPECT_EQ(std::system(("umount '" + volume + "'").c_str()), 0);
}

// Input files that are no regular files (a FIFO, a link to a device, a folder), that are empty or
// that cannot be decoded neither block nor spin: each is reported like a missing file and the
// render does not start.
TEST(CliFaults, InputFilesThatAreNoRegularFilesAreRefusedLikeMissingOnes)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.ies").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.qsa").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
    std::string noiseScene(2048, '\0');
    for (size_t i = 0; i < noiseScene.size(); ++i) noiseScene[i] = char((i * 2654435761u) >> 11);
    dir.write("noise.qsa", noiseScene);
    dir.write("fragment.qsa", "sphere ball:\n  .radius = 0.5;\n");
    dir.write("edits.qsa", "# Edits a scene's beauty pass.\nwith beauty:\n  .timeLimit = 1;\n");
    fs::create_symlink("/dev/zero", dir.file("zero.png"));
    fs::create_directory(dir.file("folder.png"));
    dir.write("empty.png", "");
    std::vector<uint8_t> pixels(64 * 64 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 2654435761u) >> 13);
    ASSERT_TRUE(hv::didod::writeRgb8ImageFile(dir.file("whole.png").c_str(), pixels.data(), {64, 64}));
    const std::string png = readAll(dir.file("whole.png"));
    dir.write("cut.png", png.substr(0, png.size() / 2));
    dir.write("noise.png", std::string(2048, '\x5a'));
    struct Case {
        const char* what;
        std::string extra;
        std::string said;
    };
    const std::string texture = "Path is not a regular file for tex: '";
    const Case cases[] = {
        {"texture that is a FIFO", textureOf(dir, "fifo"), texture + dir.file("fifo.png") + "'"},
        {"texture linked to /dev/zero", textureOf(dir, "zero"), texture + "/dev/zero'"},
        {"texture that is a folder", textureOf(dir, "folder"),
            "Path is a folder, not a file, for tex: '" + dir.file("folder.png") + "'"},
        {"empty texture", textureOf(dir, "empty"), "File is empty for tex: '" + dir.file("empty.png") + "'"},
        {"texture of noise", textureOf(dir, "noise"),
            "Cannot read the image for tex: '" + dir.file("noise.png") + "'"},
        {"texture cut short", textureOf(dir, "cut"),
            "Cannot read the image for tex: '" + dir.file("cut.png") + "'"},
        {"light profile that is a FIFO",
            "xform w:\n  .children[*] = ies;\niesLight ies:\n  .dir = \"" + dir.path()
                + "\";\n  .file = \"fifo\";\n  .ext = \".ies\";\n",
            "Path is not a regular file for ies: '" + dir.file("fifo.ies") + "'"},
        {"referenced scene that is a FIFO", referenceTo(dir, "ref", "fifo"),
            "Path is not a regular file for ref: '" + dir.file("fifo.qsa") + "'"},
        {"referenced scene of noise", referenceTo(dir, "ref", "noise"),
            "Cannot read the referenced scene for ref: '" + dir.file("noise.qsa") + "'"},
        {"referenced scene fragment without a world", referenceTo(dir, "ref", "fragment"),
            "Cannot use the referenced scene for ref: '" + dir.file("fragment.qsa")
                + "' is a scene fragment, without a world"},
        {"referenced scene fragment that edits another scene's nodes", referenceTo(dir, "ref", "edits"),
            "a reference node cannot place a scene fragment: 'with beauty' names a node that the file does "
            "not "
            "make (input: .timeLimit)"},
        {"spectral data that is a FIFO",
            "complexIor ior:\n  .type = \"path\";\n  .dir = \"" + dir.path()
                + "\";\n  .file = \"fifo\";\n  .ext = \".txt\";\nlambert ground:\n  .reflectance |= "
                  "ior.outColor;\n",
            "Path is not a regular file for ior: '" + dir.file("fifo.txt") + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scene = writeScene(dir, "scene.qsa", c.extra);
        DidodRun run = runDidod({"-i:" + scene}, {}, {}, 60);
        EXPECT_EQ(run.status, 2) << run.both;
        EXPECT_TRUE(contains(run.both, c.said)) << run.both;
        EXPECT_TRUE(contains(run.both, "Failed to start rendering input file.")) << run.both;
    }
}

namespace {

// The crate layer with its section table damaged: the FIELDSETS section starts where PATHS does.
std::string crateWithOverlappingSections(const std::string& crate)
{
    std::string bytes = crate;
    auto at = [&](size_t offset) {
        int64_t v = 0;
        std::memcpy(&v, bytes.data() + offset, 8);
        return v;
    };
    const size_t toc = size_t(at(16));
    size_t fieldSets = 0, paths = 0;
    for (int64_t i = 0, n = at(toc); i < n; ++i) {
        const size_t record = toc + 8 + size_t(i) * 32;
        const std::string name = bytes.c_str() + record;
        if (name == "FIELDSETS") fieldSets = record;
        if (name == "PATHS") paths = record;
    }
    if (fieldSets && paths) std::memcpy(&bytes[fieldSets + 16], &bytes[paths + 16], 8);
    return bytes;
}

} // namespace

// A referenced file that its reader refuses says why and that it cannot be read, never that it is a
// scene fragment, whatever its kind; a fragment that reads is still said to be one.
TEST(CliFaults, AReferencedFileThatIsRefusedIsNotCalledAFragment)
{
    TempDir dir;
    const struct {
        const char* name;
        const char* ext;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"net", ".usdc",
            crateWithOverlappingSections(
                readAll(std::string(HV_SOURCE_DIR) + "/tests/data/usd/07_time_samples.usdc")),
            "the sections FIELDSETS and PATHS overlap"},
        {"net", ".usda", "def Mesh \"m\" {}\n", "not a text layer"},
        {"net", ".obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n", "'nan' is not a finite number"},
        {"net", ".fbx", "not a model", "Assimp failed to read '" + dir.file("net.fbx") + "'"},
        {"net", ".qsa", "camera c:\n  .resolution = ;\n",
            "Failed to read scene file: " + dir.file("net.qsa")},
        {"net", ".qsx", "QSX cut short", "Failed to read scene file: " + dir.file("net.qsx")},
        {"fragment", ".qsa", "sphere ball:\n  .radius = 0.5;\n",
            "'" + dir.file("fragment.qsa") + "' is a scene fragment, without a world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.ext);
        dir.write(std::string(c.name) + c.ext, c.bytes);
        const std::string scene = writeScene(dir, "scene.qsa", referenceTo(dir.path(), "ref", c.name, c.ext));
        const DidodRun run = runDidod({"-i:" + scene}, {}, {}, 60);
        EXPECT_EQ(run.status, 2) << run.both;
        EXPECT_TRUE(contains(run.both, c.reason)) << run.both;
        const bool fragment = std::string(c.name) == "fragment";
        EXPECT_EQ(contains(run.both, "is a scene fragment"), fragment) << run.both;
        if (!fragment) {
            EXPECT_TRUE(contains(run.both,
                "Cannot read the referenced scene for ref: '" + dir.file(std::string(c.name) + c.ext) + "'"))
                << run.both;
        }
    }
}

// The engine's start over a chain of transforms nested 100000 deep costs memory in proportion
// to the depth (it grew with its square, 14 GB and more for this scene, and the dependency walk
// recursed once per level until the stack overflowed). Measured as the peak memory a render adds
// over a shallow scene at half the depth and at the whole depth: linear growth doubles it,
// growth with the square makes it four times as much.
TEST(CliFaults, ADeepChainOfTransformsCostsMemoryInProportionToItsDepth)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the address-space limit of its safety net needs the whole address space";
#endif
    TempDir dir;
    SceneSpec spec;
    spec.outputDir = dir.path();
    spec.minutes = 0.005;
    spec.width = spec.height = 32;
    // The plane hangs at the end of the chain below the world.
    std::string text = sceneText(spec);
    const std::string direct = "  .children[*] = planeXf;\n";
    text.replace(text.find(direct), direct.size(), "");
    auto chainScene = [&](int depth) {
        std::string chain = "xform w:\n  .children[*] = " + std::string(depth ? "c0" : "planeXf") + ";\n";
        chain.reserve(size_t(depth) * 48 + 64);
        for (int i = 0; i < depth; ++i)
            chain += "xform c" + std::to_string(i) + ":\n  .children[*] = "
                + (i + 1 < depth ? "c" + std::to_string(i + 1) : std::string("planeXf")) + ";\n";
        return dir.write("chain" + std::to_string(depth) + ".qsa", text + chain);
    };
    constexpr int kDepth = 100000;
    DidodEnv env;
    env.addressSpaceLimit = uint64_t(8) << 30; // a safety net: the fault took the machine's memory
    long peak[3] = {};                         // KiB, at depth 0, kDepth / 2 and kDepth
    for (int d = 0; d < 3; ++d) {
        DidodRun run = runDidod({"-i:" + chainScene(d * kDepth / 2)}, env, {}, 180);
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        ASSERT_EQ(run.status, 0) << run.both.substr(run.both.size() > 4000 ? run.both.size() - 4000 : 0);
        peak[d] = run.maxRssKiB;
    }
    const long half = peak[1] - peak[0];
    const long whole = peak[2] - peak[0];
    EXPECT_GT(half, 0);
    EXPECT_LT(whole, 2.5 * half) << "KiB over the shallow scene: " << half << " at depth " << kDepth / 2
                                 << ", " << whole << " at depth " << kDepth;
}

// Outputs that exist and are no regular files (a device, a FIFO) are refused before the render;
// the entry stays what it was and nothing is written beside it.
TEST(CliFaults, OutputsThatAreNoRegularFilesAreRefused)
{
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa");
    ASSERT_EQ(::mkfifo(dir.file("full.png").c_str(), 0600), 0);
    for (const std::string& output : {std::string("/dev/null"), dir.file("full.png")}) {
        SCOPED_TRACE(output);
        DidodRun run = runDidod({"-i:" + scene, "-o:" + output}, {}, {}, 60);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(
            contains(run.err, " [ERROR] The -o output exists and is not a regular file or folder: " + output))
            << run.both;
        EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
    }
    EXPECT_FALSE(fs::exists("/dev/null.png"));
    struct stat st { };
    ASSERT_EQ(::lstat(dir.file("full.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A picture kind given with -o that the program writes becomes the output's kind; one it cannot
// write is an error before the render.
TEST(CliFaults, ThePictureKindOfTheOutputNameIsWrittenOrRefused)
{
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa");
    for (const char* ext : {".exr", ".tga"}) {
        SCOPED_TRACE(ext);
        DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file(std::string("x") + ext)});
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(fs::exists(dir.file(std::string("x") + ext))) << run.both;
        EXPECT_FALSE(fs::exists(dir.file("x.png")));
        fs::remove(dir.file(std::string("x") + ext));
    }
    DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("x.docx")});
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_TRUE(contains(run.err, " [ERROR] Cannot write pictures of kind '.docx' (-o)")) << run.both;
    EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
}

// Ctrl-C as soon as the program says anything stops the render (a render of two minutes here,
// killed by the test after one when the signal is lost).
TEST(CliFaults, CtrlCAtTheVeryStartStopsTheRender)
{
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa", {}, 2.0);
    bool sent = false;
    DidodRun run = runDidod(
        {"-i:" + scene}, {},
        [&](pid_t pid, const std::string& said) {
            if (sent || said.empty()) return;
            stopDidod(pid, SIGINT);
            sent = true;
        },
        60);
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    ASSERT_TRUE(sent);
    EXPECT_NE(run.status, 128 + SIGKILL) << run.both;
    EXPECT_TRUE(contains(run.both, "CTRL-C received, stopping render.")) << run.both;
}

// The text reader refuses integers past 64 bits and node kinds it does not know, with the place
// in the file; reals with an exponent and no point are numbers.
TEST(CliFaults, TheTextReaderRefusesWhatItCannotRepresent)
{
    TempDir dir;
    const std::vector<SceneCase> cases = {
        {"integer past 64 bits", "settings s:\n  .threads = 18446744073709551616;\n", 1,
            "RANGE ERROR (37,33): the integer 18446744073709551616 does not fit a signed 64-bit integer."},
        {"unsigned integer past 64 bits", "settings s:\n  .threads = 18446744073709551616u;\n", 1,
            "RANGE ERROR (37,34): the integer 18446744073709551616u does not fit an unsigned 64-bit "
            "integer."},
        {"unknown node kind", "sphereX glassSphere:\n  .radius = 1;\n", 1,
            "UNKNOWN NODE KIND (36,19): no node kind 'sphereX' for node 'glassSphere'."},
        {"exponents without a point", "plane pl:\n  .sizeX = 1e2;\n  .sizeY = 2E+1;\n", 0, "Done."},
    };
    runSceneCases(dir, cases, [](const SceneCase& c, const DidodRun& run) {
        if (c.status != 0) {
            EXPECT_TRUE(contains(run.err, " [ERROR] Failed to load input file.")) << run.both;
        }
        EXPECT_FALSE(contains(run.both, "Narrowed")) << run.both;
    });
}

// A camera that cannot make a picture (a transform that is not finite or flattens space, an
// exposure that is not a number) is refused by the scene update with the reason.
TEST(CliFaults, ACameraThatCannotMakeAPictureIsRefused)
{
    TempDir dir;
    const std::string xform = "xform camXf:\n  .steps[0].xform = ";
    const std::vector<SceneCase> cases = {
        {"NaN in the matrix", xform + "mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 -nan 1);\n", 2,
            "Cannot render with camera 'cam': its transform holds a value that is not a finite number."},
        {"infinity in the matrix", xform + "mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 -inf 0 5 1);\n", 2,
            "Cannot render with camera 'cam': its transform holds a value that is not a finite number."},
        {"all zeros", xform + "mat4(0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0);\n", 2,
            "Cannot render with camera 'cam': its transform has no inverse (a zero scale)."},
        {"exposure value NaN", "camera cam:\n  .ev = -nan;\n", 2,
            "Cannot render with camera 'cam': its ev is not a finite number."},
        {"camera past single precision", xform + "mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 1e308 0 5 1);\n", 2,
            "Cannot render with camera 'cam': its transform holds 1e+308, beyond the renderer's range"},
        {"exposure value past its range", "camera cam:\n  .ev = -1e308;\n", 2,
            "Cannot render with camera 'cam': its ev of -1e+308 is outside its range -100 to 100."},
        {"shutter of 0", "camera cam:\n  .shutter = 0;\n", 2,
            "Cannot render with camera 'cam': its shutter of 0 is outside its range 1e-06 to 1e+06."},
    };
    const int passedOver = runSceneCases(dir, cases, [](const SceneCase&, const DidodRun& run) {
        EXPECT_FALSE(contains(run.both, "Saved PNG")) << run.both;
    });
    if (passedOver > 0) GTEST_SKIP() << "no path-tracing solver";
}

// A light whose power is past its kind's range is left out with the reason; a shutter that the
// exposure mode does not use is not checked.
TEST(CliFaults, ALightPastItsPowerRangeIsLeftOutAndAnUnusedShutterPasses)
{
    TempDir dir;
    const std::string light
        = "xform w:\n  .children[*] = lightXf;\nxform lightXf:\n  .steps[0].xform = mat4(1 0 0 "
          "0 0 -1 0 0 0 0 -1 0 0 0 3 1);\n  .children[*] = al;\nareaLight al:\n  .shape = "
          "\"disk\";\n";
    const std::vector<SceneCase> cases = {
        {"light power past its range", light + "  .multiplier = 1e308;\n", 0,
            "Leaving out areaLight 'al': its multiplier of 1e+308 is outside its range 0 to 1e+11."},
        {"shutter of 0 derived from the aperture",
            "camera cam:\n  .exposureMode = \"aperture\";\n  .shutter = 0;\n", 0, "Done."},
    };
    const int passedOver = runSceneCases(dir, cases, [](const SceneCase&, const DidodRun&) {});
    if (passedOver > 0) GTEST_SKIP() << "no path-tracing solver";
}

// A merge of render images with an input it cannot read (damaged, empty, noise, a FIFO, bytes
// after the data) fails and writes nothing.
TEST(CliFaults, AMergeWithAnUnreadableInputFailsAndWritesNothing)
{
    TempDir dir;
    writeRenderImage(dir.file("a.qsi"), 10.0f, 1);
    writeRenderImage(dir.file("b.qsi"), 20.0f, 2);
    const std::string whole = readAll(dir.file("b.qsi"));
    dir.write("cut.qsi", whole.substr(0, whole.size() - 40));
    dir.write("empty.qsi", "");
    dir.write("noise.qsi", std::string(512, '\x5a'));
    dir.write("tail.qsi", whole + "trailing");
    // A sampling factor (at byte 43, 1 here) past the 65537 that the largest count needs.
    std::string factor = whole;
    ASSERT_EQ(factor.substr(43, 4), std::string("\x00\x00\x80\x3f", 4));
    const float huge = 1e30f;
    factor.replace(43, 4, reinterpret_cast<const char*>(&huge), 4);
    dir.write("factor.qsi", factor);
    ASSERT_EQ(::mkfifo(dir.file("fifo.qsi").c_str(), 0600), 0);
    for (const char* bad : {"cut", "empty", "noise", "tail", "factor", "fifo"}) {
        SCOPED_TRACE(bad);
        const std::string out = dir.file(std::string("out-") + bad + ".qsi");
        DidodRun run = runDidod(
            {"-m", "-o:" + out, dir.file("a.qsi"), dir.file(std::string(bad) + ".qsi")}, {}, {}, 60);
        EXPECT_EQ(run.status, 4) << run.both;
        EXPECT_TRUE(contains(run.both, "Merge failed: cannot read " + dir.file(std::string(bad) + ".qsi")))
            << run.both;
        EXPECT_FALSE(fs::exists(out));
    }
    DidodRun good = runDidod({"-m", "-o:" + dir.file("out.qsi"), dir.file("a.qsi"), dir.file("b.qsi")});
    EXPECT_EQ(good.status, 0) << good.both;
    EXPECT_TRUE(fs::exists(dir.file("out.qsi")));
}

// A merged render image that cannot be written whole (the file-size limit stands for a full disk)
// leaves the previous file as it was and ends the merge with its save failure; a new name is not
// left behind half written.
TEST(CliFaults, AFullDiskKeepsThePreviousRenderImageOfAMerge)
{
    TempDir dir;
    writeRenderImage(dir.file("a.qsi"), 10.0f, 1, {64, 48});
    writeRenderImage(dir.file("b.qsi"), 20.0f, 2, {64, 48});
    ASSERT_GT(fs::file_size(dir.file("a.qsi")), 8192u);
    writeOnAFullDisk(dir, ".qsi", 4096, [&](const std::string& target, const DidodEnv& full) {
        DidodRun run = runDidod({"-m", "-fo", "-o:" + target, dir.file("a.qsi"), dir.file("b.qsi")}, full);
        EXPECT_EQ(run.status, 5) << run.both;
        EXPECT_TRUE(contains(run.both, "Failed to save " + target)) << run.both;
        EXPECT_FALSE(contains(run.both, "QSIs merged to")) << run.both;
    });
}

// Smaller faults, one row each: what the program says and does now.
TEST(CliFaults, SmallerFaultsSayWhatIsWrong)
{
    TempDir dir;
    struct Row {
        const char* what;
        std::string extra;                    // statements added to the scene
        std::vector<std::string> args;        // further arguments
        int status;                           // the exit code when the render can run
        std::vector<std::string> said;        // texts on the console
        std::vector<std::string> files = {};  // files that exist afterwards (names in the folder)
        std::vector<std::string> absent = {}; // texts that do not appear
    };
    const std::string placed = "xform planeXf:\n  .children[*] = ";
    const std::string world = "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n";
    dir.write("a.qsa", world + referenceTo(dir, "rb", "b"));
    dir.write("b.qsa", world + referenceTo(dir, "ra", "a"));
    const Row rows[] = {
        {"a thread count past the machine", "settings s:\n  .threads = 100000;\n", {}, 0,
            {"The thread count 100000 exceeds the ", " logical processors of this machine: rendering with "}},
        {"a polygon index of 2^32 - 1",
            placed
                + "m;\nmesh m:\n  .renderAs = \"mesh\";\n  .polygons = vec4u[1]{4294967295 0 0 0};\n"
                  "  .steps[0].points = pos3f[3]{0 0 0 1 0 0 0 1 0};\n",
            {}, 2,
            {"Mesh 'm': polygon index 4294967295 is out of range (the largest point index is 4294967294)."},
            {}, {"has zero indices"}},
        {"an output name that climbs folders", {}, {"-on:../../x"}, 0,
            {"Saved PNG: " + dir.file(".._.._x.png")}, {".._.._x.png"}, {"output ext is empty"}},
        {"an -o name with a line break", {}, {"-o:" + dir.file("\nout.png")}, 1,
            {" [ERROR] The -o name holds a control character (a line break, a tab...): "}, {},
            {"Start rendering"}},
        {"an -o name that starts with a blank", {}, {"-o:" + dir.file(" out.png")}, 0,
            {"Saved PNG: " + dir.file(" out.png")}, {" out.png"}},
        {"a sphere of radius NaN", placed + "ball;\nsphere ball:\n  .radius = -nan;\n", {}, 0,
            {"Leaving out sphere 'ball': its radius is -nan."}},
        {"a sphere of negative radius", placed + "ball;\nsphere ball:\n  .radius = -1;\n", {}, 0,
            {"Leaving out sphere 'ball': its radius is -1."}},
        {"an area light of power NaN", placed + "al;\nareaLight al:\n  .intensity = -nan;\n", {}, 0,
            {"Leaving out areaLight 'al': its intensity is -nan."}},
        {"an area light of zero size", placed + "al;\nareaLight al:\n  .sizeX = 0;\n", {}, 0,
            {"Leaving out areaLight 'al': its sizeX is 0."}},
        {"an object matrix of zeros",
            "xform planeXf:\n  .steps[0].xform = mat4(0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1);\n", {}, 0,
            {"Leaving out plane 'pl': its transform has no inverse (a zero scale)."}},
        {"a node fed by itself", "checker c1:\n  .color1 |= c1.outColor;\n", {}, 0,
            {"Cannot connect 'c1.color1' to 'c1.outColor', it would create a cycle."}},
        {"a mesh with a point that is not a number",
            placed
                + "m;\nmesh m:\n  .renderAs = \"mesh\";\n  .polygons = vec4u[1]{0 1 2 2};\n"
                  "  .steps[0].points = pos3f[3]{0 0 -nan 1 0 0 0 1 0};\n",
            {}, 0, {"Leaving out mesh 'm': its points hold a value that is not a finite number."}},
        {"a scene that references itself", referenceTo(dir, "again", "scene"), {}, 0,
            {"Found reference cycle: scene.qsa"}},
        {"two scenes that reference each other", referenceTo(dir, "ra", "a"), {}, 0,
            {"Found reference cycle: a.qsa -> b.qsa"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string scene = writeScene(dir, "scene.qsa", r.extra);
        std::vector<std::string> args {"-i:" + scene};
        args.insert(args.end(), r.args.begin(), r.args.end());
        DidodRun run = runDidod(args, {}, {}, 120);
        if (refusedForLackOfSolver(run.both)) continue;
        EXPECT_EQ(run.status, r.status) << run.both;
        for (const std::string& s : r.said) EXPECT_TRUE(contains(run.both, s)) << s << "\n" << run.both;
        for (const std::string& f : r.files) EXPECT_TRUE(fs::exists(dir.file(f))) << f;
        for (const std::string& s : r.absent) EXPECT_FALSE(contains(run.both, s)) << s;
    }
}

// A render removes only the render-image temporary it wrote: one of another user in the output
// folder stays.
TEST(CliFaults, ARenderLeavesAnotherUsersTemporaryInPlace)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa");
    const std::string other = dir.write("scene.qsi.tmp", "another user's render image");
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    DidodRun run = runDidod({"-i:" + scene});
    if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_EQ(readAll(other), "another user's render image");
}

// A text scene whose nodes would take more memory than the process can have is refused early,
// while its memory is a fraction of that, instead of growing until the parse error at its cut end.
TEST(CliFaults, ASceneTooLargeForTheMemoryIsRefusedEarly)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the address-space limit that stands for a small machine needs the whole address space";
#endif
    TempDir dir;
    std::string text = sceneText(SceneSpec {});
    constexpr int kNodes = 1600000;
    text.reserve(text.size() + size_t(kNodes) * 16);
    for (int i = 0; i < kNodes; ++i) text += "lambert m" + std::to_string(i) + ";\n";
    text += "lambert cut:\n  .reflectance = rgba(0.5 0.";
    const std::string scene = dir.write("large.qsa", text);
    DidodEnv env;
    env.addressSpaceLimit = uint64_t(5) << 29; // 2.5 GB: the nodes would need about 4 GB
    DidodRun run = runDidod({"-i:" + scene, "-ln:camera"}, env, {}, 120);
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_TRUE(contains(run.both, "MEMORY ERROR (")) << run.both;
    EXPECT_TRUE(contains(run.both, "the scene is too large for the memory of this machine: its first "))
        << run.both;
    EXPECT_FALSE(contains(run.both, "BAD TOKEN")) << run.both;
    EXPECT_LT(run.maxRssKiB, 1536l * 1024);
}

// A render that could not save its pictures is refused before it starts, with the reason: a pass's
// picture folder that does not exist (here below a regular file, which holds for root as well) or
// that takes no new files (a read-only folder, which root writes into anyway: that case is passed
// over under root).
TEST(CliFaults, ARenderWhosePicturesCannotBeSavedIsRefusedBeforeItStarts)
{
    TempDir dir;
    const std::string regular = dir.write("afile", "x");
    const std::string readOnly = dir.file("readonly");
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const auto passIn = [](const std::string& folder) {
        return "outputImagePath p:\n  .dir = \"" + folder + "\";\nwith beauty:\n  .overridePath = p;\n";
    };
    const struct {
        const char* what;
        std::string folder;
        std::string reason;
    } cases[] = {
        {"below a regular file", regular + "/sub",
            "the folder of its pictures does not exist: " + regular + "/sub"},
        {"missing", dir.file("absent"), "the folder of its pictures does not exist: " + dir.file("absent")},
        {"read-only", readOnly, "no file can be made in the folder of its pictures " + readOnly + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder == readOnly && ::geteuid() == 0) continue;
        DidodRun run = runDidod({"-i:" + writeScene(dir, "scene.qsa", passIn(c.folder), 0.005, 32)});
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.err, " [ERROR] Cannot save the render, nothing is rendered: " + c.reason))
            << run.both;
        EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
    }
    fs::permissions(readOnly, fs::perms::owner_all);
}

// A render image that the render does not resume from is kept aside at its first save; with every
// "<name>.bak-N" taken it could not be, and the render is refused before it starts. One free name is
// enough: the render runs and keeps the old image under it.
TEST(CliFaults, ARenderImageThatCannotBeKeptAsideRefusesTheRender)
{
    TempDir dir;
    const std::string scene = writeScene(dir, "scene.qsa", {}, 0.005, 32, "dudiv");
    const std::string image = dir.write("scene.qsi", "not a render image");
    for (int n = 1; n <= 100000; ++n) {
        const int fd = ::open((image + ".bak-" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    DidodRun run = runDidod({"-i:" + scene});
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_TRUE(contains(run.err,
        " [ERROR] Cannot save the render, nothing is rendered: the render image " + image
            + ", which it does not resume from, cannot be kept aside: every name " + image
            + ".bak-N is taken."))
        << run.both;
    EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
    EXPECT_EQ(readAll(image), "not a render image");

    const std::string freed = image + ".bak-70000";
    fs::remove(freed);
    run = runDidod({"-i:" + scene});
    if (refusedForLackOfSolver(run.both)) return;
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_TRUE(contains(run.both, "is kept as " + freed)) << run.both;
    EXPECT_EQ(readAll(freed), "not a render image");
}
