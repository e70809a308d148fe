#include "didod/core/spectral/SpectralFit.h"

#include "didod/core/devlog/DevLog.h"
#include "didod/core/numerics/QpSolver.h"
#include "didod/core/spectral/ColorMatching.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "hv_core/base/Check.h"

namespace hv::didod {

namespace {

using Mat = Vector2d<double, true>;
using Vec = Vector<double, true>;

Mat zeroMatrix(uint32_t rows, uint32_t cols)
{
    Mat m(uint2 {rows, cols});
    if (m.data) m.fill(0.0);
    return m;
}

Vec zeroVector(uint64_t n)
{
    Vec v(n);
    v.fill(0.0);
    return v;
}

// Adds the smoothness matrix 2 D^T D of n samples into m at rows and columns offset + stride * i.
void addSmoothness(Mat& m, uint32_t n, uint32_t offset, uint32_t stride, uint32_t channels)
{
    for (uint32_t a = 0; a < channels; ++a)
        for (uint32_t b = 0; b < channels; ++b)
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t ri = offset + stride * i + a;
                double d = (i == 0 || i == n - 1) ? 2.0 : 4.0;
                m(ri, offset + stride * i + b) += d;
                if (i + 1 < n) {
                    m(ri, offset + stride * (i + 1) + b) += -2.0;
                    m(offset + stride * (i + 1) + a, offset + stride * i + b) += -2.0;
                }
            }
}

// Colour-matching weights of the grid: cmf(lambda_i) * step * scale.
void gridWeights(uint32_t n, double min, double max, double scale, Vec& wx, Vec& wy, Vec& wz)
{
    double step = (max - min) / double(n - 1);
    wx.allocate(n);
    wy.allocate(n);
    wz.allocate(n);
    for (uint32_t i = 0; i < n; ++i) {
        float l = float(min + double(i) * step);
        wx[i] = double(colorMatchX(l)) * step * scale;
        wy[i] = double(colorMatchY(l)) * step * scale;
        wz[i] = double(colorMatchZ(l)) * step * scale;
    }
}

constexpr float kFitTolerance = 1e-16f;

} // namespace

void fitSmoothSpectrum(Vector<double, true>& out, uint32_t n, float3 target, double min, double max)
{
    HV_DCHECK(out.size >= n);
    Mat Q = zeroMatrix(n, n);
    addSmoothness(Q, n, 0, 1, 1);
    Vec c = zeroVector(n);
    Vec wx, wy, wz;
    gridWeights(n, min, max, 1.0, wx, wy, wz);
    Mat A = zeroMatrix(3, n);
    for (uint32_t i = 0; i < n; ++i) {
        A(0, i) = wx[i];
        A(1, i) = wy[i];
        A(2, i) = wz[i];
    }
    Vec b(3);
    b[0] = target.x;
    b[1] = target.y;
    b[2] = target.z;
    Mat G = zeroMatrix(2 * n, n);
    Vec h(2 * uint64_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        G(i, i) = 1.0;
        G(n + i, i) = -1.0;
        h[i] = double(1e-12f);
        h[n + i] = -1.0;
    }
    Vec x = zeroVector(n);
    solveQp(x, Q, c, A, b, G, kFitTolerance, h, 100);
    for (uint64_t i = 0; i < out.size && i < n; ++i) out[i] = x[i];
}

void fitSmoothSpectrumF(Vector<float, true>& out, uint32_t n, float3 target, double min, double max)
{
    HV_DCHECK(out.size <= n);
    Vec tmp = zeroVector(n);
    fitSmoothSpectrum(tmp, n, target, min, max);
    for (uint64_t i = 0; i < out.size && i < n; ++i) out[i] = float(tmp[i]);
}

void Spectrum::fitToXyz(uint32_t n, float3 target, double min, double max)
{
    resize(n, min, max);
    fitSmoothSpectrum(values, n, target, min, max);
}

