// Smooth per-point normals of a mesh: corners at one position are grouped by the angle between
// their faces, each group gets the angle-weighted mean of its faces' normals, and a point whose
// corners fall into several groups is split so that hard edges stay hard.
#include <algorithm>
#include <cmath>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/geometry/Geometry.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

float angleBetween(float3 a, float3 b)
{
    return std::acos(std::clamp(dot(normalizeRefined(a), normalizeRefined(b)), -1.0f, 1.0f));
}

// Appends `count` copies taken from `sources` to an array of `old` elements; false when memory is short.
template <class T>
bool grow(Vector<T>& array, uint64_t old, uint64_t perPoint, const Vector<uint32_t>& sources)
{
    Vector<T> grown;
    if (!grown.allocate((old + sources.size) * perPoint)) return false;
    std::copy(array.data, array.data + old * perPoint, grown.data);
    for (uint64_t i = 0; i < sources.size; ++i)
        std::copy(array.data + uint64_t(sources[i]) * perPoint,
            array.data + (uint64_t(sources[i]) + 1) * perPoint, grown.data + (old + i) * perPoint);
    array = std::move(grown);
    return true;
}

} // namespace

float Mesh::cornerAngle(uint32_t face, uint32_t k) const
{
    const uint4 f = polygons[face];
    const bool tri = f.z == f.w;
    const float3 p0 = points[f.x], p1 = points[f.y], p2 = points[f.z], p3 = points[f.w];
    switch (k) {
    case 0:
        return angleBetween(p1 - p0, (tri ? p2 : p3) - p0);
    case 1:
        return angleBetween(p2 - p1, p0 - p1);
    case 2:
        return tri ? angleBetween(p0 - p2, p1 - p2) : angleBetween(p3 - p2, p1 - p2);
    default:
        return tri ? 0.0f : angleBetween(p0 - p3, p2 - p3);
    }
}

