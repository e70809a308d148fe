// Surface limits, each beside its reference:
//   rays on a 1 M-triangle mesh placed by an instance vs a bare kernel scene of the same buffers;
//   surfacePoint (hit evaluation) vs the trace that made the hits, and on a flat-shaded quad grid;
//   sampleArea near a rectangle and near a small triangle list vs the same shapes sampled by area;
//   100,000 quads refined to level 2 vs the bare refiner calls;
//   smooth normals of 1 M faces vs SearchRepeatedPoints on their points.
#include <benchmark/benchmark.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench/ThreadClock.h"
#include "didod/core/geometry/Geometry.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
const float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A displaced sphere of 2 x rings x segments triangles stored as faces (third index repeated).
void sphereMesh(Mesh& m, uint32_t rings, uint32_t segments)
{
    m.points.allocate(uint64_t(rings + 1) * (segments + 1));
    uint64_t k = 0;
    for (uint32_t r = 0; r <= rings; ++r)
        for (uint32_t s = 0; s <= segments; ++s) {
            const double t = hv::math::kPi * r / rings, p = 2.0 * hv::math::kPi * s / segments;
            const double d = 1.0 + 0.08 * std::sin(7.0 * t) * std::cos(5.0 * p);
            m.points[k++] = {float(d * std::sin(t) * std::cos(p)), float(d * std::sin(t) * std::sin(p)),
                float(d * std::cos(t))};
        }
    m.polygons.allocate(2ull * rings * segments);
    k = 0;
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * (segments + 1) + s, b = a + segments + 1;
            m.polygons[k++] = {a, b, a + 1, a + 1};
            m.polygons[k++] = {a + 1, b, b + 1, b + 1};
        }
    m.computeBounds();
}

struct Rays {
    std::vector<RTCRayHit> records;
    explicit Rays(const Mesh& m, uint32_t n)
    {
        std::mt19937_64 rng(20261219);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        records.resize(n);
        const float* b = m.localBounds;
        for (RTCRayHit& rh : records) {
            rh = RTCRayHit {};
            rh.ray.org_x = b[0] + u(rng) * (b[3] - b[0]);
            rh.ray.org_y = b[1] + u(rng) * (b[4] - b[1]);
            rh.ray.org_z = b[2] + u(rng) * (b[5] - b[2]);
            const float z = 1.0f - 2.0f * u(rng), phi = 6.2831853f * u(rng),
                        r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            rh.ray.dir_x = r * std::cos(phi);
            rh.ray.dir_y = r * std::sin(phi);
            rh.ray.dir_z = z;
            rh.ray.tfar = 1e30f;
            rh.ray.mask = ~0u;
        }
    }
};

struct TracingWorld {
    RTCDevice device = rtcNewDevice(nullptr);
    Mesh mesh;
    Instance instance, flatInstance;
    SpacePartition partition, flatPartition;
    RTCScene top = nullptr, plainTop = nullptr, flatTop = nullptr, bare = nullptr;
    Rays rays;

