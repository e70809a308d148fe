#include "didod/core/camera/Camera.h"

#include <algorithm>
#include <cmath>

#include "didod/core/numerics/BesselJ1Table.h"
#include "didod_sdk/api/AcceptedNodes.h"

namespace hv::didod {

using namespace cameramath;

namespace {

float3 row(const hv::math::Mat4d& m, unsigned r)
{
    return {static_cast<float>(m(r, 0)), static_cast<float>(m(r, 1)), static_cast<float>(m(r, 2))};
}

} // namespace

double shutterFromAperture(double fStop, double iso, double ev)
{
    const double k = std::log(iso * 0.01) / std::log(2.0) + ev;
    return 1.0 / (fStop * fStop * std::exp(-k * std::log(2.0)));
}

double fStopFromShutter(double shutter, double iso, double ev)
{
    const double k = std::log(iso * 0.01) / std::log(2.0) + ev;
    return std::sqrt(std::exp(k * std::log(2.0)) / shutter);
}

Camera::~Camera() = default;

void Camera::generateRays(CameraRayBatch& rays, uint32_t count) const
{
    count = std::min(count, CameraRayBatch::kCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        float3 o {}, d {};
        float w[8] = {};
        const float pdf = static_cast<float>(generateRay(o, d, w, rays.wavelengths[i], rays.hero[i],
            {rays.filmX[i], rays.filmY[i]}, {rays.lensU[i], rays.lensV[i]}));
        const bool kept = pdf > 0.0f;
        rays.originX[i] = o.x;
        rays.originY[i] = o.y;
        rays.originZ[i] = o.z;
        rays.directionX[i] = d.x;
        rays.directionY[i] = d.y;
        rays.directionZ[i] = d.z;
        rays.pdf[i] = kept ? pdf : 0.0f;
        for (int c = 0; c < 8; ++c) rays.weights[c][i] = kept ? w[c] : 0.0f;
    }
}

void Camera::replaceDiaphragm(Diaphragm* d)
{
    if (d != apertureDiaphragm.get()) apertureDiaphragm.reset(d);
}

float2 Camera::pixelToSensor(float2 pixel) const
{
    const float w = static_cast<float>(sensor.resolution.x), h = static_cast<float>(sensor.resolution.y);
    return {(0.5f - pixel.x / w) * sensor.filmSize.x - sensor.shift.x,
        (pixel.y / h - 0.5f) * sensor.filmSize.y - sensor.shift.y};
}

Camera::Placement Camera::readPlacement(const hv::didod_sdk::Path& path)
{
    using hv::String;
    Placement p;
    cameraPath = path;
    p.cameraNode = path.isNullHandle() ? hv::didod_sdk::Node() : path.leaf();
    const hv::didod_sdk::Node& cam = p.cameraNode;
    p.lens = hv::didod_sdk::acceptedNode(cam, "lens");
    p.aperture = p.lens[String("aperture")];
    p.step = p.lens[String("steps")][0ul];
    p.fStop = std::max(p.step[String("fStop")].asReal(true, nullptr), 0.01);
    p.exposureMode = cam[String("exposureMode")].asString(true, nullptr);
    p.ev = cam[String("ev")].asReal(true, nullptr);
    p.shutter = cam[String("shutter")].asReal(true, nullptr);
    p.focalLen = p.step[String("focalLen")].asReal(true, nullptr) * 0.001;
    p.blades = static_cast<unsigned>(p.aperture[String("blades")].asUInt(true, nullptr));
    p.shape = p.aperture[String("shape")].asString(true, nullptr);
    p.rotation = p.aperture[String("rotation")].asReal(true, nullptr);
    if (p.exposureMode == "aperture")
        p.shutter = shutterFromAperture(p.fStop, 100.0, p.ev);
    else if (p.exposureMode == "shutter")
        p.fStop = fStopFromShutter(p.shutter, 100.0, p.ev);
    p.focusDist = std::max(static_cast<float>(p.step[String("focusDist")].asReal(true, nullptr)), 0.001f);
    p.zoom = std::clamp(static_cast<float>(cam[String("zoom")].asReal(true, nullptr)), 1e-5f, 100000.0f);
    const float roll = static_cast<float>(cam[String("roll")].asReal(true, nullptr));
    p.roll = roll - std::floor(roll * 0.0027777778f) * 360.0f;
    p.projection = cam[String("projection")].asString(true, nullptr);
    p.parallel = p.projection.compareNoCase(String("parallel")) == 0;

    hv::math::Mat4d m {};
    if (path.isNullHandle())
        for (unsigned i = 0; i < 4; ++i) m(i, i) = 1.0;
    else
        m = path.transform(0.0, ~0ul);
    p.x = row(m, 0);
    p.y = row(m, 1);
    p.z = row(m, 2);
    const float det = dot(p.x, cross(p.y, p.z));
    p.handedness = det < 0.0f ? -1.0f : 1.0f;
    p.eye = row(m, 3);
    p.z = normalised(p.z);
    return p;
}

void Camera::place(Placement& p, Projection projection, bool interactive, bool exactParallelSensor)
{
    sensor.readFromCamera(p.cameraNode, interactive, exactParallelSensor);
    if (projection == Projection::ExactParallel) {
        p.focusDist = 1.0f;
        p.focalLen = 1000000.0;
    } else if (projection == Projection::ApproximateParallel) {
        const float w = static_cast<float>(sensor.resolution.x), h = static_cast<float>(sensor.resolution.y);
        const float aspect = std::max(w, 0.0001f) / std::max(h, 0.0001f);
        const float half = 0.5f * (aspect > 1.0f ? sensor.filmSize.y : sensor.filmSize.x);
        const float d = static_cast<float>(p.focusDist * (half / p.focalLen) * 114.57701 / p.zoom);
        p.focalLen = half * 114.57701;
        p.eye = p.eye + p.z * (p.focusDist - d);
        p.focusDist = d;
    } else if (std::fabs(1.0f - 1.0f / p.zoom) >= 1e-5f) {
        const float d = p.focusDist / p.zoom;
        p.eye = p.eye + p.z * (p.focusDist - d);
        p.focusDist = d;
    }
    if (std::fabs(p.roll) >= 1e-5f) {
        const float theta = static_cast<float>(p.roll * 3.141592653589793 / 180.0 * p.handedness);
        p.y = p.y * std::cos(theta) - p.x * std::sin(theta);
    }
    p.toTarget = p.z * p.focusDist;
    p.target = p.eye + p.toTarget;
    p.upHint = -normalised(p.y);
}

void Camera::buildFrame(float3 f, float3 u, bool vertical)
{
    float3 right;
    if (vertical) {
        frame[0] = normalised(float3 {f.x, f.y, 0.0f});
        right = normalised(float3 {frame[0].y, -frame[0].x, 0.0f});
    } else {
        frame[0] = f;
        const double fu = static_cast<double>(f.x) * u.x + static_cast<double>(f.y) * u.y
            + static_cast<double>(f.z) * u.z;
        if (std::fabs(fu) > 0.999999999)
            right = std::fabs(static_cast<double>(f.y)) > 0.999999999 ? normalised(float3 {f.y, -f.x, 0.0f})
                                                                      : normalised(float3 {-f.z, 0.0f, f.x});
        else
            right = normalised(cross(f, u));
    }
    frame[1] = right;
    frame[2] = cross(right, frame[0]);
}

void Camera::dolly(float d)
{
    eye = eye + frame[0] * d;
    focusPoint = focusPoint + frame[0] * d;
}

void Camera::pan(float2 offset)
{
    const float3 move = frame[1] * offset.x - frame[2] * offset.y;
    eye = eye + move;
    focusPoint = focusPoint + move;
}

void Camera::tilt(float angle)
{
    rotateAroundAxis(frame[2], frame[1], angle);
    rotateAroundAxis(frame[0], frame[1], angle);
    refocus();
}

void Camera::yaw(float angle)
{
    for (float3& axis : frame) {
        rotateAroundAxis(axis, {0.0f, 1.0f, 0.0f}, angle);
        axis = normalised(axis);
    }
    refocus();
}

void Camera::orbitWorldY(float angle)
{
    rotateAroundAxis(eye, {0.0f, 1.0f, 0.0f}, angle);
    yaw(angle);
}

void Camera::orbitRight(float angle)
{
    rotateAroundAxis(eye, frame[1], angle);
    rotateAroundAxis(frame[2], frame[1], angle);
    rotateAroundAxis(frame[0], frame[1], angle);
    refocus();
}

bool Camera::projectThroughLensToPixel(
    double& distance, float2& pixel, const double3& lensPoint, const double3& scenePoint) const
{
    float2 sensorPoint;
    if (!projectThroughLens(distance, sensorPoint, lensPoint, scenePoint)) return false;
    return sensor.toPixel(sensorPoint, pixel);
}

bool Camera::projectToSensor(double& distance, float2& sensorPoint, const double3& scenePoint) const
{
    return projectThroughLens(distance, sensorPoint, {eye.x, eye.y, eye.z}, scenePoint);
}

bool Camera::projectToPixel(double& distance, float2& pixel, const double3& scenePoint) const
{
    return projectThroughLensToPixel(distance, pixel, {eye.x, eye.y, eye.z}, scenePoint);
}

} // namespace hv::didod
