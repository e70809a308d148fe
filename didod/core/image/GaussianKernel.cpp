#include "didod/core/image/GaussianKernel.h"

#include <Eigen/SVD>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "didod/core/fft/Radix2.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

// Offset of pixel 0 from the kernel centre.
float centreOffset(uint32_t n) { return (n % 2) ? -float((n - 1) / 2) : 0.5f - float(n / 2); }

uint32_t significantBits(uint32_t n)
{
    uint32_t b = 0;
    while (n) {
        ++b;
        n >>= 1;
    }
    return b;
}

// Float-rounded value widened back; zero and subnormal floats become 0.
double roundedToFloat(double v)
{
    float const f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7f800000u) == 0 ? 0.0 : double(f);
}

} // namespace

GaussianKernel::~GaussianKernel()
{
    releaseFactors();
    spectrum.release();
    kernel.release();
}

void GaussianKernel::releaseFactors()
{
    hFactors.reset();
    vFactors.reset();
    hSpectraRe.reset();
    hSpectraIm.reset();
    vSpectraRe.reset();
    vSpectraIm.reset();
}

bool GaussianKernel::build(uint2 size, float sigma)
{
    if (size.x == 0 || size.y == 0) return false;
    kernel.create(size);
    if (kernel.isEmpty()) {
        kernel.release();
        return false;
    }
    float const x0 = centreOffset(size.x), y0 = centreOffset(size.y);
    float sum = 0.0f;
    if (sigma > 0.0f) {
        float const r = -0.5f / (sigma * sigma);
        for (uint32_t j = 0; j < size.y; ++j) {
            float const dy = float(j) + y0, t = dy * dy;
            for (uint32_t i = 0; i < size.x; ++i) {
                float const dx = float(i) + x0;
                float const w = std::exp(std::fma(dx, dx, t) * r);
                kernel.at(i, j) = w;
                sum = sum + w;
            }
        }
    }
    if (!(sum > 0.0f)) {
        // Small-sigma limit (also when every weight underflowed): the pixels nearest the centre.
        float best = 3.4028235e38f;
        for (uint32_t j = 0; j < size.y; ++j)
            for (uint32_t i = 0; i < size.x; ++i) {
                float const dx = float(i) + x0, dy = float(j) + y0;
                best = std::min(best, std::fma(dx, dx, dy * dy));
            }
        for (uint32_t j = 0; j < size.y; ++j)
            for (uint32_t i = 0; i < size.x; ++i) {
                float const dx = float(i) + x0, dy = float(j) + y0;
                kernel.at(i, j) = std::fma(dx, dx, dy * dy) == best ? 1.0f : 0.0f;
            }
    }
    kernel.normalizeSingle();
    return true;
}

bool GaussianKernel::buildBox(uint2 size)
{
    if (size.x == 0 || size.y == 0) return false;
    kernel.create(size);
    if (kernel.isEmpty()) {
        kernel.release();
        return false;
    }
    kernel.fill(1.0f);
    kernel.normalizeSingle();
    return true;
}

bool GaussianKernel::prepareFft(uint2 size, int threads)
{
    return kernel.fftPadded(spectrum, size, uint32_t(threads < 0 ? 0 : threads));
}

