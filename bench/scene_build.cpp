// The build at render start: buildSceneInstances followed by the space partition's build, against
// a bare Embree 3 build of the same geometry on the same device (same threads):
//   (a) one instance of a mesh of 1,000,000 triangles; the bare build is one mesh scene (high
//       quality, robust). Gate: (a) within 10 % of the bare build.
//   (b) 10,000 instances of a 100-triangle mesh and 100 emitting quads; the bare build is the
//       two shape scenes and a top-level scene (high quality, robust) of 10,100 instances.
// BM_BuildPasses* times buildSceneInstances alone (no geometry change: no release, no partition
// build); its counter "s/instance" is the cost per instance of the build's own passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "tests/didod_core/TestMesh.h"

using namespace hv::didod;

namespace {

constexpr uint32_t kInstances = 10000;
constexpr uint32_t kQuads = 100;

struct BuildWorld {
    Scene scene;
    std::vector<testmesh::TriangleMesh*> meshes;

    void addMesh(testmesh::TriangleMesh* mesh)
    {
        mesh->sceneIndex = static_cast<uint32_t>(scene.intersectors.size);
        scene.intersectors.push_back(mesh);
        meshes.push_back(mesh);
    }
    void place(Intersector* x, Material* m, double dx, double dy)
    {
        const double t[4][4] = {{1, 0, 0, dx}, {0, 1, 0, dy}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        Instance* i
            = scene.createInstance(hv::didod_sdk::Path(), scene.instances.size, x, t, m, {}, false, true);
        if (!i) std::abort();
        i->renderFlags = 0x100;
    }
    BuildWorld()
    {
        if (!scene.prepareDevice()) std::abort();
    }
    // The full build: passes, then the partition on its own thread.
    bool buildAll()
    {
        bool changed = false;
        const bool ok = scene.buildSceneInstances(UpdateFlags::all(), &changed);
        scene.spacePartition.startBuild(scene);
        while (scene.spacePartition.isBuilding()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        return ok;
    }
};

BuildWorld& bigMesh()
{
    static BuildWorld* w = [] {
        auto* b = new BuildWorld();
        b->addMesh(testmesh::displacedSphere(500, 1000, 0.08f));
        b->place(b->meshes[0], nullptr, 0, 0);
        return b;
    }();
    return *w;
}

BuildWorld& manyInstances()
{
    static BuildWorld* w = [] {
        auto* b = new BuildWorld();
        b->addMesh(testmesh::displacedSphere(5, 10, 0.05f));
        for (uint32_t i = 0; i < kInstances; ++i)
            b->place(b->meshes[0], nullptr, 3.0 * (i % 100), 3.0 * (i / 100));
        for (uint32_t q = 0; q < kQuads; ++q) {
            QuadSurface* quad = b->scene.createQuadSurface();
            quad->setSize(1.0f, 1.0f);
            auto* glow = new Emitter();
            glow->scale = 1.0;
            *b->scene.materials.appendSlot() = glow;
            b->place(quad, glow, 3.0 * q, -5.0);
        }
        return b;
    }();
    return *w;
}

RTCScene bareMeshScene(RTCDevice device, testmesh::TriangleMesh& mesh, std::vector<float3>& padded)
{
    RTCScene s = rtcNewScene(device);
    rtcSetSceneBuildQuality(s, RTC_BUILD_QUALITY_HIGH);
    rtcSetSceneFlags(s, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    padded = mesh.points;
    padded.push_back(float3 {0, 0, 0});
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, padded.data(), 0,
        sizeof(float3), mesh.points.size());
    rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.indices.data(), 0,
        3 * sizeof(uint32_t), mesh.elementCount());
    rtcCommitGeometry(g);
    rtcAttachGeometry(s, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(s);
    return s;
}

void BM_BuildOneBigMesh(benchmark::State& state)
{
    BuildWorld& w = bigMesh();
    for (auto _ : state)
        if (!w.buildAll()) state.SkipWithError("build failed");
    state.counters["triangles"] = w.meshes[0]->elementCount();
}

void BM_BareEmbreeOneBigMesh(benchmark::State& state)
{
    BuildWorld& w = bigMesh();
    std::vector<float3> padded;
    for (auto _ : state) rtcReleaseScene(bareMeshScene(w.scene.device, *w.meshes[0], padded));
}

void BM_BuildManyInstances(benchmark::State& state)
{
    BuildWorld& w = manyInstances();
    for (auto _ : state)
        if (!w.buildAll()) state.SkipWithError("build failed");
    state.counters["instances"] = kInstances + kQuads;
}

void BM_BareEmbreeManyInstances(benchmark::State& state)
{
    BuildWorld& w = manyInstances();
    testmesh::TriangleMesh quad(
        {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}, {0, 1, 2, 0, 2, 3});
    std::vector<float3> paddedMesh, paddedQuad;
    for (auto _ : state) {
        RTCScene shape = bareMeshScene(w.scene.device, *w.meshes[0], paddedMesh);
        RTCScene light = bareMeshScene(w.scene.device, quad, paddedQuad);
        RTCScene top = rtcNewScene(w.scene.device);
        rtcSetSceneBuildQuality(top, RTC_BUILD_QUALITY_HIGH);
        rtcSetSceneFlags(top, RTC_SCENE_FLAG_ROBUST);
        for (uint32_t i = 0; i < kInstances + kQuads; ++i) {
            RTCGeometry g = rtcNewGeometry(w.scene.device, RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(g, i < kInstances ? shape : light);
            const Instance* inst = w.scene.instances[Scene::kReservedInstances + i];
            rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_ROW_MAJOR, inst->transformF);
            rtcCommitGeometry(g);
            rtcAttachGeometry(top, g);
            rtcReleaseGeometry(g);
        }
        rtcCommitScene(top);
        rtcReleaseScene(top);
        rtcReleaseScene(light);
        rtcReleaseScene(shape);
    }
    state.counters["instances"] = kInstances + kQuads;
}

template <BuildWorld& (*World)()>
void passesOnly(benchmark::State& state)
{
    BuildWorld& w = World();
    UpdateFlags noGeometryChange;
    noGeometryChange.materials = true;
    const uint64_t instances = w.scene.instances.size - Scene::kReservedInstances;
    for (auto _ : state) {
        bool changed = false;
        if (!w.scene.buildSceneInstances(noGeometryChange, &changed)) state.SkipWithError("build failed");
    }
    state.counters["s/instance"] = benchmark::Counter(
        double(instances), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildPassesOneBigMesh(benchmark::State& state) { passesOnly<bigMesh>(state); }
void BM_BuildPassesManyInstances(benchmark::State& state) { passesOnly<manyInstances>(state); }

} // namespace

BENCHMARK(BM_BuildOneBigMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareEmbreeOneBigMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildManyInstances)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareEmbreeManyInstances)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildPassesOneBigMesh)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BuildPassesManyInstances)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
