#include "didod/core/lights/EmitterArea.h"

#include <algorithm>
#include <cmath>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {
constexpr double kDeg = hv::math::kPi / 180.0;

double finiteOr(double v, double def) { return std::isfinite(v) ? v : def; }

// A unit vector about z with the given cosine and azimuth.
double3 aboutZ(double cosT, double phi)
{
    double sinT = std::sqrt(std::max(0.0, 1.0 - cosT * cosT));
    return {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
}
} // namespace

double intensityFromAmount(double amount, EmissionUnit unit, double integral)
{
    switch (unit) {
    case EmissionUnit::Candela:
        return amount / kLumensPerWatt;
    case EmissionUnit::Watt:
        return integral > 0 ? amount / integral : 0;
    default:
        return integral > 0 ? amount / kLumensPerWatt / integral : 0; // lumen and the others
    }
}

EmitterArea::EmitterArea(const hv::didod_sdk::Node& n)
{
    sides = {true, false, false};
    emissionAboutNormal = true;
    EmitterArea::readParams(n);
}

bool EmitterArea::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    readEmitterInputs(n);
    unit = EmissionUnit::Lumen;
    amount = 1;
    spread = 180;
    if (!n.isNullHandle()) {
        if (!optionalInput(n, "energy").isNullHandle())
            amount = std::max(finiteOr(optionalInput(n, "energy").asReal(true, nullptr), 0), 0.0);
        double factor = 1;
        if (!optionalInput(n, "unit").isNullHandle())
            parseEmissionUnit(optionalInput(n, "unit").asString(true, nullptr), unit, &factor);
        amount *= factor;
        if (!optionalInput(n, "spread").isNullHandle())
            spread = finiteOr(optionalInput(n, "spread").asReal(true, nullptr), 180);
    }
    spread = std::clamp(spread, 0.01, 180.0);
    cosSpread = spread >= 180 ? 0.0 : std::cos(0.5 * spread * kDeg);
    normalisedEmission = unit == EmissionUnit::Source;
    updateScale();
    return true;
}

void EmitterArea::setEmittingArea(double a)
{
    area = a > 1e-24 && std::isfinite(a) ? a : 1.0;
    updateScale();
}

void EmitterArea::updateScale()
{
    double omega = projectedSolidAngle();
    switch (unit) {
    case EmissionUnit::Watt:
        scale = amount / (area * omega);
        break;
    case EmissionUnit::Lumen:
        scale = amount / kLumensPerWatt / (area * omega);
        break;
    case EmissionUnit::Lux:
        scale = amount / kLumensPerWatt / omega;
        break;
    case EmissionUnit::Nit:
    case EmissionUnit::Candela:
        scale = amount / kLumensPerWatt;
        break;
    case EmissionUnit::Source:
        scale = amount;
        break;
    }
}

double EmitterArea::importanceAt(double3 dir) const { return dir.z > cosSpread ? 1.0 : 0.0; }

double EmitterArea::emissionPdf(double3 dir) const
{
    return dir.z > cosSpread ? dir.z / projectedSolidAngle() : 0.0;
}

float EmitterArea::emissionRoughness() const { return float(std::min(1.0 - spread / 180.0, 0.994)); }

bool EmitterArea::sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const
{
    // Cosine-weighted inside the cone: sin^2 theta uniform in [0, sin^2 spread/2].
    double sin2 = u.x * (1.0 - cosSpread * cosSpread);
    out.direction = aboutZ(std::sqrt(std::max(0.0, 1.0 - sin2)), 2 * hv::math::kPi * u.y);
    out.origin = {0, 0, 0};
    out.pdf = emissionPdf(out.direction);
    emittedRadiance(out.values, out.direction, set);
    return out.pdf > 0;
}

Emitter::LightSampleAnswer EmitterArea::prepareLightSample(
    LightCandidate& c, const Instance* instance, float3 position) const
{
    c.valid = false;
    if (cosSpread <= 0 || !instance || !instance->intersector) return LightSampleAnswer::contributes;
    // Behind the emitting side, or where no cone reaches, nothing arrives.
    if (!instance->intersector->facesPoint(*instance, position)) return LightSampleAnswer::rejected;
    Footprint f;
    if (!instance->intersector->footprintTest(f, *instance, position, float(cosSpread)))
        return LightSampleAnswer::rejected;
    if (!f.valid) return LightSampleAnswer::contributes;
    packFootprint(c, f);
    return LightSampleAnswer::withDatum;
}

bool EmitterArea::sampleFrom(EmitterSample& out, const Instance& instance, const LightCandidate* c,
    bool reflects, bool transmits, float u0, float2 u1, double distance) const
{
    if (!instance.intersector) return false;
    Footprint f;
    bool held = c && unpackFootprint(*c, f);
    return instance.intersector->samplePointFrom(
        out, instance, held ? &f : nullptr, reflects, transmits, u0, u1, distance);
}

double EmitterArea::pdfFrom(const Instance& instance, const LightCandidate* c, uint32_t element) const
{
    if (!instance.intersector) return 0;
    Footprint f;
    bool held = c && unpackFootprint(*c, f);
    return instance.intersector->pdfFrom(instance, held ? &f : nullptr, element);
}

