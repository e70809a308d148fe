// Lights hot paths beside their peers: image-dome importance sampling against a bare draw from
// its cumulative table; the analytic sky's radiance against the colour dome's; area-emitter
// direction sampling against a plain cosine-weighted hemisphere draw; the rectangle light's
// solid-angle sampler (set-up from the light's frame and a new receiver, and one point, as each
// light sample makes it) against the same cosine draw; one light sample of the peer box's square
// light from points on the box's walls and the emission it brings, and a light colour's values at a
// path's eight wavelengths.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "didod/core/geometry/Plane.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/EmitterArea.h"
#include "didod/core/lights/HosekSky.h"
#include "didod/core/lights/Ibl.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/solvers/ziziro/LightSelection.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/texture/TextureImage.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

// A cheap sequence of uniform numbers in [0, 1).
struct Sequence {
    uint64_t s = 0x9e3779b97f4a7c15ull;
    float next()
    {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return float(s >> 40) * (1.0f / 16777216.0f);
    }
};

Ibl& dome()
{
    static Ibl* ibl = [] {
        Ibl* d = new Ibl();
        TextureImage* image = new TextureImage();
        const uint32_t w = 1024, h = 512;
        image->allocate({w, h}, TextureImage::RgbF);
        float* px = reinterpret_cast<float*>(image->pixels.data);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                float v = 0.05f + float(x) / w + (x > 300 && x < 310 && y > 100 && y < 110 ? 500.0f : 0.0f);
                for (int c = 0; c < 3; ++c) px[3 * (y * w + x) + c] = v;
            }
        d->setPicture(image);
        return d;
    }();
    return *ibl;
}

