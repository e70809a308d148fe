#pragma once
// The render camera: turns a pixel and an aperture sample into a world ray with its direction
// pdf and eight spectral weights, projects scene points back onto the sensor, answers the
// exposure and geometry queries of the solvers, and moves for navigation. Two models complete
// it: the thin lens and the thick lens.
//
// Conventions: lengths in metres, the shutter value in reciprocal seconds. The camera looks
// along local +Z of its world transform (row vectors), image right is local +X and image up
// local -Y; pixel (0, 0) is the top-left corner. Sensor-plane point of pixel (px, py):
// sx = (0.5 - px / W) w - shift.x, sy = (py / H - 0.5) h - shift.y.
#include <cstdint>
#include <memory>

#include "didod/core/base/Types.h"
#include "didod/core/camera/Diaphragm.h"
#include "didod/core/camera/Sensor.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// Vector helpers of the camera models: unit vectors (a zero vector stays zero) and conversions.
namespace cameramath {
inline float3 normalised(float3 v)
{
    const float len = length(v);
    return len > 0.0f ? v / len : v;
}
inline double3 normalised(double3 v)
{
    const double len = length(v);
    return len > 0.0 ? v / len : v;
}
inline double3 widen(float3 v) { return {v.x, v.y, v.z}; }
inline float3 narrow(double3 v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
} // namespace cameramath

// Exposure priorities: the shutter value (1 / seconds) for an f-number, and the f-number for a
// shutter value, at an ISO and exposure value: (iso / 100) 2^ev / fStop^2 and its inverse.
double shutterFromAperture(double fStop, double iso, double ev);
double fStopFromShutter(double shutter, double iso, double ev);

// Up to kCapacity camera rays as structure of arrays, so that a camera can run its lanes across
// rays: film points, aperture samples, wavelength sets and hero indices in; origins, directions,
// pdfs and the eight weights out, entry i of each array for ray i.
struct CameraRayBatch {
    static constexpr uint32_t kCapacity = 16;

    alignas(32) float filmX[kCapacity];
    alignas(32) float filmY[kCapacity];
    alignas(32) float lensU[kCapacity];
    alignas(32) float lensV[kCapacity];
    const float* wavelengths[kCapacity];
    unsigned hero[kCapacity];

    alignas(32) float originX[kCapacity];
    alignas(32) float originY[kCapacity];
    alignas(32) float originZ[kCapacity];
    alignas(32) float directionX[kCapacity];
    alignas(32) float directionY[kCapacity];
    alignas(32) float directionZ[kCapacity];
    // The direction pdf as generateRay returns it, 0 (weights 0) for a ray the lens loses.
    alignas(32) float pdf[kCapacity];
    alignas(32) float weights[8][kCapacity];

    void setRay(uint32_t i, float2 pixel, float2 uv, const float* wavelengthSet, unsigned heroIndex)
    {
        filmX[i] = pixel.x;
        filmY[i] = pixel.y;
        lensU[i] = uv.x;
        lensV[i] = uv.y;
        wavelengths[i] = wavelengthSet;
        hero[i] = heroIndex;
    }
    float3 origin(uint32_t i) const { return {originX[i], originY[i], originZ[i]}; }
    float3 direction(uint32_t i) const { return {directionX[i], directionY[i], directionZ[i]}; }
};

class Camera {
public:
    Camera() = default;
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Reads the camera, lens, sensor and aperture nodes of the path and derives the whole state.
    virtual void setup(const hv::didod_sdk::Path& cameraPath, bool interactive, bool approximateParallel) = 0;
    float2 pixelToSensor(float2 pixel) const;
    virtual double3 pixelToWorld(float2 pixel) const = 0;
    // A camera ray for the aperture sample (u, v) in [0, 1)^2; returns its direction pdf, 0
    // when the lens loses the ray.
    virtual double generateRayDouble(double3& origin, double3& direction, float weights[8],
        const float* wavelengths, unsigned hero, float2 pixel, double u, double v) const = 0;
    virtual double generateRay(float3& origin, float3& direction, float weights[8], const float* wavelengths,
        unsigned hero, float2 pixel, float2 uv) const = 0;
    // The rays 0 .. count - 1 of the batch (count at most kCapacity), each as generateRay gives
    // it; this form calls generateRay per ray.
    virtual void generateRays(CameraRayBatch& rays, uint32_t count) const;
    virtual void rayWeights(float weights[8], const double3& direction, unsigned hero) const = 0;
    virtual double lensPdf() const = 0;
    virtual double lensArea() const { return 1.0 / lensPdf(); }
    // Solid-angle density of a camera ray direction (the origin is not used).
    virtual double directionPdf(const double3& origin, const double3& direction) const = 0;
    virtual float vignetting() const = 0;

