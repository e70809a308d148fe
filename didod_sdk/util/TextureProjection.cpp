// Texture projections of shading points.
#include "didod_sdk/util/TextureProjection.h"

#include <algorithm>
#include <cmath>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/graph/TextureSlots.h"
#include "didod_sdk/util/XformParts.h"
#include "hv_core/math/Constants.h"

namespace hv::didod_sdk {

namespace {

using hv::math::Mat4d;
using hv::math::Quatd;
using hv::math::Vec2d;
using hv::math::Vec3d;

using hv::math::kPi;
constexpr double kSqrtHalf = 0.70710678118654752440;
// -90 degrees about z: the seam of the spherical and cylindrical maps.
constexpr Quatd kSphereTurn {0.0, 0.0, -kSqrtHalf, kSqrtHalf};

bool finiteMatrix(const Mat4d& m)
{
    bool any = false;
    for (double v : m.m) {
        if (!std::isfinite(v)) return false;
        any = any || v != 0.0;
    }
    return any;
}

Mat4d placementTransform(const ProjectionPoint& point, const ProjectionPlacement& placement)
{
    if (placement.xformFinal || !placement.xformInput) return placement.xform;
    const Mat4d m = Input(placement.xformInput).asMat4(true, point.evalCtx);
    return finiteMatrix(m) ? m : placement.xform;
}

// Keeps the sign and at least 1e-6 of magnitude.
double guardedScale(double s)
{
    if (std::isnan(s)) return 1e-6;
    return std::fabs(s) >= 1e-6 ? s : (s < 0.0 ? -1e-6 : 1e-6);
}

// The rotation of unit q applied to a column vector.
Vec3d rotate(const Quatd& q, const Vec3d& v) { return rotateByQuat(q, v); }

Vec2d uvOf(double u, double v) { return Vec2d {{u, v}}; }

void allFaces(ProjectionResult& r)
{
    r.uvX = r.uv;
    r.uvY = r.uv;
    r.uvZ = r.uv;
}

Vec2d surfaceUv(const ProjectionPoint& point)
{
    return point.hasUv ? uvOf(point.uv[0], point.uv[1]) : uvOf(0.0, 0.0);
}

void screenProjection(ProjectionResult& r, const ProjectionPoint& point, const ProjectionPlacement& placement,
    const XformParts& parts, const Quatd& q)
{
    const Mat4d& M = point.world;
    const Vec3d P {{point.position[0], point.position[1], point.position[2]}};
    Vec3d world;
    for (unsigned long j = 0; j < 3; ++j)
        world[j] = P[0] * M(0, j) + P[1] * M(1, j) + P[2] * M(2, j) + M(3, j);
    Vec2d uv = surfaceUv(point);
    if (point.project && point.camera) {
        double screen[2] = {0.0, 0.0};
        if (point.project(point.camera, screen, world)) uv = uvOf(screen[0], screen[1]);
    }
    double a = double(point.screenSize[0]) / double(point.screenSize[1]);
    if (std::fabs(placement.aspect) >= 1e-12) a /= placement.aspect;
    if (!std::isfinite(a) || !(a > 0.0)) a = 1.0;
    if (placement.projection == projectScreenFit) {
        if (a > 1.0)
            uv[0] = 0.5 + a * (uv[0] - 0.5);
        else if (a < 1.0)
            uv[1] = 0.5 + (uv[1] - 0.5) / a;
    }
    const double dx = (uv[0] - 0.5) / std::max(std::fabs(parts.scale[0]), 1e-6);
    const double dy = (uv[1] - 0.5) / std::max(std::fabs(parts.scale[1]), 1e-6);
    const Vec3d turned = rotate(q, Vec3d {{dx, dy, 0.0}});
    r.uv = uvOf(turned[0] + parts.translation[0] + 0.5, turned[1] + parts.translation[1] + 0.5);
    allFaces(r);
}

} // namespace

ProjectionResult& evalTextureProjection(
    ProjectionResult& r, const ProjectionPoint& point, const ProjectionPlacement& placement)
{
    r.axis = 2;
    if (placement.projection == projectScreen || placement.projection == projectScreenFit) {
        const XformParts parts = decomposeXform(placementTransform(point, placement));
        screenProjection(r, point, placement, parts, xformQuat(parts));
        return r;
    }

    const Mat4d& M = point.world;
    const Vec3d N {{point.normal[0], point.normal[1], point.normal[2]}};
    for (unsigned long i = 0; i < 3; ++i) r.normal[i] = M(i, 0) * N[0] + M(i, 1) * N[1] + M(i, 2) * N[2];
    const double len
        = std::sqrt(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] + r.normal[2] * r.normal[2]);
    if (len > 0.0 && std::isfinite(len)) {
        for (unsigned long i = 0; i < 3; ++i) r.weights[i] = std::fabs(r.normal[i] / len);
        const Vec3d& w = r.weights;
        r.axis = (w[0] > w[1] && w[0] > w[2]) ? 0 : ((w[1] >= w[0] && w[1] > w[2]) ? 1 : 2);
    } else {
        r.weights = Vec3d {{0.0, 0.0, 1.0}};
    }

