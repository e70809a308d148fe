// The render image: buffers and lifecycle, settings, the reconstruction kernel, display images and
// reconstruction, production and interactive pictures, against references written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/ExpectFloat3.h"
#include "didod/core/color/ColorConversion.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/denoise/Denoiser.h"
#include "didod/core/qsi/CellKernel.h"
#include "didod/core/qsi/Dither.h"
#include "didod/core/qsi/LineFilter.h"
#include "didod/core/qsi/ImageNoise.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/qsi/QuickRows.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/tonemap/FalseColor.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "didod_sdk/api/Handles.h"

using namespace hv::didod;
using hv::didod::qsi::EnumTonemappingMode;
using hv::didod::qsi::Qsi;

namespace {

// Identity tone mapping (Reinhard at burn 1).
Reinhard identityTone()
{
    Reinhard r;
    r.exposure = 1.0f;
    r.burn = 1.0f;
    return r;
}

// A tone mapper that returns a fixed linear sRGB value for every colour (for clamping cases) or
// adds it to the colour.
class FixedTone : public Tonemapping {
public:
    float3 rgb {0, 0, 0};
    bool add = false;
    float3 apply(float3 xyz) const override
    {
        float3 const f = linearSrgbToXyz(rgb);
        return add ? float3 {xyz.x + f.x, xyz.y + f.y, xyz.z + f.z} : f;
    }
};

// A render image with hooks of its own.
class HookedQsi : public Qsi {
public:
    int answer = 0; // 0 false, 1 true
    int cellCalls = 0, pixelCalls = 0;
    bool prepareDenoiseAuxCells() override
    {
        ++cellCalls;
        if (answer) fillAux();
        return answer != 0;
    }
    bool prepareDenoiseAuxPixels() override
    {
        ++pixelCalls;
        if (answer) fillAux();
        return answer != 0;
    }
    void fillAux()
    {
        denoiseAlbedo.fill({0.5f, 0.5f, 0.5f});
        denoiseNormal.fill({0.0f, 0.0f, 1.0f});
    }
};

void fillRandom(Vector2d<float3, true>& image, uint32_t seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (uint64_t i = 0; i < image.elementCount(); ++i) image[i] = {d(rng), d(rng), d(rng)};
}

float3 clamp01(float3 v)
{
    auto c = [](float x) { return std::isnan(x) ? 0.0f : std::min(std::max(x, 0.0f), 1.0f); };
    return {c(v.x), c(v.y), c(v.z)};
}

// Mean of the pixel-space Gaussian of sigma over [a, b] (pixels), exactly.
double cellMean(double a, double b, double sigma)
{
    double const s = sigma * std::sqrt(2.0);
    return 0.5 * (std::erf(b / s) - std::erf(a / s)) / (b - a);
}

} // namespace

// ---- Kernel ----------------------------------------------------------------------------------

TEST(QsiKernel, TapsSymmetryAndSumAgainstTheExactCellIntegrals)
{
    struct Case {
        float sharpness;
        float corner, edge, centre; // the published figures of the kernel
    };
    for (Case const& c : {Case {0, 0.0250f, 0.0540f, 0.1170f}, Case {50, 0.0076f, 0.0360f, 0.1705f},
             Case {100, 0.0022f, 0.0214f, 0.2049f}}) {
        float k[16];
        Qsi::buildReconstructionKernel(k, c.sharpness);
        double const s = std::sqrt(c.sharpness * 0.01);
        double const sigma = (1 - s) * 0.55 + s * 0.3;
        // Exact separable reference: the cell of kernel index i spans [0.5 (i - 2), 0.5 (i - 1)] pixels.
        double ref1[4], sum = 0;
        for (int i = 0; i < 4; ++i) ref1[i] = cellMean(0.5 * (i - 2), 0.5 * (i - 1), sigma);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) sum += ref1[r] * ref1[col];
        double total = 0;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                float const tap = k[4 * r + col];
                total += tap;
                EXPECT_NEAR(tap, ref1[r] * ref1[col] / sum, 2e-4) << c.sharpness << " " << r << col;
                EXPECT_EQ(tap, k[4 * (3 - r) + col]);
                EXPECT_EQ(tap, k[4 * r + 3 - col]);
                EXPECT_EQ(tap, k[4 * col + r]);
            }
        EXPECT_NEAR(total, 1.0, 1e-6);
        EXPECT_NEAR(k[0], c.corner, 1e-4) << c.sharpness;
        EXPECT_NEAR(k[1], c.edge, 1e-4) << c.sharpness;
        EXPECT_NEAR(k[5], c.centre, 1e-4) << c.sharpness;
        // The legacy normalisation divides instead: the same kernel within a rounding.
        float legacy[16];
        buildCellKernel(legacy, c.sharpness, KernelNormalisation::DivideBySum);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(legacy[i], k[i], 1e-7f);
    }
}

// ---- Lifecycle -------------------------------------------------------------------------------

TEST(QsiLifecycle, CreateAllocatesByAlphaModeAndStartsFromZero)
{
    struct Case {
        char const* mode;
        bool alpha;
    };
    for (Case const& c : {Case {"embedded", true}, Case {"EMBEDDED", true}, Case {"Separate", true},
             Case {"separate", true}, Case {"", false}, Case {"none", false}, Case {"embeddedx", false}}) {
        Qsi q;
        EXPECT_EQ(q.sharpness, -1.0f);
        ASSERT_TRUE(q.create({5, 3}, hv::String(c.mode), nullptr, nullptr, nullptr)) << c.mode;
        EXPECT_EQ(q.alphaSum.data != nullptr, c.alpha) << c.mode;
        if (c.alpha) {
            EXPECT_EQ(q.alphaSum.dims(), (uint2 {5, 3}));
        }
        EXPECT_EQ(q.albedoSum.dims(), (uint2 {10, 6}));
        EXPECT_EQ(q.normalSum.dims(), (uint2 {10, 6}));
        EXPECT_EQ(q.cellPicture.dims(), (uint2 {10, 6}));
        EXPECT_EQ(q.denoiseAlbedo.dims(), (uint2 {10, 6}));
        EXPECT_EQ(q.denoiseNormal.dims(), (uint2 {10, 6}));
        EXPECT_EQ(q.picture.dims(), (uint2 {5, 3}));
        EXPECT_EQ(q.displayImage.dims(), (uint2 {5, 3}));
        EXPECT_EQ(q.sampleCounts.data, nullptr); // the engine's
        EXPECT_EQ(q.sharpness, 50.0f);
        // The pictures and the display image start black (never stale memory outside a region).
        for (uint64_t i = 0; i < 15; ++i) {
            EXPECT_EQ(q.picture[i].x, 0.0f);
            EXPECT_EQ(q.displayImage[i], (Rgba8 {0, 0, 0, 0}));
        }
        for (uint64_t i = 0; i < 60; ++i) {
            EXPECT_EQ(q.cellPicture[i].z, 0.0f);
            EXPECT_EQ(float(q.albedoSum[i].x), 0.0f);
        }
        q.clear(); // without alphaSum or sampleCounts: nothing to skip but them
    }
}

