#pragma once
// The ideal thin lens: the plane at the focus distance is imaged exactly onto the sensor, the
// aperture is a diaphragm, with natural (cos^4) and optical (cat's-eye) vignetting, a pinhole
// switch and perspective, parallel and vertical projections. Every ray passes through the
// pixel's image on the plane in focus; the "focalLen" input is the lens-to-sensor distance.
#include "didod/core/camera/Camera.h"

namespace hv::didod {

class CameraThinLens final : public Camera {
public:
    void setup(const hv::didod_sdk::Path& cameraPath, bool interactive, bool approximateParallel) override;
    // Derives the state from a placement; takes ownership of the diaphragm (null keeps the
    // current one). The sensor must have been read.
    void configure(float3 eye, float3 target, float3 upHint, float focalLen, float fStop, float shutter,
        float natural, float optical, float ev, Diaphragm* diaphragm, bool exactParallel, bool vertical,
        const hv::String& exposureMode);
    // The same with the target given from the eye (toTarget = target - eye, not rounded).
    void configureFromEye(float3 eye, float3 toTarget, float3 upHint, float focalLen, float fStop,
        float shutter, float natural, float optical, float ev, Diaphragm* diaphragm, bool exactParallel,
        bool vertical, const hv::String& exposureMode);

    double3 pixelToWorld(float2 pixel) const override;
    double generateRayDouble(double3& origin, double3& direction, float weights[8], const float* wavelengths,
        unsigned hero, float2 pixel, double u, double v) const override;
    double generateRay(float3& origin, float3& direction, float weights[8], const float* wavelengths,
        unsigned hero, float2 pixel, float2 uv) const override;
    // generateRay's rays four at a time across SSE lanes, the same operations in the same order.
    void generateRays(CameraRayBatch& rays, uint32_t count) const override;
    void rayWeights(float weights[8], const double3& direction, unsigned hero) const override;
    double lensPdf() const override;
    double lensArea() const override;
    double directionPdf(const double3& origin, const double3& direction) const override;
    float vignetting() const override { return naturalVignetting; }
    bool projectThroughLens(double& distance, float2& sensorPoint, const double3& lensPoint,
        const double3& scenePoint) const override;

    // The pixel's point on the plane in focus from the eye (with the shift, or without it);
    // inline, as every ray asks.
    float3 focusPlaneOffset(float2 pixel) const
    {
        return toFocus + frame[1] * (focusOrigin.x + pixel.x * focusStep.x)
            + frame[2] * (focusOrigin.y + pixel.y * focusStep.y);
    }
    float3 unshiftedFocusPlaneOffset(float2 pixel) const
    {
        return toFocus + frame[1] * (focusCorner.x + pixel.x * focusStep.x)
            + frame[2] * (focusCorner.y + pixel.y * focusStep.y);
    }

    float2 focusCorner {0.0f, 0.0f};
    float2 focusOrigin {0.0f, 0.0f};
    float2 focusStep {0.0f, 0.0f};
    float naturalVignetting = 0.0f;
    float opticalVignetting = 0.0f;
    float stopRadiusSquared = 0.0f;
    float stopDistance = 0.0f;
    float apertureRadius = 0.0f;
    float focusArea = 1.0f;
    float focusToSensor = -1.0f;
    bool parallel = false;
};

} // namespace hv::didod
