#pragma once
// Complex refractive indices n + ik from measured (wavelength, value) lists, resampled onto the
// renderer's 256-bin grid over 380 to 725 nm; indices from artist colours; index matching by
// normal-incidence reflectance; and a small stack of interference layers.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/spectral/Spectrum.h"
#include "hv_core/ds/BufRef.h"

namespace hv::didod {

struct ComplexIorTable {
    Spectrum n;
    Spectrum k;
    float nTable[256] = {};
    float kTable[256] = {};

    // Rebuilds the table from two lists of (wavelength nm, value) pairs (buffers of two doubles per
    // element; unordered points are sorted, non-finite ones dropped; an empty k list means k = 0).
    // False, with the table cleared, when fewer than 4 n samples lie in [380, 725] nm.
    bool build(hv::BufRef nSamples, hv::BufRef kSamples);
    // Empty spectra and zero tables.
    void clear();
};

// A buffer of (wavelength, value) points viewed as pairs of doubles: a buffer of 16-byte elements of
// two doubles is only retyped, any other is viewed as count x element size / 16 pairs; empty when it
// has gaps between elements.
hv::BufRef asVec2d(hv::BufRef b);

// A (wavelength nm, value) list resampled onto the 256 spectral bins as a table's n is; false, table
// untouched, when fewer than 4 points lie in [380, 725] nm.
bool spectrumTable(hv::BufRef points, float table[256]);

// True when the two lists build a table with some extinction value below 0.01.
bool complexIorHasLowExtinction(hv::BufRef nSamples, hv::BufRef kSamples);

// Fills the first count samples of the table's n and k spectra (at most as many as they hold) from a
// reflectivity colour (limited to 0.999) and an edge tint: tint 1 gives the lowest n that reaches the
// reflectivity, tint 0 the highest.
void complexIorFromReflectivityAndEdgeTint(
    ComplexIorTable& table, uint32_t count, float3 reflectivity, float3 edgeTint);
// The same from one colour and a scalar tint in [0, 1].
void complexIorFromReflectivity(ComplexIorTable& table, uint32_t count, float3 reflectivity, float tint);

// The index whose normal-incidence reflectance against eta1 is weight times that of eta2 against eta1.
float matchReflectanceIor(float eta1, float eta2, float weight);

// Up to three interference layers, each with real coefficients A and B per wavelength and a
// thickness in nanometres.
struct LayerStack {
    struct Layer {
        ComplexF a[8];
        ComplexF b[8];
        double thickness;
    };
    Layer layers[3] = {};
    uint32_t count = 0;

    // Appends a layer; false (nothing stored) when the stack is full.
    bool addLayer(float const a[8], float const b[8], float thickness);
    // Half the sum of the magnitudes of the combined A and B coefficients per wavelength; 0 when empty.
    void reflectance(float out[8], float const wavelengths[8]) const;
};

} // namespace hv::didod
