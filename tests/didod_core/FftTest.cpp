#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "didod/core/fft/Dct.h"
#include "didod/core/fft/FastFFT.h"
#include "didod/core/fft/Radix2.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/simd/VecMath.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
using cd = std::complex<double>;

namespace {

// Reference DFT in double: forward divided by N with the negative exponent, inverse unscaled.
std::vector<cd> naiveDft(std::vector<cd> const& x, bool inverse)
{
    size_t const n = x.size();
    std::vector<cd> out(n);
    double const sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k) {
        cd s = 0;
        for (size_t j = 0; j < n; ++j) {
            double a = sign * 2.0 * hv::math::kPi * double((k * j) % n) / double(n);
            s += x[j] * cd(std::cos(a), std::sin(a));
        }
        out[k] = inverse ? s : s / double(n);
    }
    return out;
}

std::vector<cd> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<cd> v(n);
    for (auto& c : v) c = cd(d(rng), d(rng));
    return v;
}

double norm(std::vector<cd> const& v)
{
    double s = 0;
    for (auto c : v) s += std::norm(c);
    return std::sqrt(s);
}

// 2-D reference: rows then columns of the 1-D reference (separable, same scale).
std::vector<cd> naiveDft2d(std::vector<cd> x, unsigned w, unsigned h, bool inverse)
{
    for (unsigned y = 0; y < h; ++y) {
        std::vector<cd> row(x.begin() + y * w, x.begin() + (y + 1) * w);
        row = naiveDft(row, inverse);
        std::copy(row.begin(), row.end(), x.begin() + y * w);
    }
    for (unsigned c = 0; c < w; ++c) {
        std::vector<cd> col(h);
        for (unsigned y = 0; y < h; ++y) col[y] = x[c + y * w];
        col = naiveDft(col, inverse);
        for (unsigned y = 0; y < h; ++y) x[c + y * w] = col[y];
    }
    return x;
}

Vector2d<ComplexF, true> toArray(std::vector<cd> const& v, unsigned w, unsigned h)
{
    Vector2d<ComplexF, true> a({w, h});
    for (size_t i = 0; i < v.size(); ++i) a[i] = {float(v[i].real()), float(v[i].imag())};
    return a;
}

double maxDiff(Vector2d<ComplexF, true> const& a, std::vector<cd> const& ref)
{
    double m = 0;
    for (size_t i = 0; i < ref.size(); ++i) m = std::max(m, std::abs(cd(a[i].re, a[i].im) - ref[i]));
    return m;
}

} // namespace

TEST(Radix2Fft, DoubleMatchesNaiveDftForAllPowerOfTwoSizes)
{
    for (uint32_t n = 1; n <= 4096; n *= 2) {
        for (bool inverse : {false, true}) {
            auto x = randomSignal(n, n);
            auto ref = naiveDft(x, inverse);
            Vector<double> re(n), im(n);
            for (uint32_t i = 0; i < n; ++i) {
                re[i] = x[i].real();
                im[i] = x[i].imag();
            }
            ASSERT_TRUE(fftRadix2(re, im, inverse));
            double err = 0;
            for (uint32_t i = 0; i < n; ++i) err = std::max(err, std::abs(cd(re[i], im[i]) - ref[i]));
            EXPECT_LT(err, 1e-9 * std::max(1.0, norm(ref))) << "n=" << n << " inverse=" << inverse;
        }
    }
}

TEST(Radix2Fft, FloatFormWithinSinglePrecisionBound)
{
    // Half-angle twiddles in float: the rotated twiddle drifts by about one float rounding per step,
    // so the error grows with N: below (1e-6 + 2e-8 N) of the signal norm.
    for (uint32_t n : {2u, 16u, 256u, 4096u}) {
        auto x = randomSignal(n, 7 * n);
        auto ref = naiveDft(x, false);
        Vector<float> re(n), im(n);
        for (uint32_t i = 0; i < n; ++i) {
            re[i] = float(x[i].real());
            im[i] = float(x[i].imag());
        }
        ASSERT_TRUE(fftRadix2(re, im, false));
        double err = 0;
        for (uint32_t i = 0; i < n; ++i) err = std::max(err, std::abs(cd(re[i], im[i]) - ref[i]));
        EXPECT_LT(err, (1e-6 + 2e-8 * n) * norm(ref)) << n;
    }
}

