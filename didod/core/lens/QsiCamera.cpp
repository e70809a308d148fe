#include "didod/core/lens/QsiCamera.h"

#include <algorithm>
#include <cmath>
#include "didod_sdk/api/AcceptedNodes.h"

namespace hv::didod {

namespace sdk = hv::didod_sdk;

namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

sdk::Input child(sdk::Node const& node, char const* name) { return node[hv::String(name)]; }
sdk::Input child(sdk::Input const& input, char const* name) { return input[hv::String(name)]; }

sdk::Node cameraNode(QsiCamera const& camera) { return camera.scene.camera(); }

// The first lens step, where focal length and f-number live.
sdk::Input firstLensStep(QsiCamera const& camera) { return child(cameraLensNode(camera), "steps")[0ul]; }

double cameraEv(QsiCamera const& camera) { return child(cameraNode(camera), "ev").asReal(true, nullptr); }

hv::String exposureMode(QsiCamera const& camera)
{
    return child(cameraNode(camera), "exposureMode").asString(true, nullptr);
}

// A float clamped to [lo, hi]; NaN reads as lo.
float clampedSetting(double v, float lo, float hi)
{
    const float f = static_cast<float>(v);
    return f >= lo ? std::min(f, hi) : lo;
}

// A non-negative count of pixels, rounded half away from zero and kept inside 32 bits.
uint32_t roundedPixels(double v)
{
    if (!(v > 0.0)) return 0;
    const double r = std::round(v);
    return r >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(r);
}

// Resizes the polygon to n vertices, reusing its storage when it is large enough.
bool resizePolygon(Vector<float2>& polygon, uint64_t n)
{
    if (!polygon.borrowed && n <= polygon.capacity && polygon.data) {
        polygon.size = n;
        return true;
    }
    return polygon.allocate(n);
}

} // namespace

// ---- Readers -------------------------------------------------------------------------------

sdk::Node cameraSensorNode(QsiCamera const& camera)
{
    return sdk::acceptedNode(child(cameraNode(camera), "sensor"));
}

sdk::Node cameraLensNode(QsiCamera const& camera)
{
    return sdk::acceptedNode(child(cameraNode(camera), "lens"));
}

sdk::Input lensApertureInput(QsiCamera const& camera) { return child(cameraLensNode(camera), "aperture"); }

sdk::Input lensDiffractionInput(QsiCamera const& camera)
{
    return child(lensApertureInput(camera), "diffraction");
}

sdk::Input sensorBloomInput(QsiCamera const& camera) { return child(cameraSensorNode(camera), "bloom"); }

sdk::Input lensFiltersInput(QsiCamera const& camera) { return child(cameraLensNode(camera), "filters"); }

sdk::Node gratingFilterNode(QsiCamera const& camera)
{
    const sdk::Input filters = lensFiltersInput(camera);
    const unsigned long n = filters.inputCount();
    for (unsigned long i = 0; i < n; ++i) {
        const sdk::Node node = sdk::acceptedNode(filters[i]);
        if (node.isTypeOf("gratingFilter")) return node;
    }
    return sdk::Node();
}

float focalLength(QsiCamera const& camera)
{
    return static_cast<float>(child(firstLensStep(camera), "focalLen").asReal(true, nullptr)) * 0.001f;
}

float lensFStop(QsiCamera const& camera)
{
    return static_cast<float>(std::max(child(firstLensStep(camera), "fStop").asReal(true, nullptr), 0.01));
}

float cameraShutter(QsiCamera const& camera)
{
    return static_cast<float>(child(cameraNode(camera), "shutter").asReal(true, nullptr));
}

float sensorIso(QsiCamera const& camera)
{
    return static_cast<float>(child(cameraSensorNode(camera), "iso").asReal(true, nullptr));
}

float effectiveFStop(QsiCamera const& camera)
{
    if (exposureMode(camera) != hv::String("shutter")) return lensFStop(camera);
    const double twoToEv = std::exp(cameraEv(camera) * kLn2);
    return static_cast<float>(std::sqrt(twoToEv / double(cameraShutter(camera))));
}

float effectiveShutter(QsiCamera const& camera)
{
    if (exposureMode(camera) != hv::String("aperture")) return cameraShutter(camera);
    const double n = lensFStop(camera);
    const double twoToMinusEv = std::exp(-cameraEv(camera) * kLn2);
    return static_cast<float>(1.0 / (n * n * twoToMinusEv));
}

