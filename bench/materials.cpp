// The layered material beside its bare lobes: MaterialStd sampling and evaluation (both precisions)
// of a bare conductor, a conductor under one coat and a coated rough-diffuse base, against the bare
// microfacet lobe's own sampling and evaluation of the same conductor; a constant Lambert's set-up,
// sampling and evaluation at a hit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/random/PcgRng.h"

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

// 0: bare conductor, 1: conductor under a coat, 2: rough-diffuse base under a coat.
struct Setup {
    sdk::Scene scene;
    std::unique_ptr<MaterialStd> material;
    WavelengthSet ws {};
    MaterialHit hit;
    PcgRandomManager src {17};
    void* data = nullptr;
    LobeHitData bare; // the conductor lobe's own block
    explicit Setup(int kind)
    {
        loadEnergyCompensationTables();
        scene.loadDefs(String(""));
        for (int j = 0; j < 8; ++j) {
            ws.bins[j] = uint32_t(j * 36), ws.wavelengths[j] = 400.0f + 40 * j;
            ws.reflectanceR[j] = ws.reflectanceG[j] = ws.reflectanceB[j] = 1.0f / 3;
            ws.reflectanceWhite[j] = 1;
        }
        hit.wavelengthSet = &ws;
        hit.flags = MaterialHit::kFromOutside;
        hit.random = &src;
        sdk::Node base
            = scene.createNode(String(kind == 2 ? "orenNayar" : "conductor"), String("b"), String());
        base[kind == 2 ? "gd" : "roughness"].setReal(40);
        if (kind > 0) {
            sdk::Node coat = scene.createNode(String("layer"), String("c"), String());
            coat["roughness"].setReal(20);
            base.createInput(String("layer"), sdk::AttrType::Node);
            base["layer"].setNode(coat);
        }
        material = std::make_unique<MaterialStd>(base);
        data = std::aligned_alloc(32, size_t((material->hitDataSize() + 63) / 32 * 32));
        material->setupHit(data, hit);
        if (kind != 2) material->baseMsa.setupHit(&bare, hit, nullptr, nullptr, 0, false);
    }
    ~Setup() { std::free(data); }
};

double3 const kGiven {0.48, 0.36, 0.8};
double3 const kNew {-0.3, -0.2, std::sqrt(0.87)};

void BM_StdSample(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    LobeSample out;
    for (auto _ : state) {
        bool ok = s.material->sample(out, s.data, kGiven, s.src.nextDouble2());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_StdSample)->Arg(0)->Arg(1)->Arg(2);

void BM_StdSampleF(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    LobeSampleF out;
    float3 g {0.48f, 0.36f, 0.8f};
    for (auto _ : state) {
        bool ok = s.material->sampleF(out, s.data, g, s.src.nextFloat2());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_StdSampleF)->Arg(0)->Arg(1)->Arg(2);

void BM_StdEvaluate(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    LobeValue out;
    for (auto _ : state) {
        s.material->evaluate(out, s.data, kNew, kGiven);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_StdEvaluate)->Arg(0)->Arg(1)->Arg(2);

void BM_StdEvaluateF(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    LobeValueF out;
    float3 g {0.48f, 0.36f, 0.8f}, n {-0.3f, -0.2f, std::sqrt(0.87f)};
    for (auto _ : state) {
        s.material->evaluateF(out, s.data, n, g);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_StdEvaluateF)->Arg(0)->Arg(1)->Arg(2);

// A constant Lambert reflectance at the eight wavelengths of a hit: argument 0 the set-up alone, 1
// sampleF, 2 evaluateF, 3 the three in a row as a bounce makes them.
void BM_LambertHit(benchmark::State& state)
{
    const int64_t part = state.range(0);
    MaterialLambert material(sdk::Node(), {0.7f, 0.5f, 0.3f});
    WavelengthSet ws {};
    for (int j = 0; j < 8; ++j) {
        ws.bins[j] = uint32_t(j * 36), ws.wavelengths[j] = 400.0f + 40 * j;
        ws.reflectanceR[j] = 0.1f * j, ws.reflectanceG[j] = 0.4f - 0.05f * j, ws.reflectanceB[j] = 0.5f;
    }
    MaterialHit hit;
    hit.wavelengthSet = &ws;
    alignas(32) MaterialLambert::HitData data;
    material.setupHit(&data, hit);
    PcgRandomManager src {23};
    LobeSampleF sample;
    LobeValueF value;
    const float3 g {0.48f, 0.36f, 0.8f}, n {-0.3f, -0.2f, std::sqrt(0.87f)};
    for (auto _ : state) {
        if (part == 0 || part == 3) {
            benchmark::DoNotOptimize(material.setupHit(&data, hit));
            benchmark::ClobberMemory();
        }
        if (part == 1 || part == 3) {
            benchmark::DoNotOptimize(material.sampleF(sample, &data, g, src.nextFloat2()));
            benchmark::DoNotOptimize(sample.weight[0]);
        }
        if (part == 2 || part == 3) {
            material.evaluateF(value, &data, n, g);
            benchmark::DoNotOptimize(value.weight[0]);
        }
    }
}
BENCHMARK(BM_LambertHit)->DenseRange(0, 3);

// The peers: the bare conductor lobe.
void BM_BareLobeSample(benchmark::State& state)
{
    Setup s(0);
    LobeSample out;
    float fres[8];
    for (auto _ : state) {
        float2 u = s.src.nextFloat2();
        auto r = s.material->baseMsa.sample(out, fres, s.src, s.bare, kGiven, u.x, u.y, false, false);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_BareLobeSample);

void BM_BareLobeSampleF(benchmark::State& state)
{
    Setup s(0);
    LobeSampleF out;
    float fres[8];
    for (auto _ : state) {
        s.material->baseMsa.sampleF(out, fres, s.src, s.bare, {0.48f, 0.36f, 0.8f});
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_BareLobeSampleF);

void BM_BareLobeEvaluate(benchmark::State& state)
{
    Setup s(0);
    LobeValue out;
    for (auto _ : state) {
        s.material->baseMsa.eval(out, kNew, kGiven, s.bare, false, -1, false);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_BareLobeEvaluate);

void BM_BareLobeEvaluateF(benchmark::State& state)
{
    Setup s(0);
    LobeValueF out;
    for (auto _ : state) {
        s.material->baseMsa.evalF(out, s.bare, {-0.3f, -0.2f, std::sqrt(0.87f)}, {0.48f, 0.36f, 0.8f}, -1);
        benchmark::DoNotOptimize(out.weight[0]);
    }
}
BENCHMARK(BM_BareLobeEvaluateF);

} // namespace

BENCHMARK_MAIN();
