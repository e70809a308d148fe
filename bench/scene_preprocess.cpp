// The scene update's preprocessing and its transform, reference and scatter steps beside plain
// loops of the same arithmetic:
//   tangent frames of a 1 M-triangle mesh against the plain loop (each triangle's tangent added to
//   its three points, then normalised) on one thread; many meshes on 1 and all workers;
//   modifiers over 1,000 meshes on 1 and all threads;
//   the scatter distribution of 1 M candidates beside the mesh's candidate call alone; 16 scatter
//   nodes on 1 and all workers;
//   the transform-only road over 100,000 instancer copies against a plain loop of setTransform;
//   composing 100 outer by 1,000 inner paths beside multiplying 100,000 transform pairs.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>

#include <cmath>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/MeshSettings.h"
#include "didod/core/update/MeshTangents.h"
#include "didod/core/update/Preprocess.h"
#include "didod/core/update/ScatterDistribution.h"
#include "didod/core/update/SceneUpdate.h"
#include "didod_sdk/api/Handles.h"

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

template <class T>
void setBuffer(sdk::Input in, hv::DataType type, const std::vector<T>& v)
{
    in.set(
        hv::BufRef {const_cast<T*>(v.data()), type, v.size() * sizeof(T) / hv::typeSize(type), 0, 0, false});
}

// A wavy grid of 2 n^2 triangles with normals and one UV channel.
struct GridData {
    std::vector<float> points, normals, uvs;
    std::vector<uint32_t> faces;
    explicit GridData(uint32_t n)
    {
        for (uint32_t j = 0; j <= n; ++j)
            for (uint32_t i = 0; i <= n; ++i) {
                const float x = float(i) / n, y = float(j) / n,
                            z = 0.05f * std::sin(20 * x) * std::cos(15 * y);
                points.insert(points.end(), {x, y, z});
                normals.insert(normals.end(), {0, 0, 1});
                uvs.insert(uvs.end(), {x, y});
            }
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
                faces.insert(faces.end(), {a, b, c, c, a, c, d, d});
            }
    }
};

const GridData& million()
{
    static const GridData d(707); // 999,698 triangles
    return d;
}

sdk::Scene& definitions()
{
    static sdk::Scene s = [] {
        sdk::Scene scene;
        scene.loadDefs(String(""));
        return scene;
    }();
    return s;
}

sdk::Node meshNode(sdk::Scene& s, const GridData& d, const char* name)
{
    sdk::Node m = s.createNode(String("mesh"), String(name), String(""));
    setBuffer(m[String("polygons")], hv::DataType::Vec4u, d.faces);
    sdk::Input step = m[String("steps")][0ul];
    setBuffer(step.createInput(String("points"), sdk::AttrType::Buffer), hv::DataType::Pos3f, d.points);
    setBuffer(step.createInput(String("normals"), sdk::AttrType::Buffer), hv::DataType::Vec3f, d.normals);
    setBuffer(step.createInput(String("uvs"), sdk::AttrType::Buffer), hv::DataType::Vec2f, d.uvs);
    return m;
}

void BM_TangentsReferenceLoop(benchmark::State& state)
{
    const GridData& d = million();
    std::vector<float3> sums(d.points.size() / 3);
    for (auto _ : state) {
        std::fill(sums.begin(), sums.end(), float3 {0, 0, 0});
        for (size_t f = 0; f < d.faces.size(); f += 4) {
            const uint32_t i[3] = {d.faces[f], d.faces[f + 1], d.faces[f + 2]};
            const float3 p0 {d.points[3 * i[0]], d.points[3 * i[0] + 1], d.points[3 * i[0] + 2]};
            const float3 p1 {d.points[3 * i[1]], d.points[3 * i[1] + 1], d.points[3 * i[1] + 2]};
            const float3 p2 {d.points[3 * i[2]], d.points[3 * i[2] + 1], d.points[3 * i[2] + 2]};
            const float du1 = d.uvs[2 * i[1]] - d.uvs[2 * i[0]],
                        dv1 = d.uvs[2 * i[1] + 1] - d.uvs[2 * i[0] + 1];
            const float du2 = d.uvs[2 * i[2]] - d.uvs[2 * i[0]],
                        dv2 = d.uvs[2 * i[2] + 1] - d.uvs[2 * i[0] + 1];
            const float r = 1.0f / (du1 * dv2 - du2 * dv1);
            const float3 t = ((p1 - p0) * dv2 - (p2 - p0) * dv1) * r;
            for (uint32_t k : i) sums[k] += t;
        }
        for (float3& s : sums) s = s * (1.0f / length(s));
        benchmark::DoNotOptimize(sums.data());
    }
}
BENCHMARK(BM_TangentsReferenceLoop)->Unit(benchmark::kMillisecond);

