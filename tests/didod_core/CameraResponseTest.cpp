// The embedded camera response curves and the tone mapper that uses them, against a
// double-precision interpolation of the tables done in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/color/ColorSpace.h"
#include "didod/core/tonemap/CameraResponseFunctions.h"

namespace {

using namespace hv::didod;

constexpr unsigned kN = kResponseSamples;

int modelIndex(const char* name)
{
    for (unsigned i = 0; i < kResponseModelCount; ++i)
        if (std::string(kResponseModelNames[i]) == name) return int(i);
    return -1;
}
const float* channel(int model, int c) { return responseCurveTables() + (1 + 3 * model + c) * kN; }

// Linear interpolation of the curve at v over the axis, found with a binary search of the std
// library; clamped to the end values.
double interpolate(const float* curve, double v)
{
    const float* axis = responseCurveTables();
    if (v <= axis[0]) return curve[0];
    if (v >= axis[kN - 1]) return curve[kN - 1];
    const unsigned hi = unsigned(std::upper_bound(axis, axis + kN, float(v)) - axis);
    const unsigned lo = hi - 1;
    const double f = (v - axis[lo]) / (double(axis[hi]) - axis[lo]);
    return (1 - f) * curve[lo] + f * curve[hi];
}

// The mapper's result for xyz computed from its fields in double precision.
float3 reference(const CameraResponseFunctions& crf, float3 xyz, int model)
{
    const float e = crf.exposure;
    const float3 lin = xyzToLinearSrgb({e * xyz.x, e * xyz.y, e * xyz.z});
    double v[3] = {std::max(0.0f, lin.x), std::max(0.0f, lin.y), std::max(0.0f, lin.z)};
    const double m = std::max({v[0], v[1], v[2]});
    double out[3];
    for (int c = 0; c < 3; ++c) {
        out[c] = interpolate(channel(model, c), m > 1 ? v[c] / m : v[c]);
        if (m > 1) out[c] *= 1 + (m - 1) * crf.burn;
    }
    return {float(out[0]), float(out[1]), float(out[2])};
}

void expectNear(float3 a, float3 b, float tol, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

} // namespace

TEST(CameraResponse, EveryCurveRisesFromZeroToOne)
{
    const float* t = responseCurveTables();
    ASSERT_NE(t, nullptr);
    for (unsigned i = 0; i < kN; ++i) ASSERT_EQ(t[i], float(i) / 1023.0f);
    std::set<std::string> names(kResponseModelNames, kResponseModelNames + kResponseModelCount);
    EXPECT_EQ(names.size(), 90u);
    for (unsigned m = 0; m < kResponseModelCount; ++m) {
        const std::string name = kResponseModelNames[m];
        for (int c = 0; c < 3; ++c) {
            const float* curve = channel(int(m), c);
            ASSERT_EQ(curve[0], 0.0f) << name;
            ASSERT_EQ(curve[kN - 1], 1.0f) << name;
            for (unsigned i = 1; i < kN; ++i) ASSERT_GE(curve[i], curve[i - 1]) << name << " " << i;
        }
        const bool same = std::equal(channel(int(m), 0), channel(int(m), 0) + kN, channel(int(m), 1))
            && std::equal(channel(int(m), 1), channel(int(m), 1) + kN, channel(int(m), 2));
        const bool mono = name.rfind("GAMMAPLUS", 0) == 0 || name.rfind("AGFAPAN", 0) == 0
            || name.rfind("AGFA_SCALA", 0) == 0 || name.rfind("EASTMAN", 0) == 0
            || name == "OPTURA981111_SLRR";
        EXPECT_EQ(same, mono) << name;
    }
    // The gamma models are I^(1/g).
    for (const auto& [name, g] :
        {std::pair {"GAMMAPLUS0_2", 0.2}, {"GAMMAPLUS1_0", 1.0}, {"GAMMAPLUS2_6", 2.6}}) {
        const float* curve = channel(modelIndex(name), 0);
        for (unsigned i = 0; i < kN; i += 31) EXPECT_NEAR(curve[i], std::pow(t[i], 1.0 / g), 1e-6) << name;
    }
}

TEST(CameraResponse, MapsThroughTheCurvesWithTheBurnAboveRange)
{
    CameraResponseFunctions crf;
    const int identity = modelIndex("GAMMAPLUS1_0");
    for (const float burn : {0.0f, 0.4f, 1.0f}) {
        ASSERT_TRUE(crf.setModel(hv::String("GAMMAPLUS1_0"), 1.0f, burn));
        const float3 inRange {0.2f, 0.5f, 0.9f};
        expectNear(xyzToLinearSrgb(crf.apply(linearSrgbToXyz(inRange))), inRange, 1e-4f, "identity in range");
        const float3 over {2.0f, 1.0f, 0.5f};
        const float k = 1 + burn;
        expectNear(
            xyzToLinearSrgb(crf.apply(linearSrgbToXyz(over))), {k, 0.5f * k, 0.25f * k}, 2e-4f, "over range");
        EXPECT_EQ(reference(crf, linearSrgbToXyz(over), identity).x, k);
    }
    const float* axis = responseCurveTables();
    const float3 cases[] = {
        {axis[300], axis[301], axis[700]}, // on samples
        {0.0f, 1e-5f, 0.5f},               // below the first interval
        {1.0f, 0.3f, 0.1f},                // at 1
        {3.0f, 0.2f, 1.5f},                // above: scaled, then burnt
        {-0.2f, 0.4f, 0.6f},               // negative: as 0
        {0.123f, 0.456f, 0.789f},
    };
    for (const char* model : {"KODACHROME_64CD", "PORTRA_160NCCD", "KAI0311CD", "AGFAPAN_APX_100CD"}) {
        for (const float burn : {0.0f, 0.75f}) {
            ASSERT_TRUE(crf.setModel(hv::String(model), 2.0f, burn));
            for (const float3 rgb : cases) {
                const float3 xyz = linearSrgbToXyz(rgb * 0.5f);
                expectNear(
                    xyzToLinearSrgb(crf.apply(xyz)), reference(crf, xyz, modelIndex(model)), 2e-4f, model);
            }
        }
    }
}

TEST(CameraResponse, FreshInstanceAndModelNames)
{
    CameraResponseFunctions crf;
    EXPECT_EQ(crf._modelName, "KODACHROME_64CD");
    EXPECT_EQ(crf.exposure, 100.0f);
    EXPECT_EQ(crf.burn, 1.0f);
    const int kodachrome = modelIndex("KODACHROME_64CD");
    EXPECT_EQ(crf._vIrradiancesG.data, channel(kodachrome, 1));
    EXPECT_EQ(crf._vIrradianceAxis.size, kN);
    const float3 xyz = linearSrgbToXyz({0.001f, 0.004f, 0.002f});
    expectNear(crf.apply(xyz), linearSrgbToXyz(reference(crf, xyz, kodachrome)), 2e-4f, "exposure 100");

    // The name is trimmed and upper-cased before the lookup.
    EXPECT_TRUE(crf.setModel(hv::String("  portra_800cd "), 1.0f, 1.0f));
    EXPECT_EQ(crf._modelName, "PORTRA_800CD");
    EXPECT_EQ(crf._vIrradiancesR.data, channel(modelIndex("PORTRA_800CD"), 0));

    // An unknown name: one error line; the curves and their name stay, exposure and burn change.
    LogCapture log;
    EXPECT_FALSE(crf.setModel(hv::String("NO_SUCH_FILM"), 3.0f, 0.25f));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("NO_SUCH_FILM"));
    EXPECT_EQ(crf._modelName, "PORTRA_800CD");
    EXPECT_EQ(crf._vIrradiancesR.data, channel(modelIndex("PORTRA_800CD"), 0));
    EXPECT_EQ(crf.exposure, 3.0f);
    EXPECT_EQ(crf.burn, 0.25f);
}
