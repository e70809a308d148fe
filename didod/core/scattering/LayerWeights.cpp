#include "didod/core/scattering/LayerWeights.h"

#include <algorithm>
#include <cmath>

#include "didod/core/simd/Simd.h"

namespace hv::didod {

namespace {

bool overlaps(float const* out, float const* in) { return out < in + 8 && in < out + 8; }

void weights(float out[8], float const tau[8], float const w[8], double add, double mul)
{
    static auto const fn = simd::choose(&detail::layerWeights8Scalar, &detail::layerWeights8Avx2);
    if (overlaps(out, tau) || overlaps(out, w))
        detail::layerWeights8Scalar(out, tau, w, add, mul);
    else
        fn(out, tau, w, add, mul);
}

} // namespace

void detail::layerWeights8Scalar(float out[8], float const tau[8], float const w[8], double add, double mul)
{
    for (int j = 0; j < 8; ++j) {
        double e = std::exp(-double(tau[j]));
        out[j] = std::min(float(double(w[j]) * (e + add) * mul), 1.0f);
    }
}

void layerAttenuation(float out[8], float const tau[8], float const w[8], double3 a, double3 b)
{
    weights(out, tau, w, 1 / (std::fabs(a.z) + b.z), 1);
}

void layerAttenuationCos(float out[8], float const tau[8], float const w[8], double cosA, double cosB)
{
    weights(out, tau, w, 1 / (cosA + cosB), 1);
}

void layerAttenuationPair(float out[8], float const tau[8], float const w[8], double3 a, double3 b)
{
    weights(out, tau, w, 0, std::fabs(b.z - a.z) > 1e-16 ? 2 : 1);
}

void layerAttenuationPairCos(float out[8], float const tau[8], float const w[8], double cosA, double cosB)
{
    weights(out, tau, w, 0, std::fabs(cosA - cosB) > 1e-16 ? 2 : 1);
}

} // namespace hv::didod
