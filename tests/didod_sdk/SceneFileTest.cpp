// Scene files by kind: kinds and messages, corrections, merges, restored state, atomic
// writes, node-library lists, render-image carry-over, zipped scenes and input paths.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/didod_sdk/SceneFileTestSupport.h"
#include "tests/didod_sdk/LeBytes.h"
#include "tests/LogCapture.h"
#include "tests/SceneWriteTime.h"
#include "didod_sdk/api/ProcessEnd.h"
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/files/SceneFilesInternal.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/Path.h"
#include "hv_core/fs/Zip.h"

namespace {

using namespace scenefiles;
namespace fs = std::filesystem;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

bool startsWithMagic(const std::string& path) { return readText(path).rfind("QSX", 0) == 0; }

Scene sceneWithCamera(double x, double y)
{
    Scene scene = fixtureScene();
    Node cam = scene.createNode("camera", "cam", "");
    cam["resolution"].setVec2({{x, y}});
    return scene;
}

class SceneFiles : public SceneFileTest { };

TEST_F(SceneFiles, KindsFollowTheExtensionAndTheMagic)
{
    Scene source = sceneWithCamera(640, 480);
    ASSERT_TRUE(source.write(S(work("bin.txt")), nullptr));
    EXPECT_TRUE(startsWithMagic(work("bin.txt")));
    ASSERT_TRUE(source.write(S(work("text.QSA")), nullptr));
    EXPECT_FALSE(startsWithMagic(work("text.QSA")));
    EXPECT_NE(readText(work("text.QSA")).find("# version: 20260424"), std::string::npos);
    fs::copy_file(work("bin.txt"), work("binary.qsa"));
    fs::copy_file(work("text.QSA"), work("text.qsx"));
    fs::copy_file(work("bin.txt"), work("noext"));
    fs::copy_file(work("bin.txt"), work("model.FBX"));

    struct Row {
        const char* file;
        bool reads;
        const char* message;
    } rows[] = {
        {"binary.qsa", true, nullptr},
        {"text.qsx", true, nullptr},
        {"text.QSA", true, nullptr},
        {"bin.txt", false, "Cannot read unsupported file format: "},
        {"noext", false, "Cannot read unsupported file format: "},
        {"missing.qsa", false, "File not found: "},
        {"model.FBX", false, "Assimp failed to read '"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        defstest::LogLines log;
        Scene scene = fixtureScene();
        Node keep = scene.createNode("sensor", "keep", "");
        Node result = scene.read(S(work(r.file)), false, nullptr);
        EXPECT_EQ(ok(result), r.reads);
        if (r.reads) {
            EXPECT_TRUE(ok(scene.findNode("cam")));
            EXPECT_FALSE(ok(scene.findNode("keep")));
            EXPECT_EQ(scene.location(false), hv::Path::canonical(S(work(r.file))));
        } else {
            EXPECT_TRUE(ok(scene.findNode("keep"))) << "a failed read leaves the scene";
            EXPECT_TRUE(log.contains(r.message));
        }
    }
}

TEST_F(SceneFiles, CameraAndSensorSizesAreRaisedToTheirMinimums)
{
    struct Row {
        double x, y, ex, ey;
        bool warns;
    } rows[] = {
        {1920.4, 10, 1920, 32, true},
        {31.5, 100, 31.5, 100, false},
        {NAN, 100, 32, 100, true},
        {1e300, 5, 9223372036854775807.0, 32, true},
        {-1e300, 64, 32, 64, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.x);
        Scene source = sceneWithCamera(r.x, r.y);
        Node sensor = source.createNode("sensor", "sen", "");
        sensor["size"].setVec2({{0.0005, 0.02}});
        ASSERT_TRUE(source.write(S(work("c.qsx")), nullptr));
        defstest::LogLines log;
        Scene scene = fixtureScene();
        ASSERT_TRUE(ok(scene.read(S(work("c.qsx")), false, nullptr)));
        const auto v = scene.findNode("cam")["resolution"].asVec2(false, nullptr);
        EXPECT_DOUBLE_EQ(v[0], r.ex);
        EXPECT_DOUBLE_EQ(v[1], r.ey);
        EXPECT_EQ(log.contains("Correcting camera 'cam' resolution from"), r.warns);
        const auto s = scene.findNode("sen")["size"].asVec2(false, nullptr);
        EXPECT_DOUBLE_EQ(s[0], 0.001);
        EXPECT_DOUBLE_EQ(s[1], 0.02);
    }
    defstest::LogLines log;
    Scene scene = sceneWithCamera(1920.4, 10);
    ASSERT_TRUE(scene.write(S(work("d.qsx")), nullptr));
    Scene again = fixtureScene();
    again.read(S(work("d.qsx")), false, nullptr);
    EXPECT_TRUE(log.contains("Correcting camera 'cam' resolution from 1920 x 10 to minimum of 32 x 32."));
}

TEST_F(SceneFiles, AMergeUpgradesOnlyTheNewNodesAndKeepsTheHeader)
{
    Scene source = fixtureScene();
    source.createNode("bumpMap", "newBump", "")["strength"] = 5.0;
    ASSERT_TRUE(source.write(S(work("old.qsa")), nullptr));
    std::string text = readText(work("old.qsa"));
    const size_t at = text.find("# version: 20260424");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 19, "# version: 20200501");
    writeText(work("old.qsa"), text);

    Scene scene = sceneWithCamera(10, 10);
    scene.createNode("bumpMap", "oldBump", "")["strength"] = 5.0;
    scene.setLocation(S(work("mine.qsx")));
    impl_scene(scene)->setFileVersion(20240101);
    scene.read(S(work("old.qsa")), true, nullptr);
    EXPECT_DOUBLE_EQ(scene.findNode("oldBump")["strength"].asReal(false, nullptr), 5.0);
    EXPECT_DOUBLE_EQ(scene.findNode("newBump")["strength"].asReal(false, nullptr), 0.05);
    EXPECT_DOUBLE_EQ(scene.findNode("cam")["resolution"].asVec2(false, nullptr)[0], 32);
    EXPECT_EQ(scene.fileVersion(), 20240101ul);
    EXPECT_EQ(scene.location(false), S(work("mine.qsx")));
}

TEST_F(SceneFiles, EveryExitRestoresUndoEventsReadingMarkAndLocation)
{
    Scene good = sceneWithCamera(640, 480);
    ASSERT_TRUE(good.write(S(work("good.qsx")), nullptr));
    writeText(work("broken.qsz"), "not an archive");
    writeText(work("bad.qsa"), "camera cam:\n  resolution = ;;;\n");
    for (const char* file : {"good.qsx", "missing.qsx", "x.txt", "broken.qsz", "bad.qsa", "m.obj"}) {
        for (bool merge : {false, true}) {
            SCOPED_TRACE(std::string(file) + (merge ? " merge" : ""));
            Scene scene = fixtureScene();
            scene.setLocation(S(work("before.qsx")));
            scene.disableEvents();
            scene.enableUndo();
            ASSERT_TRUE(scene.undoEnabled());
            writeText(work("x.txt"), "x");
            writeText(work("m.obj"), "o");
            scene.read(S(work(file)), merge, nullptr);
            EXPECT_TRUE(scene.undoEnabled());
            EXPECT_FALSE(scene.eventsEnabled());
            scene.enableEvents();
            EXPECT_TRUE(scene.eventsEnabled());
            EXPECT_FALSE(impl_scene(scene)->isReading());
            const bool movesLocation = !merge && std::string(file) == "good.qsx";
            EXPECT_EQ(scene.location(false),
                movesLocation ? hv::Path::canonical(S(work(file))) : S(work("before.qsx")));
        }
    }
}

// A read that logs an error answers no node and leaves the scene as it was, merge or not.
TEST_F(SceneFiles, AFileWithASyntaxErrorFailsAndKeepsTheScene)
{
    writeText(work("bad.qsa"), "# didod scene\n# version: 20260424\nsensor s1;\n sensor s2 = = ;\n");
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "read");
        Scene scene = sceneWithCamera(640, 480);
        scene.createNode("sensor", "mine", "")["size"].setVec2({{2, 3}});
        scene.setLocation(S(work("before.qsx")));
        const unsigned long hash = scene.hash(hv::StringVector());
        const unsigned long count = scene.nodeCount();
        const unsigned long version = scene.fileVersion();
        Node kept = scene.findNode("mine");
        defstest::LogLines log;
        EXPECT_FALSE(ok(scene.read(S(work("bad.qsa")), merge, nullptr)));
        EXPECT_TRUE(log.contains("Failed to read scene file: "));
        EXPECT_FALSE(ok(scene.findNode("s1")));
        EXPECT_EQ(scene.findNode("mine"), kept);
        EXPECT_EQ(scene.nodeCount(), count);
        EXPECT_EQ(scene.hash(hv::StringVector()), hash);
        EXPECT_EQ(scene.fileVersion(), version);
        EXPECT_EQ(std::string(scene.location(false).buf()), work("before.qsx"));
    }
}

