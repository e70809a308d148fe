#include "didod/core/surfaces/Cylinder.h"

#include <algorithm>
#include <cmath>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/surfaces/ShapePoint.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

constexpr double kDiscriminantLimit = 1e-16;

float3 sideNormal(Ray const& ray, double t)
{
    float const x = float(ray.origin.x + t * ray.direction.x);
    float const y = float(ray.origin.y + t * ray.direction.y);
    float const len = std::sqrt(x * x + y * y);
    return len > 0.0f ? float3 {x / len, y / len, 0.0f} : float3 {1.0f, 0.0f, 0.0f};
}

// A ray that never meets the tube's side (parallel to the axis, or grazing it): the first cap whose
// plane it crosses within the radius, strictly inside (tMin, tFar). With entriesOnly only the
// crossings into the cylinder count (upwards through the bottom, downwards through the top).
bool capCrossing(Ray const& ray, double tMin, double tFar, double radius, double height, bool entriesOnly,
    double& tHit, float& capSign)
{
    double const dz = ray.direction.z;
    if (dz == 0.0) return false;
    bool found = false;
    for (float sign : {-1.0f, 1.0f}) {
        if (entriesOnly && (sign < 0) != (dz > 0)) continue;
        double const tc = (double(sign) * height * 0.5 - ray.origin.z) / dz;
        if (!(tc > tMin && tc < tFar) || (found && tc >= tHit)) continue;
        double const x = ray.origin.x + tc * ray.direction.x, y = ray.origin.y + tc * ray.direction.y;
        if (x * x + y * y > radius * radius) continue;
        tHit = tc;
        capSign = sign;
        found = true;
    }
    return found;
}

// The ray against the infinite tube of the side: false below the discriminant limit (a ray
// parallel to the axis, or one that misses or grazes the tube), else the two roots.
bool tubeRoots(Ray const& ray, double radius, double& tNear, double& tFar)
{
    double const ox = ray.origin.x, oy = ray.origin.y;
    double const dx = ray.direction.x, dy = ray.direction.y;
    double const a = dx * dx + dy * dy;
    double const b = 2 * (ox * dx + oy * dy);
    double const c = ox * ox + oy * oy - radius * radius;
    double const D = b * b - 4 * a * c;
    if (D < kDiscriminantLimit) return false;
    double const sq = std::sqrt(D);
    tNear = (-b - sq) / (2 * a);
    tFar = (-b + sq) / (2 * a);
    return true;
}

} // namespace

void Cylinder::bounds(float3& lo, float3& hi) const
{
    float const r = std::fabs(radius);
    float const z0 = -height / 2, z1 = height / 2;
    lo = {-r, -r, std::min(z0, z1)};
    hi = {r, r, std::max(z0, z1)};
}

bool intersectCylinder(
    double& t, float2& uv, float3& normal, Ray const& ray, double tMin, float radius, float height)
{
    double const oz = ray.origin.z, dz = ray.direction.z;
    double const r = radius, h2 = double(height) / 2;
    double tNear = 0, tFar = 0;
    if (!tubeRoots(ray, r, tNear, tFar)) {
        double tc = 0;
        float sign = 0;
        if (!capCrossing(ray, tMin, t, r, height, false, tc, sign)) return false;
        t = tc;
        normal = {0.0f, 0.0f, sign};
        uv = {0.0f, 0.0f};
        return true;
    }
    if (tMin >= tFar) return false;
    // In a frame where the ray climbs: the entry cap below, the exit cap above.
    bool const down = dz < 0;
    double zNear = oz + tNear * dz, zFar = oz + tFar * dz;
    if (down) {
        zNear = -zNear;
        zFar = -zFar;
    }
    double const invDz = std::fabs(dz) < 1e-24 ? 1e24 : 1.0 / dz;
    double const entryZ = down ? h2 : -h2, exitZ = -entryZ;
    double tHit;
    float3 n;
    auto exit = [&] {
        if (zFar < h2) {
            tHit = tFar;
            n = sideNormal(ray, tFar);
        } else {
            tHit = (exitZ - oz) * invDz;
            n = {0.0f, 0.0f, exitZ > 0 ? 1.0f : -1.0f};
        }
    };
    if (zNear < -h2) {
        if (zFar < -h2) return false;
        double const tc = (entryZ - oz) * invDz;
        if (!(tc < t)) return false;
        if (tc > tMin) {
            tHit = tc;
            n = {0.0f, 0.0f, entryZ > 0 ? 1.0f : -1.0f};
        } else {
            exit();
        }
    } else if (zNear >= h2) {
        return false;
    } else if (tNear > tMin) {
        tHit = tNear;
        n = sideNormal(ray, tNear);
    } else {
        exit();
    }
    if (!(tHit > tMin && tHit < t)) return false;
    t = tHit;
    normal = n;
    uv = {0.0f, 0.0f};
    return true;
}