    TracingWorld(uint32_t rings, uint32_t segments, uint32_t rayCount)
        : rays((sphereMesh(mesh, rings, segments), mesh), rayCount)
    {
        mesh.buildAccel(device);
        // The top-level scene as the space partition makes it.
        partition.newScene(device);
        top = partition.scene;
        instance.id = 0;
        instance.init(&mesh, kIdentity, nullptr, ElementMaterialMap {}, 0);
        instance.attachInstanceGeometry(device, top);
        rtcCommitScene(top);
        // The mesh in a top scene of the partition's flags itself, as a final render places a
        // mesh used once with the identity.
        flatPartition.newScene(device);
        flatTop = flatPartition.scene;
        flatInstance.id = 0;
        flatInstance.init(&mesh, kIdentity, nullptr, ElementMaterialMap {}, 0);
        if (!flatInstance.attachFlatGeometry(device, flatTop)) std::abort();
        rtcCommitScene(flatTop);
        // The same instance in a top scene of default flags.
        plainTop = rtcNewScene(device);
        RTCGeometry inst = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
        rtcSetGeometryInstancedScene(inst, mesh.accelScene);
        rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, kIdentityRows);
        rtcCommitGeometry(inst);
        rtcAttachGeometry(plainTop, inst);
        rtcReleaseGeometry(inst);
        rtcCommitScene(plainTop);
        // The same buffers, straight in one scene.
        bare = rtcNewScene(device);
        rtcSetSceneBuildQuality(bare, RTC_BUILD_QUALITY_HIGH);
        rtcSetSceneFlags(bare, RTC_SCENE_FLAG_ROBUST);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        rtcSetSharedGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, mesh.polygons.data, 0, 16, mesh.polygons.size);
        rtcSetSharedGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, mesh.points.data, 0, 12, mesh.points.size);
        rtcCommitGeometry(g);
        rtcAttachGeometry(bare, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(bare);
    }
    // The 1 M-triangle mesh.
    static TracingWorld& get()
    {
        static TracingWorld w(500, 1000, 1u << 20);
        return w;
    }
    // A mesh of 64 triangles: the trace is short, so the instance level's own cost shows.
    static TracingWorld& small()
    {
        static TracingWorld w(4, 8, 1u << 20);
        return w;
    }
};

// One incoherent closest-hit query of a stored ray.
RTCRayHit traceOne(RTCScene scene, const RTCRayHit& ray)
{
    RTCRayHit rh = ray;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    ctx.flags = RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
    rtcIntersect1(scene, &ctx, &rh);
    return rh;
}

void trace(benchmark::State& state, bool instanced)
{
    TracingWorld& w = TracingWorld::get();
    RTCScene scene = instanced ? w.top : w.bare;
    std::vector<RTCRayHit> work = w.rays.records;
    for (auto _ : state) {
        for (uint32_t i = 0; i < work.size(); ++i) work[i] = traceOne(scene, w.rays.records[i]);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * work.size());
}
void BM_RaysInstancedMesh(benchmark::State& s) { trace(s, true); }
void BM_RaysBareKernelScene(benchmark::State& s) { trace(s, false); }
BENCHMARK(BM_RaysInstancedMesh)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RaysBareKernelScene)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The same rays through both scenes in alternating blocks of 16,384, timed by the thread's CPU
// clock, so that the load of a shared machine falls on both alike: counters instanced and bare
// (rays per CPU second) and their ratio. Argument 0: the space partition's top scene (robust);
// 1: a top scene of default flags over the same instance, made by kernel calls alone; 2: the
// mesh's own scene traced directly (no instance level: what is left is the build of the buffers);
// 3: the mesh placed in the partition's top scene itself, as a final render traces a mesh used
// once with the identity, each hit given its instance record (restoreInstanceIds).
void pairedTrace(benchmark::State& state, TracingWorld& w)
{
    const int64_t variant = state.range(0);
    RTCScene const tops[] = {w.top, w.plainTop, w.mesh.accelScene, w.flatTop};
    RTCScene const top = tops[variant];
    const uint32_t block = 16384;
    double seconds[2] = {0.0, 0.0};
    uint64_t rays = 0;
    for (auto _ : state) {
        for (uint32_t begin = 0; begin < w.rays.records.size(); begin += block) {
            const uint32_t end = std::min<uint32_t>(begin + block, uint32_t(w.rays.records.size()));
            for (int pass = 0; pass < 2; ++pass) {
                // Alternate which scene goes first.
                const bool instanced = ((begin / block) + pass) % 2 == 0;
                RTCScene scene = instanced ? top : w.bare;
                const bool restore = instanced && variant == 3;
                const double t0 = bench::threadSeconds();
                for (uint32_t i = begin; i < end; ++i) {
                    RTCRayHit rh = traceOne(scene, w.rays.records[i]);
                    if (restore) restoreInstanceIds(rh.hit);
                    benchmark::DoNotOptimize(rh.hit.instID[0]);
                }
                seconds[instanced ? 0 : 1] += bench::threadSeconds() - t0;
            }
            rays += end - begin;
        }
    }
    state.counters["instanced"] = double(rays) / seconds[0];
    state.counters["bare"] = double(rays) / seconds[1];
    state.counters["instanced/bare"] = seconds[1] / seconds[0];
    state.counters["extra_ns"] = 1e9 * (seconds[0] - seconds[1]) / double(rays); // per ray
    state.SetItemsProcessed(int64_t(rays) * 2);
}