TEST(QsiLifecycle, ClearReleaseSecondResolutionAndOverflow)
{
    Qsi q;
    q.release(); // on a constructed image: nothing but the mode
    EXPECT_EQ(q.picture.data, nullptr);
    ASSERT_TRUE(q.create({4, 3}, "embedded", nullptr, nullptr, nullptr));
    q.sampleCounts.allocate({4, 3});
    q.sampleCounts.fill(7);
    q.alphaSum.fill(2.0f);
    q.albedoSum.fill(half3(float3 {1, 2, 3}));
    q.normalSum.fill(half3(float3 {1, 0, 0}));
    q.picture.fill({0.25f, 0.5f, 0.75f});
    q.denoiseAlbedo.fill({1, 1, 1});
    q.clear();
    for (uint64_t i = 0; i < 12; ++i) {
        EXPECT_EQ(q.sampleCounts[i], 0u);
        EXPECT_EQ(q.alphaSum[i], 0.0f);
        EXPECT_EQ(q.picture[i].y, 0.5f); // pictures are not accumulators
    }
    for (uint64_t i = 0; i < 48; ++i) {
        EXPECT_EQ(float(q.albedoSum[i].y), 0.0f);
        EXPECT_EQ(float(q.normalSum[i].x), 0.0f);
        EXPECT_EQ(q.denoiseAlbedo[i].x, 1.0f);
    }
    // A second resolution frees the old buffers but sampleCounts, which keeps its size.
    q.sampleCounts.fill(9);
    q.setSharpness(20.0f);
    ASSERT_TRUE(q.create({6, 5}, "separate", nullptr, nullptr, nullptr));
    EXPECT_EQ(q.sampleCounts.dims(), (uint2 {4, 3}));
    EXPECT_EQ(q.picture.dims(), (uint2 {6, 5}));
    EXPECT_EQ(q.sharpness, 50.0f); // rebuilt for 50
    float k50[16];
    Qsi::buildReconstructionKernel(k50, 50.0f);
    EXPECT_EQ(std::memcmp(k50, q.reconstructionKernel, sizeof k50), 0);

    q.release();
    EXPECT_TRUE(q.alphaMode.isEmpty());
    for (bool empty : {q.alphaSum.data == nullptr, q.albedoSum.data == nullptr, q.normalSum.data == nullptr,
             q.cellPicture.data == nullptr, q.denoiseAlbedo.data == nullptr, q.denoiseNormal.data == nullptr,
             q.picture.data == nullptr, q.displayImage.data == nullptr})
        EXPECT_TRUE(empty);
    EXPECT_EQ(q.sampleCounts.dims(), (uint2 {4, 3}));

    // 4 w h beyond 32 bits fails although w h fits; w h beyond 32 bits fails too.
    Qsi big;
    EXPECT_FALSE(big.create({40000, 40000}, "", nullptr, nullptr, nullptr));
    EXPECT_FALSE(big.create({70000, 70000}, "", nullptr, nullptr, nullptr));
    EXPECT_EQ(big.albedoSum.data, nullptr);
}

TEST(QsiSettings, NoiseGrainAndSharpnessSetters)
{
    struct NoiseCase {
        bool enabled;
        char const* type;
        float weight, chroma;
        uint32_t mode;
        float gaussian, poisson, storedChroma;
    };
    // Start from strengths 9 / 8 / chromaticity 7 to see what each call keeps.
    for (NoiseCase const& c : {NoiseCase {true, "gaussian", 0.0f, 0.5f, 0, 9, 8, 7},
             NoiseCase {false, "gaussian", 4.0f, 0.5f, 0, 9, 8, 7},
             NoiseCase {true, "gaussian", 16.0f, 0.25f, 1, 1, 8, 0.25f},
             NoiseCase {true, "poisson", 16.0f, 0.5f, 2, 9, 3, 0.5f},
             NoiseCase {true, "Gaussian", 4.0f, 0.5f, 0, 9, 8, 0.5f},
             NoiseCase {true, "other", 4.0f, 0.3f, 0, 9, 8, 0.3f}}) {
        Qsi q;
        q.noiseSettings = {9, 8, 7, 1};
        q.setImageNoise(c.enabled, hv::String(c.type), c.weight, c.chroma);
        EXPECT_EQ(q.noiseSettings.mode, c.mode) << c.type << " " << c.weight;
        EXPECT_EQ(q.noiseSettings.gaussianStrength, c.gaussian) << c.type;
        EXPECT_EQ(q.noiseSettings.poissonStrength, c.poisson) << c.type;
        EXPECT_EQ(q.noiseSettings.chromaticity, c.storedChroma) << c.type;
    }
    Qsi q;
    EXPECT_EQ(q.grainParams.x, 0.025f);
    q.setFilmGrain(true, 0.5f, 0.2f, 0.7f);
    EXPECT_EQ(q.grainParams.x, 0.5f);
    q.setFilmGrain(false, 3.0f, 4.0f, 5.0f);
    EXPECT_EQ(q.grainParams.x, 0.0f);
    EXPECT_EQ(q.grainParams.y, 0.2f);
    EXPECT_EQ(q.grainParams.z, 0.7f);

    q.setSharpness(30.0f);
    q.reconstructionKernel[0] = 123.0f; // the same value does not rebuild
    q.setSharpness(30.0f);
    EXPECT_EQ(q.reconstructionKernel[0], 123.0f);
    q.setSharpness(31.0f);
    EXPECT_NE(q.reconstructionKernel[0], 123.0f);
}

TEST(QsiSettings, StartRegionPoolTwiceReplacesTheWorkers)
{
    Qsi q;
    q.startRegionPool(2);
    EXPECT_EQ(q.regionPool.threadCount, 2u);
    q.startRegionPool(3);
    EXPECT_EQ(q.regionPool.threadCount, 3u);
    std::vector<int> hits(50, 0);
    q.regionPool.run({0, 0}, {10, 5}, false, [&](ThreadRegion& w) {
        do {
            hits[w.y * 10 + w.x] += 1;
        } while (w.advance() || w.stealWork());
    });
    for (int h : hits) EXPECT_EQ(h, 1);
}

// ---- Display images --------------------------------------------------------------------------