// A failed merge leaves the nodes that were there exactly as they were: values, buffers, array
// elements, inputs it added, connections and node references, and a node it removed with the
// connections of nodes the text never names.
TEST_F(SceneFiles, AFailedMergeLeavesTheNodesThatWereThereAsTheyWere)
{
    writeText(work("merge.qsa"),
        "# didod scene\n# version: 20260424\n"
        "with a:\n  .r = 9;\n  .s = \"changed\";\n  .ref = c;\n  .r |= c.out;\n  .shapes[*] = c;\n"
        "  .steps[1].t = 5;\n  .steps[0].t = 7;\n  .pts = vec3f[1]{1 2 3};\n  .extra = 3;\n"
        "item n:\n  .ref = a;\n  .r |= a.out;\nwith b:\n  .r |= n.out;\nremove c;\n sensor s2 = = ;\n");
    for (bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undo on" : "undo off");
        Scene scene = fixtureScene();
        ASSERT_TRUE(scene.parseDefs(R"({"libInfo": {"prefix": "m", "version": "1", "sdkVersion": "1"},
            "item": {"inputs": {"r": {"type": "real"}, "s": {"type": "string"}, "ref": {"type": "node"},
                                "shapes": {"type": "node[]"}, "pts": {"type": "vec3f[]"},
                                "steps": {"type": "object[]", "inputs": {"t": {"type": "real"}}}},
                     "outputs": {"out": {"type": "real"}}}})"));
        ASSERT_TRUE(scene.parse("item a:\n  .r = 2;\n  .s = \"keep\";\n  .ref = b;\n  .r |= b.out;\n"
                                "  .shapes[0] = b;\n  .steps[0].t = 1;\n  .pts = vec3f[2]{1 2 3 4 5 6};\n"
                                "item b;\nitem c:\n  .ref = a;\nitem d:\n  .r |= c.out;\n  .ref = c;\n"));
        if (undo) scene.enableUndo();
        Node a = scene.findNode("a"), b = scene.findNode("b"), c = scene.findNode("c"),
             d = scene.findNode("d");
        Input r = a["r"];
        const unsigned long hash = scene.hash(hv::StringVector());
        const unsigned long count = scene.nodeCount();

        defstest::LogLines log;
        EXPECT_FALSE(ok(scene.read(S(work("merge.qsa")), true, nullptr)));
        EXPECT_TRUE(log.contains("Failed to read scene file: "));

        EXPECT_EQ(scene.nodeCount(), count);
        EXPECT_EQ(scene.hash(hv::StringVector()), hash);
        EXPECT_FALSE(ok(scene.findNode("n")));
        EXPECT_EQ(scene.findNode("c"), c);
        EXPECT_EQ(a["r"], r) << "the inputs are the ones there were";
        EXPECT_EQ(r.asReal(false, nullptr), 2.0);
        EXPECT_EQ(r.output().node(), b);
        EXPECT_EQ(a["s"].asString(false, nullptr), "keep");
        EXPECT_EQ(a["ref"].asNode(false, nullptr), b);
        EXPECT_EQ(a["shapes"].inputCount(), 1ul);
        EXPECT_EQ(a["steps"].inputCount(), 1ul);
        EXPECT_EQ(a["steps"][0ul]["t"].asReal(false, nullptr), 1.0);
        EXPECT_FALSE(a.hasInput("extra", AttrType::Null));
        EXPECT_FALSE(b["r"].connected());
        EXPECT_EQ(c["ref"].asNode(false, nullptr), a);
        EXPECT_EQ(d["r"].output().node(), c) << "a removal's disconnection is undone too";
        EXPECT_EQ(d["ref"].asNode(false, nullptr), c);
        EXPECT_EQ(a["r"].output().node(), b);
    }
}

// What a failed merge changed beyond the nodes the file names goes back too: a node a binary
// path reaches through a node reference ("a.ref.r" writes the r of the node a refers to), and an
// input's disabled-output record. A text cannot redefine a kind the scene has: it fails first.
TEST_F(SceneFiles, AFailedMergeLeavesReferencedNodesDefinitionsAndDisabledOutputs)
{
    // A binary stream whose last assign names "a.ref.r", its end record cut short.
    Scene source = fixtureScene();
    source.createNode("sensor", "a", "").createInput("refxr", AttrType::Real).setReal(9.0);
    ASSERT_TRUE(source.write(S(work("source.qsx")), nullptr));
    std::string stream = readText(work("source.qsx"));
    const size_t at = stream.find("a.refxr");
    ASSERT_NE(at, std::string::npos);
    stream.replace(at, 7, "a.ref.r");
    writeText(work("through.qsx"), stream.substr(0, stream.size() - 1));
    writeText(work("define.qsa"),
        "# didod scene\n# version: 20260424\ndefine fresh;\nwith fresh:\n  .k = 9;\n  .j = 1;\n");
    writeText(work("disabled.qsa"),
        "# didod scene\n# version: 20260424\nwith c:\n  .r |= b.out;\n  .r = 5;\n sensor s2 = = ;\n");

    for (const char* file : {"through.qsx", "define.qsa", "disabled.qsa"}) {
        SCOPED_TRACE(file);
        Scene scene = fixtureScene();
        ASSERT_TRUE(scene.parseDefs(R"({"libInfo": {"prefix": "m", "version": "1", "sdkVersion": "1"},
            "item": {"inputs": {"r": {"type": "real"}, "ref": {"type": "node"}},
                     "outputs": {"out": {"type": "real"}}}})"));
        ASSERT_TRUE(scene.parse("item b:\n  .r = 2;\nitem a:\n  .ref = b;\nitem c:\n  .r |= b.out;\n"
                                "define fresh;\nwith fresh:\n  .k = 4.5;\n"));
        Node b = scene.findNode("b"), c = scene.findNode("c"), fresh = scene.findDef("fresh");
        ASSERT_TRUE(ok(fresh));
        ASSERT_TRUE(c["r"].disableOutput(true));
        const unsigned long hash = scene.hash(hv::StringVector());
        defstest::LogLines log;
        EXPECT_FALSE(ok(scene.read(S(work(file)), true, nullptr)));
        EXPECT_EQ(b["r"].asReal(false, nullptr), 2.0);
        EXPECT_EQ(fresh["k"].asReal(false, nullptr), 4.5);
        EXPECT_FALSE(fresh.hasInput("j", AttrType::Null));
        EXPECT_TRUE(c["r"].outputDisabled());
        EXPECT_FALSE(c["r"].connected());
        EXPECT_EQ(c["r"].disabledOutput().node(), b);
        EXPECT_EQ(scene.hash(hv::StringVector()), hash);
    }
}

