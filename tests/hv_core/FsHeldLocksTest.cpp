// The files of the locks a process holds are removed by an end without destructors, from a signal's
// handler: every one of them, whatever their number and the length of their paths; never a path whose
// lock was let go, which another process may have locked since; and without waiting for, or being
// misled by, a table that the interrupted thread was changing. The temporaries of the saves under way
// go with them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/CheckedBuild.h"
#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Fs.h"

namespace fs = hv::fs;
using hv::String;

namespace {

class FsHeldLocks : public hv::testing::ScratchDir { };

void removeHeldLocksOnSignal(int) { fs::removeHeldLockFiles(); }

// SIGUSR1 runs removeHeldLockFiles while the guard lives; the step call is put back too.
struct HandlerOnSignal {
    struct sigaction before { };
    HandlerOnSignal()
    {
        struct sigaction action { };
        action.sa_handler = &removeHeldLocksOnSignal;
        sigemptyset(&action.sa_mask);
        EXPECT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    }
    ~HandlerOnSignal()
    {
        fs::setLockStepCallForTesting(nullptr);
        sigaction(SIGUSR1, &before, nullptr);
    }
};

// A path below the folder of exactly the length given, through folders of long names made for it.
std::string pathOfLength(const std::string& folder, size_t length)
{
    std::string at = folder;
    while (length - at.size() > 250) {
        at += "/" + std::string(200, 'd');
        ::mkdir(at.c_str(), 0755);
    }
    return at + "/" + std::string(length - at.size() - 1, 'f');
}

} // namespace

// The end of a process without destructors removes the files of the locks it holds, also from a
// signal's handler while another thread takes and lets go of locks all the while: the files of the
// locks held are found without waiting for that thread. The signal comes on this thread, which is never
// inside the table then: a handler that waits for a writer of the table passes here;
// TheHandlerNeitherWaitsForNorMisreadsAnEntryHalfWritten is the test of that.
TEST_F(FsHeldLocks, AreRemovedFromASignalHandlerWhileLocksComeAndGo)
{
    std::atomic<bool> done {false};
    std::thread churn([&] {
        const String at(path("churn.lock").c_str());
        while (!done.load()) {
            fs::FileLock lock;
            lock.take(at);
        }
    });
    HandlerOnSignal handler;
    int left = 0;
    for (int i = 0; i < 500; ++i) {
        const std::string name = path("held" + std::to_string(i % 4) + ".lock");
        fs::FileLock lock;
        ASSERT_EQ(lock.take(String(name.c_str())), 0);
        ::raise(SIGUSR1);
        left += fileExists(name) ? 1 : 0;
    }
    done = true;
    churn.join();
    EXPECT_EQ(left, 0);
}

// Every lock held is found: hundreds of them, and one at the longest path the system takes. A path of
// PATH_MAX bytes or more cannot be locked at all (the system refuses the name): no file is made.
TEST_F(FsHeldLocks, EveryLockHeldIsRemovedWhateverTheirNumberAndPathLength)
{
    HandlerOnSignal handler;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back(path("many" + std::to_string(i) + ".lock"));
    names.push_back(pathOfLength(root, PATH_MAX - 1));
    std::vector<std::unique_ptr<fs::FileLock>> locks;
    for (const std::string& name : names) {
        locks.push_back(std::make_unique<fs::FileLock>());
        ASSERT_EQ(locks.back()->take(String(name.c_str())), 0) << name.size() << " bytes";
        ASSERT_TRUE(fileExists(name));
    }
    const std::string tooLong = pathOfLength(root, PATH_MAX);
    fs::FileLock refused;
    EXPECT_EQ(refused.take(String(tooLong.c_str())), ENAMETOOLONG);
    EXPECT_FALSE(refused.held());
    ::raise(SIGUSR1);
    int left = 0;
    for (const std::string& name : names) left += fileExists(name) ? 1 : 0;
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(fileExists(tooLong));
    // The locks are still held by their descriptors; letting them go removes nothing more.
    locks.clear();
}

