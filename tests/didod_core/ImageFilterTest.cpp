#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "didod/core/image/GaussianKernel.h"
#include "tests/didod_core/ImageFixtures.h"
#include "tests/didod_core/LogCapture.h"
#include "didod/core/image/ImageFloat.h"

using namespace hv::didod;

namespace {

// Gaussian weights in double, centred like the kernel: pixel i at i - (n - 1) / 2.
std::vector<double> gaussianWeights(uint32_t kw, uint32_t kh, double sigma)
{
    std::vector<double> w(size_t(kw) * kh);
    double sum = 0;
    for (uint32_t j = 0; j < kh; ++j)
        for (uint32_t i = 0; i < kw; ++i) {
            double const dx = i - (kw - 1) / 2.0, dy = j - (kh - 1) / 2.0;
            sum += w[j * kw + i] = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
        }
    for (auto& v : w) v /= sum;
    return w;
}

// Direct correlation with clamped borders, kernel column kw/2 on the pixel.
double directSum(
    ImageFloat const& img, std::vector<double> const& k, uint32_t kw, uint32_t kh, int64_t x, int64_t y)
{
    double s = 0;
    for (uint32_t i = 0; i < kw; ++i)
        for (uint32_t j = 0; j < kh; ++j) {
            int64_t const cx = std::clamp<int64_t>(x - kw / 2 + i, 0, img.width - 1);
            int64_t const cy = std::clamp<int64_t>(y - kh / 2 + j, 0, img.height - 1);
            s += k[j * kw + i] * img.at(uint32_t(cx), uint32_t(cy));
        }
    return s;
}

} // namespace

TEST(GaussianKernel, BuildGivesCentredNormalisedWeights)
{
    GaussianKernel k;
    ASSERT_TRUE(k.build({5, 5}, 1.0f));
    auto ref = gaussianWeights(5, 5, 1.0);
    for (uint32_t j = 0; j < 5; ++j)
        for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(k.kernel.at(i, j), ref[j * 5 + i], 1e-7);
    EXPECT_NEAR(k.kernel.sumPrecise(), 1.0, 1e-6);

    ASSERT_TRUE(k.build({4, 4}, 1.3f));
    EXPECT_EQ(k.kernel.at(1, 1), k.kernel.at(2, 2));
    EXPECT_EQ(k.kernel.at(1, 2), k.kernel.at(2, 1));
    EXPECT_EQ(k.kernel.at(0, 3), k.kernel.at(3, 0));
    ASSERT_TRUE(k.build({1, 1}, 2.0f));
    EXPECT_EQ(k.kernel.at(0, 0), 1.0f);

    ASSERT_TRUE(k.build({3, 3}, 1.0f));
    EXPECT_FALSE(k.build({0, 7}, 1.0f));
    EXPECT_EQ(k.kernel.size(), (uint2 {3, 3}));

    // Small-sigma limit: equal weights on the pixels nearest the centre.
    ASSERT_TRUE(k.build({5, 3}, 0.0f));
    EXPECT_EQ(k.kernel.at(2, 1), 1.0f);
    EXPECT_EQ(k.kernel.sumPrecise(), 1.0);
    ASSERT_TRUE(k.build({4, 4}, -1.0f));
    EXPECT_EQ(k.kernel.at(1, 1), 0.25f);
    EXPECT_EQ(k.kernel.at(2, 2), 0.25f);
    EXPECT_EQ(k.kernel.at(0, 0), 0.0f);
    ASSERT_TRUE(k.build({4, 1}, 1e-30f)); // every weight underflows: the same limit
    EXPECT_EQ(k.kernel.at(1, 0), 0.5f);

    ASSERT_TRUE(k.buildBox({2, 3}));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(k.kernel.data[i], float(1.0 / 6.0));
}

