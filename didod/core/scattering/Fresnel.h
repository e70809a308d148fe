#pragma once
// Exact, unpolarised Fresnel reflectance: dielectric interfaces, conductors n + ik seen from a real
// medium, interfaces between absorbing media, normal incidence, and the polarisation factor of
// first-order small-perturbation scattering.
//
// Bundles are 8 floats, one per wavelength of a path, in the order of the hit's wavelength set; an
// output bundle may be the memory of an input bundle. Cosines are taken on the incident side, in [0, 1].
// All arithmetic is single precision. The 8-wide members run on AVX2 where the processor has it
// (divisions there are an approximate reciprocal refined by one Newton step, so they agree with the
// scalar path, which divides exactly, within a few ulp); when the output overlaps an input they use
// the scalar path.

namespace hv::didod {

// Dielectric interfaces (both media real). Equal indices reflect nothing and leave cosT unwritten.
float fresnelDielectric(float cosI, float etaI, float etaT, float& cosT);
// s and p reflectances and the transmitted cosine; total internal reflection gives 1, 1 and cosT 0.
void fresnelDielectricSP(float cosI, float etaI, float etaT, float& rs, float& rp, float& cosT);
void fresnelDielectric8(float out[8], float const etaI[8], float const etaT[8], float cosI);
void fresnelDielectricSP8(
    float rs[8], float rp[8], float cosT[8], float const etaI[8], float const etaT[8], float cosI);

// Conductor n + ik seen from the real medium etaI; reflectance in [0, 1].
float fresnelConductor(float cosI, float etaI, float n, float k);
float fresnelConductorVacuum(float cosI, float n, float k);
// s and p reflectances, each at least 0 (rounding may take them a little above 1).
void fresnelConductorSP(float cosI, float etaI, float n, float k, float& rs, float& rp);
void fresnelConductor8(float out[8], float const etaI[8], float const n[8], float const k[8], float cosI);
void fresnelConductorVacuum8(float out[8], float const n[8], float const k[8], float cosI);
void fresnelConductorSP8(
    float rs[8], float rp[8], float const etaI[8], float const n[8], float const k[8], float cosI);
// One cosine per wavelength.
void fresnelConductorSP8PerCos(
    float rs[8], float rp[8], float const cosI[8], float const etaI[8], float const n[8], float const k[8]);

// ((1 - n)^2 + k^2) / ((1 + n)^2 + k^2), not clamped.
float conductorNormalReflectance(float n, float k);
void conductorNormalReflectance8(float out[8], float const n[8], float const k[8]);

// Interface from the absorbing medium n1 + i k1 into the real medium n2; reflectance in [0, 1].
void fresnelAbsorbingIncident8(
    float out[8], float cosI, float const n1[8], float const k1[8], float const n2[8]);
// Interface between two absorbing media n1 + i k1 (incident) and n2 + i k2; reflectance in [0, 1].
void fresnelComplex8(
    float out[8], float cosI, float const n1[8], float const k1[8], float const n2[8], float const k2[8]);

// Polarisation factor of first-order small-perturbation scattering from the direction (theta1, phi1)
// into (theta2, phi2) at a surface of permittivity (n + ik)^2; not clamped.
float smallPerturbationFactor(double cos1, double cos2, double phi1, double phi2, float n, float k);
void smallPerturbationFactor8(
    float out[8], float const n[8], float const k[8], double cos1, double cos2, double phi1, double phi2);

namespace detail {
// Both forms of every 8-wide member, for tests and benchmarks; call the Avx2 forms only when
// simd::avx2Fma() is true.
void conductorNormalReflectance8Scalar(float out[8], float const n[8], float const k[8]);
void conductorNormalReflectance8Avx2(float out[8], float const n[8], float const k[8]);
void fresnelDielectric8Scalar(float out[8], float const etaI[8], float const etaT[8], float cosI);
void fresnelDielectric8Avx2(float out[8], float const etaI[8], float const etaT[8], float cosI);
void fresnelDielectricSP8Scalar(
    float rs[8], float rp[8], float cosT[8], float const etaI[8], float const etaT[8], float cosI);
void fresnelDielectricSP8Avx2(
    float rs[8], float rp[8], float cosT[8], float const etaI[8], float const etaT[8], float cosI);
void fresnelConductor8Scalar(
    float out[8], float const etaI[8], float const n[8], float const k[8], float cosI);
void fresnelConductor8Avx2(float out[8], float const etaI[8], float const n[8], float const k[8], float cosI);
void fresnelConductorSP8PerCosScalar(
    float rs[8], float rp[8], float const cosI[8], float const etaI[8], float const n[8], float const k[8]);
void fresnelConductorSP8PerCosAvx2(
    float rs[8], float rp[8], float const cosI[8], float const etaI[8], float const n[8], float const k[8]);
} // namespace detail

} // namespace hv::didod