// A binary path through a node reference ("a.ref.r" writes the r of the node a refers to)
// changes that node as a direct write to it does: its dirty flag, the scene's hash.
TEST_F(SceneFiles, AWriteThroughANodeReferenceMarksTheNodeWritten)
{
    auto itemScene = [](const char* text) {
        Scene scene = fixtureScene();
        EXPECT_TRUE(scene.parseDefs(R"({"libInfo": {"prefix": "m", "version": "1", "sdkVersion": "1"},
            "item": {"inputs": {"r": {"type": "real"}, "ref": {"type": "node"}},
                     "outputs": {"out": {"type": "real"}}}})"));
        EXPECT_TRUE(scene.parse(text));
        // The scene's hash covers what its state depends on: a, and through a's reference, b.
        EXPECT_TRUE(scene.state(true).createInput("holds", AttrType::Node).setNode(scene.findNode("a")));
        return scene;
    };
    // The file leaves a's reference out, so that the one of the scene it is read into holds.
    Scene source = itemScene("item b:\n  .r = 2;\nitem a:\n");
    source.findNode("a").createInput("refxr", AttrType::Real).setReal(9.0);
    ASSERT_TRUE(source.write(S(work("source.qsx")), nullptr));
    std::string stream = readText(work("source.qsx"));
    const size_t at = stream.find("a.refxr");
    ASSERT_NE(at, std::string::npos);
    stream.replace(at, 7, "a.ref.r");
    writeText(work("through.qsx"), stream);

    const char* text = "item b:\n  .r = 2;\nitem a:\n  .ref = b;\n";
    Scene direct = itemScene(text);
    const unsigned long before = direct.hash(hv::StringVector());
    direct.findNode("b")["r"].setReal(9.0);
    ASSERT_NE(direct.hash(hv::StringVector()), before);

    Scene scene = itemScene(text);
    Node b = scene.findNode("b");
    ASSERT_EQ(scene.hash(hv::StringVector()), before);
    b.setDirty(false);
    scene.read(S(work("through.qsx")), true, nullptr);
    ASSERT_EQ(b["r"].asReal(false, nullptr), 9.0);
    EXPECT_EQ(scene.findNode("a")["ref"].asNode(false, nullptr), b);
    EXPECT_TRUE(b.dirty(false));
    EXPECT_EQ(scene.hash(hv::StringVector()), direct.hash(hv::StringVector()));
}

// Every cut and single-byte changes of a small binary scene read either as the whole scene
// (its nodes, some perhaps with a changed name or value: the format holds no checksum) or as a
// failure that leaves the scene it was read into as it was; never half a scene. Every byte
// outside the reserved filler of the header is flipped by 0x01 and by 0x80; of the filler, its
// first and last bytes.
TEST_F(SceneFiles, ADamagedBinarySceneReadsWholeOrNotAtAll)
{
    Scene source = sceneWithCamera(320, 200);
    source.createNode("sensor", "s1", "")["size"].setVec2({{0.03, 0.02}});
    source.createNode("bumpMap", "b1", "")["strength"] = 2.0;
    ASSERT_TRUE(source.write(S(work("full.qsx")), nullptr));
    const std::string full = readText(work("full.qsx"));
    Scene reference = fixtureScene();
    ASSERT_TRUE(ok(reference.read(S(work("full.qsx")), false, nullptr)));
    const unsigned long nodes = reference.nodeCount();
    // The header's reserved block: the end mark, then filler bytes of 0xFF up to the records.
    const size_t mark = full.find("QSX-END1");
    ASSERT_NE(mark, std::string::npos);
    const size_t fillerBegin = mark + 8, fillerEnd = mark + 256;
    ASSERT_LE(fillerEnd, full.size());
    ASSERT_EQ(full.find_first_not_of('\xff', fillerBegin), fillerEnd);

    // After a whole read, the scene read becomes the one a later failure must leave unchanged.
    Scene target = sceneWithCamera(100, 100);
    auto targetState = [&] { return std::make_pair(target.hash(hv::StringVector()), target.nodeCount()); };
    auto before = targetState();
    unsigned long failures = 0, wholes = 0;
    const std::string path = work("damaged.qsx");
    auto check = [&](const std::string& bytes, const std::string& what) {
        // A new file each time: truncating one in place makes the file system flush it.
        ::unlink(path.c_str());
        writeText(path, bytes);
        defstest::LogLines quiet;
        const bool read = ok(target.read(S(path), false, nullptr));
        if (!read) {
            ++failures;
            EXPECT_EQ(targetState(), before) << what;
            return;
        }
        ++wholes;
        EXPECT_EQ(target.nodeCount(), nodes) << what;
        before = targetState();
    };
    for (size_t n = 0; n < full.size(); ++n) {
        check(full.substr(0, n), "cut at " + std::to_string(n));
        EXPECT_EQ(wholes, 0u) << "cut at " << n;
    }
    for (size_t i = 0; i < full.size(); ++i) {
        if (i >= fillerBegin + 4 && i < fillerEnd - 4) continue;
        for (unsigned char flip : {0x01, 0x80}) {
            std::string bytes = full;
            bytes[i] = static_cast<char>(bytes[i] ^ flip);
            check(bytes, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        }
    }
    EXPECT_GT(failures, full.size());
    EXPECT_GT(wholes, 0u);
}

TEST_F(SceneFiles, AFailedWriteLeavesTheTargetAndNoTemporaryFile)
{
    Scene scene = sceneWithCamera(640, 480);
    fs::create_directories(work("adir"));
    writeText(work("adir/inside"), "x");
    EXPECT_FALSE(scene.write(S(work("adir")), nullptr));
    EXPECT_TRUE(fs::is_directory(work("adir")));
    EXPECT_FALSE(scene.write(S(work("nofolder/a.qsx")), nullptr));
    for (auto& e : fs::directory_iterator(work("")))
        EXPECT_EQ(e.path().filename().string().find(".XXXXXX"), std::string::npos);
    unsigned long files = 0;
    for (auto& e : fs::directory_iterator(work(""))) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0ul);
    EXPECT_NE(scene.location(false), S(work("adir")));
}

