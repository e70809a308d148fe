// Production pictures of the legacy render image: tiles, tone mapping of the cells, the reducing
// pass against a direct per-pixel reference, denoising of tiles with empty pixels, stop requests,
// progress and the display picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/didod_core/LensRig.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/SolverTestKit.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/lens/FireflyFactor.h"
#include "didod/core/qsi/Production.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/qsi/ThreadOld.h"
#include "didod/core/tonemap/Tonemapping.h"

namespace {

using namespace hv::didod;

Reinhard identityTone()
{
    Reinhard r;
    r.exposure = 1.0f;
    r.burn = 1.0f;
    return r;
}

// Pixel (x, y) gets n samples of colour sum c, its four cells the given shares of c's total.
void deposit(QsiOld& q, uint32_t x, uint32_t y, float3 c, uint32_t n, float const (&share)[4])
{
    q.colourSum(x, y) = c;
    q.sampleCounts(x, y) = n;
    const float s = c.x + c.y + c.z;
    for (uint32_t d = 0; d < 4; ++d) q.cellSum(2 * x + (d & 1), 2 * y + (d >> 1)) = s * share[d];
}

constexpr float kEven[4] = {0.25f, 0.25f, 0.25f, 0.25f};

void fillUniform(QsiOld& q, float3 c, uint32_t n)
{
    for (uint32_t y = 0; y < q.resolution.y; ++y)
        for (uint32_t x = 0; x < q.resolution.x; ++x) deposit(q, x, y, c, n, kEven);
}

float3 clampedRgb(float3 xyz)
{
    const float3 v = xyzToLinearSrgb(xyz);
    const auto c = [](float a) { return std::min(std::max(a, 0.0f), 1.0f); };
    return {c(v.x), c(v.y), c(v.z)};
}

TEST(ProductionTiles, TilesAndMargins)
{
    struct Case {
        uint2 res;
        uint32_t tilesX, tilesY, tileW, tileH;
        uint32_t i, j;
        uint2 innerStart, innerEnd, start, end;
    };
    const Case cases[] = {
        {{1920, 1080}, 2, 2, 960, 540, 0, 0, {0, 0}, {960, 540}, {0, 0}, {992, 572}},
        {{1920, 1080}, 2, 2, 960, 540, 1, 1, {960, 540}, {1920, 1080}, {928, 508}, {1920, 1080}},
        {{960, 540}, 1, 1, 960, 540, 0, 0, {0, 0}, {960, 540}, {0, 0}, {960, 540}},
        {{961, 100}, 2, 1, 481, 100, 0, 0, {0, 0}, {481, 100}, {0, 0}, {513, 100}},
        {{961, 100}, 2, 1, 481, 100, 1, 0, {481, 0}, {961, 100}, {449, 0}, {961, 100}},
        {{3000, 1700}, 4, 4, 750, 425, 1, 2, {750, 850}, {1500, 1275}, {718, 818}, {1532, 1307}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.res.x << " x " << c.res.y << " tile " << c.i << ", " << c.j);
        const ProductionTiling t = productionTiling(c.res);
        EXPECT_EQ(t.tilesX, c.tilesX);
        EXPECT_EQ(t.tilesY, c.tilesY);
        EXPECT_EQ(t.tileW, c.tileW);
        EXPECT_EQ(t.tileH, c.tileH);
        const ProductionTile tile = productionTile(c.res, t, c.i, c.j);
        EXPECT_EQ(tile.innerStart, c.innerStart);
        EXPECT_EQ(tile.innerEnd, c.innerEnd);
        EXPECT_EQ(tile.start, c.start);
        EXPECT_EQ(tile.end, c.end);
        EXPECT_LE(2 * (tile.end.x - tile.start.x), kWorkImageWidth);
        EXPECT_LE(2 * (tile.end.y - tile.start.y), kWorkImageHeight);
    }
}

TEST(Production, ACellTakesItsPixelsChromaticityAndItsOwnIntensity)
{
    QsiOld q;
    ASSERT_TRUE(q.create({6, 4}, nullptr, 50.0f));
    const float3 c {3.0f, 2.0f, 1.0f};
    const float share[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    deposit(q, 2, 1, c, 8, share);
    deposit(q, 3, 1, {0, 0, 0}, 5, kEven); // no light
    deposit(q, 4, 1, c, 0, kEven);         // no samples
    ThreadImageRegionOld region;
    region.x0 = 2;
    region.x1 = 5;
    region.y0 = 1;
    region.y1 = 2;
    const Reinhard tone = identityTone();
    const float e = 0.5f;
    q.tonemapRegion(region, tone, e, {1, 0}, QsiOld::TonemapDirect);
    // k L (X, Y, Z) with k = 4 e / (n S) and L = share x S: the pixel's colour times 4 e share / n.
    for (uint32_t d = 0; d < 4; ++d) {
        const float3 expected = xyzToLinearSrgb(c * (4.0f * e * share[d] / 8.0f));
        const float3 got = q.workImages[2](2 + (d & 1), 2 + (d >> 1));
        EXPECT_NEAR(got.x, std::max(expected.x, 0.0f), 1e-6f) << d;
        EXPECT_NEAR(got.y, std::max(expected.y, 0.0f), 1e-6f) << d;
        EXPECT_NEAR(got.z, std::max(expected.z, 0.0f), 1e-6f) << d;
        for (uint32_t px : {4u, 6u})
            EXPECT_EQ(q.workImages[2](px + (d & 1), 2 + (d >> 1)), (float3 {0, 0, 0}));
    }

    // Split: unclamped highlights and clamped copies; clamped mode: clamped colours.
    deposit(q, 2, 1, c * 40.0f, 1, share);
    q.tonemapRegion(region, tone, e, {1, 0}, QsiOld::TonemapSplit);
    q.tonemapRegion(region, tone, e, {1, 0}, QsiOld::TonemapClamped);
    const float3 big = xyzToLinearSrgb(c * 40.0f * (4.0f * e * share[3]));
    EXPECT_NEAR(q.workImages[0](3, 3).x, big.x, 1e-4f * big.x);
    EXPECT_EQ(q.workImages[1](3, 3).x, 1.0f);
    EXPECT_EQ(q.workImages[2](3, 3).x, 1.0f);
}

TEST(Production, LensImagesGetTheLightOfPixelsOrCells)
{
    for (bool diffraction : {false, true}) {
        SCOPED_TRACE(diffraction);
        lenstest::Rig rig;
        rig.aperture()[hv::String("diffraction")].setString(diffraction ? "atEnd" : "never");
        rig.bloom()[hv::String("apply")].setString("atEnd");
        rig.bloom()[hv::String("uniform")].setReal(1.0);
        QsiOld q;
        q.camera.readAperture(rig.scene);
        ASSERT_TRUE(q.create({4, 3}, nullptr, 50.0f));
        ASSERT_EQ(q.lensImages[1].width, diffraction ? 8u : 4u);
        const float share[4] = {0.4f, 0.3f, 0.2f, 0.1f};
        deposit(q, 1, 2, {2.0f, 4.0f, 6.0f}, 4, share);
        q.lensImages[0].fill(9.0f);
        ThreadImageRegionOld region;
        region.x0 = 0;
        region.x1 = 4;
        region.y0 = 0;
        region.y1 = 3;
        q.fillLensImagesRegion(region, 2.0f);
        // k = 4 e / (n S) = 8 / (4 x 12); a cell holds k L (X, Y, Z), a pixel the mean of its cells.
        const float k = 8.0f / 48.0f;
        if (diffraction) {
            EXPECT_NEAR(q.lensImages[1].at(3, 4), k * 12.0f * 0.3f * 4.0f, 1e-5f);
            EXPECT_NEAR(q.lensImages[2].at(2, 5), k * 12.0f * 0.2f * 6.0f, 1e-5f);
            EXPECT_EQ(q.lensImages[0].at(0, 0), 0.0f);
        } else {
            EXPECT_NEAR(q.lensImages[1].at(1, 2), k * 3.0f * 4.0f, 1e-5f);
            EXPECT_EQ(q.lensImages[0].at(3, 0), 0.0f); // dark pixels are cleared
        }
    }
}

// The picture from `from` on against a direct per-pixel sum with edge-clamped cell indices.
template <class Cell>
void checkAgainstReference(QsiOld const& q, uint2 res, uint2 from, Cell const& cell)
{
    double weightSum = 0;
    for (float w : q.sharpnessFilter) weightSum += w;
    EXPECT_NEAR(weightSum, 1.0, 1e-6);
    for (uint32_t y = from.y; y < res.y; ++y)
        for (uint32_t x = from.x; x < res.x; ++x) {
            float3 win[4][4];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    const float3 v = cell(int64_t(2 * x) - 1 + c, int64_t(2 * y) - 1 + r);
                    win[r][c] = {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)};
                }
            const auto mean = [&](int r, int c) { return (win[r][c].x + win[r][c].y + win[r][c].z) / 3.0f; };
            const float around[8] = {mean(0, 0), mean(0, 1), mean(0, 2), mean(1, 0), mean(1, 2), mean(2, 0),
                mean(2, 1), mean(2, 2)};
            const float f = fireflyFactor(around, mean(1, 1));
            double ex = 0, ey = 0, ez = 0;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    const double w = double(q.sharpnessFilter[4 * r + c]) * (r == 1 && c == 1 ? f : 1.0f);
                    ex += w * win[r][c].x;
                    ey += w * win[r][c].y;
                    ez += w * win[r][c].z;
                }
            const float3 got = q.picture(x, y);
            ASSERT_NEAR(got.x, ex, 1e-5) << x << " " << y;
            ASSERT_NEAR(got.y, ey, 1e-5) << x << " " << y;
            ASSERT_NEAR(got.z, ez, 1e-5) << x << " " << y;
        }
}

