#include "didod/core/scattering/ThinFilm.h"

#include <algorithm>
#include <cmath>

#include "didod/core/scattering/Fresnel.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/simd/VecMath.h"

namespace hv::didod {

void detail::fresnelPhase(float c, float eta1, float n, float k, float& phaseP, float& phaseS)
{
    float s2 = 1.0f - c * c;
    float n2k2 = n * n - k * k;
    float A = n2k2 - eta1 * eta1 * s2;
    float nk2 = 2.0f * n * k;
    float B = std::sqrt(std::max(A * A + nk2 * nk2, 0.0f));
    float U2 = std::max((A + B) * 0.5f, 0.0f), V2 = std::max((B - A) * 0.5f, 0.0f);
    float U = std::sqrt(U2), V = std::sqrt(V2);
    float e1c = eta1 * c;
    phaseS = std::atan2(2.0f * eta1 * V * c, U2 + V2 - e1c * e1c);
    float m = (n * n + k * k) * c;
    phaseP = std::atan2(2.0f * eta1 * c * (nk2 * U - n2k2 * V), m * m - eta1 * eta1 * (U2 + V2));
}

void fresnelPhaseExact8(float phaseP[8], float phaseS[8], float const cosines[8], float const eta1[8],
    float const eta2[8], float const kappa2[8])
{
    float p[8], s[8];
    for (int j = 0; j < 8; ++j)
        detail::fresnelPhase(cosines[j], eta1[j], eta2[j], eta2[j] * kappa2[j], p[j], s[j]);
    for (int j = 0; j < 8; ++j) {
        phaseP[j] = p[j];
        phaseS[j] = s[j];
    }
}

void detail::thinFilmTerms(ThinFilmTerms& t, float cosine, float const eta[8], float const cosFilm[8],
    float filmIor, float const n[8], float const* k)
{
    for (int j = 0; j < 8; ++j) {
        float kj = k ? k[j] : 0.0f;
        fresnelConductorSP(cosFilm[j], filmIor, n[j], kj, t.r23s[j], t.r23p[j]);
        fresnelPhase(cosine, eta[j], filmIor, 0.0f, t.phase12p[j], t.phase12s[j]);
        fresnelPhase(cosFilm[j], filmIor, n[j], kj, t.phase23p[j], t.phase23s[j]);
    }
}

namespace {

// One polarisation of the Airy sum: R12 + Rs + 2 (Rs + R12 - 1) sum_m r123^m cos(m phi), with
// Rs = (1 - R12)^2 R23 / (1 - R12 R23), the light that enters the film, reflects at the base and leaves.
inline float airyLane(float r12, float r23, float c)
{
    float r123 = r12 * r23;
    float root = std::sqrt(r123);
    float rs = (1.0f - r12) * (1.0f - r12) * r23 / std::max(1.0f - r123, 1e-30f);
    float s = (root * c - r123) / (1.0f + r123 - 2.0f * root * c);
    return (r12 + rs) + 2.0f * (rs + r12 - 1.0f) * s;
}

} // namespace

void detail::fresnelThinFilm8Scalar(float out[8], float const eta[8], float const n[8], float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor)
{
    float cf[8], r12s[8], r12p[8];
    float c1 = cosine;
    for (int j = 0; j < 8; ++j) {
        float e = eta[j] / filmIor;
        float sin2f = e * e * (1.0f - c1 * c1);
        bool tir = sin2f > 1.0f;
        cf[j] = tir ? 0.0f : std::sqrt(std::max(1.0f - sin2f, 0.0f));
        float a = eta[j] * c1, b = filmIor * cf[j];
        float s = (a - b) / (a + b);
        float a2 = eta[j] * cf[j], b2 = filmIor * c1;
        float p = (a2 - b2) / (a2 + b2);
        r12s[j] = tir ? 1.0f : std::min(s * s, 1.0f);
        r12p[j] = tir ? 1.0f : std::min(p * p, 1.0f);
        if (eta[j] == filmIor) r12s[j] = r12p[j] = 0.0f;
    }
    ThinFilmTerms t;
    thinFilmTerms(t, cosine, eta, cf, filmIor, n, k);
    float phiS[8], phiP[8];
    for (int j = 0; j < 8; ++j) {
        float delta = 12.566371f * filmThickness * filmIor * cf[j] / wavelengths[j];
        phiS[j] = delta + t.phase23s[j] + (3.1415927f - t.phase12s[j]);
        phiP[j] = delta + t.phase23p[j] + (3.1415927f - t.phase12p[j]);
    }
    float cosS[8], cosP[8];
    simd::cos8Scalar(phiS, cosS);
    simd::cos8Scalar(phiP, cosP);
    for (int j = 0; j < 8; ++j) {
        float cs = std::clamp(cosS[j], -0.999999f, 0.999999f);
        float cp = std::clamp(cosP[j], -0.999999f, 0.999999f);
        float sum = airyLane(r12s[j], t.r23s[j], cs) + airyLane(r12p[j], t.r23p[j], cp);
        out[j] = 0.5f * std::clamp(sum, 0.0f, 2.0f);
    }
}

void fresnelThinFilm8(float out[8], float const eta[8], float const n[8], float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor)
{
    static auto const fn = simd::choose(&detail::fresnelThinFilm8Scalar, &detail::fresnelThinFilm8Avx2);
    fn(out, eta, n, k, wavelengths, cosine, filmThickness, filmIor);
}

void evalFresnel(float out[8], float const eta[8], float const n[8], float const* kIncident, float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor, bool incidentIsVacuum)
{
    if (filmThickness != 0.0f) {
        fresnelThinFilm8(out, eta, n, k, wavelengths, cosine, filmThickness, filmIor);
    } else if (k && incidentIsVacuum) {
        fresnelConductorVacuum8(out, n, k, cosine);
    } else if (k && kIncident) {
        fresnelComplex8(out, cosine, eta, kIncident, n, k);
    } else if (k) {
        float r[8];
        for (int j = 0; j < 8; ++j) r[j] = fresnelConductor(cosine, eta[j], n[j], k[j]);
        std::copy(r, r + 8, out);
    } else if (kIncident) {
        fresnelAbsorbingIncident8(out, cosine, eta, kIncident, n);
    } else {
        fresnelDielectric8(out, eta, n, cosine);
    }
}

} // namespace hv::didod
