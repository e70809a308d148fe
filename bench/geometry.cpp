// Geometry benchmarks, each beside its limit: the repeated-point search against a bare
// tbb::parallel_sort of the same records, the mesh optimiser on an importer-like mesh against its
// own search (thread argument: 1 thread or all, 0), and the cylinder tests per ray against a
// ray-sphere root test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <unistd.h>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_sort.h>

#include "didod/core/geometry/Geometry.h"
#include "didod/core/geometry/MeshOptimizer.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "didod/core/sampling/Distribution1D.h"
#include "didod/core/surfaces/BevelBox.h"
#include "didod/core/surfaces/Cylinder.h"
#include "didod/core/surfaces/Mesh.h"
#include "hv_core/os/System.h"

using namespace hv::didod;

namespace {

struct Record {
    float3 point;
    unsigned int index;
};

// n points on a grid of about n / 4 positions: about every fourth point repeats.
Vector<float3, true> gridPoints(uint64_t n)
{
    Vector<float3, true> p(n);
    std::mt19937 rng(1);
    uint32_t const side = uint32_t(std::cbrt(double(n) / 4.0)) + 1;
    for (uint64_t i = 0; i < n; ++i) p[i] = {float(rng() % side), float(rng() % side), float(rng() % side)};
    return p;
}

tbb::global_control threadLimit(int64_t arg)
{
    int const all = std::max(hv::os::numLogicalProcessors(-1), 1);
    return tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(arg == 1 ? 1 : all));
}

// Times the search over points under a thread limit.
void runSearch(benchmark::State& state, Vector<float3, true> const& points, int64_t threads)
{
    auto limit = threadLimit(threads);
    Vector<unsigned int, true> idx;
    Vector<float3, true> uniq;
    for (auto _ : state) {
        Geometry::SearchRepeatedPoints(idx, uniq, points);
        benchmark::DoNotOptimize(uniq.data);
    }
    state.counters["unique"] = double(uniq.size);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size));
}

void BM_SearchRepeatedPoints(benchmark::State& state)
{
    runSearch(state, gridPoints(uint64_t(state.range(0))), state.range(1));
}

// The limit: the sort alone over the same records and order.
void BM_TbbParallelSortRecords(benchmark::State& state)
{
    Vector<float3, true> const points = gridPoints(uint64_t(state.range(0)));
    auto limit = threadLimit(state.range(1));
    std::vector<Record> records(points.size);
    for (auto _ : state) {
        for (uint32_t i = 0; i < points.size; ++i) records[i] = {points[i], i};
        tbb::parallel_sort(records.begin(), records.end(), [](Record const& a, Record const& b) {
            if (a.point.x != b.point.x) return a.point.x < b.point.x;
            if (a.point.y != b.point.y) return a.point.y < b.point.y;
            return a.point.z < b.point.z;
        });
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

#define SEARCH_ARGS                                                                                          \
    ->Args({1000000, 1})                                                                                     \
        ->Args({1000000, 0})                                                                                 \
        ->Args({10000000, 1})                                                                                \
        ->Args({10000000, 0})                                                                                \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->UseRealTime()
BENCHMARK(BM_SearchRepeatedPoints) SEARCH_ARGS;
BENCHMARK(BM_TbbParallelSortRecords) SEARCH_ARGS;

// An importer-like mesh: 1 M triangles on a 708 x 708 grid, each with three points of its own
// (3 M points welding to about 0.5 M vertices).
struct ImportedMesh {
    std::vector<float3> points;
    std::vector<uint32_t> polygons;
    ImportedMesh()
    {
        uint32_t const side = 708;
        for (uint32_t y = 0; y + 1 < side; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                float3 const a {float(x), float(y), 0}, b {float(x + 1), float(y), 0};
                float3 const c {float(x), float(y + 1), 0}, d {float(x + 1), float(y + 1), 0};
                uint32_t const base = uint32_t(points.size());
                polygons.insert(polygons.end(), {base, base + 1, base + 2, base + 2});
                polygons.insert(polygons.end(), {base + 3, base + 4, base + 5, base + 5});
                points.insert(points.end(), {a, b, c, b, d, c});
            }
    }
};

ImportedMesh const& importedMesh()
{
    static ImportedMesh const mesh;
    return mesh;
}

hv::didod_sdk::Scene& coreScene()
{
    static hv::didod_sdk::Scene* scene = [] {
        char dir[] = "/tmp/didod-bench-geometry-XXXXXX";
        if (::mkdtemp(dir)) setenv("DIDOD_NODES_DIR", dir, 1);
        auto* s = new hv::didod_sdk::Scene();
        s->loadDefs(hv::String(""));
        return s;
    }();
    return *scene;
}

void BM_OptimizeImportedMesh(benchmark::State& state)
{
    ImportedMesh const& mesh = importedMesh();
    auto limit = threadLimit(state.range(0));
    hv::didod_sdk::Scene& scene = coreScene();
    size_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hv::didod_sdk::Node m = scene.createNode(hv::String("mesh"), hv::String("m"), hv::String(""));
        hv::BufRef b;
        b.ptr = const_cast<uint32_t*>(mesh.polygons.data());
        b.type = hv::DataType::Vec4u;
        b.count = mesh.polygons.size() / 4;
        m[hv::String("polygons")].set(b);
        hv::didod_sdk::Input steps = m[hv::String("steps")];
        // A new mesh comes with its first step.
        hv::didod_sdk::Input step = steps.inputCount() > 0 ? steps[0ul] : steps.appendElement();
        b.ptr = const_cast<float3*>(mesh.points.data());
        b.type = hv::DataType::Pos3f;
        b.count = mesh.points.size();
        step.createInput(hv::String("points"), hv::didod_sdk::AttrType::Buffer).set(b);
        state.ResumeTiming();
        bool ok = true;
        optimizeMeshNode(m, ok);
        state.PauseTiming();
        vertices = step[hv::String("points")].asBuffer(false, nullptr).count;
        scene.removeNode(m);
        state.ResumeTiming();
    }
    state.counters["vertices"] = double(vertices);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.points.size()));
}

