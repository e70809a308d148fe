#pragma once
// One scene, made in code, rendered by the legacy solver (several seeds) and by the ziziro engine,
// compared as per-pixel linear XYZ estimates, each engine's divided by its own directly seen
// emitter pixels: the image mean within 4 sigma and every 8 x 8 block within 5 sigma. The legacy
// spread comes from its seeds. The engine's samples do not change with a seed and its render ends
// where its own schedule says: its spread is either measured from the differences of neighbouring
// pixels or taken per sample as the legacy one's, over its own sample counts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

namespace peerkit {

namespace sdk = hv::didod_sdk;
using hv::String;

// Builds the scene into a world (the camera exists, at the origin looking along +z).
using SceneBuilder = std::function<void(updatekit::World&)>;

// The errors an observer heard.
inline int errorsHeard(solvertest::RecordingObserver& o)
{
    std::lock_guard<std::mutex> lock(o.m);
    int n = 0;
    for (const std::string& e : o.events) n += e.rfind("error ", 0) == 0;
    return n;
}

// Per-pixel means and the variances of those means, per channel.
struct Estimates {
    uint32_t w = 0, h = 0;
    std::vector<double> mean[3], var[3];
    std::vector<double> samples; // per pixel, over every render
    bool measuredSpread = false; // var holds a measured spread (else the engine's is taken)
    void resize(uint32_t w_, uint32_t h_)
    {
        w = w_, h = h_;
        for (int c = 0; c < 3; ++c) {
            mean[c].assign(size_t(w) * h, 0.0);
            var[c].assign(size_t(w) * h, 0.0);
        }
        samples.assign(size_t(w) * h, 0.0);
    }
};

// A setting of the legacy solver applied after it is made.
using Settings = std::vector<std::pair<std::string, std::string>>;

// `seeds` renders of different seeds (eight unless given), each to `level` on `threads` threads;
// false when one does not finish or fails. onCamera is given the render camera of the first. One thread renders the same
// estimate on every run; on more, the threads' own random streams and the guides they learn
// together follow the order in which they take their pixels.
inline bool renderLegacy(Estimates& out, const SceneBuilder& build, uint32_t w, uint32_t h, const char* mode,
    int level, const Settings& settings = {},
    const std::function<void(const hv::didod::Camera&)>& onCamera = nullptr, long threads = 4, int seeds = 8)
{
    const int kSeeds = seeds;
    out.resize(w, h);
    out.measuredSpread = true;
    std::vector<double> sum2[3];
    for (int c = 0; c < 3; ++c) sum2[c].assign(size_t(w) * h, 0.0);
    for (int k = 0; k < kSeeds; ++k) {
        solvertest::RecordingObserver heard; // outlives the solver
        transportkit::LegacyScene s(w, h, threads);
        build(s.world);
        s.make(mode, level, 0x5eed + 7919u * uint64_t(k));
        for (const auto& kv : settings) s.set(kv.first, kv.second);
        s.uniformSky(0.0f);
        s.solver->subscribe(&heard);
        if (!s.render() || s.solver->failed || errorsHeard(heard) != 0) {
            ADD_FAILURE() << "legacy render " << mode << " seed " << k
                          << " did not finish or reported an error";
            return false;
        }
        if (k == 0 && onCamera) onCamera(*s.world.render.camera);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                out.samples[y * w + x] += s.image().sampleCounts(x, y);
                const hv::didod::float3 v = s.xyz(x, y);
                const double c3[3] = {v.x, v.y, v.z};
                for (int c = 0; c < 3; ++c) {
                    out.mean[c][y * w + x] += c3[c];
                    sum2[c][y * w + x] += c3[c] * c3[c];
                }
            }
    }
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < out.mean[c].size(); ++i) {
            const double m = out.mean[c][i] / kSeeds;
            out.mean[c][i] = m;
            out.var[c][i] = std::max(0.0, (sum2[c][i] / kSeeds - m * m) * kSeeds / (kSeeds - 1)) / kSeeds;
        }
    return true;
}