void BM_TangentsOneMillionTriangles(benchmark::State& state)
{
    sdk::Scene s = definitions().clone();
    const sdk::Node m = meshNode(s, million(), "big");
    sdk::generateMeshTangents(m, true); // the mesh check and optimisation, once
    for (auto _ : state) benchmark::DoNotOptimize(sdk::generateMeshTangents(m, true));
}
BENCHMARK(BM_TangentsOneMillionTriangles)->Unit(benchmark::kMillisecond);

// The generator alone over the same arrays (no node, no buffer storage).
void BM_TangentGeneratorAlone(benchmark::State& state)
{
    const GridData& d = million();
    std::vector<float> out(4 * d.points.size() / 3);
    const uint64_t points = d.points.size() / 3;
    sdk::MeshTangentContext m;
    m.polygons
        = {const_cast<uint32_t*>(d.faces.data()), hv::DataType::Vec4u, d.faces.size() / 4, 16, 0, false};
    m.points = {const_cast<float*>(d.points.data()), hv::DataType::Pos3f, points, 12, 0, false};
    m.normals = {const_cast<float*>(d.normals.data()), hv::DataType::Vec3f, points, 12, 0, false};
    m.uvs = {const_cast<float*>(d.uvs.data()), hv::DataType::Vec2f, points, 8, 0, false};
    m.tangents = {out.data(), hv::DataType::Vec4f, points, 16, 0, false};
    m.channels = 1;
    const tangentspace::Context context {&sdk::meshTangentInterface(), &m};
    for (auto _ : state) benchmark::DoNotOptimize(tangentspace::generate(&context));
}
BENCHMARK(BM_TangentGeneratorAlone)->Unit(benchmark::kMillisecond);

