#include "didod/core/lights/Emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/MaterialHit.h"
#include "hv_core/text/String.h"

namespace hv::didod {

namespace {
bool sameText(const hv::String& a, const char* b) { return strcasecmp(a.buf(), b) == 0; }

// The illuminant rows give an RGB light the basis's white scale on the sample table's bins (about
// 0.9679 x 255 / 256); this factor gives it the luminance of its RGB value instead.
double illuminantNorm()
{
    static double const n = [] {
        double3 const y = illuminantRowLuminance();
        double const white = y.x + y.y + y.z;
        return white > 0 ? 1.0 / white : 1.0;
    }();
    return n;
}
} // namespace

bool parseEmissionUnit(const hv::String& text, EmissionUnit& out, double* factor)
{
    static const struct {
        const char* name;
        EmissionUnit unit;
        double factor;
    } kUnits[] = {{"lumen", EmissionUnit::Lumen, 1}, {"lux", EmissionUnit::Lux, 1},
        {"candela", EmissionUnit::Candela, 1}, {"luminance", EmissionUnit::Nit, 1},
        {"watts", EmissionUnit::Watt, 1}, {"exitance", EmissionUnit::Lux, kLumensPerWatt},
        {"intensity", EmissionUnit::Candela, kLumensPerWatt}, {"radiance", EmissionUnit::Nit, kLumensPerWatt},
        {"source", EmissionUnit::Source, 1}, {"watt", EmissionUnit::Watt, 1}, {"nit", EmissionUnit::Nit, 1}};
    for (const auto& u : kUnits)
        if (sameText(text, u.name)) {
            out = u.unit;
            if (factor) *factor = u.factor;
            return true;
        }
    return false;
}

double rgbLuminance(float3 c) { return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z; }

void EmissionColor::set(float3 c)
{
    auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
    c = {clean(c.x), clean(c.y), clean(c.z)};
    // The luminance of the colour's spectrum, so that every hue, not only white, is of unit luminance.
    double3 const w = illuminantRowLuminance();
    double const white = w.x + w.y + w.z;
    double const y = white > 0 ? (c.x * w.x + c.y * w.y + c.z * w.z) / white : rgbLuminance(c);
    rgb = y > 1e-12 ? float3 {float(c.x / y), float(c.y / y), float(c.z / y)} : float3 {0, 0, 0};
}

void illuminantValues(float out[8], float3 rgb, const WavelengthSet* set, double scale)
{
    if (!set) {
        std::fill(out, out + 8, float(rgbLuminance(rgb) * scale));
        return;
    }
    // In float, four wavelengths at a time: (r R + g G) + b B, negatives (not NaN) cut to 0, times s.
    __m128 const s = _mm_set1_ps(float(scale * illuminantNorm()));
    __m128 const r = _mm_set1_ps(rgb.x), g = _mm_set1_ps(rgb.y), b = _mm_set1_ps(rgb.z);
    for (int j = 0; j < 8; j += 4) {
        __m128 const v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, _mm_loadu_ps(set->illuminantR + j)),
                                        _mm_mul_ps(g, _mm_loadu_ps(set->illuminantG + j))),
            _mm_mul_ps(b, _mm_loadu_ps(set->illuminantB + j)));
        _mm_storeu_ps(out + j, _mm_mul_ps(_mm_max_ps(_mm_setzero_ps(), v), s));
    }
}

void scaledValues(float out[8], const float values[8], float factor)
{
    __m128 const f = _mm_set1_ps(factor);
    __m128 const lo = _mm_mul_ps(_mm_loadu_ps(values), f), hi = _mm_mul_ps(_mm_loadu_ps(values + 4), f);
    _mm_storeu_ps(out, lo);
    _mm_storeu_ps(out + 4, hi);
}

bool EmissionColor::setCurve(float const bins[256])
{
    // The luminance a wavelength set sees, as for the illuminant rows: colour matching x value per bin.
    float3 rows[256];
    fillColorMatchingTable(rows, 256);
    double y = 0;
    for (int i = 0; i < 256; ++i) y += double(rows[i].y) * std::max(bins[i], 0.0f);
    y *= 8.0 / 256.0;
    if (!(y > 1e-30) || !std::isfinite(y)) return false;
    for (int i = 0; i < 256; ++i) curve[i] = float(std::max(bins[i], 0.0f) / y);
    hasCurve = true;
    return true;
}

void EmissionColor::spectral(float out[8], const WavelengthSet* set, double s) const
{
    if (!hasCurve || !set) {
        illuminantValues(out, rgb, set, s);
        return;
    }
    float const f = float(s);
    for (int j = 0; j < 8; ++j) out[j] = curve[std::min<uint32_t>(set->bins[j], 255)] * f;
}

Emitter::Emitter(const hv::didod_sdk::Node& n) : Material(n)
{
    emitter = true;
    sides = {false, false, false};
}

bool Emitter::setupHit(void* data, MaterialHit& hit) const
{
    color.spectral(static_cast<HitData*>(data)->values, hit.wavelengthSet, 1.0);
    return true;
}

void Emitter::evalEmission(float out[8], const void* data, double3 dir) const
{
    scaledValues(out, static_cast<const HitData*>(data)->values, float(importanceAt(dir) * scale));
}

