#pragma once
// One real glass element: a symmetric biconvex lens of given surface radius and centre
// thickness in a reflective barrel, its refractive index solved for the asked focal length,
// with the sensor behind it at the distance that focuses the plane at the focus distance.
// Rays start on the sensor, pass the aperture just behind the lens and are refracted by both
// surfaces; with dispersion each ray follows its hero wavelength (Cauchy law from the Abbe
// number). Scene points cannot be projected through it.
#include "didod/core/camera/Camera.h"

namespace hv::didod {

class CameraThickLens final : public Camera {
public:
    void setup(const hv::didod_sdk::Path& cameraPath, bool interactive, bool approximateParallel) override;
    // Derives the state; radius and thickness in metres. The diaphragm is stored as given (the
    // set-up rebuilds it afterwards for the solved aperture radius). The sensor must have been read.
    void configure(float3 eye, float3 target, float3 upHint, float focalLen, float fStop, float shutter,
        float vignetting, float ev, float radius, float thickness, float abbe, Diaphragm* diaphragm,
        const hv::String& exposureMode);
    // The same with the target given from the eye (toTarget = target - eye, not rounded).
    void configureFromEye(float3 eye, float3 toTarget, float3 upHint, float focalLen, float fStop,
        float shutter, float vignetting, float ev, float radius, float thickness, float abbe,
        Diaphragm* diaphragm, const hv::String& exposureMode);

    double3 pixelToWorld(float2 pixel) const override;
    double generateRayDouble(double3& origin, double3& direction, float weights[8], const float* wavelengths,
        unsigned hero, float2 pixel, double u, double v) const override;
    double generateRay(float3& origin, float3& direction, float weights[8], const float* wavelengths,
        unsigned hero, float2 pixel, float2 uv) const override;
    // All 1; with dispersion 8 at the hero sample and 0 elsewhere.
    void rayWeights(float weights[8], const double3& direction, unsigned hero) const override;
    double lensPdf() const override;
    double directionPdf(const double3& origin, const double3& direction) const override;
    float vignetting() const override { return vignettingAmount; }
    bool projectThroughLens(double&, float2&, const double3&, const double3&) const override { return false; }

    // The index of the symmetric biconvex element of surface radius a and thickness b that has
    // the focal length f (lensmaker's equation), at least 1.01.
    static float solveIndex(float a, float b, float f);

    // The lens is laid out and traced from the eye: far from the origin the world coordinates would
    // round its millimetres away. The rays leave it at the eye plus their origin from it.

    // The pixel's point of the sensor, from the eye.
    double3 sensorPoint(float2 pixel) const;
    // A point of the aperture plane for a square sample, from the eye.
    double3 sampleAperturePoint(double u, double v) const;
    // Refracts a ray from the sensor (start from the eye) through the element, its origin from the
    // eye out; false when it is lost (misses the back surface, total internal reflection, escapes
    // past the lens, more than 32 barrel bounces). hero < 8 selects the wavelength of a dispersive
    // ray.
    bool traceLens(double3& origin, double3& direction, const double3& start, const double3& dir,
        const float* wavelengths, unsigned hero) const;
    // Distance along the ray to the sphere (the far side when secondHit), -1 for none; the hit
    // and its outward normal.
    static double intersectLensSphere(double3& hit, float3& normal, const double3& o, const double3& d,
        float3 centre, float radius, bool secondHit);
    // Distance to the barrel cylinder about the sensor axis, -1 for none; the hit and the radial normal.
    double intersectBarrel(double3& hit, float3& normal, const double3& o, const double3& d) const;

    // From the eye: the centres of the two spheres, the sensor and the aperture.
    float3 backCentre {};
    float3 frontCentre {};
    float backRadius = 0.04f;
    float frontRadius = 0.04f;
    float barrelRadius = 0.0f;
    float refractiveIndex = 1.5f;
    float abbeNumber = 30.0f;
    bool pastDiameter = false;
    float3 sensorCentre {};
    float3 apertureCentre {};
    float regionFilmArea = 1.0f;
    float apertureRadius = 0.0f;
    float vignettingAmount = 0.0f;
    bool dispersion = false;
};

} // namespace hv::didod
