#pragma once
// RGB to spectrum through fixed basis curves on the standard grid (256 samples, 380-725 nm),
// the 256-row colour-matching table of the render threads, and the shared table of 8192 records
// of 8 stratified wavelengths with their basis and colour-matching values.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/spectral/Spectrum.h"

namespace hv::didod {

// The stored basis curves, rows: reflectance blue, green, red; illuminant blue, green, red.
struct SpectralBasis {
    float rows[6][256];
    bool loaded;
};
SpectralBasis const& spectralBasisTable();

// Bin of a wavelength of [380, 725] nm on the standard grid.
inline uint32_t spectralBin(float wavelength)
{
    float t = (wavelength - 380.0f) / 345.0f;
    return uint32_t(t * 255.999847f);
}

// Corners of the chromaticity triangle of a fit table: pairs 0, 1, 2; pair 3 is carried along.
struct ChromaticityCorners {
    float xy[8] = {};
    ChromaticityCorners() = default;
    ChromaticityCorners(float2 c0, float2 c1, float2 c2, float2 c3)
        : xy {c0.x, c0.y, c1.x, c1.y, c2.x, c2.y, c3.x, c3.y}
    { }
    void assign(ChromaticityCorners const& other)
    {
        for (int i = 0; i < 8; ++i) xy[i] = other.xy[i];
    }
};

// Rows of (xbar, ybar, zbar) of the 10-degree observer times 43.125 nm (one eighth of the range) times
// the norm, on count evenly spaced wavelengths from 380 to 725 nm.
void fillColorMatchingTable(float3* table, uint32_t count);

// Luminance of the illuminant rows red (x), green (y) and blue (z) as a wavelength set sees them:
// the expected sum of colorMatchingY x value over the 8 samples of a set, each sample falling evenly
// in the 32 bins of its stratum. The basis gives them the Y of the sRGB primaries times 0.9679 on its
// fitting grid (spacing 345 / 255 nm); the sample table's bins span 345 / 256 nm, so each is about
// that times 255 / 256. Zeros without the embedded tables.
double3 illuminantRowLuminance();

class SpectralConversion {
public:
    // Mode 2 fills colorMatching; any other mode records a failed assertion and leaves zero rows.
    explicit SpectralConversion(int mode);

    Vector<Vector<float, true>, true> fits;
    Vector<float3, true> colorMatching;
    ChromaticityCorners corners;
    float minWavelength = 380;
    float maxWavelength = 725;
    uint32_t sampleCount = 0;
    uint32_t entryCount = 0;
    uint32_t steps = 0;

    // 256 samples (out must hold at least 256) of B row0 + R row2 + G row1 clamped to [0, 1].
    static void reflectanceSpectrumFromRgb(Spectrum& out, float3 rgb);
    // 256 samples of B row3 + R row5 + G row4, clamped at 0 only (light is not bounded above).
    static void illuminantSpectrumFromRgb(Spectrum& out, float3 rgb);
    static void reflectanceSpectrumFromRgbF(float* out, float3 rgb);
    // The same at the 8 bins of a path.
    static void reflectanceSamplesFromRgb(float out[8], uint32_t const bins[8], float3 rgb);
    static void illuminantSamplesFromRgb(float out[8], uint32_t const bins[8], float3 rgb);

    // Table of fitted smooth spectra over a triangular grid of n steps of chromaticities (SpectralFit.cpp).
    void buildFitTable(
        ChromaticityCorners const& corners, uint32_t sampleCount, uint32_t n, float min, float max);

    struct VectorizedData;
};

struct SpectralConversion::VectorizedData {
    struct alignas(32) Sample {
        float wavelengths[8];
        uint32_t bins[8];
        float reflectanceR[8];
        float reflectanceG[8];
        float reflectanceB[8];
        float reflectanceWhite[8];
        float illuminantR[8];
        float illuminantG[8];
        float illuminantB[8];
        float illuminantWhite[8];
        float colorMatchingX[8];
        float colorMatchingY[8];
        float colorMatchingZ[8];
    };
    static constexpr uint32_t kRecordCount = 8192;

    Vector<Sample, true> samples;

    // Fills the 8192 records from the 256 colorMatching rows of a conversion of mode 2.
    static void build(VectorizedData& table, Vector<float3, true> const& colorMatching, int start);
    // The records every solver uses (a conversion of mode 2, from record 0), built on the first call
    // and kept for the process; null when memory is short, and a later call tries again.
    static VectorizedData const* standard();
    // A reflectance at a record's eight wavelengths in linear sRGB, seen under linear sRGB's white (the
    // illuminant spectrum of (1, 1, 1)) as a picture sees a surface under a white light, scaled so that
    // over the standard records a reflectance made from an RGB colour comes back as that colour.
    static float3 reflectanceToLinearSrgb(Sample const& record, float const values[8]);
};

// Complex refractive index n + ik of a metal from its reflectivity on the standard grid.
void metalIorFromReflectivity(float* outN, float* outK, float const* reflectivity);

// Called right after the number of render threads is chosen; changes nothing.
void threadCountHook(uint32_t* threadCount);
// The colour module's value: 0, and nothing sets it.
uint32_t colorModuleValue();

namespace detail {
void reflectanceSpectrumScalar(float* out, float3 rgb);
void reflectanceSpectrumAvx2(float* out, float3 rgb);
void illuminantSpectrumScalar(float* out, float3 rgb);
void illuminantSpectrumAvx2(float* out, float3 rgb);
void metalIorScalar(float* outN, float* outK, float const* reflectivity);
void metalIorAvx2(float* outN, float* outK, float const* reflectivity);
void reflectanceSamplesScalar(float out[8], uint32_t const bins[8], float3 rgb);
void reflectanceSamplesAvx2(float out[8], uint32_t const bins[8], float3 rgb);
void illuminantSamplesScalar(float out[8], uint32_t const bins[8], float3 rgb);
void illuminantSamplesAvx2(float out[8], uint32_t const bins[8], float3 rgb);
} // namespace detail

} // namespace hv::didod
