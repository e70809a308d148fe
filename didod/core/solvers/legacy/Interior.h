#pragma once
// The shadow test of the legacy solver's connections: the segment is walked hit by hit, surfaces
// whose material lets shadow rays through are crossed with a scratch copy of the path's interior
// list, and the media of the stretches between them attenuate the transmittance.
#include <cstdint>

#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class Instance;
class Scene;

// The material of an instance's part: its per-part material, else its default material.
const Material* partMaterial(const Instance& instance, uint32_t primitive);
// The render scene's instance at a position, null outside the table.
const Instance* sceneInstance(const Scene& scene, uint32_t index);

// The render thread's shadow record.
struct ShadowRecord {
    static constexpr uint32_t kSlots = 64;
    static constexpr uint32_t kDataBytes = 4096;

    float weights[8] = {1, 1, 1, 1, 1, 1, 1, 1}; // the transmittance of the last test
    // Length of the segment's first stretch, the one in the start medium.
    double startStretch = 0.0;
    MediumSlot slots[kSlots];
    MediumRecord beyond[kSlots];
    InteriorList scratch;
    MediumSlot defaultMedium; // the medium of a connection without a `from` vertex
    MaterialHit hit;          // the per-hit set-up of a crossed surface
    alignas(32) uint8_t data[kDataBytes];

    // Storage of the scratch list; false when it cannot be had.
    bool init() { return scratch.init(); }
};

// True when light passes along the connection's segment; the record's weights then hold the
// transmittance: every stretch between boundaries in its own medium, counted once, the start
// medium's over the first stretch included (callers apply no medium of their own over the
// segment). With applyStart false the first stretch is left out, and startStretch tells its
// length, for a caller that applies the start medium by a rule of its own.
bool shadowTransmittance(const Connection& c, ShadowRecord& s, const Scene& scene, const SubPath& path,
    const SpectralConversion::VectorizedData::Sample* wavelengths, bool applyStart = true);

} // namespace hv::didod
