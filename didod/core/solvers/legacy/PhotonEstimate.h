#pragma once
// Photon density estimation of the legacy solver: at a rough camera vertex the indirect radiance is
// estimated from the photons on a disk around it. The radius starts from the pixel's preprocessed
// gather radius and adapts per pixel: each pixel keeps up to four radius records, each with a polar
// histogram (8 sectors, 2 rings of equal area) of the photons binned into its disc; a chi-square
// uniformity test shrinks the radius when the photons are not spread evenly.
//
// Threads: a pixel's record list is created and changed only by the thread rendering the pixel;
// the photon map is read-only during an iteration. Each render thread passes its own scratch
// array for gathers that find more photons than the fixed array holds.
#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/solvers/legacy/PathVertex.h"
#include "didod/core/solvers/legacy/PhotonGridMap.h"

namespace hv::didod {

class SpacePartition;

// The 95 % quantiles of the chi-square distribution for 1..49 degrees of freedom (entry 0: 100).
extern const float kChiSquare95[50];

struct RadiusRecord {
    float3 normal {0.0f, 0.0f, 1.0f};
    float3 tangent {1.0f, 0.0f, 0.0f};
    float3 bitangent {0.0f, 1.0f, 0.0f};
    float3 position {0.0f, 0.0f, 0.0f};
    std::unique_ptr<ImageFloat> histogram; // width: sectors, height: rings
    uint32_t photonCount = 0;
    float testThreshold = 0.0f;
    float radius = 0.0f;
    float minRadius = 0.0f;
};

using RadiusRecordList = std::vector<RadiusRecord>;

// One record list per pixel of the render region, created on first use.
struct RadiusRecordGrid {
    // width x height empty entries; an empty grid when the count does not fit in 32 bits.
    bool create(uint32_t width, uint32_t height);
    void release();
    RadiusRecordList* list(uint32_t column, uint32_t row)
    {
        return column < width && row < height ? lists[uint64_t(row) * width + column].get() : nullptr;
    }
    RadiusRecordList* createList(uint32_t column, uint32_t row);

    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::unique_ptr<RadiusRecordList>> lists;
};

// With no record, one; with 1 to 3, one more for every record (those appended on the way
// included) farther than nearDistance from the point; with 4 or more, none.
void findOrAddRecord(RadiusRecordList& list, float3 position, float3 normal, float3 tangent, float3 bitangent,
    uint32_t width, uint32_t height, float r, float minRadius, float nearDistance);
// Bins a photon at `photon` into the record's histogram and runs the uniformity test once
// `testThreshold` photons (set to `photonsFound` at the first photon) are binned.
void binPhoton(RadiusRecord& record, float3 photon, uint32_t photonsFound);

// What a gather reads of the solver.
struct PhotonGatherContext {
    const PhotonGridMap* map = nullptr;
    const ImageFloat* gatherRadii = nullptr;
    RadiusRecordGrid* records = nullptr;
    uint32_t regionX = 0, regionY = 0; // the render region's origin
    // Light paths that deposited the map's photons (the normalisation); 0: no photon term.
    uint64_t photonPaths = 0;
    const SpectralConversion::VectorizedData::Sample* wavelengths = nullptr;
    const SpacePartition* partition = nullptr; // null: every photon is visible
    // The longest path (camera and light vertices, the shared vertex once) a photon may complete.
    uint32_t maxPathDepth = UINT32_MAX;
};

// The disk query of a gather: the plane thickness.
inline constexpr float kGatherThickness = 0.01f;

// The photon estimate at camera vertex v of the sample at film position `film`: true with the 8
// spectral values added to out (zeroed first) when photons were found. `scratch` is the thread's
// array for gathers beyond the fixed array's 255 photons.
bool gatherPhotons(const PhotonGatherContext& c, Vector<uint32_t, true>& scratch, float2 film,
    const PathVertex& v, float out[8]);
// The fixed-radius and adaptive gathers.
bool gatherFixed(const PhotonGatherContext& c, Vector<uint32_t, true>& scratch, const PathVertex& v, float r,
    float out[8]);
bool gatherAdaptive(const PhotonGatherContext& c, Vector<uint32_t, true>& scratch, RadiusRecord& record,
    const PathVertex& v, float out[8]);
// The weights of the red, green and blue reflectance basis curves whose spectrum, over the
// renderer's wavelength records, has on average the given XYZ: how a gather turns a photon's
// stored power back into a spectrum.
float3 photonBasisWeights(float3 xyz);
// One photon's contribution to the sum at v.
void photonContribution(
    const PhotonGatherContext& c, float sum[8], const PathVertex& v, const Photon& photon);

} // namespace hv::didod
