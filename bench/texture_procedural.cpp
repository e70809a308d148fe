// The procedural texture kinds at 1 M random points, one thread, each beside one landed
// simplexNoise3 call on the same points (BM_SimplexNoise3), the unit of the ratios:
// - noise with 3 octaves through its node (target: within 3.3 simplex calls);
// - the 3-D closest Voronoi pattern against a plain 27-cell loop written here with the same
//   hash and stream (target: not slower), and through its node;
// - the 2-D grey voronoise in its four-wide AVX2 version against its scalar twin (target: at
//   least 1.5x faster);
// - checker, grid, flakes, scratches and triplanar (three constant axes) through their nodes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "didod/core/noise/SimplexNoise.h"
#include "didod/core/simd/Simd.h"
#include "didod_nodes/texture/procedural/CellRandomStream.h"
#include "didod_nodes/texture/procedural/VoronoiPatterns.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "hv_core/random/PcgRng.h"

extern "C" bool noiseEval(hv::didod_sdk::EvalCtx* ctx, void* result);

namespace {

using hv::String;
using hv::didod_sdk::EvalCtx;
using hv::didod_sdk::Node;
using hv::didod_sdk::Output;
using hv::didod_sdk::Scene;
namespace cells = hv::didod_nodes::cells;

constexpr int kPoints = 1 << 20;

struct Point {
    float x, y, z;
};

struct Fixture {
    Scene scene;
    std::vector<Point> points; // object space, in [-2, 2)
    std::vector<EvalCtx::Uv> uvs;

    Fixture()
    {
        scene.loadDefs(String(""));
        hv::PcgRng rng(5);
        points.resize(kPoints);
        uvs.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            points[size_t(i)]
                = {4 * rng.uniformFloat() - 2, 4 * rng.uniformFloat() - 2, 4 * rng.uniformFloat() - 2};
            uvs[size_t(i)] = {rng.uniformFloat(), rng.uniformFloat()};
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_SimplexNoise3(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = f.points[i++ & (kPoints - 1)];
        benchmark::DoNotOptimize(hv::didod::simplexNoise3(20 * p.x, 20 * p.y, 20 * p.z));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimplexNoise3);

// One output of a node evaluated at every point, the context carrying the point and its UV.
void evalNode(benchmark::State& state, Node n, const char* output, bool colour)
{
    Fixture& f = fixture();
    n.nodePrep();
    const Output out = n.output(String(output));
    hv::didod_sdk::interfaces::IOutput* o = out.impl();
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    EvalCtx::Uv uvs[16] = {};
    ctx.uvs = uvs;
    ctx.uvCount = 16;
    double value = 0;
    hv::math::Rgbad rgba {};
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & (kPoints - 1);
        const Point& p = f.points[k];
        ctx.P = hv::math::Vec3f {{p.x, p.y, p.z}};
        uvs[0] = f.uvs[k];
        if (colour)
            o->asRgba(rgba, &ctx);
        else
            o->asReal(value, &ctx);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(rgba);
    }
    state.SetItemsProcessed(state.iterations());
}

Node make(const char* kind)
{
    Node n = fixture().scene.createNode(String(kind), String(""), String());
    n.input(String("space")).set(String("object"));
    return n;
}

void BM_NoiseThreeOctaves(benchmark::State& state) { evalNode(state, make("noise"), "outValue", false); }
BENCHMARK(BM_NoiseThreeOctaves);

// The kind's Eval called directly, as the node calls it: the kind and its frame without the
// SDK's output dispatch.
void BM_NoiseThreeOctavesEval(benchmark::State& state)
{
    Fixture& f = fixture();
    Node n = make("noise");
    n.nodePrep();
    EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    ctx.output = n.output(String("outValue")).impl();
    ctx.nodeData = n.data();
    double value = 0;
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = f.points[i++ & (kPoints - 1)];
        ctx.P = hv::math::Vec3f {{p.x, p.y, p.z}};
        noiseEval(&ctx, &value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseThreeOctavesEval);

void BM_VoronoiClosest3Node(benchmark::State& state) { evalNode(state, make("voronoi"), "outValue", false); }
BENCHMARK(BM_VoronoiClosest3Node);

void BM_VoronoiClosest3Pattern(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = f.points[i++ & (kPoints - 1)];
        benchmark::DoNotOptimize(cells::closestGrey3(40 * p.x, 40 * p.y, 40 * p.z, 1.0f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoronoiClosest3Pattern);

// The plain loop: 27 cells, each hashed and drawn, the smallest squared distance kept.
float plainClosest3(float x, float y, float z, float jitter)
{
    const float J = jitter * cells::kUnitScale;
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int X = int(fx), Y = int(fy), Z = int(fz);
    float best = 3.4e38f;
    for (int k = -1; k <= 1; ++k)
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                cells::CellRandomStream s(
                    cells::cellKey3(uint32_t(X + i), uint32_t(Y + j), uint32_t(Z + k)) + 1u);
                const uint32_t h1 = s.next(), h2 = s.next(), h3 = s.next();
                const float dx = std::fma(J, float(h3), (float(i) + fx) - x);
                const float dy = std::fma(J, float(h2), (float(j) + fy) - y);
                const float dz = std::fma(J, float(h1), (float(k) + fz) - z);
                best = std::min(best, dx * dx + dy * dy + dz * dz);
            }
    return std::sqrt(best);
}

void BM_VoronoiClosest3PlainLoop(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = f.points[i++ & (kPoints - 1)];
        benchmark::DoNotOptimize(plainClosest3(40 * p.x, 40 * p.y, 40 * p.z, 1.0f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoronoiClosest3PlainLoop);

void voronoise(benchmark::State& state, cells::VoronoiseGrey2Fn fn)
{
    if (!fn) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = f.points[i++ & (kPoints - 1)];
        benchmark::DoNotOptimize(fn(40 * p.x, 40 * p.y, 1.0f, 0.5f));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VoronoiseGrey2Scalar(benchmark::State& state) { voronoise(state, cells::voronoiseGrey2Scalar); }
BENCHMARK(BM_VoronoiseGrey2Scalar);

void BM_VoronoiseGrey2Avx2(benchmark::State& state)
{
    voronoise(state, hv::didod::simd::avx2Fma() ? cells::voronoiseGrey2Avx2() : nullptr);
}
BENCHMARK(BM_VoronoiseGrey2Avx2);

void BM_Checker(benchmark::State& state)
{
    Node n = make("checker");
    n.input(String("blur")).set(0.3);
    evalNode(state, n, "outColor", true);
}
BENCHMARK(BM_Checker);

void BM_Grid(benchmark::State& state) { evalNode(state, make("grid"), "outColor", true); }
BENCHMARK(BM_Grid);

void BM_Flakes(benchmark::State& state)
{
    Node n = make("flakes");
    n.input(String("tangentFrame")).set(hv::math::Mat3d {{1, 0, 0, 0, 1, 0, 0, 0, 1}});
    evalNode(state, n, "outColor", true);
}
BENCHMARK(BM_Flakes);

void BM_ScratchesNormal(benchmark::State& state)
{
    Node n = make("scratches");
    n.input(String("projection")).set(String("surface"));
    evalNode(state, n, "outColor", true);
}
BENCHMARK(BM_ScratchesNormal);

void BM_TriplanarConstantAxes(benchmark::State& state)
{
    Node n = make("triplanar");
    n.input(String("blend")).set(0.5);
    n.input(String("projection")).set(String("cubic"));
    evalNode(state, n, "outColor", true);
}
BENCHMARK(BM_TriplanarConstantAxes);

} // namespace

BENCHMARK_MAIN();
