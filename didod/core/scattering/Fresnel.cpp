#include "didod/core/scattering/Fresnel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/scattering/ComplexMath.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/Spectrum.h"

namespace hv::didod {

namespace {

// One wavelength of a dielectric interface without the equal-index step: false under total internal
// reflection (rs = rp = 1, cosT = 0). Radicands are clamped at 0, so rounding never gives a NaN.
inline bool dielectricLane(float c, float etaI, float etaT, float& rs, float& rp, float& cosT)
{
    float eta = etaI / etaT;
    float sin2t = (1.0f - c * c) * (eta * eta);
    if (sin2t > 1.0f) {
        rs = rp = 1.0f;
        cosT = 0.0f;
        return false;
    }
    float ct = std::sqrt(std::max(1.0f - sin2t, 0.0f));
    float s = (etaI * c - etaT * ct) / (etaI * c + etaT * ct);
    float p = (etaI * ct - etaT * c) / (etaI * ct + etaT * c);
    rs = s * s;
    rp = p * p;
    cosT = ct;
    return true;
}

// One wavelength of the conductor formula; rs = rp = 1 when t0 + S is not positive (which holds only
// for k = 0 below the critical angle, where the formula itself tends to 1).
inline void conductorLane(float c, float etaI, float n, float k, float& rs, float& rp)
{
    float c2 = c * c;
    float s2 = 1.0f - c2;
    float e2 = etaI * etaI;
    float t0 = n * n - k * k - e2 * s2;
    float S = std::sqrt(std::max(t0 * t0 + 4.0f * (n * n) * (k * k), 0.0f));
    float tS = t0 + S;
    if (!(tS > 0.0f)) {
        rs = rp = 1.0f;
        return;
    }
    float a = std::sqrt(tS / (2.0f * e2));
    float ab = S / e2;
    float twoAc = 2.0f * a * c;
    rs = (c2 + ab - twoAc) / (c2 + ab + twoAc);
    float q = ab * c2, w = twoAc * s2, s4 = s2 * s2;
    rp = rs * ((q - w + s4) / (q + w + s4));
}

inline float conductorValue(float c, float etaI, float n, float k)
{
    float rs, rp;
    conductorLane(c, etaI, n, k, rs, rp);
    return std::clamp(0.5f * (rs + rp), 0.0f, 1.0f);
}

// Absorbing media n1 + i k1 into n2 + i k2.
inline float complexLane(float c, ComplexF eta1, ComplexF eta2)
{
    ComplexF eta = cdiv(eta1, eta2);
    float s2 = 1.0f - c * c;
    ComplexF z {1.0f - s2 * (eta.re * eta.re - eta.im * eta.im), -2.0f * s2 * eta.re * eta.im};
    ComplexF ct = csqrt(z);
    ComplexF ci {c, 0.0f};
    ComplexF pn = eta1 * ct - eta2 * ci, pd = eta1 * ct + eta2 * ci;
    ComplexF sn = eta1 * ci - eta2 * ct, sd = eta1 * ci + eta2 * ct;
    float rp = ratioNorm2(pn, pd), rs = ratioNorm2(sn, sd);
    return std::clamp(0.5f * (rp + rs), 0.0f, 1.0f);
}

inline bool overlaps(void const* out, void const* in)
{
    auto o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
    return o < i + 8 * sizeof(float) && i < o + 8 * sizeof(float);
}

template <class... P>
inline bool overlapsAny(void const* out, P const*... in)
{
    return (overlaps(out, in) || ...);
}

struct Kernels {
    decltype(&detail::conductorNormalReflectance8Scalar) normal;
    decltype(&detail::fresnelDielectric8Scalar) dielectric;
    decltype(&detail::fresnelDielectricSP8Scalar) dielectricSP;
    decltype(&detail::fresnelConductor8Scalar) conductor;
    decltype(&detail::fresnelConductorSP8PerCosScalar) conductorSP;
};

Kernels const& scalarKernels()
{
    static Kernels const k {detail::conductorNormalReflectance8Scalar, detail::fresnelDielectric8Scalar,
        detail::fresnelDielectricSP8Scalar, detail::fresnelConductor8Scalar,
        detail::fresnelConductorSP8PerCosScalar};
    return k;
}

Kernels const& bestKernels()
{
    static Kernels const k = simd::avx2Fma() ? Kernels {detail::conductorNormalReflectance8Avx2,
                                 detail::fresnelDielectric8Avx2, detail::fresnelDielectricSP8Avx2,
                                 detail::fresnelConductor8Avx2, detail::fresnelConductorSP8PerCosAvx2}
                                             : scalarKernels();
    return k;
}

float const kOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};

} // namespace

// ---- Dielectric --------------------------------------------------------------------------------

float fresnelDielectric(float cosI, float etaI, float etaT, float& cosT)
{
    if (etaI == etaT) return 0.0f;
    float rs, rp;
    dielectricLane(cosI, etaI, etaT, rs, rp, cosT);
    return std::min(0.5f * (rs + rp), 1.0f);
}