void BM_RaysInstancedOverBare(benchmark::State& state) { pairedTrace(state, TracingWorld::get()); }
BENCHMARK(BM_RaysInstancedOverBare)->Unit(benchmark::kMillisecond)->Iterations(3)->DenseRange(0, 3);

// The same pairing over the 64-triangle mesh (arguments as above): extra_ns is then the instance
// level's cost per ray, nearly free of the traversal below it.
void BM_InstanceLevelOnASmallMesh(benchmark::State& state) { pairedTrace(state, TracingWorld::small()); }
BENCHMARK(BM_InstanceLevelOnASmallMesh)->Unit(benchmark::kMillisecond)->Iterations(3)->DenseRange(0, 3);

// surfacePoint of every hit, items counted per hit.
void surfacePoints(
    benchmark::State& state, const Mesh& mesh, const Instance& instance, const std::vector<RTCRayHit>& hits)
{
    float3 local;
    ShadingPoint sp;
    Frame fr;
    UvSet uv;
    for (auto _ : state) {
        for (const RTCRayHit& rh : hits) {
            mesh.surfacePoint(local, sp, fr, uv, rh, instance);
            benchmark::DoNotOptimize(sp);
        }
    }
    state.SetItemsProcessed(state.iterations() * hits.size());
}

void BM_SurfacePointOfTheHits(benchmark::State& state)
{
    TracingWorld& w = TracingWorld::get();
    std::vector<RTCRayHit> hits;
    for (RTCRayHit rh : w.rays.records) {
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        RTCIntersectContext ctx;
        rtcInitIntersectContext(&ctx);
        rtcIntersect1(w.top, &ctx, &rh);
        if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) hits.push_back(rh);
    }
    surfacePoints(state, w.mesh, w.instance, hits);
}
BENCHMARK(BM_SurfacePointOfTheHits)->Unit(benchmark::kMillisecond);

// One hit's set-up on a flat-shaded mesh of quads (a 64 x 64 grid under a rotation and a scale, one
// UV channel), as the walls of a box are hit: kernel hits spread over every face and both halves.
void BM_SurfacePointFlatQuads(benchmark::State& state)
{
    const uint32_t n = 64;
    Mesh m;
    m.points.allocate(uint64_t(n + 1) * (n + 1));
    m.uvs.allocate(m.points.size);
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i) {
            m.points[j * (n + 1) + i] = {float(i) / n - 0.5f, float(j) / n - 0.5f, 0.0f};
            m.uvs[j * (n + 1) + i] = {float(i) / n, float(j) / n};
        }
    m.polygons.allocate(uint64_t(n) * n);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t a = j * (n + 1) + i;
            m.polygons[j * n + i] = {a, a + 1, a + n + 2, a + n + 1};
        }
    m.settings.uvChannelCount = 1;
    m.settings.flatNormals = 1;
    m.computeBounds();
    const double c = std::cos(0.3), s = std::sin(0.3);
    const double transform[4][4]
        = {{2 * c, 0, 2 * s, 0}, {0, 2, 0, 0}, {-2 * s, 0, 2 * c, 0}, {0.1, 0.2, 1, 1}};
    Instance inst;
    inst.init(&m, transform, nullptr, ElementMaterialMap {}, 0);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<RTCRayHit> hits(4096);
    for (RTCRayHit& rh : hits) {
        rh = RTCRayHit {};
        rh.hit.primID = uint32_t(u(rng) * n * n) % (n * n);
        rh.hit.u = u(rng), rh.hit.v = u(rng);
        rh.hit.Ng_z = 1.0f / (n * n);
        const float z = u(rng) < 0.5f ? -1.0f : 1.0f;
        rh.ray.dir_x = 0.3f, rh.ray.dir_y = -0.2f, rh.ray.dir_z = z * 0.9327379f;
        rh.ray.tfar = 1.0f + u(rng);
    }
    surfacePoints(state, m, inst, hits);
}
BENCHMARK(BM_SurfacePointFlatQuads);

