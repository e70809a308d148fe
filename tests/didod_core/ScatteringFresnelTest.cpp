#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

#include "didod/core/scattering/Fresnel.h"
#include "didod/core/scattering/ThinFilm.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/spectral/Spectrum.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
using C = std::complex<double>;

namespace {

// Reflection amplitudes of the plane interface eta1 -> eta2 (complex indices), in double precision.
struct Amplitudes {
    C s, p;
};
Amplitudes amplitudes(double cosI, C eta1, C eta2)
{
    double s2 = 1 - cosI * cosI;
    C cosT = std::sqrt(1.0 - (eta1 / eta2) * (eta1 / eta2) * s2);
    return {(eta1 * cosI - eta2 * cosT) / (eta1 * cosI + eta2 * cosT),
        (eta2 * cosI - eta1 * cosT) / (eta2 * cosI + eta1 * cosT)};
}
double reference(double cosI, C eta1, C eta2)
{
    Amplitudes a = amplitudes(cosI, eta1, eta2);
    return 0.5 * (std::norm(a.s) + std::norm(a.p));
}

struct Case {
    double etaI, kI, n, k;
};
// Dielectric pairs (TIR included), conductors seen from vacuum and from denser media, k = 0 below the
// critical angle, and absorbing incident media.
Case const kCases[] = {{1, 0, 1.5, 0}, {1.5, 0, 1, 0}, {1.33, 0, 1.5, 0}, {1, 0, 0.2, 3.4}, {1, 0, 1.5, 0.5},
    {1.33, 0, 0.27, 2.8}, {1.5, 0, 2.5, 0.01}, {1, 0, 0.1, 0}, {1.2, 0.3, 1.5, 0}, {1.4, 0.05, 0.6, 2.2},
    {1, 0, 1, 0}};
double const kCosines[] = {0, 0.02, 0.2, 0.5, 0.8, 0.97, 1};

void fill8(float* out, double v)
{
    for (int j = 0; j < 8; ++j) out[j] = float(v);
}

} // namespace

TEST(ScatteringFresnel, EveryMemberMatchesComplexAmplitudes)
{
    for (Case const& cs : kCases) {
        for (double c : kCosines) {
            SCOPED_TRACE(::testing::Message()
                << "etaI " << cs.etaI << " kI " << cs.kI << " n " << cs.n << " k " << cs.k << " cos " << c);
            C e1(cs.etaI, cs.kI), e2(cs.n, cs.k);
            Amplitudes a = amplitudes(c, e1, e2);
            double ref = reference(c, e1, e2), tol = 2e-5;
            if (cs.etaI == cs.n && cs.kI == 0 && cs.k == 0) ref = 0;
            float ei[8], ki[8], n[8], k[8], out[8], rs[8], rp[8], ct[8], cosv[8];
            fill8(ei, cs.etaI);
            fill8(ki, cs.kI);
            fill8(n, cs.n);
            fill8(k, cs.k);
            fill8(cosv, c);
            float fc = float(c);

            fresnelComplex8(out, fc, ei, ki, n, k);
            EXPECT_NEAR(out[5], ref, tol) << "fresnelComplex8";
            if (cs.k == 0) { // (a real transmitted medium)
                fresnelAbsorbingIncident8(out, fc, ei, ki, n);
                EXPECT_NEAR(out[2], ref, tol) << "fresnelAbsorbingIncident8";
            }
            if (cs.kI != 0) continue;
            // The conductor formula has no equal-index step: at exactly grazing incidence it takes the
            // limit of unequal indices (1).
            if (cs.etaI == cs.n && cs.k == 0 && c == 0) continue;

            EXPECT_NEAR(fresnelConductor(fc, float(cs.etaI), float(cs.n), float(cs.k)), ref, tol);
            float s, p;
            fresnelConductorSP(fc, float(cs.etaI), float(cs.n), float(cs.k), s, p);
            if (!(cs.etaI == cs.n && cs.k == 0)) {
                EXPECT_NEAR(s, std::norm(a.s), tol) << "fresnelConductorSP s";
                EXPECT_NEAR(p, std::norm(a.p), tol) << "fresnelConductorSP p";
            }
            fresnelConductor8(out, ei, n, k, fc);
            EXPECT_NEAR(out[7], ref, tol) << "fresnelConductor8";
            fresnelConductorSP8(rs, rp, ei, n, k, fc);
            EXPECT_NEAR(0.5 * (rs[3] + rp[3]), ref, tol) << "fresnelConductorSP8";
            fresnelConductorSP8PerCos(rs, rp, cosv, ei, n, k);
            EXPECT_NEAR(0.5 * (rs[1] + rp[1]), ref, tol) << "fresnelConductorSP8PerCos";
            if (cs.etaI == 1) {
                EXPECT_NEAR(fresnelConductorVacuum(fc, float(cs.n), float(cs.k)), ref, tol);
                fresnelConductorVacuum8(out, n, k, fc);
                EXPECT_NEAR(out[0], ref, tol) << "fresnelConductorVacuum8";
            }
            if (c == 1 && cs.etaI == 1) {
                EXPECT_NEAR(conductorNormalReflectance(float(cs.n), float(cs.k)), ref, tol);
                conductorNormalReflectance8(out, n, k);
                EXPECT_NEAR(out[4], ref, tol) << "conductorNormalReflectance8";
            }
            if (cs.k != 0) continue;

            float cosT = -7;
            EXPECT_NEAR(fresnelDielectric(fc, float(cs.etaI), float(cs.n), cosT), ref, tol);
            fresnelDielectricSP(fc, float(cs.etaI), float(cs.n), s, p, cosT);
            if (cs.etaI != cs.n) {
                EXPECT_NEAR(s, std::norm(a.s), tol);
                EXPECT_NEAR(p, std::norm(a.p), tol);
            }
            fresnelDielectric8(out, ei, n, fc);
            EXPECT_NEAR(out[6], ref, tol) << "fresnelDielectric8";
            fresnelDielectricSP8(rs, rp, ct, ei, n, fc);
            EXPECT_NEAR(0.5 * (rs[2] + rp[2]), ref, tol) << "fresnelDielectricSP8";
            for (float v : {rs[2], rp[2], ct[2]}) EXPECT_FALSE(std::isnan(v));
        }
    }
}

