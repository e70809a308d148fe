// Solver settings, the save schedule and the output paths of the solver base.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "didod/core/base/Clock.h"
#include "didod/core/devlog/DevLog.h"

namespace {

using namespace hv::didod;
using namespace solvertest;
using hv::String;

SolverSetting setting(const char* name, const char* value) { return {sdk::Node(), name, value}; }

TEST(SolverSettings, DefaultsAndNumericRules)
{
    RecordingSolver s {sdk::Node()};
    const SolverSettings d;
    EXPECT_EQ(d.endingMode, 1u);
    EXPECT_EQ(d.caustics, 1u);
    EXPECT_FLOAT_EQ(d.causticsComplexity, 0.25f);
    EXPECT_EQ(d.bouncesDiffuse, 256u);
    EXPECT_FLOAT_EQ(d.renderSeconds, 300.0f);
    EXPECT_EQ(d.renderLevel, -1);

    const struct {
        const char* value;
        uint32_t bounces;
    } bounces[] = {{"-1", 1024}, {"0", 0}, {"5000", 1024}, {"17", 17}, {"x", 0}, {"  12", 12}};
    for (auto c : bounces) {
        s.applySetting(setting("bouncesDiffuse", c.value));
        s.applySetting(setting("bouncesSpecular", c.value));
        EXPECT_EQ(s.settings.bouncesDiffuse, c.bounces) << c.value;
        EXPECT_EQ(s.settings.bouncesSpecular, c.bounces) << c.value;
    }
    const struct {
        const char* value;
        float complexity;
    } complexity[] = {{"50", 0.5f}, {"0", 0.01f}, {"-3", 0.01f}, {"250", 1.0f}};
    for (auto c : complexity) {
        s.applySetting(setting("causticsComplexity", c.value));
        EXPECT_FLOAT_EQ(s.settings.causticsComplexity, c.complexity) << c.value;
    }
    const struct {
        const char* value;
        int32_t level;
    } levels[] = {{"100", -1}, {"0", 1}, {"1", 1}, {"2", 4}, {"10", 31}, {"99", 895026}};
    for (auto c : levels) {
        s.applySetting(setting("renderLevel", c.value));
        EXPECT_EQ(s.settings.renderLevel, c.level) << c.value;
    }
    s.applySetting(setting("renderSeconds", "12.5"));
    EXPECT_FLOAT_EQ(s.settings.renderSeconds, 12.5f);
}

TEST(SolverSettings, EndingAndCausticsNames)
{
    RecordingSolver s {sdk::Node()};
    const struct {
        const char* value;
        uint32_t mode;
        const char* log;
    } endings[] = {{"quality", 1, "quality target not supported yet"}, {"level", 1, nullptr},
        {"targetNoiseOrLevel", 1, nullptr}, {"time", 2, nullptr}, {"timeLimit", 2, nullptr},
        {"first", 3, nullptr}, {"whicheverComesFirst", 3, nullptr},
        {"Level", 3, "Invalid 'stopAt' parameter: Level"}};
    for (auto c : endings) {
        s.settings.endingMode = 0;
        LogCapture log;
        s.applySetting(setting("endingMode", c.value));
        EXPECT_EQ(s.settings.endingMode, c.mode) << c.value;
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.value;
        }
    }
    EXPECT_TRUE(s.hasTimeLimit() && s.hasLevelTarget());
    EXPECT_FALSE(s.hasQualityTarget());

    const struct {
        const char* value;
        uint32_t mode;
    } caustics[]
        = {{"complexityBased", 0}, {"directIndirect", 1}, {"onlyDirect", 3}, {"all", 1}, {"none", 4}};
    for (auto c : caustics) {
        s.applySetting(setting("caustics", c.value));
        EXPECT_EQ(s.settings.caustics, c.mode) << c.value;
    }
    LogCapture log;
    s.applySetting(setting("caustics", "some"));
    EXPECT_EQ(s.settings.caustics, 4u); // unchanged
    EXPECT_TRUE(log.contains("Invalid 'caustics' parameter: some"));
}