// A write into a folder that does not exist fails with one message that names the file asked for
// and the system's reason, never the temporary made beside it: in each kind, written or copied.
TEST_F(SceneFiles, AWriteIntoAMissingFolderNamesTheFileAskedFor)
{
    Scene scene = sceneWithCamera(640, 480);
    for (const char* name : {"other/copy.qsa", "other/copy.qsx", "other/copy.qsz"})
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(std::string(name) + (copy ? " (copy)" : ""));
            defstest::LogLines log;
            const std::string target = work(name);
            EXPECT_FALSE(copy ? scene.writeCopy(S(target), nullptr) : scene.write(S(target), nullptr));
            const std::vector<std::string> errors = log.LogCapture::lines(hv::LogType::Error);
            ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(log.lines());
            EXPECT_NE(errors[0].find(target + " (" + std::strerror(ENOENT) + ")"), std::string::npos)
                << errors[0];
            EXPECT_FALSE(log.contains(".didod-save-")) << errors[0];
        }
    EXPECT_FALSE(fs::exists(work("other")));
}

// A scene written as text, binary or zipped onto a volume that fills part way (a small memory file
// system) fails with one message that names the file and the system's reason, and leaves nothing
// there.
TEST_F(SceneFiles, AWriteToAFullVolumeNamesTheSystemsReason)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    const std::string volume = work("volume");
    ASSERT_TRUE(fs::create_directory(volume));
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + volume + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine mounts no memory file system";
    Scene scene = sceneWithCamera(640, 480);
    for (int i = 0; i < 3000; ++i)
        scene.createNode("camera", S("cam" + std::to_string(i)), "")["resolution"].setVec2({{64, 48}});
    // The zipped scene is small: a file of the user's takes most of the volume.
    const struct {
        const char* name;
        size_t taken;
    } cases[] = {{"full.qsa", 0}, {"full.qsx", 0}, {"full.qsz", 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.taken) writeText(volume + "/taken", std::string(c.taken, 't'));
        defstest::LogLines log;
        const std::string target = volume + "/" + c.name;
        EXPECT_FALSE(scene.write(S(target), nullptr));
        const std::vector<std::string> errors = log.LogCapture::lines(hv::LogType::Error);
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(log.lines());
        EXPECT_NE(errors[0].find(target), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(std::strerror(ENOSPC)), std::string::npos) << errors[0];
        fs::remove(volume + "/taken");
        EXPECT_TRUE(fs::is_empty(volume));
    }
    EXPECT_EQ(std::system(("umount '" + volume + "'").c_str()), 0);
}

