#pragma once
// Lobe sampling at the legacy solver's vertices, the ray records made from a chosen lobe, and the
// two path roots (camera lens vertex, emitter vertex of a light path).
//
// A lobe entry is the material's LobeSample (pdfReverse the second density, enteredIor the medium
// the lobe passes into, smoothness the lobe's roughness measure with -1 for a pass-through,
// wavelengthIndex the one channel a dispersive lobe keeps) plus the shading record of its frame.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/scattering/Bsdf.h"
#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class Camera;
class RandomManager;
struct EmitterSample;

struct LobeEntry : LobeSample {
    const ShadingRecord* frame = nullptr;
    uint8_t mediumChange = 0;
};

struct LobeList : LobeArray<LobeEntry> {
    double2 u {0.0, 0.0};            // the two uniform numbers of the material's sampling
    RandomManager* random = nullptr; // the vertex's random-number source
    bool lightPath = false;
    uint8_t transportBit = 0;
    uint8_t roughFlag = 0;
};

// The roughness classes of a lobe measure r: rough share 1 up to 0.55, 0 from 0.75, linear between
// (the glossy share is its complement); the glossy-continuation probability of a ray kind.
float roughShare(float r);
float glossyShare(float r);
double glossyContinuation(float r);

// Camera paths: opacity pass-through, the material's sampling, and the filter against the
// geometric surface (wrong-side lobes of roughness at least 0.55 mirrored and faded).
void sampleSurfaceLobes(const PathVertex& v, LobeList& list);
// Light paths: the same without mirroring, with the adjoint shading-normal correction.
void sampleLightSurfaceLobes(const PathVertex& v, LobeList& list);

// The ray record of lobe l at v: m the medium the ray travels in (null: the one behind the
// surface from the lobe's frame record), rng for the ray-kind choice (null: kind unchanged), cos the
// cosine at v and c the probability with which the lobe was chosen.
void makeRayRecord(RayRecord& out, PathVertex& v, double x, const MediumSlot* m, const LobeEntry& l,
    RandomManager* rng, double cos, float c);

// The camera root: the aperture material and record, the lens sample through the camera at a film
// pixel; false when the sample's density is below 1e-6 (or the camera has no exposure).
bool setupCameraRoot(PathVertex& v, RayRecord& out, const Material& aperture, MaterialHit* apertureHit,
    const Camera& camera, float2 pixel, const SpectralConversion::VectorizedData::Sample& wavelengths,
    unsigned hero, double2 u);

// The light root at an emitter sample of an emitter instance, chosen with weight e; false when the
// emitted direction's density is below 1e-6.
bool setupLightRoot(PathVertex& v, RayRecord& out, const EmitterSample& s, const Instance& instance,
    ShadingRecord& record, const SpectralConversion::VectorizedData::Sample& wavelengths, double2 u, float e);
// The light root of a distant emitter at a point s of the disk its light paths start on (s.pdf the
// density of the pick and the point, s.normal the way the light travels): the irradiance at normal
// incidence over that density, one ray along s.normal chosen with weight e.
bool setupDistantLightRoot(PathVertex& v, RayRecord& out, const EmitterSample& s, const Instance& instance,
    ShadingRecord& record, const SpectralConversion::VectorizedData::Sample& wavelengths,
    const float irradiance[8], float e);

} // namespace hv::didod
