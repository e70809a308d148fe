// The tracing limit: 4 M incoherent rays (fixed seed: origins in the bounding box, uniform
// directions) through a displaced tessellated sphere of 1,000,000 triangles, built as the
// renderer builds it (own scene, high quality, robust, instanced into the top-level scene by
// a space-partition build), on 1 and all threads:
//   (a) a bare Embree 3 loop (rtcInitIntersectContext, incoherent, rtcIntersect1);
//   (b) the free intersectRayBatch (the partition's range check and floating-point bracket) over the same
//       scene and records;
//   (c) SpacePartition::intersect and (d) SpacePartition::intersectRay, both with the
//       floating-point bracket and the ground test (a ground plane below the mesh).
// (b) is to stay within 5% of (a). BM_CameraRayShareOfATrace sets the thin-lens camera's ray
// beside (a) in one run: a camera ray is to cost at most 5% of a traced ray. DIDOD_BENCH_OBJ=<file> writes the mesh as OBJ for
// embree-tools' pathtracer. items_per_second is per thread; the total rate is 4 M rays over
// the real time of one iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/CameraRig.h"
#include "bench/ThreadClock.h"
#include "didod/core/raytrace/RayRecord.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/GroundSurface.h"
#include "tests/didod_core/TestMesh.h"

using namespace hv::didod;

namespace {

constexpr uint32_t kRays = 4u << 20;
constexpr uint32_t kChunk = 1024;

struct TracingWorld {
    Scene scene;
    testmesh::TriangleMesh* mesh = nullptr;
    GroundSurface* ground = new GroundSurface();
    std::vector<RTCRayHit> records; // the incoherent rays, ready for the library
    std::vector<Ray> rays;          // the same rays in double precision

    TracingWorld()
    {
        const auto start = std::chrono::steady_clock::now();
        mesh = testmesh::displacedSphere(500, 1000, 0.08f);
        if (!scene.prepareDevice()) std::abort();
        mesh->sceneIndex = 2;
        scene.intersectors.push_back(mesh);
        const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        auto* instance = new Instance();
        instance->set(10, hv::didod_sdk::Path(), 0, mesh, identity, nullptr, ElementMaterialMap(), 0);
        scene.instances.push_back(instance);
        ground->height = mesh->localBounds[2] - 1.0f;
        scene.intersectors[0] = ground;
        scene.spacePartition.startBuild(scene);
        while (scene.spacePartition.isBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "mesh of %u triangles built in %.2f s\n", mesh->elementCount(), seconds);
        makeRays();
        if (const char* obj = std::getenv("DIDOD_BENCH_OBJ")) writeObj(obj);
    }

    void makeRays()
    {
        std::mt19937_64 rng(20261219);
        const float* b = mesh->localBounds;
        std::uniform_real_distribution<float> ux(b[0], b[3]), uy(b[1], b[4]), uz(b[2], b[5]);
        std::uniform_real_distribution<float> u01(0.0f, 1.0f);
        records.resize(kRays);
        rays.resize(kRays);
        for (uint32_t i = 0; i < kRays; ++i) {
            const float z = 1.0f - 2.0f * u01(rng), phi = 6.2831853f * u01(rng);
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            const float3 o {ux(rng), uy(rng), uz(rng)}, d {r * std::cos(phi), r * std::sin(phi), z};
            RTCRayHit& rh = records[i];
            std::memset(&rh, 0, sizeof rh);
            rh.ray.org_x = o.x;
            rh.ray.org_y = o.y;
            rh.ray.org_z = o.z;
            rh.ray.dir_x = d.x;
            rh.ray.dir_y = d.y;
            rh.ray.dir_z = d.z;
            rh.ray.tnear = 0.0f;
            rh.ray.tfar = kMaxRayDistance;
            rh.ray.time = 1.0f;
            rh.ray.mask = UINT32_MAX;
            rh.hit.geomID = rh.hit.primID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rays[i] = Ray {{o.x, o.y, o.z}, {d.x, d.y, d.z}};
        }
    }

    void writeObj(const char* path) const
    {
        FILE* f = std::fopen(path, "w");
        if (!f) return;
        for (const float3& p : mesh->points) std::fprintf(f, "v %.7g %.7g %.7g\n", p.x, p.y, p.z);
        for (size_t i = 0; i < mesh->indices.size(); i += 3)
            std::fprintf(
                f, "f %u %u %u\n", mesh->indices[i] + 1, mesh->indices[i + 1] + 1, mesh->indices[i + 2] + 1);
        std::fclose(f);
    }
};

TracingWorld& world()
{
    static TracingWorld w;
    return w;
}

// This thread's share of the rays.
struct Slice {
    uint32_t begin, end;
    explicit Slice(const benchmark::State& state)
    {
        const uint64_t n = static_cast<uint64_t>(state.threads());
        begin = static_cast<uint32_t>(kRays * static_cast<uint64_t>(state.thread_index()) / n);
        end = static_cast<uint32_t>(kRays * static_cast<uint64_t>(state.thread_index() + 1) / n);
    }
};

void finish(benchmark::State& state, const Slice& s, uint64_t hits)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (s.end - s.begin));
    state.counters["hit%"] = benchmark::Counter(
        100.0 * static_cast<double>(hits) / (static_cast<double>(state.iterations()) * (s.end - s.begin)),
        benchmark::Counter::kAvgThreads);
}

