#include "didod/core/geometry/Geometry.h"

#include <cmath>

#include <tbb/parallel_sort.h>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/geometry/QuickSort.h"

namespace hv::didod {

namespace {

struct RemoveRepeated {
    float3 point;
    unsigned int index;
};

struct RemoveRepeatedTolerance {
    double tolerance;
    float3 point;
    unsigned int index;
};

struct RemoveRepeatedTriangle {
    unsigned int triangle;
    unsigned int vertexLow, vertexMid, vertexHigh;
};

// Numbers ascending, NaN after every number: a strict weak order on one coordinate.
inline bool coordBefore(float a, float b)
{
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}
inline bool coordEquivalent(float a, float b) { return !coordBefore(a, b) && !coordBefore(b, a); }

inline bool pointBefore(float3 const& a, float3 const& b)
{
    if (!coordEquivalent(a.x, b.x)) return coordBefore(a.x, b.x);
    if (!coordEquivalent(a.y, b.y)) return coordBefore(a.y, b.y);
    return coordBefore(a.z, b.z);
}

inline bool pointsDiffer(float3 const& a, float3 const& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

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
    for (uint32_t i = 0; i < n; ++i) records[i] = {points.data[i], i};
    tbb::parallel_sort(records, records + n,
        [](RemoveRepeated const& a, RemoveRepeated const& b) { return pointBefore(a.point, b.point); });

    vIndices.data[records[0].index] = 0;
    uint32_t m = 1;
    for (uint32_t k = 1; k < n; ++k) {
        if (pointsDiffer(records[k].point, records[m - 1].point)) records[m++] = records[k];
        vIndices.data[records[k].index] = m - 1;
    }
    if (!vPointsUnique.allocate(m)) {
        logErrorDev("vPointsUnique.create(%llu) failed", (unsigned long long)m);
        return false;
    }
    for (uint32_t k = 0; k < m; ++k) vPointsUnique.data[k] = records[k].point;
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