// The limit: the search on the mesh's points.
void BM_SearchImportedMeshPoints(benchmark::State& state)
{
    ImportedMesh const& mesh = importedMesh();
    Vector<float3, true> points(mesh.points.size());
    std::copy(mesh.points.begin(), mesh.points.end(), points.data);
    runSearch(state, points, state.range(0));
}

BENCHMARK(BM_OptimizeImportedMesh)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchImportedMeshPoints)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// intersectCylinder per ray beside its limit, a ray-sphere root test of the same rays.
struct RaySet {
    std::vector<hv::didod::Ray> rays;
    RaySet()
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-3.0, 3.0);
        rays.resize(4096);
        for (auto& r : rays) r = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
    }
};

RaySet const& raySet()
{
    static RaySet const set;
    return set;
}

bool intersectSphereRoots(double& t, hv::didod::Ray const& ray, double tMin, double radius)
{
    double3 const o = ray.origin, d = ray.direction;
    double const a = dot(d, d), b = 2 * dot(o, d), c = dot(o, o) - radius * radius;
    double const D = b * b - 4 * a * c;
    if (D < 0) return false;
    double const s = std::sqrt(D);
    double const t0 = (-b - s) / (2 * a), t1 = (-b + s) / (2 * a);
    double const th = t0 > tMin ? t0 : t1;
    if (!(th > tMin && th < t)) return false;
    t = th;
    return true;
}

// Times one ray test over the ray set; test(ray) answers whether it hit.
template <class Test>
void runRays(benchmark::State& state, Test test)
{
    auto const& rays = raySet().rays;
    uint64_t hits = 0;
    for (auto _ : state)
        for (auto const& r : rays) hits += test(r);
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
}

void BM_IntersectCylinder(benchmark::State& state)
{
    runRays(state, [](hv::didod::Ray const& r) {
        double t = 1e30;
        float2 uv;
        float3 n;
        return intersectCylinder(t, uv, n, r, 0.0, 0.8f, 1.5f);
    });
}

void BM_CylinderIntersect(benchmark::State& state)
{
    Cylinder c;
    c.radius = 0.8f;
    c.height = 1.5f;
    runRays(state, [&c](hv::didod::Ray const& r) {
        RayHit hit;
        hit.t = 1e30;
        return c.intersect(hit, r, 0.0);
    });
}

void BM_SphereRootsReference(benchmark::State& state)
{
    runRays(state, [](hv::didod::Ray const& r) {
        double t = 1e30;
        return intersectSphereRoots(t, r, 0.0, 0.8);
    });
}