bool GaussianKernel::decompose(unsigned r, bool withSpectra)
{
    uint32_t const kw = kernel.width, kh = kernel.height;
    if (r == 0 || r > std::min(kw, kh) || !kernel.data) return false;

    Vector2d<double, true> a({kh, kw});
    if (!a.data) return false;
    for (uint32_t x = 0; x < kw; ++x)
        for (uint32_t y = 0; y < kh; ++y) a(y, x) = double(kernel.at(x, y));

    Vector2d<double, true> u, v;
    Vector<double, true> s;
    clock_t const t0 = clock();
    svdDecompose(a, u, s, v);
    clock_t const t1 = clock();
    hv::logInfo("\n SVD: %f", double(float(double(t1 - t0) * 1e-6)));
    if (!u.data || !v.data || s.size < r) return false;

    // A second decomposition replaces the first: its arrays are released first.
    releaseFactors();
    rank = r;
    hFactors = std::make_unique<Vector<double, true>[]>(r);
    vFactors = std::make_unique<Vector<double, true>[]>(r);
    for (uint32_t k = 0; k < r; ++k) {
        double const sq = std::sqrt(s[k]);
        hFactors[k].allocate(kw);
        vFactors[k].allocate(kh);
        for (uint32_t l = 0; l < kw; ++l) hFactors[k][l] = roundedToFloat(sq * v(k, l));
        for (uint32_t l = 0; l < kh; ++l) vFactors[k][l] = roundedToFloat(sq * u(l, k));
    }
    if (!withSpectra) return true;

    hSpectraRe = std::make_unique<Vector<float, true>[]>(r);
    hSpectraIm = std::make_unique<Vector<float, true>[]>(r);
    vSpectraRe = std::make_unique<Vector<float, true>[]>(r);
    vSpectraIm = std::make_unique<Vector<float, true>[]>(r);
    uint32_t const lenH = 2u * (1u << significantBits(kw - 1));
    uint32_t const lenV = 2u * (1u << significantBits(kh - 1));
    Vector<double, true> hr, hi, vr, vi;
    for (uint32_t k = 0; k < r; ++k) {
        hr.allocate(lenH);
        hi.allocate(lenH);
        vr.allocate(lenV);
        vi.allocate(lenV);
        hr.fill(0.0);
        hi.fill(0.0);
        vr.fill(0.0);
        vi.fill(0.0);
        for (uint32_t l = 0; l < kw; ++l) hr[l] = double(float(hFactors[k][l]));
        for (uint32_t l = 0; l < kh; ++l) vr[l] = double(float(vFactors[k][l]));
        fftRadix2(hr, hi, false);
        fftRadix2(vr, vi, false);
        hSpectraRe[k].allocate(lenH);
        hSpectraIm[k].allocate(lenH);
        vSpectraRe[k].allocate(lenV);
        vSpectraIm[k].allocate(lenV);
        for (uint32_t l = 0; l < lenH; ++l) {
            hSpectraRe[k][l] = float(hr[l]);
            hSpectraIm[k][l] = float(hi[l]);
        }
        for (uint32_t l = 0; l < lenV; ++l) {
            vSpectraRe[k][l] = float(vr[l]);
            vSpectraIm[k][l] = float(vi[l]);
        }
    }
    return true;
}

bool svdDecompose(Vector2d<double, true> const& input, Vector2d<double, true>& U, Vector<double, true>& S,
    Vector2d<double, true>& V)
{
    Eigen::Index const rows = input.width, cols = input.height;
    Eigen::MatrixXd m(rows, cols);
    for (Eigen::Index a = 0; a < rows; ++a)
        for (Eigen::Index c = 0; c < cols; ++c) m(a, c) = input.data[a + c * rows];
    Eigen::BDCSVD<Eigen::MatrixXd> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    auto const& sv = svd.singularValues();
    auto const& mu = svd.matrixU();
    auto const& mv = svd.matrixV();
    if (S.allocate(uint64_t(sv.size())))
        for (Eigen::Index i = 0; i < sv.size(); ++i) S[i] = sv(i);
    U.allocate({uint32_t(rows), uint32_t(rows)});
    if (U.data)
        for (Eigen::Index y = 0; y < rows; ++y)
            for (Eigen::Index x = 0; x < rows; ++x) U(uint32_t(x), uint32_t(y)) = mu(x, y);
    V.allocate({uint32_t(cols), uint32_t(cols)});
    if (V.data)
        for (Eigen::Index y = 0; y < cols; ++y)
            for (Eigen::Index x = 0; x < cols; ++x) V(uint32_t(x), uint32_t(y)) = mv(y, x);
    return true;
}

} // namespace hv::didod
