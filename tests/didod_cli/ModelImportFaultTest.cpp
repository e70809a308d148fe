// Model files that the model library cannot read safely, on the real executable: files that
// crash it or outgrow the memory the read may take are refused with the reason, directly and
// through "--import", the read's child process ends with the program however the program ends (a
// stop ends it at once), and a material library that is a FIFO does not block the read.
#include "tests/ColladaMeshText.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace didod_cli_test;

namespace {

const char* kInstanceLoopDae = R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <library_nodes>
  <node id="A" name="A"><instance_node url="#B"/></node>
  <node id="B" name="B"><instance_node url="#A"/></node>
  <node id="C" name="C"><instance_node url="#C"/></node>
 </library_nodes>
 <library_visual_scenes>
  <visual_scene id="S"><node id="root" name="root"><instance_node url="#A"/></node></visual_scene>
 </library_visual_scenes>
 <scene><instance_visual_scene url="#S"/></scene>
</COLLADA>
)";

const char* kSelfInstanceDae = R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <library_nodes><node id="C" name="C"><instance_node url="#C"/></node></library_nodes>
 <library_visual_scenes>
  <visual_scene id="S"><node id="root" name="root"><instance_node url="#C"/></node></visual_scene>
 </library_visual_scenes>
 <scene><instance_visual_scene url="#S"/></scene>
</COLLADA>
)";

const char* kConnectionLoopFbx = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Model: 2, "Model::A", "Mesh" {
		Version: 232
	}
	Model: 3, "Model::B", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO",2,0
	C: "OO",2,3
	C: "OO",3,2
}
)";

std::string deepNodesDae(int depth)
{
    std::string text
        = "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
          "version=\"1.4.1\">\n<library_visual_scenes><visual_scene id=\"S\">";
    for (int i = 0; i < depth; ++i) text += "<node>";
    for (int i = 0; i < depth; ++i) text += "</node>";
    return text
        + "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
          "url=\"#S\"/></scene></COLLADA>\n";
}

// Each level's node instances the next level twice: 2^levels nodes from a few kilobytes.
std::string instanceBombDae(int levels)
{
    std::string text
        = "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
          "version=\"1.4.1\">\n<library_nodes>\n";
    for (int i = 0; i < levels; ++i) {
        const std::string id = "n" + std::to_string(i), next = "#n" + std::to_string(i + 1);
        text += "<node id=\"" + id + "\" name=\"" + id + "\">";
        if (i + 1 < levels)
            text += "<instance_node url=\"" + next + "\"/><instance_node url=\"" + next + "\"/>";
        text += "</node>\n";
    }
    return text
        + "</library_nodes>\n<library_visual_scenes><visual_scene id=\"S\"><node id=\"root\" "
          "name=\"root\"><instance_node url=\"#n0\"/></node></visual_scene></library_visual_scenes>\n"
          "<scene><instance_visual_scene url=\"#S\"/></scene>\n</COLLADA>\n";
}

// Ended by itself, not by a signal.
bool endedNormally(const DidodRun& run) { return run.status >= 0 && run.status < 128; }

TEST(CliModelImportFaults, FilesThatCrashTheModelLibraryAreRefusedWithAReason)
{
    TempDir dir;
    SceneSpec spec;
    spec.outputDir = dir.path();
    spec.minutes = 0.005;
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"loop.dae", kInstanceLoopDae},
        {"self.dae", kSelfInstanceDae},
        {"deep.dae", deepNodesDae(100000)},
        {"loop.fbx", kConnectionLoopFbx},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string model = dir.write(f.name, f.text);
        DidodRun direct = runDidod({"-i:" + model, "-ln:mesh"}, {}, {}, 120);
        EXPECT_TRUE(endedNormally(direct)) << direct.both;
        EXPECT_NE(direct.status, 0) << direct.both;
        EXPECT_NE(direct.both.find("Cannot import '"), std::string::npos) << direct.both;
        EXPECT_NE(direct.both.find("cannot read it safely (it "), std::string::npos) << direct.both;

        DidodRun imported = runDidod({"-i:" + scene, "--import:" + model, "-res:8x8"}, {}, {}, 120);
        EXPECT_TRUE(endedNormally(imported)) << imported.both;
        EXPECT_NE(imported.both.find("Cannot import '"), std::string::npos) << imported.both;
    }
}

