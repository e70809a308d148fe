#include "didod/core/tonemap/CameraResponseFunctions.h"

#include <algorithm>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/data/CompressedTables.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

const float* responseCurveTables()
{
    constexpr uint64_t kBytes = uint64_t(1 + 3 * kResponseModelCount) * kResponseSamples * sizeof(float);
    const hv::ds::Vector<unsigned char>& bytes = responseCurveTableData();
    if (bytes.size != kBytes) {
        hv::logError("The camera response curves cannot be unpacked.");
        return nullptr;
    }
    return reinterpret_cast<const float*>(bytes.data);
}

} // namespace hv::didod

namespace {

using hv::didod::float3;

// The curve's value at v, linear between the samples of the increasing axis.
float lookUp(const hv::didod::Vector<float>& axis, const hv::didod::Vector<float>& curve, float v)
{
    const uint64_t n = curve.size;
    if (n == 0 || axis.size != n) return v;
    const float* a = axis.data;
    if (v <= a[0]) return curve.data[0];
    if (v >= a[n - 1]) return curve.data[n - 1];
    uint64_t lo = 0, hi = n - 1;
    for (uint64_t mid = (lo + hi) / 2; mid != lo; mid = (lo + hi) / 2) {
        if (a[mid] <= v)
            lo = mid;
        else
            hi = mid;
    }
    const float f = (v - a[lo]) / (a[hi] - a[lo]);
    return (1.0f - f) * curve.data[lo] + f * curve.data[hi];
}

// Negative and not-a-number components count as 0.
float nonNegative(float v) { return v > 0.0f ? v : 0.0f; }

} // namespace

CameraResponseFunctions::CameraResponseFunctions() { setModel(hv::String("KODACHROME_64CD"), 100.0f, 1.0f); }

bool CameraResponseFunctions::setModel(hv::String name, float exposureScale, float burnShare)
{
    using namespace hv::didod;
    exposure = exposureScale;
    burn = burnShare;
    const hv::String key = name.trim().toUpper(true);
    const float* tables = responseCurveTables();
    if (!tables) return false;
    for (unsigned i = 0; i < kResponseModelCount; ++i) {
        if (key != hv::String(kResponseModelNames[i])) continue;
        float* t = const_cast<float*>(tables);
        _vIrradianceAxis.setView(t, kResponseSamples);
        _vIrradiancesR.setView(t + (1 + 3 * i) * kResponseSamples, kResponseSamples);
        _vIrradiancesG.setView(t + (2 + 3 * i) * kResponseSamples, kResponseSamples);
        _vIrradiancesB.setView(t + (3 + 3 * i) * kResponseSamples, kResponseSamples);
        _modelName = key;
        return true;
    }
    hv::logError("Camera response model '%s' was not found.", name.buf());
    return false;
}

float3 CameraResponseFunctions::apply(float3 c) const
{
    const float e = exposure;
    const float3 rgb = hv::didod::xyzToLinearSrgb({e * c.x, e * c.y, e * c.z});
    float r = nonNegative(rgb.x), g = nonNegative(rgb.y), b = nonNegative(rgb.z);
    const float m = std::max({r, g, b});
    if (m > 1.0f) {
        r /= m;
        g /= m;
        b /= m;
    }
    r = lookUp(_vIrradianceAxis, _vIrradiancesR, r);
    g = lookUp(_vIrradianceAxis, _vIrradiancesG, g);
    b = lookUp(_vIrradianceAxis, _vIrradiancesB, b);
    if (m > 1.0f) {
        const float k = 1.0f + (m - 1.0f) * burn;
        r *= k;
        g *= k;
        b *= k;
    }
    return hv::didod::linearSrgbToXyz({r, g, b});
}