// The bevelled box (26 elements) of a 1.6 x 1.6 x 1.6 box with radius 0.2 over the same rays.
void BM_BevelBoxIntersect(benchmark::State& state)
{
    BevelBox box;
    box.setup(false, 0, 1.6f, 1.6f, 1.6f, 0.2f);
    runRays(state, [&box](hv::didod::Ray const& r) {
        double t = 1e30;
        float3 n;
        float2 uv;
        return box.intersect(t, n, uv, r, 0.0) >= 0;
    });
}

BENCHMARK(BM_BevelBoxIntersect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntersectCylinder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CylinderIntersect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphereRootsReference)->Unit(benchmark::kMicrosecond);

// Scatter and displacement on a render mesh: a 1000 x 1000 grid of quads (about 1 M points).
struct GridMesh {
    Mesh mesh;
    GridMesh()
    {
        const uint32_t side = 1001;
        mesh.points.allocate(uint64_t(side) * side);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                mesh.points[uint64_t(y) * side + x] = {x * 0.001f, y * 0.001f, 0.0f};
        mesh.polygons.allocate(uint64_t(side - 1) * (side - 1));
        for (uint32_t y = 0; y + 1 < side; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                const uint32_t a = y * side + x;
                mesh.polygons[uint64_t(y) * (side - 1) + x] = {a, a + 1, a + side + 1, a + side};
            }
    }
};

GridMesh& gridMesh()
{
    static GridMesh grid;
    return grid;
}

// 1 M samples over the grid's 1 M faces (area 1 at density 1,000,000) beside 1 M bare draws of a
// distribution over the same face areas.
void BM_ScatterElements(benchmark::State& state)
{
    static hv::didod_sdk::Node grass
        = coreScene().createNode(hv::String("grass"), hv::String("g"), hv::String(""));
    grass.input(hv::String("density")).set(1000000ul);
    grass.input(hv::String("maxBlades")).set(1000000ul);
    const Mesh& mesh = gridMesh().mesh;
    Vector<float3, true> points;
    Vector<Frame> frames;
    Vector<float2, true> uvs;
    for (auto _ : state) {
        mesh.scatterElements(
            points, frames, uvs, grass.input(hv::String("density")), grass.input(hv::String("maxBlades")));
        benchmark::DoNotOptimize(points.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size));
}

void BM_Distribution1DDraws(benchmark::State& state)
{
    const Mesh& mesh = gridMesh().mesh;
    Vector<float> areas;
    mesh.faceAreas(areas);
    Distribution1D d;
    d.build(areas);
    const uint64_t n = 1000000;
    for (auto _ : state) {
        Rng rng {0xea1b84321029ee21ull, 0xb47c73972972b7b7ull};
        uint64_t sum = 0;
        for (uint64_t k = 0; k < n; ++k) {
            uint32_t face = 0;
            d.sample(face, double(float(rng.next()) * 2.3283063e-10f));
            sum += face;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

BENCHMARK(BM_ScatterElements)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Distribution1DDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

// displace of the 1 M-point grid (an unconnected displacement input: its constant per group)
// beside the repeated-point search on the same points.
void BM_Displace(benchmark::State& state)
{
    static hv::didod_sdk::Node node
        = coreScene().createNode(hv::String("mesh"), hv::String("d"), hv::String(""));
    const Mesh& source = gridMesh().mesh;
    Mesh mesh;
    mesh.polygons = source.polygons;
    mesh.settings.displacementEnabled = true;
    mesh.settings.displacementInput = node.input(hv::String("displacement"));
    mesh.settings.flatNormals = 1;
    const hv::didod_sdk::Path path;
    for (auto _ : state) {
        state.PauseTiming();
        mesh.points = source.points;
        state.ResumeTiming();
        benchmark::DoNotOptimize(mesh.displace(path, nullptr));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.points.size));
}

void BM_SearchGridPoints(benchmark::State& state)
{
    const Mesh& source = gridMesh().mesh;
    Vector<unsigned int, true> indices;
    Vector<float3, true> unique;
    for (auto _ : state)
        benchmark::DoNotOptimize(Geometry::SearchRepeatedPoints(indices, unique, source.points));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.points.size));
}

BENCHMARK(BM_Displace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchGridPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