TEST(CliModelImportFaults, AMaterialLibraryThatIsAFifoIsRefusedWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.mtl").c_str(), 0600), 0);
    const std::string model
        = dir.write("tri.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl grey\nf 1 2 3\n");
    DidodRun run = runDidod({"-i:" + model, "-ln:mesh"}, {}, {}, 60);
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_NE(run.both.find("pipe.mtl' is not a regular file"), std::string::npos) << run.both;
    EXPECT_NE(run.out.find("_aiMesh"), std::string::npos) << run.out;
}

// A folder with a short render's scene and the 40-level instance bomb (4 KB).
struct BombFolder {
    static std::string sceneIn(const std::string& folder)
    {
        SceneSpec spec;
        spec.outputDir = folder;
        spec.minutes = 0.005;
        return sceneText(spec);
    }
    TempDir dir;
    std::string scene = dir.write("scene.qsa", sceneIn(dir.path()));
    std::string bomb = dir.write("bomb.dae", instanceBombDae(40));
};

TEST(CliModelImportFaults, AModelThatOutgrowsTheReadsMemoryIsRefusedWithTheLimit)
{
    const BombFolder files;
    const std::string &scene = files.scene, &bomb = files.bomb;
    DidodEnv env;
    env.extra = {"DIDOD_IMPORT_MEMORY_MB=256"};
    const std::vector<std::string> runs[] = {
        {"-i:" + scene, "-imp:" + bomb, "-res:8x8"},
        {"-i:" + bomb, "-ln:mesh"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[1]);
        const DidodRun run = runDidod(args, env, {}, 120);
        EXPECT_TRUE(endedNormally(run)) << run.both;
        EXPECT_NE(run.status, 0) << run.both;
        EXPECT_NE(run.both.find("Cannot import '"), std::string::npos) << run.both;
#if !defined(__SANITIZE_ADDRESS__)
        // The checked build's allocator ends the child its own way when the memory runs out.
        EXPECT_NE(
            run.both.find("cannot read it safely (it ran out of memory, limit 256 MB)."), std::string::npos)
            << run.both;
#endif
    }
}

// The same triangles as OBJ and as Collada, about 4 MB each: the memory limit of the model library's
// read refuses the Collada file, while the OBJ file, which skips that read, imports.
TEST(CliModelImportFaults, TheMemoryLimitBoundsTheModelLibrarysFormatsAndNotObj)
{
#if defined(__SANITIZE_ADDRESS__)
    // The checked build's allocator needs more than the 1 MB the read's child is given here for its
    // own records.
    GTEST_SKIP() << "the address checker's allocator does not fit the 1 MB limit";
#endif
    TempDir dir;
    constexpr unsigned kTriangles = 80000;
    std::vector<double> points;
    std::vector<unsigned> corners;
    std::string obj;
    for (unsigned i = 0; i < kTriangles; ++i) {
        const double x = i;
        points.insert(points.end(), {x, 0, 0, x, 1, 0, x, 0, 1});
        corners.insert(corners.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        const std::string at = std::to_string(i);
        obj += "v " + at + " 0 0\nv " + at + " 1 0\nv " + at + " 0 1\n";
    }
    for (unsigned i = 0; i < kTriangles; ++i)
        obj += "f " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " "
            + std::to_string(3 * i + 3) + "\n";
    const std::string dae = hvtest::colladaMeshText(points, corners);
    DidodEnv env;
    env.extra = {"DIDOD_IMPORT_MEMORY_MB=1"};
    const DidodRun flat = runDidod({"-i:" + dir.write("many.obj", obj), "-ln:mesh"}, env, {}, 120);
    EXPECT_EQ(flat.status, 0) << flat.both;
    EXPECT_EQ(flat.both.find("Cannot import"), std::string::npos) << flat.both;
    const DidodRun library = runDidod({"-i:" + dir.write("many.dae", dae), "-ln:mesh"}, env, {}, 120);
    EXPECT_TRUE(endedNormally(library)) << library.both;
    EXPECT_NE(library.status, 0) << library.both;
    EXPECT_NE(library.both.find("Cannot import '"), std::string::npos) << library.both;
}

// The fields of /proc/<pid>/stat after the command name: the state, the parent and the start
// time; exists is false when there is no such process.
struct ProcessState {
    bool exists = false;
    char state = 0;
    pid_t parent = 0;
    unsigned long long start = 0;
};

// The file's text, or what was read of it before an error (a /proc file of a process that ends
// while it is read fails with ESRCH).
std::string readText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

ProcessState processState(pid_t pid)
{
    ProcessState out;
    const std::string text = readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return out;
    std::istringstream fields(text.substr(close + 1));
    std::string skip;
    fields >> out.state >> out.parent;
    for (int i = 0; i < 17; ++i) fields >> skip; // pgrp to itrealvalue
    fields >> out.start;
    out.exists = !fields.fail();
    return out;
}

// The ids of the running processes whose parent is the process.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        if (processState(pid).parent == parent) out.push_back(pid);
    }
    return out;
}

