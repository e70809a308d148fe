#pragma once
// The camera tree of one sample of the legacy solver: the sample's start (camera root and inverse
// camera weight), the depth-first growth of the tree along every chosen lobe, and the evaluation
// of a camera vertex whose ray hit an emitter.
//
// A SampleScope holds what one sample of one render thread reads and writes: the solver's
// settings, the thread, the scene view with the sample's one wavelength record, the weights' view
// and the media the tree's ray records refer to (one slot per vertex, valid for the sample).
#include <cstdint>

#include "didod/core/solvers/legacy/Caustics.h"
#include "didod/core/solvers/legacy/LdsSystemTiki2.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/PathGrowth.h"
#include "didod/core/solvers/legacy/PathVertex.h"
#include "didod/core/solvers/legacy/Weights.h"

namespace hv::didod {

class Camera;
class Tiki;
struct TikiThread;

struct SampleScope {
    SampleScope(const Tiki& solver, TikiThread& thread, const SpectralConversion::VectorizedData::Sample& wl);

    const Tiki& solver;
    TikiThread& thread;
    PathScene paths;
    const SpectralConversion::VectorizedData::Sample* wavelengths = nullptr;
    CausticSettings caustics;
    WeightScope weights;
    // Whether the photon map holds photons: only then is a path left to the gather.
    bool photons = false;
    // Whether the caustic weights apply: always where the setting drops caustics ("none",
    // "onlyDirect"); where it leaves them to the photon gather, only while the map holds photons.
    bool causticWeights = false;
    // The light tree deposits photons only at vertices shallower than its last deposit.
    uint32_t photonDepthLimit = 255;
    RayRecord nextRay;
    // The medium of the ray of camera vertex 1, the medium outside every volume.
    MediumSlot outer;
    // The media of the tree's rays that hold no reference of their own, by vertex index: the
    // thread's slots, each written before it is read within the sample (a sample clears none).
    MediumSlot* media;

    // The medium record of v's ray as a slot that outlives the sample's walks.
    const MediumSlot* mediumOf(const PathVertex& v);
    // Environment radiance of a variant (0..3) toward a direction (8 values, zero without one).
    void environment(float out[8], uint32_t variant, double3 direction) const;
    // The bounce-budget excess of counts (R, G), squared.
    float budgetExcess(float rough, float glossy) const;
};

// Resets the camera tree and sets up its root for pixel (x, y) with sub-pixel offset j; false
// when the root cannot be set up.
bool startCameraSample(SampleScope& s, const Camera& camera, uint32_t x, uint32_t y, float2 j);
// Grows the tree below u (the root at the first call).
void traceCameraTree(SampleScope& s, PathVertex& u);
// The direct-light tile of the screen point a position projects to (its distance to the lens in
// `distance`); null without tiles or off the image.
LightTile* screenTile(const SampleScope& s, double3 position, double& distance);
// The weighted radiance of camera vertex v (kind 5) for an environment variant; false when it
// contributes nothing.
bool evalEmitterHit(float result[8], SampleScope& s, const PathVertex& v, uint32_t variant);

// The bounce counts after a lobe of roughness r from (R, G): r at most 0.55 counts rough, from
// 0.75 glossy, linear between; negative r leaves them.
void advanceBounces(float& rough, float& glossy, float r);
// The path budget's roulette on u in [0, 1): false when the path ends (u below the excess), else u
// rescaled to the part left.
bool passBudget(double& u, float excess);
// The largest of a lobe's eight weights.
float largestWeight(const LobeEntry& l);
// The medium a lobe of vertex v leads into: across the surface when it enters a refractive
// interior, changes the medium or passes undeflected through a surface that bounds a medium, else
// `medium`.
const MediumSlot* mediumAfterLobe(SubPath& tree, const PathVertex& v, const LobeEntry& l,
    const MediumSlot* medium, const MediumSlot& outer);
// The ray a medium vertex scatters into: a Schlick phase lobe of the ray's anisotropy, the bounce
// counts advanced from (rough, glossy), and a chromatic path surviving by its largest scattering
// albedo; false when the path ends there.
bool scatterFromMedium(RayRecord& next, PathVertex& v, const MediumSlot* medium, float rough, float glossy,
    double x, double y, LdsSystemTiki2::Sampler& sampler);

} // namespace hv::didod
