#include "didod/core/solvers/legacy/PhotonKdMap.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/legacy/PhotonGridMap.h"

namespace hv::didod {

using KdIndex = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PhotonPointCloud>,
    PhotonPointCloud, 3, size_t>;

static_assert(std::is_same_v<size_t, uint64_t>, "the tree's indices are the owner's 64-bit buffer entries");

struct PhotonKdMap::Tree {
    explicit Tree(const PhotonPointCloud& cloud)
        : index(3, cloud,
            nanoflann::KDTreeSingleIndexAdaptorParams(
                30, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex))
    { }
    KdIndex index;

    // The k nearest of q into the buffers, nearest first.
    void knn(const double3& q, uint32_t k, size_t* indices, float* distances) const
    {
        const float p[3] = {float(q.x), float(q.y), float(q.z)};
        nanoflann::KNNResultSet<float, size_t> result(k);
        result.init(indices, distances);
        index.findNeighbors(result, p, nanoflann::SearchParams(32, 0.0f, true));
    }
};

PhotonKdMap::PhotonKdMap() = default;
PhotonKdMap::~PhotonKdMap() { release(); }

void PhotonKdMap::release()
{
    tree.reset();
    std::vector<float3>().swap(cloud.points);
}

void PhotonKdMap::build(bool verbose)
{
    const uint32_t n = photonCount();
    if (n == 0) return;
    release();
    const std::clock_t started = std::clock();
    if (verbose) logInfoDev("Creating PM with np: %d: ", int(n));
    cloud.points.assign(positions->data, positions->data + n);
    tree = std::make_unique<Tree>(cloud);
    tree->index.buildIndex();
    if (verbose) logInfoDev("pm computed in %f s", double(float(double(std::clock() - started) * 1e-6)));
}

void PhotonKdMap::bounds(double3& min, double3& max) const { positionBounds(positions, min, max); }

namespace {

// Squared distance of q from p in double, rounded to float.
float distance2(const double3& q, const float3& p)
{
    const double dx = q.x - double(p.x), dy = q.y - double(p.y), dz = q.z - double(p.z);
    return float(dx * dx + dy * dy + dz * dz);
}

} // namespace

float PhotonKdMap::nearest(Vector<uint32_t, true>& out, const double3& q, uint32_t k) const
{
    if (!tree || k > photonCount()) return 0.0f;
    out.release();
    if (k == 0) return 0.0f;
    std::vector<size_t> indices(k);
    std::vector<float> distances(k);
    tree->knn(q, k, indices.data(), distances.data());
    if (!out.allocate(k)) return 0.0f;
    float largest = 0.0f;
    for (uint32_t i = 0; i < k; ++i) {
        out[i] = uint32_t(indices[i]);
        largest = std::max(largest, distance2(q, (*positions)[out[i]]));
    }
    return largest;
}

float PhotonKdMap::nearestOnDisk(
    Vector<uint32_t, true>& out, const double3& q, float3 normal, uint32_t k, float thickness) const
{
    if (!tree || k > photonCount()) return 0.0f;
    Vector<uint32_t, true> found;
    nearest(found, q, k);
    float largest = 0.0f;
    for (uint32_t i : found) {
        const float3& p = (*positions)[i];
        if (!photonInSlab(q, normal, p, thickness)) continue;
        out.push_back(i);
        largest = std::max(largest, distance2(q, p));
    }
    return largest;
}

void PhotonKdMap::nearestInto(Vector<uint32_t, true>& out, const double3& q)
{
    if (!tree || neighbourCount > photonCount() || neighbourCount == 0) return;
    if (!neighbourIndices || !neighbourDistances) return;
    tree->knn(q, neighbourCount, neighbourIndices, neighbourDistances);
    const uint64_t n = std::min<uint64_t>(neighbourCount, out.capacity);
    for (uint64_t i = 0; i < n; ++i) out.data[i] = uint32_t(neighbourIndices[i]);
}

void PhotonKdMap::withinRadius(Vector<uint32_t, true>& out, const double3& q, float r) const
{
    if (!tree || r == 0.0f || std::isnan(r)) return;
    out.release();
    std::vector<std::pair<size_t, float>> found;
    nanoflann::RadiusResultSet<float, size_t> result(r * r, found);
    const float p[3] = {float(q.x), float(q.y), float(q.z)};
    tree->index.findNeighbors(result, p, nanoflann::SearchParams(32, 0.0f, false));
    if (found.empty() || !out.allocate(found.size())) return;
    for (size_t i = 0; i < found.size(); ++i) out[i] = uint32_t(found[i].first);
}

void PhotonKdMap::withinDisk(
    Vector<uint32_t, true>& out, const double3& q, float3 normal, float r, float thickness) const
{
    if (!tree || r == 0.0f || std::isnan(r)) return;
    out.release();
    Vector<uint32_t, true> found;
    withinRadius(found, q, r);
    for (uint32_t i : found)
        if (photonInSlab(q, normal, (*positions)[i], thickness)) out.push_back(i);
}

} // namespace hv::didod
