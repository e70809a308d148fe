// Scattering hot paths, each beside its peer: the 8-wide Fresnel members and the thin film on AVX2
// against their scalar forms, the thin film against the plain dielectric; the visible-normal samplers
// in single against double precision; Oren-Nayar sampling and evaluation against plain cosine
// sampling; Schlick against Henyey-Greenstein sampling.
#include <benchmark/benchmark.h>

#include <cmath>

#include "didod/core/scattering/BsdfOrenNayar.h"
#include "didod/core/scattering/Fresnel.h"
#include "didod/core/scattering/Microfacet.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/scattering/ThinFilm.h"
#include "didod/core/simd/Simd.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

struct Inputs {
    float eta[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float n[8] = {0.18f, 0.27f, 0.42f, 0.61f, 1.1f, 1.45f, 1.9f, 2.4f};
    float k[8] = {3.4f, 3.0f, 2.6f, 2.2f, 1.5f, 0.8f, 0.3f, 0.05f};
    float glass[8] = {1.53f, 1.525f, 1.52f, 1.517f, 1.515f, 1.513f, 1.511f, 1.51f};
    float cosines[8] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
    float wl[8] = {400, 440, 480, 520, 560, 600, 650, 700};
};

float nextCos(float c) { return c > 0.05f ? c - 0.0001f : 0.999f; }

bool skipWithoutAvx2(benchmark::State& state)
{
    if (simd::avx2Fma()) return false;
    state.SkipWithError("no AVX2 on this processor");
    return true;
}

template <bool Avx2>
void BM_ConductorNormal8(benchmark::State& state)
{
    if (Avx2 && skipWithoutAvx2(state)) return;
    Inputs in;
    float out[8];
    for (auto _ : state) {
        (Avx2 ? detail::conductorNormalReflectance8Avx2 : detail::conductorNormalReflectance8Scalar)(
            out, in.n, in.k);
        benchmark::DoNotOptimize(out);
        in.n[0] += 1e-7f;
    }
}

template <bool Avx2>
void BM_Dielectric8(benchmark::State& state)
{
    if (Avx2 && skipWithoutAvx2(state)) return;
    Inputs in;
    float out[8], c = 0.7f;
    for (auto _ : state) {
        (Avx2 ? detail::fresnelDielectric8Avx2 : detail::fresnelDielectric8Scalar)(out, in.eta, in.glass, c);
        benchmark::DoNotOptimize(out);
        c = nextCos(c);
    }
}

template <bool Avx2>
void BM_DielectricSP8(benchmark::State& state)
{
    if (Avx2 && skipWithoutAvx2(state)) return;
    Inputs in;
    float rs[8], rp[8], ct[8], c = 0.7f;
    for (auto _ : state) {
        (Avx2 ? detail::fresnelDielectricSP8Avx2 : detail::fresnelDielectricSP8Scalar)(
            rs, rp, ct, in.eta, in.glass, c);
        benchmark::DoNotOptimize(rs);
        benchmark::DoNotOptimize(rp);
        c = nextCos(c);
    }
}

template <bool Avx2>
void BM_Conductor8(benchmark::State& state)
{
    if (Avx2 && skipWithoutAvx2(state)) return;
    Inputs in;
    float out[8], c = 0.7f;
    for (auto _ : state) {
        (Avx2 ? detail::fresnelConductor8Avx2 : detail::fresnelConductor8Scalar)(out, in.eta, in.n, in.k, c);
        benchmark::DoNotOptimize(out);
        c = nextCos(c);
    }
}

template <bool Avx2>
void BM_ConductorSP8PerCos(benchmark::State& state)
{
    if (Avx2 && skipWithoutAvx2(state)) return;
    Inputs in;
    float rs[8], rp[8];
    for (auto _ : state) {
        (Avx2 ? detail::fresnelConductorSP8PerCosAvx2 : detail::fresnelConductorSP8PerCosScalar)(
            rs, rp, in.cosines, in.eta, in.n, in.k);
        benchmark::DoNotOptimize(rs);
        benchmark::DoNotOptimize(rp);
        in.cosines[0] = nextCos(in.cosines[0]);
    }
}

template <bool Avx2>
void BM_ThinFilm8(benchmark::State& state)
{
    if (Avx2 && skipWithoutAvx2(state)) return;
    Inputs in;
    float out[8], c = 0.7f;
    for (auto _ : state) {
        (Avx2 ? detail::fresnelThinFilm8Avx2 : detail::fresnelThinFilm8Scalar)(
            out, in.eta, in.n, in.k, in.wl, c, 350.0f, 1.38f);
        benchmark::DoNotOptimize(out);
        c = nextCos(c);
    }
}

void BM_ThinFilm8_Dispatched(benchmark::State& state)
{
    Inputs in;
    float out[8], c = 0.7f;
    for (auto _ : state) {
        fresnelThinFilm8(out, in.eta, in.glass, nullptr, in.wl, c, 350.0f, 1.38f);
        benchmark::DoNotOptimize(out);
        c = nextCos(c);
    }
}

void BM_Dielectric8_Dispatched(benchmark::State& state)
{
    Inputs in;
    float out[8], c = 0.7f;
    for (auto _ : state) {
        fresnelDielectric8(out, in.eta, in.glass, c);
        benchmark::DoNotOptimize(out);
        c = nextCos(c);
    }
}

// A cheap low-discrepancy stream of (u1, u2).
struct Stream {
    double a = 0.5, b = 0.25;
    double2 next()
    {
        a += 0.6180339887498949;
        a -= std::floor(a);
        b += 0.7548776662466927;
        b -= std::floor(b);
        return {a, b};
    }
};

void BM_VisibleNormalDouble(benchmark::State& state)
{
    MicrofacetGGX ggx;
    float r[2] = {0.3f, 0.5f};
    double3 v {0.6, 0.0, 0.8}, m;
    Stream s;
    for (auto _ : state) {
        double2 u = s.next();
        ggx.sampleVisibleNormal(m, v, r, u.x, u.y);
        benchmark::DoNotOptimize(m);
    }
}

void BM_VisibleNormalSingle(benchmark::State& state)
{
    float r[2] = {0.3f, 0.5f};
    float3 v {0.6f, 0.0f, 0.8f};
    Stream s;
    for (auto _ : state) {
        double2 u = s.next();
        float3 m = MicrofacetGGX::sampleVisibleNormalF(v, r, {float(u.x), float(u.y)});
        benchmark::DoNotOptimize(m);
    }
}

BsdfOrenNayar::HitData orenNayarData()
{
    BsdfOrenNayar::HitData d {};
    for (float& v : d.reflectance) v = 0.8f;
    d.s = 0.5f;
    return d;
}

void BM_OrenNayarSample(benchmark::State& state)
{
    auto d = orenNayarData();
    LobeSample out;
    Stream s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BsdfOrenNayar::sample(out, d, {0.6, 0, 0.8}, s.next()));
        benchmark::DoNotOptimize(out);
    }
}