TEST(Radix2Fft, DocumentedSmallCases)
{
    Vector<double> re(4), im(4);
    double r0[] = {1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) re[i] = r0[i], im[i] = 0;
    ASSERT_TRUE(fftRadix2(re, im, false));
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(re[i], 0.25);
    for (int i = 0; i < 4; ++i) re[i] = r0[i], im[i] = 0;
    ASSERT_TRUE(fftRadix2(re, im, true));
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(re[i], 1.0);

    Vector<double> a(1), b(1);
    a[0] = 3;
    b[0] = -2;
    EXPECT_TRUE(fftRadix2(a, b, false));
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(b[0], -2);

    Vector<double> t(8), ti(8);
    for (int i = 0; i < 8; ++i) t[i] = std::cos(2 * hv::math::kPi * i / 8), ti[i] = 0;
    ASSERT_TRUE(fftRadix2(t, ti, false));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(t[k], (k == 1 || k == 7) ? 0.5 : 0.0, 1e-12);
}

TEST(Radix2Fft, RefusesBadSizesAndLeavesDataUntouched)
{
    for (auto sizes : std::vector<std::pair<int, int>> {{0, 0}, {3, 3}, {6, 6}, {4, 8}}) {
        Vector<double> re(sizes.first), im(sizes.second);
        for (uint64_t i = 0; i < re.size; ++i) re[i] = double(i) + 1;
        for (uint64_t i = 0; i < im.size; ++i) im[i] = -double(i);
        EXPECT_FALSE(fftRadix2(re, im, false));
        for (uint64_t i = 0; i < re.size; ++i) EXPECT_EQ(re[i], double(i) + 1);
        for (uint64_t i = 0; i < im.size; ++i) EXPECT_EQ(im[i], -double(i));
    }
    Vector2d<ComplexF, true> a({4, 6});
    a.fill({1, 2});
    EXPECT_FALSE(fft2dPow2(a, 0));
    EXPECT_EQ(a(3, 5), (ComplexF {1, 2}));
}

TEST(Radix2Fft, ShiftsMoveZeroFrequencyToTheMiddle)
{
    Vector<float> re(8), im(8), ore(8), oim(8);
    for (int i = 0; i < 8; ++i) re[i] = float(i), im[i] = float(-i);
    ASSERT_TRUE(fftShift(ore, oim, re, im));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ore[i], float((i + 4) % 8));
    Vector<float> bad(3);
    EXPECT_FALSE(fftShift(ore, oim, bad, bad));

    Vector2d<ComplexF, true> in({4, 4}), out({4, 4});
    for (uint32_t i = 0; i < 16; ++i) in[i] = {float(i), 0};
    ASSERT_TRUE(fftShift2d(out, in));
    EXPECT_EQ(out(2, 2).re, in(0, 0).re);
    EXPECT_EQ(out(1, 2).re, in(3, 0).re);
    Vector2d<ComplexF, true> row({4, 1}), rowOut({4, 1});
    for (uint32_t i = 0; i < 4; ++i) row[i] = {float(i), 0};
    ASSERT_TRUE(fftShift2d(rowOut, row));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rowOut[i].re, float(i));
}

