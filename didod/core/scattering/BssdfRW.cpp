#include "didod/core/scattering/BssdfRW.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/PhaseFunctions.h"

namespace hv::didod {

namespace {

// The mean cosine of the Schlick phase function of parameter k.
float schlickMeanCosine(float k)
{
    if (std::fabs(k) < 1e-3f) return 2.0f * k / 3.0f;
    double const kd = k;
    return float(1.0 / kd + (1.0 - kd * kd) / (2.0 * kd * kd) * std::log((1.0 - kd) / (1.0 + kd)));
}

} // namespace

float subsurfaceSingleScatteringAlbedo(float A, float g)
{
    A = std::clamp(A, 0.0f, 1.0f);
    float const q = 1.0f + A * (-1.390018f + A * (1.721866f + A * (-1.337038f + A * 0.438231f)));
    float const s = (1.0f - A) * q;
    float const isotropic = 1.0f - s * s;
    return isotropic / (1.0f - g + g * isotropic);
}

void BssdfRW::readParams(hv::didod_sdk::Node const& node)
{
    radius = node["radius"];
    scale = node["scale"];
    color = node["color"];
    anisotropy = node["anisotropy"];
    scaleValue = float(scale.asReal(true, nullptr));
    readSubsurfaceInputs(*this);
}

void BssdfRW::setupHit(
    void* data, MaterialHit& hit, float const* incidentIor, float const* otherIor, int, bool) const
{
    HitData& d = *static_cast<HitData*>(data);
    d.hit = &hit;
    d.incidentIor = incidentIor;
    std::fill(d.reserved, d.reserved + 8, uint8_t(0));
    hit.flags |= MaterialHit::kSubsurface;
    if (otherIor) {
        d.otherIor = otherIor;
        hit.mediumSigmaT = nullptr;
    } else {
        for (int j = 0; j < 8; ++j) d.iorCopy[j] = incidentIor ? incidentIor[j] : 1.0f;
        d.otherIor = d.iorCopy;
        float3 c = color.connected() && hit.context ? evalInputRgb(*hit.context, color)
                                                    : float3 {colorValue[0], colorValue[1], colorValue[2]};
        float3 r = radius.connected() && hit.context
            ? evalInputRgb(*hit.context, radius)
            : float3 {radiusValue[0], radiusValue[1], radiusValue[2]};
        float cs[8] = {}, rs[8] = {};
        if (hit.wavelengthSet) {
            rgbToSpectral(cs, c, *hit.wavelengthSet);
            rgbToSpectral(rs, r, *hit.wavelengthSet);
        }
        // The walk scatters by the Schlick phase function of the anisotropy.
        float const meanCosine = schlickMeanCosine(schlickK(anisotropyValue));
        // Four wavelengths at a time; 1 / d is the approximate reciprocal refined by one Newton step.
        for (int j0 = 0; j0 < 8; j0 += 4) {
            float alpha[4];
            for (int j = j0; j < j0 + 4; ++j) {
                float A = std::clamp(cs[j], 0.0f, 1.0f);
                d.albedo[j] = A;
                alpha[j - j0] = subsurfaceSingleScatteringAlbedo(A, meanCosine);
                float dist = std::max(std::clamp(rs[j], 0.0f, 1.0f) * scaleValue * 0.01f, 1e-6f);
                d.sigmaT[j] = dist;
            }
            __m128 dist = _mm_loadu_ps(d.sigmaT + j0);
            __m128 r = _mm_rcp_ps(dist);
            r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(dist, r)));
            _mm_storeu_ps(d.sigmaT + j0, r);
            _mm_storeu_ps(d.sigmaS + j0, _mm_mul_ps(_mm_loadu_ps(alpha), r));
        }
        hit.mediumSigmaT = d.sigmaT;
        hit.mediumSigmaS = d.sigmaS;
    }
    hit.mediumKind = MaterialHit::SubsurfaceWalk;
    hit.mediumAnisotropy = anisotropyValue;
}

} // namespace hv::didod
