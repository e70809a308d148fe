#include "didod/core/camera/Camera.h"

#include <cmath>

namespace hv::didod {

namespace {

float3 normalised(float3 v)
{
    const float len = length(v);
    return len > 0.0f ? v / len : v;
}

double ddot(double3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double3 widen(float3 v) { return {v.x, v.y, v.z}; }

} // namespace

void Camera::place(float3 position, float3 target, float3 upHint, float focalLength)
{
    m_position = position;
    m_target = target;
    m_focalLength = focalLength;
    m_basis[0] = normalised(target - position);
    m_basis[1] = normalised(cross(m_basis[0], upHint));
    m_basis[2] = cross(m_basis[1], m_basis[0]);
}

bool Camera::projectToSensor(double& distance, float2& sensorPoint, const double3& p) const
{
    const double3 eye = widen(m_position);
    const double3 v = eye - p;
    const double v2 = dot(v, v);
    distance = std::sqrt(v2);
    if (!(v2 > 0.0)) return false;
    const double3 w = v * (1.0 / distance);
    const double c = ddot(w, m_basis[0]);
    if (c > -1e-12) return false;
    const double t = ddot(widen(m_target) - p, m_basis[0]) / c;
    const double3 q = p + w * t - eye;
    const double focusDistance = length(m_target - m_position);
    if (!(focusDistance > 0.0)) return false;
    const double focusToSensor = -sensorDistance() / focusDistance;
    sensorPoint = {static_cast<float>(focusToSensor * ddot(q, m_basis[1])),
        static_cast<float>(focusToSensor * ddot(q, m_basis[2]))};
    return true;
}

bool Camera::projectToPixel(double& distance, float2& pixel, const double3& scenePoint) const
{
    float2 sensorPoint;
    if (!projectToSensor(distance, sensorPoint, scenePoint)) return false;
    return sensor.toPixel(sensorPoint, pixel);
}

} // namespace hv::didod
