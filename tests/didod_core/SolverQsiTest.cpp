// Render-image resume and the hand-over of the temporary render-image file.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/qsi/QsiOldSolverImage.h"
#include "didod_sdk/codec/QsiHeader.h"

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
// counted, and the render's better temporary file is handed over to the final name.
TEST(SolverResume, ALegacyRenderImageFileResumesAndIsHandedOver)
{
    QsiFixture q;
    q.f.setResolution(4, 3);
    auto writeLegacy = [&](const std::string& path, uint64_t iterations, float value) {
        QsiOld src;
        ASSERT_TRUE(src.create({4, 3}, nullptr, 0.0f));
        for (uint32_t i = 0; i < 12; ++i) {
            src.colourSum.data[i] = float3 {value, 2.0f * value, float(i)};
            src.sampleCounts.data[i] = i == 0 ? 20u : uint32_t(iterations); // one pixel sampled further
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
    EXPECT_EQ(s.totalSamples, 11u * 12u + 20u);
    EXPECT_EQ(s.resumedSeconds, 40u);
    EXPECT_EQ(legacy->image.resolution, (uint2 {4, 3}));
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(legacy->image.colourSum.data[i].x, 0.5f);
        EXPECT_EQ(legacy->image.colourSum.data[i].z, float(i));
    }
    EXPECT_TRUE(log.contains("Resume QSI: " + q.finalPath() + " [12 " + std::to_string(kHash) + "]"));

    // The render went on and wrote more iterations to the temporary file: it becomes the final one.
    writeLegacy(q.tempPath(), 30, 0.25f);
    s.promoteTempQsi();
    EXPECT_FALSE(exists(q.tempPath()));
    EXPECT_EQ(iterationsOf(q.finalPath()), 30u);
    // A temporary file of fewer iterations is dropped, the final one kept.
    writeLegacy(q.tempPath(), 5, 0.25f);
    s.promoteTempQsi();
    EXPECT_FALSE(exists(q.tempPath()));
    EXPECT_EQ(iterationsOf(q.finalPath()), 30u);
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
        {7, 50, 7, 80, "final", false},    // neither: the one with more iterations survives
        {7, 80, 7, 50, "temp", false}, {7, 80, 0, 0, "temp", false}, // no temporary file: write it
        {0, 0, 7, 80, "final", false},                               // no final file: write it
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
        EXPECT_TRUE(log.contains("QSI: cannot read the buffers"));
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

TEST(SolverResume, DisabledLoadsNothingAndTheHandOverDropsItsTemporaryFile)
{
    QsiFixture q;
    q.f.pass.input("resume").set("disabled");
    writeQsi(q.finalPath(), kHash, 10);
    RecordingSolver s(q.f.pass);
    s.start(&q.f.render, kHash);
    EXPECT_FALSE(s.resumed);
    EXPECT_EQ(std::string(s.qsiPath.c_str()), q.tempPath());
    writeQsi(q.tempPath(), kHash, 30); // what the render wrote
    s.promoteTempQsi();
    EXPECT_FALSE(exists(q.tempPath()));
    EXPECT_EQ(iterationsOf(q.finalPath()), 10u);
}

TEST(SolverHandOver, BetterWorseAndUnmatchedTemporaryFiles)
{
    const struct {
        uint64_t finalHash, finalIters, tempHash, tempIters;
        uint64_t finalAfter; // iterations of the final file afterwards (0: none)
    } cases[] = {
        {kHash, 10, kHash, 20, 20}, // better: replaces the final file
        {kHash, 20, kHash, 10, 20}, // worse: deleted
        {kHash, 20, kHash, 20, 20}, // equal: deleted
        {kHash, 20, 7, 90, 20},     // unmatched: deleted
        {7, 90, kHash, 10, 10},     // the final file does not match: replaced
        {0, 0, kHash, 10, 10},      // no final file
    };
    for (auto c : cases) {
        QsiFixture q;
        RecordingSolver s(q.f.pass);
        s.start(&q.f.render, kHash);
        if (c.finalIters) writeQsi(q.finalPath(), c.finalHash, c.finalIters);
        writeQsi(q.tempPath(), c.tempHash, c.tempIters);
        s.promoteTempQsi();
        const std::string info = std::to_string(c.finalIters) + "/" + std::to_string(c.tempIters);
        EXPECT_FALSE(exists(q.tempPath())) << info;
        EXPECT_EQ(iterationsOf(q.finalPath()), c.finalAfter) << info;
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
        s.start(&q.f.render, kHash);
        EXPECT_EQ(s.sceneHash, withQsi ? kHash : 0u);
        s.promoteTempQsi();
        if (withQsi) {
            EXPECT_FALSE(exists(q.tempPath()));
            EXPECT_EQ(iterationsOf(q.finalPath()), 40u);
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