TEST(Radix2Fft, TwoDimensionalMatchesSeparableReference)
{
    unsigned const w = 16, h = 8;
    auto x = randomSignal(w * h, 3);
    auto a = toArray(x, w, h);
    for (size_t i = 0; i < x.size(); ++i) x[i] = cd(a[i].re, a[i].im);
    auto ref = naiveDft2d(x, w, h, false);
    ASSERT_TRUE(fft2dPow2(a, 0));
    EXPECT_LT(maxDiff(a, ref), 1e-6 * norm(ref) + 1e-7);

    Vector2d<ComplexF, true> impulse({4, 2});
    impulse.fill({0, 0});
    impulse[0] = {1, 0};
    ASSERT_TRUE(fft2dPow2(impulse, 0));
    for (uint32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(impulse[i].re, 0.125f);
}

TEST(FastFft, OneDimensionalTransformsMatchReference)
{
    FastFFT fft;
    for (uint32_t n = 1; n <= 4096; n *= 4) {
        auto x = randomSignal(n, n + 11);
        std::vector<std::complex<float>> in(n), out(n);
        for (uint32_t i = 0; i < n; ++i) in[i] = std::complex<float>(float(x[i].real()), float(x[i].imag()));
        for (uint32_t i = 0; i < n; ++i) x[i] = cd(in[i].real(), in[i].imag());
        for (bool inverse : {false, true}) {
            auto ref = naiveDft(x, inverse);
            ASSERT_TRUE(fft.transform(out, in, inverse ? FastFFT::eInverse : FastFFT::eForward));
            double err = 0;
            for (uint32_t i = 0; i < n; ++i)
                err = std::max(err, std::abs(cd(out[i].real(), out[i].imag()) - ref[i]));
            EXPECT_LT(err, 1e-6 * norm(ref) + 1e-7) << n;
        }
    }
    std::vector<float> r = {1, 2, 3, 4};
    std::vector<std::complex<float>> bins(4);
    ASSERT_TRUE(fft.transformReal(bins, r));
    EXPECT_NEAR(bins[0].real(), 2.5f, 1e-6);
    EXPECT_NEAR(bins[1].real(), -0.5f, 1e-6);
    EXPECT_NEAR(bins[1].imag(), 0.5f, 1e-6);
    EXPECT_NEAR(bins[3].imag(), -0.5f, 1e-6);

    std::vector<std::complex<float>> out4(4), in8(8), out8(8), in6(6);
    EXPECT_FALSE(fft.transform(out4, in8, FastFFT::eForward));
    out4[0] = {9, 9};
    EXPECT_FALSE(fft.transformReal(out4, std::vector<float>(3)));
    EXPECT_EQ(out4[0], std::complex<float>(9, 9));
    for (int i = 0; i < 8; ++i) in8[i] = {float(i), 0};
    ASSERT_TRUE(fft.shift(out8, in8));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out8[i].real(), float((i + 4) % 8));
    EXPECT_FALSE(fft.shift(out8, in6));
}

TEST(FastFft, TwoDimensionalThreadedEqualsSerialAndReference)
{
    std::vector<std::pair<unsigned, unsigned>> sizes = {{1, 1}, {4, 4}, {8, 8}, {256, 64}, {16, 128}};
    for (auto [w, h] : sizes) {
        auto x = randomSignal(size_t(w) * h, w * 31 + h);
        auto serial = toArray(x, w, h);
        for (size_t i = 0; i < x.size(); ++i) x[i] = cd(serial[i].re, serial[i].im);
        ASSERT_TRUE(FastFFT::transform2dSerial(serial, FastFFT::eForward));
        {
            auto ref = naiveDft2d(x, w, h, false);
            EXPECT_LT(maxDiff(serial, ref), 1e-6 * norm(ref) + 1e-7) << w << "x" << h;
        }
        for (unsigned threads : {0u, 1u, 3u, 8u, 1000u}) {
            auto a = toArray(x, w, h);
            ASSERT_TRUE(FastFFT::transform2d(a, FastFFT::eForward, threads));
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(a[i], serial[i]) << w << "x" << h << " t=" << threads;
            ASSERT_TRUE(FastFFT::transform2d(a, FastFFT::eInverse, threads));
            double err = 0;
            for (size_t i = 0; i < x.size(); ++i) err = std::max(err, std::abs(cd(a[i].re, a[i].im) - x[i]));
            EXPECT_LT(err, 1e-5) << "round trip " << w << "x" << h;
        }
    }
}

