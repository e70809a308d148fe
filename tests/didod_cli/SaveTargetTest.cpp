// Where a render saves, through the real executable: names as long as the folder takes, another
// user's file in a shared folder, the copies of the render images, and files and folders marked
// immutable or append-only, all found before the render.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

const char kRefused[] = "Cannot save the render, nothing is rendered: ";
const char kStarted[] = "Start rendering 'beauty'";

// A short render of a small plane in the solver given; with untilStopped one that runs for minutes.
std::string writeScene(const TempDir& dir, const std::string& solver, bool untilStopped = false)
{
    const std::string name = untilStopped ? "long.qsa" : "scene.qsa";
    SceneSpec spec;
    spec.solver = solver;
    spec.width = spec.height = 16;
    spec.minutes = untilStopped ? 2.0 : 0.0;
    if (solver == "dudiv")
        spec.extra = std::string("with beauty:\n  .targetLevel = ") + (untilStopped ? "30u" : "2u") + ";\n";
    else
        spec.extra = "with beauty:\n  .samplesLimit = 0.016;\n";
    return dir.write(name, sceneText(spec));
}

// The name's longest form this folder takes: its file-system limit, in bytes.
size_t longestName(const std::string& folder)
{
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return most > 0 ? size_t(most) : 255;
}

bool readsBack(const std::string& qsi)
{
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
    return q.loadWithCreate(header, qsi.c_str(), nullptr) && q.header.iterations > 0;
}

void expectNoTemporaries(const std::string& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_FALSE(contains(e.path().filename().string(), ".didod-save-")) << e.path();
}

// A user of its own for a test run as root (folders it writes must be open to it); else 0.
unsigned otherUser() { return ::geteuid() == 0 ? 3100000000u + unsigned(::getpid()) : 0u; }

// Sets or clears the file-system flags (FS_IOC_SETFLAGS, as chattr does) of a file or folder: 0, or
// the system's error.
int setFlags(const std::string& path, int flags, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int now = 0;
    int code = ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 ? 0 : errno;
    now = on ? (now | flags) : (now & ~flags);
    if (code == 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &now) != 0) code = errno;
    ::close(fd);
    return code;
}

// An entry marked immutable or append-only for the life of the object (so that its folder can be
// removed after the test, also when it fails).
class Marked {
public:
    Marked(std::string path, int flags) : m_path(std::move(path)), m_flags(flags)
    {
        m_code = setFlags(m_path, m_flags, true);
    }
    ~Marked()
    {
        if (m_code == 0) setFlags(m_path, m_flags, false);
    }
    Marked(const Marked&) = delete;
    Marked& operator=(const Marked&) = delete;
    int code() const { return m_code; }

private:
    std::string m_path;
    int m_flags;
    int m_code;
};

} // namespace

