// The legacy solver's camera sample: the sample's wavelength record, its camera tree traced and
// gathered, and the 8-wavelength result converted to XYZ for the render image.
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Gather.h"
#include "didod/core/solvers/legacy/Guides.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiThread.h"

namespace hv::didod {

float3 Tiki::renderSample(TikiThread& t, uint32_t x, uint32_t y, uint32_t n)
{
    if (!camera || !renderScene || wavelengths.size == 0) return {0.0f, 0.0f, 0.0f};
    // One wavelength record, the pixel sample's, serves the whole sample.
    const SpectralConversion::VectorizedData::Sample& wl = wavelengthRecord(wavelengths, n);
    SampleScope s(*this, t, wl);
    const float2 j {t.filmPosition.x - float(x), t.filmPosition.y - float(y)};
    if (!startCameraSample(s, *camera, x, y, j)) return {0.0f, 0.0f, 0.0f};
    traceCameraTree(s, t.cameraPath.vertices[0]);
    addGuideSample(image(), t.cameraPath, wl, {x, y}, j);
    if (mode == kLt || mode == kBpt) {
        // An iteration traces one light path per pixel it samples (the region's), and the camera
        // root's calibration spreads a splat over the pixels where splats land (the region's too, the
        // whole frame for the band of a restricted blow-up): a splat weighs the second over the first.
        const uint4 r = cameraRegion();
        const float4 w = camera->sensor.pixelWindow;
        const double sampled = double(r.z) * double(r.w), window = double(w.z - w.x) * double(w.w - w.y);
        t.lightImportanceScale = sampled > 0.0 && window > 0.0 ? float(window / sampled) : 1.0f;
        t.sampler.startLightPath();
        double3 origin {0.0, 0.0, 0.0};
        if (startLightTree(s, origin)) traceLightTree(s, t.lightPath.vertices[0], &origin);
        splatLightTree(s, *camera, t.cameraPath.vertices[0].position);
    }
    float L[8];
    gatherCameraTree(L, s);
    // The guided light start learns the sample's largest weight.
    if (t.guideEmitter != -1 && t.guideCell) static_cast<GuideCell*>(t.guideCell)->sum += t.guideMax;
    float3 xyz {0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 8; ++c) {
        xyz.x += L[c] * wl.colorMatchingX[c];
        xyz.y += L[c] * wl.colorMatchingY[c];
        xyz.z += L[c] * wl.colorMatchingZ[c];
    }
    return xyz;
}

} // namespace hv::didod