namespace {

std::string g_otherHolder;
int g_otherFd = -1;

// As another process would where the path is free: it makes and locks a lock file of its own there.
void anotherProcessLocks(const char* path)
{
    g_otherFd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (g_otherFd >= 0) ::flock(g_otherFd, LOCK_EX | LOCK_NB);
}

// As another process would: the path is free, so it locks a file of its own there; then this
// process's handler runs.
void anotherTakesThePathAndASignalComes(fs::LockStep step, const char* path)
{
    if (step != fs::LockStep::FileRemoved) return;
    g_otherHolder = path;
    anotherProcessLocks(path);
    ::raise(SIGUSR1);
}

} // namespace

// A lock being let go is out of the table before its file goes: a handler that runs once the file is
// gone (another process may have locked a new one at the path by then) leaves that path alone.
TEST_F(FsHeldLocks, ALockLetGoIsNotRemovedOnceAnotherMayHoldItsPath)
{
    HandlerOnSignal handler;
    const std::string name = path("img.qsi.lock");
    fs::FileLock lock;
    ASSERT_EQ(lock.take(String(name.c_str())), 0);
    g_otherFd = -1;
    fs::setLockStepCallForTesting(&anotherTakesThePathAndASignalComes);
    lock.release();
    fs::setLockStepCallForTesting(nullptr);
    ASSERT_EQ(g_otherHolder, name);
    ASSERT_GE(g_otherFd, 0) << "the released lock's file was still there";
    EXPECT_TRUE(fileExists(name)) << "the handler removed the other holder's lock file";
    // That holder's lock stands: this process cannot take it.
    fs::FileLock again;
    EXPECT_EQ(again.take(String(name.c_str())), EWOULDBLOCK);
    ::close(g_otherFd);
}

namespace {

fs::FileLock* g_copiedLock = nullptr;
std::string g_copiedPath;
std::vector<std::unique_ptr<fs::FileLock>> g_laterLocks;
bool g_entryReused = false;

// While the handler holds its copy of the lock's path: the lock is let go, another process locks a
// file of its own at that path, and this process takes new locks until one claims the entry the copy
// came from (every free entry is claimed before a new one is made).
void theEntryIsReusedWhileTheHandlerCopiesIt(fs::LockStep step, const char* entryPath)
{
    if (step != fs::LockStep::HandlerCopied || !g_copiedLock || g_copiedPath != entryPath) return;
    g_copiedLock->release();
    g_copiedLock = nullptr;
    anotherProcessLocks(g_copiedPath.c_str());
    const size_t stem = g_copiedPath.size() - std::string("0000.lock").size();
    for (int k = 0; k < 10000 && !g_entryReused; ++k) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", k);
        const std::string later = g_copiedPath.substr(0, stem - 5) + "later" + digits + ".lock";
        g_laterLocks.push_back(std::make_unique<fs::FileLock>());
        if (g_laterLocks.back()->take(String(later.c_str())) != 0) return;
        g_entryReused = later == entryPath;
    }
}

} // namespace

// An entry that is let go and claimed for another path while the handler copies it: the copy is of a
// path whose lock is gone, which another process may hold by then, and the handler leaves it alone.
TEST_F(FsHeldLocks, AnEntryReusedWhileTheHandlerCopiesItIsLeftAlone)
{
    HandlerOnSignal handler;
    const std::string name = path("first0000.lock");
    fs::FileLock lock;
    ASSERT_EQ(lock.take(String(name.c_str())), 0);
    g_copiedLock = &lock;
    g_copiedPath = name;
    g_otherFd = -1;
    g_entryReused = false;
    fs::setLockStepCallForTesting(&theEntryIsReusedWhileTheHandlerCopiesIt);
    fs::removeHeldLockFiles();
    fs::setLockStepCallForTesting(nullptr);
    g_laterLocks.clear();
    ASSERT_EQ(g_copiedLock, nullptr) << "the handler never copied the lock's path";
    ASSERT_GE(g_otherFd, 0) << "the released lock's file was still there";
    ASSERT_TRUE(g_entryReused) << "no later lock claimed the released entry";
    EXPECT_TRUE(fileExists(name)) << "the handler removed the other holder's lock file";
    ::close(g_otherFd);
}