TEST_F(SceneFiles, AWriteKeepsPermissionsAndWritesThroughALink)
{
    Scene scene = sceneWithCamera(640, 480);
    writeText(work("real.qsx"), "old");
    ::chmod(work("real.qsx").c_str(), 0600);
    fs::create_symlink(work("real.qsx"), work("link.qsx"));
    ASSERT_TRUE(scene.write(S(work("link.qsx")), nullptr));
    EXPECT_TRUE(fs::is_symlink(work("link.qsx")));
    EXPECT_TRUE(startsWithMagic(work("real.qsx")));
    struct stat st;
    ASSERT_EQ(::stat(work("real.qsx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(scene.location(false), S(work("link.qsx")));
}

TEST_F(SceneFiles, EveryWriteListsTheNodeLibrariesInUse)
{
    writeText(work("tlib.qnd"),
        R"({"libInfo": {"name": "tlib", "author": "me", "prefix": "t", "version": "2", "sdkVersion": "1"},
        "tthing": {"inputs": {"x": {"type": "real"}}}})");
    Scene scene = fixtureScene();
    ASSERT_TRUE(scene.loadDefs(S(work("tlib.qnd"))));
    scene.createNode("tthing", "a", "");
    scene.createNode("tthing", "b", "");
    scene.createNode("sensor", "s", "");
    ASSERT_TRUE(scene.write(S(work("libs.qsa")), nullptr));
    Input libs = scene.global(false)["nodeLibs"];
    ASSERT_EQ(libs.inputCount(), 1ul) << "two nodes of one library make one element";
    EXPECT_EQ(libs[0ul]["name"].asString(false, nullptr), "tlib");
    EXPECT_EQ(libs[0ul]["author"].asString(false, nullptr), "me");
    EXPECT_EQ(libs[0ul]["prefix"].asString(false, nullptr), "t");
    EXPECT_EQ(libs[0ul]["version"].asString(false, nullptr), "2");
    EXPECT_NE(readText(work("libs.qsa")).find("tlib"), std::string::npos);
}

// ---- Render-image carry-over --------------------------------------------------------------

// A render-image header.
std::string qsiHeader(uint64_t version, uint64_t hash, uint64_t iterations, uint32_t width, uint32_t height)
{
    return "QSI" + le(version) + le(hash) + le(iterations) + le<uint32_t>(0) + le<uint32_t>(0) + le(width)
        + le(height) + le(1.0f) + le(1.0f) + le<uint32_t>(0) + le<uint32_t>(1) + le<uint64_t>(0);
}

// A render-image header of the version, resumable by name when the version is above 6.
void writeQsi(const std::string& path, uint64_t version, uint64_t iterations)
{
    writeText(path, qsiHeader(version, 1, iterations, 640, 480));
}

uint64_t iterationsOf(const std::string& path)
{
    const std::string b = readText(path);
    uint64_t v = 0;
    if (b.size() >= 27) std::memcpy(&v, b.data() + 19, 8);
    return v;
}

TEST_F(SceneFiles, RenderImagesFollowTheSceneToItsNewLocation)
{
    struct Row {
        const char* what;
        bool moves;         // written under a new name
        bool fixedName;     // output name set on the pass: the render-image path stays the same
        int oldQsi, oldTmp; // iterations; 0 none, negative a header that cannot resume
        int newQsi;
        int expectNewQsi; // iterations at the new render-image path afterwards (0: no file)
    } rows[] = {
        {"same place, temporary file ahead", false, false, 300, 500, 0, 500},
        {"same place, render image ahead", false, false, 500, 300, 0, 500},
        {"same place, nothing resumable", false, false, -1, -1, 0, 7},
        {"new place, old image copied", true, false, 300, 0, 0, 300},
        {"new place, old temporary file best", true, false, 300, 800, 0, 800},
        {"new place, nothing resumable", true, false, -1, -1, -1, 0},
        {"new place, same image path kept", true, true, -1, 0, 0, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene scene = sceneWithCamera(640, 480);
        scene.global(true);
        Node pass = scene.createNode("beautyPass", "beauty", "");
        scene.settings(true)["beautyPass"].setNode(pass);
        if (r.fixedName) pass["outputName"] = "fixed";
        ASSERT_TRUE(scene.write(S(work("a.qsx")), nullptr));
        const std::string oldQsi = scene.qsiPath(pass).buf();
        const std::string oldTmp = scene.qsiTempPath(pass).buf();
        auto put = [](const std::string& path, int it) {
            if (it > 0)
                writeQsi(path, 7, it);
            else if (it < 0)
                writeQsi(path, 6, 7);
        };
        put(oldQsi, r.oldQsi);
        put(oldTmp, r.oldTmp);
        const std::string target = work(r.moves ? "b.qsx" : "a.qsx");
        scene.setLocation(S(target));
        const std::string newQsi = scene.qsiPath(pass).buf();
        const std::string newTmp = scene.qsiTempPath(pass).buf();
        scene.setLocation(S(work("a.qsx")));
        if (newQsi != oldQsi) put(newQsi, r.newQsi);
        ASSERT_TRUE(scene.write(S(target), nullptr));
        if (r.expectNewQsi == 0)
            EXPECT_FALSE(fs::exists(newQsi));
        else
            EXPECT_EQ(iterationsOf(newQsi), uint64_t(r.expectNewQsi));
        EXPECT_FALSE(fs::exists(newTmp));
        if (r.moves && r.oldQsi != 0) {
            EXPECT_TRUE(fs::exists(oldQsi)) << "the old render image is never removed";
        }
        std::error_code ec;
        fs::remove(oldQsi, ec);
        fs::remove(oldTmp, ec);
        fs::remove(newQsi, ec);
    }
}

// A write into another folder, as text or binary, moves the scene there as a "Save As" does: its
// location, output name and render-image names are the written file's, and the best render image
// is carried over beside it (the old one stays, the old temporary file goes). A copy written with
// writeCopy leaves the scene and its render images where they are.
TEST_F(SceneFiles, AWriteIntoAnotherFolderMovesTheSceneAndItsRenderImages)
{
    fs::create_directories(work("other"));
    for (const char* target : {"other/b.qsx", "other/b.qsa"}) {
        SCOPED_TRACE(target);
        Scene scene = sceneWithCamera(640, 480);
        scene.global(true);
        Node pass = scene.createNode("beautyPass", "beauty", "");
        scene.settings(true)["beautyPass"].setNode(pass);
        ASSERT_TRUE(scene.write(S(work("a.qsx")), nullptr));
        const std::string qsi = scene.qsiPath(pass).buf(), tmp = scene.qsiTempPath(pass).buf();
        writeQsi(qsi, 7, 300);
        writeQsi(tmp, 7, 500);

        ASSERT_TRUE(scene.writeCopy(S(work("other/copy.qsa")), nullptr));
        EXPECT_EQ(std::string(scene.location(false).buf()), work("a.qsx")) << "a copy leaves the scene";
        EXPECT_EQ(std::string(scene.qsiPath(pass).buf()), qsi);
        EXPECT_EQ(iterationsOf(qsi), 300u);
        EXPECT_EQ(iterationsOf(tmp), 500u);

        ASSERT_TRUE(scene.write(S(work(target)), nullptr));
        EXPECT_EQ(std::string(scene.location(false).buf()), work(target));
        EXPECT_EQ(std::string(scene.outputName(false).buf()), "b");
        const std::string moved = scene.qsiPath(pass).buf();
        EXPECT_EQ(fs::path(moved).parent_path(), fs::path(work("other")));
        EXPECT_EQ(iterationsOf(moved), 500u) << "the best render image goes with the scene";
        EXPECT_EQ(iterationsOf(qsi), 300u) << "the old render image is never removed";
        EXPECT_FALSE(fs::exists(tmp));
        std::error_code ec;
        fs::remove(qsi, ec);
        fs::remove(moved, ec);
    }
}

// The scene's beauty pass, saving its picture as "<scene name>.png", and its camera.
Node addBeautyPass(Scene& scene)
{
    scene.global(true);
    scene.settings(true)["camera"].setNode(scene.findNode("cam"));
    Node pass = scene.createNode("beautyPass", "beauty", "");
    scene.settings(true)["beautyPass"].setNode(pass);
    pass["outputExt"] = ".png";
    return pass;
}

// A save carries the best render image over to the scene's render-image name; every other file
// there that holds a render is kept: moved to the first free "<name>.bak-N", with a log line.
TEST_F(SceneFiles, ASaveKeepsEveryRenderImageItDoesNotCarryOver)
{
    // Kinds placed: a number is a resumable image of that many iterations; "res" one of another
    // resolution, "cut" one cut in half, "hash" one of another scene hash, "empty" an empty file,
    // "dir" a folder.
    using Files = std::vector<std::pair<const char*, const char*>>;
    const struct {
        const char* what;
        const char* savedAs; // the scene is at "a"
        bool fixedName;      // output name set on the pass: the render-image path stays the same
        Files placed;        // name, kind
        Files after;         // every file left: name, the placed file whose content it holds
    } rows[] = {
        {"same place, temporary file onto another resolution", "a", false,
            {{"a.qsi", "res"}, {"a.qsi.tmp", "500"}}, {{"a.qsi", "a.qsi.tmp"}, {"a.qsi.bak-1", "a.qsi"}}},
        {"same place, temporary file onto fewer iterations", "a", false,
            {{"a.qsi", "300"}, {"a.qsi.tmp", "500"}}, {{"a.qsi", "a.qsi.tmp"}, {"a.qsi.bak-1", "a.qsi"}}},
        {"same place, temporary file onto another scene hash", "a", false,
            {{"a.qsi", "hash"}, {"a.qsi.tmp", "500"}}, {{"a.qsi", "a.qsi.tmp"}, {"a.qsi.bak-1", "a.qsi"}}},
        {"same place, temporary file of fewer iterations", "a", false,
            {{"a.qsi", "500"}, {"a.qsi.tmp", "300"}}, {{"a.qsi", "a.qsi"}, {"a.qsi.tmp.bak-1", "a.qsi.tmp"}}},
        {"same place, nothing resumable", "a", false, {{"a.qsi", "cut"}, {"a.qsi.tmp", "res"}},
            {{"a.qsi", "a.qsi"}, {"a.qsi.tmp.bak-1", "a.qsi.tmp"}}},
        {"same place, an empty temporary file holds nothing", "a", false,
            {{"a.qsi", "300"}, {"a.qsi.tmp", "empty"}}, {{"a.qsi", "a.qsi"}}},
        {"same place, names in use are skipped", "a", false,
            {{"a.qsi", "res"}, {"a.qsi.tmp", "500"}, {"a.qsi.bak-1", "cut"}},
            {{"a.qsi", "a.qsi.tmp"}, {"a.qsi.bak-1", "a.qsi.bak-1"}, {"a.qsi.bak-2", "a.qsi"}}},
        {"same place, a folder at the image name: the temporary file stays", "a", false,
            {{"a.qsi", "dir"}, {"a.qsi.tmp", "500"}}, {{"a.qsi", "a.qsi"}, {"a.qsi.tmp", "a.qsi.tmp"}}},
        {"new name, copied onto another resolution", "b", false, {{"a.qsi", "300"}, {"b.qsi", "res"}},
            {{"a.qsi", "a.qsi"}, {"b.qsi", "a.qsi"}, {"b.qsi.bak-1", "b.qsi"}}},
        {"new name, copied onto fewer iterations", "b", false,
            {{"a.qsi", "300"}, {"b.qsi", "100"}, {"b.qsi.tmp", "200"}},
            {{"a.qsi", "a.qsi"}, {"b.qsi", "a.qsi"}, {"b.qsi.bak-1", "b.qsi"},
                {"b.qsi.tmp.bak-1", "b.qsi.tmp"}}},
        {"new name, the old temporary file carried over", "b", false,
            {{"a.qsi", "300"}, {"a.qsi.tmp", "800"}, {"b.qsi", "cut"}},
            {{"a.qsi", "a.qsi"}, {"b.qsi", "a.qsi.tmp"}, {"b.qsi.bak-1", "b.qsi"}}},
        {"new name, the new image is the best", "b", false,
            {{"a.qsi", "300"}, {"a.qsi.tmp", "100"}, {"b.qsi", "900"}},
            {{"a.qsi", "a.qsi"}, {"a.qsi.tmp.bak-1", "a.qsi.tmp"}, {"b.qsi", "b.qsi"}}},
        {"new name, nothing resumable", "b", false,
            {{"a.qsi", "res"}, {"a.qsi.tmp", "cut"}, {"b.qsi", "hash"}, {"b.qsi.tmp", "empty"}},
            {{"a.qsi", "a.qsi"}, {"a.qsi.tmp.bak-1", "a.qsi.tmp"}, {"b.qsi.bak-1", "b.qsi"}}},
        {"new name, same image path, temporary file onto another resolution", "b", true,
            {{"fixed.qsi", "res"}, {"fixed.qsi.tmp", "500"}},
            {{"fixed.qsi", "fixed.qsi.tmp"}, {"fixed.qsi.bak-1", "fixed.qsi"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string dir = work(std::to_string(&r - rows));
        fs::create_directories(dir);
        Scene scene = sceneWithCamera(640, 480);
        Node pass = addBeautyPass(scene);
        pass["resume"] = "enabled";
        if (r.fixedName) pass["outputName"] = "fixed";
        ASSERT_TRUE(scene.write(S(dir + "/a.qsx"), nullptr));
        ASSERT_EQ(std::string(scene.qsiPath(pass).buf()), dir + (r.fixedName ? "/fixed.qsi" : "/a.qsi"));
        const uint64_t hash = scene.hash(hv::StringVector());
        std::map<std::string, std::string> content; // what each placed file holds
        for (const auto& [name, kind] : r.placed) {
            const std::string k = kind, path = dir + "/" + name;
            if (k == "dir") {
                fs::create_directories(path + "/inside");
                continue;
            }
            if (k == "res")
                content[name] = qsiHeader(7, hash, 303, 320, 240);
            else if (k == "cut")
                content[name] = qsiHeader(7, hash, 303, 640, 480).substr(0, 20);
            else if (k == "hash")
                content[name] = qsiHeader(7, hash + 1, 303, 640, 480);
            else if (k != "empty")
                content[name] = qsiHeader(7, hash, std::stoull(k), 640, 480);
            writeText(path, content[name]);
        }
        hvtest::LogCapture log;
        ASSERT_TRUE(scene.write(S(dir + "/" + r.savedAs + ".qsx"), nullptr));
        std::set<std::string> left, expected;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().extension() != ".qsx") left.insert(e.path().filename().string());
        for (const auto& [name, from] : r.after) {
            SCOPED_TRACE(name);
            expected.insert(name);
            if (!content.count(from)) {
                EXPECT_TRUE(fs::is_directory(dir + "/" + name));
                continue;
            }
            EXPECT_EQ(readText(dir + "/" + name), content[from]);
            if (std::string(name).find(".bak-") != std::string::npos && std::string(name) != from) {
                EXPECT_EQ(log.count(std::string(" is kept as ") + dir + "/" + name), 1)
                    << "the log says where";
            }
        }
        EXPECT_EQ(left, expected);
    }
}

// The lines a save logs when it keeps a render image aside.
TEST_F(SceneFiles, ASaveSaysWhereItKeepsARenderImage)
{
    Scene scene = sceneWithCamera(640, 480);
    addBeautyPass(scene);
    ASSERT_TRUE(scene.write(S(work("a.qsx")), nullptr));
    writeText(work("a.qsi"), qsiHeader(7, 1, 300, 640, 480));
    writeText(work("b.qsi"), qsiHeader(7, 1, 303, 320, 240));
    writeText(work("b.qsi.tmp"), "damaged");
    hvtest::LogCapture log;
    ASSERT_TRUE(scene.write(S(work("b.qsx")), nullptr));
    const std::vector<std::string> warnings = log.lines(hv::LogType::Warning);
    for (const std::string& line :
        {"The render image " + work("b.qsi") + ", which the saved scene does not resume from, is kept as "
                + work("b.qsi.bak-1") + "; " + work("a.qsi") + " is carried over in its place.",
            "The render image " + work("b.qsi.tmp")
                + ", which the saved scene does not resume from, is kept as " + work("b.qsi.tmp.bak-1")
                + "."}) {
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), line), warnings.end()) << line;
    }
}

// Another user's render image at the name a save carries over to is left as it is, and so is
// the file that would have replaced it (giving the file away needs root).
TEST_F(SceneFiles, ASaveNeverReplacesAnotherUsersRenderImage)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Scene scene = sceneWithCamera(640, 480);
    addBeautyPass(scene);
    ASSERT_TRUE(scene.write(S(work("a.qsx")), nullptr));
    const std::string mine = qsiHeader(7, 1, 500, 640, 480), theirs = qsiHeader(7, 1, 303, 320, 240);
    writeText(work("a.qsi.tmp"), mine);
    writeText(work("a.qsi"), theirs);
    ASSERT_EQ(::chown(work("a.qsi").c_str(), 65534, 65534), 0);
    hvtest::LogCapture log;
    ASSERT_TRUE(scene.write(S(work("a.qsx")), nullptr));
    EXPECT_EQ(readText(work("a.qsi")), theirs);
    EXPECT_EQ(readText(work("a.qsi.tmp")), mine);
    EXPECT_FALSE(fs::exists(work("a.qsi.bak-1")));
    EXPECT_EQ(log.count("The render image " + work("a.qsi") + " belongs to another user; " + work("a.qsi.tmp")
                  + " is not carried over to it."),
        1);
}

// A save removes only render-image temporaries of its own user: another user's in a shared output
// folder stays (giving the file away needs root).
TEST_F(SceneFiles, ASaveLeavesAnotherUsersTemporaryInPlace)
{
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    Scene scene = sceneWithCamera(640, 480);
    scene.global(true);
    Node pass = scene.createNode("beautyPass", "beauty", "");
    scene.settings(true)["beautyPass"].setNode(pass);
    ASSERT_TRUE(scene.write(S(work("a.qsx")), nullptr));
    const std::string tmp = scene.qsiTempPath(pass).buf();
    writeText(tmp, "another user's render image");
    ASSERT_EQ(::chown(tmp.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(scene.write(S(work("a.qsx")), nullptr));
    EXPECT_TRUE(fs::exists(tmp));
}

// ---- Zipped scenes and input paths ------------------------------------------------------------

TEST_F(SceneFiles, AZippedSceneIsPackedPrivatelyAndReadBackFromItsOwnFolder)
{
    fs::create_directories(work("textures"));
    writeText(work("textures/wood.png"), "png bytes");
    Scene scene = sceneWithCamera(640, 480);
    Node tex = scene.createNode("fileTexture", "tex", "");
    tex["dir"] = S(work("textures"));
    tex["file"] = "wood";
    tex["ext"] = "png";
    scene.global(true)["writeMinimalQsz"] = false;
    scene.setLocation(S(work("orig.qsx")));
    ASSERT_TRUE(scene.write(S(work("out.qsz")), nullptr));
    EXPECT_EQ(scene.location(false), S(work("orig.qsx")));
    EXPECT_EQ(tex["dir"].asString(false, nullptr), S(work("textures")));
    EXPECT_TRUE(fs::is_empty(tmpDir())) << "the private packing folder is removed";
    const std::string cmd = "unzip -tq '" + work("out.qsz") + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    Scene back = fixtureScene();
    ASSERT_TRUE(ok(back.read(S(work("out.qsz")), false, nullptr)));
    EXPECT_EQ(back.location(false), hv::Path::changeExt(hv::Path::canonical(S(work("out.qsz"))), ".qsx"));
    Node t = back.findNode("tex");
    ASSERT_TRUE(ok(t));
    const std::string dir = t["dir"].asString(false, nullptr).buf();
    EXPECT_EQ(dir.rfind(tmpDir(), 0), 0u) << dir;
    EXPECT_TRUE(fs::exists(std::string(t.asPath().buf())));
    EXPECT_FALSE(fs::exists(work("out.qsx"))) << "nothing is written beside the archive";
    EXPECT_FALSE(fs::exists(work("res")));
}

// A scene names files beside it, in a folder of its own, in its "res" folder, by a full path and one
// that is missing. Written as text or binary into a folder of its own tree, the written file names
// the found files relative to its folder; into a folder elsewhere, by their full paths; into the
// scene's own folder, as the scene does; the written file read back finds the same files. The scene
// then stands at the written file and names its files as that file does, so it finds the same files
// and its next write is the same text; it records no undo step. A write that fails changes nothing.
TEST_F(SceneFiles, AWriteToAnotherFolderNamesTheFilesAsTheWrittenFileDoes)
{
    fs::create_directories(work("src/res"));
    fs::create_directories(work("src/maps"));
    fs::create_directories(work("src/sub/deeper"));
    fs::create_directories(work("elsewhere"));
    fs::create_directories(work("other/folder"));
    for (const char* f : {"src/beside.png", "src/maps/wood.png", "src/res/inres.png", "elsewhere/full.png"})
        writeText(work(f), "picture");
    const struct {
        const char* node;
        std::string path;  // as the scene names it
        std::string found; // empty: missing
        std::string inSub; // as a write into src/sub/deeper names it
    } cases[] = {
        {"beside", "beside.png", work("src/beside.png"), "../../beside.png"},
        {"maps", "maps/wood.png", work("src/maps/wood.png"), "../../maps/wood.png"},
        {"inRes", "inres.png", work("src/res/inres.png"), "../../res/inres.png"},
        {"fullPath", work("elsewhere/full.png"), work("elsewhere/full.png"), work("elsewhere/full.png")},
        {"missing", "gone.png", "", "gone.png"},
    };
    enum Where { Same, Sub, Outside, Fails };
    const struct {
        const char* target;
        Where where;
    } targets[] = {{"src/copy.qsa", Same}, {"src/sub/deeper/x.qsa", Sub}, {"src/sub/deeper/x.qsx", Sub},
        {"other/folder/x.qsa", Outside}, {"other/folder/x.qsx", Outside}, {"src/nofolder/x.qsa", Fails},
        {"src/nofolder/x.qsx", Fails}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        Scene scene = fixtureScene();
        for (const auto& c : cases)
            ASSERT_TRUE(scene.createNode("fileTexture", c.node, "").setPath(S(c.path)));
        scene.setLocation(S(work("src/scene.qsa")));
        scene.clearUndo();
        scene.enableUndo();
        const std::string before = scene.serialize(false, nullptr).buf();
        EXPECT_EQ(scene.write(S(work(t.target)), nullptr), t.where != Fails);
        EXPECT_FALSE(scene.canUndo());
        if (t.where == Fails) {
            EXPECT_EQ(std::string(scene.location(false).buf()), work("src/scene.qsa"));
            EXPECT_EQ(hvtest::withoutWriteTime(scene.serialize(false, nullptr).buf()),
                hvtest::withoutWriteTime(before))
                << "nothing changed";
            continue;
        }
        EXPECT_EQ(std::string(scene.location(false).buf()), work(t.target));
        const std::string written = readText(work(t.target));
        Scene back = fixtureScene();
        ASSERT_TRUE(ok(back.read(S(work(t.target)), false, nullptr)));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.node);
            Node node = back.findNode(c.node);
            ASSERT_TRUE(ok(node));
            const std::string resolved = back.resolveInputPath(node, false).buf();
            EXPECT_EQ(resolved, c.found.empty() ? "" : fs::canonical(c.found).string());
            const std::string named = node.asPath().buf();
            if (t.where == Sub)
                EXPECT_EQ(named, c.inSub);
            else if (t.where == Outside && !c.found.empty())
                EXPECT_EQ(named, fs::canonical(c.found).string());
            else
                EXPECT_EQ(named, c.path);
            Node own = scene.findNode(c.node);
            EXPECT_EQ(std::string(own.asPath().buf()), named) << "the scene names it as its file does";
            EXPECT_EQ(std::string(scene.resolveInputPath(own, false).buf()), resolved);
        }
        ASSERT_TRUE(scene.write(S(work(t.target)), nullptr));
        EXPECT_EQ(hvtest::withoutWriteTime(readText(work(t.target))), hvtest::withoutWriteTime(written))
            << "the next write is the same text";
    }
}

TEST_F(SceneFiles, ResourcesWithTheSameFileNameKeepTheirOwnEntries)
{
    fs::create_directories(work("a"));
    fs::create_directories(work("b"));
    writeText(work("a/wood.png"), "first");
    writeText(work("b/wood.png"), "second");
    Scene scene = fixtureScene();
    scene.global(true)["writeMinimalQsz"] = false;
    Node t1 = scene.createNode("fileTexture", "t1", "");
    Node t2 = scene.createNode("fileTexture", "t2", "");
    for (auto [n, d] : {std::pair {t1, "a"}, std::pair {t2, "b"}}) {
        n["dir"] = S(work(d));
        n["file"] = "wood";
        n["ext"] = "png";
    }
    ASSERT_TRUE(scene.write(S(work("two.qsz")), nullptr));
    EXPECT_EQ(t2["file"].asString(false, nullptr), "wood");
    Scene back = fixtureScene();
    ASSERT_TRUE(ok(back.read(S(work("two.qsz")), false, nullptr)));
    EXPECT_EQ(readText(back.findNode("t1").asPath().buf()), "first");
    EXPECT_EQ(readText(back.findNode("t2").asPath().buf()), "second");
    EXPECT_EQ(back.findNode("t2")["file"].asString(false, nullptr), "wood-2");
}

TEST_F(SceneFiles, AnArchiveWhoseSceneFileHasAnotherNameReadsUnderItsOwnName)
{
    Scene source = sceneWithCamera(640, 480);
    ASSERT_TRUE(source.write(S(work("b.qsz")), nullptr));
    fs::rename(work("b.qsz"), work("a.qsz"));
    Scene scene = fixtureScene();
    ASSERT_TRUE(ok(scene.read(S(work("a.qsz")), false, nullptr)));
    EXPECT_TRUE(ok(scene.findNode("cam")));
    EXPECT_EQ(scene.location(false), hv::Path::changeExt(hv::Path::canonical(S(work("a.qsz"))), ".qsx"));
}

TEST_F(SceneFiles, ArchivesWithoutTheirSceneFileAreRefused)
{
    writeText(work("other.qsx"), "# didod scene\n");
    ASSERT_TRUE(hv::fs::writeQsz(
        S(work("a.qsz")), hv::StringVector {S(work("other.qsx"))}, [](hv::fs::QszProgress) {}));
    defstest::LogLines log;
    Scene scene = fixtureScene();
    EXPECT_FALSE(ok(scene.read(S(work("a.qsz")), false, nullptr)));
    EXPECT_TRUE(log.contains("The QSZ archive did not contain the expected scene file: "));
}

TEST_F(SceneFiles, MissingInputFilesAreReported)
{
    Scene scene = fixtureScene();
    scene.global(true)["writeMinimalQsz"] = false;
    EXPECT_TRUE(scene.resolveInputPaths(false));
    Node empty = scene.createNode("fileTexture", "emptyFile", "");
    empty["dir"] = "/nowhere";
    EXPECT_TRUE(scene.resolveInputPaths(false));
    Node gone = scene.createNode("fileTexture", "gone", "");
    gone["file"] = "missing%s";
    gone["ext"] = "png";
    defstest::LogLines log;
    EXPECT_FALSE(scene.resolveInputPaths(false));
    EXPECT_TRUE(log.contains("Path not found for gone: '"));
    EXPECT_TRUE(log.contains("missing%s"));
}

// Which path nodes' files are checked: all of them, or with "writeMinimalQsz" on only those the
// current state depends on (here under the world, or behind the camera's sensor).
TEST_F(SceneFiles, AMinimalSceneChecksOnlyTheFilesItsStateReaches)
{
    fs::create_directories(work("tex"));
    writeText(work("tex/here.png"), "png bytes");
    enum Place { Unreached, UnderWorld, BehindSensor };
    struct PathNode {
        const char* id;
        Place place;
        bool exists;
    };
    struct Case {
        const char* what;
        std::vector<PathNode> nodes;
    };
    const std::vector<Case> cases {
        {"no path node", {}},
        {"a reached file that exists", {{"found", UnderWorld, true}}},
        {"a reached file that is missing", {{"lost", UnderWorld, false}}},
        {"a missing file reached through an input", {{"lost", BehindSensor, false}}},
        {"an unreached missing file", {{"stray", Unreached, false}}},
        {"reached and unreached, both missing", {{"stray", Unreached, false}, {"lost", UnderWorld, false}}},
        {"an existing file beside an unreached missing one",
            {{"found", UnderWorld, true}, {"stray", Unreached, false}}},
    };
    for (const Case& c : cases)
        for (const bool minimal : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (minimal ? ", minimal" : ", whole"));
            Scene scene = sceneWithCamera(64, 64);
            scene.global(true)["writeMinimalQsz"] = minimal;
            Node world = scene.world(true);
            Node sensor = scene.createNode("sensor", "sensor", "");
            Node cam = scene.findNode("cam");
            cam["sensor"] = sensor;
            scene.settings(true)["camera"] = cam;
            std::vector<std::string> expected;
            for (const PathNode& n : c.nodes) {
                Node tex = scene.createNode("fileTexture", n.id, "");
                tex["dir"] = S(work("tex"));
                tex["file"] = n.exists ? "here" : "absent";
                tex["ext"] = "png";
                if (n.place == UnderWorld) world["children"].appendElement() = tex;
                if (n.place == BehindSensor) sensor["tonemapping"] = tex;
                if (!n.exists && (n.place != Unreached || !minimal))
                    expected.push_back(std::string("Path not found for ") + n.id + ": '");
            }
            defstest::LogLines log;
            EXPECT_EQ(scene.resolveInputPaths(false), expected.empty());
            std::vector<std::string> reported;
            for (const std::string& line : log.lines())
                if (line.find("Path not found for ") != std::string::npos)
                    reported.push_back(line.substr(line.find("Path not found for ")));
            ASSERT_EQ(reported.size(), expected.size());
            for (const std::string& e : expected) {
                bool seen = false;
                for (const std::string& r : reported) seen = seen || r.rfind(e, 0) == 0;
                EXPECT_TRUE(seen) << e;
            }
        }
}

