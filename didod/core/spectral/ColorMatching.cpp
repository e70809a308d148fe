#include "didod/core/spectral/ColorMatching.h"

#include <cmath>
#include <vector>

#include "didod/core/color/DataTable.h"
#include "didod/core/simd/Simd.h"

HV_DECLARE_EMBEDDED_WEAK(hv_cie1964_10deg)

namespace hv::didod {

namespace {

constexpr int kRows = 471;

struct MatchingTable {
    float x[kRows] = {};
    float y[kRows] = {};
    float z[kRows] = {};
    bool loaded = false;
};

MatchingTable const& table()
{
    static MatchingTable const t = [] {
        MatchingTable m;
        std::vector<double> v = HV_EMBEDDED_NUMBERS(hv_cie1964_10deg, "cie1964_10deg_1nm", kRows * 4);
        if (v.empty()) return m;
        for (int k = 0; k < kRows; ++k) {
            m.x[k] = float(v[k * 4 + 1]);
            m.y[k] = float(v[k * 4 + 2]);
            m.z[k] = float(v[k * 4 + 3]);
        }
        m.loaded = true;
        return m;
    }();
    return t;
}

inline float lookup(float const* t, float l)
{
    if (!(l > 360.0f)) return t[0];
    if (l >= 830.0f) return t[kRows - 1];
    float k = std::floor(l);
    float f = l - k;
    int i = int(k) - 360;
    return (1.0f - l + k) * t[i] + f * t[i + 1];
}

} // namespace

float colorMatchX(float l) { return lookup(table().x, l); }
float colorMatchY(float l) { return lookup(table().y, l); }
float colorMatchZ(float l) { return lookup(table().z, l); }
bool colorMatchingTableLoaded() { return table().loaded; }

float3 curveToXyz(TabulatedCurve const& curve)
{
    uint32_t n = curve.count();
    if (n < 2) return {0, 0, 0};
    float sx = 0, sy = 0, sz = 0;
    for (uint32_t i = 1; i < n; ++i) {
        float l = float(curve.wavelengths[i - 1]);
        float r = float(curve.wavelengths[i]);
        double g = curve.values[i - 1], q = curve.values[i];
        double w = double(r) - double(l);
        sx += float(w * (double(colorMatchX(l)) * g + double(colorMatchX(r)) * q));
        sy += float(w * (double(colorMatchY(l)) * g + double(colorMatchY(r)) * q));
        sz += float(w * (double(colorMatchZ(l)) * g + double(colorMatchZ(r)) * q));
    }
    return {sx * kColorMatchingNorm, sy * kColorMatchingNorm, sz * kColorMatchingNorm};
}

float3 Spectrum::toXyz() const
{
    float x = 0, y = 0, z = 0;
    uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) {
        float l = wavelengthAt(i);
        double v = values[i];
        x = float(double(x) + double(colorMatchX(l)) * v);
        y = float(double(y) + double(colorMatchY(l)) * v);
        z = float(double(z) + double(colorMatchZ(l)) * v);
    }
    float inv = 1.0f / float(uint32_t(n - 1));
    float f = float(double(float(maxWavelength) - float(minWavelength)) * 0.00860598310828209 * double(inv));
    return {f * x, f * y, f * z};
}

float Spectrum::toY() const
{
    float y = 0;
    uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) y = std::fma(colorMatchY(wavelengthAt(i)), float(values[i]), y);
    float inv = 1.0f / float(uint32_t(n - 1));
    return (float(maxWavelength) - float(minWavelength)) * kColorMatchingNorm * (y * inv);
}

namespace {
inline double photopicWeight(double l)
{
    double d = double(0.001f) * l - double(0.559f);
    return double(1.019f) * std::exp(-double(285.4f) * d * d);
}
} // namespace

float Spectrum::luminance() const
{
    float s = 0;
    uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) s = float(double(s) + photopicWeight(wavelengthAt(i)) * values[i]);
    return float((maxWavelength - minWavelength) * 683.0 * double(s) / double(n));
}

float3 samplesToXyz(float const v[8], float const w[8])
{
    float x = 0, y = 0, z = 0;
    for (int k = 0; k < 8; ++k) {
        x = float(double(x) + double(colorMatchX(w[k])) * double(v[k]));
        y = float(double(y) + double(colorMatchY(w[k])) * double(v[k]));
        z = float(double(z) + double(colorMatchZ(w[k])) * double(v[k]));
    }
    float f = (w[1] - w[0]) * kColorMatchingNorm;
    return {x * f, y * f, z * f};
}

void gatherColorMatching(float out[24], float3 const* t, uint32_t const bins[8])
{
    for (int k = 0; k < 8; ++k) {
        float3 r = t[bins[k]];
        out[3 * k] = r.x;
        out[3 * k + 1] = r.y;
        out[3 * k + 2] = r.z;
    }
}

namespace detail {

float3 binnedSamplesToXyzScalar(float const v[8], uint32_t const bins[8], float3 const* t)
{
    float3 s {0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        float3 r = t[bins[k]];
        s.x = std::fma(v[k], r.x, s.x);
        s.y = std::fma(v[k], r.y, s.y);
        s.z = std::fma(v[k], r.z, s.z);
    }
    return s;
}

float3 gatheredSamplesToXyzScalar(float const v[8], float const g[24])
{
    float3 s {0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        s.x = std::fma(v[k], g[3 * k], s.x);
        s.y = std::fma(v[k], g[3 * k + 1], s.y);
        s.z = std::fma(v[k], g[3 * k + 2], s.z);
    }
    return s;
}

float samplesLuminanceScalar(float const v[8], float const w[8])
{
    float s = 0;
    for (int k = 0; k < 8; ++k) {
        float d = 0.001f * w[k] - 0.559f;
        float e = std::exp(-285.4f * d * d);
        float weight = float(1.019 * double(e));
        s = std::fma(weight, v[k], s);
    }
    return s;
}

float gridLuminanceScalar(float const* samples)
{
    float s = 0;
    for (int i = 0; i < 256; ++i) {
        float l = std::fma(1.3529413f, float(i), 380.0f);
        float d = 0.001f * l - 0.559f;
        float e = std::exp(-285.4f * d * d);
        float weight = float(1.019 * double(e));
        s = std::fma(weight, samples[i], s);
    }
    return s;
}

} // namespace detail

namespace {
struct Kernels {
    float3 (*binned)(float const*, uint32_t const*, float3 const*);
    float3 (*gathered)(float const*, float const*);
    float (*luminance)(float const*, float const*);
    float (*grid)(float const*);
};
Kernels const& kernels()
{
    static Kernels const k = simd::avx2Fma()
        ? Kernels {detail::binnedSamplesToXyzAvx2, detail::gatheredSamplesToXyzAvx2,
            detail::samplesLuminanceAvx2, detail::gridLuminanceAvx2}
        : Kernels {detail::binnedSamplesToXyzScalar, detail::gatheredSamplesToXyzScalar,
            detail::samplesLuminanceScalar, detail::gridLuminanceScalar};
    return k;
}
} // namespace

float3 binnedSamplesToXyz(float const v[8], uint32_t const bins[8], float3 const* t)
{
    return kernels().binned(v, bins, t);
}
float3 gatheredSamplesToXyz(float const v[8], float const g[24]) { return kernels().gathered(v, g); }
float samplesLuminance(float const v[8], float const w[8]) { return kernels().luminance(v, w); }
float gridLuminance(Array<float, 256> samples) { return kernels().grid(samples.items); }

} // namespace hv::didod
