// The mesh's storage, kernel geometry, render-as forwarding and face helpers.
#include "didod/core/surfaces/Mesh.h"

#include <cmath>
#include <cstring>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"
#include "didod_sdk/obb/Obb.h"

namespace hv::didod {

Mesh::~Mesh()
{
    shapeSurface.reset(); // before the mesh's own arrays, as the shape reads none of them
}

uint32_t Mesh::elementCount() const
{
    if (shapeSurface) return shapeSurface->elementCount();
    return static_cast<uint32_t>(triangles.size != 0 ? triangles.size : polygons.size);
}

void Mesh::buildAccel(RTCDevice device)
{
    if (shapeSurface) {
        // The mesh takes the shape's scene over; its own previous scene goes first.
        releaseGeometry();
        shapeSurface->buildAccel(device);
        accelScene = shapeSurface->accelScene;
        geometryId = shapeSurface->geometryId;
        shapeSurface->accelScene = nullptr;
        shapeSurface->geometryId = UINT32_MAX;
        return;
    }
    beginOwnScene(*this, device, RTC_SCENE_FLAG_ROBUST);
    finishOwnScene(*this, newKernelGeometry(device));
}

RTCGeometry Mesh::newKernelGeometry(RTCDevice device) const
{
    RTCGeometry geometry;
    if (triangles.size != 0) {
        geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data, 0, 12, triangles.size);
    } else {
        geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
        rtcSetSharedGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, polygons.data, 0, 16, polygons.size);
    }
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, points.data, 0, 12,
        static_cast<uint32_t>(points.size));
    return geometry;
}

bool Mesh::hasPlainGeometry() const
{
    return !shapeSurface && points.size != 0 && (triangles.size != 0 || polygons.size != 0);
}

void Mesh::releaseArrays()
{
    polygons.release();
    triangles.release();
    points.release();
    normals.release();
    uvs.release();
    tangents.release();
}

void Mesh::resetForBuild()
{
    if (shapeSurface) shapeSurface->resetForBuild();
}

void Mesh::computeBounds()
{
    float3 lo, hi;
    emptyBox(lo, hi);
    for (uint64_t f = 0; f < polygons.size; ++f) {
        const uint32_t* idx = &polygons[f].x;
        for (int k = 0; k < 4; ++k) {
            if (idx[k] >= points.size) continue;
            growBox(lo, hi, points[idx[k]]);
        }
    }
    setLocalBounds(*this, lo, hi);
}

float Mesh::faceAreas(Vector<float>& areas) const
{
    if (!areas.allocate(polygons.size)) return 0.0f;
    float total = 0.0f;
    for (uint64_t f = 0; f < polygons.size; ++f) {
        areas[f] = meshFaceArea(points, polygons[f]);
        total += areas[f];
    }
    return total;
}

float Mesh::surfaceArea() const
{
    float total = 0.0f;
    for (uint64_t f = 0; f < polygons.size; ++f) total += meshFaceArea(points, polygons[f]);
    return total;
}

void Mesh::fitBox(double (&frame)[16], double (&size)[3], hv::BufRef pointsBuffer)
{
    const hv::math::Obbd box = hv::didod_sdk::computeObb(pointsBuffer, 128);
    std::memcpy(frame, box.c, sizeof frame);
    size[0] = box.c[16];
    size[1] = box.c[17];
    size[2] = box.c[18];
}

float2 Mesh::facePosition(float3& point, uint32_t face, float2 st) const
{
    float3 normal;
    return facePositionAndNormal(point, normal, face, st);
}

float2 Mesh::facePositionAndNormal(float3& point, float3& normal, uint32_t face, float2 st) const
{
    const uint4 f = polygons[face];
    const float3 p0 = points[f.x], p1 = points[f.y], p2 = points[f.z], p3 = points[f.w];
    if (f.z == f.w) {
        const float b = std::sqrt(st.x);
        const float wu = b * (1.0f - st.y), wv = b * st.y;
        point = p0 * (1.0f - b) + p1 * wu + p2 * wv;
        normal = unitOrZ(cross(p1 - p0, p2 - p0));
        return {wu, wv};
    }
    if (st.x + st.y <= 1.0f) {
        point = p0 * (1.0f - st.x - st.y) + p1 * st.x + p3 * st.y;
        normal = unitOrZ(cross(p1 - p0, p3 - p0));
    } else {
        point = p2 * (st.x + st.y - 1.0f) + p1 * (1.0f - st.y) + p3 * (1.0f - st.x);
        normal = unitOrZ(cross(p3 - p2, p1 - p2));
    }
    return st;
}

void Mesh::interpolateUvs(UvSet& out, const uint4& face, float2 uv) const
{
    interpolateCornerUvs(out, faceCorners(face, uv));
}

void Mesh::interpolateTriangleUvs(UvSet& out, const uint3& triangle, float2 uv) const
{
    interpolateCornerUvs(out, triangleCorners(triangle, uv));
}

float3 Mesh::interpolateVertexNormal(const uint4& face, float2 uv) const
{
    return interpolateCornerNormal(faceCorners(face, uv));
}

float3 Mesh::interpolateTriangleNormal(const uint3& triangle, float2 uv) const
{
    return interpolateCornerNormal(triangleCorners(triangle, uv));
}

float3 Mesh::quadNormalAt(const uint4& face, uint32_t corner) const
{
    const float3 p0 = points[face.x], p1 = points[face.y], p2 = points[face.z], p3 = points[face.w];
    if (corner == face.y) return cross(p1 - p0, p2 - p0);
    if (corner == face.w) return cross(p2 - p0, p3 - p0);
    return cross(p2 - p0, p3 - p1);
}

float3 Mesh::interpolateCornerNormal(const FaceCorners& c) const
{
    if (normals.size == 0) return {0.0f, 0.0f, 1.0f};
    return normals[c.index[0]] * c.weight[0] + normals[c.index[1]] * c.weight[1]
        + normals[c.index[2]] * c.weight[2];
}

bool Mesh::computePerFaceNormals(Vector<float3>& faceNormals) const
{
    if (!faceNormals.allocate(polygons.size)) return false;
    for (uint64_t f = 0; f < polygons.size; ++f) {
        const uint4 q = polygons[f];
        const float3 p0 = points[q.x], p1 = points[q.y], p2 = points[q.z], p3 = points[q.w];
        const float3 n = q.z == q.w ? cross(p1 - p0, p2 - p0) : cross(p2 - p0, p3 - p1);
        faceNormals[f] = unitOrZ(n);
    }
    return true;
}

} // namespace hv::didod
