// The core definitions of the spectral data kinds and the metal preset: temperature, spectrum,
// spd, complexIor and metal, with their inputs' defaults, limits and enums, labels, bases and flags.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/didod_nodes/KindDefinitionRows.h"

namespace {

using hv::String;
using hv::didod_sdk::AttrType;
using kinddefs::kNone;
using kinddefs::Row;

const std::vector<std::string> kSpdTypes
    = {"path", "data", "Arri_Compact125W_HMI_Spot", "Arri_D5_1_1200W_HMI_Spot",
        "Arri_Daylight_Compact_1200W_HMI_Spot", "Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Min",
        "Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Max", "Arri_M40_2500W_HMI_18Degrees_EVG_Min",
        "Arri_M40_2500W_HMI_18Degrees_EVG_Max", "Arri_M40_2500W_HMI_52Degrees_EVG_Min",
        "Arri_M40_2500W_HMI_52Degrees_EVG_Max", "Arri_LoCaster_3200K_100PC_Power",
        "Arri_LoCaster_3200K_50PC_Power", "Arri_LoCaster_6500K_100PC_Power", "Arri_LoCaster_6500K_50PC_Power",
        "Arri_L5_C_LED_3200K_100PC_Spot", "Arri_L5_C_LED_6500K_100PC_Spot", "Arri_L7_C_LED_3200K_100PC_Spot",
        "Arri_L7_C_LED_6500K_100PC_Spot", "Arri_650Plus_TU_L1_Spot", "Arri_1000Plus_TU_L1_Spot",
        "Arri_2000Plus_TU_L1_Spot", "Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_no_Eggcrate",
        "Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_Eggcrate", "Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_no_Eggcrate",
        "Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_Eggcrate", "Kobold_Dlf_575_HMI_Spot_EVG_Min",
        "Kobold_Dlf_575_HMI_Spot_EVG_Max", "Dedolight_Aspheric2_TU_L1_3200K_Spot",
        "Dedolight_Aspheric2_TU_L1_3400K_Spot", "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_no_Eggcrate",
        "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_Eggcrate",
        "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate",
        "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_Eggcrate"};

const std::vector<std::string> kIorTypes = {"path", "data", "aluminum", "brass", "copper", "gold", "iron",
    "lead", "mercury", "platinum", "silver", "titanium", "bk7", "baf10", "soda_lime_green", "soda_lime_clear",
    "soda_lime_grey", "soda_lime_bronze", "water", "acetone", "benzene", "cellulose", "nas21", "optorez1330",
    "pmma", "polycarbonate", "polystyrene", "pvp", "zeonexE48R", "diamond", "germanium", "ice", "quartz",
    "salt", "sapphire", "silicon", "acetylene", "diesel", "propane"};

TEST(SpectralKindDefinitions, InputsDefaultsLimitsAndEnums)
{
    using T = AttrType;
    const double n = kNone;
    const std::vector<Row> rows = {
        {"temperature", "value", T::Real, "6503", 1, 20000, 273, 10000, 1, 0, {}},
        {"temperature", "uvCoord", T::Vec2, nullptr, n, n, n, n, n, -1, {}},
        {"spectrum", "points", T::Buffer, nullptr, n, n, n, n, n, -1, {}},
        {"spectrum", "data", T::String, "", n, n, n, n, n, -1, {}},
        {"spd", "type", T::String, "Arri_Compact125W_HMI_Spot", n, n, n, n, n, -1, kSpdTypes},
        {"spd", "path", T::Node, nullptr, n, n, n, n, n, -1, {}},
        {"spd", "data", T::String, "", n, n, n, n, n, -1, {}},
        {"complexIor", "type", T::String, "gold", n, n, n, n, n, -1, kIorTypes},
        {"complexIor", "ignoreK", T::Bool, "false", n, n, n, n, n, -1, {}},
        {"complexIor", "ext", T::String, ".txt", n, n, n, n, n, -1, {".yml", ".ior", ".txt", "*"}},
        {"complexIor", "dir", T::String, "", n, n, n, n, n, -1, {}},
        {"complexIor", "data", T::String, "", n, n, n, n, n, -1, {}},
        {"complexIor", "tcCols", T::UInt, "0", n, n, n, n, n, -1, {}},
        {"complexIor", "iorK", T::Buffer, nullptr, n, n, n, n, n, -1, {}},
        {"metal", "type", T::String, "gold", n, n, n, n, n, -1,
            {"custom", "aluminum", "brass", "copper", "gold", "iron", "lead", "mercury", "platinum", "silver",
                "titanium"}},
        {"metal", "color", T::Rgba, "0.8 0.8 0.8 1", n, n, n, n, n, -1, {}},
        {"metal", "roughness", T::Real, "20", 0, 100, n, n, 1, 2, {}},
        {"metal", "opacity", T::Real, nullptr, n, n, n, n, n, -1, {}},
    };
    kinddefs::checkRows(coreonly::coreScene(), rows);
}

TEST(SpectralKindDefinitions, LabelsBasesFlagsAndOutputs)
{
    const hv::didod_sdk::Scene scene = coreonly::coreScene();
    const String en("en");
    const auto def = [&](const char* kind) { return scene.findDef(String(kind)); };
    EXPECT_TRUE(def("temperature").isTypeOf(String("maths")));
    EXPECT_TRUE(def("temperature").isTypeOf(String("texture")));
    EXPECT_TRUE(def("temperature").hasOutput(String("outSpectrum"), AttrType::Buffer));
    EXPECT_EQ(std::string(def("temperature").input(String("value")).units().buf()), "K");
    EXPECT_EQ(std::string(def("spd").label(en).buf()), "SPD");
    EXPECT_TRUE(def("spd").isTypeOf(String("maths")));
    EXPECT_TRUE(def("spd").hasOutput(String("outSpectrum"), AttrType::Buffer));
    const auto spdType = def("spd").input(String("type"));
    EXPECT_EQ(std::string(spdType.enumItem(0ul).label(en).buf()), "Path");
    EXPECT_EQ(std::string(spdType.enumItem(7ul).label(en).buf()), "Arri M40 2500W 18\u00b0 @ min");
    EXPECT_EQ(std::string(spdType.enumItem(33ul).label(en).buf()), "Kino Flo KF55 4' w/ec");
    EXPECT_TRUE(def("metal").isInternal());
    EXPECT_TRUE(def("metal").isTypeOf(String("smart")));
    EXPECT_TRUE(def("metal").isTypeOf(String("material")));
    EXPECT_EQ(std::string(def("metal").input(String("type")).enumItem(0ul).label(en).buf()), "Custom");
    EXPECT_EQ(std::string(def("metal").input(String("roughness")).units().buf()), "%");
    EXPECT_TRUE(def("complexIor").isTypeOf(String("inputPath")));
    EXPECT_EQ(std::string(def("complexIor").input(String("type")).enumItem(12ul).label(en).buf()),
        "Glass - N-BK 7 Optical (crown)");
    for (const char* kind : {"temperature", "spectrum", "spd", "complexIor", "metal"})
        for (const char* callback : {"Init", "Prep", "Eval", "Free"})
            EXPECT_NE(::dlsym(RTLD_DEFAULT, (std::string(kind) + callback).c_str()), nullptr)
                << kind << callback;
}

} // namespace
