#pragma once
// Small scenes rendered through the whole engine (scene update from SDK nodes, render-scene build,
// the path tracer's main loop and integrator) for the physical checks: a sphere of a material under a
// uniform white sky (the white furnace), per-pixel means and their spread, and the camera rays of the
// pixels so that a test can compute what each pixel must show by a simpler method of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <string>
#include <unistd.h>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "tests/didod_core/EngineExr.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

namespace physical {

namespace sdk = enginetest::sdk;
using enginetest::Solver;
using hv::String;
using hv::didod::double3;
using hv::didod::float3;

// The sphere of the furnace scenes: radius 50 at distance 150 in front of the camera, about 12 pixels
// of radius in the 32 x 32 frame.
constexpr double kSphereRadius = 50.0;
constexpr double kSphereDistance = 150.0;

// A mean over pixels with its standard error (the pixels' means are independent estimates).
struct Estimate {
    double mean = 0.0, se = 0.0;
    uint32_t n = 0;
};

// The mean of independent estimates and its standard error.
inline Estimate estimateOf(std::vector<double> const& values)
{
    Estimate out;
    out.n = uint32_t(values.size());
    if (out.n < 2) return out;
    double sum = 0.0, sum2 = 0.0;
    for (double v : values) {
        sum += v;
        sum2 += v * v;
    }
    out.mean = sum / out.n;
    out.se = std::sqrt(std::max(0.0, (sum2 - sum * sum / out.n) / (out.n - 1)) / out.n);
    return out;
}

// The pixels whose centre lies within [r0, r1) pixels of the image centre and that have samples.
inline std::vector<std::pair<uint32_t, uint32_t>> ringPixels(Solver const& s, double r0, double r1)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t const W = s.accumulation.width, H = s.accumulation.height;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            double const d = std::hypot(x + 0.5 - W / 2.0, y + 0.5 - H / 2.0);
            if (d >= r0 && d < r1 && s.renderImage.sampleCounts(x, y) > 0) out.emplace_back(x, y);
        }
    return out;
}

// The mean over the ring's pixels of a value of each pixel's mean XYZ.
inline Estimate ringMean(Solver const& s, double r0, double r1, std::function<double(float3)> const& of)
{
    std::vector<double> values;
    for (auto [x, y] : ringPixels(s, r0, r1)) {
        uint32_t const k = s.renderImage.sampleCounts(x, y);
        float3 const a = s.accumulation(x, y);
        values.push_back(of(float3 {a.x / k, a.y / k, a.z / k}));
    }
    return estimateOf(values);
}

inline double luminanceOf(float3 xyz) { return xyz.y; }

// The world-space ray of the camera through the point (x, y) of the film (the lens centre).
inline void cameraRay(Solver const& s, double x, double y, double3& origin, double3& dir)
{
    hv::didod::Camera const& cam = *s.renderCamera;
    double3 const p = cam.pixelToWorld({float(x), float(y)});
    float3 const eye = cam.position();
    origin = {eye.x, eye.y, eye.z};
    dir = {eye.x - p.x, eye.y - p.y, eye.z - p.z};
    double const l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    dir = {dir.x / l, dir.y / l, dir.z / l};
}

// Where a ray meets a sphere first from outside: the distance, or -1 when it misses.
inline double raySphere(double3 o, double3 d, double3 c, double r)
{
    double3 const oc {o.x - c.x, o.y - c.y, o.z - c.z};
    double const b = oc.x * d.x + oc.y * d.y + oc.z * d.z;
    double const q = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - r * r;
    double const disc = b * b - q;
    if (disc < 0) return -1.0;
    double const t = -b - std::sqrt(disc);
    return t > 0 ? t : -1.0;
}

// The engine with a sphere of the given material (the scene's default material) under a uniform
// white sky, rendered with about `samples` samples per pixel.
struct Furnace {
    enginetest::Engine e;
    sdk::Node sphere;

