#include "didod/core/lights/ClearSkySimulation.h"

#include <algorithm>
#include <cmath>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/spectral/ColorMatching.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

constexpr int kViewSteps = 128, kSunSteps = 64;

double nmAt(int i) { return ClearSkySimulation::kFirstNm + ClearSkySimulation::kStepNm * i; }

// Distance from a point at radius r along a direction with cosine mu to the radial vertical to a
// sphere of radius R, or -1 when the ray misses it.
double sphereExit(double r, double mu, double R)
{
    double disc = r * r * (mu * mu - 1) + R * R;
    if (disc < 0) return -1;
    return -r * mu + std::sqrt(disc);
}

// Column densities (m of sea-level air and aerosols) from a point at radius r towards a direction
// with cosine mu to the top of the atmosphere; false when the ground is in the way.
bool columnToTop(double r, double mu, double& air, double& aerosol)
{
    const double Rg = ClearSkySimulation::kEarthRadius;
    const double Rt = Rg + ClearSkySimulation::kAtmosphereHeight;
    if (mu < 0) {
        double disc = r * r * (mu * mu - 1) + Rg * Rg;
        if (disc >= 0 && -r * mu - std::sqrt(disc) > 0) return false;
    }
    const double L = sphereExit(r, mu, Rt);
    air = aerosol = 0;
    // Denser samples near the start, where the air is densest along rising rays.
    for (int i = 0; i < kSunSteps; ++i) {
        double a = double(i) / kSunSteps, b = double(i + 1) / kSunSteps;
        double t0 = L * a * a, t1 = L * b * b, t = 0.5 * (t0 + t1), dt = t1 - t0;
        double h = std::sqrt(r * r + t * t + 2 * r * t * mu) - Rg;
        air += std::exp(-h / ClearSkySimulation::kRayleighScaleHeight) * dt;
        aerosol += std::exp(-h / ClearSkySimulation::kAerosolScaleHeight) * dt;
    }
    return true;
}

double planck(double nm, double kelvin)
{
    const double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
    double l = nm * 1e-9;
    return 2 * h * c * c / (l * l * l * l * l) / std::expm1(h * c / (l * k * kelvin)) * 1e-9;
}

} // namespace

double ClearSkySimulation::rayleighDepth(double nm)
{
    double um = nm * 1e-3, l2 = 1.0 / (um * um);
    return 0.008569 * l2 * l2 * (1 + 0.0113 * l2 + 0.00013 * l2 * l2);
}

double ClearSkySimulation::aerosolDepth(double nm, double t)
{
    double beta = std::max(0.04608 * t - 0.04586, 0.0);
    return beta * std::pow(nm * 1e-3, -1.3);
}

double ClearSkySimulation::solarIrradiance(double nm)
{
    double omega = 2 * hv::math::kPi * (1 - std::cos(0.5 * EmitterDirectional::kSunAngularSize));
    return planck(nm, 5778) * omega;
}

ClearSkySimulation::ClearSkySimulation(double t, double a, double elevation)
    : turbidity(std::clamp(t, 1.0, 10.0)),
      albedo(std::clamp(a, 0.0, 1.0)),
      sunDir {std::cos(elevation), 0, std::sin(elevation)}
{
    for (int i = 0; i < kWavelengths; ++i) {
        tauR[i] = rayleighDepth(nmAt(i));
        tauA[i] = aerosolDepth(nmAt(i), turbidity);
        solar[i] = solarIrradiance(nmAt(i));
    }
    // The ground: Lambertian under the direct sun.
    double air = 0, aer = 0;
    const bool lit = columnToTop(kEarthRadius + 1, sunDir.z, air, aer);
    for (int i = 0; i < kWavelengths; ++i) {
        double tr = lit
            ? std::exp(-(tauR[i] * air / kRayleighScaleHeight + tauA[i] * aer / kAerosolScaleHeight))
            : 0;
        groundRadiance[i] = albedo / hv::math::kPi * solar[i] * tr * std::max(sunDir.z, 0.0);
    }
}

