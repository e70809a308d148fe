#pragma once
// How the legacy solver's trees grow: the surface set-up of a hit (camera and light forms), the
// creation of surface and medium vertices with their throughput, distance pdfs and pass-through
// chains, and the tracing of one segment through homogeneous media.
#include <cstdint>

#include "didod/core/raytrace/Ray.h"
#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class RandomManager;
struct LightShapeList;

// What the path operations read of the render: the render scene with its space partition, the
// iteration's wavelength record and, per environment variant, the light shapes a ray can reach.
struct PathScene {
    const Scene* scene = nullptr;
    const SpectralConversion::VectorizedData::Sample* wavelengths = nullptr;
    const LightShapeList* lightShapes[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Kind preset for a light vertex whose ray started at an explicit origin.
inline constexpr uint8_t kExplicitOrigin = 8;
// The floor of a grey free-flight distance (1e-11 as a float).
inline constexpr double kLeastFlight = 9.999999960041972e-12;

// Whether v is the root of a light path of a distant emitter: its rays form a parallel beam, the
// vertices they reach keep the root's density per area (times their cosine) and an inverse squared
// distance 0 to it.
bool isDistantStart(const PathVertex& v);
// Whether a light path goes on at a hit of instance `inst` of material m: not on the ground plane, on
// an emitter, or on an instance that takes no part in paths, is hidden from indirect light or
// captures shadows (a light path ends there and leaves no vertex).
bool lightPathsTakePart(const Scene& scene, const Instance& inst, const Material& m);
// T_i = exp(max(-d sigma_i, -87.3)) in single precision.
void transmittance(float out[8], const float* sigma, double d);
// The channel of a chromatic medium's free flight: the first whose running probability sum
// exceeds u, 7 when none of the first seven does.
uint32_t chooseMediumChannel(const float p[8], float u);
// The roughness of a path at a new vertex from its parent's and the sample's.
float pathLobeRoughness(const PathVertex& parent, float sample);
// The parent's pdf product times v (exponent steps of 128); false for a non-finite v.
bool chainPdf(ExtendedReal& out, double v, const ExtendedReal& parent);

// The surface set-up: true for a scattering vertex (and the material's per-hit set-up result),
// false with v's kind telling why not.
bool setupSurfaceVertex(
    PathVertex& v, SubPath& tree, RandomManager& rng, const PathScene& ps, const Ray& ray, const RayHit& hit);
bool setupLightSurfaceVertex(
    PathVertex& v, SubPath& tree, RandomManager& rng, const PathScene& ps, const Ray& ray, const RayHit& hit);

// Vertex creation. `probabilities` are the channel probabilities of a chromatic medium (null
// otherwise); `segment` the distance along the current ray (the hit's).
PathVertex* createMediumVertex(SubPath& tree, PathVertex& parent, const Ray& ray, const RayRecord& r,
    const float* probabilities, double t);
PathVertex* createSurfaceVertex(SubPath& tree, bool& stop, PathVertex& v, RandomManager& rng,
    const PathScene& ps, const Ray& ray, const RayHit& hit, const RayRecord& r, const float* probabilities);
// The light-path twins; the medium form also gives the area-pdf factor of the new segment.
PathVertex* createLightMediumVertex(SubPath& tree, PathVertex& parent, const Ray& ray, const RayRecord& r,
    const float* probabilities, double t, double& areaFactor);
PathVertex* createLightSurfaceVertex(SubPath& tree, bool& stop, PathVertex& v, RandomManager& rng,
    const PathScene& ps, const Ray& ray, const RayHit& hit, const RayRecord& r, const float* probabilities);

// The ray leaving v along r (surface vertices offset off their surface); answers the near
// distance 0.
double cameraRayFrom(const PathVertex& v, const RayRecord& r, Ray& out);
double lightRayFrom(const PathVertex& v, const RayRecord& r, const double3* origin, Ray& out);

// Extends v along r: the new vertex, or null (the branch ends).
PathVertex* traceCameraSegment(
    const PathScene& ps, SubPath& tree, PathVertex& v, RandomManager& rng, RayRecord& r);
PathVertex* traceLightSegment(const PathScene& ps, SubPath& tree, PathVertex& v, RandomManager& rng,
    RayRecord& r, const double3* origin = nullptr);

} // namespace hv::didod