namespace {

// The band rule written out serially: rows divided as the pool divides them, every band warmed up
// from the two rows above it with a full error image of its own.
std::vector<Rgba8> referenceDither(
    std::vector<float> const& src, uint32_t w, uint32_t h, uint32_t channels, uint32_t workers)
{
    std::vector<Rgba8> out(w * h);
    float const kS = 255.99985f;
    float const wts[3][5]
        = {{0, 0, 0, 0.14583333f, 0.104166664f}, {0.0625f, 0.104166664f, 0.14583333f, 0.104166664f, 0.0625f},
            {0.020833334f, 0.0625f, 0.104166664f, 0.0625f, 0.020833334f}};
    for (uint32_t b = 0; b < std::min(workers, h); ++b) {
        uint32_t y0, y1;
        divideItems(h, workers, b, y0, y1);
        // Error image rows -2 .. h + 1 relative to y0 - 2, columns with two spare each side.
        std::vector<float> err(size_t(h + 6) * (w + 4) * 4, 0.0f);
        auto e = [&](int64_t row, int64_t col, uint32_t c) -> float& {
            return err[(size_t(row + 2) * (w + 4) + size_t(col + 2)) * 4 + c];
        };
        auto spread = [&](int64_t row, int64_t x, float const* v) {
            for (int r = 0; r < 3; ++r)
                for (int d = -2; d <= 2; ++d)
                    for (uint32_t c = 0; c < 4; ++c) e(row + r, x + d, c) += v[c] * wts[r][d + 2];
        };
        int64_t const warm[2] = {int64_t(y0) - 2, int64_t(y0) - 1};
        for (int i = 0; i < 2; ++i) {
            uint32_t const sy = uint32_t(std::max<int64_t>(warm[i], 0));
            for (uint32_t x = 0; x < w; ++x) {
                float v[4] = {0, 0, 0, 0};
                for (uint32_t c = 0; c < channels; ++c) {
                    float const s = src[(sy * w + x) * channels + c];
                    v[c] = s - float(int32_t(255.0f * s) % 256) * 0.003921569f;
                }
                spread(warm[i] - int64_t(y0), x, v);
            }
        }
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                float q[4] = {0, 0, 0, 255}, v[4] = {0, 0, 0, 0};
                for (uint32_t c = 0; c < channels; ++c) {
                    float a = std::fma(src[(y * w + x) * channels + c], kS, e(int64_t(y - y0), x, c));
                    a = a < kS ? a : kS;
                    a = a > 0 ? a : 0;
                    q[c] = std::trunc(a);
                    v[c] = a - q[c];
                }
                spread(int64_t(y - y0), x, v);
                out[y * w + x] = {uint8_t(q[0]), uint8_t(q[1]), uint8_t(q[2]), uint8_t(q[3])};
            }
    }
    return out;
}

} // namespace

TEST(QsiDisplay, DitherMatchesASerialReferenceOfTheBandRule)
{
    uint32_t const w = 23, h = 17;
    for (uint32_t channels : {3u, 4u})
        for (uint32_t workers : {1u, 3u, 5u}) {
            Qsi q;
            q.startRegionPool(workers);
            std::vector<float> src(w * h * channels);
            std::mt19937 rng(channels * 10 + workers);
            std::uniform_real_distribution<float> d(-0.1f, 1.1f);
            for (float& v : src) v = d(rng);
            Vector2d<Rgba8, true> target({w, h});
            if (channels == 3) {
                Vector2d<float3, true> s({w, h});
                std::memcpy(s.data, src.data(), src.size() * 4);
                q.fromImageRgbToRgba8(target, s);
            } else {
                Vector2d<float4, true> s({w, h});
                std::memcpy(s.data, src.data(), src.size() * 4);
                q.fromImageRgbaToRgba8(target, s);
            }
            std::vector<Rgba8> const ref = referenceDither(src, w, h, channels, workers);
            for (uint32_t i = 0; i < w * h; ++i)
                ASSERT_EQ(target[i], ref[i])
                    << channels << " channels, " << workers << " workers, pixel " << i;
        }
}

TEST(QsiDisplay, ConstantHalfSaturationNegativeNanAndAlpha)
{
    Qsi q;
    q.startRegionPool(4);
    ASSERT_TRUE(q.create({128, 96}, "", nullptr, nullptr, nullptr));
    uint8_t on = 0;
    q.outputTransformFlag = &on; // linear display
    q.picture.fill({0.5f, 0.5f, 0.5f});
    q.generateImageRgba8("sRGB", nullptr, true);
    double sum = 0;
    for (uint64_t i = 0; i < q.displayImage.elementCount(); ++i) {
        Rgba8 const p = q.displayImage[i];
        EXPECT_TRUE(p.r == 127 || p.r == 128);
        EXPECT_EQ(p.a, 255);
        sum += p.g;
    }
    // Error diffusion keeps the mean: 0.5 x 255.99985 less what leaves at the edges.
    EXPECT_NEAR(sum / double(q.displayImage.elementCount()), 127.99992, 0.02);

    // Saturation, negative and not-a-number values, one pixel each row.
    Vector2d<float3, true> s({4, 1});
    s[0] = {2.0f, 255.99985f / 255.99985f, -3.0f};
    s[1] = {std::nanf(""), 0.0f, 1.0f};
    s[2] = {-0.5f, -0.5f, -0.5f};
    s[3] = {0.0f, 0.0f, 0.0f};
    Vector2d<Rgba8, true> t({4, 1});
    q.fromImageRgbToRgba8(t, s);
    EXPECT_EQ(t[0], (Rgba8 {255, 255, 0, 255}));
    EXPECT_EQ(t[1].r, 255);
    EXPECT_EQ(t[2], (Rgba8 {0, 0, 0, 255}));
    EXPECT_EQ(t[3], (Rgba8 {0, 0, 0, 255})); // a negative neighbour passes on no error

    // Four channels: alpha 1 gives 255 everywhere, alpha 0.5 dithers around 128.
    for (float alpha : {1.0f, 0.5f}) {
        Vector2d<float4, true> rgba({64, 64});
        rgba.fill({0.25f, 0.5f, 0.75f, alpha});
        Vector2d<Rgba8, true> out({64, 64});
        q.fromImageRgbaToRgba8(out, rgba);
        double a = 0;
        for (uint64_t i = 0; i < out.elementCount(); ++i) {
            a += out[i].a;
            if (alpha == 1.0f) {
                ASSERT_EQ(out[i].a, 255);
            }
        }
        if (alpha < 1.0f) {
            EXPECT_NEAR(a / 4096.0, 127.99992, 0.05);
        }
    }
}

// The display image is made band by band without a converted copy of the picture; it equals the
// picture converted as a whole and then dithered over the same bands. Bands of about 18 rows each
// convert more than one block of rows.
TEST(QsiDisplay, DisplayTransformSwitchAndFailedConversion)
{
    Qsi q;
    q.startRegionPool(3);
    ASSERT_TRUE(q.create({67, 53}, "", nullptr, nullptr, nullptr));
    fillRandom(q.picture, 5, 0.05f, 0.95f);
    uint64_t const n = q.picture.elementCount();
    auto dithered = [&](char const* colourSpace) {
        Vector2d<float3, true> converted(q.picture.dims());
        if (!colourSpace || !hv::didod_sdk::linearToColorSpaceRgb(q.picture, converted, colourSpace))
            std::memcpy(converted.data, q.picture.data, n * sizeof(float3));
        Vector2d<Rgba8, true> out(q.picture.dims());
        q.fromImageRgbToRgba8(out, converted);
        return std::vector<Rgba8>(out.data, out.data + n);
    };
    auto shown = [&] { return std::vector<Rgba8>(q.displayImage.data, q.displayImage.data + n); };
    std::vector<Rgba8> const linear = dithered(nullptr), srgb = dithered("sRGB");
    ASSERT_NE(linear, srgb);

    uint8_t flag = 0;
    q.outputTransformFlag = &flag;
    q.generateImageRgba8("sRGB", nullptr, true); // switch off: linear whatever was asked
    EXPECT_EQ(shown(), linear);
    q.generateImageRgba8("sRGB", nullptr, false); // not applied: the asked space
    EXPECT_EQ(shown(), srgb);
    flag = 1;
    q.generateImageRgba8("sRGB", nullptr, true);
    EXPECT_EQ(shown(), srgb);

    // A failed conversion shows the linear picture, not the last display image; its line is logged
    // once, not once per band or block.
    {
        LogCapture log;
        q.generateImageRgba8("no such colour space", nullptr, true);
        EXPECT_EQ(log.count("Cannot convert"), 1);
    }
    EXPECT_EQ(shown(), linear);
}

