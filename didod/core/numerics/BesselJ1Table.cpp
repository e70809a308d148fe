#include "didod/core/numerics/BesselJ1Table.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace hv::didod {

BesselJ1Table::BesselJ1Table(uint32_t n, double s, double e) : start(s), end(e)
{
    values.allocate(n);
    double step = (e - s) / double(n - 1);
    for (uint32_t i = 0; i < n && values.data; ++i) values[i] = ::j1(std::fma(double(i), step, s));
    scale = double(uint32_t(n - 1)) / (e - s);
}

double BesselJ1Table::evaluate(double x) const
{
    int64_t n = int64_t(values.size);
    if (n == 0) return 0;
    double pos = (x - start) * scale;
    if (!(std::fabs(pos) < 9e18)) return pos < 0 || std::isnan(pos) ? values[0] : values[n - 1];
    int64_t k = int64_t(pos);
    if (k < 0) return values[0];
    if (k >= n) return values[n - 1];
    double f = pos - double(k);
    return (1 - f) * values[k] + f * values[std::min(k + 1, n - 1)];
}

void rotateAroundAxis(float3& v, float3 axis, float angle)
{
    float s = std::sin(angle / 2), c = std::cos(angle / 2);
    float l = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(l)));
    r = r * (3 - l * r * r) / 2;
    float qx = axis.x * r * s, qy = axis.y * r * s, qz = axis.z * r * s;
    float x = v.x, y = v.y, z = v.z;
    v.x = (1 - 2 * (qy * qy + qz * qz)) * x + 2 * (qx * qy - c * qz) * y + 2 * (qx * qz + c * qy) * z;
    v.y = 2 * (qx * qy + c * qz) * x + (1 - 2 * (qx * qx + qz * qz)) * y + 2 * (qy * qz - c * qx) * z;
    v.z = 2 * (qx * qz - c * qy) * x + 2 * (qy * qz + c * qx) * y + (1 - 2 * (qx * qx + qy * qy)) * z;
}

} // namespace hv::didod