float effectiveIso(QsiCamera const& camera)
{
    if (exposureMode(camera) != hv::String("both")) return sensorIso(camera);
    const double n = lensFStop(camera);
    const double twoToMinusEv = std::exp(-cameraEv(camera) * kLn2);
    return static_cast<float>(n * n * (double(cameraShutter(camera)) * 100.0) * twoToMinusEv);
}

QsiCamera::ApertureShape apertureShape(QsiCamera const& camera)
{
    const hv::String shape = child(lensApertureInput(camera), "shape").asString(true, nullptr);
    if (shape == hv::String("curved")) return QsiCamera::ApertureShape::Curved;
    if (shape == hv::String("straight")) return QsiCamera::ApertureShape::Straight;
    return QsiCamera::ApertureShape::Circular;
}

uint32_t apertureBlades(QsiCamera const& camera)
{
    return static_cast<uint32_t>(child(lensApertureInput(camera), "blades").asUInt(true, nullptr));
}

float apertureRotation(QsiCamera const& camera)
{
    return static_cast<float>(
        child(lensApertureInput(camera), "rotation").asReal(true, nullptr) * kDegreesToRadians);
}

uint2 cameraResolution(QsiCamera const& camera)
{
    const hv::math::Vec2d r = child(cameraNode(camera), "resolution").asVec2(true, nullptr);
    return {roundedPixels(r[0]), roundedPixels(r[1])};
}

float2 sensorSize(QsiCamera const& camera)
{
    const hv::math::Vec2d s = child(cameraSensorNode(camera), "size").asVec2(true, nullptr);
    constexpr double kMillimetre = double(0.001f);
    return {static_cast<float>(s[0] * kMillimetre), static_cast<float>(s[1] * kMillimetre)};
}

float bloomUniform(QsiCamera const& camera)
{
    return clampedSetting(child(sensorBloomInput(camera), "uniform").asReal(true, nullptr), 0.0f, 10.0f);
}

float bloomVertical(QsiCamera const& camera)
{
    return clampedSetting(child(sensorBloomInput(camera), "vertical").asReal(true, nullptr), 0.0f, 1.0f);
}

// ---- Settings ------------------------------------------------------------------------------

void QsiCamera::readAperture(sdk::Scene sdkScene)
{
    scene = sdkScene;
    if (apertureShape(*this) != ApertureShape::Circular) {
        const uint32_t n = apertureBlades(*this);
        const float rotation = apertureRotation(*this);
        const float radius = focalLength(*this) / effectiveFStop(*this) * 0.5f;
        if (resizePolygon(aperturePolygon, n)) {
            const float step = 6.2831855f / static_cast<float>(n);
            for (uint32_t i = 0; i < n; ++i) {
                const float theta = std::fma(static_cast<float>(i), step, rotation);
                aperturePolygon[i] = {radius * std::cos(theta), radius * std::sin(theta)};
            }
        }
    }
    readLensEffects();
}

void QsiCamera::readLensEffects()
{
    const hv::String d = lensDiffractionInput(*this).asString(true, nullptr);
    const sdk::Input bloomInput = sensorBloomInput(*this);
    const hv::String b = child(bloomInput, "apply").asString(true, nullptr);
    diffraction = !d.isEmpty() && d != hv::String("never");
    bloom = !b.isEmpty() && b != hv::String("never");
    sensorDirt = false;

    ndFilterFactor = 1.0f;
    const sdk::Input filters = lensFiltersInput(*this);
    const unsigned long n = filters.inputCount();
    for (unsigned long i = 0; i < n; ++i) {
        const sdk::Node node = sdk::acceptedNode(filters[i]);
        if (!node.isTypeOf("ndFilter")) continue;
        ndFilterFactor
            = static_cast<float>(double(ndFilterFactor) * child(node, "ndNumber").asReal(false, nullptr));
    }

    if (child(bloomInput, "uniform").asReal(true, nullptr) < 0.001) {
        const double vertical = child(bloomInput, "vertical").asReal(true, nullptr);
        if (!(vertical >= 0.001)) bloom = false;
    }
}

void QsiCamera::releaseSensorDirt() { sensorDirtMap.release(); }

} // namespace hv::didod
