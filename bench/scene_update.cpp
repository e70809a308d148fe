// The scene update's cost beside the kernel's own build of the same mesh:
//   a forced update (prepareRender, no top-level build) of one 1 M-triangle mesh made in code under
//   1, 100 and 10,000 transforms, and under an instancer of 100,000 copies;
//   the bare kernel build of that mesh (one scene, high quality, robust), the reference;
//   an update with nothing changed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

// A displaced sphere of 2 x rings x segments triangles (quads with the third index repeated),
// with per-point normals.
struct SphereData {
    std::vector<float> points, normals;
    std::vector<uint32_t> faces;
    SphereData(uint32_t rings, uint32_t segments)
    {
        for (uint32_t r = 0; r <= rings; ++r)
            for (uint32_t s = 0; s <= segments; ++s) {
                const double t = hv::math::kPi * r / rings, p = 2.0 * hv::math::kPi * s / segments;
                const double d = 1.0 + 0.08 * std::sin(7.0 * t) * std::cos(5.0 * p);
                const double n[3] = {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
                for (int k = 0; k < 3; ++k) {
                    points.push_back(float(d * n[k]));
                    normals.push_back(float(n[k]));
                }
            }
        for (uint32_t r = 0; r < rings; ++r)
            for (uint32_t s = 0; s < segments; ++s) {
                const uint32_t a = r * (segments + 1) + s, b = a + segments + 1;
                faces.insert(faces.end(), {a, b, a + 1, a + 1, a + 1, b, b + 1, b + 1});
            }
    }
    static const SphereData& get()
    {
        static const SphereData d(500, 1000);
        return d;
    }
};

template <class T>
void setBuffer(sdk::Input in, hv::DataType type, const std::vector<T>& values)
{
    hv::BufRef b;
    b.ptr = const_cast<T*>(values.data());
    b.type = type;
    b.count = values.size() * sizeof(T) / hv::typeSize(type);
    in.set(b);
}

sdk::Node makeMesh(sdk::Scene& s)
{
    const SphereData& d = SphereData::get();
    sdk::Node m = s.createNode(String("mesh"), String("sphere"), String(""));
    setBuffer(m[String("polygons")], hv::DataType::Vec4u, d.faces);
    sdk::Input step = m[String("steps")][0ul];
    setBuffer(step.createInput(String("points"), sdk::AttrType::Buffer), hv::DataType::Pos3f, d.points);
    setBuffer(step.createInput(String("normals"), sdk::AttrType::Buffer), hv::DataType::Vec3f, d.normals);
    return m;
}

void addCamera(sdk::Scene& s)
{
    sdk::Node cam = s.createNode(String("camera"), String("cam"), String(""));
    sdk::Input lens = cam[String("lens")];
    lens = s.createNode(String("thinLens"), String(""), String(""));
    sdk::Input sensor = cam[String("sensor")];
    sensor = s.createNode(String("sensor"), String(""), String(""));
    sdk::Node x = s.createNode(String("xform"), String(""), String(""));
    sdk::Input child = x[String("children")].appendElement();
    child = cam;
    sdk::Input top = s.world(true)[String("children")].appendElement();
    top = x;
    sdk::Input c = s.settings(true)[String("camera")];
    c = cam;
}

// A render scene over an SDK scene with the mesh under `placements` transforms, or under one
// instancer of `copies` copies.
struct UpdateWorld {
    Scene render;
    UpdateWorld(uint32_t placements, uint32_t copies)
    {
        sdk::Scene& s = render.sdkScene;
        s.loadDefs(String(""));
        addCamera(s);
        const sdk::Node mesh = makeMesh(s);
        if (copies) {
            sdk::Node inst = s.createNode(String("instancer"), String("copies"), String(""));
            std::vector<float> m(16ull * copies, 0.0f);
            for (uint32_t i = 0; i < copies; ++i) {
                float* e = &m[16ull * i];
                e[0] = e[5] = e[10] = e[15] = 1.0f;
                e[12] = float(i % 1000) * 3.0f;
                e[13] = float(i / 1000) * 3.0f;
            }
            setBuffer(inst[String("steps")][0ul][String("instances")], hv::DataType::Mat4f, m);
            sdk::Input child = inst[String("children")].appendElement();
            child = mesh;
            sdk::Input top = s.world(true)[String("children")].appendElement();
            top = inst;
            return;
        }
        for (uint32_t i = 0; i < placements; ++i) {
            sdk::Node x = s.createNode(String("xform"), String(""), String(""));
            sdk::Input child = x[String("children")].appendElement();
            child = mesh;
            sdk::Input top = s.world(true)[String("children")].appendElement();
            top = x;
        }
    }
};

void BM_BareKernelBuildOfTheMesh(benchmark::State& state)
{
    const SphereData& d = SphereData::get();
    RTCDevice device = rtcNewDevice(nullptr);
    for (auto _ : state) {
        RTCScene scene = rtcNewScene(device);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        rtcSetSharedGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, d.faces.data(), 0, 16, d.faces.size() / 4);
        rtcSetSharedGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, d.points.data(), 0, 12, d.points.size() / 3);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
        rtcReleaseScene(scene);
    }
    rtcReleaseDevice(device);
}
BENCHMARK(BM_BareKernelBuildOfTheMesh)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ForcedUpdateUnderTransforms(benchmark::State& state)
{
    UpdateWorld w(static_cast<uint32_t>(state.range(0)), 0);
    for (auto _ : state) benchmark::DoNotOptimize(w.render.prepareRender(1, false));
    state.counters["instances"] = double(w.render.instances.size - Scene::kReservedInstances);
}
BENCHMARK(BM_ForcedUpdateUnderTransforms)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000);

void BM_ForcedUpdateUnderAnInstancer(benchmark::State& state)
{
    UpdateWorld w(0, 100000);
    for (auto _ : state) benchmark::DoNotOptimize(w.render.prepareRender(1, false));
    state.counters["instances"] = double(w.render.instances.size - Scene::kReservedInstances);
}
BENCHMARK(BM_ForcedUpdateUnderAnInstancer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateWithNothingChanged(benchmark::State& state)
{
    UpdateWorld w(static_cast<uint32_t>(state.range(0)), 0);
    w.render.prepareRender(1, false);
    for (auto _ : state) {
        UpdateFlags flags;
        flags.geometry = true;
        benchmark::DoNotOptimize(w.render.updateFromSdk(flags, false));
    }
}
BENCHMARK(BM_UpdateWithNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