void fresnelDielectricSP(float cosI, float etaI, float etaT, float& rs, float& rp, float& cosT)
{
    // Equal indices: no interface (the formula would be 0 / 0 at grazing incidence).
    if (etaI == etaT) {
        rs = rp = 0.0f;
        cosT = cosI;
        return;
    }
    dielectricLane(cosI, etaI, etaT, rs, rp, cosT);
    rs = std::min(rs, 1.0f);
    rp = std::min(rp, 1.0f);
}

void detail::fresnelDielectric8Scalar(float out[8], float const etaI[8], float const etaT[8], float cosI)
{
    float ct;
    float r0 = fresnelDielectric(cosI, etaI[0], etaT[0], ct);
    float i0 = etaI[0], t0 = etaT[0];
    out[0] = r0;
    for (int j = 1; j < 8; ++j) {
        if (etaI[j] == i0 && etaT[j] == t0) {
            out[j] = r0;
        } else {
            out[j] = fresnelDielectric(cosI, etaI[j], etaT[j], ct);
        }
    }
}

void detail::fresnelDielectricSP8Scalar(
    float rs[8], float rp[8], float cosT[8], float const etaI[8], float const etaT[8], float cosI)
{
    float s[8], p[8], t[8];
    for (int j = 0; j < 8; ++j) fresnelDielectricSP(cosI, etaI[j], etaT[j], s[j], p[j], t[j]);
    for (int j = 0; j < 8; ++j) {
        rs[j] = s[j];
        rp[j] = p[j];
        cosT[j] = t[j];
    }
}

void fresnelDielectric8(float out[8], float const etaI[8], float const etaT[8], float cosI)
{
    auto const& k = overlapsAny(out, etaI, etaT) ? scalarKernels() : bestKernels();
    k.dielectric(out, etaI, etaT, cosI);
}

void fresnelDielectricSP8(
    float rs[8], float rp[8], float cosT[8], float const etaI[8], float const etaT[8], float cosI)
{
    bool ov = overlapsAny(rs, etaI, etaT) || overlapsAny(rp, etaI, etaT) || overlapsAny(cosT, etaI, etaT);
    auto const& k = ov ? scalarKernels() : bestKernels();
    k.dielectricSP(rs, rp, cosT, etaI, etaT, cosI);
}

// ---- Conductor ---------------------------------------------------------------------------------

float fresnelConductor(float cosI, float etaI, float n, float k) { return conductorValue(cosI, etaI, n, k); }

float fresnelConductorVacuum(float cosI, float n, float k) { return conductorValue(cosI, 1.0f, n, k); }

void fresnelConductorSP(float cosI, float etaI, float n, float k, float& rs, float& rp)
{
    conductorLane(cosI, etaI, n, k, rs, rp);
    rs = std::max(rs, 0.0f);
    rp = std::max(rp, 0.0f);
}

void detail::fresnelConductor8Scalar(
    float out[8], float const etaI[8], float const n[8], float const k[8], float cosI)
{
    float r[8];
    for (int j = 0; j < 8; ++j) r[j] = conductorValue(cosI, etaI[j], n[j], k[j]);
    for (int j = 0; j < 8; ++j) out[j] = r[j];
}

void detail::fresnelConductorSP8PerCosScalar(
    float rs[8], float rp[8], float const cosI[8], float const etaI[8], float const n[8], float const k[8])
{
    float s[8], p[8];
    for (int j = 0; j < 8; ++j) fresnelConductorSP(cosI[j], etaI[j], n[j], k[j], s[j], p[j]);
    for (int j = 0; j < 8; ++j) {
        rs[j] = s[j];
        rp[j] = p[j];
    }
}

void fresnelConductor8(float out[8], float const etaI[8], float const n[8], float const k[8], float cosI)
{
    auto const& kr = overlapsAny(out, etaI, n, k) ? scalarKernels() : bestKernels();
    kr.conductor(out, etaI, n, k, cosI);
}

void fresnelConductorVacuum8(float out[8], float const n[8], float const k[8], float cosI)
{
    bestKernels().conductor(out, kOnes, n, k, cosI);
}

void fresnelConductorSP8(
    float rs[8], float rp[8], float const etaI[8], float const n[8], float const k[8], float cosI)
{
    float c[8];
    std::fill(c, c + 8, cosI);
    fresnelConductorSP8PerCos(rs, rp, c, etaI, n, k);
}

void fresnelConductorSP8PerCos(
    float rs[8], float rp[8], float const cosI[8], float const etaI[8], float const n[8], float const k[8])
{
    bool ov = overlapsAny(rs, cosI, etaI, n, k) || overlapsAny(rp, cosI, etaI, n, k);
    auto const& kr = ov ? scalarKernels() : bestKernels();
    kr.conductorSP(rs, rp, cosI, etaI, n, k);
}

void Spectrum::fillConductorFresnel(Spectrum const& etaI, Spectrum const& n, Spectrum const& k, double cosI)
{
    uint64_t count = std::min({values.size, etaI.values.size, n.values.size, k.values.size});
    float c = float(cosI);
    for (uint64_t i = 0; i < count; ++i)
        values[i] = conductorValue(c, float(etaI.values[i]), float(n.values[i]), float(k.values[i]));
}