// Light sampling from a receiver near and far.
template <class Make>
void sampleShape(benchmark::State& state, Make make, float3 receiver)
{
    std::unique_ptr<Surface> s = make();
    Instance inst;
    inst.init(s.get(), kIdentity, nullptr, ElementMaterialMap {}, 0);
    EmitterRecord rec;
    inst.lightRecord = &rec;
    s->computeAreas(inst);
    s->prepareLightShape(inst);
    ShadingPoint sp;
    sp.position = sp.frontPoint = sp.backPoint = receiver;
    sp.geometricNormal = sp.shadingNormal = {0, 0, -1};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> numbers(3 << 16);
    for (float& x : numbers) x = u(rng);
    uint64_t ok = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < numbers.size(); i += 3) {
            AreaSample a;
            a.light = &inst;
            a.flags = AreaSample::FrontAllowed | AreaSample::BackAllowed;
            ok += s->sampleArea(a, sp, numbers[i], {numbers[i + 1], numbers[i + 2]});
        }
    }
    benchmark::DoNotOptimize(ok);
    state.SetItemsProcessed(state.iterations() * (numbers.size() / 3));
}
std::unique_ptr<Surface> rectangle()
{
    auto q = std::make_unique<QuadSurface>();
    q->setSize(1, 1);
    return q;
}
std::unique_ptr<Surface> smallTriangles()
{
    auto m = std::make_unique<Mesh>();
    m->points.allocate(24);
    m->triangles.allocate(8);
    for (uint32_t t = 0; t < 8; ++t) {
        const float x = float(t % 4) * 0.3f - 0.6f, y = float(t / 4) * 0.3f - 0.3f;
        m->points[3 * t] = {x, y, 0};
        m->points[3 * t + 1] = {x + 0.25f, y, 0};
        m->points[3 * t + 2] = {x, y + 0.25f, 0};
        m->triangles[t] = {3 * t, 3 * t + 1, 3 * t + 2};
    }
    return m;
}
void BM_SampleRectangleNear(benchmark::State& s) { sampleShape(s, rectangle, {0.1f, 0.1f, 0.5f}); }
void BM_SampleRectangleByArea(benchmark::State& s) { sampleShape(s, rectangle, {0.1f, 0.1f, 20.0f}); }
void BM_SampleTriangleListNear(benchmark::State& s) { sampleShape(s, smallTriangles, {0.0f, 0.0f, 0.2f}); }
void BM_SampleTriangleListByArea(benchmark::State& s) { sampleShape(s, smallTriangles, {0.0f, 0.0f, 50.0f}); }
BENCHMARK(BM_SampleRectangleNear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleRectangleByArea)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleTriangleListNear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleTriangleListByArea)->Unit(benchmark::kMicrosecond);