namespace {

std::vector<std::string> g_heldNames;
int g_halfWrittenSeen = 0;
bool g_othersRemoved = true;

// The signal comes while this very thread is writing an entry, as it may in a real process.
void signalWhileAnEntryIsHalfWritten(fs::LockStep step, const char*)
{
    if (step != fs::LockStep::EntryHalfWritten) return;
    ++g_halfWrittenSeen;
    ::raise(SIGUSR1);
    for (const std::string& name : g_heldNames) {
        struct stat st { };
        if (::lstat(name.c_str(), &st) == 0) g_othersRemoved = false;
    }
}

} // namespace

// The signal that ends the process may come while the thread it interrupts is changing the table: the
// handler then neither waits for that change (a handler taking a lock the writer holds would wait for
// ever, in a child process here, which the test ends after 20 s) nor reads the entry
// half written, and still removes the files of every other lock held. What it cannot see: a handler
// that allocates, which would hang only when the signal lands inside the allocator.
TEST_F(FsHeldLocks, TheHandlerNeitherWaitsForNorMisreadsAnEntryHalfWritten)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HandlerOnSignal handler;
        std::vector<std::unique_ptr<fs::FileLock>> locks;
        for (int i = 0; i < 3; ++i) {
            g_heldNames.push_back(path("held" + std::to_string(i) + ".lock"));
            locks.push_back(std::make_unique<fs::FileLock>());
            if (locks.back()->take(String(g_heldNames.back().c_str())) != 0) _exit(3);
        }
        fs::setLockStepCallForTesting(&signalWhileAnEntryIsHalfWritten);
        fs::FileLock another;
        const int taken = another.take(String(path("another.lock").c_str()));
        fs::setLockStepCallForTesting(nullptr);
        if (taken != 0 || g_halfWrittenSeen == 0) _exit(4);
        // The entry being written when the signal came was not removed: its lock is held now.
        if (!fileExists(path("another.lock"))) _exit(5);
        _exit(g_othersRemoved ? 0 : 6);
    }
    int status = 0;
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::seconds(20 * checkedbuild::kSlowdown);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the handler waited for the entry being written";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a lock not taken, 4: no entry written, 5: the half-written "
                                         "entry's path removed, 6: a held lock's file left";
}

// The temporaries of the saves under way go with the locks: a save's temporary (of a picture, whose
// name ends in its extension), a copy's and a folder with its files, from a signal's handler; a
// temporary that took its name (a committed save) and one taken off the list stay.
TEST_F(FsHeldLocks, TheListedTemporariesAreRemovedWithTheLocks)
{
    HandlerOnSignal handler;
    fs::AtomicSave picture(String(path("picture.png").c_str()), String(".png"));
    ASSERT_TRUE(picture.ok());
    fs::AtomicSave committed(String(path("kept.qsa").c_str()));
    ASSERT_TRUE(committed.ok());
    ASSERT_TRUE(committed.write("scene", 5));
    ASSERT_TRUE(committed.commit());
    const std::string folder = path("folder.didod-save-1");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const char* name : {"archive", "archive.abc123"}) writeFile(folder + "/" + name, "bytes");
    const fs::ListedTemporary listedFolder(String(folder.c_str()), true);
    const std::string unlisted = path("unlisted.tmp");
    writeFile(unlisted, "bytes");
    {
        const fs::ListedTemporary gone(String(unlisted.c_str()));
    }
    ASSERT_TRUE(fileExists(picture.path().buf()));
    ::raise(SIGUSR1);
    EXPECT_FALSE(fileExists(picture.path().buf()));
    EXPECT_FALSE(fileExists(folder)) << "the folder and its files";
    EXPECT_TRUE(fileExists(path("kept.qsa")));
    EXPECT_TRUE(fileExists(unlisted));
}
