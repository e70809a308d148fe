#pragma once
// Thin-film interference over a base (dielectric or absorbing), the exact Fresnel phase shifts it
// needs, and evalFresnel, the one entry through which lobes get the reflectance of an interface for
// the 8 wavelengths of a path. Bundles and cosines as in Fresnel.h; wavelengths and film thickness
// in nanometres.

namespace hv::didod {

// Picks the formula from the data given: a film (thickness not 0) first, then a conductor seen from
// vacuum (k given, incidentIsVacuum), two absorbing media (k and kIncident), a conductor (k), an
// absorbing incident medium (kIncident), else a dielectric. kIncident and k may be null.
void evalFresnel(float out[8], float const eta[8], float const n[8], float const* kIncident, float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor, bool incidentIsVacuum);

// Reflectance of a film of one real index filmIor and the given thickness between the real incident
// medium eta and the base n + ik (k null: a dielectric base): the Airy sum over every order of
// reflection inside the film, unpolarised, in [0, 1].
void fresnelThinFilm8(float out[8], float const eta[8], float const n[8], float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor);

// Phase shifts of the p and s polarisations on reflection from medium eta1 into eta2 (1 + i kappa2),
// one cosine per wavelength.
void fresnelPhaseExact8(float phaseP[8], float phaseS[8], float const cosines[8], float const eta1[8],
    float const eta2[8], float const kappa2[8]);

namespace detail {
void fresnelThinFilm8Scalar(float out[8], float const eta[8], float const n[8], float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor);
void fresnelThinFilm8Avx2(float out[8], float const eta[8], float const n[8], float const* k,
    float const wavelengths[8], float cosine, float filmThickness, float filmIor);

// Phase shifts for the medium n + ik (n k and k^2 in place of the kappa terms, so n = 0 needs no
// division).
void fresnelPhase(float cosI, float eta1, float n, float k, float& phaseP, float& phaseS);

// The per-wavelength terms of the film's bottom interface (its s and p reflectances and the phases of
// both interfaces), computed one wavelength at a time by both forms.
struct ThinFilmTerms {
    float r23s[8], r23p[8];
    float phase12p[8], phase12s[8], phase23p[8], phase23s[8];
};
void thinFilmTerms(ThinFilmTerms& t, float cosine, float const eta[8], float const cosFilm[8], float filmIor,
    float const n[8], float const* k);
} // namespace detail

} // namespace hv::didod
