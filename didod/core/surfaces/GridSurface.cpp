#include "didod/core/surfaces/GridSurface.h"

#include "didod/core/surfaces/HeightmapPoints.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/surfaces/Heightmap.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

constexpr uint32_t kGridLimit = 65535;

} // namespace

bool loadGridHeightmap(Heightmap& map, const hv::didod_sdk::Node& node)
{
    const hv::Path path(node.asPath(), true);
    if (!path.isFile()) return false;
    const bool minMax = node["mode"].asString(false, nullptr) == "minmax";
    const float maxHeight = float(node["maxHeight"].asReal(true, nullptr));
    const float minHeight = float(node["minHeight"].asReal(true, nullptr));
    return map.load(path.canonical(), minMax, minHeight, maxHeight);
}

bool GridSurface::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    const float3 n = normalizeRefined(
        transposeVector(instance.inverseF, float3 {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z}));
    const bool front = dot(n, float3 {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z}) <= 0.0f;
    out = front ? n : -n;
    if (wantUv)
        for (float2& c : uv.uv) c = {hit.hit.u, hit.hit.v};
    return front;
}

bool GridSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    const float t = hit.ray.tfar - 0.1f;
    const float3 P {hit.ray.org_x + t * hit.ray.dir_x, hit.ray.org_y + t * hit.ray.dir_y,
        hit.ray.org_z + t * hit.ray.dir_z};
    local = transformPoint(instance.inverseF, P);
    float3 n;
    const bool front = facingNormal(n, uv, hit, instance, true);
    setPlainShadingPoint(point, P, n, hit.ray.tfar);
    frame.setFromNormal(n);
    return front;
}

void GridSurface::buildAccel(RTCDevice device)
{
    beginOwnScene(*this, device, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_GRID);
    rtcSetSharedGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, points.data, 0, 12, points.size);
    auto* grid = static_cast<RTCGrid*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_GRID, 0, RTC_FORMAT_GRID, sizeof(RTCGrid), 1));
    grid->startVertexID = 0;
    grid->stride = gridWidth;
    grid->width = static_cast<unsigned short>(gridWidth);
    grid->height = static_cast<unsigned short>(gridHeight);
    finishOwnScene(*this, geometry);
}

bool GridSurface::updateFromNode(const hv::didod_sdk::Node& gridNode)
{
    if (gridNode == node && !gridNode.dirty(true)) return valid;
    node = gridNode;
    valid = false;
    Heightmap map;
    if (loadGridHeightmap(map, gridNode)) {
        if (map.width() > kGridLimit || map.height() > kGridLimit) {
            hv::logError("Height map of '%s' is %u x %u samples; grids have at most %u a side.",
                gridNode.name().buf(), map.width(), map.height(), kGridLimit);
            points.release();
            normals.release();
            gridWidth = gridHeight = 0;
        } else {
            Vector<float4> tangents;
            Vector<float2> uvs;
            Vector<uint3> triangles;
            buildHeightmapPoints(points, normals, tangents, uvs, triangles, map, false);
            gridWidth = points.size ? map.width() : 0;
            gridHeight = points.size ? map.height() : 0;
            float3 lo, hi;
            emptyBox(lo, hi);
            for (const float3& p : points) growBox(lo, hi, p);
            setLocalBounds(*this, lo, hi);
        }
        // The kernel must never read the freed points of the previous grid.
        needsBuild = true;
    }
    valid = true;
    return true;
}

bool meshFromGridNode(Mesh& mesh, const hv::didod_sdk::Node& gridNode)
{
    Heightmap map;
    if (!loadGridHeightmap(map, gridNode)) {
        const hv::Path path(gridNode.asPath(), true);
        if (path.isFile())
            hv::logError("Grid '%s': the height map '%s' cannot be used; terrain is generated instead.",
                gridNode.name().buf(), path.canonical().buf());
        map.generateSpectral(1024, 1024, 120087, 0.0f, 0.01f, 64.0f, 1.5f);
    }
    mesh.shapeSurface.reset();
    mesh.polygons.release();
    buildHeightmapPoints(mesh.points, mesh.normals, mesh.tangents, mesh.uvs, mesh.triangles, map, false);
    mesh.settings.uvChannelCount = 1;
    mesh.settings.refinedLevels = 0;
    float3 lo, hi;
    emptyBox(lo, hi);
    for (const float3& p : mesh.points) growBox(lo, hi, p);
    setLocalBounds(mesh, lo, hi);
    mesh.needsBuild = true;
    mesh.valid = true;
    return true;
}

} // namespace hv::didod
