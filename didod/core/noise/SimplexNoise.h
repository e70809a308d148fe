#pragma once
// Simplex gradient noise in one, two and three dimensions (about -1 to 1) over the improved-noise
// permutation table, and fractal sums of octaves. Pure functions; safe on any thread.

#include <cstdint>

namespace hv::didod {

float simplexNoise1(float x);
float simplexNoise2(float x, float y);
float simplexNoise3(float x, float y, float z);

// True when the embedded permutation table was loaded (a permutation of 0..255).
bool noisePermutationLoaded();
// The 256 entries of the permutation table (all 0 when it was not loaded), also as 32-bit entries.
uint8_t const* noisePermutationTable();
int32_t const* noisePermutationWide();

// simplexNoise3 of `count` octaves of a point: out[o] = simplexNoise3(x f_o, y f_o, z f_o) with
// f_0 = frequency and f_o+1 = f_o lacunarity, four octaves at a time where AVX2 runs (the same bits).
void simplexNoise3Octaves(
    float x, float y, float z, float frequency, float lacunarity, uint32_t count, float* out);

// Four points at once: scalar, and with AVX2 (null when the processor cannot run it). For tests.
using SimplexNoise3x4Fn = void (*)(const float* x, const float* y, const float* z, float* out);
void simplexNoise3x4Scalar(const float* x, const float* y, const float* z, float* out);
SimplexNoise3x4Fn simplexNoise3x4Avx2();

struct FractalNoise {
    static constexpr uint32_t kMaxFractalOctaves = 16; // octaves computed per batch
    float frequency;
    float amplitude;
    float lacunarity;
    float persistence;

    FractalNoise(float frequency, float amplitude, float lacunarity, float persistence)
        : frequency(frequency), amplitude(amplitude), lacunarity(lacunarity), persistence(persistence)
    { }

    // Weighted mean of the octaves; 0 octaves give NaN.
    float fractal1(uint64_t octaves, float x) const;
    float fractal2(uint64_t octaves, float x, float y) const;
    float fractal3(uint64_t octaves, float x, float y, float z) const;
};

} // namespace hv::didod