void ClearSkySimulation::radiance(double3 v, double out[kWavelengths]) const
{
    std::fill(out, out + kWavelengths, 0.0);
    const double r0 = kEarthRadius + 1, Rt = kEarthRadius + kAtmosphereHeight;
    const double mu = std::max(v.z, 0.0);
    const double L = sphereExit(r0, mu, Rt);
    const double cosScatter = v.x * sunDir.x + v.y * sunDir.y + v.z * sunDir.z;
    const double phaseR = 3.0 / (16 * hv::math::kPi) * (1 + cosScatter * cosScatter);
    const double g = kAerosolAsymmetry;
    const double phaseA = (1 - g * g) / (4 * hv::math::kPi * std::pow(1 + g * g - 2 * g * cosScatter, 1.5));
    double airView = 0, aerView = 0; // columns from the observer
    for (int s = 0; s < kViewSteps; ++s) {
        double a = double(s) / kViewSteps, b = double(s + 1) / kViewSteps;
        double t0 = L * a * a, t1 = L * b * b, t = 0.5 * (t0 + t1), dt = t1 - t0;
        const double3 x {t * v.x, t * v.y, r0 + t * v.z};
        double r = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
        double h = r - kEarthRadius;
        double rhoR = std::exp(-h / kRayleighScaleHeight), rhoA = std::exp(-h / kAerosolScaleHeight);
        // Columns up to the middle of this step.
        double airMid = airView + 0.5 * rhoR * dt, aerMid = aerView + 0.5 * rhoA * dt;
        airView += rhoR * dt;
        aerView += rhoA * dt;
        double muSun = (x.x * sunDir.x + x.y * sunDir.y + x.z * sunDir.z) / r;
        double airSun = 0, aerSun = 0;
        const bool lit = columnToTop(r, muSun, airSun, aerSun);
        // Ground light from below: the ground's radiance over the lower hemisphere, attenuated along
        // the vertical, scattered with the mean phase 1 / (4 pi) over 2 pi sr.
        const double airDown = kRayleighScaleHeight * (1 - rhoR), aerDown = kAerosolScaleHeight * (1 - rhoA);
        for (int i = 0; i < kWavelengths; ++i) {
            double bR = tauR[i] / kRayleighScaleHeight * rhoR;
            double bA = tauA[i] / kAerosolScaleHeight * rhoA;
            double toEye = std::exp(
                -(tauR[i] * airMid / kRayleighScaleHeight + tauA[i] * aerMid / kAerosolScaleHeight));
            double source = 0;
            if (lit) {
                double toSun = std::exp(
                    -(tauR[i] * airSun / kRayleighScaleHeight + tauA[i] * aerSun / kAerosolScaleHeight));
                source += solar[i] * toSun * (bR * phaseR + kAerosolAlbedo * bA * phaseA);
            }
            if (albedo > 0) {
                double down = std::exp(
                    -(tauR[i] * airDown / kRayleighScaleHeight + tauA[i] * aerDown / kAerosolScaleHeight));
                source += groundRadiance[i] * down * 0.5 * (bR + kAerosolAlbedo * bA);
            }
            out[i] += toEye * source * dt;
        }
    }
}

float3 ClearSkySimulation::radianceRgb(double3 v) const
{
    double spectrum[kWavelengths];
    radiance(v, spectrum);
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < kWavelengths; ++i) {
        float nm = float(nmAt(i));
        X += spectrum[i] * colorMatchX(nm) * kStepNm;
        Y += spectrum[i] * colorMatchY(nm) * kStepNm;
        Z += spectrum[i] * colorMatchZ(nm) * kStepNm;
    }
    return xyzToLinearSrgb({float(X), float(Y), float(Z)});
}

} // namespace hv::didod