// (a) over n stored rays, copied into work: the number of hits.
uint64_t traceBare(RTCScene scene, const RTCRayHit* rays, RTCRayHit* work, uint32_t n)
{
    std::memcpy(work, rays, n * sizeof(RTCRayHit));
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
    for (uint32_t i = 0; i < n; ++i) rtcIntersect1(scene, &ctx, &work[i]);
    uint64_t hits = 0;
    for (uint32_t i = 0; i < n; ++i) hits += work[i].hit.geomID != RTC_INVALID_GEOMETRY_ID;
    return hits;
}

void BM_TraceBareEmbree3(benchmark::State& state)
{
    TracingWorld& w = world();
    const Slice s(state);
    RTCScene scene = w.scene.spacePartition.scene;
    std::vector<RTCRayHit> work(kChunk);
    uint64_t hits = 0;
    for (auto _ : state)
        for (uint32_t c = s.begin; c < s.end; c += kChunk)
            hits += traceBare(scene, &w.records[c], work.data(), std::min(kChunk, s.end - c));
    finish(state, s, hits);
}

void BM_TraceRayBatch(benchmark::State& state)
{
    TracingWorld& w = world();
    const Slice s(state);
    std::vector<RTCRayHit> work(kChunk);
    std::vector<RTCRayHit*> pointers(kChunk);
    for (uint32_t i = 0; i < kChunk; ++i) pointers[i] = &work[i];
    uint64_t hits = 0;
    for (auto _ : state)
        for (uint32_t c = s.begin; c < s.end; c += kChunk) {
            const uint32_t n = std::min(kChunk, s.end - c);
            std::memcpy(work.data(), &w.records[c], n * sizeof(RTCRayHit));
            const RayQuery query(false);
            intersectRayBatch(&w.scene.spacePartition, &query.args, pointers.data(), n);
            for (uint32_t i = 0; i < n; ++i) hits += work[i].hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    finish(state, s, hits);
}

// One partition query per ray, with the ground plane in place; trace(w, sp, i) answers a hit.
template <class Trace>
void traceEach(benchmark::State& state, Trace&& trace)
{
    TracingWorld& w = world();
    const Slice s(state);
    SpacePartition& sp = w.scene.spacePartition;
    sp.groundSurface = w.ground;
    uint64_t hits = 0;
    for (auto _ : state)
        for (uint32_t i = s.begin; i < s.end; ++i) hits += trace(w, sp, i);
    finish(state, s, hits);
}

void BM_TraceIntersect(benchmark::State& state)
{
    traceEach(state, [](TracingWorld& w, SpacePartition& sp, uint32_t i) {
        const RTCRay& r = w.records[i].ray;
        alignas(16) RTCRayHit rh;
        sp.intersect(rh, {r.org_x, r.org_y, r.org_z}, {r.dir_x, r.dir_y, r.dir_z}, 0.0f, kMaxRayDistance);
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    });
}

void BM_TraceIntersectRay(benchmark::State& state)
{
    traceEach(state, [](TracingWorld& w, SpacePartition& sp, uint32_t i) {
        RayHit hit;
        hit.t = 1e30;
        hit.element = UINT32_MAX;
        sp.intersectRay(hit, w.rays[i], false, 0.0f);
        return hit.element != UINT32_MAX;
    });
}

// Camera rays (first argument: the thin lens as a pinhole 0, circular 1, hexagonal 2, the thick
// lens 3; second: one generateRay call per ray 0, generateRays in the integrator's batches 1)
// against (a) on one thread, in alternating blocks of 4096 timed by the thread's CPU clock, so
// that the load of a shared machine falls on both alike: ns per camera ray and per traced ray,
// and their ratio camera/trace (the gate for the thin lens: at most 0.05).
void BM_CameraRayShareOfATrace(benchmark::State& state)
{
    TracingWorld& w = world();
    const std::unique_ptr<Camera> cam = bench::benchCamera(state.range(0));
    const bool batched = state.range(1) != 0;
    const std::vector<bench::RaySample>& samples = bench::raySamples();
    const uint32_t block = static_cast<uint32_t>(samples.size());
    RTCScene scene = w.scene.spacePartition.scene;
    std::vector<RTCRayHit> work(block);
    double seconds[2] = {0.0, 0.0}, sum = 0.0;
    uint64_t rays = 0, hits = 0;
    for (auto _ : state)
        for (uint32_t c = 0; c + block <= kRays; c += block) {
            for (int pass = 0; pass < 2; ++pass) {
                const bool camera = ((c / block) + pass) % 2 == 0;
                const double t0 = bench::threadSeconds();
                if (camera) {
                    sum += batched ? bench::generateRayBatches(*cam, samples)
                                   : bench::generateRays(*cam, samples);
                } else {
                    hits += traceBare(scene, &w.records[c], work.data(), block);
                }
                seconds[camera ? 0 : 1] += bench::threadSeconds() - t0;
            }
            rays += block;
        }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(hits);
    state.counters["camera_ns"] = 1e9 * seconds[0] / double(rays);
    state.counters["trace_ns"] = 1e9 * seconds[1] / double(rays);
    state.counters["camera/trace"] = seconds[0] / seconds[1];
}

const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

} // namespace

BENCHMARK(BM_TraceBareEmbree3)
    ->Threads(1)
    ->Threads(kAllThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceRayBatch)->Threads(1)->Threads(kAllThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceIntersect)->Threads(1)->Threads(kAllThreads)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceIntersectRay)
    ->Threads(1)
    ->Threads(kAllThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CameraRayShareOfATrace)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