// A grid of 100,000 quads (400 x 250) over shared points.
void quadGrid(Mesh& m)
{
    const uint32_t nx = 400, ny = 250;
    m.points.allocate(uint64_t(nx + 1) * (ny + 1));
    for (uint32_t j = 0; j <= ny; ++j)
        for (uint32_t i = 0; i <= nx; ++i)
            m.points[j * (nx + 1) + i] = {float(i), float(j), float((i * 7 + j * 3) % 5) * 0.1f};
    m.polygons.allocate(uint64_t(nx) * ny);
    for (uint32_t j = 0; j < ny; ++j)
        for (uint32_t i = 0; i < nx; ++i) {
            const uint32_t a = j * (nx + 1) + i;
            m.polygons[j * nx + i] = {a, a + 1, a + nx + 2, a + nx + 1};
        }
}

void BM_Subdivide100kQuadsToLevel2(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m;
        quadGrid(m);
        m.settings.subdivisionEnabled = true;
        m.settings.subdivisionLevel = 2;
        m.settings.maxMemory = 1024;
        state.ResumeTiming();
        benchmark::DoNotOptimize(m.subdivide(false, nullptr));
    }
}
BENCHMARK(BM_Subdivide100kQuadsToLevel2)->Unit(benchmark::kMillisecond);

struct P3 {
    float v[3];
    void Clear(void* = nullptr) { v[0] = v[1] = v[2] = 0; }
    void AddWithWeight(const P3& s, float w)
    {
        for (int i = 0; i < 3; ++i) v[i] += w * s.v[i];
    }
};

void BM_BareRefiner100kQuadsToLevel2(benchmark::State& state)
{
    namespace Far = OpenSubdiv::Far;
    Mesh m;
    quadGrid(m);
    std::vector<int> counts(m.polygons.size, 4);
    std::vector<int> idx;
    for (const uint4& f : m.polygons) idx.insert(idx.end(), {int(f.x), int(f.y), int(f.z), int(f.w)});
    for (auto _ : state) {
        Far::TopologyDescriptor d;
        d.numVertices = int(m.points.size);
        d.numFaces = int(m.polygons.size);
        d.numVertsPerFace = counts.data();
        d.vertIndicesPerFace = idx.data();
        OpenSubdiv::Sdc::Options o;
        Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options fo(OpenSubdiv::Sdc::SCHEME_CATMARK, o);
        fo.validateFullTopology = false;
        std::unique_ptr<Far::TopologyRefiner> r(
            Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(d, fo));
        Far::TopologyRefiner::UniformOptions uo {2};
        uo.fullTopologyInLastLevel = false;
        r->RefineUniform(uo);
        std::vector<P3> pos(r->GetNumVerticesTotal());
        for (uint64_t i = 0; i < m.points.size; ++i) pos[i] = {{m.points[i].x, m.points[i].y, m.points[i].z}};
        Far::PrimvarRefiner pr(*r);
        P3* src = pos.data();
        for (int l = 1; l <= 2; ++l) {
            P3* dst = src + r->GetLevel(l - 1).GetNumVertices();
            pr.Interpolate(l, src, dst);
            src = dst;
        }
        benchmark::DoNotOptimize(pos.data());
    }
}
BENCHMARK(BM_BareRefiner100kQuadsToLevel2)->Unit(benchmark::kMillisecond);

void BM_SmoothNormals1MFaces(benchmark::State& state)
{
    Mesh source;
    sphereMesh(source, 500, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m;
        m.points = source.points;
        m.polygons = source.polygons;
        state.ResumeTiming();
        benchmark::DoNotOptimize(m.updateSmoothNormals(0.6981317f + 0.0001f));
    }
}
void BM_SearchRepeatedPointsOfThe1MFaces(benchmark::State& state)
{
    Mesh source;
    sphereMesh(source, 500, 1000);
    for (auto _ : state) {
        Vector<unsigned int> remap;
        Vector<float3> unique;
        benchmark::DoNotOptimize(Geometry::SearchRepeatedPoints(remap, unique, source.points));
    }
}
BENCHMARK(BM_SmoothNormals1MFaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRepeatedPointsOfThe1MFaces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
