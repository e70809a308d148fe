// The quick material's emitter units: every unit it offers reaches the hidden emitter unchanged,
// is one the emitter's own definition lists, and gives the emitter the power the unit names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "didod/core/lights/EmitterArea.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;
using hv::String;

namespace {

std::vector<std::string> enumValues(const hv::didod_sdk::Input& in)
{
    std::vector<std::string> values;
    for (unsigned long i = 0; i < in.enumItemCount(); ++i)
        values.emplace_back(in.enumItem(i).strValue().buf());
    return values;
}

TEST(QuickEmitterUnits, EveryUnitRoundTripsToTheEmitterWithItsPower)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("")));
    const std::vector<std::string> quick
        = enumValues(scene.findDef(String("quickMaterial")).input(String("emitterUnit")));
    const std::vector<std::string> emitter
        = enumValues(scene.findDef(String("emitter")).input(String("unit")));
    ASSERT_EQ(quick.size(), 9u);
    EXPECT_EQ(quick, emitter);

    // Radiometric power of an emitter of energy E and area A emitting into the hemisphere
    // (projected solid angle pi): flux units are the power, areal densities times A, brightness
    // units times A pi; photometric ones over 683 lm/W.
    const double E = 50, A = 2, lm = 683;
    struct Row {
        const char* unit;
        double power;
    };
    const std::vector<Row> rows = {{"lumen", E / lm}, {"lux", E * A / lm},
        {"candela", E / lm * A * hv::math::kPi}, {"luminance", E / lm * A * hv::math::kPi}, {"watts", E},
        {"exitance", E * A}, {"intensity", E * A * hv::math::kPi}, {"radiance", E * A * hv::math::kPi},
        {"source", E * A * hv::math::kPi}};
    ASSERT_EQ(rows.size(), quick.size());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.unit);
        EXPECT_NE(std::find(quick.begin(), quick.end(), r.unit), quick.end());
        const std::string name = std::string("q_") + r.unit;
        hv::didod_sdk::Node q = scene.createNode(String("quickMaterial"), String(name.c_str()), String());
        ASSERT_FALSE(q.isNullHandle());
        ASSERT_TRUE(q["type"].setString(String("emitter")));
        ASSERT_TRUE(q["emitterUnit"].setString(String(r.unit)));
        ASSERT_TRUE(q["emitterEnergy"].setReal(E));
        ASSERT_TRUE(q.nodePrep());
        hv::didod_sdk::Node e = scene.findNode(String((name + "_emitter").c_str()));
        ASSERT_FALSE(e.isNullHandle());
        EXPECT_EQ(std::string(e["unit"].asString(true, nullptr).buf()), r.unit);

        EmissionUnit unit = EmissionUnit::Lumen;
        EXPECT_TRUE(parseEmissionUnit(e["unit"].asString(true, nullptr), unit));
        EmitterArea area(e);
        area.setEmittingArea(A);
        EXPECT_NEAR(area.power(), r.power, 1e-9 * r.power);
        EXPECT_EQ(area.normalisedEmission, std::string(r.unit) == "source");
    }
}

TEST(QuickEmitterUnits, OlderSpellingsStillReadAndUnknownNamesChangeNothing)
{
    EmissionUnit unit = EmissionUnit::Source;
    double factor = 0;
    EXPECT_TRUE(parseEmissionUnit(String("Watt"), unit, &factor));
    EXPECT_EQ(unit, EmissionUnit::Watt);
    EXPECT_EQ(factor, 1.0);
    EXPECT_TRUE(parseEmissionUnit(String("nit"), unit, &factor));
    EXPECT_EQ(unit, EmissionUnit::Nit);
    EXPECT_TRUE(parseEmissionUnit(String("RADIANCE"), unit, &factor));
    EXPECT_EQ(unit, EmissionUnit::Nit);
    EXPECT_EQ(factor, kLumensPerWatt);
    factor = 7;
    EXPECT_FALSE(parseEmissionUnit(String("kilowatt"), unit, &factor));
    EXPECT_EQ(unit, EmissionUnit::Nit);
    EXPECT_EQ(factor, 7.0);
}

} // namespace