// 64 meshes of 20,000 triangles: one after another, and on the pass's pool (all workers).
void BM_TangentsManyMeshes(benchmark::State& state)
{
    static const GridData d(100);
    sdk::Scene s = definitions().clone();
    sdk::NodeVector nodes;
    for (int i = 0; i < 64; ++i) nodes.push_back(meshNode(s, d, ""));
    UpdateFlags flags;
    for (unsigned long i = 0; i < nodes.size(); ++i) sdk::generateMeshTangents(nodes[i], true);
    for (auto _ : state) {
        if (state.range(0) == 1)
            for (unsigned long i = 0; i < nodes.size(); ++i) sdk::generateMeshTangents(nodes[i], true);
        else
            sdk::runMeshPass(
                nodes, [](const sdk::Node& n) { return sdk::generateMeshTangents(n, true); }, nullptr);
    }
    state.SetLabel(state.range(0) == 1 ? "1 worker" : "all workers");
}
BENCHMARK(BM_TangentsManyMeshes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 1,000 small meshes, each with a smooth-normals modifier.
void BM_Modifiers(benchmark::State& state)
{
    static const GridData d(10);
    sdk::Scene s = definitions().clone();
    const sdk::Node smooth = s.createNode(String("smoothNormals"), String("smooth"), String(""));
    sdk::NodeVector nodes;
    for (int i = 0; i < 1000; ++i) {
        sdk::Node m = meshNode(s, d, "");
        m[String("modifiers")].appendElement().set(smooth);
        nodes.push_back(m);
    }
    const int threads = state.range(0) == 1
        ? 1
        : int(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    UpdateFlags flags;
    for (auto _ : state) benchmark::DoNotOptimize(sdk::executeGeoModifiers(nodes, flags));
    state.SetLabel(threads == 1 ? "1 thread" : "all threads");
}
BENCHMARK(BM_Modifiers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A render scene with a cube of 1 M scatter candidates and scatter nodes over it.
struct ScatterScene {
    Scene render;
    sdk::Node ground;
    std::vector<sdk::Node> scatters;
    NodeMap<sdk::PathVector> paths;
    NodeMap<Mesh*> meshes;
    ScatterScene(int nodes, unsigned long density)
    {
        render.sdkScene = definitions().clone();
        sdk::Scene& s = render.sdkScene;
        static const GridData d(50);
        ground = meshNode(s, d, "ground");
        sdk::Node x = s.createNode(String("xform"), String("gx"), String(""));
        x[String("children")].appendElement().set(ground);
        s.world(true)[String("children")].appendElement().set(x);
        sdk::Node leaf = meshNode(s, GridData(1), "leaf");
        for (int i = 0; i < nodes; ++i) {
            sdk::Node sc = s.createNode(String("scatter"), String(""), String(""));
            sc[String("surfaces")].appendElement().set(ground);
            sc[String("density")].set(density);
            sc[String("maxInstances")].set(1000000ul);
            s.world(true)[String("children")].appendElement().set(sc);
            scatters.push_back(sc);
        }
        render.prepareRender(0, true); // builds the ground; the scatter nodes have no children yet
        for (sdk::Node& sc : scatters) sc[String("children")].appendElement().set(leaf);
        paths.insert(ground, s.pathsTo(ground, false));
        meshes.insert(ground, dynamic_cast<Mesh*>(*render.meshTable.find(ground)));
    }
};

void BM_ScatterCandidatesAlone(benchmark::State& state)
{
    ScatterScene sc(1, 1000000);
    const Mesh* mesh = *sc.meshes.find(sc.ground);
    Vector<float3, true> points;
    Vector<Frame> frames;
    Vector<float2, true> records;
    for (auto _ : state)
        mesh->scatterInstances(points, frames, records, sc.scatters[0][String("density")],
            sc.scatters[0][String("maxInstances")]);
    state.SetLabel(std::to_string(points.size) + " candidates");
}
BENCHMARK(BM_ScatterCandidatesAlone)->Unit(benchmark::kMillisecond);

void BM_ScatterDistribution(benchmark::State& state)
{
    ScatterScene sc(1, 1000000);
    sdk::NodeVector surfaces;
    surfaces.push_back(sc.ground);
    uint64_t made = 0;
    for (auto _ : state) {
        hv::ds::Vector<hv::math::Mat4f> out;
        buildScatterInstances(sc.scatters[0], surfaces, sc.paths, sc.meshes, out);
        made = out.size;
    }
    state.SetLabel(std::to_string(made) + " instances");
}
BENCHMARK(BM_ScatterDistribution)->Unit(benchmark::kMillisecond);

// 16 scatter nodes of 20,000 candidates: one after another, and through the update's pool.
void BM_ScatterSixteenNodes(benchmark::State& state)
{
    ScatterScene sc(16, 20000);
    sdk::NodeVector surfaces;
    surfaces.push_back(sc.ground);
    const sdk::PathVector all = sc.render.sdkScene.paths(String("geometry"), true);
    sdk::NodeVector built, empty;
    bool ok = true;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            for (const sdk::Node& n : sc.scatters) {
                hv::ds::Vector<hv::math::Mat4f> out;
                buildScatterInstances(n, surfaces, sc.paths, sc.meshes, out);
            }
        } else {
            sc.render.updateSdkScatterNodes(all, built, empty, ok);
        }
    }
    state.SetLabel(state.range(0) == 1 ? "1 worker" : "all workers");
}
BENCHMARK(BM_ScatterSixteenNodes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An instancer of 100,000 copies of a small mesh, built by a forced update.
struct CopiesScene {
    Scene render;
    sdk::Node instancer;
    std::vector<float> matrices;
    CopiesScene()
    {
        render.sdkScene = definitions().clone();
        sdk::Scene& s = render.sdkScene;
        instancer = s.createNode(String("instancer"), String("copies"), String(""));
        for (int i = 0; i < 100000; ++i)
            matrices.insert(
                matrices.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 300), float(i / 300), 0, 1});
        setBuffer(instancer[String("steps")][0ul][String("instances")], hv::DataType::Mat4f, matrices);
        instancer[String("children")].appendElement().set(meshNode(s, GridData(2), "piece"));
        s.world(true)[String("children")].appendElement().set(instancer);
        render.prepareRender(0, true);
    }
};