// The reduction against a direct per-pixel sum with edge-clamped cell indices.
TEST(Production, ReductionMatchesADirectSumWithRepeatedEdges)
{
    QsiOld q;
    const uint2 res {16, 10};
    ASSERT_TRUE(q.create(res, nullptr, 35.0f));
    // Cells of the image; the tile holds those from (2 ox, 2 oy) on.
    std::vector<float3> cells(size_t(4) * res.x * res.y);
    uint32_t s = 99;
    for (float3& c : cells) {
        auto next = [&] {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) * (1.5f / 16777216.0f); // some above 1
        };
        c = {next(), next(), next()};
    }
    cells[(2 * 8 + 1) + (2 * 6) * 2 * res.x] = {40, 40, 40}; // a firefly
    const auto cell = [&](int64_t cx, int64_t cy) {
        cx = std::clamp<int64_t>(cx, 0, 2 * res.x - 1);
        cy = std::clamp<int64_t>(cy, 0, 2 * res.y - 1);
        return cells[size_t(cx + cy * 2 * res.x)];
    };
    struct Pass {
        uint2 origin;
        std::vector<std::pair<uint2, uint2>> regions;
    };
    // A tile at the image's corner with regions over its edges, and one with margins whose regions
    // cover the inner area [5, 16) x [4, 10).
    const Pass passes[] = {
        {{0, 0}, {{{0, 0}, {4, 3}}, {{4, 0}, {16, 3}}, {{0, 3}, {16, 10}}}},
        {{3, 2}, {{{5, 4}, {9, 7}}, {{9, 4}, {16, 7}}, {{5, 7}, {16, 10}}}},
    };
    for (const Pass& pass : passes) {
        const uint2 o = pass.origin;
        for (uint32_t v = 0; v < 2 * (res.y - o.y); ++v)
            for (uint32_t u = 0; u < 2 * (res.x - o.x); ++u)
                q.workImages[2](u, v) = cell(2 * o.x + u, 2 * o.y + v);
        q.picture.fill({-1, -1, -1});
        for (const auto& [from, to] : pass.regions) q.reduceRegion(q.sharpnessFilter, o, from, to);
        checkAgainstReference(q, res, pass.origin.x == 0 ? uint2 {0, 0} : uint2 {5, 4}, cell);
    }
}

