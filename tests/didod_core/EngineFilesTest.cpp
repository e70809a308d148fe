// Watching the files of "inputPath" nodes: reports of touched, deleted, restored and appearing
// files, the switch and the render state that gate the timer's poll, and spellings of one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "didod/core/control/Didod.h"
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineImpl.h"

namespace {

namespace sdk = hv::didod_sdk;
namespace fs = std::filesystem;
using hv::String;

// A scratch folder, an engine watching "inputPath" nodes, and files with set times.
struct Watch {
    fs::path dir;
    sdk::Engine engine;
    sdk::impl::Engine* e = static_cast<sdk::impl::Engine*>(engine.impl());
    sdk::Scene scene = engine.scene();

    Watch()
    {
        dir = fs::temp_directory_path() / ("didod-watch-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        EXPECT_TRUE(scene.loadDefs(String("")));
        // The render is simulated: an open event group keeps the apply step from taking the
        // reports these tests look at.
        e->eventGroupDepth.store(1);
    }
    ~Watch() { fs::remove_all(dir); }

    std::string file(const char* name) const { return (dir / name).string(); }
    // Writes the file with a modification time of seconds since the epoch; it appears with that
    // time (renamed into place), so a poll of the file timer never sees it in between.
    void write(const char* name, long seconds) const
    {
        const std::string staged = std::string(name) + ".staged";
        std::ofstream(file(staged.c_str())) << "data";
        setTime(staged.c_str(), seconds);
        fs::rename(file(staged.c_str()), file(name));
    }
    void setTime(const char* name, long seconds) const
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file(name).c_str(), times, 0), 0);
    }
    // A watched node naming the path (the scene's node-added event puts it on the list).
    sdk::Node watch(const std::string& path)
    {
        sdk::Node n = scene.createNode(String("inputPath"), String(), String());
        EXPECT_TRUE(n.setPath(String(path.c_str())));
        e->refreshWatchedFiles();
        return n;
    }
    // What lets the timer poll: a running, unpaused render in interactive mode, watcher on.
    void arm()
    {
        e->renderFront()->enableInteractiveMode();
        e->running.store(true);
        engine.enableFileWatcher();
    }
    int count() const { return e->fileChangeCount.load(); }
    unsigned long reports() const
    {
        std::lock_guard<std::recursive_mutex> lock(e->fileMutex);
        return e->changedFiles.size;
    }
    int64_t watchedTime(unsigned long i) const
    {
        std::lock_guard<std::recursive_mutex> lock(e->fileMutex);
        return e->watchedFiles.data[i].mtime();
    }
};

TEST(EngineFiles, ATouchedFileIsReportedOnceAndTakenOnce)
{
    Watch w;
    w.write("tex.png", 1000);
    w.watch(w.file("tex.png"));
    w.arm();
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 0);
    w.setTime("tex.png", 2000);
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 1);
    EXPECT_EQ(w.reports(), 1u);
    EXPECT_EQ(w.watchedTime(0), 2000);
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 1) << "the entry took the new time";
    EXPECT_FALSE(w.e->takeFileChange(String(w.file("other.png").c_str()))) << "no report for it";
    EXPECT_EQ(w.reports(), 1u);
    EXPECT_TRUE(w.e->takeFileChange(String(w.file("tex.png").c_str())));
    EXPECT_FALSE(w.e->takeFileChange(String(w.file("tex.png").c_str())));
    EXPECT_EQ(w.reports(), 0u);
}

TEST(EngineFiles, TimerPollsWaitForTheSwitchAndARunningUnpausedRender)
{
    struct Case {
        const char* name;
        bool watcher, running, paused, interactive;
    };
    for (const Case c :
        {Case {"watcher off", false, true, false, true}, Case {"not running", true, false, false, true},
            Case {"paused", true, true, true, true}, Case {"not interactive", true, true, false, false}}) {
        Watch w;
        w.write("tex.png", 1000);
        w.watch(w.file("tex.png"));
        if (c.interactive) w.e->renderFront()->enableInteractiveMode();
        w.e->running.store(c.running);
        w.e->paused.store(c.paused);
        if (c.watcher) w.engine.enableFileWatcher();
        w.setTime("tex.png", 2000);
        w.e->pollWatchedFiles(false);
        EXPECT_EQ(w.count(), 0) << c.name;
        EXPECT_FALSE(w.e->takeFileChange(String(w.file("tex.png").c_str()))) << c.name;
        // Once watching resumes, the first poll compares against the old state.
        w.arm();
        w.e->paused.store(false);
        w.e->pollWatchedFiles(false);
        EXPECT_EQ(w.count(), 1) << c.name;
    }
}