    Furnace()
    {
        // The engine loads the lobes' energy-compensation tables before it builds a render; the
        // fixture's road to the solver does not pass there.
        EXPECT_TRUE(hv::didod::loadEnergyCompensationTables());
        sphere = e.world.make("sphere", "ball");
        sphere[String("radius")].set(kSphereRadius);
        sdk::Node const x = e.world.place(sphere);
        x[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, kSphereDistance, 1}});
    }
    sdk::Node make(char const* kind, char const* name = "") { return e.world.make(kind, name); }
    void render(sdk::Node const& material, double samples)
    {
        sdk::Input d = e.settings[String("defaultMaterial")];
        d = material;
        e.beauty[String("targetNoise")].set(10l);
        e.beauty[String("samplesLimit")].set(samples / 1000.0);
        e.renderUnderSky(1.0);
    }
    // The same scene rendered as a user's render runs, under a white colour dome of the given
    // intensity as its environment, to the linear EXR the engine writes.
    ::testing::AssertionResult renderExr(sdk::Node const& material, double samples, double sky = 1.0)
    {
        sdk::Input d = e.settings[String("defaultMaterial")];
        d = material;
        e.beauty[String("targetNoise")].set(0l);
        e.beauty[String("samplesLimit")].set(samples / 1000.0);
        sdk::Node dome = make("colorDome", "whiteSky");
        dome[String("color")].set(hv::math::Rgbad {1, 1, 1, 1});
        dome[String("intensity")].set(sky);
        e.settings[String("environment")].set(dome);
        std::filesystem::path const dir
            = std::filesystem::temp_directory_path() / ("didod_physical_render_" + std::to_string(getpid()));
        e.settings[String("outputDir")].set(String(dir.string().c_str()));
        return engineexr::renderLinearExr(e.world.s, dir, picture);
    }
    engineexr::LinearRgb picture; // what renderExr wrote
    Solver& solver() { return e.solver(); }
    // Pixels well inside the sphere's disk, and well outside it.
    Estimate object(std::function<double(float3)> const& of = luminanceOf)
    {
        return ringMean(solver(), 0.0, 9.0, of);
    }
    Estimate sky(std::function<double(float3)> const& of = luminanceOf)
    {
        return ringMean(solver(), 14.5, 100.0, of);
    }
    std::vector<std::pair<uint32_t, uint32_t>> objectPixels() { return ringPixels(solver(), 0.0, 9.0); }
};

// The mean over the pixels of a picture whose centre lies within [r0, r1) pixels of its centre of a
// value of each pixel's linear RGB.
inline Estimate ringMean(
    engineexr::LinearRgb const& p, double r0, double r1, std::function<double(float const*)> const& of)
{
    std::vector<double> values;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            double const d = std::hypot(x + 0.5 - p.width / 2.0, y + 0.5 - p.height / 2.0);
            if (d >= r0 && d < r1) values.push_back(of(p.at(x, y)));
        }
    return estimateOf(values);
}

inline double rgbLuminance(float const* c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// The furnace ratio of a render (object over sky luminance) and its standard error.
struct Ratio {
    double value = 0.0, se = 0.0;
};
inline Ratio ratioOf(Estimate const& o, Estimate const& s)
{
    Ratio r;
    if (!(s.mean > 0)) return r;
    r.value = o.mean / s.mean;
    r.se = r.value * std::sqrt(o.se * o.se / (o.mean * o.mean + 1e-300) + s.se * s.se / (s.mean * s.mean));
    return r;
}

inline Ratio furnaceRatio(Furnace& f) { return ratioOf(f.object(), f.sky()); }

// The furnace ratio of the EXR picture of Furnace::renderExr.
inline Ratio exrFurnaceRatio(Furnace const& f)
{
    return ratioOf(
        ringMean(f.picture, 0.0, 9.0, rgbLuminance), ringMean(f.picture, 14.5, 100.0, rgbLuminance));
}

} // namespace physical