TEST(ScatteringFresnel, DielectricEdgeCases)
{
    float cosT = -3;
    EXPECT_EQ(fresnelDielectric(0.3f, 1.5f, 1.5f, cosT), 0.0f);
    EXPECT_EQ(cosT, -3.0f) << "equal indices leave the transmitted cosine alone";
    EXPECT_EQ(fresnelDielectric(0.5f, 1.5f, 1.0f, cosT), 1.0f);
    EXPECT_EQ(cosT, 0.0f);
    // Grazing incidence between different indices reflects everything.
    EXPECT_NEAR(fresnelDielectric(0.0f, 1.0f, 1.5f, cosT), 1.0f, 1e-6);
    EXPECT_NEAR(fresnelConductor(0.0f, 1.0f, 0.3f, 3.0f), 1.0f, 1e-6);
    // Equal indices at grazing incidence: no NaN in the s/p members.
    float rs, rp;
    fresnelDielectricSP(0.0f, 1.3f, 1.3f, rs, rp, cosT);
    EXPECT_EQ(rs, 0.0f);
    EXPECT_EQ(rp, 0.0f);

    // At the critical angle and a hair either side of it, nothing leaves [0, 1].
    float critical = std::sqrt(1.0f - 1.0f / (1.5f * 1.5f));
    for (float c : {std::nextafter(critical, 0.0f), critical, std::nextafter(critical, 1.0f)}) {
        float rsC, rpC, ct;
        float vals[] = {fresnelDielectric(c, 1.5f, 1.0f, ct), fresnelConductor(c, 1.5f, 1.0f, 0.0f)};
        for (float v : vals) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
        fresnelDielectricSP(c, 1.5f, 1.0f, rsC, rpC, ct);
        fresnelConductorSP(c, 1.5f, 1.0f, 0.0f, rsC, rpC);
        EXPECT_FALSE(std::isnan(rsC) || std::isnan(rpC) || std::isnan(ct));
        float e8[8], n8[8], k8[8] = {}, wl[8] = {400, 440, 480, 520, 560, 600, 650, 700}, out8[8];
        fill8(e8, 1.5);
        fill8(n8, 1.0);
        fresnelThinFilm8(out8, e8, n8, k8, wl, c, 200.0f, 1.5f);
        for (float v : out8) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    }

    // One wavelength whose indices match, another equal to wavelength 0.
    float ei[8] = {1, 1, 1.4f, 1, 1, 1, 1, 1}, et[8] = {1.5f, 1.5f, 1.4f, 1.5f, 1.5f, 1.2f, 1.5f, 1.5f},
          out[8];
    fresnelDielectric8(out, ei, et, 0.6f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[1], out[0]);
    EXPECT_NE(out[5], out[0]);
    // The output may be an input bundle.
    float n[8] = {0.2f, 0.3f, 0.4f, 0.5f, 1.1f, 1.5f, 2, 3}, k[8] = {3, 2.5f, 2, 1, 0.5f, 0, 0, 4}, copy[8];
    float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    fresnelConductor8(copy, ones, n, k, 0.4f);
    fresnelConductor8(n, ones, n, k, 0.4f);
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(n[j], copy[j], 1e-6);
}

