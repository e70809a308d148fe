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
// The 256 entries of the permutation table (all 0 when it was not loaded).
uint8_t const* noisePermutationTable();

struct FractalNoise {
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
