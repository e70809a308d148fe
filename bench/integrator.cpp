// The integrator's rate: the render threads' stage loop (Thread::renderLoop on the solver's pool of
// render threads) over the glue benchmark's displaced tessellated sphere of 1,000,000 triangles
// (diffuse 0.8) under a uniform sky, 512 x 512, one pass of 8 samples per pixel per iteration, on 1, 2,
// 4, 8 and all threads. Beside it, in the same run and on the same mesh, the bare Embree 3 incoherent
// rate (rtcIntersect1 over random rays, as the glue benchmark traces them) on the same number of
// threads.
// Counters (per benchmark):
//   samples/s/core  camera samples per second divided by the thread count;
//   rays/s          every closest-hit query the stages made (intersectRayBatch), per second;
//   bare rays/s     the bare rate on the same threads;
//   overhead ns     per ray and thread, 1 / (integrator rate per thread) - 1 / (bare rate per thread);
//   efficiency      rate at N threads / (N x rate at 1 thread).
// BM_IntegratorLit is the same render lit by a disk light and a sun besides the sky: every shading
// point takes light samples, and the shadow rays count among the queries ("shadow rays/s" alone).
// Gates: the integrator's ray rate at least half the bare rate; efficiency at least 0.9 on all cores.
// BM_PeerBox: the engine's paths per second on the peer box (bench/peer/PeerBox, 320 x 240, its
// square area light, 64 samples per pixel, by the solver's render timer) beside bare Embree paths
// through the same box on the same threads (bench/peer/BareRays: camera rays and cosine bounces, no
// shading); "paths / bare" is the goal's ratio (at least 0.5), "load" the 1-minute load average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench/AllowedCores.h"
#include "bench/peer/BareRays.h"
#include "bench/peer/PeerBox.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/scene/LambertMaterials.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "tests/didod_core/LegacyPeerKit.h"
#include "tests/didod_core/TestMesh.h"
#include "tests/didod_core/ZiziroRenderRig.h"

using namespace hv::didod;

namespace {

constexpr uint32_t kSize = 512;
constexpr uint32_t kBareRays = 1u << 20;

// The test mesh with a shading point: the facing normal at the hit point.
class ShadedMesh final : public testmesh::TriangleMesh {
public:
    using TriangleMesh::TriangleMesh;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override
    {
        float3 n;
        bool const front = facingNormal(n, uv, hit, instance, true);
        float3 const p {hit.ray.org_x + hit.ray.tfar * hit.ray.dir_x,
            hit.ray.org_y + hit.ray.tfar * hit.ray.dir_y, hit.ray.org_z + hit.ray.tfar * hit.ray.dir_z};
        local = p;
        setPlainShadingPoint(point, p, n, hit.ray.tfar);
        frame.setFromNormal(n);
        return front;
    }
};

// The sphere of the glue benchmark, moved 4 units along the camera's axis.
ShadedMesh* benchMesh()
{
    testmesh::TriangleMesh* m = testmesh::displacedSphere(500, 1000, 0.08f);
    for (float3& p : m->points) p.z += 4.0f;
    auto* shaded = new ShadedMesh(std::move(m->points), std::move(m->indices));
    delete m;
    return shaded;
}

// Random incoherent rays from the mesh's bounding box, uniform directions (fixed seed).
std::vector<RTCRayHit> bareRays(float const* bounds)
{
    std::mt19937_64 rng(20261219);
    std::uniform_real_distribution<float> ux(bounds[0], bounds[3]), uy(bounds[1], bounds[4]),
        uz(bounds[2], bounds[5]), u01(0.0f, 1.0f);
    std::vector<RTCRayHit> rays(kBareRays);
    for (RTCRayHit& rh : rays) {
        float const z = 1.0f - 2.0f * u01(rng), phi = 6.2831853f * u01(rng);
        float const r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        std::memset(&rh, 0, sizeof rh);
        rh.ray.org_x = ux(rng);
        rh.ray.org_y = uy(rng);
        rh.ray.org_z = uz(rng);
        rh.ray.dir_x = r * std::cos(phi);
        rh.ray.dir_y = r * std::sin(phi);
        rh.ray.dir_z = z;
        rh.ray.tfar = kMaxRayDistance;
        rh.ray.time = 1.0f;
        rh.ray.mask = UINT32_MAX;
        rh.hit.geomID = rh.hit.primID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    }
    return rays;
}

// The bare rate (rays per second) of n threads sharing the rays.
double bareRate(RTCScene scene, std::vector<RTCRayHit> const& rays, uint32_t n)
{
    auto const start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < n; ++t)
        workers.emplace_back([&, t] {
            uint64_t const begin = uint64_t(rays.size()) * t / n, end = uint64_t(rays.size()) * (t + 1) / n;
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            context.flags = RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
            for (uint64_t i = begin; i < end; ++i) {
                RTCRayHit rh = rays[i];
                rtcIntersect1(scene, &context, &rh);
                benchmark::DoNotOptimize(rh.hit.geomID);
            }
        });
    for (std::thread& w : workers) w.join();
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(rays.size()) / seconds;
}

double g_rateAtOne[2] = {0.0, 0.0}; // samples per second on one thread, unlit and lit

