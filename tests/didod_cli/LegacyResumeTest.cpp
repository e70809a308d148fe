// A "dudiv" render killed after a save of its render image resumes from that file in a second run
// of the program and ends where an uninterrupted render ends, with the same estimate.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <string>

#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

// A 128 x 128 "dudiv" render of a grey plane under a white sky that fills the view (every pixel
// has the same expectation), to level 8, saving its render image from level 4.
std::string writeLegacyScene(const TempDir& dir)
{
    SceneSpec spec;
    spec.solver = "dudiv";
    spec.outputDir = dir.path();
    spec.minutes = 0.0;
    spec.width = spec.height = 128;
    spec.extra = "with beauty:\n  .targetLevel = 8u;\n  .saveQsi = 4;\n  .saveImage = -1;\n";
    return dir.write("scene.qsa", sceneText(spec));
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct Loaded {
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
};

// The mean over [x0, x0 + n) x [y0, y0 + n) of the pixels' Y estimates and its standard error from
// their spread.
void blockStats(const hv::didod::QsiOld& q, uint32_t x0, uint32_t y0, uint32_t n, double& mean, double& se)
{
    double s = 0.0, s2 = 0.0;
    for (uint32_t y = y0; y < y0 + n; ++y)
        for (uint32_t x = x0; x < x0 + n; ++x) {
            const uint32_t k = q.sampleCounts(x, y);
            const double v = k ? double(q.colourSum(x, y).y) / k : 0.0;
            s += v;
            s2 += v * v;
        }
    const double m = n * n;
    mean = s / m;
    se = std::sqrt(std::max(0.0, (s2 - s * s / m) / (m - 1)) / m);
}

template <class T>
std::string bigEndian(T value)
{
    std::string out(sizeof(T), '\0');
    for (size_t i = 0; i < sizeof(T); ++i) out[sizeof(T) - 1 - i] = char((uint64_t(value) >> (8 * i)) & 0xFF);
    return out;
}

// A render-image header of a 16 x 16 render written with its numbers in the wrong byte order.
std::string byteSwappedHeader()
{
    std::string h = "QSI" + bigEndian<uint64_t>(7) + bigEndian<uint64_t>(12345) + bigEndian<uint64_t>(4);
    h += bigEndian<uint32_t>(0) + bigEndian<uint32_t>(0) + bigEndian<uint32_t>(16) + bigEndian<uint32_t>(16);
    return h + bigEndian<uint32_t>(0x3F800000u) + bigEndian<uint32_t>(0) + bigEndian<uint32_t>(0);
}

} // namespace

// A damaged render image in the resume's place is not used, and the run says why.
TEST(CliLegacyResume, ADamagedRenderImageIsNotResumedFromAndTheRunSaysWhy)
{
    TempDir dir;
    SceneSpec spec;
    spec.solver = "dudiv";
    spec.outputDir = dir.path();
    spec.minutes = 0.0;
    spec.width = spec.height = 16;
    spec.extra = "with beauty:\n  .targetLevel = 2u;\n  .saveQsi = 1;\n  .saveImage = -1;\n";
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    const struct {
        const char* what;
        std::string bytes, why;
    } cases[] = {
        {"empty", "", "the file is empty."},
        {"garbage", std::string(300, '\x5A'), "wrong file ID."},
        {"numbers byte-swapped", byteSwappedHeader(),
            "unknown version 504403158265495552 (versions 4 to 7 are read)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string qsi = dir.write("out.qsi", c.bytes);
        DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("out.png")});
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(contains(run.both,
            "The render image " + qsi + " was not resumed from, its header cannot be read: " + c.why))
            << run.both;
        EXPECT_FALSE(contains(run.both, "Resume QSI")) << run.both;
    }
}

TEST(CliLegacyResume, AKilledRenderResumesFromItsSaveToTheUninterruptedEstimate)
{
    TempDir whole, parts;
    const std::string wholeScene = writeLegacyScene(whole);
    DidodRun ref = runDidod({"-i:" + wholeScene, "-o:" + whole.file("out.png")});
    ASSERT_EQ(ref.status, 0) << ref.both;

    const std::string scene = writeLegacyScene(parts);
    bool killed = false;
    DidodRun first = runDidod(
        {"-i:" + scene, "-o:" + parts.file("out.png")}, {}, [&](pid_t pid, const std::string& said) {
            if (!killed && contains(said, "Saved QSI")) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        });
    ASSERT_TRUE(killed) << first.both;
    EXPECT_EQ(first.status, 128 + SIGKILL) << first.both;
    DidodRun second = runDidod({"-i:" + scene, "-o:" + parts.file("out.png")});
    ASSERT_EQ(second.status, 0) << second.both;
    EXPECT_TRUE(contains(second.both, "Resume QSI: " + parts.file("out.qsi"))) << second.both;

    Loaded a, b;
    hv::String error;
    ASSERT_TRUE(a.q.loadWithCreate(a.header, whole.file("out.qsi").c_str(), &error)) << error.buf();
    ASSERT_TRUE(b.q.loadWithCreate(b.header, parts.file("out.qsi").c_str(), &error)) << error.buf();
    EXPECT_EQ(b.header.iterations, a.header.iterations);
    ASSERT_EQ(a.q.sampleCounts.width, 128u);
    ASSERT_EQ(b.q.sampleCounts.width, 128u);
    ASSERT_EQ(b.q.sampleCounts.height, 128u);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            ASSERT_EQ(b.q.sampleCounts(x, y), a.q.sampleCounts(x, y)) << x << "," << y;
    // The image mean within 4 sigma, every 8 x 8 block within 5 sigma.
    double ma = 0, sa = 0, mb = 0, sb = 0;
    blockStats(a.q, 0, 0, 128, ma, sa);
    blockStats(b.q, 0, 0, 128, mb, sb);
    ASSERT_GT(ma, 0.0);
    EXPECT_NEAR(mb, ma, 4.0 * std::hypot(sa, sb) + 1e-6 * ma);
    for (uint32_t y = 0; y < 128; y += 8)
        for (uint32_t x = 0; x < 128; x += 8) {
            blockStats(a.q, x, y, 8, ma, sa);
            blockStats(b.q, x, y, 8, mb, sb);
            EXPECT_NEAR(mb, ma, 5.0 * std::hypot(sa, sb) + 1e-6 * ma) << x << "," << y;
        }
}
