// Mesh hit evaluation through the kernel: facing, flips, UV channels, smooth and flat normals,
// terminator origins, frames and tangents, against values computed here from the face data.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_core/MeshTestKit.h"
#include "tests/didod_core/SurfaceKernel.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace {

using namespace hv::didod;
using surfacetest::KernelScene;

float3 unit(float3 v) { return v / length(v); }

// A unit square in z = 0 (one quad) with per-point normals tilted outwards and two UV channels.
void tiltedSquare(Mesh& m)
{
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 3}});
    m.normals.allocate(4);
    m.normals[0] = unit({-0.3f, -0.3f, 1});
    m.normals[1] = unit({0.3f, -0.3f, 1});
    m.normals[2] = unit({0.3f, 0.3f, 1});
    m.normals[3] = unit({-0.3f, 0.3f, 1});
    m.uvs.allocate(8);
    for (int p = 0; p < 4; ++p) {
        m.uvs[2 * p] = {m.points[p].x, m.points[p].y};
        m.uvs[2 * p + 1] = {0.5f, 0.25f};
    }
    m.settings.uvChannelCount = 2;
}

TEST(MeshShading, FacingUvsAndNormalsOfAKernelHit)
{
    KernelScene ks;
    Mesh m;
    tiltedSquare(m);
    // Scaled by 2 and moved up by 3.
    const double M[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 3}, {0, 0, 0, 1}};
    const Instance& inst = ks.place(m, M);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {0.5f, 1.5f, 10}, {0, 0, -1})); // object point (0.25, 0.75)
    float3 local;
    ShadingPoint sp;
    Frame fr;
    UvSet uv;
    EXPECT_TRUE(m.surfacePoint(local, sp, fr, uv, rh, inst));
    EXPECT_NEAR(local.x, 0.25f, 1e-5f);
    EXPECT_NEAR(local.y, 0.75f, 1e-5f);
    EXPECT_NEAR(sp.position.z, 3.0f, 1e-5f);
    EXPECT_NEAR(sp.geometricNormal.z, 1.0f, 1e-6f);
    // Channel 0: v mirrored (flipV clear); channel 1 constant 0.25 becomes 0.75; the rest zero.
    EXPECT_NEAR(uv.uv[0].x, 0.25f, 1e-5f);
    EXPECT_NEAR(uv.uv[0].y, 0.25f, 1e-5f);
    EXPECT_NEAR(uv.uv[1].y, 0.75f, 1e-6f);
    for (int c = 2; c < 16; ++c) EXPECT_EQ(uv.uv[c], (float2 {0, 0}));
    // The smooth normal: the weighted vertex normals of the half holding the point.
    const FaceCorners c = m.cornersOf(0, {rh.hit.u, rh.hit.v});
    float3 n {0, 0, 0};
    for (int k = 0; k < 3; ++k) n += m.normals[c.index[k]] * c.weight[k];
    EXPECT_NEAR(dot(sp.shadingNormal, unit(n)), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(fr.normal, sp.shadingNormal), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(fr.tangent, fr.normal), 0.0f, 1e-5f);
    // Origins on both sides at the offset.
    const float e = std::fmax(3.0f, rh.ray.tfar) * 3.8146879e-6f;
    EXPECT_NEAR(sp.frontPoint.z - sp.position.z, e, 1e-7f);
    EXPECT_NEAR(sp.position.z - sp.backPoint.z, e, 1e-7f);
    EXPECT_EQ(sp.kind, ShadingPoint::GeometricSide);

    // From below: not front-facing, both normals turned to the ray.
    ASSERT_TRUE(ks.trace(rh, {0.5f, 1.5f, -10}, {0, 0, 1}));
    EXPECT_FALSE(m.surfacePoint(local, sp, fr, uv, rh, inst));
    EXPECT_LT(sp.geometricNormal.z, 0.0f);
    EXPECT_LT(sp.shadingNormal.z, 0.0f);

    // flipV set keeps v; flipU mirrors u.
    m.settings.flipV = true;
    m.settings.flipU = true;
    ASSERT_TRUE(ks.trace(rh, {0.5f, 1.5f, 10}, {0, 0, -1}));
    m.facingNormal(n, uv, rh, inst, true);
    EXPECT_NEAR(uv.uv[0].x, 0.75f, 1e-5f);
    EXPECT_NEAR(uv.uv[0].y, 0.75f, 1e-5f);
    EXPECT_NEAR(uv.uv[1].y, 0.25f, 1e-6f);

    // flipNormals reverses the facing result, not the emission normal.
    m.settings.flipNormals = true;
    EXPECT_FALSE(m.facingNormal(n, uv, rh, inst, false));
    EXPECT_GT(m.normalAt(rh, inst).z, 0.0f);
}

