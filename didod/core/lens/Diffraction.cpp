// Lens diffraction of the lens-effect state: grating filter, aperture map, kernels, convolution.
#include "didod/core/lens/Diffraction.h"

#include <algorithm>
#include <cmath>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/lens/FftConvolution.h"
#include "didod/core/lens/LensProgress.h"
#include "didod/core/pool/RunOnThreads.h"
#include "didod/core/shading/ShadingContext.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace sdk = hv::didod_sdk;

namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr float kReferenceWavelength = 7.25e-4f; // millimetres
constexpr unsigned kWavelengthSamples = 32;

bool insidePolygon(Vector<float2> const& polygon, float px, float py)
{
    const uint64_t n = polygon.size;
    if (n == 0) return true;
    float cx = 0.0f, cy = 0.0f;
    for (uint64_t k = 0; k < n; ++k) {
        cx += polygon[k].x;
        cy += polygon[k].y;
    }
    cx /= float(n);
    cy /= float(n);
    for (uint64_t k = 0; k < n; ++k) {
        const float2 a = polygon[k], b = polygon[k + 1 == n ? 0 : k + 1];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float side = ex * (py - a.y) - ey * (px - a.x);
        const float reference = ex * (cy - a.y) - ey * (cx - a.x);
        if (side != 0.0f && !((side > 0.0f && reference > 0.0f) || (side < 0.0f && reference < 0.0f)))
            return false;
    }
    return true;
}

// v truncated toward zero, plus delta, kept inside [0, M - 1].
uint32_t boxEdge(float v, int delta, unsigned mapSize)
{
    const int64_t t = int64_t(std::trunc(v)) + delta;
    return uint32_t(std::clamp<int64_t>(t, 0, int64_t(mapSize) - 1));
}

} // namespace

double radicalInverseFixed(uint32_t m, uint32_t base)
{
    uint32_t sum = 0;
    uint64_t power = base;
    while (m > 0 && power <= 0xffffffffull) {
        sum += uint32_t(m % base) * uint32_t(0xffffffffull / power);
        m /= base;
        power *= base;
    }
    return double(sum) * (1.0 / 4294967295.0);
}

void apertureMapBand(ImageFloat& map, ImageFloat const& grating, float transmission, float radius,
    float extent, unsigned samples, uint2 bandStart, uint2 bandEnd, uint2 boxStart, uint2 boxEnd,
    unsigned mapSize, Vector<float2> const& polygon, QsiCamera::ApertureShape const& shape)
{
    if (bandEnd.x < bandStart.x || bandEnd.y < bandStart.y) return;
    const unsigned count = samples * samples;
    const float pixel = (1.0f / float(mapSize)) * extent, half = extent * 0.5f;
    const float r = radius * 0.001f, r2 = r * r;
    const bool withGrating = !grating.isEmpty();
    const float boxW = float(boxEnd.x - boxStart.x), boxH = float(boxEnd.y - boxStart.y);
    const float scale = 1.0f / float(count);
    for (uint32_t y = bandStart.y; y <= bandEnd.y; ++y) {
        for (uint32_t x = bandStart.x; x <= bandEnd.x; ++x) {
            float sum = 0.0f;
            for (unsigned m = 0; m < count; ++m) {
                float u = float(x), v = float(y);
                if (m > 0) {
                    u = float(double(x) + radicalInverseFixed(m, 2));
                    v = float(double(y) + radicalInverseFixed(m, 3));
                }
                const float px = std::fma(u, pixel, -half) * 0.001f;
                const float py = std::fma(v, pixel, -half) * 0.001f;
                bool inside = false;
                switch (shape) {
                case QsiCamera::ApertureShape::Straight:
                    inside = insidePolygon(polygon, px, py);
                    break;
                case QsiCamera::ApertureShape::Circular:
                    inside = r2 > px * px + py * py;
                    break;
                case QsiCamera::ApertureShape::Curved:
                    inside = false;
                    break;
                }
                if (!inside) continue;
                float value = transmission;
                if (withGrating)
                    value = transmission
                        * grating.sampleBilinear(
                            (u - float(boxStart.x)) / boxW, (v - float(boxStart.y)) / boxH);
                if (value > 1e-4f) sum += value;
            }
            map.at(x, y) = sum * scale;
        }
    }
}