TEST_F(SceneFiles, ImportOfNothingOrOfBadTextAddsNoNodes)
{
    Scene scene = fixtureScene();
    scene.createNode("sensor", "s", "");
    const unsigned long before = scene.nodeCount();
    EXPECT_FALSE(ok(scene.import(S(""), nullptr, true)));
    EXPECT_FALSE(ok(scene.import(S("sensor x = = ;"), nullptr, true)));
    EXPECT_EQ(scene.nodeCount(), before);
}

struct Reports : hv::didod_sdk::SceneProgress {
    std::vector<std::pair<std::string, double>> calls;
    void progress(const hv::String& message, double fraction) override
    {
        calls.push_back({message.buf(), fraction});
    }
};

TEST_F(SceneFiles, ImportMergesTheFragmentAsOneEditWithProgress)
{
    Scene probe = fixtureScene();
    Node one = probe.createNode("sensor", "one", "");
    if (probe.cloneNode(one, false, true).isNullHandle())
        GTEST_SKIP() << "node cloning is not built into this program yet";
    std::string text = "# didod scene\n# version: 20260424\n";
    for (int i = 0; i < 250; ++i) text += "sensor s" + std::to_string(i) + ";\n";
    Scene scene = fixtureScene();
    scene.enableUndo();
    Reports reports;
    scene.import(S(text), &reports, true);
    ASSERT_FALSE(reports.calls.empty());
    EXPECT_EQ(reports.calls[0].second, 0.0);
    for (auto& [m, v] : reports.calls) EXPECT_EQ(m, "Merging nodes");
    EXPECT_GE(scene.nodeCount(), 250ul);
    EXPECT_EQ(scene.undoList().size(), 1ul);
}

} // namespace

// A process that ends without its exit handlers removes the expanded archives first, as the normal
// exit does (checked in a child with a fresh process state, where no scene written keeps them).
TEST(SceneFileExpansions, TheyAreRemovedBeforeAnEndWithoutExitHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const fs::path folder
                = fs::temp_directory_path() / ("didod_expanded_" + std::to_string(::getpid()));
            fs::create_directories(folder / "inner");
            hv::didod_sdk::files::rememberExpansion(hv::String(folder.string().c_str()));
            hv::didod_sdk::removeExpandedArchives();
            std::_Exit(fs::exists(folder) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
