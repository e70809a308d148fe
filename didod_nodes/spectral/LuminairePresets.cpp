#include "didod_nodes/spectral/LuminairePresets.h"

#include <vector>

#include "didod/core/color/DataTable.h"

HV_DECLARE_EMBEDDED_WEAK(didodLuminairePresets)

namespace hv::didod_nodes {

namespace {

// In byte order, the order of the embedded file (spectral/data/luminaire_presets.txt).
constexpr const char* kNames[] = {
    "Arri_1000Plus_TU_L1_Flood",
    "Arri_1000Plus_TU_L1_Spot",
    "Arri_1000Plus_TU_L2_Flood",
    "Arri_1000Plus_TU_L2_Spot",
    "Arri_2000Plus_TU_L1_Flood",
    "Arri_2000Plus_TU_L1_Spot",
    "Arri_2000Plus_TU_L2_Flood",
    "Arri_2000Plus_TU_L2_Spot",
    "Arri_650Plus_TU_L1_Flood",
    "Arri_650Plus_TU_L1_Spot",
    "Arri_650Plus_TU_L2_Flood",
    "Arri_650Plus_TU_L2_Spot",
    "Arri_650Plus_TU_L3_Flood",
    "Arri_650Plus_TU_L3_Spot",
    "Arri_650Plus_TU_L4_Flood",
    "Arri_650Plus_TU_L4_Spot",
    "Arri_Compact125W_HMI_Flood",
    "Arri_Compact125W_HMI_Spot",
    "Arri_D5_1_1200W_HMI_Flood",
    "Arri_D5_1_1200W_HMI_Spot",
    "Arri_Daylight_Compact_1200W_HMI_Flood",
    "Arri_Daylight_Compact_1200W_HMI_Spot",
    "Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Max",
    "Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Min",
    "Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Max",
    "Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Min",
    "Arri_L5_C_LED_3200K_100PC_Spot",
    "Arri_L5_C_LED_6500K_100PC_Spot",
    "Arri_L7_C_LED_3200K_100PC_Spot",
    "Arri_L7_C_LED_6500K_100PC_Spot",
    "Arri_LoCaster_3200K_100PC_Power",
    "Arri_LoCaster_3200K_50PC_Power",
    "Arri_LoCaster_6500K_100PC_Power",
    "Arri_LoCaster_6500K_50PC_Power",
    "Arri_M40_2500W_HMI_18Degrees_EVG_Max",
    "Arri_M40_2500W_HMI_18Degrees_EVG_Min",
    "Arri_M40_2500W_HMI_52Degrees_EVG_Max",
    "Arri_M40_2500W_HMI_52Degrees_EVG_Min",
    "Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_no_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_no_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_no_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_Eggcrate",
    "Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_no_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_Eggcrate",
    "CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_no_Eggcrate",
    "Dedolight_Aspheric2_TU_L1_3200K_Flood",
    "Dedolight_Aspheric2_TU_L1_3200K_Spot",
    "Dedolight_Aspheric2_TU_L1_3400K_Flood",
    "Dedolight_Aspheric2_TU_L1_3400K_Spot",
    "Dedolight_Aspheric2_TU_L2_3200K_Flood",
    "Dedolight_Aspheric2_TU_L2_3200K_Spot",
    "Dedolight_Aspheric2_TU_L2_3400K_Flood",
    "Dedolight_Aspheric2_TU_L2_3400K_Spot",
    "Dedolight_Aspheric2_TU_L3_3200K_Flood",
    "Dedolight_Aspheric2_TU_L3_3200K_Spot",
    "Dedolight_Aspheric2_TU_L3_3400K_Flood",
    "Dedolight_Aspheric2_TU_L3_3400K_Spot",
    "Kobold_Dlf_575_HMI_Flood_EVG_Max",
    "Kobold_Dlf_575_HMI_Flood_EVG_Min",
    "Kobold_Dlf_575_HMI_Spot_EVG_Max",
    "Kobold_Dlf_575_HMI_Spot_EVG_Min",
};
constexpr unsigned long kCount = sizeof(kNames) / sizeof(kNames[0]);

// Built once from the embedded text, read-only afterwards.
const SpectralPairs* tables()
{
    static const SpectralPairs* const built = [] {
        auto* t = new SpectralPairs[kCount];
        const std::vector<double> v
            = HV_EMBEDDED_NUMBERS(didodLuminairePresets, "luminaire_presets", kCount * kLuminaireRows * 2);
        if (v.empty()) return t;
        for (unsigned long i = 0; i < kCount; ++i) {
            t[i].reserve(kLuminaireRows);
            for (unsigned long r = 0; r < kLuminaireRows; ++r) {
                const double* row = &v[(i * kLuminaireRows + r) * 2];
                t[i].push_back({{row[0], row[1]}});
            }
        }
        return t;
    }();
    return built;
}

} // namespace

hv::StringVector spdPresetNames()
{
    hv::StringVector out;
    for (const char* n : kNames) out.push_back(hv::String(n));
    return out;
}

hv::String spdPresetUnit(const hv::String&) { return hv::String("radiance"); }

SpectralPairs spdPresetData(const hv::String& name)
{
    for (unsigned long i = 0; i < kCount; ++i)
        if (name.compareNoCase(hv::String(kNames[i])) == 0)
            return tables()[i].size ? tables()[i] : SpectralPairs();
    return SpectralPairs();
}

} // namespace hv::didod_nodes
