#pragma once
// The cameras the camera-ray benchmarks time: a 640 x 480 film of 36 x 27 mm, the thin lens as a
// pinhole, with a circular and with a hexagonal diaphragm, and the thick lens; and the pixels,
// aperture samples and wavelength indices of their rays, drawn once (a cheap, well-spread
// sequence), so that a loop times the ray and not the drawing of its samples; the rays one call
// each (generateRay) or in the integrator's batches (generateRays).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/camera/CameraThickLens.h"
#include "didod/core/camera/CameraThinLens.h"

namespace bench {

using hv::didod::float2;
using hv::didod::float3;

constexpr uint32_t kFilmWidth = 640, kFilmHeight = 480;

inline void frameSensor(hv::didod::Sensor& s)
{
    s.filmSize = {0.036f, 0.027f};
    s.resolution = {kFilmWidth, kFilmHeight};
    s.regionFraction = 1.0f;
    s.halfResolution = {kFilmWidth * 0.5f, kFilmHeight * 0.5f};
    s.pixelsPerMetre = {kFilmWidth / s.filmSize.x, kFilmHeight / s.filmSize.y};
    s.pixelWindow = {0.0f, 0.0f, float(kFilmWidth), float(kFilmHeight)};
}

struct RaySample {
    float2 pixel, uv;
    unsigned wavelength;
};

inline const std::vector<RaySample>& raySamples()
{
    static const std::vector<RaySample> samples = [] {
        std::vector<RaySample> v(4096);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<float>(state >> 40) * (1.0f / 16777216.0f);
        };
        for (RaySample& r : v) {
            r.pixel = {next() * kFilmWidth, next() * kFilmHeight};
            r.uv = {next(), next()};
            r.wavelength = static_cast<unsigned>(next() * 8);
        }
        return v;
    }();
    return samples;
}

// f/2.8, 42 mm, focused at 8 m; the diaphragm "circular" or "straight" (6 blades at 60 degrees).
inline void thinLens(hv::didod::CameraThinLens& cam, const char* shape, bool pinhole)
{
    frameSensor(cam.sensor);
    cam.pinhole = pinhole;
    cam.configure({0, 0, 0}, {0, 0, 8}, {0, -1, 0}, 0.042f, 2.8f, 250.0f, 0.0f, 0.0f, 12.0f,
        hv::didod::makeDiaphragm(hv::String(shape), 6, 60.0, 0.0075f), false, false, hv::String("both"));
}

// f/8, 85 mm, focused at 0.43 m, with dispersion.
inline void thickLens(hv::didod::CameraThickLens& cam)
{
    frameSensor(cam.sensor);
    cam.dispersion = true;
    cam.configure({0, 0, 0}, {0, 0, 0.43f}, {0, -1, 0}, 0.085f, 8.0f, 250.0f, 0.0f, 12.0f, 0.04f, 0.001f,
        30.0f, nullptr, hv::String("both"));
    cam.apertureDiaphragm.reset(hv::didod::makeDiaphragm(hv::String("circular"), 6, 0.0, cam.apertureRadius));
}

// Every sample's ray once; returns the sum of the pdfs (kept, so that nothing is left out).
inline double generateRays(const hv::didod::Camera& cam, const std::vector<RaySample>& samples)
{
    float weights[8];
    const float wavelengths[8] = {400, 440, 480, 520, 560, 600, 640, 680};
    double sum = 0.0;
    for (const RaySample& r : samples) {
        float3 o, d;
        sum += cam.generateRay(o, d, weights, wavelengths, r.wavelength, r.pixel, r.uv);
        benchmark::DoNotOptimize(d);
    }
    return sum;
}

// The same rays through generateRays, a batch of CameraRayBatch::kCapacity at a time (the
// integrator's block), filling included.
inline double generateRayBatches(const hv::didod::Camera& cam, const std::vector<RaySample>& samples)
{
    using hv::didod::CameraRayBatch;
    const float wavelengths[8] = {400, 440, 480, 520, 560, 600, 640, 680};
    CameraRayBatch batch;
    double sum = 0.0;
    for (size_t begin = 0; begin < samples.size(); begin += CameraRayBatch::kCapacity) {
        const uint32_t n
            = static_cast<uint32_t>(std::min<size_t>(CameraRayBatch::kCapacity, samples.size() - begin));
        for (uint32_t i = 0; i < n; ++i) {
            const RaySample& r = samples[begin + i];
            batch.setRay(i, r.pixel, r.uv, wavelengths, r.wavelength);
        }
        cam.generateRays(batch, n);
        benchmark::DoNotOptimize(batch);
        for (uint32_t i = 0; i < n; ++i) sum += batch.pdf[i];
    }
    return sum;
}

// The thin lens as a pinhole (0), circular (1), hexagonal (2), or the thick lens (3).
inline std::unique_ptr<hv::didod::Camera> benchCamera(int64_t which)
{
    if (which == 3) {
        auto cam = std::make_unique<hv::didod::CameraThickLens>();
        thickLens(*cam);
        return cam;
    }
    auto cam = std::make_unique<hv::didod::CameraThinLens>();
    thinLens(*cam, which == 2 ? "straight" : "circular", which == 0);
    return cam;
}

} // namespace bench