TEST(Production, AUniformPictureStaysUniform)
{
    for (bool lensEffects : {false, true}) {
        SCOPED_TRACE(lensEffects);
        QsiOld q;
        const uint2 res {1000, 600}; // 2 x 2 tiles
        ASSERT_TRUE(q.create(res, nullptr, 50.0f));
        q.exposure = 0.8f;
        const float3 c {0.3f, 0.35f, 0.4f};
        fillUniform(q, c, 3);
        const Reinhard tone = identityTone();
        ASSERT_TRUE(q.generateProduction(false, hv::String("sRGB"), tone, lensEffects, false));
        // Every cell is e c / n; the filter sums to 1 and nothing is a firefly.
        const float3 expected = clampedRgb(c * (0.8f / 3.0f));
        double worst = 0;
        for (uint32_t y = 0; y < res.y; ++y)
            for (uint32_t x = 0; x < res.x; ++x) {
                const float3 p = q.picture(x, y);
                worst = std::max({worst, double(std::fabs(p.x - expected.x)),
                    double(std::fabs(p.y - expected.y)), double(std::fabs(p.z - expected.z))});
            }
        EXPECT_LT(worst, 2e-6);
        // Without the display transform the display shows the linear picture: 256 v on average.
        double mean = 0;
        for (uint64_t i = 0; i < q.display.elementCount(); ++i) mean += q.display.data[i].g;
        mean /= double(q.display.elementCount());
        EXPECT_NEAR(mean, 255.99985 * expected.y, 0.05);
    }
}

