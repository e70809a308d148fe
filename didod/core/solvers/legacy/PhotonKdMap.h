#pragma once
// A KD-tree index over photon positions: k-nearest, radius and disk queries over an attached
// position array. The solver's gathers use the grid map (PhotonGridMap); this map serves callers
// that want exact nearest-neighbour answers. The owner attaches `positions`, supplies the result
// buffers of nearestInto, builds, and rebuilds whenever the attached positions change.
//
// Threads: bounds, nearest, nearestOnDisk, withinRadius and withinDisk only read the map; several
// may run at once. nearestInto writes the owner's buffers (one call at a time); build and release
// run while no query does.
#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

// The dataset the tree reads: a copy of the photon positions.
struct PhotonPointCloud {
    std::vector<float3> points;

    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t d) const
    {
        return d == 0 ? points[i].x : d == 1 ? points[i].y : points[i].z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};

class PhotonKdMap {
public:
    PhotonKdMap();
    ~PhotonKdMap();
    PhotonKdMap(const PhotonKdMap&) = delete;
    PhotonKdMap& operator=(const PhotonKdMap&) = delete;

    // Rebuilds over a copy of the attached positions; with none attached or none held, the previous
    // tree stays.
    void build(bool verbose);
    void release();
    bool built() const { return tree != nullptr; }

    void bounds(double3& min, double3& max) const;
    // The k photons nearest q, nearest first; the largest squared distance. 0 and output untouched
    // unless built and k is at most the photon count.
    float nearest(Vector<uint32_t, true>& out, const double3& q, uint32_t k) const;
    // nearest, keeping those within `thickness` of the plane through q (appended to out); the
    // largest squared distance kept, 0 when none.
    float nearestOnDisk(
        Vector<uint32_t, true>& out, const double3& q, float3 normal, uint32_t k, float thickness) const;
    // The neighbourCount nearest into the owner's buffers and the first entries of `out` (whose
    // size is not changed).
    void nearestInto(Vector<uint32_t, true>& out, const double3& q);
    // Every photon strictly within r, in search order; output untouched for r 0 or not a number.
    void withinRadius(Vector<uint32_t, true>& out, const double3& q, float r) const;
    void withinDisk(
        Vector<uint32_t, true>& out, const double3& q, float3 normal, float r, float thickness) const;

    uint64_t* neighbourIndices = nullptr;
    float* neighbourDistances = nullptr;
    uint32_t neighbourCount = 0;
    struct Tree;
    std::unique_ptr<Tree> tree;
    PhotonPointCloud cloud;
    const Vector<float3, true>* positions = nullptr;

private:
    uint32_t photonCount() const { return positions ? uint32_t(positions->size) : 0; }
};

} // namespace hv::didod