bool Mesh::computePerFaceAngles(Vector<float4>& faceAngles) const
{
    if (!faceAngles.allocate(polygons.size)) {
        logErrorDev("vFaceAngles.create(%llu) failed", (unsigned long long)polygons.size);
        return false;
    }
    for (uint32_t f = 0; f < polygons.size; ++f) {
        const uint4 q = polygons[f];
        // A face without area gets no weight.
        if (dot(quadDiagonalNormalOrTriangle(q), quadDiagonalNormalOrTriangle(q)) == 0.0f) {
            faceAngles[f] = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        faceAngles[f] = {cornerAngle(f, 0), cornerAngle(f, 1), cornerAngle(f, 2), cornerAngle(f, 3)};
    }
    return true;
}

float3 Mesh::quadDiagonalNormalOrTriangle(const uint4& f) const
{
    const float3 p0 = points[f.x];
    return f.z == f.w ? cross(points[f.y] - p0, points[f.z] - p0) : quadDiagonalNormal(f);
}

bool Mesh::updateSmoothNormals(float smoothAngle)
{
    logInfoDev("---> Mesh::updateSmoothNormals");
    const uint64_t pointCount = points.size, faceCount = polygons.size;
    auto fail = [&] {
        normals.release();
        return false;
    };
    if (!normals.allocate(pointCount)) return fail();
    normals.fill(float3 {0.0f, 0.0f, 0.0f});
    if (polygons.borrowed && polygons.size != 0) {
        Vector<uint4> own;
        if (!own.allocate(faceCount)) {
            logErrorDev("vQuads.create(%llu) failed.", (unsigned long long)faceCount);
            return fail();
        }
        std::copy(polygons.begin(), polygons.end(), own.data);
        polygons = std::move(own);
    }
    if (faceCount == 0) return true;

    Vector<unsigned int> remap;
    Vector<float3> distinct;
    if (!Geometry::SearchRepeatedPoints(remap, distinct, points)) {
        logErrorDev("SearchRepeatedPoints failed");
        return fail();
    }
    const uint64_t D = distinct.size;
    Vector<float3> faceNormals;
    if (!computePerFaceNormals(faceNormals)) {
        logErrorDev("vFaceNormals.create(%llu) failed", (unsigned long long)faceCount);
        logErrorDev("computePerFaceNormals failed.");
        return fail();
    }
    Vector<float4> faceAngles;
    if (!computePerFaceAngles(faceAngles)) {
        logErrorDev("computePerFaceAngles(%llu) failed.", (unsigned long long)faceCount);
        return fail();
    }
    Vector<uint2> groups; // 0 .. D-1: first and last group of a position; then (first corner, next group)
    Vector<uint32_t> cornerNext;
    if (!groups.allocate(D + 4 * faceCount) || !cornerNext.allocate(4 * faceCount)) return fail();
    groups.fill(uint2 {kNone, kNone});
    cornerNext.fill(kNone);
    uint64_t nextFree = D;
    const float cosLimit = std::cos(std::fmin(std::fmax(smoothAngle, 0.0f), 3.14159265f));

    for (uint32_t i = 0; i < faceCount; ++i) {
        const uint4 f = polygons[i];
        const uint32_t corners = f.z == f.w ? 3 : 4;
        for (uint32_t k = 0; k < corners; ++k) {
            const uint32_t c = 4 * i + k;
            const uint32_t pos = remap[(&f.x)[k]];
            bool placed = false;
            for (uint32_t g = groups[pos].x; g != kNone && !placed; g = groups[g].y) {
                for (uint32_t c2 = groups[g].x; c2 != kNone; c2 = cornerNext[c2]) {
                    // acos(cosine) <= angle, compared as cosines (the face normals are unit).
                    if (std::clamp(dot(faceNormals[i], faceNormals[c2 / 4]), -1.0f, 1.0f) >= cosLimit) {
                        cornerNext[c] = cornerNext[c2];
                        cornerNext[c2] = c;
                        placed = true;
                        break;
                    }
                }
            }
            if (placed) continue;
            const uint32_t g = static_cast<uint32_t>(nextFree++);
            groups[g] = {c, kNone};
            if (groups[pos].x == kNone)
                groups[pos].x = g;
            else
                groups[groups[pos].y].y = g;
            groups[pos].y = g;
        }
    }

    Vector<uint32_t> newSources;
    Vector<float3> newNormals;
    for (uint64_t pos = 0; pos < D; ++pos) {
        for (uint32_t g = groups[pos].x; g != kNone; g = groups[g].y) {
            float3 n {0.0f, 0.0f, 0.0f};
            for (uint32_t c = groups[g].x; c != kNone; c = cornerNext[c])
                n += faceNormals[c / 4] * (&faceAngles[c / 4].x)[c % 4];
            n = normalizeRefined(n);
            for (uint32_t c = groups[g].x; c != kNone; c = cornerNext[c]) {
                uint4& f = polygons[c / 4];
                uint32_t* idx = &f.x;
                const uint32_t p = idx[c % 4];
                if (normals[p] == float3 {0.0f, 0.0f, 0.0f} || normals[p] == n) {
                    normals[p] = n;
                    continue;
                }
                const uint32_t q = static_cast<uint32_t>(pointCount + newSources.size);
                const bool triangleCorner2 = c % 4 == 2 && f.z == f.w;
                idx[c % 4] = q;
                if (triangleCorner2) f.w = q;
                if (!newSources.push_back(p) || !newNormals.push_back(n)) return fail();
            }
        }
    }
    if (newSources.size == 0) return true;

    const uint64_t channels = settings.uvChannelCount;
    Vector<float3> grownNormals;
    if (!grownNormals.allocate(pointCount + newSources.size)) return fail();
    std::copy(normals.begin(), normals.end(), grownNormals.data);
    std::copy(newNormals.begin(), newNormals.end(), grownNormals.data + pointCount);
    if (!grow(points, pointCount, 1, newSources)) return fail();
    if (uvs.size != 0 && !grow(uvs, pointCount, channels, newSources)) return fail();
    if (tangents.size != 0 && !grow(tangents, pointCount, channels, newSources)) return fail();
    normals = std::move(grownNormals);
    return true;
}

} // namespace hv::didod
