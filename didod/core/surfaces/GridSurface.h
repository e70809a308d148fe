#pragma once
// Terrain from a height map: a surface whose kernel geometry is one grid primitive over the map's
// points (x and y from -0.5 to 0.5, heights along z), and the mesh built from a grid node.
#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

class Heightmap;
class Mesh;

class GridSurface : public Surface {
public:
    GridSurface() : Surface(OverridesBuildAccel) { }

    // 0 for a grid below 2 x 2 points.
    uint32_t elementCount() const override { return gridWidth >= 2 && gridHeight >= 2 ? 1 : 0; }
    void hitNormals(float3&, float3&, const Ray&, const RayHit&, const double[4][4]) const override { }
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    double areaPdf(uint32_t, const Instance&) const override { return 0.0; }
    void buildAccel(RTCDevice device) override;

    // Rebuilds from the node unless it is the own node and not dirty (then the valid flag);
    // sets needsBuild when the points are rebuilt.
    bool updateFromNode(const hv::didod_sdk::Node& gridNode);

    Vector<float3> points;
    Vector<float3> normals;
    uint32_t gridWidth = 0;
    uint32_t gridHeight = 0;
};

// The height map a grid node names: its file when it exists ("mode" "minmax" selects min-max
// mode with "minHeight" and "maxHeight"); false when there is no file or it cannot be read.
bool loadGridHeightmap(Heightmap& map, const hv::didod_sdk::Node& gridNode);
// The mesh of a grid node: points, normals, tangents, one UV channel and triangles of the node's
// height map, or of generated terrain when the node names no readable file.
bool meshFromGridNode(Mesh& mesh, const hv::didod_sdk::Node& gridNode);

} // namespace hv::didod