// The engine's per-pixel XYZ sums and counts after `samples` samples per pixel on `threads`
// threads; `seconds`, when given, the time of its render timer.
inline bool renderZiziroOnce(std::vector<double> (&sum)[3], std::vector<uint32_t>& count,
    const SceneBuilder& build, uint32_t w, uint32_t h, unsigned samples, long threads = 4,
    double* seconds = nullptr)
{
    enginetest::Engine e(w, h);
    build(e.world);
    e.settings[String("threads")].set(threads);
    e.beauty[String("samplesLimit")].set(double(samples) / 1000.0);
    e.beauty[String("targetNoise")].set(0l);
    e.beauty[String("targetLevel")].setUInt(100); // no level target: the samples limit ends it
    if (!e.world.render.prepareRender(1, true)
        || !e.world.render.buildSceneInstances(hv::didod::UpdateFlags::all(), nullptr))
        return false;
    e.world.render.spacePartition.build(e.world.render);
    enginetest::setUniformSky(e.world.render, 0.0f);
    e.solverOld.reset(hv::didod::createZiziroSolver(false, e.settings, e.beauty));
    if (!e.solverOld) return false;
    e.adapter().subscribe(&e.recorder);
    e.start();
    if (!e.wait(240 * checkedbuild::kSlowdown) || e.adapter().failed) return false;
    if (seconds) *seconds = e.adapter().renderTimer.seconds();
    const auto& s = e.solver();
    for (int c = 0; c < 3; ++c) sum[c].assign(size_t(w) * h, 0.0);
    count.assign(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const hv::didod::float3 a = s.accumulation(x, y);
            sum[0][y * w + x] = a.x;
            sum[1][y * w + x] = a.y;
            sum[2][y * w + x] = a.z;
            count[y * w + x] = s.renderImage.sampleCounts(x, y);
        }
    return true;
}

// The engine's per-pixel estimates after at most `samples` samples per pixel. Their variances are
// left to the comparison, unless `measureSpread`: then each pixel of a horizontal pair (x even, x + 1)
// takes half the squared difference of the two, which overstates the spread by the image's own
// change between them.
inline bool renderZiziro(Estimates& out, const SceneBuilder& build, uint32_t w, uint32_t h, unsigned samples,
    long threads = 4, bool measureSpread = false)
{
    std::vector<double> sum[3];
    std::vector<uint32_t> n;
    if (!renderZiziroOnce(sum, n, build, w, h, samples, threads)) {
        ADD_FAILURE() << "ziziro render did not finish";
        return false;
    }
    out.resize(w, h);
    for (size_t i = 0; i < n.size(); ++i) {
        if (n[i] == 0) {
            ADD_FAILURE() << "ziziro pixel " << i << " has no samples";
            return false;
        }
        out.samples[i] = n[i];
        for (int c = 0; c < 3; ++c) out.mean[c][i] = sum[c][i] / n[i];
    }
    out.measuredSpread = measureSpread;
    if (measureSpread)
        for (int c = 0; c < 3; ++c)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x + 1 < w; x += 2) {
                    const size_t i = size_t(y) * w + x;
                    const double d = out.mean[c][i] - out.mean[c][i + 1];
                    out.var[c][i] = out.var[c][i + 1] = 0.5 * d * d;
                }
    return true;
}

