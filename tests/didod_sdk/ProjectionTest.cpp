// Texture projections of shading points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "didod_sdk/util/TextureProjection.h"
#include "didod_sdk/util/XformParts.h"

namespace {

using namespace hv::didod_sdk;
using hv::math::Mat4d;
using hv::math::Vec3f;

ProjectionPoint pointAt(float x, float y, float z, Vec3f normal = Vec3f {{0, 0, 1}})
{
    ProjectionPoint p;
    p.world = Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    p.normal = normal;
    p.boundsMin = Vec3f {{-1, -1, -1}};
    p.boundsMax = Vec3f {{1, 1, 1}};
    p.position = Vec3f {{x, y, z}};
    return p;
}

ProjectionPlacement placed(int projection, int space = 0)
{
    ProjectionPlacement t;
    t.projection = projection;
    t.space = space;
    return t;
}

ProjectionResult project(const ProjectionPoint& p, const ProjectionPlacement& t)
{
    ProjectionResult r {};
    return evalTextureProjection(r, p, t);
}

void expectUv(const hv::math::Vec2d& uv, double u, double v, const char* what)
{
    EXPECT_NEAR(uv[0], u, 1e-9) << what;
    EXPECT_NEAR(uv[1], v, 1e-9) << what;
}

TEST(Projection, PlanarAndItsPlacement)
{
    expectUv(project(pointAt(0, 0, 3), placed(projectPlanar)).uv, 0.5, 0.5, "centre");
    const ProjectionResult r = project(pointAt(0.5f, 0.5f, -2), placed(projectPlanar));
    expectUv(r.uv, 1.0, 0.0, "corner");
    expectUv(r.uvX, 1.0, 0.0, "every face holds uv");
    expectUv(r.uvZ, 1.0, 0.0, "every face holds uv");
    ProjectionPlacement wide = placed(projectPlanar);
    wide.xform.m[0] = 2.0;
    expectUv(project(pointAt(0.3f, 0, 0), wide).uv, 0.5 + 0.3f / 2.0, 0.5, "scale 2 in x halves x");
    ProjectionPlacement moved = placed(projectPlanar);
    moved.xform.m[12] = 0.25;
    expectUv(project(pointAt(0, 0, 0), moved).uv, 0.75, 0.5, "translation");
}

TEST(Projection, CubicFacesInObjectAndWorldSpace)
{
    // On the face at the box's minimum x: the x face with 0.5 - Y as u.
    ProjectionResult r = project(pointAt(-1, 0.2f, 0.3f, Vec3f {{-1, 0, 0}}), placed(projectCubic));
    EXPECT_EQ(r.axis, 0);
    expectUv(r.uv, 0.5 - 0.2f, 0.5 - 0.3f, "min x face");
    expectUv(r.uvX, 0.5 - 0.2f, 0.5 - 0.3f, "uvX");
    EXPECT_NEAR(r.weights[0], 1.0, 1e-12);
    r = project(pointAt(1, 0.2f, 0.3f, Vec3f {{1, 0, 0}}), placed(projectCubic));
    expectUv(r.uv, 0.2f + 0.5, 0.5 - 0.3f, "max x face");

    r = project(pointAt(0.1f, 0.2f, 0.3f, Vec3f {{0.6f, 0.8f, 0}}), placed(projectCubic, 2));
    expectUv(r.uv, 0.5 - 0.1f, 0.5 - 0.3f, "world y face");
    EXPECT_EQ(r.axis, 1);
    r = project(pointAt(0.1f, 0.2f, 0.3f, Vec3f {{0.8f, 0.6f, 0}}), placed(projectCubic, 2));
    expectUv(r.uv, 0.2f + 0.5, 0.5 - 0.3f, "world x face");
    expectUv(r.uvY, 0.5 - 0.1f, 0.5 - 0.3f, "uvY keeps the y face");

    // A flat box takes the side from the normal's sign.
    ProjectionPoint flat = pointAt(0, 0.2f, 0.3f, Vec3f {{-1, 0, 0}});
    flat.boundsMin[0] = flat.boundsMax[0] = 0.0f;
    expectUv(project(flat, placed(projectCubic)).uv, 0.5 - 0.2f, 0.5 - 0.3f, "flat box, normal towards -x");
    flat.normal = Vec3f {{1, 0, 0}};
    expectUv(project(flat, placed(projectCubic)).uv, 0.2f + 0.5, 0.5 - 0.3f, "flat box, normal towards +x");
}

TEST(Projection, SphericalAndCylindrical)
{
    // Along +y the seam turn puts the point at u = 0.25 (x' = 1, y' = 0).
    expectUv(project(pointAt(0, 2, 0), placed(projectSpherical)).uv, 0.25, 0.5, "equator");
    expectUv(project(pointAt(0, 0, 3), placed(projectSpherical)).uv, 0.5, 0.0, "pole");
    expectUv(project(pointAt(0, 0, 0), placed(projectSpherical)).uv, 0.5, 0.5, "zero-length point");
    expectUv(project(pointAt(0, 2, 0.25f), placed(projectCylindrical)).uv,
        project(pointAt(0, 2, 0.25f), placed(projectSpherical)).uv[0], 0.25, "cylinder v from Z");
}

TEST(Projection, ScreenProjectionsAndTheirAspect)
{
    ProjectionPlacement screen = placed(projectScreen);
    screen.xform.m[12] = 0.2;
    screen.xform.m[13] = 0.3;
    const ProjectionResult r = project(pointAt(1, 2, 3), screen);
    expectUv(r.uv, 0.2, 0.3, "no camera, no surface coordinates");
    EXPECT_EQ(r.axis, 2);

    ProjectionPoint p = pointAt(1, 2, 3);
    double seen[3] = {};
    p.camera = seen;
    p.project = [](void* camera, double* uv, hv::math::Vec3d world) {
        auto* out = static_cast<double*>(camera);
        out[0] = world[0], out[1] = world[1], out[2] = world[2];
        uv[0] = 0.75;
        uv[1] = 0.5;
        return true;
    };
    p.screenSize = hv::math::Vec2f {{2, 1}};
    expectUv(project(p, placed(projectScreenFit)).uv, 1.0, 0.5, "aspect 2 widens u");
    EXPECT_EQ(seen[2], 3.0);
    p.screenSize = hv::math::Vec2f {{1, 2}};
    expectUv(project(p, placed(projectScreenFit)).uv, 0.75, 0.5, "aspect 1/2 stretches v");
    ProjectionPlacement halved = placed(projectScreenFit);
    halved.aspect = 0.5;
    expectUv(project(p, halved).uv, 0.75, 0.5, "divided by the node's aspect gives 1");
    for (hv::math::Vec2f size :
        {hv::math::Vec2f {{0, 0}}, hv::math::Vec2f {{2, 0}}, hv::math::Vec2f {{-2, 1}}}) {
        p.screenSize = size;
        expectUv(
            project(p, placed(projectScreenFit)).uv, 0.75, 0.5, "aspect not finite and positive counts as 1");
    }

    p.project = [](void*, double*, hv::math::Vec3d) { return false; };
    p.uv = hv::math::Vec2f {{0.1f, 0.9f}};
    p.hasUv = true;
    expectUv(project(p, placed(projectScreen)).uv, 0.1f, 0.9f, "refused by the camera: surface coordinates");
}

TEST(Projection, NoneUsesTheSurfaceCoordinates)
{
    ProjectionPoint p = pointAt(0, 0, 0);
    ProjectionResult r {};
    r.uv = hv::math::Vec2d {{7, 7}};
    evalTextureProjection(r, p, placed(projectNone));
    expectUv(r.uv, 7, 7, "left as it was without coordinates");
    p.uv = hv::math::Vec2f {{0.25f, 0.5f}};
    p.hasUv = true;
    expectUv(project(p, placed(projectNone)).uv, 0.25, 0.5, "surface coordinates");
}

TEST(Projection, DegenerateInputsStayFinite)
{
    ProjectionPlacement flat = placed(projectPlanar);
    flat.xform.m[0] = 0.0;
    const ProjectionResult s0 = project(pointAt(0.25f, 0.25f, 0), flat);
    EXPECT_TRUE(std::isfinite(s0.uv[0]) && std::isfinite(s0.uv[1])) << "placement scale 0";
    ProjectionPlacement mirrored = placed(projectPlanar);
    mirrored.xform.m[0] = -1e-9; // keeps its sign at 1e-6
    mirrored.xform.m[3] = 1.0;
    EXPECT_TRUE(std::isfinite(project(pointAt(0.25f, 0, 0), mirrored).uv[0]));

    ProjectionPoint noNormal = pointAt(0.1f, 0.1f, 0.1f, Vec3f {{0, 0, 0}});
    const ProjectionResult n = project(noNormal, placed(projectCubic));
    EXPECT_EQ(n.axis, 2);
    EXPECT_EQ(n.weights[0], 0.0);
    EXPECT_EQ(n.weights[2], 1.0);

    XformParts nan {};
    nan.rotation = hv::math::Mat3d {{std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1}};
    const hv::math::Quatd q = xformQuat(nan);
    EXPECT_EQ(q.w, 1.0) << "a quaternion without direction is the identity";
}

TEST(Projection, ReadsTheEvaluationContext)
{
    EvalCtx ctx;
    ctx.P = Vec3f {{0.25f, 0.0f, 0.0f}};
    ctx.world.m[13] = 10.0;
    Texture3dNodeInfo info;
    info.projection = projectPlanar;
    const ProjectionPlacement planar = projectionPlacement(info, 1.0);
    EXPECT_TRUE(planar.xformFinal);
    ProjectionResult r {};
    expectUv(evalTextureProjection(r, ctx, planar).uv, 0.75, 0.5, "object-space position");

    // The default camera record has a 0 x 0 sensor: the screen aspect counts as 1.
    EvalCtx::Uv surface {0.75f, 0.25f};
    ctx.uvs = &surface;
    expectUv(evalTextureProjection(r, ctx, placed(projectScreenFit)).uv, 0.75, 0.25, "default camera");
    CamCtx camera;
    int dummy = 0;
    camera.camera = &dummy;
    camera.sensorSize = hv::math::Vec2f {{2, 1}};
    camera.project = [](void*, double* uv, hv::math::Vec3d world) {
        uv[0] = 0.75;
        uv[1] = world[1] / 20.0;
        return true;
    };
    ctx.camCtxPtr = &camera;
    expectUv(evalTextureProjection(r, ctx, placed(projectScreenFit)).uv, 1.0, 0.5, "the context's camera");
}

} // namespace