TEST(GaussianKernel, DecomposeAndSvd)
{
    GaussianKernel k;
    ASSERT_TRUE(k.build({5, 7}, 1.2f));
    EXPECT_FALSE(k.decompose(0, false));
    EXPECT_FALSE(k.decompose(6, false));
    EXPECT_EQ(k.rank, 0u);
    {
        LogCapture log;
        ASSERT_TRUE(k.decompose(1, true));
        EXPECT_TRUE(log.contains("\n SVD: "));
    }
    EXPECT_EQ(k.rank, 1u);
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_NEAR(k.vFactors[0][y] * k.hFactors[0][x], k.kernel.at(x, y), 1e-7);
    EXPECT_EQ(k.hSpectraRe[0].size, 16u);
    EXPECT_EQ(k.vSpectraIm[0].size, 16u);
    ASSERT_TRUE(k.decompose(2, false)); // a second decomposition replaces the first
    EXPECT_EQ(k.hSpectraRe, nullptr);
    GaussianKernel k4;
    k4.build({4, 4}, 1.0f);
    ASSERT_TRUE(k4.decompose(4, true));
    EXPECT_EQ(k4.hSpectraRe[3].size, 8u);
    EXPECT_EQ(k4.vSpectraRe[0].size, 8u);

    // svdDecompose reconstructs its input.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1, 1);
    Vector2d<double, true> in({2, 3}), u, v;
    Vector<double, true> s;
    for (uint32_t i = 0; i < 6; ++i) in[i] = d(rng);
    ASSERT_TRUE(svdDecompose(in, u, s, v));
    ASSERT_EQ(s.size, 2u);
    EXPECT_GE(s[0], s[1]);
    EXPECT_EQ(u.width, 2u);
    EXPECT_EQ(v.width, 3u);
    for (uint32_t a = 0; a < 2; ++a)
        for (uint32_t c = 0; c < 3; ++c) {
            double m = 0;
            for (uint32_t k2 = 0; k2 < 2; ++k2) m += u(a, k2) * s[k2] * v(k2, c);
            EXPECT_NEAR(m, in[a + c * 2], 1e-12);
        }
}

TEST(GaussianKernel, PrepareFftAnswersTheTransformsResult)
{
    GaussianKernel k;
    k.build({3, 3}, 1.0f);
    EXPECT_TRUE(k.prepareFft({8, 8}, 2));
    EXPECT_NEAR(k.spectrum(0, 0).re, 1.0f / 64, 1e-7);
    EXPECT_FALSE(k.prepareFft({6, 8}, 1));
    EXPECT_EQ(k.spectrum.data, nullptr);
    EXPECT_FALSE(k.prepareFft({2, 2}, 1)); // smaller than the kernel
}

TEST(GaussianFilters, BlurMatchesDirectSumsWithClampedBorders)
{
    ImageFloat img = randomImage(19, 11, 7);
    for (auto [kw, kh, sigma] :
        std::vector<std::tuple<uint32_t, uint32_t, float>> {{5, 5, 0.8164966f}, {3, 7, 1.5f}, {4, 2, 1.0f}}) {
        auto w = gaussianWeights(kw, kh, sigma);
        ImageFloat blurred = img, to;
        to.allocate(img.size());
        blurred.gaussianBlur({kw, kh}, sigma);
        img.gaussianBlurTo(to, {kw, kh}, sigma);
        for (uint32_t y = 0; y < img.height; ++y)
            for (uint32_t x = 0; x < img.width; ++x) {
                double const ref = directSum(img, w, kw, kh, x, y);
                ASSERT_NEAR(blurred.at(x, y), ref, 2e-6) << kw << "x" << kh << " at " << x << "," << y;
                ASSERT_EQ(to.at(x, y), blurred.at(x, y));
            }
    }
    ImageFloat zeroed = img;
    zeroed.gaussianBlur({0, 3}, 1.0f);
    EXPECT_EQ(zeroed.at(4, 4), 0.0f);
    ImageFloat same = img;
    same.gaussianBlur({1, 1}, 1.0f);
    EXPECT_EQ(same.at(3, 3), img.at(3, 3));

    ImageFloat abs;
    abs.allocate(img.size());
    img.gaussianBlurAbsTo(abs, {3, 3}, 1.0f);
    ImageFloat absImg = img;
    absImg.abs();
    EXPECT_NEAR(abs.at(5, 5), directSum(absImg, gaussianWeights(3, 3, 1.0), 3, 3, 5, 5), 1e-6);
}

TEST(GaussianFilters, ConvolveToMatchesDirectSumsForAnyKernel)
{
    ImageFloat img = randomImage(9, 8, 3);
    ImageFloat kernel = randomImage(4, 3, 4);
    std::vector<double> k(kernel.data, kernel.data + 12);
    ImageFloat out;
    out.allocate(img.size());
    img.convolveTo(out, kernel);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 9; ++x) ASSERT_NEAR(out.at(x, y), directSum(img, k, 4, 3, x, y), 1e-5);
    ImageFloat box = imageOf(3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    box.scale(1.0f / 9);
    img.convolveTo(out, box);
    double corner = (4 * img.at(0, 0) + 2 * img.at(1, 0) + 2 * img.at(0, 1) + img.at(1, 1)) / 9.0;
    EXPECT_NEAR(out.at(0, 0), corner, 1e-6);
}

