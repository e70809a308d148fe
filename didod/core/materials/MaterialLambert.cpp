#include "didod/core/materials/MaterialLambert.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/Contracts.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/MaterialHit.h"
#include "hv_core/log/Log.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {
constexpr double kInvPi = 0.31830988618379067;

float clamp01(double v) { return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f; }

// The cosine-distributed direction of sample numbers (ux, uy) in [0, 1) and its density.
struct CosineDirection {
    double sinT, cosT, phi, pdf;
    explicit CosineDirection(double ux, double uy)
        : sinT(std::sqrt(ux)), cosT(std::sqrt(1.0 - ux)), phi(2 * hv::math::kPi * uy), pdf(cosT * kInvPi)
    { }
};
} // namespace

MaterialLambert::MaterialLambert(const hv::didod_sdk::Node& n, float3 def)
    : defaultReflectance(def), reflectanceRgb(def)
{
    if (!n.isNullHandle()) MaterialLambert::readParams(n);
}

MaterialLambert::~MaterialLambert() { reflectance = hv::didod_sdk::Input(); }

bool MaterialLambert::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    reflectance = hv::didod_sdk::Input();
    reflectanceCurve = ReflectanceCurve();
    reflectanceRgb = defaultReflectance;
    if (n.isNullHandle()) return true;
    hv::didod_sdk::Input in = optionalInput(n, "reflectance");
    if (in.isNullHandle()) return true;
    if (in.connected()) reflectance = in;
    reflectanceCurve.read(in);
    hv::math::Rgbad c = in.asRgba(true, nullptr);
    reflectanceRgb = {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
    return true;
}

bool MaterialLambert::setupHit(void* data, MaterialHit& hit) const
{
    HitData& d = *static_cast<HitData*>(data);
    if (reflectanceCurve.values(d.reflectance, hit.wavelengthSet)) return true;
    float3 rgb = reflectanceRgb;
    if (reflectance.connected() && hit.context) {
        rgb = evalInputRgb(*hit.context, reflectance);
        rgb = {clamp01(rgb.x), clamp01(rgb.y), clamp01(rgb.z)};
    }
    reflectanceValues(d.reflectance, rgb, hit);
    return true;
}

bool MaterialLambert::sample(LobeSample& out, const void* data, double3 given, double2 u) const
{
    const HitData& d = *static_cast<const HitData*>(data);
    if (!(given.z > 0) || !(u.x < 1.0)) return false;
    const CosineDirection c(u.x, u.y);
    out.direction = {c.sinT * std::cos(c.phi), c.sinT * std::sin(c.phi), c.cosT};
    out.pdf = c.pdf;
    out.pdfReverse = std::min(given.z, 1.0) * kInvPi;
    std::copy(d.reflectance, d.reflectance + 8, out.weight);
    std::copy(d.reflectance, d.reflectance + 8, out.weightReverse);
    out.enteredIor = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = kAllWavelengths;
    return out.pdf > 1e-12;
}

bool MaterialLambert::sampleF(LobeSampleF& out, const void* data, float3 given, float2 u) const
{
    HV_DCHECK(isUnitDirection(given) && isSampleNumbers(u));
    if (!(given.z > 0) || !(u.x < 1.0f)) return false;
    const CosineDirection c(u.x, u.y);
    if (!(c.pdf > 1e-12)) return false;
    const HitData& d = *static_cast<const HitData*>(data);
    out.pdf = float(c.pdf);
    std::copy(d.reflectance, d.reflectance + 8, out.weight);
    out.direction = {float(c.sinT * std::cos(c.phi)), float(c.sinT * std::sin(c.phi)), float(c.cosT)};
    out.enteredIor = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = kAllWavelengths;
    return true;
}

void MaterialLambert::evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const
{
    out = LobeValue();
    if (!(dirNew.z > 0) || !(given.z > 0)) return;
    const HitData& d = *static_cast<const HitData*>(data);
    out.pdf = std::min(dirNew.z, 1.0) * kInvPi;
    out.pdfReverse = std::min(given.z, 1.0) * kInvPi;
    std::copy(d.reflectance, d.reflectance + 8, out.weight);
    std::copy(d.reflectance, d.reflectance + 8, out.weightReverse);
}

void MaterialLambert::evaluateF(LobeValueF& out, const void* data, float3 dirNew, float3 given) const
{
    HV_DCHECK(isUnitDirection(dirNew) && isUnitDirection(given));
    if (!(dirNew.z > 0) || !(given.z > 0)) {
        out = LobeValueF();
        return;
    }
    const HitData& d = *static_cast<const HitData*>(data);
    out.pdf = float(std::min(double(dirNew.z), 1.0) * kInvPi);
    std::copy(d.reflectance, d.reflectance + 8, out.weight);
}

bool MaterialLambert::albedo(float out[8], const void* data, double3) const
{
    const HitData& d = *static_cast<const HitData*>(data);
    std::copy(d.reflectance, d.reflectance + 8, out);
    return true;
}

MaterialAperture::MaterialAperture()
{
    priority = kNoPriority;
    opensNoVolume = true;
    emitter = false;
    sides = {false, false, false};
}

MaterialBoolean::MaterialBoolean(const hv::didod_sdk::Node& n) : Material(n)
{
    opensNoVolume = true;
    shadowPassThrough = true;
    continueAfterDeclinedSetup = true;
    sides = {false, true, true};
}

bool MaterialBoolean::sample(LobeSample& out, const void*, double3 given, double2) const
{
    passThroughSample(out, given);
    return true;
}

MaterialShadow::MaterialShadow() : MaterialLambert(hv::didod_sdk::Node(), {1.0f, 1.0f, 1.0f}) { }

} // namespace hv::didod