bool QsiCamera::readGratingFilter()
{
    const sdk::Node node = gratingFilterNode(*this);
    if (node.isNullHandle()) {
        gratingRotation = 0.0f;
        return true;
    }
    gratingRotation
        = static_cast<float>(node[hv::String("rotation")].asReal(true, nullptr) * kDegreesToRadians);
    const sdk::Output output = node.output(hv::String("outBuffer"));
    if (output.isNullHandle()) return false;
    EvalCtx ctx;
    makeOutputEvalCtx(ctx, output);
    const hv::BufRef buffer = output.asBuffer(&ctx);
    if (!buffer.ptr || buffer.count == 0 || buffer.step() != 3) return false;
    const uint32_t side = uint32_t(std::floor(std::sqrt(double(buffer.count))));
    ImageFloat map;
    if (!map.allocate({side, side}) || map.isEmpty()) return false;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const auto* b = static_cast<uint8_t const*>(buffer.at(uint64_t(y) * side + x));
            map.at(x, y) = float(unsigned(b[0]) + unsigned(b[1]) + unsigned(b[2])) * (1.0f / 765.0f);
        }
    gratingMap = std::move(map);
    return true;
}

uint2 apertureBox(unsigned mapSize, float radius, float extent)
{
    const float m = float(mapSize);
    return {boxEdge(m * std::fma(0.5f, extent, -radius) / extent, -1, mapSize),
        boxEdge(m * std::fma(0.5f, extent, radius) / extent, 1, mapSize)};
}

DiffractionOptics diffractionOptics(QsiCamera const& camera)
{
    DiffractionOptics o;
    o.focal = focalLength(camera) * 1000.0f;
    o.radius = o.focal / effectiveFStop(camera) * 0.5f;
    const float2 sensor = sensorSize(camera);
    o.sensorExtent = std::max(sensor.x * 1000.0f, sensor.y * 1000.0f);
    const uint2 res = cameraResolution(camera);
    const uint64_t kernel = std::max(uint64_t(res.x) * 2, uint64_t(res.y) * 2);
    if (!(o.radius > 0.0f) || !(o.sensorExtent > 0.0f) || !std::isfinite(o.radius)
        || !std::isfinite(o.sensorExtent) || kernel == 0 || kernel > 0xffffffffull)
        return o;
    o.kernelSize = unsigned(kernel);
    const float spread = 0.5f * o.sensorExtent * o.radius;
    o.ratio = o.focal * 0.7424f / spread;
    o.mapSize = 4096;
    float a = o.ratio;
    if (!(o.ratio >= 1.01f)) {
        o.mapSize = 8192;
        a = o.focal * 1.4848f / spread;
    }
    a = std::max(a, 1.01f);
    o.halfExtent = a * o.radius;
    o.valid = std::isfinite(o.halfExtent);
    return o;
}

