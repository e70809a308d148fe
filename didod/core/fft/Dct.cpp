#include "didod/core/fft/Dct.h"

#include <cmath>

#include "didod/core/simd/Simd.h"
#include "didod/core/simd/VecMath.h"

namespace hv::didod {

namespace dct_kernels {

float forwardSumScalar(float const* in, uint32_t n, float t)
{
    float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        for (uint32_t l = 0; l < 8; ++l) {
            float arg = (float(j + l) + 0.5f) * t;
            acc[l] = acc[l] + in[j + l] * simd::cosLane(arg);
        }
    }
    float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    for (; j < n; ++j) sum = sum + in[j] * simd::cosLane((float(j) + 0.5f) * t);
    return sum;
}

double forwardSumScalar(double const* in, uint32_t n, double t)
{
    double acc[4] = {0, 0, 0, 0};
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        for (uint32_t l = 0; l < 4; ++l) {
            double arg = (double(j + l) + 0.5) * t;
            acc[l] = acc[l] + in[j + l] * simd::cosLane(arg);
        }
    }
    double sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; j < n; ++j) sum = sum + in[j] * simd::cosLane((double(j) + 0.5) * t);
    return sum;
}

} // namespace dct_kernels

namespace {

using SumF = float (*)(float const*, uint32_t, float);
using SumD = double (*)(double const*, uint32_t, double);

SumF sumF()
{
    static SumF const fn = simd::choose<SumF>(dct_kernels::forwardSumScalar, dct_kernels::forwardSumAvx2);
    return fn;
}

SumD sumD()
{
    static SumD const fn = simd::choose<SumD>(dct_kernels::forwardSumScalar, dct_kernels::forwardSumAvx2);
    return fn;
}

} // namespace

void dct(Vector<float, true>& out, Vector<float, true> const& in, int32_t direction)
{
    uint32_t const n = uint32_t(in.size);
    uint64_t const m = out.size;
    if (m == 0) return;
    if (n == 0) {
        for (uint64_t i = 0; i < m; ++i) out[i] = 0.0f;
        return;
    }
    float const piOverN = 3.14159265358979f / float(n);
    float const sqrtN = std::sqrt(float(n));
    float const scale = std::sqrt(2.0f / float(n));
    if (direction == -1) {
        for (uint64_t i = 0; i < m; ++i) {
            float const a = (float(i) + 0.5f) * piOverN;
            float v = in[0] / sqrtN;
            for (uint32_t j = 1; j < n; ++j) v = v + scale * in[j] * std::cos(float(j) * a);
            out[i] = v;
        }
        return;
    }
    SumF const sum = sumF();
    for (uint64_t i = 0; i < m; ++i) {
        float const c = sum(in.data, n, piOverN * float(i));
        out[i] = i == 0 ? c / sqrtN : scale * c;
    }
}

void dct(Vector<double, true>& out, Vector<double, true> const& in, int32_t direction)
{
    uint32_t const n = uint32_t(in.size);
    uint64_t const m = out.size;
    if (m == 0) return;
    if (n == 0) {
        for (uint64_t i = 0; i < m; ++i) out[i] = 0.0;
        return;
    }
    double const piOverN = 3.14159265358979323846 / double(n);
    double const s0 = double(float(1.0 / std::sqrt(double(n))));
    double const scale = double(float(std::sqrt(2.0 / double(n))));
    if (direction == -1) {
        for (uint64_t i = 0; i < m; ++i) {
            double const a = (double(i) + 0.5) * piOverN;
            double v = in[0] * s0;
            for (uint32_t j = 1; j < n; ++j) v = v + scale * in[j] * std::cos(double(j) * a);
            out[i] = v;
        }
        return;
    }
    SumD const sum = sumD();
    for (uint64_t i = 0; i < m; ++i) {
        double const c = sum(in.data, n, piOverN * double(i));
        out[i] = i == 0 ? c * s0 : scale * c;
    }
}

} // namespace hv::didod
