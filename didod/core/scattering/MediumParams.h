#pragma once
// Interior media behind refracting lobes (absorption from a transmittance colour reached at a depth or
// from complex-IOR data, scattering from a scattering node) and the constant inputs of the random-walk
// subsurface lobe. Tables have 256 bins over 380 to 725 nm; a hit reads them through its bins.

#include <cstdint>

#include "didod/core/scattering/ComplexIor.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class ShadingContext;

struct MediumParams {
    hv::didod_sdk::Node node;        // the interior's scattering node, or empty
    hv::didod_sdk::Input colorInput; // the body's transmittance colour (set by the lobe)
    ComplexIorTable const* complexTable = nullptr;
    float scatteringTable[256] = {};
    float extinctionTable[256] = {}; // transmittance, absorption, or absorption plus scattering
    double sceneScale = 1;
    float depth = 0;   // distance at which the colour is reached (set by the lobe)
    float density = 0; // 1 / depth; -1 with a complex table
    float anisotropy = 0;
    float color[3] = {};
    uint8_t enabled = 0;

    // The transmittance colour at a hit; false when the block is disabled.
    bool evalColor(float out[8], ShadingContext* context, WavelengthSet const& set) const;
    // The absorption (or extinction) coefficients at a hit; false when there are none.
    bool evalAbsorption(float out[8], ShadingContext* context, WavelengthSet const& set) const;
    // The scattering coefficients at a hit; false without a scattering node.
    bool gatherScattering(float out[8], WavelengthSet const& set) const;
};

// Fills the block from its colorInput, complexTable and depth and the given scattering node.
void readMediumParams(MediumParams& medium, hv::didod_sdk::Node const& node);

// The parameter block of the random-walk subsurface lobe.
struct SubsurfaceParams {
    hv::didod_sdk::Input radius;
    hv::didod_sdk::Input scale;
    hv::didod_sdk::Input color;
    hv::didod_sdk::Input anisotropy;
    float colorValue[3] = {};  // each channel at most 1
    float radiusValue[3] = {}; // each channel at most 1
    float anisotropyValue = 0; // in [-0.999999, 0.999999]
};

// Reads the constant colour, radius and anisotropy of the block's inputs.
void readSubsurfaceInputs(SubsurfaceParams& block);

} // namespace hv::didod
