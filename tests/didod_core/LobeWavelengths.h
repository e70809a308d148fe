#pragma once
// The hit wavelengths the lobe and material tests share: 8 spread over the range with their bins, and
// RGB rows that make white 1 everywhere.
#include <cstdint>

#include "didod/core/scattering/LobeInputs.h"

inline hv::didod::WavelengthSet lobeTestWavelengths()
{
    hv::didod::WavelengthSet s {};
    for (int j = 0; j < 8; ++j) {
        s.bins[j] = uint32_t(j * 36);
        s.wavelengths[j] = 380.0f * (1 - s.bins[j] / 255.0f) + 725.0f * (s.bins[j] / 255.0f);
        s.reflectanceR[j] = s.reflectanceG[j] = s.reflectanceB[j] = 1.0f / 3;
        s.reflectanceWhite[j] = 1;
    }
    return s;
}