TEST(ScatteringFresnel, ConductorBelowCriticalAngleWithoutExtinctionReflectsAll)
{
    // k = 0 and n < etaI sin(theta): every conductor member gives 1.
    float c = 0.3f, etaI = 1.0f, n = 0.5f;
    EXPECT_EQ(fresnelConductor(c, etaI, n, 0), 1.0f);
    EXPECT_EQ(fresnelConductorVacuum(c, n, 0), 1.0f);
    float rs, rp;
    fresnelConductorSP(c, etaI, n, 0, rs, rp);
    EXPECT_EQ(rs, 1.0f);
    EXPECT_EQ(rp, 1.0f);
    float nn[8], kk[8] = {}, ee[8], out[8];
    fill8(nn, n);
    fill8(ee, etaI);
    fresnelConductor8(out, ee, nn, kk, c);
    for (float v : out) EXPECT_EQ(v, 1.0f);
    fresnelConductorVacuum8(out, nn, kk, c);
    for (float v : out) EXPECT_EQ(v, 1.0f);
    // n = k = 0 at normal incidence: the limit 1, not 0 / 0.
    EXPECT_EQ(fresnelConductor(1.0f, 1.0f, 0.0f, 0.0f), 1.0f);
}

TEST(ScatteringFresnel, ConductorSpectrumFill)
{
    Spectrum eta(4, 400, 700), n(4, 400, 700), k(4, 400, 700), r(4, 400, 700);
    eta.fill(1);
    double nv[4] = {0.2, 0.5, 1.2, 2.0}, kv[4] = {3.0, 2.5, 1.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        n.values[i] = nv[i];
        k.values[i] = kv[i];
    }
    r.fillConductorFresnel(eta, n, k, 0.6);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.values[i], reference(0.6, 1.0, C(nv[i], kv[i])), 2e-5);
}

TEST(ScatteringFresnel, SmallPerturbationFactor)
{
    // A vacuum "surface" does not scatter.
    EXPECT_EQ(smallPerturbationFactor(0.7, 0.4, 0.3, 1.9, 1.0f, 0.0f), 0.0f);
    // Against the same polarisation sums in double-precision complex arithmetic.
    auto ref = [](double c1, double c2, double p1, double p2, C eta) {
        C eps = eta * eta;
        double d = p2 - p1 - hv::math::kPi;
        if (d < 0) d += 2 * hv::math::kPi;
        double s1 = 1 - c1 * c1, s2 = 1 - c2 * c2, m = std::sqrt(s1 * s2);
        C q1 = std::sqrt(eps - s1), q2 = std::sqrt(eps - s2);
        C X = (eps - 1.0) / (c1 + q1), Y = (eps - 1.0) / (eps * c1 + q1), W = 1.0 / (c2 + q2),
          Z = 1.0 / (eps * c2 + q2);
        C tss = X * W * std::cos(d), tpp = Y * Z * (q1 * q2 * std::cos(d) - eps * m);
        C tps = Y * W * q1 * std::sin(d), tsp = X * Z * q2 * std::sin(d);
        return std::norm(tss) + std::norm(tpp) + std::norm(tps) + std::norm(tsp);
    };
    double const angles[][4] = {{0.9, 0.8, 0.0, 3.0}, {0.3, 0.6, 1.0, 5.5}, {1.0, 0.2, 0.0, 0.0}};
    C const etas[] = {{1.5, 0}, {0.2, 3.4}, {1.2, 0.8}};
    for (auto const& a : angles) {
        for (C eta : etas) {
            double r = ref(a[0], a[1], a[2], a[3], eta);
            float f = smallPerturbationFactor(a[0], a[1], a[2], a[3], float(eta.real()), float(eta.imag()));
            EXPECT_NEAR(f, r, 1e-4 * std::max(1.0, r));
            float n8[8], k8[8], out[8];
            fill8(n8, eta.real());
            fill8(k8, eta.imag());
            smallPerturbationFactor8(out, n8, k8, a[0], a[1], a[2], a[3]);
            EXPECT_EQ(out[3], f);
        }
    }
}