// Every name the folder takes is saved: the save's temporary has a short name of its own, so a
// picture (and the legacy solver's render image) at the longest name is written; one byte more is
// refused before the render with the system's reason.
TEST(SaveTargets, EveryNameTheFolderTakesIsSaved)
{
    for (const char* solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        const std::string scene = writeScene(dir, solver);
        const size_t most = longestName(dir.path());
        // The legacy solver keeps NAME.qsi.tmp and NAME.qsi.lock beside its render image.
        const size_t longest = std::string(solver) == "dudiv" ? most - 5 : most;
        const std::string name = std::string(longest - 4, 'n') + ".png";
        const DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file(name)});
        if (refusedForLackOfSolver(run.both)) continue;
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(fs::is_regular_file(dir.file(name)) && fs::file_size(dir.file(name)) > 0) << run.both;
        if (std::string(solver) == "dudiv") {
            const std::string qsi = dir.file(name.substr(0, name.size() - 4) + ".qsi");
            EXPECT_TRUE(readsBack(qsi)) << run.both;
            // A render image it cannot resume from would be kept aside under a name one byte too long.
            std::ofstream(qsi) << "no render image";
            const DidodRun aside = runDidod({"-i:" + scene, "-o:" + dir.file(name)});
            EXPECT_EQ(aside.status, 1) << aside.both;
            EXPECT_TRUE(contains(
                aside.both, "cannot be kept aside as " + qsi + ".bak-N: " + std::strerror(ENAMETOOLONG)))
                << aside.both;
            EXPECT_EQ(fileBytes(qsi), "no render image");
            fs::remove(qsi);
            // One byte longer, the picture's name leaves its render image's lock no room.
            const std::string near = std::string(most - 8, 'l') + ".png";
            const std::string lock = dir.file(near.substr(0, near.size() - 4) + ".qsi.lock");
            const DidodRun noLock = runDidod({"-i:" + scene, "-o:" + dir.file(near)});
            EXPECT_EQ(noLock.status, 1) << noLock.both;
            EXPECT_TRUE(contains(noLock.both,
                std::string(kRefused) + "the lock " + lock
                    + " of the render image "
                      "cannot be made: "
                    + std::strerror(ENAMETOOLONG)))
                << noLock.both;
            EXPECT_FALSE(contains(noLock.both, kStarted)) << noLock.both;
            EXPECT_FALSE(fs::exists(dir.file(near))) << noLock.both;
        }
        expectNoTemporaries(dir.path());

        const std::string over = std::string(most - 3, 'o') + ".png";
        const DidodRun refused = runDidod({"-i:" + scene, "-o:" + dir.file(over)});
        EXPECT_EQ(refused.status, 1) << refused.both;
        EXPECT_TRUE(contains(refused.both, kRefused)) << refused.both;
        EXPECT_TRUE(contains(refused.both, std::strerror(ENAMETOOLONG))) << refused.both;
        EXPECT_FALSE(contains(refused.both, kStarted)) << refused.both;
    }
}

// Run as another user in a sticky shared folder (as /tmp is) that holds root's picture (and render
// image), the render is refused before it starts, says why, and leaves root's files as they were.
TEST(SaveTargets, AnotherUsersFileInASharedFolderIsRefusedBeforeTheRender)
{
    const unsigned user = otherUser();
    if (user == 0) GTEST_SKIP() << "needs root, to own the files another user then meets";
    for (const char* solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string shared = dir.file("shared");
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        const std::string scene = writeScene(dir, solver);
        const std::string user_dir = dir.file("user");
        fs::create_directory(user_dir);
        ASSERT_EQ(::chmod(user_dir.c_str(), 0777), 0);
        DidodEnv env;
        env.processUser = user;
        env.userDir = user_dir;
        env.extra = {"HOME=" + user_dir};
        const std::vector<std::string> owned = std::string(solver) == "dudiv"
            ? std::vector<std::string> {"p.png", "p.qsi"}
            : std::vector<std::string> {"p.png"};
        for (const std::string& file : owned) {
            SCOPED_TRACE(file);
            for (const std::string& f : owned) {
                fs::remove(shared + "/" + f);
                if (f == file) std::ofstream(shared + "/" + f) << "root's";
            }
            const DidodRun run = runDidod({"-i:" + scene, "-o:" + shared + "/p.png"}, env);
            if (refusedForLackOfSolver(run.both)) break;
            EXPECT_EQ(run.status, 1) << run.both;
            EXPECT_TRUE(contains(run.both, kRefused)) << run.both;
            EXPECT_TRUE(contains(run.both, shared + "/" + file + " belongs to another user")) << run.both;
            EXPECT_FALSE(contains(run.both, kStarted)) << run.both;
            EXPECT_EQ(fileBytes(shared + "/" + file), "root's");
        }
    }
}

