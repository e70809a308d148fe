// The multiple-scattering microfacet lobe, each path beside its peer: single- against double-precision
// sampling and evaluation (conductor and dielectric), compensated against raw reflection about a
// normal, the four compensation lookups against a bare table read, and the layer weights on AVX2
// against their scalar form.
#include <benchmark/benchmark.h>

#include <cmath>

#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/LayerWeights.h"
#include "didod/core/scattering/LobeMath.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/simd/Simd.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;

namespace {

class Source final : public RandomManager {
public:
    hv::PcgRng rng {17};
    uint32_t nextUInt32() override { return rng.uniformUInt(); }
    uint32_t nextUIntBelow(uint32_t n) override { return rng.uniformUInt(n); }
    double nextDouble() override { return rng.uniformDouble(); }
    double2 nextDouble2() override { return {rng.uniformDouble(), rng.uniformDouble()}; }
    float nextFloat() override { return rng.uniformFloat(); }
    float2 nextFloat2() override
    {
        float b = rng.uniformFloat();
        return {rng.uniformFloat(), b};
    }
    float nextFloatPcg() override { return rng.uniformFloat(); }
    float2 nextFloat2Pcg() override { return nextFloat2(); }
    double nextDoublePcg() override { return rng.uniformDouble(); }
    double2 nextDouble2Pcg() override { return nextDouble2(); }
};

// A gold-like conductor or a glass interface entered from air, roughness 0.4.
struct Setup {
    BsdfMSA lobe;
    WavelengthSet ws {};
    MaterialHit hit;
    LobeHitData data;
    float air[8] = {1, 1, 1, 1, 1, 1, 1, 1}, glass[8];
    explicit Setup(bool dielectric)
    {
        loadEnergyCompensationTables();
        for (int j = 0; j < 8; ++j) ws.bins[j] = uint32_t(j * 36), ws.wavelengths[j] = 400.0f + 40 * j;
        hit.wavelengthSet = &ws;
        hit.flags = MaterialHit::kFromOutside;
        MicrofacetGGX& m = lobe.microfacet;
        m.roughness[0] = m.roughness[1] = 0.4f;
        m.roughnessConstant = 1;
        std::fill(glass, glass + 8, 1.5f);
        if (dielectric) {
            m.transmitting = 1;
            lobe.multiScattering = 1;
            std::fill(m.ior, m.ior + 256, 1.5f);
        } else {
            m.reflectanceMode = 1;
            std::fill(m.ior, m.ior + 256, 0.3f);
            std::fill(m.extinction, m.extinction + 256, 2.5f);
        }
        lobe.setupHit(&data, hit, air, dielectric ? glass : nullptr, 0, false);
    }
};

double3 const kGiven {0.48, 0.36, 0.8};
double3 const kNew {-0.3, -0.2, std::sqrt(0.87)};

template <bool Dielectric>
void BM_Sample(benchmark::State& state)
{
    Setup s(Dielectric);
    Source src;
    LobeSample out;
    float fres[8];
    for (auto _ : state) {
        float2 u = src.nextFloat2();
        benchmark::DoNotOptimize(s.lobe.sample(out, fres, src, s.data, kGiven, u.x, u.y, false, false));
    }
}

template <bool Dielectric>
void BM_SampleF(benchmark::State& state)
{
    Setup s(Dielectric);
    Source src;
    LobeSampleF out;
    float fres[8];
    float3 g {0.48f, 0.36f, 0.8f};
    for (auto _ : state) {
        s.lobe.sampleF(out, fres, src, s.data, g);
        benchmark::DoNotOptimize(out.pdf);
    }
}

template <bool Dielectric>
void BM_Eval(benchmark::State& state)
{
    Setup s(Dielectric);
    LobeValue v;
    for (auto _ : state) {
        s.lobe.eval(v, kNew, kGiven, s.data, false, -1, false);
        benchmark::DoNotOptimize(v.pdf);
    }
}

template <bool Dielectric>
void BM_EvalF(benchmark::State& state)
{
    Setup s(Dielectric);
    LobeValueF v;
    float3 n {-0.3f, -0.2f, std::sqrt(0.87f)}, g {0.48f, 0.36f, 0.8f};
    for (auto _ : state) {
        s.lobe.evalF(v, s.data, n, g, -1);
        benchmark::DoNotOptimize(v.pdf);
    }
}

template <bool Raw>
void BM_ReflectWithNormal(benchmark::State& state)
{
    Setup s(false);
    LobeSample out;
    float fres[8];
    double3 m = normalize(kGiven + kNew);
    s.lobe.hitFresnel(fres, s.data, float(dot(m, kGiven)));
    for (auto _ : state) {
        bool ok = Raw ? s.lobe.reflectWithNormalRaw(out, fres, kGiven, m, s.data)
                      : s.lobe.reflectWithNormal(out, fres, kGiven, m, s.data, false, false);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}

float const kRough[2] = {0.4f, 0.4f};

void BM_TableRead(benchmark::State& state)
{
    loadEnergyCompensationTables();
    float c = 0.5f;
    for (auto _ : state) {
        c = c > 0.01f ? c - 0.001f : 0.99f;
        benchmark::DoNotOptimize(conductorCompensationEntry(compensationCellIndex(0.4f, c), false));
    }
}

void BM_LookupConductor(benchmark::State& state)
{
    loadEnergyCompensationTables();
    float w[8] = {}, f[8] = {1, 1, 1, 1, 1, 1, 1, 1}, c = 0.5f;
    for (auto _ : state) {
        c = c > 0.01f ? c - 0.001f : 0.99f;
        benchmark::DoNotOptimize(lookupEnergyCompensation(w, f, 0.7f, c, kRough, 0.5f));
    }
}

void BM_LookupDielectric(benchmark::State& state)
{
    loadEnergyCompensationTables();
    float w[8] = {}, c = 0.5f;
    for (auto _ : state) {
        c = c > 0.01f ? c - 0.001f : 0.99f;
        benchmark::DoNotOptimize(lookupDielectricEnergyCompensation(w, true, c, kRough, 1, 1.5f, 0, 1));
    }
}

void BM_ApplyConductor(benchmark::State& state)
{
    loadEnergyCompensationTables();
    float w[8] = {}, wr[8] = {}, f[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (auto _ : state)
        benchmark::DoNotOptimize(applyEnergyCompensation(w, wr, f, kNew, kGiven, false, kRough, true));
}

void BM_ApplyDielectric(benchmark::State& state)
{
    loadEnergyCompensationTables();
    float w[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
          wr[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            applyDielectricEnergyCompensation(w, wr, kNew, kGiven, false, true, kRough, 1, 1.5f, 0, 1, 1));
        std::fill(w, w + 8, 0.5f);
    }
}

template <bool Avx2>
void BM_LayerWeights(benchmark::State& state)
{
    if (Avx2 && !simd::avx2Fma()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    float tau[8] = {0.1f, 0.3f, 0.5f, 0.8f, 1.2f, 2, 3, 5},
          w[8] = {1, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f}, out[8];
    double add = 0.7;
    for (auto _ : state) {
        if (Avx2)
            detail::layerWeights8Avx2(out, tau, w, add, 1);
        else
            detail::layerWeights8Scalar(out, tau, w, add, 1);
        benchmark::DoNotOptimize(out[0]);
        add = add > 2 ? 0.7 : add + 0.01;
    }
}

} // namespace

BENCHMARK(BM_Sample<false>);
BENCHMARK(BM_SampleF<false>);
BENCHMARK(BM_Sample<true>);
BENCHMARK(BM_SampleF<true>);
BENCHMARK(BM_Eval<false>);
BENCHMARK(BM_EvalF<false>);
BENCHMARK(BM_Eval<true>);
BENCHMARK(BM_EvalF<true>);
BENCHMARK(BM_ReflectWithNormal<false>);
BENCHMARK(BM_ReflectWithNormal<true>);
BENCHMARK(BM_TableRead);
BENCHMARK(BM_LookupConductor);
BENCHMARK(BM_LookupDielectric);
BENCHMARK(BM_ApplyConductor);
BENCHMARK(BM_ApplyDielectric);
BENCHMARK(BM_LayerWeights<false>);
BENCHMARK(BM_LayerWeights<true>);

BENCHMARK_MAIN();
