#include "didod/core/geometry/Geometry.h"

#include <cmath>
#include <cstring>

#include <tbb/parallel_sort.h>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/base/QuickSort.h"

namespace hv::didod {

namespace {

// The sort record: the point as three ordered keys (below) and its input position.
struct RemoveRepeated {
    uint32_t key[3];
    unsigned int index;
};

constexpr uint32_t kNaNKey = 0xffffffffu;

// A key whose unsigned order is the order of the coordinates: -0 and +0 get one key, every NaN
// the largest key (after +infinity).
inline uint32_t orderKey(float v)
{
    if (std::isnan(v)) return kNaNKey;
    if (v == 0.0f) v = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

inline bool recordBefore(RemoveRepeated const& a, RemoveRepeated const& b)
{
    uint64_t const ha = (uint64_t(a.key[0]) << 32) | a.key[1];
    uint64_t const hb = (uint64_t(b.key[0]) << 32) | b.key[1];
    return ha < hb || (ha == hb && a.key[2] < b.key[2]);
}

// Equal keys and no NaN: the same position. A point with a NaN coordinate is never repeated.
inline bool samePosition(RemoveRepeated const& a, RemoveRepeated const& b)
{
    return a.key[0] == b.key[0] && a.key[1] == b.key[1] && a.key[2] == b.key[2] && a.key[0] != kNaNKey
        && a.key[1] != kNaNKey && a.key[2] != kNaNKey;
}

struct RemoveRepeatedTolerance {
    double tolerance;
    float3 point;
    unsigned int index;
};

struct RemoveRepeatedTriangle {
    unsigned int triangle;
    unsigned int vertexLow, vertexMid, vertexHigh;
};

// p more than t below q (double), or within t (single precision) and the next coordinate decides.
inline bool tolerantBefore(RemoveRepeatedTolerance const& p, RemoveRepeatedTolerance const& q)
{
    double const t = p.tolerance;
    float const tf = float(t);
    float const pc[3] = {p.point.x, p.point.y, p.point.z};
    float const qc[3] = {q.point.x, q.point.y, q.point.z};
    for (int k = 0; k < 3; ++k) {
        if (double(pc[k]) < double(qc[k]) - t) return true;
        if (k == 2 || !(std::fabs(pc[k] - qc[k]) <= tf)) return false;
    }
    return false;
}

inline bool outsideTolerance(float3 const& a, float3 const& b, float tf)
{
    return std::fabs(a.x - b.x) > tf || std::fabs(a.y - b.y) > tf || std::fabs(a.z - b.z) > tf;
}

} // namespace

bool Geometry::SearchRepeatedPoints(Vector<unsigned int, true>& vIndices, Vector<float3, true>& vPointsUnique,
    Vector<float3, true> const& points)
{
    uint32_t const n = uint32_t(points.size);
    if (n == 0) {
        vIndices.release();
        vPointsUnique.release();
        return true;
    }
    Vector<RemoveRepeated, true> vRemoveRepeatedPoints;
    if (!vRemoveRepeatedPoints.allocate(n)) {
        logErrorDev("vRemoveRepeatedPoints.create(%llu) failed", (unsigned long long)n);
        return false;
    }
    if (!vIndices.allocate(n)) {
        logErrorDev("vIndices.create(%llu) failed", (unsigned long long)n);
        return false;
    }
    RemoveRepeated* records = vRemoveRepeatedPoints.data;
    for (uint32_t i = 0; i < n; ++i) {
        float3 const p = points.data[i];
        records[i] = {{orderKey(p.x), orderKey(p.y), orderKey(p.z)}, i};
    }
    tbb::parallel_sort(records, records + n, recordBefore);

    vIndices.data[records[0].index] = 0;
    uint32_t m = 1;
    for (uint32_t k = 1; k < n; ++k) {
        if (!samePosition(records[k], records[m - 1])) records[m++] = records[k];
        vIndices.data[records[k].index] = m - 1;
    }
    if (!vPointsUnique.allocate(m)) {
        logErrorDev("vPointsUnique.create(%llu) failed", (unsigned long long)m);
        return false;
    }
    for (uint32_t k = 0; k < m; ++k) vPointsUnique.data[k] = points.data[records[k].index];
    return true;
}

void Geometry::SearchRepeatedPointsTolerance(Vector<unsigned int, true>& vIndices,
    Vector<float3, true>& vPointsUnique, Vector<float3, true> const& points, double tolerance)
{
    uint32_t const n = uint32_t(points.size);
    if (n == 0) {
        vIndices.allocate(0);
        vPointsUnique.allocate(0);
        return;
    }
    Vector<RemoveRepeatedTolerance, true> records;
    if (!records.allocate(n)) {
        logErrorDev("vRemoveRepeatedPoints.create(%llu) failed", (unsigned long long)n);
        vIndices.release();
        vPointsUnique.release();
        return;
    }
    for (uint32_t i = 0; i < n; ++i) records.data[i] = {tolerance, points.data[i], i};
    quickSort(records.data, n, tolerantBefore);
    if (!vIndices.allocate(n)) {
        logErrorDev("vIndices.create(%llu) failed", (unsigned long long)n);
        vPointsUnique.release();
        return;
    }
    float const tf = float(tolerance);
    vIndices.data[records.data[0].index] = 0;
    uint32_t m = 1;
    float3 previous = records.data[0].point;
    for (uint32_t k = 1; k < n; ++k) {
        float3 const p = records.data[k].point;
        if (outsideTolerance(p, previous, tf)) records.data[m++] = records.data[k];
        previous = p;
        vIndices.data[records.data[k].index] = m - 1;
    }
    if (!vPointsUnique.allocate(m)) {
        logErrorDev("vPointsUnique.create(%llu) failed", (unsigned long long)m);
        return;
    }
    for (uint32_t k = 0; k < m; ++k) vPointsUnique.data[k] = records.data[k].point;
}

unsigned int Geometry::SearchRepeatedTriangles(
    Vector<uint8_t, true>& flags, Vector<uint3, true> const& triangles)
{
    uint32_t const n = uint32_t(triangles.size);
    if (n == 0) return 0;
    Vector<RemoveRepeatedTriangle, true> records;
    if (!records.allocate(n)) {
        logErrorDev("vRemoveRepeatedTriangles.create(%llu) failed", (unsigned long long)n);
        flags.release();
        return 0;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t a = triangles.data[i].x, b = triangles.data[i].y, c = triangles.data[i].z;
        if (a == b || b == c || a == c) continue;
        if (a > b) std::swap(a, b);
        if (b > c) std::swap(b, c);
        if (a > b) std::swap(a, b);
        records.data[v++] = {i, a, b, c};
    }
    quickSort(records.data, v, [](RemoveRepeatedTriangle const& p, RemoveRepeatedTriangle const& q) {
        if (p.vertexLow != q.vertexLow) return p.vertexLow < q.vertexLow;
        if (p.vertexMid != q.vertexMid) return p.vertexMid < q.vertexMid;
        return p.vertexHigh < q.vertexHigh;
    });
    if (!flags.allocate(n)) {
        logErrorDev("flags.create(%llu) failed", (unsigned long long)n);
        return 0;
    }
    flags.fill(0);
    if (v == 0) return 0;
    RemoveRepeatedTriangle const* current = &records.data[0];
    flags.data[current->triangle] = 1;
    unsigned int count = 1;
    for (uint32_t k = 1; k < v; ++k) {
        RemoveRepeatedTriangle const& r = records.data[k];
        if (r.vertexLow == current->vertexLow && r.vertexMid == current->vertexMid
            && r.vertexHigh == current->vertexHigh)
            continue; // flag stays 0
        flags.data[r.triangle] = 1;
        ++count;
        current = &r;
    }
    return count;
}

} // namespace hv::didod
