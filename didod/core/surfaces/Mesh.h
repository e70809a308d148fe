#pragma once
// The polygon-mesh surface: triangles and quads over shared points, with optional per-point
// normals, UV channels and tangents, or a primitive shape it is rendered as instead. The working
// arrays start as views on the node's buffers; an operation that changes one first gives the mesh
// its own copy.
#include <cstdint>
#include <memory>

#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/surfaces/MeshSettings.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/ds/BufRef.h"

typedef struct RTCGeometryTy* RTCGeometry;

namespace hv::didod {

// The three corners of the triangle or quad half that holds a point, with their weights.
struct FaceCorners {
    uint32_t index[3];
    float weight[3];
};

class Mesh : public Surface {
public:
    Mesh() : Surface(OverridesBuildAccel | OverridesPreparePolygons) { }
    // Releases the arrays; deletes shapeSurface, which the mesh owns.
    ~Mesh() override;

    uint32_t elementCount() const override;
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const override;
    double areaPdf(uint32_t element, const Instance& instance) const override;
    float3 normalAt(const RTCRayHit& hit, const Instance& instance) const override;
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const override;
    bool sampleAreaPdf(LightHit& hit) const override;
    void buildAccel(RTCDevice device) override;
    void resetForBuild() override;
    void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const override;
    float4 tangentAt(const RayHit& hit, const double transform[4][4], uint32_t uvChannel) const override;
    bool sideTest(const Instance& instance, bool reflects, bool transmits, float3 point,
        float3 direction) const override;
    bool facesPoint(const Instance& instance, float3 point) const override;
    bool sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const override;
    bool footprintTest(Footprint& out, const Instance& instance, float3 point, float cosine) const override;
    void prepareLightShape(const Instance& instance) const override;
    void preparePolygons(Vector<Material*>& elementMaterials) override;

    // A new, uncommitted kernel geometry over the mesh's arrays (shared, not copied): its triangle
    // list, else its faces as quads. buildAccel puts one into the mesh's own scene.
    RTCGeometry newKernelGeometry(RTCDevice device) const;
    // Points and faces, no render-as shape: buildAccel gives the own scene that geometry alone
    // (at id 0, without callbacks).
    bool hasPlainGeometry() const;

    // localBounds from the points of the faces (the triangle list is not consulted); a mesh
    // without faces keeps the empty box.
    void computeBounds();
    // Object-space area of every face into areas, and their sum; 0 with an empty result when
    // the array cannot be had.
    float faceAreas(Vector<float>& areas) const;
    float surfaceArea() const;
    // The oriented box of a point buffer: its frame (rows x, y, z axis, centre) and half extents.
    static void fitBox(double (&frame)[16], double (&size)[3], hv::BufRef points);

    // A point on face `face` from two uniform numbers, and its surface coordinates; triangles are
    // covered uniformly, quads half by half as the kernel's coordinates name them.
    float2 facePosition(float3& point, uint32_t face, float2 st) const;
    // The same point and the unit normal of the triangle or half it lies in.
    float2 facePositionAndNormal(float3& point, float3& normal, uint32_t face, float2 st) const;
    // UV channels at kernel coordinates (u, v) of a face or a triangle, flips applied; channels
    // from uvChannel count on are zero.
    void interpolateUvs(UvSet& out, const uint4& face, float2 uv) const;
    void interpolateTriangleUvs(UvSet& out, const uint3& triangle, float2 uv) const;
    // The interpolated vertex normal, not normalised; (0, 0, 1) without normals.
    float3 interpolateVertexNormal(const uint4& face, float2 uv) const;
    float3 interpolateTriangleNormal(const uint3& triangle, float2 uv) const;
    // (P2 - P0) x (P3 - P1), not normalised.
    float3 quadDiagonalNormal(const uint4& face) const;
    // The quad's normal seen from one of its corners, not normalised.
    float3 quadNormalAt(const uint4& face, uint32_t corner) const;

    // The per-point quantities of the corners, weighted (UVs with the flips; channels past the
    // UV channel count zero; the normal (0, 0, 1) without normals).
    void interpolateCornerUvs(UvSet& out, const FaceCorners& corners) const;
    float3 interpolateCornerNormal(const FaceCorners& corners) const;