TEST(QsiDisplay, ForeignImagesRunOverTheirOwnSize)
{
    Qsi q;
    q.startRegionPool(3);
    ASSERT_TRUE(q.create({4, 4}, "", nullptr, nullptr, nullptr));
    // A source larger than the picture is converted whole.
    Vector2d<float3, true> s({9, 7});
    s.fill({1.5f, 1.5f, 1.5f});
    Vector2d<Rgba8, true> t({9, 7});
    q.fromImageRgbToRgba8(t, s);
    for (uint64_t i = 0; i < t.elementCount(); ++i) EXPECT_EQ(t[i], (Rgba8 {255, 255, 255, 255}));
    // A target of another size is left alone, with one error line.
    Vector2d<Rgba8, true> other({9, 6});
    other.fill({1, 2, 3, 4});
    Vector2d<float4, true> s4({9, 7});
    s4.fill({1, 1, 1, 1});
    LogCapture log;
    q.fromImageRgbToRgba8(other, s);
    q.fromImageRgbaToRgba8(other, s4);
    EXPECT_EQ(log.lines().size(), 2u);
    for (uint64_t i = 0; i < other.elementCount(); ++i) EXPECT_EQ(other[i], (Rgba8 {1, 2, 3, 4}));
}

TEST(QsiDisplay, BandWithoutAWindowIsTruncatedInItsRowsOnly)
{
    uint32_t const w = 6, h = 5;
    std::vector<float> src(w * h * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = float(i % 7) * 0.15f;
    std::vector<Rgba8> target(w * h, Rgba8 {9, 9, 9, 9});
    setDitherWindowFailureForTesting(true);
    {
        LogCapture log;
        ditherBand(target.data(), w, {src.data(), w, 3}, w, 1, 3, {});
        EXPECT_EQ(log.lines().size(), 1u);
    }
    setDitherWindowFailureForTesting(false);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            Rgba8 const p = target[y * w + x];
            if (y < 1 || y >= 3) {
                EXPECT_EQ(p, (Rgba8 {9, 9, 9, 9}));
                continue;
            }
            float const* v = &src[(y * w + x) * 3];
            auto q = [](float f) { return uint8_t(std::min(std::max(f * 255.99985f, 0.0f), 255.99985f)); };
            EXPECT_EQ(p, (Rgba8 {q(v[0]), q(v[1]), q(v[2]), 255}));
        }
}

// ---- Reconstruction --------------------------------------------------------------------------

TEST(QsiReconstruct, AgainstTheDirectSumWithEdgeCellsReplaced)
{
    Qsi q;
    q.startRegionPool(3);
    uint32_t const w = 7, h = 5;
    ASSERT_TRUE(q.create({w, h}, "", nullptr, nullptr, nullptr));
    q.setSharpness(70.0f);
    fillRandom(q.cellPicture, 11, 0.0f, 2.0f);
    struct Area {
        uint2 origin, end;
    };
    for (Area const a : {Area {{0, 0}, {w, h}}, Area {{2, 1}, {6, 4}}, Area {{3, 2}, {4, 3}}})
        for (bool clamp : {false, true}) {
            q.picture.fill({-7, -7, -7});
            q.reconstructPicture({0, 0}, a.origin, a.end, a.origin, a.end, clamp);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    bool const inside = x >= a.origin.x && x < a.end.x && y >= a.origin.y && y < a.end.y;
                    if (!inside) {
                        EXPECT_EQ(q.picture(x, y).x, -7.0f);
                        continue;
                    }
                    double sum[3] = {0, 0, 0};
                    for (int r = 0; r < 4; ++r)
                        for (int c = 0; c < 4; ++c) {
                            int cy = int(2 * y) - 1 + r, cx = int(2 * x) - 1 + c;
                            cy = std::min(std::max(cy, int(2 * a.origin.y)), int(2 * a.end.y) - 1);
                            cx = std::min(std::max(cx, int(2 * a.origin.x)), int(2 * a.end.x) - 1);
                            float3 v = q.cellPicture(uint32_t(cx), uint32_t(cy));
                            if (clamp) v = {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)};
                            double const k = q.reconstructionKernel[4 * r + c];
                            sum[0] += k * v.x;
                            sum[1] += k * v.y;
                            sum[2] += k * v.z;
                        }
                    expectNear3(
                        q.picture(x, y), {float(sum[0]), float(sum[1]), float(sum[2])}, 1e-5f, "pixel");
                }
        }
    // A constant cell picture stays constant, also at the area's edges; clamped, 3 becomes 1.
    q.cellPicture.fill({0.3f, 3.0f, 0.7f});
    q.reconstructPicture({0, 0}, {1, 1}, {w, h}, {1, 1}, {w, h}, true);
    for (uint32_t y = 1; y < h; ++y)
        for (uint32_t x = 1; x < w; ++x) expectNear3(q.picture(x, y), {0.3f, 1.0f, 0.7f}, 1e-6f, "constant");
}

// ---- Production pictures ---------------------------------------------------------------------

namespace {

// Frame w x h: XYZ colour and cell luminance.
struct Frame {
    uint32_t w, h;
    ImageFloat3 colour;
    ImageFloat luminance, pixelLuminance;
    Frame(uint32_t width, uint32_t height, uint32_t seed) : w(width), h(height), colour({width, height})
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(0.05f, 0.6f);
        for (uint64_t i = 0; i < colour.elementCount(); ++i) {
            float const y = d(rng);
            colour[i] = {y * (0.7f + d(rng)), y, y * (0.6f + d(rng))};
        }
        luminance.allocate({2 * w, 2 * h});
        for (uint64_t i = 0; i < luminance.pixelCount(); ++i) luminance.data[i] = d(rng);
        pixelLuminance.allocate({w, h});
        for (uint64_t i = 0; i < pixelLuminance.pixelCount(); ++i) pixelLuminance.data[i] = d(rng);
    }
    float cellMean(uint32_t x, uint32_t y) const
    {
        return ((luminance.at(2 * x, 2 * y + 1) + luminance.at(2 * x + 1, 2 * y + 1))
                   + (luminance.at(2 * x, 2 * y) + luminance.at(2 * x + 1, 2 * y)))
            * 0.25f;
    }
};

// The quick picture of pixel (x, y) written out.
float3 quickReference(Tonemapping const& t, float3 c, float l, float scale)
{
    float3 xyz = c;
    if (c.y > 1e-24f) {
        float const f = scale * l / c.y;
        xyz = {c.x * f, c.y * f, c.z * f};
    }
    return clamp01(xyzToLinearSrgb(t.apply(xyz)));
}

// The tone-mapped cell of the full path written out.
float3 cellReference(Tonemapping const& t, float3 c, float l, float scale, bool clampOne)
{
    float3 chroma {0, 0, 0};
    if (c.y > 1e-24f) chroma = {c.x / c.y, 1.0f, c.z / c.y};
    float const s = l * scale;
    float3 rgb = xyzToLinearSrgb(t.apply({s * chroma.x, s * chroma.y, s * chroma.z}));
    rgb = {std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f)};
    if (clampOne) rgb = {std::min(rgb.x, 1.0f), std::min(rgb.y, 1.0f), std::min(rgb.z, 1.0f)};
    return rgb;
}

} // namespace