TEST(Production, TilesWithEmptyPixelsDenoiseToFiniteValues)
{
    QsiOld q;
    const uint2 res {40, 30};
    ASSERT_TRUE(q.create(res, nullptr, 50.0f));
    q.albedoSum.allocate({80, 60});
    q.normalSum.allocate({80, 60});
    for (uint32_t y = 0; y < res.y; ++y)
        for (uint32_t x = 0; x < res.x; ++x) {
            const bool empty = (x + 3 * y) % 7 == 0;
            const float noise = float((x * 7919 + y * 104729) % 97) / 97.0f;
            deposit(q, x, y, empty ? float3 {0, 0, 0} : float3 {0.2f + 0.2f * noise, 0.3f, 0.1f},
                empty ? 0 : 4, kEven);
            for (uint32_t d = 0; d < 4; ++d) {
                const uint32_t cx = 2 * x + (d & 1), cy = 2 * y + (d >> 1);
                // The sums of empty pixels are 0: divided by their 0 samples they would be NaN.
                const float n = empty ? 0.0f : 4.0f;
                q.albedoSum(cx, cy) = half3(float3 {0.5f * n, 0.5f * n, 0.5f * n});
                q.normalSum(cx, cy) = half4(float4 {0.0f, 0.0f, n, 0.0f});
            }
        }
    const Reinhard tone = identityTone();
    LogCapture log;
    ASSERT_TRUE(q.generateProduction(false, hv::String("sRGB"), tone, false, true));
    for (const std::string& l : log.lines()) EXPECT_EQ(l.find("Denoiser failed."), std::string::npos) << l;
    for (uint64_t i = 0; i < q.picture.elementCount(); ++i) {
        const float3 p = q.picture.data[i];
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    }
}

TEST(Production, AStopRequestAnswersFalseAndKeepsTheDisplay)
{
    solvertest::RenderFixture fixture;
    solvertest::RecordingSolver solver(fixture.pass);
    QsiOld q;
    ASSERT_TRUE(q.create({64, 48}, &solver, 50.0f));
    fillUniform(q, {0.3f, 0.3f, 0.3f}, 2);
    q.display.fill({7, 8, 9, 10});
    solver.stopRequested = true;
    const Reinhard tone = identityTone();
    EXPECT_FALSE(q.generateProduction(false, hv::String("sRGB"), tone, true, false));
    for (uint64_t i = 0; i < q.display.elementCount(); ++i) ASSERT_EQ(q.display.data[i].r, 7) << i;
}