// The render images' copies (-fqd, -fqn) are checked with the other outputs: a folder that takes no
// file, a name too long and a read-only folder are refused before the render; a copy that fails
// after the render (its folder gone) fails the run.
TEST(SaveTargets, RenderImageCopiesAreCheckedBeforeTheRenderAndAFailedOneFailsTheRun)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string scene = writeScene(dir, "dudiv");
    const std::string readOnly = dir.file("readonly");
    fs::create_directory(readOnly);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    // Root writes into a read-only folder: another user meets it as read-only.
    DidodEnv env;
    env.processUser = otherUser();
    if (env.processUser != 0) {
        env.userDir = dir.file("user");
        fs::create_directory(env.userDir);
        ASSERT_EQ(::chmod(env.userDir.c_str(), 0777), 0);
        env.extra = {"HOME=" + env.userDir};
    }
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {"a system folder", {"-fqd:/sys/kernel"},
            "no file can be made in the folder of the copies /sys/kernel"},
        {"a name too long", {"-fqd:" + dir.path(), "-fqn:" + std::string(300, 'q')},
            std::string("cannot be saved: ") + std::strerror(ENAMETOOLONG)},
        {"a read-only folder", {"-fqd:" + readOnly},
            "no file can be made in the folder of the copies " + readOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args {"-i:" + scene, "-o:" + dir.file("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const DidodRun run = runDidod(args, env);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.both, kRefused)) << run.both;
        EXPECT_TRUE(contains(run.both, c.said)) << run.both;
        EXPECT_FALSE(contains(run.both, kStarted)) << run.both;
        EXPECT_FALSE(contains(run.both, "Failed to copy QSI")) << run.both;
    }

    // The copies' folder goes while the render runs: the render image is saved, its copy fails.
    const std::string longScene = writeScene(dir, "dudiv", true);
    const std::string copies = dir.file("copies");
    fs::create_directory(copies);
    ASSERT_EQ(::chmod(copies.c_str(), 0777), 0);
    bool removed = false;
    const DidodRun run = runDidod({"-i:" + longScene, "-o:" + dir.file("long.png"), "-fqd:" + copies}, env,
        [&](pid_t pid, const std::string& out) {
            if (removed || !contains(out, " | Elapsed: ")) return;
            fs::remove_all(copies);
            removed = true;
            stopDidod(pid, SIGTERM);
        });
    EXPECT_TRUE(removed) << run.both;
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_TRUE(contains(run.both, "Failed to copy QSI to: " + copies + "/long.qsi")) << run.both;
    EXPECT_TRUE(readsBack(dir.file("long.qsi"))) << run.both;
}

// A picture or render image marked immutable or append-only (chattr +i, +a), which no save can
// replace or move aside, and a folder so marked, in which no save can take a name, are refused
// before the render; the marked file is left as it was.
TEST(SaveTargets, ImmutableAndAppendOnlyOutputsAreRefusedBeforeTheRender)
{
    TempDir dir;
    {
        const std::string probe = dir.write("probe", "x");
        Marked marked(probe, FS_IMMUTABLE_FL);
        if (marked.code() != 0)
            GTEST_SKIP() << "the test folder's file system sets no immutable flag: "
                         << std::strerror(marked.code());
    }
    const struct {
        const char* solver;
        const char* marked; // in the folder "out"; "." the folder itself
        int flag;
        std::string said;
    } cases[] = {
        {"ziziro", "p.png", FS_IMMUTABLE_FL, "the picture " + dir.file("out/p.png") + " is immutable"},
        {"ziziro", "p.png", FS_APPEND_FL, "the picture " + dir.file("out/p.png") + " is append-only"},
        {"dudiv", "p.qsi", FS_IMMUTABLE_FL, "the render image " + dir.file("out/p.qsi") + " is immutable"},
        {"dudiv", "p.qsi", FS_APPEND_FL, "the render image " + dir.file("out/p.qsi") + " is append-only"},
        {"ziziro", ".", FS_APPEND_FL, "the folder of its pictures " + dir.file("out") + " is append-only"},
        {"dudiv", ".", FS_IMMUTABLE_FL, "the folder of its pictures " + dir.file("out") + " is immutable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + " " + c.marked + (c.flag == FS_APPEND_FL ? " +a" : " +i"));
        const std::string scene = writeScene(dir, c.solver);
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        const std::string target
            = std::string(c.marked) == "." ? dir.file("out") : dir.file("out/" + std::string(c.marked));
        if (target != dir.file("out")) std::ofstream(target) << "the user's";
        Marked marked(target, c.flag);
        ASSERT_EQ(marked.code(), 0) << std::strerror(marked.code());
        const DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("out/p.png")});
        if (refusedForLackOfSolver(run.both)) continue;
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.both, kRefused + c.said)) << run.both;
        EXPECT_FALSE(contains(run.both, kStarted)) << run.both;
        if (target != dir.file("out")) {
            EXPECT_EQ(fileBytes(target), "the user's");
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.file("out"))) left.push_back(e.path().filename());
        EXPECT_EQ(left.size(), target != dir.file("out") ? 1u : 0u) << run.both;
    }
}