TEST(GaussianFilters, RankOneDecompositionAsTwoPassesEqualsTheTwoDimensionalBlur)
{
    uint32_t const n = 7;
    GaussianKernel k;
    k.build({n, n}, 1.4f);
    ASSERT_TRUE(k.decompose(1, false));
    ImageFloat img = randomImage(24, 20, 11);
    ImageFloat blurred = img;
    blurred.gaussianBlur({n, n}, 1.4f);
    for (uint32_t y = n / 2; y + n / 2 < img.height; ++y)
        for (uint32_t x = n / 2; x + n / 2 < img.width; ++x) {
            double s = 0;
            for (uint32_t j = 0; j < n; ++j) {
                double row = 0;
                for (uint32_t i = 0; i < n; ++i)
                    row += k.hFactors[0][i] * img.at(x - n / 2 + i, y - n / 2 + j);
                s += k.vFactors[0][j] * row;
            }
            ASSERT_NEAR(s, blurred.at(x, y), 2e-6);
        }
}

TEST(GaussianFilters, VariableAndBilateralFilters)
{
    ImageFloat img = randomImage(10, 9, 2);
    ImageFloat sig;
    sig.create(img.size());
    sig.fill(0.3f);
    ImageFloat var, fixed;
    var.allocate(img.size());
    fixed.allocate(img.size());
    img.variableGaussianBlurTo(var, sig);
    img.gaussianBlurTo(fixed, {3, 3}, 0.3f);
    EXPECT_EQ(var.at(4, 4), fixed.at(4, 4));
    sig.fill(0.5f);
    img.variableGaussianBlurTo(var, sig);
    img.gaussianBlurTo(fixed, {5, 5}, 0.5f);
    EXPECT_EQ(var.at(0, 8), fixed.at(0, 8));
    ImageFloat inPlace = img;
    inPlace.variableGaussianBlur(sig);
    EXPECT_NEAR(inPlace.at(3, 3), fixed.at(3, 3), 1e-6);

    // Constant neighbourhoods reduce to the normalised Gaussian sum.
    ImageFloat flat;
    flat.create({7, 7});
    flat.fill(2.5f);
    ImageFloat out;
    out.allocate(flat.size());
    flat.bilateralFilter(out, 1.0f, 0.1f);
    EXPECT_NEAR(out.at(0, 0), 2.5f, 1e-6);
    flat.jointBilateralFilter(out, flat, 1.0f, 0.1f);
    EXPECT_NEAR(out.at(3, 3), 2.5f, 1e-6);

    // Dark neighbours of a bright pixel never outweigh it: the result stays inside the values
    // and finite even where c^2 - v^2 is hundreds of times sigmaRange^2.
    ImageFloat spot;
    spot.create({9, 9});
    spot.at(4, 4) = 100.0f;
    out.allocate(spot.size());
    spot.bilateralFilter(out, 1.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(out.at(4, 4)));
    EXPECT_NEAR(out.at(4, 4), 100.0f, 1e-3);
    EXPECT_NEAR(out.at(3, 4), 0.0f, 1e-3);
    for (uint32_t i = 0; i < 81; ++i) {
        EXPECT_GE(out.data[i], 0.0f);
        EXPECT_LE(out.data[i], 100.0f);
    }
}