TEST(Production, ProgressOfTilesAndLensSteps)
{
    lenstest::Rig rig;
    rig.optics(1000, 600, 30, 30, 42, 5.6);
    rig.bloom()[hv::String("apply")].setString("atEnd");
    rig.bloom()[hv::String("uniform")].setReal(0.5);
    solvertest::RenderFixture fixture;
    solvertest::RecordingSolver solver(fixture.pass);
    solvertest::RecordingObserver observer;
    solver.subscribe(&observer);
    QsiOld q;
    q.camera.readAperture(rig.scene);
    ASSERT_TRUE(q.create({1000, 600}, &solver, 50.0f));
    fillUniform(q, {0.3f, 0.3f, 0.3f}, 1);
    const Reinhard tone = identityTone();
    EXPECT_EQ(q.generationMode(true), 3u);
    ASSERT_TRUE(q.generateProduction(false, hv::String("sRGB"), tone, true, false));
    // Bloom without denoising: 2 steps; the tiles report step 0, bloom step 1.
    std::vector<std::string> infos;
    std::vector<double> tiles;
    for (const auto& p : observer.progress) {
        infos.emplace_back(p.info().c_str());
        if (infos.back() == "Post-process 0/2") tiles.push_back(p.progress());
    }
    EXPECT_EQ(tiles, (std::vector<double> {0.0, 0.25, 0.5, 0.75}));
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Post-process 1/2"), 9);
    solver.unsubscribe(&observer);

    // Without lens effects nothing is reported.
    solvertest::RecordingObserver quiet;
    solver.subscribe(&quiet);
    ASSERT_TRUE(q.generateProduction(false, hv::String("sRGB"), tone, false, false));
    EXPECT_TRUE(quiet.progress.empty());
    solver.unsubscribe(&quiet);
}

// The processor query: a 0 is asked again once, and a count that stays 0 runs as one worker.
std::vector<int> g_answers;
size_t g_asked = 0;
int answer() { return g_asked < g_answers.size() ? g_answers[g_asked++] : 0; }

struct ProcessorQuery {
    explicit ProcessorQuery(std::vector<int> answers)
    {
        g_answers = std::move(answers);
        g_asked = 0;
        detail::t_processorQuery = answer;
    }
    ~ProcessorQuery() { detail::t_processorQuery = nullptr; }
};

TEST(Production, ProcessorCountsOfZeroRunAsOne)
{
    struct Case {
        std::vector<int> answers;
        uint32_t count;
        size_t asked;
    };
    for (const Case& c :
        {Case {{5}, 5, 1}, Case {{0, 3}, 3, 2}, Case {{0, 0, 7}, 1, 2}, Case {{-1, -1}, 1, 2}}) {
        const ProcessorQuery query(c.answers);
        EXPECT_EQ(legacyProcessorCount(), c.count) << c.answers[0];
        EXPECT_EQ(g_asked, c.asked) << c.answers[0];
    }

    // Production with bloom on a picture with one bright pixel (the lens stage, the tiles and the
    // reduction all take the count): a count of 0 gives the pictures of one worker, bit for bit.
    lenstest::Rig rig;
    rig.optics(200, 150, 30, 22.5, 42, 5.6);
    rig.bloom()[hv::String("apply")].setString("atEnd");
    rig.bloom()[hv::String("uniform")].setReal(0.5);
    const Reinhard tone = identityTone();
    auto produce = [&](std::vector<int> answers, QsiOld& q) {
        q.camera.readAperture(rig.scene);
        ASSERT_TRUE(q.create({200, 150}, nullptr, 50.0f));
        fillUniform(q, {0.05f, 0.05f, 0.05f}, 2);
        deposit(q, 100, 75, {4000.0f, 4000.0f, 4000.0f}, 2, kEven);
        const ProcessorQuery query(std::move(answers));
        ASSERT_TRUE(q.generateProduction(false, hv::String("sRGB"), tone, true, false));
    };
    QsiOld none, one, plain;
    produce({0, 0}, none);
    produce({1}, one);
    produce({4}, plain);
    uint64_t differ = 0;
    for (uint32_t y = 0; y < 150; ++y)
        for (uint32_t x = 0; x < 200; ++x) {
            const float3 a = none.picture(x, y), b = one.picture(x, y);
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << x << "," << y;
            const float3 c = plain.picture(x, y);
            differ += std::fabs(c.y - b.y) > 1e-4f;
        }
    EXPECT_EQ(differ, 0u); // four workers make the same picture within rounding
    // The bloom spreads the bright pixel's light.
    EXPECT_GT(none.picture(100, 60).y, one.picture(10, 10).y);
}

} // namespace