void BM_OrenNayarSampleF(benchmark::State& state)
{
    auto d = orenNayarData();
    LobeSampleF out;
    Stream s;
    for (auto _ : state) {
        double2 u = s.next();
        benchmark::DoNotOptimize(BsdfOrenNayar::sampleF(out, d, 0.8f, {float(u.x), float(u.y)}));
        benchmark::DoNotOptimize(out);
    }
}

void BM_OrenNayarEval(benchmark::State& state)
{
    auto d = orenNayarData();
    LobeSample out;
    Stream s;
    for (auto _ : state) {
        double2 u = s.next();
        BsdfOrenNayar::eval(out, {0.3, 0.2, std::sqrt(1 - 0.13) * u.x + 0.01}, {0.6, 0, 0.8}, d);
        benchmark::DoNotOptimize(out);
    }
}

void BM_CosineSample(benchmark::State& state)
{
    Stream s;
    for (auto _ : state) {
        double2 u = s.next();
        double st = std::sqrt(u.x), ct = std::sqrt(1 - u.x), phi = 2 * hv::math::kPi * u.y;
        double3 d {st * std::sin(phi), st * std::cos(phi), ct};
        double pdf = ct / hv::math::kPi;
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(pdf);
    }
}

void BM_SchlickSample(benchmark::State& state)
{
    Stream s;
    double3 out;
    for (auto _ : state) {
        double2 u = s.next();
        benchmark::DoNotOptimize(sampleSchlickPhaseDouble(out, {0.3, 0.4, 0.866}, 0.6f, u.x, u.y));
        benchmark::DoNotOptimize(out);
    }
}

void BM_SchlickSampleF(benchmark::State& state)
{
    Stream s;
    float3 out;
    for (auto _ : state) {
        double2 u = s.next();
        benchmark::DoNotOptimize(
            sampleSchlickPhase(out, {0.3f, 0.4f, 0.866f}, 0.6f, {float(u.x), float(u.y)}));
        benchmark::DoNotOptimize(out);
    }
}

void BM_HgSample(benchmark::State& state)
{
    Stream s;
    double3 out;
    double w;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampleHgPhase(w, out, s.next(), 0.6));
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(BM_ConductorNormal8<false>);
BENCHMARK(BM_ConductorNormal8<true>);
BENCHMARK(BM_Dielectric8<false>);
BENCHMARK(BM_Dielectric8<true>);
BENCHMARK(BM_DielectricSP8<false>);
BENCHMARK(BM_DielectricSP8<true>);
BENCHMARK(BM_Conductor8<false>);
BENCHMARK(BM_Conductor8<true>);
BENCHMARK(BM_ConductorSP8PerCos<false>);
BENCHMARK(BM_ConductorSP8PerCos<true>);
BENCHMARK(BM_ThinFilm8<false>);
BENCHMARK(BM_ThinFilm8<true>);
BENCHMARK(BM_ThinFilm8_Dispatched);
BENCHMARK(BM_Dielectric8_Dispatched);
BENCHMARK(BM_VisibleNormalDouble);
BENCHMARK(BM_VisibleNormalSingle);
BENCHMARK(BM_OrenNayarSample);
BENCHMARK(BM_OrenNayarSampleF);
BENCHMARK(BM_OrenNayarEval);
BENCHMARK(BM_CosineSample);
BENCHMARK(BM_SchlickSample);
BENCHMARK(BM_SchlickSampleF);
BENCHMARK(BM_HgSample);

BENCHMARK_MAIN();