TEST(BoxBlur, ShrinkingWindowMeansGradientsAndDiffusion)
{
    ImageFloat row = imageOf(3, 1, {0, 0, 3});
    row.boxBlur(1);
    EXPECT_FLOAT_EQ(row.at(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(row.at(1, 0), 1.0f);
    EXPECT_FLOAT_EQ(row.at(2, 0), 1.5f);

    ImageFloat img = randomImage(11, 8, 12);
    for (int r : {0, 1, 2, 5}) {
        ImageFloat b = img;
        b.boxBlur(r);
        for (int64_t y = 0; y < 8; ++y)
            for (int64_t x = 0; x < 11; ++x) {
                double s = 0;
                int cnt = 0;
                for (int64_t yy = std::max<int64_t>(0, y - r); yy <= std::min<int64_t>(7, y + r); ++yy)
                    for (int64_t xx = std::max<int64_t>(0, x - r); xx <= std::min<int64_t>(10, x + r); ++xx) {
                        s += img.at(uint32_t(xx), uint32_t(yy));
                        ++cnt;
                    }
                ASSERT_NEAR(b.at(uint32_t(x), uint32_t(y)), s / cnt, 2e-6) << r;
            }
    }

    ImageFloat g = imageOf(4, 2, {0, 1, 4, 9, 0, 1, 4, 9});
    ImageFloat gx;
    gx.allocate(g.size());
    g.gradientX(gx);
    float expected[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gx.at(i, 1), expected[i]);
    ImageFloat gy;
    gy.allocate(g.size());
    g.gradientY(gy);
    EXPECT_EQ(gy.at(2, 0), 0.0f);
    ImageFloat mag;
    mag.create(g.size());
    mag.fill(-7.0f);
    g.gradientMagnitudeSquared(mag);
    EXPECT_EQ(mag.at(0, 0), -7.0f);
    EXPECT_EQ(mag.at(3, 1), -7.0f);
    EXPECT_EQ(mag.at(1, 0), 4.0f);

    ImageFloat d;
    d.allocate(img.size());
    img.anisotropicDiffusion(d, 3, 0.0f, 1.0f);
    EXPECT_EQ(d.at(5, 5), img.at(5, 5));
    ImageFloat flat;
    flat.create({5, 5});
    flat.fill(3.0f);
    ImageFloat fd;
    fd.allocate(flat.size());
    flat.anisotropicDiffusion(fd, 4, 0.2f, 0.5f);
    EXPECT_EQ(fd.at(2, 2), 3.0f);
}

TEST(ImageSpectra, PaddedTransformsShiftsPowerAndCosineTransforms)
{
    ImageFloat img = randomImage(3, 3, 9);
    Vector2d<ComplexF, true> spec;
    ASSERT_TRUE(img.fftPadded(spec, {4, 4}, 2));
    EXPECT_NEAR(spec(0, 0).re, img.sumPrecise() / 16, 1e-6);
    EXPECT_FALSE(img.fft(spec, 1));
    EXPECT_EQ(spec.data, nullptr);
    spec.allocate({2, 2});
    EXPECT_FALSE(img.fftPadded(spec, {2, 8}, 1));
    EXPECT_EQ(spec.width, 2u);

    ImageFloat impulse;
    impulse.create({4, 4});
    impulse.at(0, 0) = 1.0f;
    ASSERT_TRUE(impulse.toSpectrum(spec, 1));
    for (uint32_t i = 0; i < 16; ++i) EXPECT_NEAR(spec[i].re, 1.0f / 16, 1e-7);
    ImageFloat flat;
    flat.create({4, 4});
    flat.fill(0.5f);
    ASSERT_TRUE(flat.toSpectrum(spec, {4, 4}, 4));
    EXPECT_NEAR(spec(2, 2).re, 0.5f, 1e-7);
    EXPECT_NEAR(spec(0, 0).re, 0.0f, 1e-7);
    ImageFloat power;
    power.create({4, 4});
    ASSERT_TRUE(power.setPowerSpectrum(spec, 1.0f));
    EXPECT_NEAR(power.at(2, 2), 0.25f, 1e-7);
    ImageFloat other;
    other.create({2, 2});
    other.fill(9.0f);
    EXPECT_FALSE(other.setPowerSpectrum(spec, 1.0f));
    EXPECT_EQ(other.at(1, 1), 9.0f);
    Vector2d<ComplexF, true> keep({1, 1});
    keep[0] = {5, 5};
    EXPECT_FALSE(img.toSpectrum(keep, 1)); // unpadded failure leaves dst as it was
    EXPECT_EQ(keep[0].re, 5.0f);

    ImageFloat q = imageOf(2, 2, {1, 2, 3, 4}), qs;
    qs.create({2, 2});
    ASSERT_TRUE(q.fftShift(qs));
    EXPECT_EQ(qs.at(0, 0), 4.0f);
    EXPECT_EQ(qs.at(1, 0), 3.0f);
    ImageFloat col = imageOf(1, 4, {1, 2, 3, 4}), cs;
    cs.create({1, 4});
    ASSERT_TRUE(col.fftShift(cs));
    EXPECT_EQ(cs.at(0, 2), 3.0f);

    ImageFloat dc;
    dc.create({4, 4});
    flat.dct2d(dc, 1);
    EXPECT_NEAR(dc.at(0, 0), 2.0f, 1e-6);
    EXPECT_NEAR(dc.at(1, 2), 0.0f, 1e-6);
    ImageFloat r = randomImage(6, 5, 3), f, back;
    f.create(r.size());
    back.create(r.size());
    r.dct2d(f, 1);
    f.dct2d(back, -1);
    for (uint32_t i = 0; i < 30; ++i) EXPECT_NEAR(back.data[i], r.data[i], 1e-5);
}

TEST(ImageWindows, HannTukeyPlanckAndSine)
{
    ImageFloat ones;
    ones.create({5, 5});
    ones.fill(1.0f);
    ImageFloat hann = ones;
    hann.applyHannWindow();
    float h[] = {0, 0.5f, 1, 0.5f, 0};
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 5; ++x) EXPECT_NEAR(hann.at(x, y), h[x] * h[y], 1e-6);
    ImageFloat tk = ones;
    tk.applyTukeyWindow(1.0f);
    for (uint32_t i = 0; i < 25; ++i) EXPECT_NEAR(tk.data[i], hann.data[i], 1e-6);
    ImageFloat t0 = ones;
    t0.applyTukeyWindow(0.0f);
    EXPECT_EQ(t0.at(0, 0), 1.0f);
    ImageFloat nine;
    nine.create({9, 1});
    nine.fill(1.0f);
    ImageFloat nineCol;
    nineCol.create({9, 9});
    nineCol.fill(1.0f);
    nineCol.applyTukeyWindow(0.5f);
    float tukey[] = {0, 0.5f, 1, 1, 1, 1, 1, 0.5f, 0};
    for (uint32_t x = 0; x < 9; ++x) EXPECT_NEAR(nineCol.at(x, 4), tukey[x], 1e-6);
    ImageFloat pl = ones;
    pl.applyPlanckTaperWindow(0.0f);
    EXPECT_EQ(pl.at(0, 2), 0.0f);
    EXPECT_EQ(pl.at(2, 0), 0.0f);
    EXPECT_EQ(pl.at(4, 4), 1.0f);
    ImageFloat s0 = ones;
    s0.applySineWindow(0.0f);
    EXPECT_EQ(s0.at(0, 0), 1.0f);
    ImageFloat s1;
    s1.create({3, 3});
    s1.fill(1.0f);
    s1.applySineWindow(1.0f);
    EXPECT_NEAR(s1.at(1, 1), 1.0f, 1e-6);
    EXPECT_NEAR(s1.at(2, 1), 0.0f, 1e-6);
    ImageFloat thin;
    thin.create({1, 4});
    thin.fill(1.0f);
    thin.applyHannWindow();
    EXPECT_EQ(thin.maxValue(), 1.17549435e-38f);
}

TEST(BoxReduce, BlockMeansDownsamplingAndZeroTargets)
{
    ImageFloat a = imageOf(4, 1, {1, 2, 3, 4});
    a.boxReduce({2, 1});
    ASSERT_EQ(a.width, 2u);
    EXPECT_FLOAT_EQ(a.at(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(a.at(1, 0), 3.5f);

    std::mt19937 rng(1);
    ImageFloat img;
    img.allocate({10, 10});
    for (uint32_t i = 0; i < 100; ++i) img.data[i] = float(rng() % 10);
    ImageFloat red;
    img.boxReduceTo(red, {3, 3});
    ASSERT_EQ(red.size(), (uint2 {4, 4}));
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 4; ++j) {
            uint32_t const x0 = std::min(j * 3, 9u), x1 = std::min(x0 + 3, 9u);
            uint32_t const y0 = std::min(i * 3, 9u), y1 = std::min(y0 + 3, 9u);
            double s = 0;
            for (uint32_t y = y0; y <= y1; ++y)
                for (uint32_t x = x0; x <= x1; ++x) s += img.at(x, y);
            EXPECT_NEAR(red.at(j, i), s / ((x1 - x0 + 1) * (y1 - y0 + 1)), 1e-5);
        }

    ImageFloat big;
    big.create({100, 100});
    big.fill(2.0f);
    big.downsample({30, 30});
    EXPECT_EQ(big.size(), (uint2 {30, 30}));
    EXPECT_NEAR(big.at(7, 29), 2.0f, 1e-6);

    ImageFloat sq;
    sq.create({32, 16});
    sq.resizeSquare(64);
    EXPECT_EQ(sq.size(), (uint2 {64, 64}));
    sq.create({128, 32});
    sq.resizeSquare(64);
    EXPECT_EQ(sq.size(), (uint2 {128, 32}));
    sq.create({128, 128});
    sq.resizeSquare(64);
    EXPECT_EQ(sq.size(), (uint2 {64, 64}));

    // A zero target side changes nothing, like a zero factor.
    ImageFloat z = imageOf(2, 2, {1, 2, 3, 4});
    z.downsample({0, 1});
    z.resizeSquare(0);
    z.boxReduce({0, 2});
    ImageFloat dst = imageOf(1, 1, {9});
    z.boxReduceToSize(dst, {1, 0});
    EXPECT_EQ(z.size(), (uint2 {2, 2}));
    EXPECT_EQ(z.at(1, 1), 4.0f);
    EXPECT_EQ(dst.at(0, 0), 9.0f);
}