double Emitter::importanceAt(double3) const { return 0; }

void Emitter::emittedRadiance(float out[8], double3 dir, const WavelengthSet* set) const
{
    // Through evalEmission, so an emitter that converts its emission for its shape does it once.
    HitData colour;
    color.spectral(colour.values, set, 1.0);
    evalEmission(out, &colour, dir);
}

double Emitter::emissionPdf(double3) const { return 0; }

bool Emitter::sampleEmission(EmissionSample& out, double2, const WavelengthSet*) const
{
    out = EmissionSample();
    return false;
}

void packFootprint(LightCandidate& c, const Footprint& f)
{
    static_assert(4 * sizeof(double) + sizeof(float) + 1 <= sizeof(c.datum), "the footprint fits the datum");
    std::memcpy(c.datum, f.centre, 2 * sizeof(double));
    std::memcpy(c.datum + 16, f.halfExtent, 2 * sizeof(double));
    float r = float(f.worldRadius);
    std::memcpy(c.datum + 32, &r, sizeof(float));
    c.datum[36] = f.valid ? 1 : 0;
    c.valid = f.valid;
}

bool unpackFootprint(const LightCandidate& c, Footprint& f)
{
    f = Footprint();
    if (!c.valid || c.datum[36] != 1) return false;
    std::memcpy(f.centre, c.datum, 2 * sizeof(double));
    std::memcpy(f.halfExtent, c.datum + 16, 2 * sizeof(double));
    float r;
    std::memcpy(&r, c.datum + 32, sizeof(float));
    f.worldRadius = r;
    f.valid = true;
    return true;
}

double Emitter::rangeWindowFactor(double d) const
{
    if (!rangeWindow) return 1.0;
    if (!(d >= range[0]) || !(d <= range[3])) return 0.0;
    if (d < range[1]) return (d - range[0]) / (range[1] - range[0]);
    if (d > range[2]) return 1.0 - (d - range[2]) / (range[3] - range[2]);
    return 1.0;
}

float Emitter::lobeFactor(float r) const
{
    if (!lobeFactors) return 1.0f;
    if (!(r > 0.55f)) return lobeFactorRough;
    if (r >= 0.75f) return lobeFactorGlossy;
    float q = (5 * (r - 0.55f)) * (5 * (r - 0.55f));
    return (1 - q) * lobeFactorRough + q * lobeFactorGlossy;
}

Emitter::LightSampleAnswer Emitter::prepareLightSample(LightCandidate& c, const Instance*, float3) const
{
    c.valid = false;
    return LightSampleAnswer::contributes;
}

void Emitter::readEmitterInputs(const hv::didod_sdk::Node& n)
{
    if (n.isNullHandle()) return;
    hv::didod_sdk::Input c = optionalInput(n, "color");
    if (!c.isNullHandle()) {
        hv::math::Rgbad v = c.asRgba(true, nullptr);
        color.set({float(v.r), float(v.g), float(v.b)});
        // A spectral node (spd, temperature, spectrum) gives its curve itself.
        float bins[256];
        color.hasCurve = false;
        if (connectedSpectrum(c, bins)) color.setCurve(bins);
    }
    hv::didod_sdk::Input ill = optionalInput(n, "illumination");
    illuminationOff = !ill.isNullHandle() && !ill.asBool(true, nullptr);
    hv::didod_sdk::Input fall = optionalInput(n, "falloff");
    distanceMode = Quadratic;
    if (!fall.isNullHandle()) {
        hv::String f = fall.asString(true, nullptr);
        if (sameText(f, "linear")) distanceMode = Linear;
        if (sameText(f, "constant")) distanceMode = Constant;
    }
    hv::didod_sdk::Input win = optionalInput(n, "rangeWindow");
    rangeWindow = !win.isNullHandle() && win.asBool(true, nullptr);
    if (rangeWindow) {
        hv::math::Vec4d r = optionalInput(n, "range").isNullHandle()
            ? hv::math::Vec4d {}
            : optionalInput(n, "range").asVec4(true, nullptr);
        double v[4] = {r[0], r[1], r[2], r[3]};
        for (int i = 0; i < 4; ++i) range[i] = std::isfinite(v[i]) ? std::max(v[i], 0.0) : 0.0;
        std::sort(range, range + 4);
    }
}

double lightNodeAmount(const hv::didod_sdk::Node& n, EmissionUnit& unit, EmissionUnit defaultUnit)
{
    unit = defaultUnit;
    if (n.isNullHandle()) return 0;
    auto real = [&](const char* name, double def) {
        hv::didod_sdk::Input in = optionalInput(n, name);
        double v = in.isNullHandle() ? def : in.asReal(true, nullptr);
        return std::isfinite(v) ? std::max(v, 0.0) : 0.0;
    };
    hv::didod_sdk::Input u = optionalInput(n, "unit");
    double factor = 1;
    if (!u.isNullHandle()) parseEmissionUnit(u.asString(true, nullptr), unit, &factor);
    return real("intensity", 1.0) * real("multiplier", 1.0) * factor;
}

} // namespace hv::didod