    float3 position() const { return eye; }
    float3 target() const { return focusPoint; }
    float2 filmSize() const { return sensor.filmSize; }
    double filmArea() const { return static_cast<double>(sensor.filmSize.x) * sensor.filmSize.y; }
    // The film area of the render region (the whole film without one): the area the camera's ray
    // densities spread their rays over, which a solver's calibration divides by.
    double renderedFilmArea() const { return double(sensor.regionFraction) * filmArea(); }
    double sensorDistance() const { return imageDistance; }
    float exposureTime() const { return shutterTime; }
    float iso() const { return sensor.iso; }
    float3 forward() const { return frame[0]; }
    float effectiveFocalLength() const { return lensFocalLength; }
    float fStop() const { return fNumber; }
    const hv::String& exposureMode() const { return exposureModeName; }
    float ev() const { return exposureValue; }
    Diaphragm* diaphragm() const { return apertureDiaphragm.get(); }
    float focusScale() const { return sensorToFocus; }
    // forward, right, up.
    const float3* basis() const { return frame; }

    // Navigation: position and target move along forward, along right and -up; tilt turns about
    // right, yaw about world Y; the orbits turn the position about the world origin.
    void dolly(float d);
    void pan(float2 offset);
    void tilt(float angle);
    void yaw(float angle);
    void orbitWorldY(float angle);
    void orbitRight(float angle);

    // Sensor point (or pixel) of the image of a scene point seen through a lens point; the
    // distance between the two is always written. False for points not in front of the lens
    // and, for pixels, outside the render region.
    virtual bool projectThroughLens(
        double& distance, float2& sensorPoint, const double3& lensPoint, const double3& scenePoint) const = 0;
    bool projectThroughLensToPixel(
        double& distance, float2& pixel, const double3& lensPoint, const double3& scenePoint) const;
    // The same through the eye.
    bool projectToSensor(double& distance, float2& sensorPoint, const double3& scenePoint) const;
    bool projectToPixel(double& distance, float2& pixel, const double3& scenePoint) const;
    bool sensorToPixel(float2 sensorPoint, float2& pixel) const { return sensor.toPixel(sensorPoint, pixel); }

    hv::didod_sdk::Path cameraPath;
    hv::didod_sdk::Node lensNode;
    bool pinhole = false;
    Sensor sensor;

    // State both models share.
    std::unique_ptr<Diaphragm> apertureDiaphragm;
    float3 frame[3] {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};
    float3 eye {0.0f, 0.0f, 0.0f};
    float3 focusPoint {0.0f, 0.0f, 1.0f};
    // The focus point from the eye, not rounded to the eye's coordinates: the rays take their
    // directions from it, which far from the origin the difference of the two points would lose.
    float3 toFocus {0.0f, 0.0f, 1.0f};
    float focusDistance = 1.0f;
    float imageDistance = 0.042f;
    float lensFocalLength = 0.042f;
    float fNumber = 5.6f;
    float shutterTime = 1.0f;
    float sensorToFocus = -1.0f;
    hv::String exposureModeName;
    float exposureValue = 0.0f;

protected:
    // The inputs and placement that both set-ups read (the common steps, in order).
    struct Placement {
        hv::didod_sdk::Node cameraNode, lens;
        hv::didod_sdk::Input aperture, step;
        double fStop = 0.01, shutter = 0.0, ev = 0.0, focalLen = 0.0;
        float focusDist = 0.001f, zoom = 1.0f, roll = 0.0f;
        hv::String exposureMode, shape, projection;
        unsigned blades = 0;
        double rotation = 0.0;
        bool parallel = false; // projection "parallel", any case
        float handedness = 1.0f;
        float3 eye {}, z {0, 0, 1}, x {1, 0, 0}, y {0, 1, 0};
        float3 target {}, upHint {};
        float3 toTarget {0, 0, 1}; // target - eye, exact
    };
    enum class Projection { Perspective, ExactParallel, ApproximateParallel };
    // Reads the nodes (path, lens, steps, exposure priority, zoom, roll, projection, transform).
    Placement readPlacement(const hv::didod_sdk::Path& path);
    // Reads the sensor, then places eye, focus and up hint for the projection.
    void place(Placement& p, Projection projection, bool interactive, bool exactParallelSensor);
    // The frame of a view direction f and up hint u (vertical: forward kept horizontal, world Z
    // up); world axes stand in when f runs along u.
    void buildFrame(float3 f, float3 u, bool vertical);
    // The focus point stays at focusDistance along forward after a turn.
    void refocus()
    {
        toFocus = frame[0] * focusDistance;
        focusPoint = eye + toFocus;
    }
    void replaceDiaphragm(Diaphragm* d);
};

} // namespace hv::didod
