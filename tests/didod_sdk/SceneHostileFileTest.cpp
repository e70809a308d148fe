// Scene files against hostile and careless use: special files for every reader and writer,
// write failures that name their cause, and the left-overs of killed saves.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/didod_sdk/SceneFileTestSupport.h"
#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Zip.h"

namespace {

using namespace scenefiles;
namespace fs = std::filesystem;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

Scene smallScene()
{
    Scene scene = fixtureScene();
    scene.createNode("sensor", "s1", "")["size"].setVec2({{0.03, 0.02}});
    return scene;
}

mode_t kindOf(const std::string& path)
{
    struct stat st { };
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class HostileFiles : public SceneFileTest {
protected:
    // Special entries named like the file: FIFO, directory, link to a device, and (as root) a
    // device node. Answers (what, path).
    std::vector<std::pair<std::string, std::string>> specials(
        const std::string& stem, const std::string& device)
    {
        std::vector<std::pair<std::string, std::string>> out;
        const std::string fifo = work("fifo-" + stem);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        out.push_back({"fifo", fifo});
        const std::string dir = work("dir-" + stem);
        fs::create_directories(dir);
        out.push_back({"directory", dir});
        const std::string link = work("link-" + stem);
        fs::create_symlink(device, link);
        out.push_back({"link to " + device, link});
        if (geteuid() == 0) {
            const std::string node = work("dev-" + stem);
            struct stat st { };
            EXPECT_EQ(stat(device.c_str(), &st), 0);
            if (mknod(node.c_str(), S_IFCHR | 0600, st.st_rdev) == 0) out.push_back({"device", node});
        }
        return out;
    }
};

TEST_F(HostileFiles, EveryReaderRefusesWhatIsNotARegularFile)
{
    for (const char* ext : {".qsa", ".qsx", ".qsz"}) {
        for (const auto& [what, path] : specials(std::string("scene") + ext, "/dev/zero")) {
            SCOPED_TRACE(what + " " + ext);
            Scene scene = smallScene();
            const unsigned long hash = scene.hash(hv::StringVector());
            defstest::LogLines log;
            EXPECT_FALSE(ok(scene.read(S(path), false, nullptr)));
            EXPECT_TRUE(log.contains("Not a regular file: "))
                << (log.lines().empty() ? "" : log.lines().back());
            EXPECT_EQ(scene.hash(hv::StringVector()), hash);
            EXPECT_TRUE(ok(scene.findNode("s1")));
        }
    }
    for (const auto& [what, path] : specials("defs.qnd", "/dev/zero")) {
        SCOPED_TRACE(what + " .qnd");
        Scene scene = fixtureScene();
        defstest::LogLines log;
        EXPECT_FALSE(scene.loadDefs(S(path)));
        EXPECT_TRUE(log.contains("Not a regular file: ")) << (log.lines().empty() ? "" : log.lines().back());
    }
    for (const auto& [what, path] : specials("Bricks_Color.zip", "/dev/zero")) {
        SCOPED_TRACE(what + " .zip");
        defstest::LogLines log;
        hv::didod_sdk::PbrTextureSet set;
        EXPECT_EQ(set.resolve(S(path), Node()), 0u);
    }
    // Nothing of a refused read stays in the temporary folder.
    for (const auto& entry : fs::directory_iterator(tmpDir()))
        EXPECT_EQ(entry.path().filename().string().rfind("didod-qsz-", 0), std::string::npos) << entry.path();
}

TEST_F(HostileFiles, NoSaveReplacesWhatIsNotARegularFile)
{
    for (const char* ext : {".qsa", ".qsx", ".qsz"}) {
        for (const auto& [what, path] : specials(std::string("out") + ext, "/dev/null")) {
            SCOPED_TRACE(what + " " + ext);
            Scene scene = smallScene();
            const mode_t before = kindOf(path);
            defstest::LogLines log;
            EXPECT_FALSE(scene.write(S(path), nullptr));
            EXPECT_TRUE(log.contains("Not a regular file: "))
                << (log.lines().empty() ? "" : log.lines().back());
            EXPECT_EQ(kindOf(path), before);
            if (what == "directory") {
                EXPECT_TRUE(fs::is_empty(path));
            }
        }
    }
    // No temporary is left beside the targets.
    for (const auto& entry : fs::directory_iterator(work("")))
        EXPECT_EQ(entry.path().filename().string().find(".didod-save-"), std::string::npos) << entry.path();
}

// A write that fails logs the file and the system's reason; here the file size limit stands
// in for a full disk, for the scene file itself and for the one inside a zipped scene.
TEST_F(HostileFiles, FailedWritesNameTheFileAndTheReason)
{
    Scene scene = smallScene();
    Node s = scene.findNode("s1");
    for (int i = 0; i < 200; ++i) scene.createNode("sensor", "", "");
    struct rlimit saved { };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const char* name : {"big.qsa", "big.qsx", "big.qsz"}) {
        SCOPED_TRACE(name);
        defstest::LogLines log;
        EXPECT_FALSE(scene.write(S(work(name)), nullptr));
        EXPECT_TRUE(log.contains("File too large")) << (log.lines().empty() ? "" : log.lines().back());
        EXPECT_FALSE(fs::exists(work(name)));
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    for (const auto& entry : fs::directory_iterator(work("")))
        EXPECT_EQ(entry.path().filename().string().find(".didod-save-"), std::string::npos) << entry.path();
    EXPECT_TRUE(fs::is_empty(tmpDir()));
}

// A save killed on its way leaves temporaries named after the target and its process; the
// next save of the same target removes those of processes that are gone and keeps the others.
TEST_F(HostileFiles, ANextSaveRemovesTheTemporariesOfKilledSaves)
{
    const long dead = hv::testing::deadPid();
    const std::string own = std::to_string(long(getpid()));
    for (const char* ext : {".qsa", ".qsx", ".qsz"}) {
        SCOPED_TRACE(ext);
        const std::string target = work(std::string("scene") + ext);
        const std::string gone = target + ".didod-save-" + std::to_string(dead) + "-a1b2c3";
        const std::string live = target + ".didod-save-" + own + "-d4e5f6";
        const std::string other = work("other.qsa.didod-save-" + std::to_string(dead) + "-g7h8i9");
        writeText(gone, "partial");
        writeText(live, "partial");
        writeText(other, "partial");
        Scene scene = smallScene();
        ASSERT_TRUE(scene.write(S(target), nullptr));
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_TRUE(fs::exists(live));
        EXPECT_TRUE(fs::exists(other));
        fs::remove(live);
        fs::remove(other);
    }
    // The private folder of a killed zipped save, in TMPDIR.
    const std::string folder = tmpDir() + "/didod-qsz-write-" + std::to_string(dead) + "-xyz123";
    fs::create_directories(folder + "/res");
    writeText(folder + "/res/big.png", "x");
    Scene scene = smallScene();
    ASSERT_TRUE(scene.write(S(work("again.qsz")), nullptr));
    EXPECT_FALSE(fs::exists(folder));
}

// Expansions of killed readers that are a day old go at the next reader's start; younger ones
// and those of live processes stay.
TEST_F(HostileFiles, ExpansionsOfKilledReadersGoAfterADay)
{
    Scene source = smallScene();
    ASSERT_TRUE(source.write(S(work("a.qsz")), nullptr));
    const long dead = hv::testing::deadPid();
    auto plant = [&](const std::string& name, bool old) {
        const std::string path = tmpDir() + "/" + name;
        fs::create_directories(path);
        writeText(path + "/a.qsx", "x");
        if (old) {
            const auto when = fs::file_time_type::clock::now() - std::chrono::hours(25);
            fs::last_write_time(path, when);
        }
        return path;
    };
    const std::string stale = plant("didod-qsz-" + std::to_string(dead) + "-aaaaaa", true);
    const std::string young = plant("didod-qsz-" + std::to_string(dead) + "-bbbbbb", false);
    const std::string alive = plant("didod-qsz-" + std::to_string(long(getpid())) + "-cccccc", true);
    // A file of that name was never an expansion.
    const std::string file = tmpDir() + "/didod-qsz-" + std::to_string(dead) + "-dddddd";
    writeText(file, "mine");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(25));
    Scene scene = fixtureScene();
    ASSERT_TRUE(ok(scene.read(S(work("a.qsz")), false, nullptr)));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::is_regular_file(file));
}

} // namespace