bool EmitterArea::sampleLightRay(
    LightRay& out, const Instance& instance, float u0, float2 u1, double2 u2, const WavelengthSet* set) const
{
    out = LightRay();
    EmitterSample point;
    if (!instance.intersector || !instance.intersector->samplePoint(point, instance, u0, u1)
        || !(point.pdf > 0))
        return false;
    EmissionSample e;
    if (!sampleEmission(e, u2, set)) return false;
    // The local direction about the point's normal (a branch-free orthonormal frame).
    double3 n {point.normal.x, point.normal.y, point.normal.z};
    double sign = std::copysign(1.0, n.z), a = -1.0 / (sign + n.z), b = n.x * n.y * a;
    double3 t {1 + sign * n.x * n.x * a, sign * b, -sign * n.x}, bt {b, sign + n.y * n.y * a, -n.y};
    const double3& d = e.direction;
    out.direction = {t.x * d.x + bt.x * d.y + n.x * d.z, t.y * d.x + bt.y * d.y + n.y * d.z,
        t.z * d.x + bt.z * d.y + n.z * d.z};
    out.origin = point.position;
    out.normal = point.normal;
    out.element = point.element;
    out.areaPdf = point.pdf;
    out.directionPdf = e.pdf;
    std::copy(e.values, e.values + 8, out.values);
    return true;
}

EmitterPoint::EmitterPoint(const hv::didod_sdk::Node& n)
{
    emissionAboutNormal = true;
    EmitterPoint::readParams(n);
}

bool EmitterPoint::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    readEmitterInputs(n);
    EmissionUnit unit;
    double amount = n.isNullHandle() ? 1.0 : lightNodeAmount(n, unit, EmissionUnit::Lumen);
    if (n.isNullHandle()) unit = EmissionUnit::Lumen;
    scale = intensityFromAmount(amount, unit, 4 * hv::math::kPi);
    return true;
}

bool EmitterPoint::sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const
{
    out.direction = aboutZ(1.0 - 2.0 * u.x, 2 * hv::math::kPi * u.y);
    out.origin = {0, 0, 0};
    out.pdf = emissionPdf(out.direction);
    emittedRadiance(out.values, out.direction, set);
    return true;
}

EmitterCone::EmitterCone(const hv::didod_sdk::Node& n)
{
    emissionAboutNormal = true;
    EmitterCone::readParams(n);
}

void EmitterCone::setCone(double coneAngle, double softness)
{
    double outer = 0.5 * std::clamp(finiteOr(coneAngle, 60), 0.01, 360.0) * kDeg;
    outer = std::min(outer, hv::math::kPi);
    double inner = std::max(outer - std::clamp(finiteOr(softness, 0), 0.0, 360.0) * kDeg, 0.0);
    cosOuter = std::cos(outer);
    cosInner = std::cos(inner);
}

bool EmitterCone::readParams(const hv::didod_sdk::Node& n)
{
    Material::readParams(n);
    readEmitterInputs(n);
    EmissionUnit unit = EmissionUnit::Lumen;
    double amount = n.isNullHandle() ? 1.0 : lightNodeAmount(n, unit, EmissionUnit::Lumen);
    double cone = 60, soft = 0;
    if (!n.isNullHandle()) {
        if (!optionalInput(n, "coneAngle").isNullHandle())
            cone = optionalInput(n, "coneAngle").asReal(true, nullptr);
        if (!optionalInput(n, "softness").isNullHandle())
            soft = optionalInput(n, "softness").asReal(true, nullptr);
    }
    setCone(cone, soft);
    scale = intensityFromAmount(amount, unit, profileIntegral());
    return true;
}

double EmitterCone::profileIntegral() const
{
    return 2 * hv::math::kPi * ((1.0 - cosInner) + 0.5 * (cosInner - cosOuter));
}

double EmitterCone::importanceAt(double3 dir) const
{
    if (!(dir.z > cosOuter)) return 0;
    if (dir.z >= cosInner) return 1;
    return (dir.z - cosOuter) / (cosInner - cosOuter);
}

void EmitterCone::evalEmission(float out[8], const void* data, double3 dir) const
{
    double f = importanceAt(dir) * scale;
    if (shapeArea > 0) f = dir.z > 0 ? f / (shapeArea * dir.z) : 0.0;
    scaledValues(out, static_cast<const HitData*>(data)->values, float(f));
}

void EmitterCone::setShapeArea(double area) { shapeArea = area > 0 && std::isfinite(area) ? area : 0.0; }

double EmitterCone::emissionPdf(double3 dir) const
{
    double w = profileIntegral();
    return w > 0 ? importanceAt(dir) / w : 0;
}

bool EmitterCone::sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const
{
    // The profile's mass inside the inner cone, then the linear edge (density in the cosine
    // rising from cosOuter to cosInner).
    double inner = 2 * hv::math::kPi * (1.0 - cosInner) / profileIntegral();
    double c;
    if (u.x < inner) {
        c = 1.0 - (u.x / inner) * (1.0 - cosInner);
    } else {
        double v = (u.x - inner) / std::max(1.0 - inner, 1e-300);
        c = cosOuter + (cosInner - cosOuter) * std::sqrt(std::min(v, 1.0));
    }
    out.direction = aboutZ(c, 2 * hv::math::kPi * u.y);
    out.origin = {0, 0, 0};
    out.pdf = emissionPdf(out.direction);
    emittedRadiance(out.values, out.direction, set);
    return out.pdf > 0;
}

} // namespace hv::didod