// True while the signal waits to be taken by the process.
bool signalPending(pid_t pid, int sig)
{
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask & (1ull << (sig - 1))) return true;
    }
    return false;
}

// Signals that end the program while the read's child runs: it ends too, by its own id, however
// the program ended. The child is stopped once past its set-up (its memory limit shows in its
// limits), so that it is still there when the program goes. A signal given twice in a moment is
// one stop.
TEST(CliModelImportFaults, TheReadsChildEndsWithTheProgram)
{
    const BombFolder files;
    const std::string &scene = files.scene, &bomb = files.bomb;
    const struct {
        const char* name;
        std::vector<int> signals;
        int status;
    } cases[] = {
        {"SIGTERM twice", {SIGTERM, SIGTERM}, 128 + SIGTERM},
        {"SIGINT twice", {SIGINT, SIGINT}, 0},
        {"SIGKILL", {SIGKILL}, 128 + SIGKILL},
    };
    using Clock = std::chrono::steady_clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enum class Phase {
            Finding,
            Signalling,
            WaitingForTheProgram,
            WaitingForTheChild,
            Done
        } phase
            = Phase::Finding;
        pid_t child = -1;
        unsigned long long childStart = 0;
        size_t sent = 0;
        bool childOutlived = false;
        Clock::time_point deadline {};
        const auto childRuns = [&] {
            const ProcessState s = processState(child);
            return s.exists && s.state != 'Z' && s.start == childStart;
        };
        const OutputWatch watch = [&](pid_t program, const std::string&) {
            const std::string programPath = "/proc/" + std::to_string(program);
            if (phase == Phase::Finding) {
                const std::vector<pid_t> found = childrenOf(program);
                if (found.empty()) return;
                child = found.front();
                childStart = processState(child).start;
                const std::string childPath = "/proc/" + std::to_string(child);
                const std::string programLimits = readText(programPath + "/limits");
                const Clock::time_point setUp = Clock::now() + std::chrono::seconds(30);
                while (
                    readText(childPath + "/limits") == programLimits && childRuns() && Clock::now() < setUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ::kill(child, SIGSTOP);
                phase = Phase::Signalling;
            }
            const auto programRuns = [&] {
                const ProcessState s = processState(program);
                return s.exists && s.state != 'Z';
            };
            if (phase == Phase::Signalling && programRuns()) {
                // Each signal once the one before was taken, so that none merges with the next.
                if (sent > 0 && signalPending(program, c.signals[sent - 1])) return;
                if (sent < c.signals.size()) {
                    ::kill(program, c.signals[sent++]);
                    return;
                }
            }
            if (phase == Phase::Signalling) {
                phase = Phase::WaitingForTheProgram;
                deadline = Clock::now() + std::chrono::seconds(60);
            }
            if (phase == Phase::WaitingForTheProgram) {
                if (programRuns()) {
                    if (Clock::now() > deadline) ::kill(program, SIGKILL);
                    return;
                }
                phase = Phase::WaitingForTheChild;
                deadline = Clock::now() + std::chrono::seconds(30);
            }
            if (phase == Phase::WaitingForTheChild) {
                if (childRuns() && Clock::now() < deadline) return;
                if (childRuns()) {
                    childOutlived = true;
                    ::kill(child, SIGKILL);
                }
                phase = Phase::Done;
            }
        };
        const DidodRun run = runDidod({"-i:" + scene, "-imp:" + bomb, "-res:8x8"}, {}, watch, 120);
        ASSERT_GT(child, 0) << "no child was seen: " << run.both;
        EXPECT_EQ(run.status, c.status) << run.both;
        EXPECT_FALSE(childOutlived) << "the child " << child << " outlived the program";
        // The child may still be on its way out when its last descriptor closed.
        const Clock::time_point gone = Clock::now() + std::chrono::seconds(30);
        while (childRuns() && Clock::now() < gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (childRuns()) {
            ADD_FAILURE() << "the child " << child << " still runs";
            ::kill(child, SIGKILL);
        }
    }
}

// A stop during a model read that does not end (its child held stopped past its set-up): the program
// ends the child at once and stops without rendering, with the stop's exit code; the program and
// the child are gone within 3 seconds.
TEST(CliModelImportFaults, AStopDuringTheModelReadEndsTheReadAtOnce)
{
    const BombFolder files;
    const struct {
        int signal, status;
    } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGINT, 0}};
    using Clock = std::chrono::steady_clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        pid_t child = -1;
        unsigned long long childStart = 0;
        bool signalled = false, outlived = false;
        const auto childRuns = [&] {
            const ProcessState s = processState(child);
            return s.exists && s.state != 'Z' && s.start == childStart;
        };
        const OutputWatch watch = [&](pid_t program, const std::string&) {
            if (signalled) return;
            const std::vector<pid_t> found = childrenOf(program);
            if (found.empty()) return;
            child = found.front();
            childStart = processState(child).start;
            const std::string programLimits = readText("/proc/" + std::to_string(program) + "/limits");
            const Clock::time_point setUp = Clock::now() + std::chrono::seconds(30);
            while (readText("/proc/" + std::to_string(child) + "/limits") == programLimits && childRuns()
                && Clock::now() < setUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::kill(child, SIGSTOP);
            ::kill(program, c.signal);
            signalled = true;
            const Clock::time_point gone = Clock::now() + std::chrono::seconds(3);
            const auto programRuns = [&] {
                const ProcessState s = processState(program);
                return s.exists && s.state != 'Z';
            };
            while ((programRuns() || childRuns()) && Clock::now() < gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (programRuns() || childRuns()) {
                outlived = true;
                ::kill(program, SIGKILL);
            }
        };
        const DidodRun run
            = runDidod({"-i:" + files.scene, "-imp:" + files.bomb, "-res:8x8"}, {}, watch, 120);
        ASSERT_TRUE(signalled) << "no child was seen: " << run.both;
        EXPECT_FALSE(outlived) << "the program or its child " << child << " was there 3 s after the stop";
        EXPECT_EQ(run.status, c.status) << run.both;
        EXPECT_NE(run.both.find("is stopped."), std::string::npos) << run.both;
        EXPECT_NE(run.both.find("nothing was rendered"), std::string::npos) << run.both;
        EXPECT_EQ(run.both.find("Cannot import"), std::string::npos) << run.both;
        if (childRuns()) ::kill(child, SIGKILL);
    }
}

} // namespace