TEST(QsiProduction, QuickPathWithBothLuminanceSizesAndABlackPixel)
{
    uint32_t const w = 9, h = 6;
    Frame f(w, h, 3);
    f.colour(2, 3) = {0, 0, 0};
    f.luminance.at(4, 6) = 5.0f;
    f.pixelLuminance.at(2, 3) = 5.0f;
    Qsi q;
    q.startRegionPool(4);
    ASSERT_TRUE(q.create({w, h}, "", nullptr, nullptr, nullptr));
    Reinhard tone;
    tone.exposure = 1.3f;
    tone.burn = 0.4f;
    float const scale = 1.7f;
    for (bool pixelSized : {true, false}) {
        q.generateImageFromPRO_CPU(false, tone, f.colour, pixelSized ? f.pixelLuminance : f.luminance, {0, 0},
            {w, h}, scale, EnumTonemappingMode::Clamped, true);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                float const l = pixelSized ? f.pixelLuminance.at(x, y) : f.cellMean(x, y);
                expectNear3(q.picture(x, y), quickReference(tone, f.colour(x, y), l, scale), 1e-6f, "quick");
            }
        expectNear3(q.picture(2, 3), {0, 0, 0}, 0.0f, "black stays black");
    }
}

TEST(QsiProduction, FullPathInEveryModeAgainstCellsAndKernel)
{
    uint32_t const w = 8, h = 7;
    Frame f(w, h, 4);
    f.colour(1, 1) = {0, 0, 0};
    f.luminance.at(2, 2) = 5.0f;
    Qsi q;
    q.startRegionPool(5);
    ASSERT_TRUE(q.create({w, h}, "", nullptr, nullptr, nullptr));
    q.setSharpness(40.0f);
    FixedTone bright; // adds a colour with channels above 1 and one below 0
    bright.rgb = {1.6f, 0.4f, -0.2f};
    bright.add = true;
    float const scale = 0.8f;
    for (EnumTonemappingMode mode :
        {EnumTonemappingMode::Unclamped, EnumTonemappingMode::Clamped, EnumTonemappingMode::Filtered}) {
        q.generateImageFromPRO_CPU(false, bright, f.colour, f.luminance, {0, 0}, {w, h}, scale, mode, false);
        bool const clampOne = mode != EnumTonemappingMode::Unclamped;
        Vector2d<float3, true> cells({2 * w, 2 * h});
        for (uint32_t cy = 0; cy < 2 * h; ++cy)
            for (uint32_t cx = 0; cx < 2 * w; ++cx)
                cells(cx, cy) = cellReference(bright, f.colour(cx / 2, cy / 2), f.luminance.at(cx, cy), scale,
                    mode == EnumTonemappingMode::Clamped);
        if (mode == EnumTonemappingMode::Filtered) {
            Vector2d<float3, true> clamped({2 * w, 2 * h});
            for (uint64_t i = 0; i < cells.elementCount(); ++i) {
                expectNear3(q.denoiseAlbedo[i], cells[i], 1e-5f, "unclamped guide");
                clamped[i]
                    = {std::min(cells[i].x, 1.0f), std::min(cells[i].y, 1.0f), std::min(cells[i].z, 1.0f)};
                expectNear3(q.denoiseNormal[i], clamped[i], 1e-5f, "clamped source");
            }
            for (uint32_t cy = 0; cy < 2 * h; ++cy)
                for (uint32_t cx = 0; cx < 2 * w; ++cx)
                    expectNear3(q.cellPicture(cx, cy),
                        lineFilterPixel(q.denoiseAlbedo, q.denoiseNormal, cx, cy), 0.0f, "filtered cell");
            cells = q.cellPicture;
        } else {
            for (uint64_t i = 0; i < cells.elementCount(); ++i)
                expectNear3(q.cellPicture[i], cells[i], 1e-5f, "cell");
        }
        // The black pixel's cells hold the tone-mapped black, not the luminance 5.
        if (mode != EnumTonemappingMode::Filtered)
            expectNear3(q.cellPicture(2, 2),
                cellReference(
                    bright, {0, 0, 0}, 0.0f, 1.0f, clampOne && mode == EnumTonemappingMode::Clamped),
                1e-6f, "black cell");
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                double sum[3] = {0, 0, 0};
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        int const cy = std::min(std::max(int(2 * y) - 1 + r, 0), int(2 * h) - 1);
                        int const cx = std::min(std::max(int(2 * x) - 1 + c, 0), int(2 * w) - 1);
                        float3 v = cells(uint32_t(cx), uint32_t(cy));
                        if (clampOne) v = {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)};
                        double const k = q.reconstructionKernel[4 * r + c];
                        sum[0] += k * v.x;
                        sum[1] += k * v.y;
                        sum[2] += k * v.z;
                    }
                expectNear3(q.picture(x, y), {float(sum[0]), float(sum[1]), float(sum[2])}, 2e-5f, "pixel");
            }
        float maxRed = 0;
        for (uint64_t i = 0; i < q.picture.elementCount(); ++i) {
            maxRed = std::max(maxRed, q.picture[i].x);
            EXPECT_GE(q.picture[i].z, 0.0f);
        }
        if (clampOne)
            EXPECT_LE(maxRed, 1.0f);
        else
            EXPECT_GT(maxRed, 1.0f);
    }
}

// Without the denoiser's images a render image holds no cell picture: the full path reconstructs from
// the cells' colours directly and gives the same bits as through the cell picture, over the frame and
// over a region (whose cells outside are not read).
TEST(QsiProduction, FullPathWithoutACellPictureGivesTheSamePicture)
{
    uint32_t const w = 9, h = 7;
    Frame f(w, h, 8);
    f.colour(1, 1) = {0, 0, 0};
    f.luminance.at(4, 4) = 5.0f;
    Qsi with, without;
    without.guides = false;
    for (Qsi* q : {&with, &without}) {
        q->startRegionPool(3);
        ASSERT_TRUE(q->create({w, h}, "", nullptr, nullptr, nullptr));
        q->setSharpness(40.0f);
    }
    EXPECT_FALSE(with.cellPicture.empty());
    EXPECT_TRUE(without.cellPicture.empty());
    EXPECT_EQ(Qsi::bytesFor({w, h}, "", true) - Qsi::bytesFor({w, h}, "", false),
        uint64_t(4) * w * h * (2 * sizeof(hv::didod::half3) + 3 * sizeof(float3)));
    FixedTone bright;
    bright.rgb = {1.6f, 0.4f, -0.2f};
    bright.add = true;
    struct Area {
        uint2 offset, size;
    };
    for (Area const a : {Area {{0, 0}, {w, h}}, Area {{2, 1}, {5, 4}}})
        for (EnumTonemappingMode mode : {EnumTonemappingMode::Unclamped, EnumTonemappingMode::Clamped}) {
            for (Qsi* q : {&with, &without}) {
                q->picture.fill({-1, -1, -1});
                q->generateImageFromPRO_CPU(
                    false, bright, f.colour, f.luminance, a.offset, a.size, 0.8f, mode, false);
            }
            for (uint64_t i = 0; i < with.picture.elementCount(); ++i) {
                ASSERT_EQ(with.picture[i].x, without.picture[i].x) << i;
                ASSERT_EQ(with.picture[i].y, without.picture[i].y) << i;
                ASSERT_EQ(with.picture[i].z, without.picture[i].z) << i;
            }
        }
    // The filtered mode needs the denoiser's images: without them nothing is made.
    without.picture.fill({-1, -1, -1});
    without.generateImageFromPRO_CPU(
        false, bright, f.colour, f.luminance, {0, 0}, {w, h}, 0.8f, EnumTonemappingMode::Filtered, false);
    EXPECT_EQ(without.picture(3, 3).x, -1.0f);
}