TEST(SolverSettings, FlagsTextsAndTheSubclassFirst)
{
    RecordingSolver s {sdk::Node()};
    s.applySetting(setting("dlGuiding", "false"));
    EXPECT_TRUE(s.settings.dlGuiding); // only "off" switches a guiding flag off
    for (const char* name : {"directionalGuiding", "dlGuiding", "daGuiding", "rrGuiding"})
        s.applySetting(setting(name, "off"));
    EXPECT_FALSE(s.settings.directionalGuiding || s.settings.dlGuiding || s.settings.daGuiding
        || s.settings.rrGuiding);
    s.applySetting(setting("outputPath", "/r/x.png"));
    s.applySetting(setting("includeRenderInfo", "true"));
    s.applySetting(setting("keepOutputFiles", "yes"));
    EXPECT_STREQ(s.settings.outputPath.c_str(), "/r/x.png");
    EXPECT_TRUE(s.settings.includeRenderInfo);
    EXPECT_FALSE(s.settings.keepOutputFiles);
    s.applySetting(setting("unknownName", "1")); // ignored

    s.ownName = "bouncesDiffuse"; // the subclass claims a listed name
    s.applySetting(setting("bouncesDiffuse", "7"));
    EXPECT_EQ(s.ownConsumed, 1);
    EXPECT_EQ(s.settings.bouncesDiffuse, 256u);
}

// A solver of a beauty pass with "saveImage" and "saveQsi" set, started at the present.
struct Schedule {
    Schedule(long saveImage, long saveQsi, bool qsi = true) : s(f.pass, qsi)
    {
        f.pass.input("saveImage").set(saveImage);
        f.pass.input("saveQsi").set(saveQsi);
        s.dev = &off;
        s.start(&f.render, 0);
        s.renderTimer.start();
    }
    RenderFixture f;
    DevSwitches off; // DIDOD_DEV is not set in the test environment
    RecordingSolver s;
};

constexpr int64_t kSecond = 1000000000ll;

TEST(SolverSchedule, PictureSavesByTimeAndByLevel)
{
    {
        Schedule n(-1, 0);
        EXPECT_EQ(n.s.saveImageSamples(), -1);
        EXPECT_FALSE(n.s.shouldSaveImage(true, true));
        EXPECT_FALSE(n.s.shouldSaveImage(true, false));
    }
    {
        Schedule z(0, 0);
        EXPECT_TRUE(z.s.shouldSaveImage(true, true));
        EXPECT_TRUE(z.s.shouldSaveImage(true, false));
        advanceTestClock(3600 * kSecond);
        z.s.passes = 1000;
        EXPECT_FALSE(z.s.shouldSaveImage(false, true));
        EXPECT_FALSE(z.s.shouldSaveImage(false, false));
    }
    {
        // Every 20 minutes by time; from level 2 (4 samples) by level.
        Schedule p(2, 0);
        EXPECT_EQ(p.s.saveImageIntervalSeconds(), 1200);
        EXPECT_EQ(p.s.nextImageSaveSamples, 4u);
        EXPECT_FALSE(p.s.shouldSaveImage(false, true));
        advanceTestClock(1199 * kSecond);
        EXPECT_FALSE(p.s.shouldSaveImage(false, true));
        advanceTestClock(2 * kSecond);
        EXPECT_TRUE(p.s.shouldSaveImage(false, true));
        p.s.passes = 3;
        EXPECT_FALSE(p.s.shouldSaveImage(false, false));
        p.s.passes = 4;
        EXPECT_TRUE(p.s.shouldSaveImage(false, false));
        p.s.nextImageSaveSamples = 9;
        EXPECT_FALSE(p.s.shouldSaveImage(false, false));
        p.s.stopRequest();
        EXPECT_FALSE(p.s.shouldSaveImage(false, true));
        EXPECT_TRUE(p.s.shouldSaveImage(true, true));
        p.s.abortRequest();
        EXPECT_FALSE(p.s.shouldSaveImage(true, true));
    }
    {
        Schedule i(0, 0);
        i.s.interactive = true;
        EXPECT_FALSE(i.s.shouldSaveImage(true, true));
        i.s.interactive = false;
        i.s.savingEnabled = false;
        EXPECT_FALSE(i.s.shouldSaveImage(true, true));
    }
}

