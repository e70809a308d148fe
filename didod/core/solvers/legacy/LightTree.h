#pragma once
// The light tree of one sample of the legacy solver ("lt" and "bpt"): an emitter, a point and an
// emitted direction from the sampler's pre-drawn light numbers, the tree grown depth first along
// every chosen lobe, and the splatting of every eligible light vertex to the camera lens.
#include <cstdint>

#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class Camera;
struct SampleScope;

// Resets the light tree and sets up its root; false when no emitter or root can be had.
bool startLightTree(SampleScope& s, double3& origin);
// Grows the light tree below u (the root, with the origin record, at the first call).
void traceLightTree(SampleScope& s, PathVertex& u, const double3* origin);
// A caustic photon at light vertex v into the thread's photons: light that reached a rough
// surface along glossy scattering, once per vertex and only above the tree's last deposit depth;
// non-finite throughputs deposit nothing.
void depositPhoton(SampleScope& s, const PathVertex& v);
// Connects every eligible light vertex with the camera's lens point `target` and adds the
// results to the render image at the pixels they project to.
void splatLightTree(SampleScope& s, const Camera& camera, double3 target);
// One light vertex's connection to the camera; false when it adds nothing.
bool splatLightVertex(SampleScope& s, const Camera& camera, const PathVertex& v, double3 target);

} // namespace hv::didod
