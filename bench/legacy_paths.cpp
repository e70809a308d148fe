// The legacy solver's path operations against the ray query they are built on: the shadow test on
// clear segments beside one bare SpacePartition::intersectRay, a camera segment with vertex creation
// beside the bare query, and lobe sampling and connection-lobe evaluation per vertex on a layered
// material.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/Interior.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/PathGrowth.h"
#include "didod/core/solvers/legacy/StandardRandomManager.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod_sdk/api/Handles.h"
#include "tests/didod_core/TestSceneTeardown.h"

namespace {

using namespace hv::didod;

constexpr uint32_t kFlags = RenderPathVisible | RenderVisibleToCamera | RenderVisibleInReflection
    | RenderVisibleInRefraction | RenderVisibleToIndirect | RenderCastsShadows;

// A grid of 8 x 8 white spheres in the plane z = 10 with gaps between them.
struct Spheres {
    Scene scene;
    std::vector<std::unique_ptr<SphereSurface>> shapes;
    MaterialLambert white {hv::didod_sdk::Node(), {1, 1, 1}};
    bool ok = false;

    Spheres()
    {
        if (!scene.prepareDevice()) return;
        for (int i = 0; i < 64; ++i) {
            auto s = std::make_unique<SphereSurface>();
            s->setRadius(0.8f);
            s->sceneIndex = uint32_t(scene.intersectors.size);
            *scene.intersectors.appendSlot() = s.get();
            const double t[4][4] = {{1, 0, 0, double(i % 8) * 2.0 - 7.0},
                {0, 1, 0, double(i / 8) * 2.0 - 7.0}, {0, 0, 1, 10.0}, {0, 0, 0, 1}};
            auto* inst = new Instance();
            inst->set(uint32_t(scene.instances.size), hv::didod_sdk::Path(), 0, s.get(), t, &white,
                ElementMaterialMap(), kFlags);
            *scene.instances.appendSlot() = inst;
            shapes.push_back(std::move(s));
        }
        scenerig::buildAndWait(scene);
        ok = true;
    }
    ~Spheres() { scenerig::releaseOwnedShapes(scene); }
};

// Runs step(i) for i = 0, 1, ... as the benchmark's loop and counts its items; sums what it answers.
template <class Step>
void runCounted(benchmark::State& state, Step step)
{
    uint32_t i = 0;
    double sum = 0.0;
    for (auto _ : state) sum += step(i++);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Segments between the sphere rows (clear) from z = 0 to z = 20.
Connection clearSegment(uint32_t i)
{
    Connection c;
    const double x = double(i % 7) * 2.0 - 6.0, y = double((i / 7) % 7) * 2.0 - 6.0;
    closeSegment(c, {x, y, 0.0}, {x + 0.1, y - 0.1, 20.0});
    c.kind = Connection::VertexToVertex;
    c.cosFrom = 1.0;
    return c;
}

void BM_ShadowTransmittanceClear(benchmark::State& state)
{
    Spheres w;
    if (!w.ok) return state.SkipWithError("no device");
    SubPath tree;
    if (!tree.allocate()) return state.SkipWithError("no tree");
    tree.resetToRoot();
    auto s = std::make_unique<ShadowRecord>();
    s->init();
    runCounted(state, [&](uint32_t i) {
        return shadowTransmittance(clearSegment(i), *s, w.scene, tree, nullptr) ? 1.0 : 0.0;
    });
    tree.release();
}
BENCHMARK(BM_ShadowTransmittanceClear);

void BM_BareQueryClear(benchmark::State& state)
{
    Spheres w;
    if (!w.ok) return state.SkipWithError("no device");
    runCounted(state, [&](uint32_t i) {
        const Connection c = clearSegment(i);
        RayHit hit;
        hit.t = c.tMax;
        hit.element = hit.instance = UINT32_MAX;
        w.scene.spacePartition.intersectRay(hit, Ray {c.origin, c.direction}, false, float(c.tMin));
        return hit.instance == UINT32_MAX ? 1.0 : 0.0;
    });
}
BENCHMARK(BM_BareQueryClear);

double3 cameraDirection(uint32_t i)
{
    const double3 d {double(i % 64) / 64.0 * 0.8 - 0.4, double((i / 64) % 64) / 64.0 * 0.8 - 0.4, 1.0};
    return d / length(d);
}

void BM_CameraSegmentWithVertex(benchmark::State& state)
{
    Spheres w;
    if (!w.ok) return state.SkipWithError("no device");
    SubPath tree;
    if (!tree.allocate()) return state.SkipWithError("no tree");
    StandardRandomManager rng;
    PathScene ps;
    ps.scene = &w.scene;
    runCounted(state, [&](uint32_t i) {
        tree.resetToRoot();
        PathVertex& root = tree.vertices[0];
        root.kind = PathVertex::kCameraRoot;
        root.depth = 1;
        RayRecord r;
        r.direction = cameraDirection(i);
        r.parent = &root;
        r.pdfForward = 1.0;
        r.lobeRoughness = 0.0f;
        std::fill(r.weight, r.weight + 8, 1.0f);
        return traceCameraSegment(ps, tree, root, rng, r) ? 1.0 : 0.0;
    });
    tree.release();
}
BENCHMARK(BM_CameraSegmentWithVertex);

void BM_BareCameraQuery(benchmark::State& state)
{
    Spheres w;
    if (!w.ok) return state.SkipWithError("no device");
    runCounted(state, [&](uint32_t i) {
        RayHit hit;
        hit.t = kDistantFar;
        hit.element = hit.instance = UINT32_MAX;
        w.scene.spacePartition.intersectRay(hit, Ray {{0, 0, 0}, cameraDirection(i)}, true, 0.0f);
        return hit.instance != UINT32_MAX ? 1.0 : 0.0;
    });
}
BENCHMARK(BM_BareCameraQuery);

// A layered material (a rough coat over a diffuse base) set up at one vertex.
struct LayeredVertex {
    hv::didod_sdk::Scene sdk;
    std::unique_ptr<MaterialStd> material;
    SubPath tree;
    PathVertex v;
    StandardRandomManager rng;
    SpectralConversion::VectorizedData::Sample wavelengths {};
    bool ok = false;

    LayeredVertex()
    {
        for (int j = 0; j < 8; ++j) {
            wavelengths.bins[j] = uint32_t(j * 36);
            wavelengths.wavelengths[j] = 380.0f + 345.0f * float(j * 36) / 255.0f;
            wavelengths.reflectanceR[j] = wavelengths.reflectanceG[j] = wavelengths.reflectanceB[j]
                = 1.0f / 3.0f;
            wavelengths.reflectanceWhite[j] = 1.0f;
        }
        if (!sdk.loadDefs(hv::String("")) || !tree.allocate()) return;
        hv::didod_sdk::Node node = sdk.createNode(hv::String("orenNayar"), hv::String("base"), hv::String());
        hv::didod_sdk::Node coat = sdk.createNode(hv::String("layer"), hv::String("coat"), hv::String());
        coat["roughness"].setReal(0.3);
        if (!node.hasInput(hv::String("layer"), hv::didod_sdk::AttrType::Null))
            node.createInput(hv::String("layer"), hv::didod_sdk::AttrType::Node);
        node["layer"].setNode(coat);
        material = std::make_unique<MaterialStd>();
        if (!material->readParams(node)) return;
        ShadingRecord* rec = tree.takeShadingRecord(uint32_t(material->hitDataSize()));
        if (!rec) return;
        rec->frame.setFromNormal({0, 0, 1});
        rec->random = &rng;
        rec->wavelengthSet = &wavelengths;
        rec->flags = MaterialHit::kFromOutside;
        rec->material = material.get();
        if (!material->setupHit(rec->data(), *rec)) return;
        v.kind = PathVertex::kSurface;
        v.material = material.get();
        v.hit = rec;
        v.geometricNormal = v.shadingNormal = {0, 0, 1};
        v.ray.direction = double3 {0.3, 0.2, -1.0} / length(double3 {0.3, 0.2, -1.0});
        v.distance = 1.0;
        ok = true;
    }
    ~LayeredVertex() { tree.release(); }
};

void BM_LobeSamplingLayered(benchmark::State& state)
{
    LayeredVertex lv;
    if (!lv.ok) return state.SkipWithError("no layered material");
    LobeList list;
    list.random = &lv.rng;
    runCounted(state, [&](uint32_t) {
        list.u = lv.rng.nextDouble2();
        sampleSurfaceLobes(lv.v, list);
        return list.count ? list.entries[0].pdf : 0.0;
    });
}
BENCHMARK(BM_LobeSamplingLayered);

void BM_ConnectionLobesLayered(benchmark::State& state)
{
    LayeredVertex lv;
    if (!lv.ok) return state.SkipWithError("no layered material");
    PathVertex other = lv.v;
    other.position = {0.0, 0.0, 2.0};
    other.geometricNormal = other.shadingNormal = {0, 0, -1};
    Connection c;
    c.from = &lv.v;
    c.to = &other;
    runCounted(state, [&](uint32_t i) {
        const double a = 0.01 * double(i & 255u);
        c.unitDirection
            = double3 {std::cos(a) * 0.5, std::sin(a) * 0.5, 1.0} / length(double3 {0.5, 0.0, 1.0});
        evaluateVertexConnectionLobes(c);
        return c.fromLobes.entries[0].pdf;
    });
}
BENCHMARK(BM_ConnectionLobesLayered);

} // namespace

BENCHMARK_MAIN();