// ---- Normal incidence and absorbing media ------------------------------------------------------

float conductorNormalReflectance(float n, float k)
{
    float a = 1.0f - n, b = 1.0f + n, k2 = k * k;
    return (a * a + k2) / (b * b + k2);
}

void detail::conductorNormalReflectance8Scalar(float out[8], float const n[8], float const k[8])
{
    float r[8];
    for (int j = 0; j < 8; ++j) {
        float s = n[j] * n[j] + k[j] * k[j] + 1.0f, t = 2.0f * n[j];
        r[j] = (s - t) / (s + t);
    }
    for (int j = 0; j < 8; ++j) out[j] = r[j];
}

void conductorNormalReflectance8(float out[8], float const n[8], float const k[8])
{
    auto const& kr = overlapsAny(out, n, k) ? scalarKernels() : bestKernels();
    kr.normal(out, n, k);
}

void fresnelAbsorbingIncident8(
    float out[8], float cosI, float const n1[8], float const k1[8], float const n2[8])
{
    float r[8];
    for (int j = 0; j < 8; ++j) r[j] = complexLane(cosI, {n1[j], k1[j]}, {n2[j], 0.0f});
    for (int j = 0; j < 8; ++j) out[j] = r[j];
}

void fresnelComplex8(
    float out[8], float cosI, float const n1[8], float const k1[8], float const n2[8], float const k2[8])
{
    float r[8];
    for (int j = 0; j < 8; ++j) r[j] = complexLane(cosI, {n1[j], k1[j]}, {n2[j], k2[j]});
    for (int j = 0; j < 8; ++j) out[j] = r[j];
}

// ---- Small-perturbation polarisation factor ----------------------------------------------------

namespace {

// sqrt(eps - sin2) with a non-negative imaginary part (eps lies in the upper half plane).
inline ComplexF perturbationRoot(ComplexF eps, float sin2)
{
    ComplexF z {eps.re - sin2, eps.im};
    float mag = std::sqrt(z.norm2());
    if (!(mag > 0.0f)) return {0.0f, 0.0f};
    float r = std::sqrt(mag), x = z.re / mag;
    return {
        r * std::sqrt(std::max((1.0f + x) * 0.5f, 0.0f)), r * std::sqrt(std::max((1.0f - x) * 0.5f, 0.0f))};
}

struct PerturbationAngles {
    float cos1, cos2, cosD, sinD, sin2a, sin2b, m;
};

inline PerturbationAngles perturbationAngles(double cos1, double cos2, double phi1, double phi2)
{
    PerturbationAngles a;
    float d = float(phi2 - phi1 - 3.1415927f);
    if (d < 0.0f) d += 6.2831855f;
    a.cosD = std::cos(d);
    a.sinD = std::sin(d);
    a.cos1 = float(cos1);
    a.cos2 = float(cos2);
    a.sin2a = float(1.0 - cos1 * cos1);
    a.sin2b = float(1.0 - cos2 * cos2);
    a.m = std::sqrt(std::max(a.sin2a * a.sin2b, 0.0f));
    return a;
}

inline float perturbationLane(PerturbationAngles const& a, float n, float k)
{
    ComplexF eps {n * n - k * k, 2.0f * n * k};
    ComplexF q1 = perturbationRoot(eps, a.sin2a), q2 = perturbationRoot(eps, a.sin2b);
    ComplexF em1 {eps.re - 1.0f, eps.im};
    ComplexF one {1.0f, 0.0f};
    ComplexF X = cdiv(em1, ComplexF {a.cos1, 0.0f} + q1);
    ComplexF Y = cdiv(em1, eps * a.cos1 + q1);
    ComplexF W = cdiv(one, ComplexF {a.cos2, 0.0f} + q2);
    ComplexF Z = cdiv(one, eps * a.cos2 + q2);
    ComplexF tss = X * W * a.cosD;
    ComplexF tpp = Y * Z * ((q1 * q2) * a.cosD - eps * a.m);
    ComplexF tps = Y * W * q1 * a.sinD;
    ComplexF tsp = X * Z * q2 * a.sinD;
    return tss.norm2() + tpp.norm2() + tps.norm2() + tsp.norm2();
}

} // namespace

float smallPerturbationFactor(double cos1, double cos2, double phi1, double phi2, float n, float k)
{
    return perturbationLane(perturbationAngles(cos1, cos2, phi1, phi2), n, k);
}

void smallPerturbationFactor8(
    float out[8], float const n[8], float const k[8], double cos1, double cos2, double phi1, double phi2)
{
    PerturbationAngles a = perturbationAngles(cos1, cos2, phi1, phi2);
    float r[8];
    for (int j = 0; j < 8; ++j) r[j] = perturbationLane(a, n[j], k[j]);
    for (int j = 0; j < 8; ++j) out[j] = r[j];
}

} // namespace hv::didod
