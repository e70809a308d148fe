// The colour and image utility kinds: smoothNormals' gathering by position against smoothing by
// index with the same weights (written here), the 8-point star grating at 8192 against a plain
// fill of its 201,326,592 bytes, and colorBlend per layer beside the cost of holding the
// floating-point environment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "didod/core/texture/ImageLoad.h"
#include "didod_nodes/geometry/SmoothNormals.h"
#include "didod_nodes/lens/GratingFilter.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/EvalCtx.h"

namespace {

using hv::String;

// ---- smoothNormals ------------------------------------------------------------------------

// A height field of 708 x 708 quads (1,002,528 triangles) with shared vertices.
struct Terrain {
    std::vector<float> points;
    std::vector<uint32_t> triangles;
    uint32_t n = 0, t = 0;

    Terrain()
    {
        const uint32_t side = 709;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                points.push_back(float(x));
                points.push_back(float(y));
                points.push_back(float(std::sin(x * 0.05) * std::cos(y * 0.07) * 10));
            }
        for (uint32_t y = 0; y + 1 < side; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                const uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
                triangles.insert(triangles.end(), {a, b, c, b, d, c});
            }
        n = uint32_t(points.size() / 3);
        t = uint32_t(triangles.size() / 3);
    }
};

const Terrain& terrain()
{
    static const Terrain k;
    return k;
}

double angleBetween(const double* u, const double* w)
{
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (uu < 1e-128 || ww < 1e-128) return 0;
    return std::acos(
        std::clamp((u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (std::sqrt(uu) * std::sqrt(ww)), -1.0, 1.0));
}

// Smoothing by vertex index: the same per-triangle normal, area and angles, scattered to the
// vertices the indices name.
void smoothByIndex(const Terrain& m, std::vector<double>& sum, std::vector<float>& normals)
{
    std::fill(sum.begin(), sum.end(), 0.0);
    for (uint32_t i = 0; i < m.t; ++i) {
        const uint32_t id[3] = {m.triangles[3 * i], m.triangles[3 * i + 1], m.triangles[3 * i + 2]};
        const float* p[3]
            = {&m.points[3 * size_t(id[0])], &m.points[3 * size_t(id[1])], &m.points[3 * size_t(id[2])]};
        double e[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) e[k][c] = double(p[(k + 1) % 3][c]) - p[k][c];
        const double f[3] = {-(e[0][1] * e[2][2] - e[0][2] * e[2][1]),
            -(e[0][2] * e[2][0] - e[0][0] * e[2][2]), -(e[0][0] * e[2][1] - e[0][1] * e[2][0])};
        const double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        const float area = float(0.5 * len);
        for (int k = 0; k < 3; ++k) {
            const double back[3] = {-e[(k + 2) % 3][0], -e[(k + 2) % 3][1], -e[(k + 2) % 3][2]};
            const double w = double(area) * float(angleBetween(e[k], back));
            for (int c = 0; c < 3; ++c) sum[3 * size_t(id[k]) + c] += float(f[c] / len) * w;
        }
    }
    for (uint32_t v = 0; v < m.n; ++v) {
        const double* s = &sum[3 * size_t(v)];
        const double l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (int c = 0; c < 3; ++c) normals[3 * size_t(v) + c] = float(l > 1e-64 ? s[c] / l : s[c]);
    }
}

void BM_SmoothNormalsByPosition(benchmark::State& state)
{
    const Terrain& m = terrain();
    std::vector<float> normals(3 * size_t(m.n));
    const uint32_t buckets = hv::didod_nodes::smoothNormalBuckets(m.n);
    for (auto _ : state) {
        hv::didod_nodes::smoothNormalsByPosition(m.points.data(), m.n, m.triangles.data(), m.t, buckets,
            hv::didod_nodes::NormalWeight::AngleAndArea, normals.data());
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(state.iterations() * m.t);
}
BENCHMARK(BM_SmoothNormalsByPosition)->Unit(benchmark::kMillisecond);

void BM_SmoothNormalsByIndex(benchmark::State& state)
{
    const Terrain& m = terrain();
    std::vector<float> normals(3 * size_t(m.n));
    std::vector<double> sum(3 * size_t(m.n));
    for (auto _ : state) {
        smoothByIndex(m, sum, normals);
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(state.iterations() * m.t);
}
BENCHMARK(BM_SmoothNormalsByIndex)->Unit(benchmark::kMillisecond);

// ---- Grating ------------------------------------------------------------------------------

void BM_Grating8StarAt8192(benchmark::State& state)
{
    for (auto _ : state) {
        hv::didod_nodes::GratingImage image;
        hv::didod_nodes::build8StarGrating(image, 8192, 1, 128, 0);
        benchmark::DoNotOptimize(image.data);
    }
    state.SetBytesProcessed(state.iterations() * 8192ll * 8192 * 3);
}
BENCHMARK(BM_Grating8StarAt8192)->Unit(benchmark::kMillisecond);

void BM_PlainFillOf8192Squared(benchmark::State& state)
{
    for (auto _ : state) {
        hv::didod_nodes::GratingImage image({8192, 8192});
        std::fill(image.data, image.data + image.elementCount(), hv::didod::Rgb8 {255, 255, 255});
        benchmark::DoNotOptimize(image.data);
    }
    state.SetBytesProcessed(state.iterations() * 8192ll * 8192 * 3);
}
BENCHMARK(BM_PlainFillOf8192Squared)->Unit(benchmark::kMillisecond);

// ---- colorBlend ---------------------------------------------------------------------------

hv::didod_sdk::Scene& scene()
{
    static hv::didod_sdk::Scene s = [] {
        hv::didod_sdk::Scene sc;
        sc.loadDefs(String(""));
        return sc;
    }();
    return s;
}

// A blend of `layers` constant layers in a mix of modes.
void BM_ColorBlendLayers(benchmark::State& state)
{
    const char* modes[]
        = {"normal", "multiply", "screen", "overlay", "softLight", "add", "difference", "linearLight"};
    hv::didod_sdk::Node n = scene().createNode(String("colorBlend"), String(""), String());
    hv::didod_sdk::Input colors = n.input(String("colors"));
    for (long i = 0; i < state.range(0); ++i) {
        hv::didod_sdk::Input e = i == 0 ? colors.input(0ul) : colors.appendElement();
        e.input(String("color")) = hv::math::Rgbad {0.1 + 0.1 * i, 0.5, 0.9 - 0.1 * i, 0.9};
        e.input(String("opacity")) = 0.75;
        e.input(String("blendMode")) = modes[i % 8];
    }
    n.nodePrep();
    const hv::didod_sdk::Output out = n.output(String("outColor"));
    hv::didod_sdk::EvalCtx ctx = hv::didod_sdk::defaultEvalCtx();
    for (auto _ : state) benchmark::DoNotOptimize(out.asRgba(&ctx));
    state.SetItemsProcessed(state.iterations());
    state.counters["layers"] = double(state.range(0));
}
BENCHMARK(BM_ColorBlendLayers)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// The floating-point environment held and restored, alone.
void BM_FpEnvironmentHeld(benchmark::State& state)
{
    for (auto _ : state) {
        const hv::didod::FpExceptionsHeld held;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FpEnvironmentHeld);

} // namespace

BENCHMARK_MAIN();