TEST(FastFft, RealTransformIgnoresImaginaryPartsAndMatchesComplexOne)
{
    unsigned const w = 32, h = 16;
    auto x = randomSignal(w * h, 5);
    auto withImag = toArray(x, w, h);
    auto realOnly = withImag;
    for (uint32_t i = 0; i < w * h; ++i) realOnly[i].im = 0;
    auto complexForm = realOnly;
    ASSERT_TRUE(FastFFT::transform2dReal(withImag, 3));
    ASSERT_TRUE(FastFFT::transform2dRealSerial(realOnly));
    ASSERT_TRUE(FastFFT::transform2d(complexForm, FastFFT::eForward, 1));
    for (uint32_t i = 0; i < w * h; ++i) {
        EXPECT_EQ(withImag[i], realOnly[i]);
        EXPECT_NEAR(withImag[i].re, complexForm[i].re, 1e-6);
        EXPECT_NEAR(withImag[i].im, complexForm[i].im, 1e-6);
    }
}

TEST(FastFft, BadSidesAreRefusedWithDataUntouched)
{
    for (auto dims : std::vector<hv::didod::uint2> {{6, 4}, {4, 6}, {0, 4}}) {
        Vector2d<ComplexF, true> a;
        a.allocate(dims);
        if (a.data) a.fill({1, 1});
        EXPECT_FALSE(FastFFT::transform2d(a, FastFFT::eForward, 4));
        EXPECT_FALSE(FastFFT::transform2dReal(a, 0));
        EXPECT_FALSE(FastFFT::transform2dSerial(a, FastFFT::eInverse));
        for (uint64_t i = 0; i < a.elementCount(); ++i) EXPECT_EQ(a[i], (ComplexF {1, 1}));
    }
    Vector2d<ComplexF, true> ones({4, 4});
    ones.fill({1, 0});
    ASSERT_TRUE(FastFFT::transform2d(ones, FastFFT::eForward, 0)); // 0 threads runs like 1
    EXPECT_NEAR(ones(0, 0).re, 1.0f, 1e-6);
    EXPECT_NEAR(ones(1, 2).re, 0.0f, 1e-6);
}

namespace {

std::vector<double> naiveDct(std::vector<double> const& x, size_t m, bool inverse)
{
    size_t const n = x.size();
    std::vector<double> out(m, 0.0);
    for (size_t i = 0; i < m; ++i) {
        double s = 0;
        for (size_t j = 0; j < n; ++j) {
            double const scale = (j == 0 ? 1.0 : std::sqrt(2.0)) / std::sqrt(double(n));
            if (inverse)
                s += scale * x[j] * std::cos(hv::math::kPi * double(j) * (double(i) + 0.5) / double(n));
            else
                s += x[j] * std::cos(hv::math::kPi * (double(j) + 0.5) * double(i) / double(n));
        }
        out[i] = inverse ? s : s * (i == 0 ? 1.0 : std::sqrt(2.0)) / std::sqrt(double(n));
    }
    return out;
}

} // namespace

TEST(Dct, MatchesNaiveReferenceInBothPrecisions)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> d(-1, 1);
    for (uint32_t n : {1u, 2u, 3u, 7u, 8u, 17u, 64u, 100u, 1024u}) {
        std::vector<double> x(n);
        for (auto& v : x) v = d(rng);
        for (bool inverse : {false, true}) {
            for (uint32_t m : {n, n / 2 + 1, n + 5}) {
                auto ref = naiveDct(x, m, inverse);
                Vector<double> in(n), out(m);
                Vector<float> inf(n), outf(m);
                for (uint32_t j = 0; j < n; ++j) in[j] = x[j], inf[j] = float(x[j]);
                dct(out, in, inverse ? -1 : 1);
                dct(outf, inf, inverse ? -1 : 0);
                double refNorm = 0;
                for (double v : ref) refNorm += v * v;
                refNorm = std::sqrt(refNorm) + 1e-12;
                for (uint32_t i = 0; i < m; ++i) {
                    // The double form rounds its scale factors to float: relative error up to 6e-8.
                    EXPECT_NEAR(out[i], ref[i], 1e-7 * refNorm) << n << " " << i;
                    // Single precision: argument rounding of (j + 0.5) t grows with N.
                    EXPECT_NEAR(outf[i], ref[i], 2e-6 * double(n) * refNorm / std::sqrt(double(n)) + 1e-6)
                        << n << " " << i;
                }
            }
        }
    }
}