// The pixels of a w x h pinhole view whose four corners' rays (from the eye, unit direction)
// all meet what `sees` answers true for.
inline std::vector<size_t> pixelsWhere(const hv::didod::Camera& cam, uint32_t w, uint32_t h,
    const std::function<bool(hv::didod::double3, hv::didod::double3)>& sees)
{
    std::vector<size_t> out;
    const hv::didod::float3 e = cam.position();
    const hv::didod::double3 eye {e.x, e.y, e.z};
    auto hits = [&](float fx, float fy) {
        const hv::didod::double3 p = cam.pixelToWorld({fx, fy});
        hv::didod::double3 d {eye.x - p.x, eye.y - p.y, eye.z - p.z};
        const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        return sees(eye, hv::didod::double3 {d.x / l, d.y / l, d.z / l});
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (hits(float(x), float(y)) && hits(x + 1.0f, float(y)) && hits(float(x), y + 1.0f)
                && hits(x + 1.0f, y + 1.0f))
                out.push_back(size_t(y) * w + x);
    return out;
}

// The pixels that see the sphere (centre, radius) whole.
inline std::vector<size_t> pixelsOnSphere(
    const hv::didod::Camera& cam, uint32_t w, uint32_t h, hv::didod::double3 centre, double radius)
{
    return pixelsWhere(cam, w, h, [&](hv::didod::double3 o, hv::didod::double3 d) {
        const hv::didod::double3 oc {o.x - centre.x, o.y - centre.y, o.z - centre.z};
        const double b = oc.x * d.x + oc.y * d.y + oc.z * d.z;
        const double q = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - radius * radius;
        return b * b - q > 0.0 && -b > 0.0;
    });
}

using transportkit::glowMaterial;
using transportkit::placeAt;
using transportkit::sphereAt;
using transportkit::wallAt;

// Clear glass of index 1.5 that both engines render: the legacy solver takes a dielectric only
// under a coat, here one of no opacity.
inline sdk::Node clearGlass(updatekit::World& w, const char* name)
{
    sdk::Node glass = w.make("dielectric", name);
    glass[String("ior")].set(1.5);
    sdk::Node coat = w.make("layer", (std::string(name) + "Coat").c_str());
    coat[String("surfaceOpacity")].set(0.0);
    glass[String("layer")].set(coat);
    return glass;
}

// The settings' camera node of a world, made a pinhole.
inline void pinhole(updatekit::World& w)
{
    sdk::Node cam = w.s.settings(true)[String("camera")].asNode(false, nullptr);
    cam[String("pinhole")].setBool(true);
}

// Pixels of a rectangle [x0, x1) x [y0, y1).
struct Rect {
    uint32_t x0, y0, x1, y1;
};

inline double regionMean(const Estimates& e, int c, const std::vector<size_t>& pixels)
{
    double s = 0.0;
    for (size_t i : pixels) s += e.mean[c][i];
    return pixels.empty() ? 0.0 : s / double(pixels.size());
}

// Both estimates divided by their own emitter pixels (`emitter`): the image mean within 4 sigma
// and every 8 x 8 block within 5 sigma (unless `blocks` is false), per channel. With `fewHits` > 0
// a block whose legacy sigma exceeds that fraction of its legacy mean is not judged: its estimate
// rests on too few bright paths for the normal law (a sigma of 1/4 of the mean is about 16 of them).
// `what` names the case in failures.
inline void expectSameImage(const Estimates& legacy, const Estimates& ziziro,
    const std::vector<size_t>& emitter, const std::string& what, bool blocks = true, double fewHits = 0.0)
{
    ASSERT_EQ(legacy.w, ziziro.w);
    ASSERT_EQ(legacy.h, ziziro.h);
    const uint32_t W = legacy.w, H = legacy.h;
    for (int c = 0; c < 3; ++c) {
        uint32_t unjudged = 0;
        const double el = regionMean(legacy, c, emitter), ez = regionMean(ziziro, c, emitter);
        ASSERT_GE(emitter.size(), 4u) << what;
        ASSERT_GT(el, 0.0) << what;
        ASSERT_GT(ez, 0.0) << what;
        auto compare = [&](Rect r, double k, const char* name) {
            double dl = 0.0, dz = 0.0, vl = 0.0, vz = 0.0;
            uint32_t n = 0;
            for (uint32_t y = r.y0; y < r.y1; ++y)
                for (uint32_t x = r.x0; x < r.x1; ++x, ++n) {
                    const size_t i = size_t(y) * W + x;
                    dl += legacy.mean[c][i] / el;
                    dz += ziziro.mean[c][i] / ez;
                    vl += legacy.var[c][i] / (el * el);
                    // The engine's measured spread, or the legacy one per sample over its count.
                    vz += ziziro.measuredSpread
                        ? ziziro.var[c][i] / (ez * ez)
                        : legacy.var[c][i] / (el * el) * legacy.samples[i] / ziziro.samples[i];
                }
            const double sigma = std::sqrt(vl + vz) / n;
            if (fewHits > 0.0 && std::sqrt(vl) > fewHits * dl) {
                ++unjudged;
                return;
            }
            // A floor for blocks without spread (black, or all emitter).
            const double floor = 1e-3 * (dz / n) + 1e-6;
            EXPECT_NEAR(dl / n, dz / n, k * sigma + floor)
                << what << " channel " << c << " " << name << " at " << r.x0 << "," << r.y0;
        };
        compare({0, 0, W, H}, 4.0, "image");
        if (!blocks) continue;
        unjudged = 0;
        for (uint32_t y = 0; y + 8 <= H; y += 8)
            for (uint32_t x = 0; x + 8 <= W; x += 8) compare({x, y, x + 8, y + 8}, 5.0, "block");
        // A legacy estimate that is that poor over much of the image is a fault of its own.
        EXPECT_LE(unjudged, (W / 8) * (H / 8) / 4) << what << " channel " << c << " blocks not judged";
    }
}

} // namespace peerkit
