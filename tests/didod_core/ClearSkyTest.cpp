// The clear-sky simulation against closed forms, and the analytic sky's embedded table against the
// simulation it was fitted to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "didod/core/lights/ClearSkySimulation.h"
#include "didod/core/lights/HosekSky.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

// Looking up at a sun in the zenith, every scattering event lies on the one vertical: the light
// scattered once is E0 exp(-tau) (tau_R P_R(0) + w tau_A P_HG(0)), whatever the density profiles.
TEST(ClearSky, ZenithUnderAZenithSunHasTheClosedForm)
{
    const double g = ClearSkySimulation::kAerosolAsymmetry, w = ClearSkySimulation::kAerosolAlbedo;
    const double phaseR = 3.0 / (16 * hv::math::kPi) * 2,
                 phaseA = (1 + g) / (4 * hv::math::kPi * (1 - g) * (1 - g));
    for (double turbidity : {1.0, 3.0, 10.0}) {
        ClearSkySimulation sky(turbidity, 0.0, hv::math::kPi / 2);
        double out[ClearSkySimulation::kWavelengths];
        sky.radiance({0, 0, 1}, out);
        for (int i = 0; i < ClearSkySimulation::kWavelengths; ++i) {
            double nm = ClearSkySimulation::kFirstNm + ClearSkySimulation::kStepNm * i;
            double tR = ClearSkySimulation::rayleighDepth(nm),
                   tA = ClearSkySimulation::aerosolDepth(nm, turbidity);
            double want = ClearSkySimulation::solarIrradiance(nm) * std::exp(-(tR + tA))
                * (tR * phaseR + w * tA * phaseA);
            EXPECT_NEAR(out[i], want, 5e-3 * want) << "turbidity " << turbidity << " at " << nm << " nm";
        }
    }
    // A white ground adds light; a sun below the horizon leaves only what the air scatters from
    // nothing: darkness.
    double dark[ClearSkySimulation::kWavelengths], black[ClearSkySimulation::kWavelengths],
        white[ClearSkySimulation::kWavelengths];
    ClearSkySimulation(3, 0, 0.5).radiance({0.3, 0.2, 0.93}, black);
    ClearSkySimulation(3, 1, 0.5).radiance({0.3, 0.2, 0.93}, white);
    ClearSkySimulation(3, 1, -0.3).radiance({0.3, 0.2, 0.93}, dark);
    for (int i = 0; i < ClearSkySimulation::kWavelengths; ++i) {
        EXPECT_GT(white[i], black[i]);
        EXPECT_EQ(dark[i], 0.0);
    }
}

namespace {

// Root-mean-square relative difference per band between the sky and the simulation over the upper
// hemisphere (away from the horizon's last degree).
std::vector<double> misfit(HosekSky const& sky, ClearSkySimulation const& sim)
{
    std::vector<double> sum(3, 0.0);
    int n = 0;
    for (int i = 0; i < 12; ++i) {
        double theta = (i + 0.5) / 12 * (hv::math::kPi / 2) * 0.98;
        for (int j = 0; j < 24; ++j) {
            double phi = (j + 0.5) * hv::math::kPi / 12;
            double3 v {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            float3 a = sky.radianceRgb(v), b = sim.radianceRgb(v);
            float const av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += std::pow((av[c] - bv[c]) / bv[c], 2);
            ++n;
        }
    }
    for (double& s : sum) s = std::sqrt(s / n);
    return sum;
}

} // namespace

// The table holds fits at integer turbidities and albedos 0 and 1 and Bezier curves over the
// elevation: between its elevation nodes the sky follows the simulation within the fit's error
// (about 5-10 % by day, up to 40 % with the sun within a few degrees of the horizon).
TEST(ClearSky, EmbeddedTableFollowsTheSimulation)
{
    struct Case {
        double turbidity, albedo, elevationDeg, tolerance;
    } const cases[] = {{3, 0, 40, 0.15}, {3, 1, 60, 0.15}, {7, 0, 25, 0.2}, {2, 0, 75, 0.15}, {5, 1, 8, 0.5},
        {3.5, 0.2, 50, 0.2}, {8.3, 0.7, 30, 0.3}, {1, 0, 15, 0.05}, {10, 1, 45, 0.25}, {2, 1, 88, 0.2},
        {9.5, 0, 65, 0.15}, {1.5, 1, 20, 0.25}};
    for (Case const& c : cases) {
        double e = c.elevationDeg * hv::math::kPi / 180;
        HosekSky sky;
        sky.configure({std::cos(e), 0, std::sin(e)}, c.turbidity, c.albedo);
        ClearSkySimulation sim(c.turbidity, c.albedo, e);
        std::vector<double> m = misfit(sky, sim);
        std::printf("turbidity %g albedo %g elevation %g: rms %.4f %.4f %.4f\n", c.turbidity, c.albedo,
            c.elevationDeg, m[0], m[1], m[2]);
        for (int b = 0; b < 3; ++b)
            EXPECT_LT(m[size_t(b)], c.tolerance) << "turbidity " << c.turbidity << " albedo " << c.albedo
                                                 << " elevation " << c.elevationDeg << " band " << b;
    }
}

TEST(ClearSky, ADatasetOfTheWrongFormIsRefusedAndTheTableStays)
{
    HosekSky sky;
    sky.configure({0.6, 0, 0.8}, 3, 0.2);
    const float3 before = sky.radianceRgb({0, 0.6, 0.8});
    EXPECT_FALSE(sky.setDataset(std::vector<double>(10, 1.0)));
    std::vector<double> bad(HosekSky::kDatasetSize, 0.0);
    bad[7] = std::nan("");
    EXPECT_FALSE(sky.setDataset(bad));
    const float3 after = sky.radianceRgb({0, 0.6, 0.8});
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    EXPECT_EQ(before.z, after.z);
    EXPECT_GT(after.z, after.x); // a blue sky
}
