// The adaptive phase through the main loop: convergence with one stop request, the final progress
// values, and the false-colour pictures chosen by "displayImage" and "falseColor".
#include <gtest/gtest.h>

#include "didod/core/base/Clock.h"
#include "didod/core/color/ColorGradient.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;

TEST(ZiziroFalseColour, AdaptivePhaseConvergesOnceAndShowsThePicturesOfTheDisplayMode)
{
    runWithWatchdog(240, [] {
        struct Row {
            char const* mode;
            std::vector<std::string> pictures; // of one false-colour step
        } const rows[] = {{"all", {"level", "samples", "gini"}}, {"samples", {"samples"}}, {"guilty", {}},
            {"relaxing", {}}, {"render", {}}};
        for (Row const& row : rows) {
            Engine e;
            e.beauty[String("samplesLimit")].set(1.0); // 1000 samples per pixel: convergence comes first
            e.settings[String("displayImage")].set(String(row.mode));
            e.settings[String("falseColor")].set(String("turbo"));
            ZiziroCpuDummy& a = e.create();
            // Every cycle lasts 0.3 s on the test clock, so each adaptive update may show its pictures.
            job().onCycle = [](int) { hv::didod::advanceTestClock(300'000'000); };
            e.start();
            ASSERT_TRUE(e.wait());
            EXPECT_EQ(a.solver->phaseTracker.phase, Phase::PRODUCTION_ADAPTATIVE) << row.mode;
            EXPECT_EQ(e.recorder.count("stop"), 1) << row.mode;
            std::vector<float> const p = e.recorder.progressValues();
            ASSERT_GE(p.size(), 2u);
            EXPECT_EQ(p[p.size() - 2], 2.0f);
            EXPECT_EQ(p.back(), 1.0f);
            std::vector<std::string> falseColour;
            for (std::string const& name : e.recorder.images())
                if (name != "beauty") falseColour.push_back(name);
            if (row.pictures.empty()) {
                EXPECT_TRUE(falseColour.empty()) << row.mode;
                continue;
            }
            ASSERT_FALSE(falseColour.empty()) << row.mode;
            ASSERT_EQ(falseColour.size() % row.pictures.size(), 0u) << row.mode;
            for (size_t i = 0; i < falseColour.size(); ++i)
                EXPECT_EQ(falseColour[i], row.pictures[i % row.pictures.size()]) << row.mode << " " << i;
        }
    });
}

TEST(ZiziroFalseColour, PalettesByExactNameAndAGreyRampOtherwise)
{
    hv::didod::ColorGradient const& turbo = falseColorPalette(String("turbo"));
    EXPECT_EQ(&turbo, hv::didod::builtinGradient("turbo"));
    ASSERT_EQ(turbo.colors.size, 256u);
    for (uint32_t i = 1; i < 10; ++i) {
        EXPECT_EQ(turbo.colors[i].x, turbo.colors[10].x) << i;
        EXPECT_EQ(turbo.colors[i].z, turbo.colors[10].z) << i;
    }
    hv::didod::ColorGradient const& viridis = falseColorPalette(String("viridis"));
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    EXPECT_NEAR(viridis.colors[0].x, linear(0.267004), 1e-6);
    EXPECT_NEAR(viridis.colors[0].y, linear(0.004874), 1e-6);
    EXPECT_NEAR(viridis.colors[0].z, linear(0.329415), 1e-6);
    for (char const* other : {"Turbo", "MAGMA", "", "rainbow"}) {
        hv::didod::ColorGradient const& g = falseColorPalette(String(other));
        ASSERT_EQ(g.colors.size, 256u) << other;
        EXPECT_EQ(g.colors[0].x, 0.0f) << other;
        EXPECT_EQ(g.colors[255].y, 1.0f) << other;
        EXPECT_EQ(g.colors[128].x, g.colors[128].z) << other;
    }
}
