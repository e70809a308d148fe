#pragma once
// The multiple-importance weights of the legacy solver (power heuristic): for a contribution made
// by one strategy, its squared path pdf over the sum of the squared pdfs of every strategy the
// mode combines that could have made the same path. Pdfs are products along the path in the
// extended-range form; the sums walk the camera side and the light side of the path with the
// reverse pdfs of its edges (survival and medium transmittance included). The survival of a
// stand-in step reads the path roughness its own sampler would: a light path's leaves out the
// emitted lobe, a camera path's the lens's.
//
// Strategies the solver never takes leave no term: connections through a specular lobe, light and
// vertex connections at medium vertices (the connection set-up refuses them), a camera path hitting
// a point or a distant emitter, a light path reaching a distant emitter's far disk (they start on
// the disk across the scene's bounding sphere), and any strategy whose own density is zero.
//
// With "disableMis" the same sums count the strategies instead (each adds 1), so a weight is 1 over
// the number of strategies that can make its path.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class Tiki;
struct EmitterRecord;
struct TikiThread;

// Extended-range arithmetic of the sums.
ExtendedReal squared(const ExtendedReal& a);
void addTo(ExtendedReal& sum, const ExtendedReal& term);
// c / s with c and s squared pdfs; 0 when c's value is below 1e-256.
double weightRatio(const ExtendedReal& c, const ExtendedReal& s);
inline ExtendedReal extended(double v)
{
    ExtendedReal r;
    r *= v;
    return r;
}
// The path-roughness rule: the smaller value times max(1 - (1 - larger)^2, 0.5); -1 is none.
float combineRoughness(float a, float b);
inline double3 widened(float3 v) { return {double(v.x), double(v.y), double(v.z)}; }
// A world direction in a frame's coordinates (z along its normal).
inline double3 inFrame(const Frame& f, double3 d)
{
    return {dot(d, widened(f.tangent)), dot(d, widened(f.bitangent)), dot(d, widened(f.normal))};
}
inline double3 unitOf(double3 d)
{
    const double l = length(d);
    return l > 0.0 ? d / l : d;
}
// A lobe no other strategy can reproduce.
inline bool isSpecularLobe(float roughness) { return std::abs(roughness) > 0.995f; }

// What the weights read of the solver and the thread.
struct WeightScope {
    const Tiki* solver = nullptr;
    uint32_t mode = 0;
    bool disableMis = false;
    bool uniqueUnion = false;

    explicit WeightScope(const Tiki& s);
    // The direct-light density at v of emitter vertex e (0 where direct lighting cannot sample:
    // medium vertices); `direct` picks the tile's first-hit mask.
    double directLightPdf(const PathVertex& v, const PathVertex& e, bool otherSide, bool direct) const;
    // The light-start density of a point of emitter vertex e's primitive (0 without a record).
    double emitterStartPdf(const PathVertex& e) const;
    // The index of an instance's record among the sampled emitters, -1 for none.
    int32_t emitterIndexOf(const Instance* instance) const;
    // The emitter record of an instance, null when the instance is not a sampled emitter.
    const EmitterRecord* emitterRecordOf(const Instance* instance) const;
    // The emission guide's density of a light path that leaves emitter `record` at a point of
    // normal `normal` along the world direction `toward`: the density of the cell of the numbers
    // the emitter's emission sampling takes for it, as the guided light start chose them; for a
    // distant emitter the density of the point of its start disk that `at` (any point of the
    // path's first ray) projects to along its axis. 1 without a guide (or while it is not ready).
    double guideDensity(const EmitterRecord* record, double3 at, float3 normal, double3 toward) const;
    // The density of a distant emitter's light path whose first ray passes through `at`: the pick,
    // the start disk's and the guide's at the disk point.
    double distantStartDensity(const EmitterRecord& record, double3 at) const;
};

// The reverse area pdf of the edge from v to its parent (and, through `survival`, the survival
// probability used); T is the optional throughput copy the medium rule updates.
double reverseStepPdf(const WeightScope& w, float* T, const PathVertex& v, const float W[8], uint32_t depth,
    double r, float g, bool collision, bool lightSide, float* survival = nullptr);
// The same for a connection edge with its own medium values (null: none) and length.
double connectionStepPdf(const WeightScope& w, float* T, const PathVertex& v, const float W[8],
    uint32_t depth, double r, float g, double geometry, bool collision, bool lightSide,
    const float* extinction, const float* albedo, double length);

ExtendedReal sumCameraSide(const WeightScope& w, float* T, const PathVertex* v, float g, const RayRecord* q,
    ExtendedReal& running, uint32_t c);
void sumLightSide(const WeightScope& w, float* T, const PathVertex* v, float g, const RayRecord* q,
    ExtendedReal& running, uint32_t c, ExtendedReal& chain, ExtendedReal& root);

// The direct-light sample a weight reads: the emitter, its point, the density with which direct
// lighting chose it, the geometry between it and camera vertex `vertex` and the lobes there.
struct DirectLightSample {
    const EmitterRecord* emitter = nullptr;
    uint32_t primitive = 0;
    double3 position {0.0, 0.0, 0.0};
    float3 normal {0.0f, 0.0f, 1.0f};
    double pdf = 0.0;
    double inverseDistanceSquared = 0.0;
    double cosVertex = 0.0, cosEmitter = 0.0; // signed
    const PathVertex* vertex = nullptr;
    const ConnectionLobeList* lobes = nullptr;
};

// The camera-connection record of a light vertex: the lens point, geometry and the lobes.
struct CameraConnectionSample {
    double3 lens {0.0, 0.0, 0.0};
    double cosVertex = 0.0; // signed, at the light vertex toward the camera
    double inverseDistanceSquared = 0.0;
    double directionPdf = 0.0; // the camera's solid-angle density toward the vertex
    const ConnectionLobeList* lobes = nullptr;
};

// The emitter-hit weight of camera vertex e (kind 5). The light-path strategies carry the emission
// guide's density of their start (guideDensity) as the sampled light paths do.
float weightEmitterHit(const WeightScope& w, const PathVertex& e);
float weightDirectLight(const WeightScope& w, const DirectLightSample& s, uint32_t lobe, bool twoOnly);
float weightCameraConnection(
    const WeightScope& w, const PathVertex& l, const CameraConnectionSample& s, uint32_t lobe);
double weightConnection(const WeightScope& w, const PathVertex& c, const PathVertex& l,
    const Connection& conn, uint32_t a, uint32_t b, const float* medium, const float* reference);

} // namespace hv::didod