TEST(SolverSchedule, RenderImageSaves)
{
    {
        Schedule z(0, 0);
        EXPECT_TRUE(z.s.shouldSaveQsi(true));
        EXPECT_FALSE(z.s.shouldSaveQsi(false));
        advanceTestClock(1801 * kSecond);
        EXPECT_TRUE(z.s.shouldSaveQsi(false)); // 30 minutes since the last save
        EXPECT_TRUE(z.s.shouldSaveQsi(false));
        z.s.qsiSaveTimer.start();
        EXPECT_FALSE(z.s.shouldSaveQsi(false));
    }
    {
        Schedule l(0, 10);
        EXPECT_EQ(l.s.nextQsiSaveSamples, 31u);
        l.s.passes = 30;
        EXPECT_FALSE(l.s.shouldSaveQsi(false));
        l.s.passes = 31;
        EXPECT_TRUE(l.s.shouldSaveQsi(false));
        l.s.stopRequest();
        EXPECT_FALSE(l.s.shouldSaveQsi(false));
        EXPECT_TRUE(l.s.shouldSaveQsi(true));
    }
    {
        Schedule n(0, -1);
        EXPECT_FALSE(n.s.shouldSaveQsi(true));
    }
    {
        Schedule zz(0, 0, false); // a solver without render-image files never saves one
        advanceTestClock(1801 * kSecond);
        EXPECT_FALSE(zz.s.shouldSaveQsi(true));
        EXPECT_FALSE(zz.s.shouldSaveQsi(false));
    }
}

TEST(SolverSchedule, DeveloperModeRules)
{
    ::setenv("DIDOD_DEV", "1", 1);
    DevSwitches on;
    on.devMode();
    ::unsetenv("DIDOD_DEV");
    Schedule d(0, 5);
    d.s.dev = &on;
    d.s.renderTimer.start();
    EXPECT_FALSE(d.s.shouldSaveImage(true, true)); // under 5 s of rendering
    advanceTestClock(6 * kSecond);
    EXPECT_TRUE(d.s.shouldSaveImage(true, true));
    d.s.passes = 1000;
    EXPECT_FALSE(d.s.shouldSaveQsi(false)); // never periodically
    d.s.stopRequest();
    EXPECT_FALSE(d.s.shouldSaveQsi(true)); // a stop before 60 s
    advanceTestClock(60 * kSecond);
    EXPECT_TRUE(d.s.shouldSaveQsi(true));
}

TEST(SolverSchedule, NewLevels)
{
    RecordingSolver s {sdk::Node()};
    EXPECT_FALSE(s.newLevelReached());
    s.passes = 1;
    EXPECT_TRUE(s.newLevelReached()); // a first picture
    s.publishedLevel = 1;
    s.passes = 3;
    EXPECT_FALSE(s.newLevelReached()); // still level 1
    s.passes = 4;
    EXPECT_TRUE(s.newLevelReached());
    s.interactive = true;
    s.passes = 3;
    EXPECT_TRUE(s.newLevelReached());
    s.abortRequest();
    EXPECT_FALSE(s.newLevelReached());
}

TEST(SolverOutput, DenoisedPaths)
{
    OutputFixture o;
    {
        RecordingSolver s(o.f.pass);
        s.init(&o.f.render);
        EXPECT_EQ(std::string(s.outputPath.c_str()), o.path("img.png"));
        EXPECT_EQ(std::string(s.denoisedOutputPath.c_str()), o.path("img_denoised.png"));
    }
    o.f.pass.input("denoisedOutputName").set("clean");
    {
        RecordingSolver s(o.f.pass);
        s.init(&o.f.render);
        EXPECT_EQ(std::string(s.denoisedOutputPath.c_str()), o.path("clean.png"));
    }
    o.f.pass.input("denoisedOutputName").set("../../escape");
    {
        RecordingSolver s(o.f.pass);
        s.init(&o.f.render);
        EXPECT_EQ(std::string(s.denoisedOutputPath.c_str()), o.path(".._.._escape.png"));
    }
    o.f.pass.input("denoisedOutputName").set("clean");
    sdk::Node override = o.f.sdkScene.createNode("outputImagePath", "over", "");
    override.input("dir").set(String("/elsewhere"));
    override.input("file").set("den");
    override.input("ext").set(".exr");
    ASSERT_TRUE(o.f.pass.input("denoisedOverridePath").set(override));
    {
        RecordingSolver s(o.f.pass);
        s.init(&o.f.render);
        EXPECT_STREQ(s.denoisedOutputPath.c_str(), override.asPath().c_str());
        EXPECT_FALSE(s.denoisedOutputPath.isEmpty());
        EXPECT_NE(std::string(s.denoisedOutputPath.c_str()), o.path("clean.png"));
    }
}

