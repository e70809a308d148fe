#pragma once
// A tone mapper that gives the picture the look of a film or camera: each linear sRGB channel goes
// through that channel's response curve of the chosen model (1,024 samples over irradiance 0 to
// 1). An over-range colour is first scaled into the curves' range, and the burn share of the
// energy above it is added back afterwards. The curves are fixed data embedded in the program.
#include "didod/core/base/Vector.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "hv_core/text/String.h"

namespace hv::didod {

inline constexpr unsigned kResponseModelCount = 90;
inline constexpr unsigned kResponseSamples = 1024;
// The model names in lookup order; the curve tables follow the same order.
inline constexpr const char* kResponseModelNames[kResponseModelCount] = {
    "ADVANTIX_100CD",
    "ADVANTIX_200CD",
    "ADVANTIX_400CD",
    "AGFACOLOR_FUTURA_100CD",
    "AGFACOLOR_FUTURA_200CD",
    "AGFACOLOR_FUTURA_400CD",
    "AGFACOLOR_FUTURAII_100CD",
    "AGFACOLOR_FUTURAII_200CD",
    "AGFACOLOR_FUTURAII_400CD",
    "AGFACOLOR_HDC_100_PLUSCD",
    "AGFACOLOR_HDC_400_PLUSCD",
    "AGFACOLOR_HDC_200_PLUSCD",
    "AGFACOLOR_OPTIMAII_100CD",
    "AGFACOLOR_OPTIMAII_200CD",
    "AGFACOLOR_ULTRA_050_CD",
    "AGFACOLOR_VISTA_100CD",
    "AGFACOLOR_VISTA_200CD",
    "AGFACOLOR_VISTA_400CD",
    "AGFACOLOR_VISTA_800CD",
    "AGFAPAN_APX_400_SCD",
    "AGFAPAN_APX_400CD",
    "AGFAPAN_APX_100CD",
    "AGFAPAN_APX_025CD",
    "AGFACHROME_CTPRECISA_100CD",
    "AGFACHROME_CTPRECISA_200CD",
    "AGFA_SCALA_200XCDSTANDARD",
    "AGFA_SCALA_200XCDPUSH3",
    "AGFA_SCALA_200XCDPUSH2",
    "AGFA_SCALA_200XCDPUSH1",
    "AGFA_SCALA_200XPULL1",
    "AGFACHROME_RSX2_050CD",
    "AGFACHROME_RSX2_100CD",
    "AGFACHROME_RSX2_200CD",
    "EASTMAN_DOUBLE_X_NEGCD12MIN",
    "EASTMAN_DOUBLE_X_NEGCD6MIN",
    "EASTMAN_DOUBLE_X_NEGCD5MIN",
    "EASTMAN_DOUBLE_X_NEGCD4MIN",
    "GOLD_100CD",
    "GOLD_200CD",
    "MAX_ZOOM_800CD",
    "PORTRA_100TCD",
    "PORTRA_160NCCD",
    "PORTRA_160VCCD",
    "PORTRA_800CD",
    "PORTRA_400VCCD",
    "PORTRA_400NCCD",
    "EKTACHROME_100_PLUSCD",
    "EKTACHROME_320TCD",
    "EKTACHROME_400XCD",
    "EKTACHROME_64CD",
    "EKTACHROME_64TCD",
    "EKTACHROME_E100SCD",
    "EKTACHROME_100CD",
    "KODACHROME_200CD",
    "KODACHROME_25",
    "KODACHROME_64CD",
    "F125CD",
    "F250CD",
    "F400CD",
    "FCICD",
    "KAI0311CD",
    "KAF2001CD",
    "KAF3000CD",
    "KAI0372CD",
    "KAI1010CD",
    "GAMMAPLUS0_2",
    "GAMMAPLUS0_4",
    "GAMMAPLUS0_6",
    "GAMMAPLUS0_8",
    "GAMMAPLUS1_0",
    "GAMMAPLUS1_2",
    "GAMMAPLUS1_4",
    "GAMMAPLUS1_6",
    "GAMMAPLUS1_8",
    "GAMMAPLUS2_0",
    "GAMMAPLUS2_2",
    "GAMMAPLUS2_4",
    "GAMMAPLUS2_6",
    "DSCS315_1",
    "DSCS315_2",
    "DSCS315_3",
    "DSCS315_4",
    "DSCS315_5",
    "DSCS315_6",
    "FP2900Z",
    "SONY_DXC_9000",
    "OPTURA981111",
    "OPTURA981111_SLRR",
    "OPTURA981113",
    "OPTURA981114",
};

// The 1 + 3 x 90 tables of kResponseSamples floats: the irradiance axis i / 1023, then the red,
// green and blue curves of each model; null after a logged failure to unpack them.
const float* responseCurveTables();

} // namespace hv::didod

class CameraResponseFunctions : public hv::didod::Tonemapping {
public:
    hv::String _modelName;                     // the model in use, trimmed and upper case
    hv::didod::Vector<float> _vIrradianceAxis; // views of the fixed tables
    hv::didod::Vector<float> _vIrradiancesR;
    hv::didod::Vector<float> _vIrradiancesG;
    hv::didod::Vector<float> _vIrradiancesB;
    float exposure = 100.0f; // linear exposure before the curves
    float burn = 1.0f;       // share (0 to 1) of the over-range energy added back

    // "KODACHROME_64CD" at exposure 100 and burn 1.
    CameraResponseFunctions();
    // Stores exposure and burn and points the curves at the model of the name (trimmed, upper
    // case). An unknown name logs an error and answers false; the model and its name stay those
    // of the curves in use.
    bool setModel(hv::String name, float exposure, float burn);
    hv::didod::float3 apply(hv::didod::float3 xyz) const override;
};