TEST(QsiProduction, QuickPathClampsAboveOneNegativeAndNan)
{
    Frame f(4, 3, 5);
    Qsi q;
    q.startRegionPool(2);
    ASSERT_TRUE(q.create({4, 3}, "", nullptr, nullptr, nullptr));
    FixedTone fixed;
    for (float3 rgb : {float3 {3.0f, -1.0f, 0.5f}, float3 {std::nanf(""), 0.25f, 2.0f}}) {
        fixed.rgb = rgb;
        q.generateImageFromPRO_CPU(
            false, fixed, f.colour, f.luminance, {0, 0}, {4, 3}, 1.0f, EnumTonemappingMode::Clamped, true);
        float3 const expected = clamp01(xyzToLinearSrgb(linearSrgbToXyz(rgb)));
        for (uint64_t i = 0; i < 12; ++i) {
            expectNear3(q.picture[i], expected, 1e-5f, "clamped");
            EXPECT_FALSE(std::isnan(q.picture[i].x));
        }
    }
}

namespace {

bool sameBits(float3 a, float3 b) { return std::memcmp(&a, &b, sizeof(float3)) == 0; }

// The quick picture of one pixel the plain way: the transfer, apply, the matrix, clampUnit.
float3 quickPixelPlain(Tonemapping const& t, float3 c, float l, float scale)
{
    float3 xyz = c;
    if (c.y > 1e-24f) {
        float const f = scale * l / c.y;
        xyz = {c.x * f, c.y * f, c.z * f};
    }
    float3 const rgb = xyzToLinearSrgb(t.apply(xyz));
    return {clampUnit(rgb.x), clampUnit(rgb.y), clampUnit(rgb.z)};
}

// Colours and luminances with the awkward values: black, Y at and below the threshold, negative,
// huge, infinite and NaN.
void addSpecialValues(Frame& f, ImageFloat& pixelLuminance)
{
    float const inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    float3 const colours[] = {{0, 0, 0}, {0.2f, 1e-24f, 0.1f}, {0.3f, 2e-24f, 0.2f}, {0.5f, -0.4f, 0.2f},
        {1e30f, 1e30f, 1e30f}, {inf, 0.5f, 0.1f}, {0.2f, nan, 0.3f}, {-3.0f, 0.5f, 9.0f}};
    float const lums[] = {5.0f, 0.0f, -1.0f, nan, inf, 1e-30f, 3e38f, 0.5f};
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t const x = (7 * i + 3) % f.w, y = i % f.h;
        f.colour(x, y) = colours[i];
        f.luminance.at(2 * x + (i & 1), 2 * y + (i >> 1 & 1)) = lums[i];
        pixelLuminance.at(x, y) = lums[(i + 3) % 8];
    }
}

} // namespace

// The row kernels (tone mapping by rows, eight pixels at a time where the processor allows) give
// every pixel the bits of the per-pixel form, for each tone mapper, both luminance sizes, the whole
// frame and a region whose rows end inside an eight-pixel block.
TEST(QsiProduction, QuickPathGivesThePerPixelBits)
{
    uint32_t const w = 37, h = 6;
    Frame f(w, h, 11);
    ImageFloat& pixelLuminance = f.pixelLuminance;
    addSpecialValues(f, pixelLuminance);
    Reinhard reinhard;
    reinhard.exposure = 1.3f;
    reinhard.burn = 0.4f;
    Aces2 aces;
    aces.exposure = 0.8f;
    FilmicHable filmic;
    filmic.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 2.0f, 11.2f);
    FalseColor falseColour;
    falseColour.setup(1.5f, 0.8f);
    FixedTone fixed; // the base class's row form
    fixed.rgb = {0.4f, 1.2f, -0.1f};
    fixed.add = true;
    struct Case {
        char const* name;
        Tonemapping const* tone;
    };
    Case const cases[] = {{"reinhard", &reinhard}, {"aces2", &aces}, {"filmicHable", &filmic},
        {"falseColor", &falseColour}, {"row loop of apply", &fixed}};
    struct Region {
        uint2 offset, size;
    };
    Region const regions[] = {{{0, 0}, {w, h}}, {{3, 1}, {29, 4}}, {{36, 5}, {1, 1}}};
    Qsi q;
    q.startRegionPool(3);
    ASSERT_TRUE(q.create({w, h}, "", nullptr, nullptr, nullptr));
    float const scale = 1.7f;
    for (Case const& c : cases)
        for (Region const& r : regions)
            for (bool pixelSized : {true, false}) {
                q.picture.fill({-7, -7, -7});
                q.generateImageFromPRO_CPU(false, *c.tone, f.colour,
                    pixelSized ? pixelLuminance : f.luminance, r.offset, r.size, scale,
                    EnumTonemappingMode::Clamped, true);
                int wrong = 0;
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x) {
                        bool const inside = x >= r.offset.x && x < r.offset.x + r.size.x && y >= r.offset.y
                            && y < r.offset.y + r.size.y;
                        float const l = pixelSized ? pixelLuminance.at(x, y) : f.cellMean(x, y);
                        float3 const expected = inside ? quickPixelPlain(*c.tone, f.colour(x, y), l, scale)
                                                       : float3 {-7, -7, -7};
                        if (!sameBits(q.picture(x, y), expected) && wrong++ < 3)
                            ADD_FAILURE()
                                << c.name << (pixelSized ? " pixel" : " cell") << " luminance, region "
                                << r.offset.x << "," << r.offset.y << ": pixel " << x << "," << y;
                    }
            }
}