namespace {

// Random bundles spanning the ranges of use, with exact edge values mixed in.
struct Bundle {
    float v[8];
};
Bundle randomBundle(std::mt19937& rng, float lo, float hi)
{
    std::uniform_real_distribution<float> u(lo, hi);
    Bundle b;
    for (float& x : b.v) x = u(rng);
    return b;
}

bool nearUlps(float a, float b)
{
    float scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= 1e-6f * scale + 2e-7f;
}

} // namespace

TEST(ScatteringFresnel, VectorFormsAgreeWithScalarForms)
{
    if (!simd::avx2Fma()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uc(0, 1);
    for (int trial = 0; trial < 4000; ++trial) {
        Bundle ei = randomBundle(rng, 1.0f, 2.0f), n = randomBundle(rng, 0.05f, 3.0f),
               k = randomBundle(rng, 0.0f, 5.0f), cv = randomBundle(rng, 0.0f, 1.0f);
        float c = trial % 50 == 0 ? 0.0f : (trial % 50 == 1 ? 1.0f : uc(rng));
        if (trial % 7 == 0) k.v[trial % 8] = 0;
        if (trial % 11 == 0) n.v[3] = ei.v[3];
        float a[8], b[8], a2[8], b2[8], a3[8], b3[8];
        detail::conductorNormalReflectance8Scalar(a, n.v, k.v);
        detail::conductorNormalReflectance8Avx2(b, n.v, k.v);
        for (int j = 0; j < 8; ++j) EXPECT_TRUE(nearUlps(a[j], b[j])) << a[j] << " " << b[j];
        detail::fresnelDielectric8Scalar(a, ei.v, n.v, c);
        detail::fresnelDielectric8Avx2(b, ei.v, n.v, c);
        for (int j = 0; j < 8; ++j) EXPECT_TRUE(nearUlps(a[j], b[j])) << a[j] << " " << b[j];
        detail::fresnelDielectricSP8Scalar(a, a2, a3, ei.v, n.v, c);
        detail::fresnelDielectricSP8Avx2(b, b2, b3, ei.v, n.v, c);
        for (int j = 0; j < 8; ++j) {
            EXPECT_TRUE(nearUlps(a[j], b[j]) && nearUlps(a2[j], b2[j]) && nearUlps(a3[j], b3[j]));
        }
        detail::fresnelConductor8Scalar(a, ei.v, n.v, k.v, c);
        detail::fresnelConductor8Avx2(b, ei.v, n.v, k.v, c);
        for (int j = 0; j < 8; ++j) EXPECT_TRUE(nearUlps(a[j], b[j])) << a[j] << " " << b[j];
        detail::fresnelConductorSP8PerCosScalar(a, a2, cv.v, ei.v, n.v, k.v);
        detail::fresnelConductorSP8PerCosAvx2(b, b2, cv.v, ei.v, n.v, k.v);
        for (int j = 0; j < 8; ++j) EXPECT_TRUE(nearUlps(a[j], b[j]) && nearUlps(a2[j], b2[j]));

        float wl[8] = {400, 440, 480, 520, 560, 600, 650, 700};
        float d = trial % 13 == 0 ? 1e-3f : 10.0f + 990.0f * uc(rng);
        float filmIor = 1.1f + uc(rng);
        float const* kk = trial % 2 ? k.v : nullptr;
        detail::fresnelThinFilm8Scalar(a, ei.v, n.v, kk, wl, c, d, filmIor);
        detail::fresnelThinFilm8Avx2(b, ei.v, n.v, kk, wl, c, d, filmIor);
        for (int j = 0; j < 8; ++j) EXPECT_NEAR(a[j], b[j], 2e-5) << "thin film";
    }
}

// ---- Thin film ------------------------------------------------------------------------------------

namespace {

// The film's reflectance as the exact sum of the amplitudes reflected at every order inside it.
double airyReference(double cosI, double eta1, double etaF, C base, double d, double lambda)
{
    double s2 = 1 - cosI * cosI;
    C cosF = std::sqrt(1.0 - (eta1 / etaF) * (eta1 / etaF) * s2);
    Amplitudes top = amplitudes(cosI, eta1, etaF);
    Amplitudes bottom = amplitudes(0, etaF, base);
    {
        // The bottom interface at the film's (possibly complex) cosine.
        C sinF2 = 1.0 - cosF * cosF;
        C cosB = std::sqrt(1.0 - (etaF / base) * (etaF / base) * sinF2);
        bottom.s = (etaF * cosF - base * cosB) / (etaF * cosF + base * cosB);
        bottom.p = (base * cosF - etaF * cosB) / (base * cosF + etaF * cosB);
    }
    C phase = std::exp(C(0, 4 * hv::math::kPi * d * etaF / lambda) * cosF);
    C rs = (top.s + bottom.s * phase) / (1.0 + top.s * bottom.s * phase);
    C rp = (top.p + bottom.p * phase) / (1.0 + top.p * bottom.p * phase);
    return 0.5 * (std::norm(rs) + std::norm(rp));
}

} // namespace

TEST(ScatteringThinFilm, EqualsTheAirySum)
{
    struct FilmCase {
        double eta1, etaF, n, k;
    };
    // Dielectric bases below and above the film's index, absorbing bases, a denser incident medium.
    FilmCase const cases[] = {{1, 1.33, 1.5, 0}, {1, 1.45, 1.0, 0}, {1, 1.8, 1.5, 0}, {1, 1.38, 0.2, 3.4},
        {1, 1.5, 1.2, 2.0}, {1, 2.2, 0.05, 4.5}, {1.5, 2.0, 1.2, 0.3}, {1.33, 1.6, 2.5, 0.01}};
    double const cosines[] = {1, 0.8, 0.55, 0.3};
    double const thicknesses[] = {80, 250, 600};
    float wl[8] = {400, 430, 470, 510, 550, 600, 650, 700};
    for (auto const& fc : cases) {
        for (double c : cosines) {
            double sinF = fc.eta1 / fc.etaF * std::sqrt(1 - c * c);
            if (sinF >= 1) continue;
            for (double d : thicknesses) {
                float eta[8], n[8], k[8], out[8], outV[8];
                fill8(eta, fc.eta1);
                fill8(n, fc.n);
                fill8(k, fc.k);
                detail::fresnelThinFilm8Scalar(
                    out, eta, n, fc.k ? k : nullptr, wl, float(c), float(d), float(fc.etaF));
                fresnelThinFilm8(outV, eta, n, fc.k ? k : nullptr, wl, float(c), float(d), float(fc.etaF));
                for (int j = 0; j < 8; ++j) {
                    double ref = airyReference(c, fc.eta1, fc.etaF, C(fc.n, fc.k), d, wl[j]);
                    SCOPED_TRACE(::testing::Message()
                        << "eta1 " << fc.eta1 << " film " << fc.etaF << " base " << fc.n << "+" << fc.k
                        << "i cos " << c << " d " << d << " lambda " << wl[j]);
                    EXPECT_NEAR(out[j], ref, 1e-4);
                    EXPECT_NEAR(outV[j], ref, 1e-4);
                }
            }
        }
    }
}

TEST(ScatteringThinFilm, VanishingFilmGivesTheBareBase)
{
    float wl[8] = {400, 430, 470, 510, 550, 600, 650, 700};
    float eta[8], n[8], k[8], out[8];
    fill8(eta, 1.0);
    for (auto base : {C(1.5, 0), C(0.2, 3.4), C(1.2, 2.0)}) {
        fill8(n, base.real());
        fill8(k, base.imag());
        for (float c : {1.0f, 0.6f, 0.25f}) {
            fresnelThinFilm8(out, eta, n, k, wl, c, 1e-4f, 1.6f);
            double ref = reference(c, 1.0, base);
            for (int j = 0; j < 8; ++j) EXPECT_NEAR(out[j], ref, 1e-4) << base << " cos " << c;
        }
    }
}

TEST(ScatteringThinFilm, EdgeCasesAndDispatch)
{
    float wl[8] = {400, 430, 470, 510, 550, 600, 650, 700};
    float eta[8], n[8], k[8], out[8], ref[8];
    fill8(eta, 1.3);
    fill8(n, 1.3);
    // Film index equal to both media: nothing reflects.
    fresnelThinFilm8(out, eta, n, nullptr, wl, 0.7f, 300, 1.3f);
    for (float v : out) EXPECT_NEAR(v, 0.0f, 1e-6);
    // Total internal reflection into the film: everything reflects.
    fill8(eta, 1.8);
    fill8(n, 1.5);
    fresnelThinFilm8(out, eta, n, nullptr, wl, 0.3f, 300, 1.2f);
    for (float v : out) EXPECT_NEAR(v, 1.0f, 1e-6);

    // Dispatch: no film uses the plain formulas; a film ignores kIncident.
    fill8(eta, 1.0);
    fill8(n, 0.3);
    fill8(k, 3.0);
    float kIn[8];
    fill8(kIn, 0.2);
    evalFresnel(out, eta, n, nullptr, k, wl, 0.5f, 0.0f, 1.4f, false);
    for (float v : out) EXPECT_NEAR(v, fresnelConductor(0.5f, 1.0f, 0.3f, 3.0f), 1e-6);
    float eta2[8];
    fill8(eta2, 1.7);
    evalFresnel(out, eta2, n, nullptr, k, wl, 0.5f, 0.0f, 1.4f, true);
    for (float v : out) EXPECT_NEAR(v, fresnelConductorVacuum(0.5f, 0.3f, 3.0f), 1e-6) << "eta is ignored";
    evalFresnel(out, eta, n, kIn, k, wl, 0.5f, 0.0f, 1.4f, false);
    fresnelComplex8(ref, 0.5f, eta, kIn, n, k);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], ref[j]);
    evalFresnel(out, eta, n, kIn, nullptr, wl, 0.5f, 0.0f, 1.4f, false);
    fresnelAbsorbingIncident8(ref, 0.5f, eta, kIn, n);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], ref[j]);
    fill8(n, 1.5);
    evalFresnel(out, eta, n, nullptr, nullptr, wl, 0.5f, 0.0f, 1.4f, false);
    fresnelDielectric8(ref, eta, n, 0.5f);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], ref[j]);
    evalFresnel(out, eta, n, kIn, nullptr, wl, 0.5f, 200.0f, 1.4f, false);
    fresnelThinFilm8(ref, eta, n, nullptr, wl, 0.5f, 200.0f, 1.4f);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], ref[j]);
}

TEST(ScatteringThinFilm, NeverOutsideTheUnitRange)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    float wl[8] = {380, 420, 470, 510, 550, 600, 650, 725};
    for (int t = 0; t < 3000; ++t) {
        float eta[8], n[8], k[8], out[8];
        for (int j = 0; j < 8; ++j) {
            eta[j] = 1 + u(rng);
            n[j] = t % 5 == 0 ? eta[j] : 0.02f + 3 * u(rng);
            k[j] = t % 3 == 0 ? 0.0f : 6 * u(rng);
        }
        float c = t % 17 == 0 ? 0.0f : (t % 17 == 1 ? 1.0f : u(rng));
        float filmIor = t % 19 == 0 ? eta[0] : 1 + 2 * u(rng);
        fresnelThinFilm8(out, eta, n, k, wl, c, 1 + 2000 * u(rng), filmIor);
        for (float v : out) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}
