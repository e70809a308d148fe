// The legacy solver's camera sample: the sample's wavelength record, its camera tree traced and
// gathered, and the 8-wavelength result converted to XYZ for the render image.
#include <cmath>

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
        // Light paths per iteration are the region's samples; the film density covers the whole film.
        const uint2 res = cameraResolution();
        const uint4 r = cameraRegion();
        const double region = double(r.z) * double(r.w);
        t.lightImportanceScale = region > 0.0 ? float(double(res.x) * double(res.y) / region) : 1.0f;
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
