// The picture's mean colour at low sample counts: a white Lambert sphere under a uniform white sky
// (a furnace: every pixel shows the sky) must average to the converged colour at every sample count,
// within the standard error of the frame mean. The converged colour is computed here from the
// wavelength table: the sky's white spectrum integrated over every wavelength set, seen as the sensor
// illuminance L pi / (4 N^2).

#include <cmath>

#include <gtest/gtest.h>

#include "didod/core/lights/Emitter.h"
#include "didod/core/solvers/ziziro/PrimaryWarp.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/ZiziroRenderRig.h"
#include "hv_core/math/Constants.h"

using hv::didod::SpectralConversion;
using hv::didod::ziziro::cpu::wavelengthSet;
using renderrig::Rig;

namespace {

// The XYZ of white sky light averaged over all wavelength sets, as sensor illuminance.
hv::didod::double3 convergedXyz(Rig const& rig)
{
    hv::didod::double3 sum {0.0, 0.0, 0.0};
    auto const& sets = rig.solver->spectralSamples;
    for (uint64_t j = 0; j < sets.size; ++j) {
        auto const& w = sets.data[j];
        float values[8] = {};
        hv::didod::illuminantValues(values, {1.0f, 1.0f, 1.0f}, &w, 1.0);
        for (int k = 0; k < 8; ++k) {
            sum.x += double(w.colorMatchingX[k]) * values[k];
            sum.y += double(w.colorMatchingY[k]) * values[k];
            sum.z += double(w.colorMatchingZ[k]) * values[k];
        }
    }
    double const n = rig.solver->renderCamera->fStop();
    double const f = 683.0 * hv::math::kPi / (4.0 * n * n) / double(sets.size);
    return {sum.x * f, sum.y * f, sum.z * f};
}

} // namespace

TEST(ZiziroColourMean, AWhiteFurnaceAveragesToTheConvergedColourAtLowSampleCounts)
{
    runWithWatchdog(240, [] {
        Rig rig(64, 64, 1.0);
        rig.shape("sphere", "ball", {0.0f, 0.0f, 150.0f})[hv::String("radius")].set(60.0);
        ASSERT_TRUE(rig.prepare(2, 1.0, 16));
        hv::didod::double3 const expected = convergedXyz(rig);
        ASSERT_GT(expected.y, 0.0);
        uint32_t const pixels = rig.width * rig.height;
        for (uint32_t samples : {16u, 32u, 64u}) {
            SCOPED_TRACE(samples);
            rig.clear();
            rig.solver->pixelSource.target = samples;
            rig.render();
            double sum[3] = {}, sum2[3] = {};
            for (uint32_t i = 0; i < pixels; ++i) {
                ASSERT_EQ(rig.numSamples.data[i], samples);
                hv::didod::float3 const c = rig.solver->accumulation.data[i];
                double const v[3] = {double(c.x) / samples, double(c.y) / samples, double(c.z) / samples};
                for (int k = 0; k < 3; ++k) sum[k] += v[k], sum2[k] += v[k] * v[k];
            }
            double const want[3] = {expected.x, expected.y, expected.z};
            for (int k = 0; k < 3; ++k) {
                double const mean = sum[k] / pixels;
                double const var = std::max(0.0, (sum2[k] - sum[k] * mean) / (pixels - 1));
                double const se = std::sqrt(var / pixels);
                // Four standard errors, and the white sphere's reflectance rounding (1e-4).
                EXPECT_NEAR(mean, want[k], 4.0 * se + 2e-4 * want[k]) << "channel " << k << ", se " << se;
            }
        }
    });
}

// Neighbouring pixels start from different wavelength sets, every eight samples take the next set,
// and a pixel's sets cover the table evenly.
TEST(ZiziroColourMean, PixelsDrawTheirOwnWavelengthSets)
{
    uint32_t const count = SpectralConversion::VectorizedData::kRecordCount;
    uint32_t same = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint32_t const s = wavelengthSet(x, y, 0, count);
            ASSERT_LT(s, count);
            if (x > 0 && s == wavelengthSet(x - 1, y, 0, count)) ++same;
            EXPECT_EQ(wavelengthSet(x, y, 7, count), s);
            EXPECT_EQ(wavelengthSet(x, y, 8, count), (s + 1) % count);
        }
    EXPECT_LE(same, 2u);
    // 8 x count samples of one pixel visit every set eight times.
    std::vector<uint32_t> visits(count, 0);
    for (uint32_t n = 0; n < 8 * count; ++n) ++visits[wavelengthSet(5, 9, n, count)];
    for (uint32_t v : visits) ASSERT_EQ(v, 8u);
}