void runIntegrator(benchmark::State& state, bool lit)
{
    uint32_t const threads = uint32_t(state.range(0));
    renderrig::Rig rig(kSize, kSize, 0.8);
    ShadedMesh* mesh = benchMesh();
    if (lit) {
        // A disk light of radius 1 two units above the sphere's top, facing it, and a sun at 45 degrees.
        hv::didod_sdk::Node lamp = rig.w.make("emitter", "lamp");
        lamp[hv::String("unit")].set("nit");
        lamp[hv::String("energy")].set(2000.0);
        hv::didod_sdk::Node disk = rig.w.make("disk", "light");
        disk[hv::String("radius")].set(1.0);
        hv::didod_sdk::Node x = rig.w.place(disk);
        hv::didod_sdk::Input m = x[hv::String("material")];
        m = lamp;
        x[hv::String("steps")][0ul][hv::String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, 4, 1}});
        hv::didod_sdk::Node sun = rig.w.make("directionalLight", "sun");
        sun[hv::String("intensity")].set(1000.0);
        double const c = std::sqrt(0.5);
        rig.w.place(sun)[hv::String("steps")][0ul][hv::String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 0, 0, 1}});
    }
    rig.beforeBuild = [&](Scene& scene) {
        if (lit) scene.buildSceneInstances(UpdateFlags::all(), nullptr);
        mesh->sceneIndex = uint32_t(scene.intersectors.size);
        scene.intersectors.push_back(mesh);
        double const identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        auto* instance = new Instance();
        Material* lambert = lambertMaterialFor(scene, rig.material);
        instance->set(uint32_t(scene.instances.size), hv::didod_sdk::Path(), 0, mesh, identity, lambert,
            ElementMaterialMap(), 0x3Cu); // visible to camera, reflection, refraction, indirect
        scene.instances.push_back(instance);
    };
    if (!rig.prepare(threads, 1.0, 8)) {
        state.SkipWithError("the render rig could not be prepared");
        return;
    }
    if (lit) {
        uint64_t const lights = rig.w.render.lights.sampled.size;
        if (lights == 0) {
            state.SkipWithError("the lights were not built");
            return;
        }
        rig.solver->sampleLights = true;
        rig.solver->lightPickWeight = float(1.0 / double(lights));
    }
    std::vector<RTCRayHit> const random = bareRays(mesh->localBounds);
    RTCScene const top = rig.w.render.spacePartition.scene;
    double const bare = bareRate(top, random, threads);

    auto& pool = rig.solver->renderThreadPool;
    for (uint32_t i = 0; i < pool.numThreads(); ++i)
        pool.threads[i].rayQueries = pool.threads[i].shadowQueries = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.clear();
        state.ResumeTiming();
        auto const start = std::chrono::steady_clock::now();
        rig.render();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    uint64_t queries = 0, shadows = 0;
    for (uint32_t i = 0; i < pool.numThreads(); ++i) {
        queries += pool.threads[i].rayQueries;
        shadows += pool.threads[i].shadowQueries;
    }
    double const samples = double(state.iterations()) * kSize * kSize * 8.0;
    double const sampleRate = samples / seconds;
    double const rayRate = double(queries) / seconds;
    if (threads == 1) g_rateAtOne[lit] = sampleRate;
    if (lit) state.counters["shadow rays/s"] = double(shadows) / seconds;
    state.counters["samples/s/core"] = sampleRate / threads;
    state.counters["rays/s"] = rayRate;
    state.counters["bare rays/s"] = bare;
    state.counters["ray rate / bare"] = rayRate / bare;
    state.counters["overhead ns"] = 1e9 * (double(threads) / rayRate - double(threads) / bare);
    if (g_rateAtOne[lit] > 0.0) state.counters["efficiency"] = sampleRate / (threads * g_rateAtOne[lit]);
}

void BM_Integrator(benchmark::State& state) { runIntegrator(state, false); }
void BM_IntegratorLit(benchmark::State& state) { runIntegrator(state, true); }

int const kAllThreads = int(std::max(1u, std::thread::hardware_concurrency()));

constexpr uint32_t kBoxW = 320, kBoxH = 240, kBoxSpp = 64;

void BM_PeerBox(benchmark::State& state)
{
    long const threads = long(state.range(0));
    peer::BoxScene const box = peer::boxScene(int(kBoxW), int(kBoxH));
    auto const build = [&](updatekit::World& w) {
        std::string error;
        if (!peer::addDidodBox(box, w.s, "box", error)) std::fprintf(stderr, "the box: %s\n", error.c_str());
    };
    double seconds = 0.0, paths = 0.0;
    for (auto _ : state) {
        std::vector<double> sum[3];
        std::vector<uint32_t> count;
        double s = 0.0;
        if (!peerkit::renderZiziroOnce(sum, count, build, kBoxW, kBoxH, kBoxSpp, threads, &s))
            return state.SkipWithError("the box render did not finish");
        seconds += s;
        for (uint32_t n : count) paths += n;
    }
    peer::BareRays const bare(box);
    if (!bare.ready()) return state.SkipWithError("no Embree device");
    uint64_t rays = 0;
    double const bareSeconds = bare.trace(int(threads), int(kBoxSpp), rays);
    double const rate = paths / seconds, bareRate = double(kBoxSpp) * kBoxW * kBoxH / bareSeconds;
    state.counters["paths/s"] = rate;
    state.counters["bare paths/s"] = bareRate;
    state.counters["paths / bare"] = rate / bareRate;
    double load[1] = {0.0};
    state.counters["load"] = getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

} // namespace

// 1, 2, 4, 8 threads and all cores, two fixed iterations each, in wall-clock milliseconds.
void threadCounts(benchmark::internal::Benchmark* b)
{
    for (int n : {1, 2, 4, 8, kAllThreads}) b->Arg(n);
    b->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Integrator)->Apply(threadCounts);
BENCHMARK(BM_IntegratorLit)->Apply(threadCounts);
BENCHMARK(BM_PeerBox)
    ->Arg(4)
    ->Arg(bench::allowedCores())
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
