#include "didod/core/lights/EmitterDirectional.h"

#include <algorithm>
#include <cmath>

#include "didod/core/spectral/ColorMatching.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {
constexpr double kDeg = hv::math::kPi / 180.0;

// Planck's spectral radiance (W sr^-1 m^-2 nm^-1) at a wavelength in nm.
double planck(double nm, double kelvin)
{
    const double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
    double l = nm * 1e-9;
    return 2 * h * c * c / (l * l * l * l * l) / std::expm1(h * c / (l * k * kelvin)) * 1e-9;
}

// Rayleigh and aerosol optical depths at a wavelength in nm (sea level, aerosol depth 0.1 at
// 550 nm, Angstrom exponent 1.3).
double opticalDepth(double nm)
{
    double um = nm * 1e-3, l2 = 1.0 / (um * um);
    double rayleigh = 0.008569 * l2 * l2 * (1 + 0.0113 * l2 + 0.00013 * l2 * l2);
    double aerosol = 0.1 * std::pow(um / 0.55, -1.3);
    return rayleigh + aerosol;
}
} // namespace

void sunLight(double elevation, float3& rgb, double& lux)
{
    rgb = {1, 1, 1};
    lux = 0;
    double hDeg = elevation / kDeg;
    if (!(hDeg > -0.5)) return; // below the horizon (half a disk allowed for refraction)
    // Air mass of a spherical atmosphere (Kasten and Young).
    double mass = 1.0
        / (std::sin(std::max(elevation, 0.0)) + 0.50572 * std::pow(std::max(hDeg, 0.0) + 6.07995, -1.6364));
    double omega = 2 * hv::math::kPi * (1 - std::cos(0.5 * EmitterDirectional::kSunAngularSize));
    double X = 0, Y = 0, Z = 0;
    for (double nm = 360; nm <= 830; nm += 1) {
        double e = planck(nm, 5778) * std::exp(-mass * opticalDepth(nm)) * omega;
        X += e * colorMatchX(float(nm));
        Y += e * colorMatchY(float(nm));
        Z += e * colorMatchZ(float(nm));
    }
    if (!(Y > 0)) return;
    lux = kLumensPerWatt * Y;
    // XYZ to linear Rec. 709, normalised to unit luminance.
    double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
    EmissionColor c;
    c.set({float(std::max(r, 0.0)), float(std::max(g, 0.0)), float(std::max(b, 0.0))});
    rgb = c.rgb;
}

bool sunDirectionOf(const hv::didod_sdk::Node& n, double3& out)
{
    out = {0, 0, 1};
    if (n.isNullHandle()) return false;
    double d[3];
    hv::didod_sdk::Output x = optionalOutput(n, "outXform");
    if (!x.isNullHandle()) {
        hv::math::Mat3d m = x.asMat3(nullptr);
        d[0] = m(2, 0), d[1] = m(2, 1), d[2] = m(2, 2);
    } else {
        hv::didod_sdk::Output o = optionalOutput(n, "outDir");
        if (o.isNullHandle()) return false;
        hv::math::Vec3d v = o.asVec3(nullptr);
        d[0] = v[0], d[1] = v[1], d[2] = v[2];
    }
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0) || !std::isfinite(len)) return false;
    // The third row is the way the sunlight travels (the sun disk sits at minus it): the sun
    // lies the other way.
    out = {-d[0] / len, -d[1] / len, -d[2] / len};
    return true;
}

EmitterDirectional::EmitterDirectional() { setAngularSize(1e-4 * kDeg); }

EmitterDirectional::EmitterDirectional(const hv::didod_sdk::Node& n) : EmitterDirectional() { readParams(n); }

void EmitterDirectional::setAngularSize(double radians)
{
    angle = std::isfinite(radians) ? std::clamp(radians, 1e-4 * kDeg, 120 * kDeg) : kSunAngularSize;
    cosHalf = std::cos(0.5 * angle);
}

void EmitterDirectional::setIrradiance(double e)
{
    double omega = hv::math::kPi * (1.0 - cosHalf * cosHalf);
    scale = omega > 0 && std::isfinite(e) ? std::max(e, 0.0) / omega : 0;
}

bool EmitterDirectional::readParams(const hv::didod_sdk::Node& n)
{
    sunNode = n;
    fixed = n.isTypeOf("solarContext");
    Material::readParams(n);
    if (n.isNullHandle()) {
        scale = 0;
        return true;
    }
    if (fixed) {
        setAngularSize(kSunAngularSize);
        double3 dir;
        sunDirectionOf(n, dir);
        double elevation = std::asin(std::clamp(dir.z, -1.0, 1.0));
        float3 rgb;
        double lux;
        sunLight(elevation, rgb, lux);
        color.rgb = rgb;
        EmissionUnit unit;
        double amount = lightNodeAmount(n, unit, EmissionUnit::Lux);
        setIrradiance(lux * amount / kLumensPerWatt);
        return true;
    }
    readEmitterInputs(n);
    double size
        = optionalInput(n, "size").isNullHandle() ? 1e-4 : optionalInput(n, "size").asReal(true, nullptr);
    setAngularSize(size * kDeg);
    EmissionUnit unit;
    double amount = lightNodeAmount(n, unit, EmissionUnit::Lux);
    setIrradiance(unit == EmissionUnit::Watt ? amount : amount / kLumensPerWatt);
    return true;
}

double EmitterDirectional::importanceAt(double3 dir) const { return dir.z >= cosHalf ? 1.0 : 0.0; }

double EmitterDirectional::emissionPdf(double3 dir) const
{
    return dir.z >= cosHalf ? 1.0 / (2 * hv::math::kPi * (1.0 - cosHalf)) : 0.0;
}

bool EmitterDirectional::sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const
{
    double c = 1.0 - u.x * (1.0 - cosHalf), s = std::sqrt(std::max(0.0, 1.0 - c * c));
    out.direction = {s * std::cos(2 * hv::math::kPi * u.y), s * std::sin(2 * hv::math::kPi * u.y), c};
    out.origin = {0, 0, 0};
    out.pdf = 1.0 / (2 * hv::math::kPi * (1.0 - cosHalf));
    emittedRadiance(out.values, out.direction, set);
    return true;
}

bool EmitterDirectional::emissionNumbers(double3 dir, double2& u) const
{
    const double l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (!(l > 0.0) || !std::isfinite(l)) return false;
    const double x = dir.x / l, y = dir.y / l, z = dir.z / l;
    if (z < cosHalf) return false;
    // 1 - z from the squared sine (no cancellation in narrow cones) over the spread sampleEmission
    // scales by.
    const double spread = 1.0 - cosHalf;
    const double drop = (x * x + y * y) / (1.0 + z);
    double phi = std::atan2(y, x) * (0.5 / hv::math::kPi);
    if (phi < 0.0) phi += 1.0;
    u.x = spread > 0.0 ? std::clamp(drop / spread, 0.0, 0.9999999999999999) : 0.0;
    u.y = std::clamp(phi, 0.0, 0.9999999999999999);
    return true;
}

} // namespace hv::didod
