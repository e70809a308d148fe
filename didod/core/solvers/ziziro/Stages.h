#pragma once
// The stages of the render-thread loop over one thread's path slots. Each takes (solver, thread,
// drain), advances at most 16 slots of its input queue by one step (all of fewer only when draining)
// and returns true when it consumed slots; stagePrimary returns true when it obtained no new pixel
// sample (the loop's drain flag).
//
//   StagePrimary.cpp         stagePrimary: camera paths from claimed pixel samples
//   StageTrace.cpp           stageTraceRay, stageMiss: closest hits, ground and clip planes, the environment
//   StageHit.cpp             stageHit, stageBevel: hit set-up, visibility, pass-through, media, bevel probes
//   StageShade.cpp           stageShade: the hit's material, first-hit guides, emission
//   StageLightSample.cpp     stageLightSample, stageTraceShadow, stageShadowResult: light samples
//   StageMaterialSample.cpp  stageMaterialSample: the next direction, roulette, bounce limits

#include <cstdint>

#include "didod/core/base/Types.h"

struct RTCRayHit;

namespace hv::didod {
class Instance;
class Material;
class Scene;
struct PathSlot;
struct PathSlotBlock;
} // namespace hv::didod

namespace hv::didod::ziziro::cpu {

class Solver;
class Thread;
struct MediumDescription;
struct MediumEntry;

// Points the solver's pixel source (and the phase-0 fill table) at the current phase, level, alive
// list, sample counts (the render image's, W x H) and target, and sets the emission normalisation for
// the camera's exposure; the control thread calls it before every pool start, after resetting the
// work cursor.
void preparePixelSource(Solver& solver);

// The solver's emission normalisation for the picture exposure (ND x ISO x 0.01 / shutter): every
// path start turns it into the slot's factors, so that an emitter of normalised emission shows its
// own value in the picture whatever the camera. Zero when the scene has no such emitter.
void prepareEmissionNormalisation(Solver& solver, float exposure);

bool stagePrimary(Solver& solver, Thread& thread);
bool stageTraceRay(Solver& solver, Thread& thread, bool drain);
bool stageMiss(Solver& solver, Thread& thread, bool drain);
bool stageHit(Solver& solver, Thread& thread, bool drain);
bool stageBevel(Solver& solver, Thread& thread, bool drain);
bool stageShade(Solver& solver, Thread& thread, bool drain);
bool stageLightSample(Solver& solver, Thread& thread, bool drain);
bool stageTraceShadow(Solver& solver, Thread& thread, bool drain);
bool stageShadowResult(Solver& solver, Thread& thread, bool drain);
bool stageMaterialSample(Solver& solver, Thread& thread, bool drain);

// A new ray in the slot's record: near distance the smallest normal float, time 1, mask 1, no flags,
// no hit.
void startPathRay(RTCRayHit& record, float3 origin, float3 direction, float far);

// The instance of a hit's instance id (null for none), and the material of one of its primitives.
Instance const* instanceOf(Scene const* scene, uint32_t id);
Material const* materialOf(Instance const& instance, uint32_t primitive);

// Adds the contribution of the slot's current, unblocked light sample to its XYZ (or, for a shadow
// catcher seen from the camera, to the shadow-catcher images).
void addLightSample(Solver& solver, PathSlot& slot);

// The MIS weight of the emitter the slot's path hit against light sampling (1 while lights are not
// sampled), and the light-sampling density of an environment direction and cell (negative: the
// environment does not track it, or the last vertex did not sample it).
float emitterMisWeight(Solver& solver, PathSlot const& slot);
float environmentLightPdf(Solver& solver, PathSlot const& slot, float3 direction, int32_t cell);

// The free flight in the scattering medium m: the distance-sampling wavelength by sigma x weight, then
// -ln(1 - u) / sigma as the ray's far distance and the slot's free flight.
void sampleFreeFlight(PathSlot& p, MediumEntry const& m);
// The medium a volume (a participating-medium material set up in the slot's scratch) fills; false for
// other materials.
bool volumeMedium(PathSlot const& p, Material const& m, MediumDescription& out);

// The guide weight a path has left when it ends without a rough vertex behind glossy or specular
// ones (it left the scene, was absorbed): albedo 1 in their tint, on the last passed vertex's normal.
void finishGuides(PathSlot& p);
// Eight values at the slot's wavelengths (a reflectance spectrum) in linear sRGB.
float3 spectrumToLinearSrgb(PathSlot const& p, float const values[8]);
// The albedo of the slot's hit material (set up) in linear sRGB; (1, 1, 1) when it gives none.
float3 firstHitAlbedo(PathSlot const& p);

// Records the slot's finished sample (phase 0: replaces its pixel; later phases: adds to it) and
// returns the slot to the free queue.
void finishPath(Solver& solver, Thread& thread, uint32_t slot);

// Zeroes pixel (x, y) of the XYZ image and the cells that stand for it at the current level.
void clearPhase0Pixel(Solver& solver, uint32_t x, uint32_t y);

} // namespace hv::didod::ziziro::cpu
