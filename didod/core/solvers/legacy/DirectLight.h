#pragma once
// Direct lighting at the camera vertices of the legacy solver: one emitter sample per vertex,
// drawn with the vertex's own three numbers, evaluated against every lobe of the vertex with its
// multiple-importance weight and tested for shadow. The result carries the vertex's throughput.
#include <cstdint>

#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class Emitter;
struct LightVertex;
struct SampleScope;
class Tiki;

// The irradiance at normal incidence of a distant emitter (8 values): its radiance along the axis
// times the projected solid angle of its cone; false for an emitter that keeps no cone.
bool distantIrradiance(
    float out[8], const Emitter& em, const SpectralConversion::VectorizedData::Sample* wavelengths);
// The emitter sample direct lighting at v draws with v's numbers and its tile's mask (a distant
// emitter's on its axis beyond the scene, of density 1 times the choice's weight); false when none.
bool sampleDirectLight(LightVertex& sample, const Tiki& solver, const PathVertex& v);
// The direct light at v (8 values); false when none arrives.
bool directLight(float out[8], SampleScope& s, const PathVertex& v);
// The light of one emitter sample at v (8 values); false when none arrives.
bool evaluateLightSample(float out[8], SampleScope& s, const PathVertex& v, const LightVertex& sample);

} // namespace hv::didod
