#pragma once
// A spectral simulation of the clear daytime sky seen from the ground: sunlight scattered once by air
// molecules (Rayleigh) and by aerosols (Henyey-Greenstein) in a spherical atmosphere, plus the light
// the ground reflects and the air scatters once more. Multiple scattering and ozone are left out.
// The analytic sky's embedded table is fitted to it (lights/tools/generate_sky_table.cpp).
#include "didod/core/base/Types.h"

namespace hv::didod {

class ClearSkySimulation {
public:
    static constexpr int kWavelengths = 41; // 380 to 780 nm in steps of 10
    static constexpr double kFirstNm = 380, kStepNm = 10;
    static constexpr double kEarthRadius = 6371e3, kAtmosphereHeight = 100e3; // m
    static constexpr double kRayleighScaleHeight = 8000, kAerosolScaleHeight = 1200;
    static constexpr double kAerosolAlbedo = 0.95, kAerosolAsymmetry = 0.75;

    // Turbidity 1 to 10 (aerosols by the Angstrom law), ground albedo 0 to 1, sun elevation in radians.
    ClearSkySimulation(double turbidity, double groundAlbedo, double sunElevation);

    // Vertical optical depths at sea level of air and aerosols at a wavelength (nm).
    static double rayleighDepth(double nm);
    static double aerosolDepth(double nm, double turbidity);
    // The sun's spectral irradiance above the atmosphere (5778 K, W m^-2 nm^-1).
    static double solarIrradiance(double nm);

    // Spectral radiance (W m^-2 sr^-1 nm^-1) at the kWavelengths wavelengths towards a unit direction
    // (z up) above the horizon; the sun lies in the x-z plane towards +x.
    void radiance(double3 view, double out[kWavelengths]) const;
    // The same as linear sRGB of unit-luminance scale (Y = luminance / 683).
    float3 radianceRgb(double3 view) const;

    double3 sun() const { return sunDir; }

private:
    double turbidity, albedo;
    double3 sunDir;
    double tauR[kWavelengths], tauA[kWavelengths], solar[kWavelengths];
    double groundRadiance[kWavelengths]; // the ground's reflected radiance
};

} // namespace hv::didod