void BM_TransformRoad(benchmark::State& state)
{
    CopiesScene c;
    for (auto _ : state) {
        UpdateFlags flags;
        flags.xforms = true;
        benchmark::DoNotOptimize(c.render.updateFromSdk(flags, false));
    }
    state.SetLabel(std::to_string(c.render.instances.size - Scene::kReservedInstances) + " instances");
}
BENCHMARK(BM_TransformRoad)->Unit(benchmark::kMillisecond);

void BM_TransformRoadReferenceLoop(benchmark::State& state)
{
    CopiesScene c;
    for (auto _ : state)
        for (uint64_t i = Scene::kReservedInstances; i < c.render.instances.size; ++i) {
            const float* m = &c.matrices[16 * (i - Scene::kReservedInstances)];
            double t[4][4];
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) t[k][r] = m[4 * r + k];
            c.render.instances[i]->setTransform(t, true);
        }
}
BENCHMARK(BM_TransformRoadReferenceLoop)->Unit(benchmark::kMillisecond);

// A reference node under 100 xforms whose scene holds 1,000 geometry paths.
void BM_ComposeReferencePaths(benchmark::State& state)
{
    Scene render;
    render.sdkScene = definitions().clone();
    sdk::Scene& s = render.sdkScene;
    sdk::Node reference = s.createNode(String("reference"), String("ref"), String(""));
    for (int i = 0; i < 100; ++i) {
        sdk::Node x = s.createNode(String("xform"), String(""), String(""));
        x[String("children")].appendElement().set(reference);
        s.world(true)[String("children")].appendElement().set(x);
    }
    sdk::Scene inner = definitions().clone();
    sdk::Node world = inner.createNode(String("reference"), String("innerWorld"), String(""));
    inner.state(true)[String("world")] = world;
    for (int i = 0; i < 1000; ++i) {
        sdk::Node x = inner.createNode(String("xform"), String(""), String(""));
        x[String("children")].appendElement().set(inner.createNode(String("sphere"), String(""), String("")));
        world[String("children")].appendElement().set(x);
    }
    render.referenceScenes.insert(reference, inner);
    const sdk::PathVector outer = s.paths(String("reference"), true);
    for (unsigned long i = 0; i < outer.size(); ++i)
        render.visibleReferencePaths[reference].push_back(outer[i]);
    const bool reloaded = false;
    for (auto _ : state) render.composeReferencePaths(reference, reference, reloaded);
    state.SetLabel(std::to_string(render.composedReferencePaths[reference].size()) + " paths");
}
BENCHMARK(BM_ComposeReferencePaths)->Unit(benchmark::kMillisecond);

void BM_ComposeReferenceLoop(benchmark::State& state)
{
    std::vector<hv::math::Mat4d> outer(100), inner(1000);
    for (size_t i = 0; i < outer.size(); ++i)
        outer[i] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, double(i), 0, 0, 1}};
    for (size_t i = 0; i < inner.size(); ++i)
        inner[i] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, double(i), 0, 1}};
    std::vector<hv::math::Mat4d> out(outer.size() * inner.size());
    for (auto _ : state) {
        size_t n = 0;
        for (const auto& a : outer)
            for (const auto& b : inner) {
                hv::math::Mat4d& o = out[n++];
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) {
                        double sum = 0;
                        for (int k = 0; k < 4; ++k) sum += b.m[4 * r + k] * a.m[4 * k + c];
                        o.m[4 * r + c] = sum;
                    }
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ComposeReferenceLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