// The AVX2 row kernels against their scalar forms on every length from 0 to 40 (tails of each
// size) over values with the awkward cases.
TEST(QsiProduction, QuickRowKernelsAvx2MatchTheScalarForms)
{
    if (!simd::avx2Fma()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-0.5f, 3.0f);
    float const specials[] = {0.0f, -0.0f, 1e-24f, 1e-30f, -1e-30f, 1e30f,
        std::numeric_limits<float>::infinity(), std::nanf(""), 1.0f, 1.0000001f};
    auto value = [&](uint32_t i) { return i % 5 == 0 ? specials[(i / 5) % 10] : d(rng); };
    uint32_t const n = 40;
    std::vector<float3> colour(n);
    std::vector<float> cells(4 * n), pixels(n);
    for (uint32_t i = 0; i < n; ++i) colour[i] = {value(3 * i), value(3 * i + 1), value(3 * i + 2)};
    for (uint32_t i = 0; i < 4 * n; ++i) cells[i] = value(i + 7);
    for (uint32_t i = 0; i < n; ++i) pixels[i] = value(i + 11);
    qsi::QuickLuminanceRow const sizes[] = {{pixels.data(), nullptr}, {cells.data(), cells.data() + 2 * n}};
    for (uint32_t count = 0; count <= n; ++count)
        for (qsi::QuickLuminanceRow const& l : sizes) {
            std::vector<float3> plain(n, float3 {-7, -7, -7}), fast = plain;
            qsi::detail::quickTransferRowScalar(colour.data(), l, 0.9f, plain.data(), count);
            qsi::quickTransferRow(colour.data(), l, 0.9f, fast.data(), count);
            EXPECT_EQ(std::memcmp(plain.data(), fast.data(), n * sizeof(float3)), 0)
                << "transfer, " << count << (l.cellBottom ? " cell" : " pixel");
            // In place, and into a separate row at each of the eight pixel alignments.
            fast = plain = colour;
            qsi::detail::quickDisplayRowScalar(plain.data(), plain.data(), count);
            qsi::quickDisplayRow(fast.data(), fast.data(), count);
            EXPECT_EQ(std::memcmp(plain.data(), fast.data(), n * sizeof(float3)), 0) << "display, " << count;
            for (uint32_t shift = 0; shift < 8; ++shift) {
                std::vector<float3> out(n + 8, float3 {-7, -7, -7});
                qsi::quickDisplayRow(colour.data(), out.data() + shift, count);
                EXPECT_EQ(std::memcmp(plain.data(), out.data() + shift, count * sizeof(float3)), 0)
                    << "display, " << count << " shifted " << shift;
                EXPECT_EQ(out[shift + count].x, -7.0f) << "written past the row";
            }
        }
}

TEST(QsiProduction, RegionSmallerThanTheFrameAndImagesThatDoNotCoverIt)
{
    uint32_t const w = 10, h = 8;
    Frame f(w, h, 6);
    Qsi q;
    q.startRegionPool(3);
    ASSERT_TRUE(q.create({w, h}, "", nullptr, nullptr, nullptr));
    Reinhard const tone = identityTone();
    uint2 const offset {3, 2}, size {4, 5};
    for (bool quick : {true, false}) {
        q.picture.fill({-1, -1, -1});
        q.cellPicture.fill({-2, -2, -2});
        q.generateImageFromPRO_CPU(
            false, tone, f.colour, f.luminance, offset, size, 1.0f, EnumTonemappingMode::Clamped, quick);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                bool const inside
                    = x >= offset.x && x < offset.x + size.x && y >= offset.y && y < offset.y + size.y;
                EXPECT_EQ(q.picture(x, y).x == -1.0f, !inside) << quick << " " << x << "," << y;
                if (!quick) {
                    EXPECT_EQ(q.cellPicture(2 * x + 1, 2 * y).y == -2.0f, !inside);
                }
            }
        if (quick)
            expectNear3(q.picture(3, 2), quickReference(tone, f.colour(3, 2), f.cellMean(3, 2), 1.0f), 1e-6f,
                "region");
    }
    // Images that do not cover the region, or a luminance of neither size: one error, no change.
    ImageFloat3 narrow({5, h});
    ImageFloat odd;
    odd.allocate({w + 1, h});
    ImageFloat pixelSized;
    pixelSized.allocate({w, h});
    struct Bad {
        ImageFloat3 const* colour;
        ImageFloat const* luminance;
        uint2 offset, size;
        bool quick;
    };
    for (Bad const& b : {Bad {&narrow, &f.luminance, offset, size, true},
             Bad {&f.colour, &odd, offset, size, true}, Bad {&f.colour, &pixelSized, offset, size, false},
             Bad {&f.colour, &f.luminance, {8, 0}, {3, 1}, false}}) {
        q.picture.fill({-3, -3, -3});
        LogCapture log;
        q.generateImageFromPRO_CPU(false, tone, *b.colour, *b.luminance, b.offset, b.size, 1.0f,
            EnumTonemappingMode::Clamped, b.quick);
        EXPECT_EQ(log.lines().size(), 1u);
        for (uint64_t i = 0; i < q.picture.elementCount(); ++i) ASSERT_EQ(q.picture[i].x, -3.0f);
    }
}

TEST(QsiProduction, HooksDenoiserAndItsFailure)
{
    uint32_t const w = 12, h = 10;
    Frame f(w, h, 7);
    Reinhard const tone = identityTone();
    // Not overridden, and overridden answering false: no denoising and no message.
    {
        Qsi base;
        base.startRegionPool(2);
        ASSERT_TRUE(base.create({w, h}, "", nullptr, nullptr, nullptr));
        HookedQsi no;
        no.startRegionPool(2);
        ASSERT_TRUE(no.create({w, h}, "", nullptr, nullptr, nullptr));
        LogCapture log;
        for (bool quick : {true, false}) {
            base.generateImageFromPRO_CPU(false, tone, f.colour, f.luminance, {0, 0}, {w, h}, 1.0f,
                EnumTonemappingMode::Clamped, quick);
            no.generateImageFromPRO_CPU(false, tone, f.colour, f.luminance, {0, 0}, {w, h}, 1.0f,
                EnumTonemappingMode::Clamped, quick);
            for (uint64_t i = 0; i < base.picture.elementCount(); ++i)
                ASSERT_EQ(base.picture[i].y, no.picture[i].y);
        }
        EXPECT_EQ(no.pixelCalls, 1);
        EXPECT_EQ(no.cellCalls, 1);
        EXPECT_TRUE(log.lines().empty());
    }
    // A true hook denoises; a failing denoiser logs "Denoiser failed." and the picture goes on.
    for (bool fail : {false, true}) {
        HookedQsi yes;
        yes.answer = 1;
        yes.startRegionPool(2);
        ASSERT_TRUE(yes.create({w, h}, "", nullptr, nullptr, nullptr));
        Qsi plain;
        plain.startRegionPool(2);
        ASSERT_TRUE(plain.create({w, h}, "", nullptr, nullptr, nullptr));
        if (fail) hv::didod::denoise::setScratchLimitForTesting(1);
        LogCapture log;
        for (bool quick : {true, false}) {
            yes.generateImageFromPRO_CPU(false, tone, f.colour, f.luminance, {0, 0}, {w, h}, 1.0f,
                EnumTonemappingMode::Clamped, quick);
            plain.generateImageFromPRO_CPU(false, tone, f.colour, f.luminance, {0, 0}, {w, h}, 1.0f,
                EnumTonemappingMode::Clamped, quick);
            bool same = true;
            for (uint64_t i = 0; i < plain.picture.elementCount(); ++i)
                same = same && plain.picture[i].x == yes.picture[i].x;
            EXPECT_EQ(same, fail) << "quick " << quick;
        }
        if (fail) hv::didod::denoise::setScratchLimitForTesting(0);
        int failed = 0;
        for (auto const& l : log.lines()) failed += l.find("Denoiser failed.") != std::string::npos;
        EXPECT_EQ(failed, fail ? 2 : 0);
    }
}