TEST(SolverOutput, SavedPictureNamesDepthsAndSpaces)
{
    OutputFixture o;
    o.f.pass.input("outputDepth").set(16ul);
    o.f.pass.input("colorSpace").set("ACEScg");
    RecordingSolver s(o.f.pass);
    s.init(&o.f.render);
    s.sizeQsiOld(true);
    ASSERT_TRUE(s.saveImage(false, nullptr, "", "_a"));
    EXPECT_EQ(s.image->writtenPaths.back(), o.path("img_a.png"));
    ASSERT_TRUE(s.saveImage(false, nullptr, "", ""));
    EXPECT_EQ(s.image->writtenPaths.back(), o.path("img.png"));
    s.interactive = true;
    EXPECT_FALSE(s.saveImage(false, nullptr, "", ""));
    s.interactive = false;
    s.savingEnabled = false;
    EXPECT_FALSE(s.saveImage(false, nullptr, "", ""));
    EXPECT_EQ(s.image->writes, 2);
}

// Records depth and colour space of the last write.
struct DepthRecorder : RecordingSolver {
    using RecordingSolver::RecordingSolver;
    bool writeImage(sdk::Node, String path, uint64_t depth, String space, const sdk::Image*) override
    {
        lastPath = path.c_str();
        lastDepth = depth;
        lastSpace = space.c_str();
        return true;
    }
    std::string lastPath, lastSpace;
    uint64_t lastDepth = 0;
};

TEST(SolverOutput, DepthAndSpaceFromThePassOrDefaults)
{
    OutputFixture o;
    o.f.pass.input("outputDepth").set(16ul);
    o.f.pass.input("colorSpace").set("ACEScg");
    DepthRecorder s(o.f.pass);
    s.init(&o.f.render);
    ASSERT_TRUE(s.saveImage(false, nullptr, "", ""));
    EXPECT_EQ(s.lastDepth, 16u);
    EXPECT_EQ(s.lastSpace, "ACEScg");
    DepthRecorder none {sdk::Node()};
    none.outputPath = "/r/img.png";
    ASSERT_TRUE(none.saveImage(false, nullptr, "", ""));
    EXPECT_EQ(none.lastDepth, 8u);
    EXPECT_EQ(none.lastSpace, "sRGB");
    EXPECT_EQ(none.lastPath, "/r/img.png");
}

// Developer output names go under the per-user output directory.
struct SuffixSolver : DepthRecorder {
    using DepthRecorder::DepthRecorder;
    String outputSuffix(bool) override { return "_r7"; }
};

TEST(SolverOutput, DeveloperNames)
{
    char d[] = "/tmp/didod-dev-XXXXXX";
    ASSERT_TRUE(::mkdtemp(d));
    const std::string user = d;
    std::string saved;
    const bool hadSaved = std::getenv("DIDOD_USER_DIR") != nullptr;
    if (hadSaved) saved = std::getenv("DIDOD_USER_DIR");
    ::setenv("DIDOD_USER_DIR", user.c_str(), 1);
    ::setenv("DIDOD_DEV", "1", 1);
    ::setenv("DIDOD_O", "1", 1);
    DevSwitches on;
    on.optionO();
    on.optionA();
    ::unsetenv("DIDOD_DEV");
    ::unsetenv("DIDOD_O");

    SuffixSolver s {sdk::Node()};
    s.dev = &on;
    s.outputPath = "/r/img.png";
    ASSERT_TRUE(s.saveImage(false, nullptr, "x", "_a"));
    EXPECT_EQ(s.lastPath, user + "/output/x/output.png");
    ASSERT_TRUE(s.saveImage(true, nullptr, "", "_a"));
    EXPECT_EQ(s.lastPath, user + "/output/output_r7_a.png");
    s.settings.includeRenderInfo = true;
    String image, qsi;
    s.computeDevOutputPath(image, qsi, "", "_b", false);
    EXPECT_EQ(std::string(image.c_str()), user + "/output/output_b.png");
    EXPECT_EQ(std::string(qsi.c_str()), user + "/output/output.qsi");

    DevSwitches off;
    s.dev = &off;
    LogCapture log;
    s.computeDevOutputPath(image, qsi, "", "", false);
    EXPECT_TRUE(log.contains("SolverOld::computeDevOutputPath used in release mode."));
    hadSaved ? ::setenv("DIDOD_USER_DIR", saved.c_str(), 1) : ::unsetenv("DIDOD_USER_DIR");
    std::system(("rm -rf '" + user + "'").c_str());
}

} // namespace