namespace {

// The stop signals that a terminal or `timeout` sends to the whole process group reach the read's
// child too: it lets them pass, so the program alone decides how the run stops (it ends the child when
// it goes). The child is past its set-up when signalled; a SIGSTOP sent after them is taken after them,
// so a child that they would end is gone before it could stop.
TEST(CliModelImportFaults, TheReadsChildLetsTheGroupsStopSignalsPass)
{
    const BombFolder files;
    pid_t child = -1;
    char childState = 0;
    bool sent = false;
    const OutputWatch watch = [&](pid_t program, const std::string&) {
        if (sent) return;
        const std::vector<pid_t> found = childrenOf(program);
        if (found.empty()) return;
        child = found.front();
        const unsigned long long start = processState(child).start;
        const std::string programLimits = readText("/proc/" + std::to_string(program) + "/limits");
        const auto childRuns = [&] {
            const ProcessState s = processState(child);
            return s.exists && s.state != 'Z' && s.start == start;
        };
        const auto setUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (readText("/proc/" + std::to_string(child) + "/limits") == programLimits && childRuns()
            && std::chrono::steady_clock::now() < setUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSTOP}) ::kill(child, sig);
        sent = true;
        const auto taken = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (childRuns() && processState(child).state != 'T' && std::chrono::steady_clock::now() < taken)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        childState = childRuns() ? processState(child).state : 'Z';
        ::kill(program, SIGKILL);
    };
    const DidodRun run = runDidod({"-i:" + files.scene, "-imp:" + files.bomb, "-res:8x8"}, {}, watch, 120);
    ASSERT_GT(child, 0) << "no child was seen: " << run.both;
    EXPECT_EQ(childState, 'T') << "the child did not outlive the group's stop signals";
}

} // namespace