TEST(QsiProduction, GrainOverNoiseAndACopyThatCannotBeMade)
{
    uint32_t const w = 24, h = 16;
    Vector2d<float3, true> source({w, h});
    fillRandom(source, 8, 0.1f, 0.9f);
    struct Case {
        float radius;
        uint32_t noiseMode;
        int expect; // 0 unchanged, 1 grain, 2 noise
    };
    for (Case const& c : {Case {0.5f, 1, 1}, Case {0.0f, 2, 2}, Case {0.0f, 0, 0}}) {
        Qsi q;
        q.startRegionPool(3);
        ASSERT_TRUE(q.create({w, h}, "", nullptr, nullptr, nullptr));
        q.picture = source;
        q.setFilmGrain(c.radius > 0, c.radius, 0.1f, 0.5f);
        q.noiseSettings = {0.1f, 0.5f, 0.3f, c.noiseMode};
        q.applyFilmGrainOrNoise();
        Vector2d<float3, true> expected = source;
        if (c.expect == 1) {
            GrainFilter g;
            g.apply(expected, source, 0, 3, {c.radius, 0.1f, 0.5f});
        } else if (c.expect == 2) {
            ImageNoise n;
            n.apply(expected, source, 0, q.noiseSettings);
        }
        for (uint64_t i = 0; i < expected.elementCount(); ++i)
            ASSERT_EQ(q.picture[i].y, expected[i].y) << c.expect;
        bool changed = false;
        for (uint64_t i = 0; i < expected.elementCount(); ++i)
            changed = changed || q.picture[i].x != source[i].x;
        EXPECT_EQ(changed, c.expect != 0);
    }
    // A picture whose copy cannot be had (more than 2^32 - 1 elements): one error, no change.
    Qsi q;
    float3 pixels[4] = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, {0.2f, 0.2f, 0.2f}};
    q.picture.setView(pixels, {70000, 70000});
    q.setFilmGrain(true, 0.5f, 0.0f, 0.0f);
    {
        LogCapture log;
        q.applyFilmGrainOrNoise();
        EXPECT_EQ(log.lines().size(), 1u);
    }
    EXPECT_EQ(pixels[1].y, 0.5f);
    EXPECT_EQ(pixels[3].x, 0.2f);
    q.picture.release();
}

TEST(QsiProduction, EmbeddedAlphaOfTheDisplayImage)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(hv::String("")));
    hv::didod_sdk::Node beauty = scene.createNode("beautyPass", "bp", "");
    hv::didod_sdk::Node other = scene.createNode("xform", "x", "");
    ASSERT_FALSE(beauty.isNullHandle());
    struct Case {
        char const* mode;
        bool beautyPass;
        bool alphaWritten;
    };
    for (Case const& c : {Case {"embedded", true, true}, Case {"Embedded", true, true},
             Case {"separate", true, false}, Case {"embedded", false, false}}) {
        Qsi q;
        q.startRegionPool(2);
        uint8_t on = 0;
        q.outputTransformFlag = &on;
        ASSERT_TRUE(q.create({4, 2}, hv::String(c.mode), nullptr, nullptr, nullptr));
        q.sampleCounts.allocate({4, 2});
        uint32_t const counts[8] = {0, 4, 4, 4, 8, 2, 1, 10};
        float const sums[8] = {3.0f, 4.0f, 0.0f, 1.0f, 2.0f, -1.0f, 0.5f, 9.0f};
        for (int i = 0; i < 8; ++i) {
            q.sampleCounts[i] = counts[i];
            q.alphaSum[i] = sums[i];
        }
        q.picture.fill({0.5f, 0.5f, 0.5f});
        q.generateDisplayImage(c.beautyPass ? beauty : other, "sRGB", nullptr, true);
        for (int i = 0; i < 8; ++i) {
            uint8_t expected = 255;
            if (c.alphaWritten && counts[i] != 0)
                expected
                    = uint8_t(std::min(std::max(1.0f - sums[i] / float(counts[i]), 0.0f), 1.0f) * 255.0f);
            EXPECT_EQ(q.displayImage[i].a, expected) << c.mode << " " << i;
        }
        EXPECT_EQ(q.displayImage[0].a, 255); // no sample: opaque
        if (c.alphaWritten) {
            EXPECT_EQ(q.displayImage[1].a, 0); // alpha sum = sample count
        }
        // After a new resolution sampleCounts keeps the old size: the alpha step does not run.
        ASSERT_TRUE(q.create({3, 3}, hv::String(c.mode), nullptr, nullptr, nullptr));
        if (q.alphaSum.data) q.alphaSum.fill(1.0f);
        q.generateDisplayImage(c.beautyPass ? beauty : other, "sRGB", nullptr, true);
        for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(q.displayImage[i].a, 255);
    }
}

// ---- Interactive pictures --------------------------------------------------------------------

TEST(QsiInteractive, ScaleZeroNanOnePixelAndAWiderColourImage)
{
    Qsi q;
    q.startRegionPool(3);
    uint8_t on = 0;
    q.outputTransformFlag = &on;
    ASSERT_TRUE(q.create({4, 3}, "", nullptr, nullptr, nullptr));
    ImageFloat3 wide({9, 5}); // wider and taller than the picture
    fillRandom(wide, 9, 0.1f, 0.8f);
    FixedTone offset;
    offset.rgb = {0.2f, 0.1f, 0.05f};
    offset.add = true;
    // Scale 0: every pixel is the tone mapper's answer for black.
    q.generateImageFromIPR_CPU(false, "sRGB", offset, 3, wide, {0, 0}, {4, 3}, 0.0f);
    for (uint64_t i = 0; i < 12; ++i) expectNear3(q.picture[i], {0.2f, 0.1f, 0.05f}, 1e-6f, "scale 0");
    // The same absolute pixel is read and written whatever the row widths.
    Reinhard tone;
    tone.burn = 0.5f;
    q.generateImageFromIPR_CPU(false, "sRGB", tone, 3, wide, {0, 0}, {4, 3}, 1.5f);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            float3 const c = wide(x, y);
            expectNear3(q.picture(x, y),
                clamp01(xyzToLinearSrgb(tone.apply({1.5f * c.x, 1.5f * c.y, 1.5f * c.z}))), 1e-6f, "wide");
        }
    // One pixel: only it changes, but the whole display image is rebuilt.
    q.picture.fill({0.25f, 0.25f, 0.25f});
    q.displayImage.fill({1, 1, 1, 1});
    wide(2, 1) = {std::nanf(""), 0.5f, 0.5f};
    FixedTone outside;
    outside.rgb = {2.0f, -1.0f, 0.5f};
    q.generateImageFromIPR_CPU(false, "sRGB", outside, 3, wide, {2, 1}, {1, 1}, 1.0f);
    expectNear3(q.picture(2, 1), {1.0f, 0.0f, 0.5f}, 1e-5f, "above 1 and below 0");
    q.generateImageFromIPR_CPU(false, "sRGB", identityTone(), 3, wide, {2, 1}, {1, 1}, 1.0f);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            if (x == 2 && y == 1) {
                expectNear3(q.picture(x, y), {0.0f, 0.0f, 0.0f}, 0.0f, "not a number");
            } else {
                EXPECT_EQ(q.picture(x, y).x, 0.25f);
            }
            EXPECT_EQ(q.displayImage(x, y).a, 255);
        }
    // A region outside the picture: one error, nothing changes.
    LogCapture log;
    q.generateImageFromIPR_CPU(false, "sRGB", tone, 3, wide, {3, 2}, {2, 1}, 1.0f);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(q.picture(3, 2).x, 0.25f);
}