    if (placement.projection == projectNone || placement.projection < 0
        || placement.projection > projectScreenFit) {
        if (point.hasUv) {
            r.uv = surfaceUv(point);
            allFaces(r);
        }
        return r;
    }

    const XformParts parts = decomposeXform(placementTransform(point, placement));
    const Quatd q = xformQuat(parts);
    const Vec3d P {{point.position[0], point.position[1], point.position[2]}};
    Vec3d p = P;
    if (placement.space == 2) {
        for (unsigned long j = 0; j < 3; ++j)
            p[j] = P[0] * M(0, j) + P[1] * M(1, j) + P[2] * M(2, j) + M(3, j);
    } else if (placement.space != 0) {
        const XformParts object = decomposeXform(M);
        for (unsigned long j = 0; j < 3; ++j) p[j] = P[j] * object.scale[j];
    }
    Vec3d x = rotate(q,
        Vec3d {{p[0] / guardedScale(parts.scale[0]), p[1] / guardedScale(parts.scale[1]),
            p[2] / guardedScale(parts.scale[2])}});
    for (unsigned long j = 0; j < 3; ++j) x[j] += parts.translation[j];
    const double X = x[0], Y = x[1], Z = x[2];

    switch (placement.projection) {
    case projectCubic: {
        if (placement.space == 2) {
            const double ax = std::fabs(double(N[0])), ay = std::fabs(double(N[1])),
                         az = std::fabs(double(N[2]));
            const Vec2d xFace = uvOf(N[0] >= 0.0 ? Y + 0.5 : 0.5 - Y, 0.5 - Z);
            const Vec2d yFace = uvOf(N[1] >= 0.0 ? 0.5 - X : X + 0.5, 0.5 - Z);
            const Vec2d zFace = uvOf(X + 0.5, N[2] >= 0.0 ? 0.5 - Y : Y + 0.5);
            if (ax >= ay)
                r.uv = ax >= az ? xFace : zFace;
            else
                r.uv = ay >= az ? yFace : zFace;
            r.uvX = ax >= az ? xFace : zFace;
            r.uvY = yFace;
            r.uvZ = zFace;
        } else {
            bool negative[3];
            for (unsigned long i = 0; i < 3; ++i) {
                const double c = 0.5 * (double(point.boundsMin[i]) + double(point.boundsMax[i]));
                const double e = double(point.boundsMax[i]) - double(point.boundsMin[i]);
                negative[i] = e >= 1e-12 ? c > P[i] : N[i] < 0.0;
            }
            r.uvX = uvOf(negative[0] ? 0.5 - Y : Y + 0.5, 0.5 - Z);
            r.uvY = uvOf(negative[1] ? X + 0.5 : 0.5 - X, 0.5 - Z);
            r.uvZ = uvOf(negative[2] ? 0.5 - X : X + 0.5, 0.5 - Y);
            r.uv = r.axis == 0 ? r.uvX : (r.axis == 1 ? r.uvY : r.uvZ);
        }
        return r;
    }
    case projectPlanar:
        r.uv = uvOf(X + 0.5, 0.5 - Y);
        break;
    case projectSpherical:
    case projectCylindrical: {
        const double xl = std::sqrt(X * X + Y * Y + Z * Z);
        const Vec3d n = xl > 0.0 && std::isfinite(xl) ? Vec3d {{X / xl, Y / xl, Z / xl}} : x;
        const Vec3d t = rotate(kSphereTurn, n);
        const double u = (1.0 - std::atan2(t[0], t[1]) / kPi) * 0.5;
        if (placement.projection == projectSpherical)
            r.uv = uvOf(u, 0.5 - std::asin(std::clamp(t[2], -1.0, 1.0)) / kPi);
        else
            r.uv = uvOf(u, 0.5 - Z);
        break;
    }
    default:
        break;
    }
    allFaces(r);
    return r;
}

ProjectionResult& evalTextureProjection(
    ProjectionResult& result, EvalCtx& ctx, const ProjectionPlacement& placement)
{
    ProjectionPoint point;
    point.world = ctx.world;
    point.normal = hv::math::Vec3f {{ctx.frame(2, 0), ctx.frame(2, 1), ctx.frame(2, 2)}};
    point.boundsMin = ctx.boundsMin;
    point.boundsMax = ctx.boundsMax;
    point.position = ctx.P;
    if (ctx.uvs) {
        point.uv = hv::math::Vec2f {{ctx.uvs[0].u, ctx.uvs[0].v}};
        point.hasUv = true;
    }
    const CamCtx& camera = ctx.camCtx();
    point.camera = camera.camera;
    point.project = camera.project;
    point.screenSize = camera.sensorSize;
    point.evalCtx = &ctx;
    return evalTextureProjection(result, point, placement);
}

ProjectionPlacement projectionPlacement(const Texture3dNodeInfo& info, double aspect)
{
    ProjectionPlacement placement;
    placement.projection = info.projection;
    placement.space = info.space;
    placement.aspect = aspect;
    placement.xformInput = info.xformSlot.input;
    if (info.xformSlot.input) {
        const Input xform(info.xformSlot.input);
        placement.xform = xform.asMat4(false, nullptr);
        placement.xformFinal = !xform.connected();
    }
    return placement;
}

} // namespace hv::didod_sdk
