// Render-image resume and the hand-over of the temporary render-image file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/qsi/QsiOldSolverImage.h"
#include "didod_sdk/api/QsiHeader.h"
#include "hv_core/fs/Fs.h"

namespace {

using namespace hv::didod;
using namespace solvertest;
using hv::String;

constexpr uint64_t kHash = 0x1234abcdull;

template <class T>
void put(std::string& b, T v)
{
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A render-image header (version 7, no preview, no solver id) of a scene hash and iterations.
void writeQsi(const std::string& path, uint64_t hash, uint64_t iterations)
{
    std::string b = "QSI";
    put<uint64_t>(b, 7);
    put<uint64_t>(b, hash);
    put<uint64_t>(b, iterations);
    put<uint32_t>(b, 0);
    put<uint32_t>(b, 0);
    put<uint32_t>(b, 64);
    put<uint32_t>(b, 64);
    put<float>(b, 1.0f);
    put<float>(b, 0.75f);
    put<uint32_t>(b, 0);
    put<uint32_t>(b, 1);
    put<uint64_t>(b, 0);
    std::ofstream(path, std::ios::binary) << b;
}

uint64_t iterationsOf(const std::string& path)
{
    hv::didod_sdk::impl::QsiHeader h;
    return hv::didod_sdk::impl::readQsiHeader(h, String(path.c_str()), nullptr) ? h.iterations : 0;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct QsiFixture : OutputFixture {
    std::string finalPath() const { return path("img.qsi"); }
    std::string tempPath() const { return path("img.qsi.tmp"); }
};

TEST(SolverResume, NothingWithoutHashOrInDeveloperModeOrWithoutRenderImages)
{
    QsiFixture q;
    writeQsi(q.finalPath(), kHash, 10);
    {
        RecordingSolver s(q.f.pass);
        s.start(&q.f.render, 0);
        EXPECT_FALSE(s.resumed);
        EXPECT_TRUE(s.qsiPath.isEmpty());
        EXPECT_EQ(s.sceneHash, 0u);
    }
    {
        ::setenv("DIDOD_DEV", "1", 1);
        DevSwitches on;
        on.devMode();
        ::unsetenv("DIDOD_DEV");
        RecordingSolver s(q.f.pass);
        s.dev = &on;
        s.start(&q.f.render, kHash);
        EXPECT_FALSE(s.resumed);
        EXPECT_TRUE(s.qsiPath.isEmpty());
    }
    {
        RecordingSolver s(q.f.pass, false);
        s.start(&q.f.render, kHash);
        EXPECT_FALSE(s.resumed);
        EXPECT_TRUE(s.qsiPath.isEmpty());
        EXPECT_TRUE(s.image->loadedPath.empty());
    }
}

// The legacy render image behind the base: a file its own writer made is chosen, loaded and
// counted; a temporary file the render did not resume from is not handed over.
TEST(SolverResume, ALegacyRenderImageFileResumesAndIsHandedOver)
{
    QsiFixture q;
    q.f.setResolution(4, 3);
    auto writeLegacy = [&](const std::string& path, uint64_t iterations, float value) {
        QsiOld src;
        ASSERT_TRUE(src.create({4, 3}, nullptr, 0.0f));
        for (uint32_t i = 0; i < 12; ++i) {
            src.colourSum.data[i] = float3 {value, 2.0f * value, float(i)};
            src.sampleCounts.data[i] = i == 0 ? 5u : uint32_t(iterations); // one pixel sampled less
        }
        ASSERT_TRUE(src.hostIds.allocate(1));
        ASSERT_TRUE(src.hostSeconds.allocate(1));
        src.hostIds[0] = 99;
        src.hostSeconds[0] = 40;
        src.header.sceneHash = kHash;
        src.header.iterations = iterations;
        hv::String error;
        ASSERT_TRUE(src.write(q.f.pass, String(path.c_str()), &error)) << error.buf();
    };
    writeLegacy(q.finalPath(), 12, 0.5f);

    RecordingSolver s(q.f.pass);
    auto* legacy = new QsiOldSolverImage;
    s.qsiOld.reset(legacy); // replaces the recording image
    s.image = nullptr;
    LogCapture log;
    s.start(&q.f.render, kHash);
    ASSERT_TRUE(s.resumed) << "no resume from " << q.finalPath();
    EXPECT_EQ(std::string(s.qsiPath.c_str()), q.finalPath());
    EXPECT_EQ(s.passesAtStart, 12u);
    EXPECT_EQ(s.totalSamples, 11u * 12u + 5u);
    EXPECT_EQ(s.resumedSeconds, 40u);
    EXPECT_EQ(legacy->image.resolution, (uint2 {4, 3}));
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(legacy->image.colourSum.data[i].x, 0.5f);
        EXPECT_EQ(legacy->image.colourSum.data[i].z, float(i));
    }
    EXPECT_TRUE(log.contains("Resume QSI: " + q.finalPath() + " [12 " + std::to_string(kHash) + "]"));

    // The render resumed from the final file, so that one is its own; a temporary file that
    // appears meanwhile, of more iterations or of fewer, is not, and both stay as they are.
    for (uint64_t iterations : {30u, 5u}) {
        writeLegacy(q.tempPath(), iterations, 0.25f);
        s.promoteTempQsi();
        EXPECT_EQ(iterationsOf(q.tempPath()), iterations);
        EXPECT_EQ(iterationsOf(q.finalPath()), 12u);
        EXPECT_FALSE(exists(q.finalPath() + ".bak-1"));
    }
}

TEST(SolverResume, ChoosesTheFile)
{
    // Stored hash and iterations of the final and the temporary file (0 iterations: absent).
    const struct {
        uint64_t finalHash, finalIters, tempHash, tempIters;
        const char* chosen; // "final", "temp"
        bool loaded;
    } cases[] = {
        {kHash, 100, kHash, 100, "temp", true}, // ties go to the temporary file
        {kHash, 101, kHash, 100, "final", true},
        {kHash, 10, 7, 90, "final", true}, // only the final file matches
        {7, 90, kHash, 10, "temp", true},  // only the temporary file matches
        // Neither: the render saves under the final name (what is there is kept aside then).
        {7, 50, 7, 80, "final", false},
        {7, 80, 7, 50, "final", false},
        {7, 80, 0, 0, "final", false},
        {0, 0, 7, 80, "final", false},
    };
    for (auto c : cases) {
        QsiFixture q;
        if (c.finalIters) writeQsi(q.finalPath(), c.finalHash, c.finalIters);
        if (c.tempIters) writeQsi(q.tempPath(), c.tempHash, c.tempIters);
        RecordingSolver s(q.f.pass);
        s.image->hostIds = {5, 7};
        s.image->hostSecs = {10, 20};
        s.image->samples = 4096;
        LogCapture log;
        s.start(&q.f.render, kHash);
        const std::string want = std::string(c.chosen) == "temp" ? q.tempPath() : q.finalPath();
        const std::string info = std::to_string(c.finalIters) + "/" + std::to_string(c.tempIters);
        EXPECT_EQ(std::string(s.qsiPath.c_str()), want) << info;
        EXPECT_EQ(bool(s.resumed), c.loaded) << info;
        if (c.loaded) {
            const uint64_t iters = want == q.tempPath() ? c.tempIters : c.finalIters;
            EXPECT_EQ(s.image->loadedPath, want);
            EXPECT_EQ(s.passesAtStart, iters);
            EXPECT_EQ(s.totalSamples, 4096u);
            EXPECT_EQ(s.totalSamplesAtStart, 4096u);
            EXPECT_EQ(s.resumedSeconds, 30u);
            EXPECT_EQ(s.image->generated, 1); // the first picture
            EXPECT_TRUE(log.contains(
                "Resume QSI: " + want + " [" + std::to_string(iters) + " " + std::to_string(kHash) + "]"));
        } else {
            EXPECT_TRUE(s.image->loadedPath.empty()) << info;
        }
        EXPECT_EQ(bool(s.qsiPathOwn), c.loaded) << info;
        // The start moves and removes nothing.
        EXPECT_EQ(iterationsOf(q.finalPath()), c.finalIters) << info;
        EXPECT_EQ(iterationsOf(q.tempPath()), c.tempIters) << info;
    }
}

TEST(SolverResume, OwnHostSecondsAndFailedLoads)
{
    QsiFixture q;
    writeQsi(q.finalPath(), kHash, 12);
    {
        RecordingSolver s(q.f.pass);
        s.image->loadResult = false;
        LogCapture log;
        s.start(&q.f.render, kHash);
        EXPECT_FALSE(s.resumed);
        EXPECT_EQ(std::string(s.qsiPath.c_str()), q.finalPath());
        EXPECT_TRUE(log.contains("QSI: " + q.finalPath()
            + " cannot be resumed from: cannot read the buffers The render starts afresh."));
        EXPECT_EQ(s.passesAtStart, 0u);
    }
    {
        // The host table's entry of this solver's seed (0 for an interactive render) is its share.
        RecordingSolver s(q.f.pass);
        s.interactive = true;
        s.image->hostIds = {5, 0};
        s.image->hostSecs = {10, 20};
        s.start(&q.f.render, kHash);
        ASSERT_TRUE(s.resumed);
        EXPECT_EQ(s.hostSeed, 0u);
        EXPECT_EQ(s.resumedSeconds, 30u);
        EXPECT_EQ(s.ownResumedSeconds, 20u);
    }
}

TEST(SolverResume, DisabledLoadsNothingAndTheFirstSaveKeepsTheFileAside)
{
    QsiFixture q;
    q.f.pass.input("resume").set("disabled");
    writeQsi(q.finalPath(), kHash, 10);
    RecordingSolver s(q.f.pass);
    s.start(&q.f.render, kHash);
    EXPECT_FALSE(s.resumed);
    EXPECT_EQ(std::string(s.qsiPath.c_str()), q.finalPath());
    EXPECT_FALSE(s.qsiPathOwn);
    {
        LogCapture log;
        EXPECT_TRUE(s.makeRoomForQsi());
        EXPECT_FALSE(exists(q.finalPath()));
        EXPECT_EQ(iterationsOf(q.finalPath() + ".bak-1"), 10u);
        EXPECT_TRUE(log.contains("The render image " + q.finalPath()
            + ", which this render did not resume from, is kept as " + q.finalPath()
            + ".bak-1; the render saves its own as " + q.finalPath() + "."));
    }
    writeQsi(q.finalPath(), kHash, 30); // what the render saved
    s.qsiPathOwn = true;
    EXPECT_TRUE(s.makeRoomForQsi());
    s.promoteTempQsi();
    EXPECT_EQ(iterationsOf(q.finalPath()), 30u);
    EXPECT_FALSE(exists(q.finalPath() + ".bak-2"));
}

// Before a save that is not over the render's own file: what is there, an empty file too, is moved to
// the first free "<name>.bak-N"; nothing else is touched.
TEST(SolverResume, TheFirstSaveKeepsAForeignFileAsideUnderAFreeName)
{
    const struct {
        const char* what;
        const char* placed;             // the file at the render-image path; null: none
        std::vector<std::string> taken; // names beside it before the save
        const char* aside;              // where the file goes; null: it stays
    } cases[] = {
        {"nothing there", nullptr, {}, nullptr},
        {"an empty file is kept too", "", {}, "img.qsi.bak-1"},
        {"a foreign file", "earlier work", {}, "img.qsi.bak-1"},
        {"names in use are skipped", "earlier work", {"img.qsi.bak-1", "img.qsi.bak-2"}, "img.qsi.bak-3"},
        {"a dangling link is a name in use", "earlier work", {"link:img.qsi.bak-1"}, "img.qsi.bak-2"},
        {"a gap is filled", "earlier work", {"img.qsi.bak-2"}, "img.qsi.bak-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QsiFixture q;
        RecordingSolver s(q.f.pass);
        s.start(&q.f.render, kHash);
        ASSERT_EQ(std::string(s.qsiPath.c_str()), q.finalPath());
        if (c.placed) std::ofstream(q.finalPath(), std::ios::binary) << c.placed;
        for (const std::string& t : c.taken) {
            if (t.rfind("link:", 0) == 0)
                ASSERT_EQ(::symlink("/nonexistent/target", q.path(t.substr(5).c_str()).c_str()), 0);
            else
                std::ofstream(q.path(t.c_str())) << "taken";
        }
        LogCapture log;
        EXPECT_TRUE(s.makeRoomForQsi());
        if (c.aside) {
            EXPECT_FALSE(exists(q.finalPath()));
            EXPECT_EQ(readFile(q.path(c.aside)), c.placed);
            EXPECT_TRUE(log.contains("is kept as " + q.path(c.aside) + ";"));
        } else {
            EXPECT_FALSE(exists(q.finalPath()));
            EXPECT_FALSE(log.contains("is kept as"));
        }
        for (const std::string& t : c.taken) {
            if (t.rfind("link:", 0) != 0) {
                EXPECT_EQ(readFile(q.path(t.c_str())), "taken");
            }
        }
    }
}

// At the end only the render's own temporary file (the one it resumed from) takes the final name,
// and a final file with data is kept aside first; any other temporary file stays where it is.
TEST(SolverHandOver, OnlyTheRendersOwnTemporaryFileTakesTheFinalName)
{
    const struct {
        uint64_t finalHash, finalIters, tempHash, tempIters;
        uint64_t finalAfter, tempAfter, asideAfter; // iterations afterwards (0: no such file)
    } cases[] = {
        {kHash, 10, kHash, 20, 20, 0, 10}, // resumed from the temporary file: handed over
        {kHash, 20, kHash, 20, 20, 0, 20}, // a tie goes to the temporary file
        {7, 90, kHash, 10, 10, 0, 90},     // the final file does not match: kept aside
        {0, 0, kHash, 10, 10, 0, 0},       // no final file
        {kHash, 20, kHash, 10, 20, 10, 0}, // resumed from the final file: the temporary one stays
        {kHash, 20, 7, 90, 20, 90, 0},     // an unmatched temporary file stays
    };
    for (auto c : cases) {
        QsiFixture q;
        if (c.finalIters) writeQsi(q.finalPath(), c.finalHash, c.finalIters);
        writeQsi(q.tempPath(), c.tempHash, c.tempIters);
        RecordingSolver s(q.f.pass);
        s.image->samples = 4096;
        s.start(&q.f.render, kHash);
        s.promoteTempQsi();
        const std::string info = std::to_string(c.finalIters) + "/" + std::to_string(c.tempIters);
        EXPECT_EQ(iterationsOf(q.finalPath()), c.finalAfter) << info;
        EXPECT_EQ(iterationsOf(q.tempPath()), c.tempAfter) << info;
        EXPECT_EQ(iterationsOf(q.finalPath() + ".bak-1"), c.asideAfter) << info;
    }
}

// A leftover of an interrupted legacy render: only a solver that writes render images acts on it.
TEST(SolverHandOver, OnlySolversWithRenderImagesTouchALeftover)
{
    for (const bool withQsi : {false, true}) {
        QsiFixture q;
        writeQsi(q.finalPath(), kHash, 10);
        writeQsi(q.tempPath(), kHash, 40);
        RecordingSolver s(q.f.pass, withQsi);
        s.image->samples = 4096;
        s.start(&q.f.render, kHash);
        EXPECT_EQ(s.sceneHash, withQsi ? kHash : 0u);
        s.promoteTempQsi();
        if (withQsi) {
            EXPECT_FALSE(exists(q.tempPath()));
            EXPECT_EQ(iterationsOf(q.finalPath()), 40u);
            EXPECT_EQ(iterationsOf(q.finalPath() + ".bak-1"), 10u); // not resumed from: kept
        } else {
            EXPECT_EQ(iterationsOf(q.tempPath()), 40u);
            EXPECT_EQ(iterationsOf(q.finalPath()), 10u);
        }
    }
    // Never started: no scene, nothing to hand over.
    RenderFixture f;
    RecordingSolver idle(f.pass);
    idle.promoteTempQsi();
}

// A chosen file that does not load gives way to the other; every message names its file.
TEST(SolverResume, AFileThatDoesNotLoadGivesWayToTheOther)
{
    const struct {
        const char* what;
        uint64_t finalIters, tempIters;
        bool finalCut, tempCut;  // the file cut in half: its header reads, its data does not
        const char* resumedFrom; // "final", "temp", or null: afresh
    } cases[] = {
        {"a damaged temporary file of more iterations", 12, 40, false, true, "final"},
        {"a damaged final file of more iterations", 40, 12, true, false, "temp"},
        {"both damaged", 12, 40, true, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QsiFixture q;
        q.f.setResolution(4, 3);
        auto place = [&](const std::string& path, uint64_t iterations, bool cut) {
            QsiOld src;
            ASSERT_TRUE(src.create({4, 3}, nullptr, 0.0f));
            for (uint32_t i = 0; i < 12; ++i) src.sampleCounts.data[i] = uint32_t(iterations);
            src.header.sceneHash = kHash;
            src.header.iterations = iterations;
            hv::String error;
            ASSERT_TRUE(src.write(q.f.pass, String(path.c_str()), &error)) << error.buf();
            if (cut) {
                const std::string bytes = readFile(path);
                std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
            }
        };
        place(q.finalPath(), c.finalIters, c.finalCut);
        place(q.tempPath(), c.tempIters, c.tempCut);
        const std::string finalBefore = readFile(q.finalPath()), tempBefore = readFile(q.tempPath());
        RecordingSolver s(q.f.pass);
        s.qsiOld.reset(new QsiOldSolverImage);
        s.image = nullptr;
        LogCapture log;
        s.start(&q.f.render, kHash);
        const std::string first = c.tempIters > c.finalIters ? q.tempPath() : q.finalPath();
        const std::string other = first == q.tempPath() ? q.finalPath() : q.tempPath();
        EXPECT_TRUE(log.contains("QSI: " + first
            + " cannot be resumed from: Failed to read QSI data. The render tries " + other + " instead."));
        if (c.resumedFrom) {
            const std::string from = std::string(c.resumedFrom) == "temp" ? q.tempPath() : q.finalPath();
            ASSERT_TRUE(s.resumed);
            EXPECT_EQ(std::string(s.qsiPath.c_str()), from);
            EXPECT_TRUE(s.qsiPathOwn);
            EXPECT_EQ(s.passesAtStart, from == q.tempPath() ? c.tempIters : c.finalIters);
            EXPECT_TRUE(log.contains("Resume QSI: " + from + " ["));
        } else {
            EXPECT_FALSE(s.resumed);
            EXPECT_EQ(std::string(s.qsiPath.c_str()), q.finalPath());
            EXPECT_TRUE(log.contains("QSI: " + other
                + " cannot be resumed from: Failed to read QSI data. The render starts afresh."));
        }
        // The start moves nothing; the hand-over moves only the render's own temporary file, the
        // final file it did not resume from kept aside.
        EXPECT_EQ(readFile(q.finalPath()), finalBefore);
        EXPECT_EQ(readFile(q.tempPath()), tempBefore);
        s.promoteTempQsi();
        if (c.resumedFrom && std::string(c.resumedFrom) == "temp") {
            EXPECT_EQ(readFile(q.finalPath()), tempBefore);
            EXPECT_EQ(readFile(q.finalPath() + ".bak-1"), finalBefore);
            EXPECT_FALSE(exists(q.tempPath()));
        } else {
            EXPECT_FALSE(exists(q.finalPath() + ".bak-1"));
            EXPECT_EQ(readFile(q.finalPath()), finalBefore);
            EXPECT_EQ(readFile(q.tempPath()), tempBefore);
        }
    }
}

// A render that saves holds its render image from its start to the hand-over: another render of
// it meanwhile is refused before it reads anything, an interactive one (which saves nothing) is not.
TEST(SolverResume, ARenderHoldsItsRenderImageUntilTheHandOver)
{
    QsiFixture q;
    writeQsi(q.finalPath(), kHash, 12);
    const std::string lockPath = q.finalPath() + ".lock";
    RecordingSolver first(q.f.pass);
    first.start(&q.f.render, kHash);
    ASSERT_TRUE(first.resumed);
    EXPECT_TRUE(first.qsiRefusal.isEmpty());
    hv::fs::FileLock probe;
    EXPECT_EQ(probe.take(String(lockPath.c_str())), EWOULDBLOCK);
    // A restart of the same solver keeps it.
    first.start(&q.f.render, kHash);
    EXPECT_TRUE(first.resumed);

    RecordingSolver second(q.f.pass);
    second.start(&q.f.render, kHash);
    EXPECT_FALSE(second.resumed);
    EXPECT_TRUE(second.qsiPath.isEmpty());
    EXPECT_TRUE(second.image->loadedPath.empty());
    EXPECT_EQ(std::string(second.qsiRefusal.c_str()),
        "The render image " + q.finalPath() + " is in use by another render (" + lockPath
            + " is locked); this render is refused.");
    second.promoteTempQsi(); // lets go of nothing it does not hold
    EXPECT_EQ(probe.take(String(lockPath.c_str())), EWOULDBLOCK);

    RecordingSolver viewer(q.f.pass);
    viewer.interactive = true;
    viewer.start(&q.f.render, kHash);
    EXPECT_TRUE(viewer.resumed);
    EXPECT_TRUE(viewer.qsiRefusal.isEmpty());

    first.promoteTempQsi();
    EXPECT_FALSE(exists(lockPath));
    second.start(&q.f.render, kHash);
    EXPECT_TRUE(second.resumed);
    EXPECT_TRUE(second.qsiRefusal.isEmpty());
    EXPECT_EQ(iterationsOf(q.finalPath()), 12u);
}

TEST(SolverResume, SizesTheRenderImage)
{
    RenderFixture f(40, 30);
    RecordingSolver s(f.pass);
    s.init(&f.render);
    EXPECT_TRUE(s.sizeQsiOld(true));
    EXPECT_EQ(s.image->owner, &s);
    EXPECT_EQ(s.image->res.x, 40u);
    s.keepFullQsi = false;
    s.image->owner = nullptr;
    f.setResolution(20, 10);
    EXPECT_TRUE(s.sizeQsiOld(false));
    EXPECT_EQ(s.image->res.y, 10u);
    EXPECT_EQ(s.image->owner, nullptr);
}

} // namespace