bool Cylinder::intersect(RayHit& hit, Ray const& ray, double tMin) const
{
    double const oz = ray.origin.z, dz = ray.direction.z;
    double const r = radius, h2 = double(height) / 2;
    double tNear = 0, tFar = 0, tHit;
    float3 n;
    if (!tubeRoots(ray, r, tNear, tFar)) {
        float sign = 0;
        if (!capCrossing(ray, tMin, hit.t, r, height, true, tHit, sign)) return false;
        n = {0.0f, 0.0f, sign};
    } else {
        double const zNear = oz + tNear * dz, zFar = oz + tFar * dz;
        if (zNear >= -h2 && zNear <= h2) {
            tHit = tNear;
            n = sideNormal(ray, tNear);
        } else if (zNear < -h2 && !(zFar < -h2)) {
            if (std::fabs(dz) < 1e-20) return false;
            tHit = (-h2 - oz) / dz;
            n = {0.0f, 0.0f, -1.0f};
        } else if (zNear > h2 && !(zFar > h2)) {
            if (std::fabs(dz) < 1e-20) return false;
            tHit = (h2 - oz) / dz;
            n = {0.0f, 0.0f, 1.0f};
        } else {
            return false;
        }
    }
    if (!(tHit > tMin && tHit < hit.t)) return false;
    hit.t = tHit;
    hit.Ng = n;
    hit.u = hit.v = 0.0f;
    hit.element = 0;
    return true;
}

bool cylinderSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance)
{
    float3 n;
    const bool front = facingHitNormal(n, uv, hit, instance, true);
    kernelShadingPoint(local, point, hit, instance, n);
    frame.setFromNormal(n);
    return front;
}

void cylinderComputeAreas(const Cylinder& cylinder, const Instance& instance)
{
    if (!instance.lightRecord) return;
    const double s = instance.meanScale;
    if (!(s > 0.0)) {
        storeAreas(*instance.lightRecord, nullptr, 0);
        return;
    }
    const double r = cylinder.radius, h = cylinder.height;
    const double area = float(2.0 * hv::math::kPi * r * (r + h) * s * s);
    storeAreas(*instance.lightRecord, &area, 1);
}

double2 concentricDisc(double a, double b)
{
    double radius, angle;
    if (a > -b) {
        if (a > b) {
            radius = a;
            angle = (hv::math::kPi / 4) * (b / a);
        } else {
            radius = b;
            angle = (hv::math::kPi / 4) * (2 - a / b);
        }
    } else if (a < b) {
        radius = -a;
        angle = (hv::math::kPi / 4) * (4 + b / a);
    } else {
        if (b == 0.0) return {0.0, 0.0};
        radius = -b;
        angle = (hv::math::kPi / 4) * (6 - a / b);
    }
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

bool cylinderSamplePoint(EmitterSample& sample, const Cylinder& cylinder, const Instance& instance, float2 u)
{
    const double s = instance.meanScale;
    if (!(s > 0.0)) {
        recordAssertion("unknown error");
        recordAssertion("unknown error");
        return false;
    }
    const double r = cylinder.radius, h = cylinder.height;
    const double capArea = hv::math::kPi * (r * s) * (r * s);
    const double total = 2.0 * hv::math::kPi * s * (r * s) * (r + h);
    if (!(total >= 1e-24)) return false;
    const double g = capArea / total, m = (total - 2.0 * capArea) / total;
    const double u1 = u.x, u2 = u.y;
    double3 p;
    float3 n;
    if (u1 < 2.0 * g) {
        const bool top = u1 >= g;
        const double a = top ? 2.0 * (u1 - g) / g - 1.0 : 2.0 * u1 / g - 1.0;
        const double2 d = concentricDisc(a, 2.0 * u2 - 1.0);
        p = {r * d.x, r * d.y, top ? h / 2 : -h / 2};
        n = {0.0f, 0.0f, top ? 1.0f : -1.0f};
    } else {
        const double theta = 2.0 * hv::math::kPi * (u1 - 2.0 * g) / m;
        p = {r * std::cos(theta), r * std::sin(theta), -h / 2 + h * u2};
        n = {float(std::cos(theta)), float(std::sin(theta)), 0.0f};
    }
    sample.normal = linearToWorldF(instance, n);
    sample.position = transformPoint(instance.transform, p);
    sample.pdf = 1.0 / total;
    sample.element = 0;
    return true;
}

} // namespace hv::didod