void QsiCamera::buildApertureMap(ImageFloat& map, ImageFloat const& grating, unsigned mapSize,
    unsigned threads, float transmission, float radius, float extent) const
{
    map.release();
    if (mapSize < 2 || !(extent > 0.0f) || !std::isfinite(extent) || !std::isfinite(radius)) return;
    if (!map.allocate({mapSize, mapSize}) || map.isEmpty()) {
        hv::os::logOutOfMemory(LogType::Error, "the diffraction cannot be made");
        return;
    }
    map.fill(0.0f);
    const uint2 box = apertureBox(mapSize, radius, extent);
    const uint32_t lo = box.x, hi = box.y;
    if (hi <= lo) return;

    ImageFloat prepared;
    if (!grating.isEmpty()) {
        prepared = grating;
        if (prepared.isEmpty()) {
            hv::os::logOutOfMemory(LogType::Error, "the diffraction cannot be made");
            map.release();
            return;
        }
        prepared.rotate(gratingRotation);
        prepared.resizeSquare(hi - lo);
    }
    const ApertureShape shape = apertureShape(*this);
    // A thread count of 0 runs as 1; never more bands than columns.
    const unsigned bands = std::min(std::max(threads, 1u), hi - lo);
    const uint32_t width = (hi - lo) / bands;
    const Vector<float2>& polygon = aperturePolygon;
    runOnThreads(bands, [&, width](unsigned t) {
        const uint32_t x0 = lo + t * width;
        const uint32_t x1 = t + 1 == bands ? hi - 1 : x0 + width - 1;
        apertureMapBand(map, prepared, transmission, radius, extent, 5, {x0, lo}, {x1, hi}, {lo, lo},
            {hi, hi}, mapSize, polygon, shape);
    });
    map.gaussianBlur({5, 5}, 0.70710677f);
}

bool QsiCamera::buildDiffractionData(SolverOld* progress, unsigned threads, unsigned step, unsigned steps)
{
    if (devModeEnabled()) gratingMap.writeDebugImage(hv::String("dif.png"), true, 255.0f);
    postLensProgress(progress, 0.0f, step, steps);

    // A lens without an aperture or a sensor without a size has no diffraction pattern.
    const DiffractionOptics o = diffractionOptics(*this);
    if (!o.valid) return false;

    ImageFloat map;
    buildApertureMap(map, gratingMap, o.mapSize, threads, 1.0f, o.radius, 2.0f * o.halfExtent);
    if (!(map.maxValue() >= 1e-8f)) return false;
    if (devModeEnabled()) map.writeDebugImage(hv::String("apMap.png"), true, 255.0f);
    postLensProgress(progress, 0.15f, step, steps);
    postLensProgress(progress, 0.2f, step, steps);
    return diffractionKernels.buildDiffraction(map, o.kernelSize, o.mapSize, kWavelengthSamples,
        kReferenceWavelength, o.sensorExtent, std::max(threads, 1u));
}

bool QsiCamera::initDiffraction(SolverOld* progress, unsigned threads, unsigned step, unsigned steps)
{
    if (apertureShape(*this) == ApertureShape::Curved) {
        logWarning("Curved-blade aperture does not currently support diffraction.");
        return false;
    }
    const hv::sys::Time start;
    logInfo("Initialize diffraction data...");
    readGratingFilter();
    diffractionInitOk = buildDiffractionData(progress, threads, step, steps);
    logInfo("  %s", start.elapsedToString().buf());
    return diffractionInitOk;
}

void QsiCamera::computeDiffraction(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2, SolverOld* progress,
    unsigned threads, unsigned step, unsigned steps)
{
    postLensProgress(progress, 0.0f, step, steps);
    if (!initDiffraction(progress, threads, step, steps)) return;
    postLensProgress(progress, 0.9f, step, steps);
    const hv::sys::Time start;
    logInfo("Compute diffraction...");
    const uint2 offset {diffractionKernels.kernelSize[0].x / 2, diffractionKernels.kernelSize[0].y / 2};
    ImageFloat* const channels[3] = {&c0, &c1, &c2};
    const float after[3] = {0.93f, 0.96f, 0.99f};
    ImageFloat work;
    for (int c = 0; c < 3; ++c) {
        ImageFloat& channel = *channels[c];
        if (!copyFiniteForConvolution(work, channel)) {
            hv::os::logOutOfMemory(LogType::Error, "the diffraction cannot be made");
            return;
        }
        convolveWithSpectrum(
            channel, diffractionKernels.slots[c].spectrum, work, offset, int(std::max(threads, 1u)));
        postLensProgress(progress, after[c], step, steps);
    }
    logInfo("  %s", start.elapsedToString().buf());
}

} // namespace hv::didod
