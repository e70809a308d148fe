#pragma once
// The render camera in the least form the ray-tracing glue and the shading contexts need:
// placement (position, target and the frame forward, right, up), the lens's effective focal
// length, the sensor, and the projection of scene points onto pixels through the eye. The
// camera models complete it.
#include "didod/core/base/Types.h"
#include "didod/core/camera/Sensor.h"

namespace hv::didod {

class Camera {
public:
    virtual ~Camera() = default;

    float3 position() const { return m_position; }
    float3 target() const { return m_target; }
    float2 filmSize() const { return sensor.filmSize; }
    float3 forward() const { return m_basis[0]; }
    float effectiveFocalLength() const { return m_focalLength; }
    // forward, right, up.
    const float3* basis() const { return m_basis; }
    // Lens-to-sensor distance.
    double sensorDistance() const { return m_focalLength; }

    // Places the camera: forward = normalise(target - position), right = normalise(forward x
    // upHint), up = right x forward.
    void place(float3 position, float3 target, float3 upHint, float focalLength);

    // Distance to the eye and the pixel of a scene point seen through the eye; false when the
    // point is not in front of the lens or its pixel lies outside the image.
    virtual bool projectToPixel(double& distance, float2& pixel, const double3& scenePoint) const;
    // The same, sensor-plane coordinates instead of the pixel.
    virtual bool projectToSensor(double& distance, float2& sensorPoint, const double3& scenePoint) const;

    Sensor sensor;

protected:
    float3 m_position {0.0f, 0.0f, 0.0f};
    float3 m_target {0.0f, 0.0f, 1.0f};
    float3 m_basis[3] {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};
    float m_focalLength = 0.042f;
};

} // namespace hv::didod
