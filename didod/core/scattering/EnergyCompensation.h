#pragma once
// Energy compensation of the microfacet lobe: the tables that give back the energy a single-scattering
// GGX lobe loses at high roughness, their loading from the two resources the program carries, the four
// lookups of the lobe, and the per-cell estimator that generates the tables (tools/).
//
// A table cell e = i * 256 + j covers perceptual roughness [i / 256, (i + 1) / 256) and cosine of the
// given direction [j / 256, (j + 1) / 256). Conductor records are (p0, p1, p2): the fraction of
// visible-normal samples whose mirror direction is usable, and the cosine-shaped and uniform amounts
// that bring a white conductor's albedo to 1. Dielectric records (A_s, B_s) for 16 IOR slices hold the
// energy a rough interface loses entering a denser medium (A) and leaving it (B).

#include <cstdint>
#include <string_view>
#include <utility>

#include "didod/core/base/Types.h"

namespace hv::didod {

inline constexpr int kCompensationCells = 256;
inline constexpr int kCompensationEntries = 65536;
inline constexpr int kCompensationSlices = 16;

// eta_k = 4.0009375^((k + 1) / 16), k = 0 to 15.
float const* compensationIorGrid();
// Entry j: the smallest k with 1 + 3.0009372 j / 128 < eta_k.
uint8_t const* compensationIorIndex();
// The slice of a relative IOR q >= 1: the smallest k with q < eta_k, and 15 from eta_14 upward.
int compensationSlice(float q);
// The middle of slice s's IOR range: (eta_(s-1) + eta_s) / 2 with eta_(-1) = 1.
float compensationSliceMiddle(int s);
// The single roughness a table lookup uses for a pair (the pair's value when isotropic).
float compensationRoughness(float const roughness[2]);
// min(trunc(256 r), 255) * 256 + min(trunc(256 c), 255); a negative or NaN value selects 255.
uint32_t compensationCellIndex(float roughness, float cosine);

// ---- Tables ------------------------------------------------------------------------------------------

// Loads the tables once from the program's resources (serialised; later calls answer the first result).
bool loadEnergyCompensationTables();
// Allocates the four tables (kept when already allocated) and fills the IOR grid and index.
void allocateEnergyCompensationTables();
// Whether the tables hold data; false before loading and after a failed load, when every lookup acts
// as for a roughness below 1/256.
bool energyCompensationAvailable();

// Stored entries (p0, second value): the conductor's cosine-shaped (p1) or uniform (p2) table, and a
// dielectric slice's enter (A) or exit (B) table; (1, 0) while the tables are unavailable.
float2 conductorCompensationEntry(uint32_t cell, bool cosineShaped);
float2 dielectricCompensationEntry(int slice, uint32_t cell, bool enter);

namespace detail {
// Fills the tables from the two inflated resources (raw file blocks one after the other). Every header
// and payload is checked against the bytes left; false, with the tables unavailable, on any fault.
bool decodeEnergyCompensationData(std::string_view conductor, std::string_view dielectric);
} // namespace detail

// Sampling-time conductor compensation: adds to weight, returns the factor for the sample's density.
float lookupEnergyCompensation(float weight[8], float const fresnel[8], float newCos, float givenCos,
    float const roughness[2], float shape);
// Sampling-time dielectric compensation: scales weight, adds when add is set, returns the density factor.
float lookupDielectricEnergyCompensation(float weight[8], bool add, float givenCos, float const roughness[2],
    float etaI, float etaT, float coatIor, float scale);
// Evaluation-time conductor compensation of a pair; the factors of the forward and reverse densities.
// The reverse weights are the forward ones of the pair compensated the other way round in the other
// transport mode.
std::pair<float, float> applyEnergyCompensation(float weight[8], float weightReverse[8], float const f0[8],
    double3 newDir, double3 givenDir, bool radiance, float const roughness[2], bool cosineWeighted);
// Evaluation-time dielectric compensation of a pair, its weights scaled by the reciprocal selection
// probabilities of the two directions (scale forward, reverseScale for the reverse weights); the
// factors of the forward and reverse densities. The reverse weights are the forward ones of the pair
// compensated the other way round in the other transport mode.
std::pair<float, float> applyDielectricEnergyCompensation(float weight[8], float weightReverse[8],
    double3 newDir, double3 givenDir, bool radiance, bool multiScattering, float const roughness[2],
    float etaI, float etaT, float coatIor, float scale, float reverseScale);

// ---- Generation --------------------------------------------------------------------------------------

// The estimates of one cell: conductor (p0, p1, p2) and the dielectric values of every slice.
struct CompensationCell {
    double p0 = 1, p1 = 0, p2 = 0;
    double enter[kCompensationSlices] = {};
    double exit[kCompensationSlices] = {};
};

// Monte Carlo estimate at the centre of cell (roughnessCell, cosineCell) over n x n stratified
// visible-normal samples of the double-precision sampler, seeded from the cell index (so the result
// does not depend on the order cells are computed in). Roughness cell 0 gives p0 = 1 and zeros.
CompensationCell estimateCompensationCell(int roughnessCell, int cosineCell, int n);

} // namespace hv::didod