void fitSpectralBasis(Spectrum& il1, Spectrum& il2, Spectrum& il3, Spectrum& white, Spectrum& re1,
    Spectrum& re2, Spectrum& re3, uint32_t n, double min, double max, float3 t1, float3 t2, float3 t3,
    float3 tw)
{
    Spectrum* all[7] = {&il1, &il2, &il3, &white, &re1, &re2, &re3};
    for (Spectrum* s : all) s->resize(n, min, max);
    Vec wx, wy, wz;
    gridWeights(n, min, max, kColorMatchingNormD, wx, wy, wz);
    float3 targets[4] = {tw, t1, t2, t3};

    // Stage 1: white W and illuminants P1..P3 in blocks of n; P1 + P2 + P3 = W.
    {
        uint32_t N = 4 * n;
        Mat Q = zeroMatrix(N, N);
        for (uint32_t blk = 1; blk < 4; ++blk) addSmoothness(Q, n, blk * n, 1, 1);
        Vec c = zeroVector(N);
        Mat A = zeroMatrix(n + 12, N);
        Vec b = zeroVector(n + 12);
        for (uint32_t blk = 0; blk < 4; ++blk) {
            for (uint32_t i = 0; i < n; ++i) {
                A(3 * blk, blk * n + i) = wx[i];
                A(3 * blk + 1, blk * n + i) = wy[i];
                A(3 * blk + 2, blk * n + i) = wz[i];
            }
            b[3 * blk] = targets[blk].x;
            b[3 * blk + 1] = targets[blk].y;
            b[3 * blk + 2] = targets[blk].z;
        }
        for (uint32_t i = 0; i < n; ++i) {
            A(12 + i, i) = -1.0;
            for (uint32_t blk = 1; blk < 4; ++blk) A(12 + i, blk * n + i) = 1.0;
        }
        Mat G = zeroMatrix(N, N);
        for (uint32_t i = 0; i < N; ++i) G(i, i) = 1.0;
        Vec h = zeroVector(N);
        Vec x = zeroVector(N);
        solveQp(x, Q, c, A, b, G, kFitTolerance, h, 100);
        Spectrum* out[4] = {&white, &il1, &il2, &il3};
        for (uint32_t blk = 0; blk < 4; ++blk)
            for (uint32_t i = 0; i < n; ++i) out[blk]->values[i] = x[blk * n + i];
    }

    // Stage 2: reflectances r, g, b interleaved by wavelength, lit by W; r + g + b <= 1.
    {
        uint32_t N = 3 * n;
        Mat Q = zeroMatrix(N, N);
        addSmoothness(Q, n, 0, 3, 3);
        Vec c = zeroVector(N);
        Mat A = zeroMatrix(9, N);
        Vec b = zeroVector(9);
        for (uint32_t ch = 0; ch < 3; ++ch) {
            for (uint32_t i = 0; i < n; ++i) {
                double w = white.values[i];
                A(3 * ch, 3 * i + ch) = wx[i] * w;
                A(3 * ch + 1, 3 * i + ch) = wy[i] * w;
                A(3 * ch + 2, 3 * i + ch) = wz[i] * w;
            }
            b[3 * ch] = targets[ch + 1].x;
            b[3 * ch + 1] = targets[ch + 1].y;
            b[3 * ch + 2] = targets[ch + 1].z;
        }
        Mat G = zeroMatrix(4 * n, N);
        Vec h = zeroVector(4 * uint64_t(n));
        for (uint32_t i = 0; i < N; ++i) G(i, i) = 1.0;
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t ch = 0; ch < 3; ++ch) G(N + i, 3 * i + ch) = -1.0;
            h[N + i] = -1.0;
        }
        Vec x = zeroVector(N);
        solveQp(x, Q, c, A, b, G, kFitTolerance, h, 70);
        Spectrum* out[3] = {&re1, &re2, &re3};
        for (uint32_t ch = 0; ch < 3; ++ch)
            for (uint32_t i = 0; i < n; ++i) out[ch]->values[i] = x[3 * i + ch];
    }
}

void SpectralConversion::buildFitTable(
    ChromaticityCorners const& c, uint32_t sampleCount, uint32_t n, float min, float max)
{
    corners.assign(c);
    steps = n;
    entryCount = n * (n + 1) / 2;
    fits.release();
    fits.allocate(entryCount);
    minWavelength = min;
    maxWavelength = max;
    this->sampleCount = sampleCount;
    float m = 1.0f / float(n - 1);
    uint32_t e = 0;
    for (uint32_t j = 0; j < n; ++j) {
        logInfoDev("%d/%d ", int(j), int(n));
        for (uint32_t k = 0; j + k < n; ++k) {
            float w = 1.0f - m * float(k + j);
            float km = float(k) * m, jm = float(j) * m;
            float x = w * c.xy[4] + km * c.xy[2] + jm * c.xy[0];
            float y = w * c.xy[5] + km * c.xy[3] + jm * c.xy[1];
            float3 target {x / y, 1.0f, (1.0f - x - y) / y};
            Vector<float, true>& f = fits[e];
            if (f.size != sampleCount || f.borrowed) f.allocate(sampleCount);
            fitSmoothSpectrumF(f, sampleCount, target, min, max);
            ++e;
        }
    }
}

} // namespace hv::didod
