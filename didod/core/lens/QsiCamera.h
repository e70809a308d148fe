#pragma once
// Lens-effect state of a render image: the scene whose camera is rendered, the blade polygon of the
// aperture, the neutral-density factor, the switches of diffraction, bloom and sensor dirt, and the
// kernels and maps those effects build on demand. The free readers below query the camera node of
// the state's scene afresh at every call: they never fail and never log; a missing node or input
// reads as the SDK's empty value (0, "", a null node).
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/lens/BloomKernel.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class SolverOld;
class Tonemapping;

class QsiCamera {
public:
    // The aperture as the aperture-map workers see it: "curved", "straight", anything else round.
    enum class ApertureShape : uint32_t { Curved = 0, Straight = 1, Circular = 2 };

    hv::didod_sdk::Scene scene {nullptr}; // set by readAperture
    Vector<float2> aperturePolygon;       // blade vertices in metres, increasing angle
    float gratingRotation = 0.0f;         // radians; 0 without a grating filter
    float ndFilterFactor = 1.0f;          // product of the ND filters' numbers (ndFactor())
    bool diffraction = false;
    bool bloom = false;
    bool sensorDirt = false;
    BloomKernel diffractionKernels; // slots 0 to 2 serve channels 0 to 2
    ImageFloat gratingMap;          // transmission of the grating filter
    BloomKernel bloomKernels;       // the bloom kernel in slot 1
    ImageFloat sensorDirtMap;       // multiplicative dirt factor per pixel
    bool diffractionInitOk = false;
    bool bloomInitDone = false;
    bool bloomInitOk = false;
    bool dirtInitDone = false;
    bool dirtInitOk = false;
    // The bloom settings (clamped) of the last bloom build; -1 before any. The render image clears
    // the two bloom bytes above when the scene's values differ, so that the kernel is rebuilt.
    float bloomUniformSeen = -1.0f;
    float bloomVerticalSeen = -1.0f;
    // The sharpness (0 to 100) the render image's reduction filter was built from.
    float sharpness = 0.75f;

    QsiCamera() = default;
    QsiCamera(QsiCamera const&) = delete;
    QsiCamera& operator=(QsiCamera const&) = delete;

    // Keeps the scene, rebuilds the blade polygon of a non-round aperture (a round one leaves the
    // polygon as it was), then reads the lens effects.
    void readAperture(hv::didod_sdk::Scene sdkScene);
    // The three switches and the ND factor from the scene; sensor dirt is always cleared.
    void readLensEffects();

    float ndFactor() const { return ndFilterFactor; }
    bool diffractionEnabled() const { return diffraction; }
    bool bloomEnabled() const { return bloom; }
    bool sensorDirtEnabled() const { return sensorDirt; }
    bool hasLensEffects() const { return diffraction || bloom || sensorDirt; }

    // Bloom: the kernel of twice the larger image side (at most 4096), built once until the two
    // bloom bytes are cleared; computeBloom adds the convolved highlights of c0, c1, c2 onto them.
    bool initBloom(uint2 size, unsigned threads);
    void computeBloom(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2, SolverOld* progress,
        Tonemapping const& tonemapper, unsigned threads, unsigned step, unsigned steps);

    // Sensor dirt: multiplies c0, c1, c2 by the dirt map prepared once for the camera.
    bool initSensorDirt();
    void prepareSensorDirt();
    void computeSensorDirt(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2);
    void releaseSensorDirt();

    // Diffraction: the grating filter's map, the aperture map and its three kernels, rebuilt at
    // every computeDiffraction, which replaces c0, c1, c2 by their convolutions.
    bool readGratingFilter();
    bool initDiffraction(SolverOld* progress, unsigned threads, unsigned step, unsigned steps);
    bool buildDiffractionData(SolverOld* progress, unsigned threads, unsigned step, unsigned steps);
    void buildApertureMap(ImageFloat& map, ImageFloat const& grating, unsigned mapSize, unsigned threads,
        float transmission, float radius, float extent) const;
    void computeDiffraction(ImageFloat& c0, ImageFloat& c1, ImageFloat& c2, SolverOld* progress,
        unsigned threads, unsigned step, unsigned steps);
};

// The bloom kernel side for an image: twice its larger side, at most 4096.
unsigned bloomKernelSide(uint2 imageSize);
// The share of a pixel that blooms, from the second component of its tone-mapped colour: a
// logistic step of slope 10 at 1.3, exactly 1 above 81.3, 0 for NaN.
float bloomWeight(double toneMapped);

// The blur of the sensor-dirt map in pixels: 2 / N over the sensor size in millimetres times the
// pixel count (the larger of the two axes), sigma a third of it, the kernel side ceil(3 sigma).
struct SensorDirtBlur {
    float extent = 0.0f;
    float sigma = 0.0f;
    float side = 0.0f;
};
SensorDirtBlur sensorDirtBlur(QsiCamera const& camera);

// ---- Camera-node readers -------------------------------------------------------------------
hv::didod_sdk::Node cameraSensorNode(QsiCamera const& camera);
hv::didod_sdk::Node cameraLensNode(QsiCamera const& camera);
hv::didod_sdk::Input lensApertureInput(QsiCamera const& camera);
hv::didod_sdk::Input lensDiffractionInput(QsiCamera const& camera);
hv::didod_sdk::Input sensorBloomInput(QsiCamera const& camera);
hv::didod_sdk::Input lensFiltersInput(QsiCamera const& camera);
// The first lens filter of kind "gratingFilter"; null without one.
hv::didod_sdk::Node gratingFilterNode(QsiCamera const& camera);
float focalLength(QsiCamera const& camera); // metres
float lensFStop(QsiCamera const& camera);   // at least 0.01
float cameraShutter(QsiCamera const& camera);
float sensorIso(QsiCamera const& camera);
// The f-number, shutter and ISO after the camera's exposure mode: "shutter" derives the f-number,
// "aperture" the shutter and "both" the ISO from EV and the other two raw values.
float effectiveFStop(QsiCamera const& camera);
float effectiveShutter(QsiCamera const& camera);
float effectiveIso(QsiCamera const& camera);
QsiCamera::ApertureShape apertureShape(QsiCamera const& camera);
uint32_t apertureBlades(QsiCamera const& camera);
float apertureRotation(QsiCamera const& camera); // radians
uint2 cameraResolution(QsiCamera const& camera); // rounded, halves away from zero
float2 sensorSize(QsiCamera const& camera);      // metres
float bloomUniform(QsiCamera const& camera);     // [0, 10]
float bloomVertical(QsiCamera const& camera);    // [0, 1]

} // namespace hv::didod
