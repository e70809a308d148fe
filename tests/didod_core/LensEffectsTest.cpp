// The lens effects of the lens-effect state: bloom against a direct convolution, sensor dirt, and
// diffraction (optics, aperture maps against their analytic areas, grating map, point source).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/didod_core/LensRig.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "didod/core/lens/Diffraction.h"
#include "didod/core/lens/QsiCamera.h"
#include "didod/core/shading/ShadingContext.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace {

using namespace hv::didod;
using hv::String;
using lenstest::Rig;

// Reinhard with burn 1 and exposure 1 maps every colour onto itself.
Reinhard identityTone()
{
    Reinhard r;
    r.exposure = 1.0f;
    r.burn = 1.0f;
    return r;
}

ImageFloat filled(uint2 size, float v)
{
    ImageFloat img;
    img.allocate(size);
    img.fill(v);
    return img;
}

int countLines(LogCapture& log, std::string const& text)
{
    int n = 0;
    for (std::string const& l : log.lines()) n += l == text;
    return n;
}

// ---- Bloom ----------------------------------------------------------------------------------

TEST(Bloom, KernelSideAndWeights)
{
    EXPECT_EQ(bloomKernelSide({1920, 1080}), 3840u);
    EXPECT_EQ(bloomKernelSide({3000, 2000}), 4096u);
    EXPECT_EQ(bloomKernelSide({500, 700}), 1400u);
    EXPECT_EQ(bloomKernelSide({0xffffffffu, 1}), 4096u);
    struct Case {
        double v;
        float weight;
    };
    const Case cases[] = {{1.3, 0.5f}, {1.0, float(1.0 / (1.0 + std::exp(3.0)))}, {100.0, 1.0f},
        {81.31, 1.0f}, {-50.0, 0.0f}, {std::nan(""), 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(bloomWeight(c.v), c.weight, 1e-7f) << c.v;
    EXPECT_EQ(bloomWeight(100.0), 1.0f);
}

TEST(Bloom, AddsTheWeightedHighlightsConvolvedWithTheKernel)
{
    Rig r;
    r.bloom()[String("apply")].setString("atEnd");
    r.bloom()[String("uniform")].setReal(1.0);
    r.bloom()[String("vertical")].setReal(0.2);
    r.state.readAperture(r.scene);
    ASSERT_TRUE(r.state.bloomEnabled());

    const uint2 size {24, 16};
    ImageFloat c[3] = {filled(size, 0.01f), filled(size, 0.02f), filled(size, 0.005f)};
    const ImageFloat before[3] = {c[0], c[1], c[2]};
    struct Light {
        uint32_t x, y;
        float3 xyz;
    };
    // Fully saturated, at the knee (weight 1/2), and below it.
    const Light lights[]
        = {{5, 4, {150, 200, 90}}, {17, 11, {1.0f, 1.3f, 1.6f}}, {20, 2, {0.5f, 0.6f, 0.4f}}};
    ImageFloat src[3] = {before[0], before[1], before[2]};
    for (const Light& l : lights) {
        c[0].at(l.x, l.y) = src[0].at(l.x, l.y) = l.xyz.x;
        c[1].at(l.x, l.y) = src[1].at(l.x, l.y) = l.xyz.y;
        c[2].at(l.x, l.y) = src[2].at(l.x, l.y) = l.xyz.z;
    }
    const Reinhard tone = identityTone();
    LogCapture log;
    r.state.computeBloom(c[0], c[1], c[2], nullptr, tone, 0, 1, 2); // 0 threads run as 1
    ASSERT_TRUE(r.state.bloomInitOk);
    EXPECT_EQ(r.state.bloomUniformSeen, 1.0f);
    EXPECT_EQ(r.state.bloomVerticalSeen, 0.2f);
    EXPECT_EQ(countLines(log, "Initialize bloom data..."), 1);
    EXPECT_EQ(countLines(log, "Compute bloom..."), 1);

    // The direct sum: every pixel q adds weight(Y(q)) c(q) kernel(i, j) at q + (i, j) - centre.
    const ImageFloat& k = r.state.bloomKernels.slots[1].kernel;
    const uint2 centre {k.width / 2, k.height / 2};
    EXPECT_NEAR(k.sum(), 1.0, 1e-5);
    for (int ch = 0; ch < 3; ++ch) {
        std::vector<double> expected(size_t(size.x) * size.y);
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x) expected[x + y * size.x] = src[ch].at(x, y);
        for (uint32_t qy = 0; qy < size.y; ++qy)
            for (uint32_t qx = 0; qx < size.x; ++qx) {
                const double w = 1.0 / (1.0 + std::exp(10.0 * (1.3 - double(src[1].at(qx, qy)))));
                const double a = w * src[ch].at(qx, qy);
                for (uint32_t j = 0; j < k.height; ++j)
                    for (uint32_t i = 0; i < k.width; ++i) {
                        const int64_t tx = int64_t(qx) + i - centre.x, ty = int64_t(qy) + j - centre.y;
                        if (tx < 0 || ty < 0 || tx >= size.x || ty >= size.y) continue;
                        expected[tx + ty * size.x] += a * k.at(i, j);
                    }
            }
        const double peak = *std::max_element(expected.begin(), expected.end());
        for (uint32_t y = 0; y < size.y; ++y)
            for (uint32_t x = 0; x < size.x; ++x)
                ASSERT_NEAR(c[ch].at(x, y), expected[x + y * size.x], 2e-6 * peak)
                    << ch << " " << x << " " << y;
    }

    // A second picture reuses the kernel.
    log.clear();
    r.state.computeBloom(c[0], c[1], c[2], nullptr, tone, 2, 1, 2);
    EXPECT_EQ(countLines(log, "Initialize bloom data..."), 0);
    EXPECT_EQ(countLines(log, "Compute bloom..."), 1);
}

TEST(Bloom, BelowTheKneeAddsNothingAndProgressFollowsTheSteps)
{
    Rig r;
    r.bloom()[String("apply")].setString("eachLevel");
    r.bloom()[String("uniform")].setReal(2.0);
    r.state.readAperture(r.scene);
    solvertest::RenderFixture fixture;
    solvertest::RecordingSolver solver(fixture.pass);
    solvertest::RecordingObserver observer;
    solver.subscribe(&observer);

    const uint2 size {20, 20};
    ImageFloat c[3] = {filled(size, 0.1f), filled(size, 0.2f), filled(size, 0.15f)};
    const Reinhard tone = identityTone();
    r.state.computeBloom(c[0], c[1], c[2], &solver, tone, 3, 3, 4);
    // Weight at 0.2: 1 / (1 + e^11) = 1.7e-5 of the light, spread.
    for (int ch = 0; ch < 3; ++ch)
        for (uint32_t i = 0; i < size.x * size.y; ++i)
            ASSERT_NEAR(c[ch].data[i], (ch == 0 ? 0.1f : ch == 1 ? 0.2f : 0.15f), 4e-6f) << ch << " " << i;

    const double fractions[] = {0, 0.25, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    ASSERT_EQ(observer.progress.size(), std::size(fractions));
    for (size_t i = 0; i < std::size(fractions); ++i) {
        EXPECT_NEAR(observer.progress[i].progress(), fractions[i], 1e-6) << i;
        EXPECT_EQ(std::string(observer.progress[i].info().c_str()), "Post-process 3/4");
    }
    solver.unsubscribe(&observer);
}

TEST(Bloom, AFailedKernelIsRememberedUntilTheFlagsAreCleared)
{
    Rig r;
    r.state.readAperture(r.scene);
    ImageFloat c[3] = {filled({4, 4}, 50.0f), filled({4, 4}, 50.0f), filled({4, 4}, 50.0f)};
    r.state.bloomInitDone = true; // as after a failed build
    r.state.bloomInitOk = false;
    const Reinhard tone = identityTone();
    LogCapture log;
    r.state.computeBloom(c[0], c[1], c[2], nullptr, tone, 1, 1, 1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(c[1].at(2, 2), 50.0f);
}

// ---- Sensor dirt ----------------------------------------------------------------------------

TEST(SensorDirt, BlurFollowsTheFNumberAndTheMapIsResampledOnce)
{
    Rig r;
    r.optics(1920, 1080, 36, 24, 50, 8);
    r.state.readAperture(r.scene);
    const SensorDirtBlur blur = sensorDirtBlur(r.state);
    EXPECT_NEAR(blur.extent, 13.3333f, 1e-3f); // vertically 11.25
    EXPECT_NEAR(blur.sigma, 4.4444f, 1e-3f);
    EXPECT_EQ(blur.side, 14.0f);

    // A uniform map stays uniform through blur and resampling to three times the resolution.
    r.optics(40, 30, 36, 24, 50, 8);
    r.state.sensorDirtMap = filled({16, 12}, 0.5f);
    EXPECT_TRUE(r.state.initSensorDirt());
    EXPECT_EQ(r.state.sensorDirtMap.width, 120u);
    EXPECT_EQ(r.state.sensorDirtMap.height, 90u);
    ImageFloat c[3] = {filled({40, 30}, 2.0f), filled({40, 30}, 4.0f), filled({40, 30}, 6.0f)};
    r.state.computeSensorDirt(c[0], c[1], c[2]);
    EXPECT_NEAR(c[0].at(3, 3), 1.0f, 1e-5f);
    EXPECT_NEAR(c[2].at(39, 29), 3.0f, 1e-5f);
    EXPECT_EQ(r.state.sensorDirtMap.width, 120u); // prepared once only

    r.state.releaseSensorDirt();
    EXPECT_TRUE(r.state.sensorDirtMap.isEmpty());
    EXPECT_EQ(r.state.sensorDirtMap.width, 0u);
}

TEST(SensorDirt, AnEmptyMapLogsAndChangesNothing)
{
    Rig r;
    r.state.readAperture(r.scene);
    ImageFloat c[3] = {filled({5, 5}, 1.0f), filled({5, 5}, 2.0f), filled({5, 5}, 3.0f)};
    LogCapture log;
    r.state.computeSensorDirt(c[0], c[1], c[2]);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Initialize sensor dirt data...");
    EXPECT_EQ(lines[2], "Compute sensor dirt... ");
    EXPECT_EQ(c[0].at(4, 4), 1.0f);
    EXPECT_EQ(c[2].at(0, 0), 3.0f);
}

// ---- Diffraction ----------------------------------------------------------------------------

TEST(Diffraction, OpticsMapSizeAndApertureBox)
{
    struct Case {
        double fStop, w, h;
        float radius, ratio, halfExtent;
        unsigned mapSize, kernel, lo, hi;
    };
    const Case cases[] = {
        {5.6, 1920, 1080, 3.75f, 0.55433f, 4.15744f, 8192, 3840, 400, 7791},
        {22, 500, 500, 0.95455f, 2.17771f, 2.07872f, 4096, 1000, 1106, 2989},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fStop);
        Rig r;
        r.optics(c.w, c.h, 30, 30, 42, c.fStop);
        r.state.readAperture(r.scene);
        const DiffractionOptics o = diffractionOptics(r.state);
        ASSERT_TRUE(o.valid);
        EXPECT_NEAR(o.radius, c.radius, 1e-5f);
        EXPECT_NEAR(o.ratio, c.ratio, 1e-5f);
        EXPECT_NEAR(o.halfExtent, c.halfExtent, 1e-5f);
        EXPECT_EQ(o.mapSize, c.mapSize);
        EXPECT_EQ(o.kernelSize, c.kernel);
        const uint2 box = apertureBox(o.mapSize, o.radius, 2.0f * o.halfExtent);
        EXPECT_EQ(box.x, c.lo);
        EXPECT_EQ(box.y, c.hi);
    }
    Rig r; // no focal length: no diffraction
    r.optics(100, 100, 30, 30, 0, 5.6);
    r.step()[String("focalLen")].setReal(0.0);
    EXPECT_FALSE(diffractionOptics(r.state).valid);
}

TEST(Diffraction, HaltonPointsInFixedPoint)
{
    EXPECT_EQ(radicalInverseFixed(0, 2), 0.0);
    EXPECT_NEAR(radicalInverseFixed(1, 2), 0.5, 1e-9);
    EXPECT_NEAR(radicalInverseFixed(3, 2), 0.75, 1e-9);
    EXPECT_NEAR(radicalInverseFixed(1, 3), 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(radicalInverseFixed(5, 3), 2.0 / 3.0 + 1.0 / 9.0, 1e-9);
}

TEST(Diffraction, ApertureMapsHaveTheirAnalyticAreas)
{
    // Map of 512 pixels over 2.5 mm, aperture radius 1 mm: the map's sum times the pixel area is
    // the open area.
    constexpr unsigned kMap = 512;
    constexpr float kExtent = 2.5f, kRadius = 1.0f;
    const double pixelArea = double(kExtent / kMap) * double(kExtent / kMap);
    struct Case {
        char const* what;
        char const* shape;
        unsigned blades;
        double area;
    };
    const double hexagon = 1.5 * std::sqrt(3.0); // circumradius 1
    const Case cases[] = {
        {"circle", "circular", 0, std::numbers::pi},
        {"hexagon", "straight", 6, hexagon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.aperture()[String("shape")].setString(c.shape);
        r.aperture()[String("blades")].setUInt(c.blades);
        r.aperture()[String("rotation")].setReal(0.0);
        r.optics(100, 100, 30, 30, 2, 1); // blade radius 1 mm
        r.state.readAperture(r.scene);
        ImageFloat maps[3];
        const unsigned threads[3] = {0, 1, 5};
        for (int t = 0; t < 3; ++t) {
            r.state.buildApertureMap(maps[t], ImageFloat(), kMap, threads[t], 1.0f, kRadius, kExtent);
            ASSERT_EQ(maps[t].width, kMap);
            EXPECT_NEAR(maps[t].sumPrecise() * pixelArea, c.area, 0.005 * c.area) << threads[t];
        }
        // The bands split columns only: every thread count gives the same map.
        for (uint32_t i = 0; i < kMap * kMap; ++i) {
            ASSERT_EQ(maps[0].data[i], maps[1].data[i]) << i;
            ASSERT_EQ(maps[2].data[i], maps[1].data[i]) << i;
        }
        EXPECT_NEAR(maps[1].at(kMap / 2, kMap / 2), 1.0f, 1e-6f);
        EXPECT_EQ(maps[1].at(5, 5), 0.0f);
    }
}

TEST(Diffraction, NoBladesOpenTheWholeBox)
{
    Rig r;
    r.aperture()[String("shape")].setString("straight");
    r.aperture()[String("blades")].setUInt(0ul);
    r.state.readAperture(r.scene);
    ASSERT_EQ(r.state.aperturePolygon.size, 0u);
    ImageFloat map;
    r.state.buildApertureMap(map, ImageFloat(), 256, 3, 0.5f, 1.0f, 4.0f);
    const uint2 box = apertureBox(256, 1.0f, 4.0f);
    EXPECT_EQ(box.x, 63u);  // 256 x (2 - 1) / 4 - 1
    EXPECT_EQ(box.y, 193u); // 256 x (2 + 1) / 4 + 1
    // Columns lo to hi - 1 and rows lo to hi at 0.5, spread by the blur only.
    const double open = 0.5 * double(box.y - box.x) * double(box.y - box.x + 1);
    EXPECT_NEAR(map.sumPrecise(), open, 1e-3 * open);
    EXPECT_NEAR(map.at(128, 128), 0.5f, 1e-6f);
    EXPECT_EQ(map.at(10, 128), 0.0f);
}

TEST(Diffraction, GratingMapFromTheFilterBuffer)
{
    Rig r;
    r.state.readAperture(r.scene);
    EXPECT_TRUE(r.state.readGratingFilter()); // no grating: rotation 0, map untouched
    EXPECT_EQ(r.state.gratingRotation, 0.0f);
    EXPECT_TRUE(r.state.gratingMap.isEmpty());

    hv::didod_sdk::Node grating = r.addFilter("gratingFilter");
    grating[String("resolution")].setUInt(1024ul);
    grating[String("rotation")].setReal(30.0);
    grating[String("type")].setString("parallel");
    ASSERT_TRUE(grating.nodePrep()); // as the scene update prepares it for a render
    ASSERT_TRUE(r.state.readGratingFilter());
    EXPECT_NEAR(r.state.gratingRotation, float(std::numbers::pi / 6), 1e-7f);
    ASSERT_EQ(r.state.gratingMap.width, 1024u);
    ASSERT_EQ(r.state.gratingMap.height, 1024u);

    // The same buffer read here: each pixel is the mean of its three bytes over 255.
    hv::didod_sdk::Output out = grating.output(String("outBuffer"));
    EvalCtx ctx;
    makeOutputEvalCtx(ctx, out);
    const hv::BufRef buffer = out.asBuffer(&ctx);
    ASSERT_EQ(buffer.count, 1024ul * 1024ul);
    double white = 0, black = 0;
    for (uint32_t y = 0; y < 1024; y += 7)
        for (uint32_t x = 0; x < 1024; x += 3) {
            const auto* b = static_cast<uint8_t const*>(buffer.at(uint64_t(y) * 1024 + x));
            const double expected = (double(b[0]) + b[1] + b[2]) / 765.0;
            ASSERT_NEAR(r.state.gratingMap.at(x, y), expected, 1e-6) << x << " " << y;
            white += expected == 1.0;
            black += expected == 0.0;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(black, 0);
}

TEST(Diffraction, AnUnusableGratingBufferKeepsThePreviousMap)
{
    Rig r;
    // A grating kind of a plug-in library without an evaluation: its buffer is empty.
    ASSERT_TRUE(r.scene.parseDefs(String(R"({
        "libInfo": { "name": "lens test kinds", "prefix": "l", "version": "1.0.0.0", "sdkVersion": "26.4.0.0" },
        "lGrating": { "bases": ["gratingFilter"] }
    })")));
    r.state.readAperture(r.scene);
    r.state.gratingMap = filled({8, 8}, 0.25f);
    r.addFilter("lGrating")[String("rotation")].setReal(90.0);
    EXPECT_FALSE(r.state.readGratingFilter());
    EXPECT_NEAR(r.state.gratingRotation, float(std::numbers::pi / 2), 1e-7f);
    ASSERT_EQ(r.state.gratingMap.width, 8u);
    EXPECT_EQ(r.state.gratingMap.at(3, 3), 0.25f);
}

TEST(Diffraction, CurvedBladesWarnAndLeaveTheImages)
{
    Rig r;
    r.aperture()[String("shape")].setString("curved");
    r.aperture()[String("diffraction")].setString("atEnd");
    r.state.readAperture(r.scene);
    ImageFloat c[3] = {filled({8, 8}, 1.0f), filled({8, 8}, 2.0f), filled({8, 8}, 3.0f)};
    LogCapture log;
    r.state.computeDiffraction(c[0], c[1], c[2], nullptr, 2, 1, 1);
    EXPECT_EQ(log.lines(),
        std::vector<std::string> {"Curved-blade aperture does not currently support diffraction."});
    EXPECT_EQ(c[1].at(4, 4), 2.0f);
}

TEST(Diffraction, APointSourceGivesThreeCentredKernels)
{
    Rig r;
    r.optics(32, 32, 30, 30, 42, 22); // map of 4096, kernels of 64
    r.aperture()[String("diffraction")].setString("atEnd");
    r.state.readAperture(r.scene);
    ImageFloat c[3] = {filled({32, 32}, 0.0f), filled({32, 32}, 0.0f), filled({32, 32}, 0.0f)};
    for (ImageFloat& img : c) img.at(16, 16) = 1.0f;
    r.state.computeDiffraction(c[0], c[1], c[2], nullptr, 4, 1, 1);
    ASSERT_TRUE(r.state.diffractionInitOk);
    for (int ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE(ch);
        const ImageFloat& k = r.state.diffractionKernels.slots[ch].kernel;
        EXPECT_EQ(k.size(), r.state.diffractionKernels.slots[0].kernel.size());
        // The picture of the point is the kernel, symmetric about pixel 15.5 (an even kernel is
        // symmetric half a pixel before its centre), its peak there, its energy at most the point's.
        float peak = 0.0f;
        uint2 at {0, 0};
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                if (c[ch].at(x, y) > peak) {
                    peak = c[ch].at(x, y);
                    at = {x, y};
                }
        EXPECT_TRUE(at.x == 15 || at.x == 16) << at.x;
        EXPECT_TRUE(at.y == 15 || at.y == 16) << at.y;
        for (uint32_t d = 0; d < 15; ++d) {
            EXPECT_NEAR(c[ch].at(16 + d, 16), c[ch].at(15 - d, 16), 1e-4f * peak) << d;
            EXPECT_NEAR(c[ch].at(16, 16 + d), c[ch].at(16, 15 - d), 1e-4f * peak) << d;
        }
        const double sum = c[ch].sumPrecise();
        EXPECT_GT(sum, 0.5);
        EXPECT_LT(sum, 1.0 + 1e-4);
    }
}

} // namespace