TEST(Dct, DocumentedCases)
{
    Vector<float> in(4), out(4);
    in.fill(1.0f);
    dct(out, in, 1);
    EXPECT_NEAR(out[0], 2.0f, 1e-6);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-6);
    Vector<float> back(4);
    dct(back, out, -1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], 1.0f, 1e-6);

    Vector<double> one(1), oneOut(1);
    one[0] = 3.5;
    dct(oneOut, one, 1);
    EXPECT_NEAR(oneOut[0], 3.5, 1e-6);
    dct(oneOut, one, -1);
    EXPECT_NEAR(oneOut[0], 3.5, 1e-6);

    Vector<double> empty, zeros(3);
    zeros.fill(7.0);
    dct(zeros, empty, 1); // empty input writes zeros
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zeros[i], 0.0);
    Vector<double> none;
    dct(none, one, 1); // M = 0: nothing written, no crash
}

TEST(Dct, ScalarAndAvx2KernelsGiveIdenticalBits)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> xf(1001);
    std::vector<double> xd(1001);
    for (size_t i = 0; i < xf.size(); ++i) xf[i] = d(rng), xd[i] = d(rng);
    // The scalar path must be accurate on its own.
    for (float t : {0.0f, 0.001f, 0.3f, 2.5f}) {
        double ref = 0;
        for (size_t j = 0; j < xf.size(); ++j) ref += double(xf[j]) * std::cos(double((float(j) + 0.5f) * t));
        EXPECT_NEAR(dct_kernels::forwardSumScalar(xf.data(), uint32_t(xf.size()), t), ref, 1e-3);
    }
    if (!simd::avx2Fma()) GTEST_SKIP() << "no AVX2+FMA on this processor";
    for (uint32_t n : {0u, 5u, 8u, 13u, 1001u}) {
        for (float t : {0.0f, 0.001f, 0.3f, 2.5f, 17.0f}) {
            EXPECT_EQ(
                dct_kernels::forwardSumScalar(xf.data(), n, t), dct_kernels::forwardSumAvx2(xf.data(), n, t));
            EXPECT_EQ(dct_kernels::forwardSumScalar(xd.data(), n, double(t)),
                dct_kernels::forwardSumAvx2(xd.data(), n, double(t)));
        }
    }
}

TEST(VecMath, CosinesAreAccurateAndIdenticalAcrossPaths)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> d(-20000, 20000);
    for (int rep = 0; rep < 2000; ++rep) {
        float xf[8], sf[8], vf[8];
        double xd[4], sd[4], vd[4];
        for (int l = 0; l < 8; ++l) xf[l] = float(rep < 10 ? l * 0.25 - 1 : d(rng));
        for (int l = 0; l < 4; ++l) xd[l] = rep < 10 ? l * 0.5 - 1 : d(rng);
        simd::cos8Scalar(xf, sf);
        simd::cos4Scalar(xd, sd);
        for (int l = 0; l < 8; ++l) ASSERT_NEAR(sf[l], std::cos(double(xf[l])), 4e-7) << xf[l];
        for (int l = 0; l < 4; ++l) ASSERT_NEAR(sd[l], std::cos(xd[l]), 2e-15) << xd[l];
        if (!simd::avx2Fma()) continue;
        simd::cos8Avx2(xf, vf);
        simd::cos4Avx2(xd, vd);
        for (int l = 0; l < 8; ++l) ASSERT_EQ(sf[l], vf[l]) << xf[l];
        for (int l = 0; l < 4; ++l) ASSERT_EQ(sd[l], vd[l]) << xd[l];
    }
}
