#include "didod/core/solvers/legacy/CameraSample.h"

#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/TikiThread.h"

namespace hv::didod {

float cameraSensorFactor(const Camera& camera)
{
    const float value = camera.iso();
    const float scale = 1.0f;
    return value * scale * 0.01f;
}

void inverseCameraWeights(float out[8], const float throughput[8], const float aperture[8], float sensor)
{
    constexpr float kLeastNormal = 1.17549435e-38f;
    for (int i = 0; i < 8; ++i) {
        const float m = throughput[i] * aperture[i] * sensor;
        out[i] = m >= kLeastNormal && std::isfinite(m) ? kInverseCameraFactor / m : 0.0f;
    }
}

void resetCameraSample(TikiThread& thread)
{
    thread.cameraPath.resetToRoot();
    thread.cameraPath.firstSampledDepth = kNoSampledDepth;
}

bool setupCameraSampleRoot(TikiThread& thread, RayRecord& nextRay, const Camera& camera,
    const SpectralConversion::VectorizedData::Sample& wavelengths, unsigned hero, float2 film, double2 lens)
{
    thread.filmPosition = film;
    PathVertex& root = thread.cameraPath.vertices[0];
    if (!setupCameraRoot(root, nextRay, thread.aperture, &thread.apertureRecord.hit, camera, film,
            wavelengths, hero, lens))
        return false;
    root.flags = 0;
    // The root's throughput grows as the render region shrinks (its calibration is the region's film
    // area, as the ray density is); the inverse undoes the whole frame's calibration alone, so that an
    // emitter shown at its own value shows the same value in a region as in the whole frame.
    inverseCameraWeights(thread.inverseCameraWeight, root.throughput, thread.apertureRecord.weight,
        cameraSensorFactor(camera) * camera.sensor.regionFraction);
    return true;
}

} // namespace hv::didod