TEST(MeshShading, FlatNormalsDegenerateNormalsAndTheTerminatorRule)
{
    KernelScene ks;
    Mesh m;
    // A non-planar quad: flat shading uses the diagonals' cross product.
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0.2f}, {1, 1, 0}, {0, 1, 0.2f}});
    meshkit::setFaces(m, {{0, 1, 2, 3}});
    m.settings.flatNormals = 1;
    const Instance& inst = ks.place(m);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {0.3f, 0.3f, 5}, {0, 0, -1}));
    float3 local;
    ShadingPoint sp;
    Frame fr;
    UvSet uv;
    m.surfacePoint(local, sp, fr, uv, rh, inst);
    const float3 diag = unit(cross(float3 {1, 1, 0}, float3 {-1, 1, 0}));
    EXPECT_NEAR(dot(sp.shadingNormal, diag), 1.0f, 1e-5f);

    // A kernel hit whose Ng has no length: a signed axis, never NaN.
    RTCRayHit zero = rh;
    zero.hit.Ng_x = zero.hit.Ng_y = zero.hit.Ng_z = 0.0f;
    float3 n;
    m.facingNormal(n, uv, zero, inst, false);
    EXPECT_FALSE(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z));
    EXPECT_NEAR(length(n), 1.0f, 1e-6f);

    // Smooth with a zero interpolated normal: a signed axis as shading normal.
    m.settings.flatNormals = 0;
    m.normals.allocate(4);
    m.normals.fill({0, 0, 0});
    m.surfacePoint(local, sp, fr, uv, rh, inst);
    EXPECT_FALSE(std::isnan(sp.shadingNormal.x));
    EXPECT_NEAR(length(sp.shadingNormal), 1.0f, 1e-6f);
}

TEST(MeshShading, TerminatorOriginsLiftThePointOntoTheCornersTangentPlanes)
{
    KernelScene ks;
    Mesh m;
    // A triangle whose vertex normals spread outwards (a piece of a convex surface).
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 2}});
    m.normals.allocate(3);
    m.normals[0] = unit({-0.5f, -0.5f, 1});
    m.normals[1] = unit({0.5f, -0.2f, 1});
    m.normals[2] = unit({-0.2f, 0.5f, 1});
    m.settings.smoothTerminator = true;
    const Instance& inst = ks.place(m);
    RTCRayHit rh;
    ASSERT_TRUE(ks.trace(rh, {0.3f, 0.3f, 5}, {0, 0, -1}));
    float3 local;
    ShadingPoint sp;
    Frame fr;
    UvSet uv;
    m.surfacePoint(local, sp, fr, uv, rh, inst);
    EXPECT_EQ(sp.kind, ShadingPoint::ShadingSide);
    // The front origin: the weighted corners lifted along their normals by how far the point lies
    // below each corner's tangent plane.
    const FaceCorners c = m.cornersOf(0, {rh.hit.u, rh.hit.v});
    float3 up {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const float3 q = m.points[c.index[k]], nk = m.normals[c.index[k]];
        up += (q + nk * std::fmax(0.0f, -dot(local - q, nk))) * c.weight[k];
    }
    EXPECT_GT(up.z, 0.01f);
    EXPECT_NEAR(sp.frontPoint.z, up.z + originEpsilon(sp.position, rh.ray.tfar), 1e-5f);
    m.settings.smoothTerminator = false;
    m.surfacePoint(local, sp, fr, uv, rh, inst);
    EXPECT_EQ(sp.kind, ShadingPoint::GeometricSide);
    EXPECT_NEAR(sp.frontPoint.z, originEpsilon(sp.position, rh.ray.tfar), 1e-9f);
}

TEST(MeshShading, TangentsOfAChannelThroughTheMatrixAndChannelsTheMeshLacks)
{
    Mesh m;
    meshkit::setPoints(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    meshkit::setFaces(m, {{0, 1, 2, 3}});
    m.settings.uvChannelCount = 1;
    m.uvs.allocate(4);
    m.uvs.fill({0, 0});
    m.tangents.allocate(4);
    m.tangents.fill({0, 1, 0, -1});
    RayHit hit;
    hit.element = 0;
    hit.u = 0.2f;
    hit.v = 0.3f;
    const double rot[4][4]
        = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; // a quarter turn about z
    const float4 t = m.tangentAt(hit, rot, 0);
    EXPECT_NEAR(t.x, -1.0f, 1e-6f);
    EXPECT_NEAR(t.y, 0.0f, 1e-6f);
    EXPECT_EQ(t.w, -1.0f); // (-1)^3
    // Channel 5 of a one-channel mesh reads channel 0.
    EXPECT_EQ(m.tangentAt(hit, rot, 5), t);
    m.tangents.release();
    EXPECT_EQ(m.tangentAt(hit, rot, 0), (float4 {0, 0, 1, 1}));
}

TEST(MeshShading, AHitAtUPlusVOneBelongsToTheFirstHalf)
{
    const FaceCorners c = faceCorners({0, 1, 2, 3}, {0.5f, 0.5f});
    EXPECT_EQ(c.index[0], 0u);
    EXPECT_EQ(c.index[1], 1u);
    EXPECT_EQ(c.index[2], 3u);
    const FaceCorners d = faceCorners({0, 1, 2, 3}, {0.75f, 0.5f});
    EXPECT_EQ(d.index[0], 2u);
    EXPECT_FLOAT_EQ(d.weight[0], 0.25f);
}

} // namespace