void BM_IblSample(benchmark::State& state)
{
    Ibl& d = dome();
    Sequence u;
    for (auto _ : state) {
        double3 dir;
        float pdf;
        d.sample(dir, pdf, u.next(), {u.next(), u.next()});
        benchmark::DoNotOptimize(dir);
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_IblSample);

void BM_CdfTableSample(benchmark::State& state)
{
    Ibl& d = dome();
    Sequence u;
    for (auto _ : state) {
        uint32_t index;
        float p = d.importanceMap()->table.sample(index, u.next());
        benchmark::DoNotOptimize(index);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_CdfTableSample);

// Radiance of an environment in directions spread over the sphere.
void environmentRadiance(benchmark::State& state, const Environment& env)
{
    Sequence u;
    float out[8];
    for (auto _ : state) {
        float z = 2 * u.next() - 1, phi = 6.2831853f * u.next(), s = std::sqrt(1 - z * z);
        env.radiance(out, nullptr, 0, {s * std::cos(phi), s * std::sin(phi), z}, {0, 0});
        benchmark::DoNotOptimize(out);
    }
}

void BM_SkyRadiance(benchmark::State& state)
{
    HosekSky sky;
    sky.configure({0.3, 0.2, std::sqrt(1 - 0.13)}, 3, 0.2);
    environmentRadiance(state, sky);
}
BENCHMARK(BM_SkyRadiance);

void BM_ColorDomeRadiance(benchmark::State& state)
{
    ColorDome dome;
    dome.readParams(hv::didod_sdk::Node());
    environmentRadiance(state, dome);
}
BENCHMARK(BM_ColorDomeRadiance);

void BM_AreaEmissionSample(benchmark::State& state)
{
    EmitterArea e;
    e.setEmittingArea(2);
    Sequence u;
    for (auto _ : state) {
        EmissionSample s;
        e.sampleEmission(s, {u.next(), u.next()}, nullptr);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_AreaEmissionSample);

void BM_CosineHemisphereSample(benchmark::State& state)
{
    Sequence u;
    for (auto _ : state) {
        double a = u.next(), b = u.next();
        double s = std::sqrt(a), phi = 2 * hv::math::kPi * b;
        double3 d {s * std::cos(phi), s * std::sin(phi), std::sqrt(1 - a)};
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_CosineHemisphereSample);

// The peer box's emitter (0.5 m square, 2 cm under a 2 m ceiling) from receivers inside the box.
void BM_SphericalRectangleSample(benchmark::State& state)
{
    Plane plane;
    plane.width = plane.height = 0.5f;
    double const placed[3][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 1.98}};
    RectangleFrame frame; // made once per light, as the quad light keeps it
    frame.init(plane, placed);
    Sequence u;
    for (auto _ : state) {
        float3 const from {2.0f * u.next() - 1.0f, 2.0f * u.next() - 1.0f, 1.9f * u.next()};
        SphericalRectangle sr;
        sr.init(frame, from);
        double3 q;
        double const density = sr.sample(q, u.next(), u.next());
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(density);
    }
}
BENCHMARK(BM_SphericalRectangleSample);

// The peer box (x in [-1, 1], y and z in [0, 2]) and its light: a 0.5 m square facing down at
// (0, 1, 1.98). The receivers lie on the floor, the back wall and the side walls, facing inwards.
struct BoxLight {
    QuadSurface quad;
    Instance instance;
    EmitterRecord record;
    std::vector<ShadingPoint> receivers;

    BoxLight()
    {
        quad.setSize(0.5f, 0.5f);
        double const placed[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 1}, {0, 0, -1, 1.98}, {0, 0, 0, 1}};
        instance.init(&quad, placed, nullptr, ElementMaterialMap {}, 0);
        instance.lightRecord = &record;
        record.instance = &instance;
        quad.computeAreas(instance);
        quad.prepareLightShape(instance);
        Sequence u;
        float3 const normals[4] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
        for (int i = 0; i < 256; ++i) {
            float const a = 2.0f * u.next() - 1.0f, b = 2.0f * u.next();
            float3 const n = normals[i % 4];
            float3 const p = i % 4 == 0 ? float3 {a, b, 0.0f}
                : i % 4 == 1            ? float3 {a, 2.0f, b}
                : i % 4 == 2            ? float3 {-1.0f, b, 0.5f * (a + 1.0f) * 1.98f}
                                        : float3 {1.0f, b, 0.5f * (a + 1.0f) * 1.98f};
            ShadingPoint sp;
            sp.position = p;
            sp.frontPoint = p + n * 1e-4f;
            sp.backPoint = p - n * 1e-4f;
            sp.geometricNormal = sp.shadingNormal = n;
            receivers.push_back(sp);
        }
    }
};

void BM_BoxLightSample(benchmark::State& state)
{
    static BoxLight box;
    Sequence u;
    size_t at = 0;
    for (auto _ : state) {
        AreaSample s;
        s.light = &box.instance;
        s.flags = AreaSample::FrontAllowed;
        bool const ok = box.quad.sampleArea(s, box.receivers[at++ & 255], 0.0f, {u.next(), u.next()});
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_BoxLightSample);

// The emission one of those samples brings (as each light sample's result asks it) at a path's
// wavelengths: argument 1 by the cosine to the light's normal alone, as the area emitter says it may
// be, 0 through the light's frame at the sample as for any other emitter.
void BM_BoxLightSampleEmission(benchmark::State& state)
{
    static BoxLight box;
    static EmitterArea emitter;
    SpectralConversion::VectorizedData const* table = SpectralConversion::VectorizedData::standard();
    if (!table) {
        state.SkipWithError("no wavelength table");
        return;
    }
    emitter.emissionAboutNormal = state.range(0) != 0;
    box.record.material = &emitter;
    box.instance.material = &emitter;
    Sequence u;
    std::vector<ziziro::cpu::LightSampleRecord> samples(256);
    for (size_t i = 0; i < samples.size(); ++i) {
        ziziro::cpu::LightSampleRecord& r = samples[i];
        r.light = &box.record;
        r.kind = ziziro::cpu::LightKind::Area;
        r.area.light = &box.instance;
        r.area.flags = AreaSample::FrontAllowed;
        box.quad.sampleArea(r.area, box.receivers[i], 0.0f, {u.next(), u.next()});
    }
    uint32_t at = 0;
    float out[8];
    for (auto _ : state) {
        ziziro::cpu::lightSampleEmission(samples[at & 255], &table->samples[at & 8191], out);
        ++at;
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BoxLightSampleEmission)->Arg(0)->Arg(1);

void BM_IlluminantValues(benchmark::State& state)
{
    SpectralConversion::VectorizedData const* table = SpectralConversion::VectorizedData::standard();
    if (!table) {
        state.SkipWithError("no wavelength table");
        return;
    }
    float3 const colours[4] = {{1, 1, 1}, {0.9f, 0.6f, 0.3f}, {0.1f, 0.8f, 0.2f}, {0.3f, 0.2f, 1.1f}};
    uint32_t at = 0;
    float out[8];
    for (auto _ : state) {
        illuminantValues(out, colours[at & 3], &table->samples[at & 8191], 1.0);
        ++at;
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IlluminantValues);

} // namespace

BENCHMARK_MAIN();
