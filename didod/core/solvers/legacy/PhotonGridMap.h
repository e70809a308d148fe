#pragma once
// The photon map of the legacy solver: a hashed uniform grid over the photon positions whose cells
// are at least twice the build radius wide, so a query of radius up to that radius scans at most
// two cells per axis. Only occupied cells are stored (sorted keys with the start of each cell's run
// of photons, found by binary search); a coarse occupancy grid of at most 40^3 bytes answers
// "nothing near" with one lookup.
//
// Threads: reserve, copyPhotons and build run on the control thread while no render thread runs;
// the queries only read the map and run concurrently during an iteration.
#include <array>
#include <cmath>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

struct alignas(32) Photon {
    float3 power;           // XYZ
    float3 direction;       // towards the previous vertex of the light path
    float3 geometricNormal; // of the deposit vertex
    float3 shadingNormal;
    float3 position;
    // Vertices of the light path up to the deposit, its root included (the deposit's depth).
    uint32_t depth = 0;
};

struct GridEntry {
    uint64_t key = 0; // always below 2^32
    uint32_t index = 0;
};

// Squared distance of photon position p from query point q: (qy - py)^2, then x, then z, in double
// with fused multiply-adds, rounded to float.
inline float photonDistance2(const double3& q, const float3& p)
{
    const double dy = q.y - double(p.y), dx = q.x - double(p.x), dz = q.z - double(p.z);
    double s = dy * dy;
    s = std::fma(dx, dx, s);
    s = std::fma(dz, dz, s);
    return float(s);
}

// Signed distance of p from the plane through q with normal n (not normalised), accumulated y, x,
// z in double with fused multiply-adds, rounded to float.
inline float photonPlaneDistance(const double3& q, const float3& n, const float3& p)
{
    double d = double(n.y) * (double(p.y) - q.y);
    d = std::fma(double(n.x), double(p.x) - q.x, d);
    d = std::fma(double(n.z), double(p.z) - q.z, d);
    return float(d);
}

// The slab test of the disk queries: strictly inside, not a number fails.
inline bool photonInSlab(const double3& q, const float3& n, const float3& p, float thickness)
{
    return thickness > std::fabs(photonPlaneDistance(q, n, p));
}

// The box of the positions (min at +largest double, max at its negative with none).
void positionBounds(const Vector<float3, true>* positions, double3& min, double3& max);

// The result array of the fixed-array queries: at most 255 indices, the 256th slot overwritten by
// every further hit.
using PhotonHits = std::array<uint32_t, 256>;

class PhotonGridMap {
public:
    static constexpr uint32_t kMaxFixedHits = 255;

    PhotonGridMap() = default;
    PhotonGridMap(const PhotonGridMap&) = delete;
    PhotonGridMap& operator=(const PhotonGridMap&) = delete;
    ~PhotonGridMap() { release(); }

    // ---- Filling and building (control thread) ------------------------------------------------
    // n photon and position slots, contents undefined; invalidates the grid.
    void reserve(uint64_t n);
    // Copies `source` into the slots from `first` on (the caller keeps first + size within n).
    void copyPhotons(const Vector<Photon, true>& source, uint32_t first);
    void build(bool verbose, bool reset, float r);
    void buildGrid(bool verbose, float r);
    void release();
    void releaseGrid();

    // ---- Queries (read only) ---------------------------------------------------------------------
    void photonAt(uint32_t index, float3& position, float3& normal) const;
    // The record of photon `index` with its position.
    Photon photonRecord(uint32_t index) const;
    void bounds(double3& min, double3& max) const;
    uint3 cellOf(const double3& p, const uint32_t counts[3], bool& outside) const;
    uint32_t cellKey(const double3& p, const uint32_t counts[3], bool& outside) const;
    bool cellRange(const double3& p, float r, uint3& lower, uint3& upper) const;
    int64_t findCell(uint32_t key, int64_t lo, int64_t hi) const;

    void findWithinRadius(const double3& p, float r, PhotonHits& results, uint32_t& count) const;
    void findOnDisk(const double3& p, float3 normal, float r, float thickness, PhotonHits& results,
        uint32_t& count) const;
    void collectWithinRadius(const double3& p, float r, Vector<uint32_t, true>& out) const;
    void collectOnDisk(
        const double3& p, float3 normal, float r, float thickness, Vector<uint32_t, true>& out) const;
    // collectOnDisk without emptying `out` first: hits are appended to what it holds, its storage
    // kept (the gathers' per-thread array).
    void appendOnDisk(
        const double3& p, float3 normal, float r, float thickness, Vector<uint32_t, true>& out) const;
    void photonsWithinRadius(const double3& p, float r, Vector<Photon, true>& out) const;
    void photonsOnDisk(
        const double3& p, float3 normal, float r, float thickness, Vector<Photon, true>& out) const;

    // Photons indexed by the grid (0 when unbuilt).
    uint32_t photonCount() const { return points ? uint32_t(points->size) : 0; }
    bool hasGrid() const { return keys.size != 0; }
    // Binary searches of the last query on this thread (tests of the coarse rejection).
    static uint32_t searchesOnThisThread();

    Vector<uint64_t, true> keys;
    Vector<uint64_t, true> cellStarts;
    Vector<uint8_t, true> occupancy;
    Vector<GridEntry, true> entries;
    double3 boundsMin {0.0, 0.0, 0.0};
    double3 boundsMax {0.0, 0.0, 0.0};
    double3 inverseExtent {0.0, 0.0, 0.0};
    uint32_t cellCounts[3] = {0, 0, 0};
    uint32_t coarseCounts[3] = {0, 0, 0};
    float radius = 0.0f;
    Vector<float3, true>* points = nullptr;
    Vector<Photon, true> photons;
    Vector<float3, true> positions;

private:
    // The one search of every query: visit(index) for each photon within r (and on the disk when
    // `normal` is given), in scan order.
    template <class Visit>
    void search(const double3& p, const float3* normal, float r, float thickness, Visit&& visit) const;
};

} // namespace hv::didod