TEST(EngineFiles, TwoSpellingsOfOneFileAreUpdatedTogetherWithOneReport)
{
    Watch w;
    w.write("tex.png", 1000);
    w.watch(w.file("tex.png"));
    w.watch(w.file("TEX.png")); // the same file by its normalized text, ignoring case
    w.arm();
    w.setTime("tex.png", 3000);
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 1);
    EXPECT_EQ(w.reports(), 1u);
    EXPECT_EQ(w.watchedTime(0), 3000);
    EXPECT_EQ(w.watchedTime(1), 3000);
}

TEST(EngineFiles, ADeletedFileIsReportedAndItsReturnIsAModification)
{
    Watch w;
    w.write("tex.png", 1000);
    w.watch(w.file("tex.png"));
    w.arm();
    fs::remove(w.file("tex.png"));
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.reports(), 1u);
    EXPECT_EQ(w.count(), 0) << "a vanished file alone raises nothing";
    EXPECT_FALSE(w.e->takeFileChange(String(w.file("tex.png").c_str()))) << "it does not exist now";
    EXPECT_EQ(w.reports(), 0u);
    EXPECT_EQ(w.watchedTime(0), 1000) << "the entry keeps the old state";
    w.write("tex.png", 4000);
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 1);
    EXPECT_TRUE(w.e->takeFileChange(String(w.file("tex.png").c_str())));
}

TEST(EngineFiles, AFileThatAppearsAfterItWasWatchedIsAChangeToTake)
{
    Watch w;
    w.watch(w.file("late.png"));
    w.arm();
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 0);
    w.write("late.png", 5000);
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 1);
    w.e->pollWatchedFiles(false);
    EXPECT_EQ(w.count(), 1) << "its entry took the new state";
    EXPECT_TRUE(w.e->takeFileChange(String(w.file("late.png").c_str())));
}

TEST(EngineFiles, TheWatchListFollowsTheNodesAndForcedPollsIgnoreTheSwitch)
{
    Watch w;
    w.write("a.png", 1000);
    const sdk::Node a = w.watch(w.file("a.png"));
    w.watch(w.file("a.png"));
    w.watch(w.file("missing.png"));
    {
        std::lock_guard<std::recursive_mutex> lock(w.e->fileMutex);
        EXPECT_EQ(w.e->watchedNodes.size(), 3u);
        EXPECT_EQ(w.e->watchedFiles.size, 3u) << "one entry per node, also for a missing file";
    }
    // An "inputPath" node listed twice is watched once.
    sdk::NodeVector twice;
    twice.push_back(a);
    twice.push_back(a);
    w.e->watchInputPaths(twice);
    EXPECT_EQ(w.e->watchedNodes.size(), 3u);
    // Off, idle: only the forced poll of a rebuild in interactive mode reports.
    w.setTime("a.png", 2000);
    w.e->refreshWatchedFiles();
    EXPECT_EQ(w.reports(), 0u) << "interactive mode off: no poll";
    w.setTime("a.png", 3000);
    w.e->renderFront()->enableInteractiveMode();
    w.e->refreshWatchedFiles();
    EXPECT_EQ(w.reports(), 1u);
    w.scene.removeNode(a);
    EXPECT_EQ(w.e->watchedNodes.size(), 2u);
    EXPECT_EQ(w.e->watchedFiles.size, 2u);
}

TEST(EngineFiles, TheSwitch)
{
    sdk::Engine engine;
    EXPECT_FALSE(engine.fileWatcherEnabled());
    engine.enableFileWatcher();
    EXPECT_TRUE(engine.fileWatcherEnabled());
    engine.disableFileWatcher();
    EXPECT_FALSE(engine.fileWatcherEnabled());
}

} // namespace
