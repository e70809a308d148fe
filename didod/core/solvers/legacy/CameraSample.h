#pragma once
// The start of a camera sample of the legacy solver, shared by the render pass and the radius
// preprocessing: the reset of the thread's camera tree and the camera root with the per-channel
// inverse of its weight (the factor that lets an emitter show its own value through the camera).
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/solvers/legacy/PathVertex.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {

class Camera;
struct TikiThread;

// The depth of the vertex that took the sampler's pre-drawn numbers before any did.
inline constexpr uint32_t kNoSampledDepth = 0xFFFFFFFFu;
// The factor of the inverse camera weight (slightly above 1).
inline constexpr float kInverseCameraFactor = 1.0013256f;

// The camera's sensor factor of the root weight: its first sensor value (the ISO speed) times its
// scale (1) times 0.01.
float cameraSensorFactor(const Camera& camera);

// out_i = 1.0013256 / (throughput_i x aperture_i x sensor), 0 where that product is below the
// smallest normal float (or not finite).
void inverseCameraWeights(float out[8], const float throughput[8], const float aperture[8], float sensor);

// Resets the thread's camera tree for a new sample: its root only, the live interior list empty
// with no pending exit or pass-through chain, the shading pool unused and no vertex having taken
// the pre-drawn numbers yet (the tree's `firstSampledDepth` holds that depth).
void resetCameraSample(TikiThread& thread);

// Sets up the camera root of the thread's camera tree for the film position and lens sample:
// the root's flags cleared and the thread's `inverseCameraWeight` computed; `nextRay` receives
// the root's ray record. False when the root cannot be set up (the sample contributes nothing).
bool setupCameraSampleRoot(TikiThread& thread, RayRecord& nextRay, const Camera& camera,
    const SpectralConversion::VectorizedData::Sample& wavelengths, unsigned hero, float2 film, double2 lens);

} // namespace hv::didod