    // One unit normal per face ((0, 0, 1) for a face without area); false when the array cannot be had.
    bool computePerFaceNormals(Vector<float3>& faceNormals) const;
    // The interior angle at each corner of every face (0 in the fourth place of a triangle, and
    // everywhere on a face without area); false when the array cannot be had.
    bool computePerFaceAngles(Vector<float4>& faceAngles) const;
    float cornerAngle(uint32_t face, uint32_t k) const;
    // Rebuilds the per-point normals with the smooth angle (radians); false on failure.
    bool updateSmoothNormals(float smoothAngle);

    // The working arrays as views on the node's buffers (owned arrays freed); the UV channel count
    // from the views and no refined levels.
    void resetToNode();
    // Empties every working array (a mesh without geometry).
    void releaseArrays();
    // Fits settings' boxFrame and boxSize to the points for the render-as shape.
    void fitShape();
    // Creates, updates or drops shapeSurface to match "renderAs".
    void updateShapeSurface();
    // Uniform refinement by the settings' level (lowered to fit the memory limit); true when the
    // arrays hold the refined mesh (or the result of the smooth normals when updateNormals ran them).
    bool subdivide(bool updateNormals, bool* normalsUpdated);

    // Moves every point by the node's "displacement" input; the normals-updated flag tells whether
    // the smooth normals were rebuilt.
    bool displace(const hv::didod_sdk::Path& path, bool* normalsUpdated);
    // Sample points spread over the faces by density: positions, frames and 16 UV pairs each. The
    // UV channel count when samples were made, else 0.
    uint32_t scatterElements(Vector<float3, true>& points, Vector<Frame>& frames, Vector<float2, true>& uvs,
        const hv::didod_sdk::Input& density, const hv::didod_sdk::Input& maxCount) const;
    uint32_t scatterInstances(Vector<float3, true>& points, Vector<Frame>& frames, Vector<float2, true>& uvs,
        const hv::didod_sdk::Input& density, const hv::didod_sdk::Input& maxCount) const;

    // The corners and weights of a kernel hit on an element (triangle list or face).
    FaceCorners cornersOf(uint32_t element, float2 uv) const;
    // Smooth shading: not flat and the mesh has normals.
    bool smoothShading() const;
    // The world geometric normal of a kernel hit, flipNormals applied, not turned to the ray.
    float3 geometricNormal(const RTCRayHit& hit, const Instance& instance) const;
    float3 objectPoint(const FaceCorners& corners) const;
    // The weighted tangent of a UV channel (channel 0 for one the mesh lacks) and the product of
    // the corners' handedness signs.
    float4 cornerTangent(const FaceCorners& corners, uint32_t channel) const;
    // Primitives of light sampling: triangles of the triangle list, else faces.
    uint32_t lightElementCount() const;
    void elementTriangle(float3 (&p)[3], uint32_t i) const;
    // A face's normal direction: the triangle's cross product or the quad's diagonal one.
    float3 quadDiagonalNormalOrTriangle(const uint4& face) const;

    uint32_t uvChannelCount() const { return static_cast<uint32_t>(settings.uvChannelCount); }
    bool hasDisplacement() const { return settings.displacementEnabled; }
    // Flat shading: "normals" is "flat", or "recompute" with a smooth angle below 1e-6.
    bool flatNormals() const { return settings.flatNormals != 0; }
    // Minimum and maximum corner of localBounds.
    float3 boundsMin() const { return {localBounds[0], localBounds[1], localBounds[2]}; }
    float3 boundsMax() const { return {localBounds[3], localBounds[4], localBounds[5]}; }

    hv::didod_sdk::Input stepsInput;
    Vector<uint4> polygons;
    Vector<uint3> triangles;
    Vector<float3> points;
    Vector<float3> normals;
    Vector<float2> uvs;
    Vector<float4> tangents;
    std::unique_ptr<Surface> shapeSurface;
    bool ipr = false;
    MeshSettings settings;
    MeshSettings previousSettings;
};

// Builds or updates the mesh from the node at the end of the instance path (a "mesh" or a
// "gridSurface"); false for another kind and for a mesh the SDK's validation refuses (which then
// has no geometry and is not valid).
bool meshFromNode(Mesh& mesh, const hv::didod_sdk::Path& path, bool ipr);

} // namespace hv::didod
