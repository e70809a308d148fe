#pragma once
// The render scene's top-level ray-tracing structure: one scene in which every traceable
// instance (position 10 on) is an instance geometry of its intersector's own scene, built on
// a thread of its own, and the ray queries through it with the ground plane (z = h) and the
// clip planes, which are not in the library's scene.
//
// The partition owns its build thread: a new startBuild, release and the destructor ask a
// running build to stop and join it, so no build outlives the scene it writes.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <thread>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/observer/ObserverSystem.h"
#include "didod_sdk/api/RenderRange.h"
#include "hv_core/text/String.h"

struct RTCHit;
struct RTCRay;
struct RTCRayHit;
struct RTCIntersectArguments;
typedef struct RTCDeviceTy* RTCDevice;
typedef struct RTCSceneTy* RTCScene;

namespace hv::didod {

class Intersector;
class Instance;
class Scene;
struct ClipPlaneRecord;

using hv::didod_sdk::kMaxRayDistance;
using hv::didod_sdk::kTracedReach;
using hv::didod_sdk::withinTracedReach;

// Whether the library takes the ray: origin and direction finite, no component beyond
// kMaxRayDistance, 0 <= tnear <= tfar (a NaN anywhere fails). Origin and direction in the first
// three lanes of a vector each (the fourth lane is ignored): one comparison for the six coordinates.
inline bool isTraceableRay(__m128 origin, __m128 direction, float tnear, float tfar)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 r = _mm_set1_ps(kMaxRayDistance);
    const __m128 within = _mm_and_ps(
        _mm_cmple_ps(_mm_and_ps(origin, magnitude), r), _mm_cmple_ps(_mm_and_ps(direction, magnitude), r));
    return (_mm_movemask_ps(within) & 7) == 7 && tnear >= 0.0f && tfar >= tnear;
}

inline bool isTraceableRay(float3 origin, float3 direction, float tnear, float tfar)
{
    return isTraceableRay(_mm_setr_ps(origin.x, origin.y, origin.z, 0.0f),
        _mm_setr_ps(direction.x, direction.y, direction.z, 0.0f), tnear, tfar);
}

// Its observers hear the build progress that the render front object posts while it waits.
class SpacePartition : public ObserverSystem {
public:
    enum Flags : uint32_t {
        Built = 2, // the top-level scene is built and committed
    };

    SpacePartition() = default;
    SpacePartition(const SpacePartition&) = delete;
    SpacePartition& operator=(const SpacePartition&) = delete;
    ~SpacePartition();

    // A new top-level scene (high quality, robust) on the device; the old one is released.
    void newScene(RTCDevice device);
    // Stops and joins a running build, then builds on a new thread; returns once it started.
    void startBuild(Scene& scene);
    // The build thread's body. For a final render (the scene not interactive), a mesh that one
    // traced instance alone places, with the identity, goes into the top-level scene itself
    // (Instance::attachFlatGeometry), and its own scene is neither built nor kept; every query
    // gives its hits the instance record all the same. An instance whose world box reaches beyond
    // kTracedReach (or is not finite) is left out, with one warning that names the first such.
    void build(Scene& scene);
    bool isBuilding() const { return building.load() == 1; }
    bool isWaitingToBuild() const { return waiting.load() == 1; }
    // A running build stops at its next check.
    void requestCancel() { waiting.store(1); }
    // Asks a running build to stop and joins it; waiting then reads 0 again.
    void stopBuild();
    // Stops a running build, releases the own scenes of the intersectors from position 2 on
    // (marking them for a build), detaches the instances and releases the top-level scene.
    void release(Scene& scene);

    // Every query below: a ray the library cannot take (isTraceableRay) meets nothing, with the
    // build's one warning, and the library runs in its floating-point bracket.

    // Closest hit of a double-precision ray: the caller presets hit.t (far limit) and
    // hit.element = -1; element != -1 afterwards means a hit, instance its position.
    void intersectRay(RayHit& hit, const Ray& ray, bool coherent, float tnear) const;
    // Closest hit in the library's record (geomID -1: none), then the ground and the clip
    // planes: a hit on or behind a clip plane is discarded.
    void intersect(RTCRayHit& rayhit, float3 origin, float3 direction, float tnear, float tfar) const;
    // Closest hits of the top-level scene alone for count prepared records, in order, with one shared
    // argument record (flags, feature mask, query context), each hit given its instance record
    // (restoreInstanceIds); the render threads call it through the free intersectRayBatch. A refused
    // record gets no hit and the far distance -inf, so that no later test (the ground) meets it either.
    void intersectRayBatch(const RTCIntersectArguments& args, RTCRayHit** rays, uint32_t count) const;
    // Whether an instance of the top-level scene that answers mask lies on the ray between its near
    // and far distances; the ray is left as it is. A refused ray is not blocked.
    bool occluded(const RTCRay& ray, uint32_t mask) const;
    // The ground plane z = h for the record's ray up to its far distance: true, with the record made
    // the ground hit (ids 0, u and v the hit's x and y), when it lies ahead and before the far distance;
    // a ray with |dir.z| < 1e-6 never meets it, nor one whose hit lies beyond kTracedReach.
    bool hitGround(RTCRayHit& rayhit) const;
    // Whether p lies on or behind a clip plane; planes flagged camera-only count for camera rays only.
    bool clipped(float3 p, bool cameraRay) const;
    // What lies beyond the renderable range: each kind is told once between two builds.
    enum class BeyondRange : uint32_t { Ray, CameraRay, Ground, MediumPoint, Count };
    void warnBeyondRange(BeyondRange kind) const;

    uint32_t flags = 0;
    // Why the last build left no scene (the library's error, or what escaped the build); empty
    // after one that ended or was cancelled. The render is refused while it is set.
    hv::String failure;
    const Vector<ClipPlaneRecord>* clipPlanes = nullptr;
    bool fullBuild = true;  // createInstance appends while set (every render starts a full rebuild)
    uint32_t flattened = 0; // meshes the last build placed in the top-level scene itself
    Intersector* groundSurface = nullptr;
    Instance* groundInstance = nullptr;
    RTCScene scene = nullptr;
    std::atomic<float> progress {0.0f}; // written by the build thread, read while waiting
    std::atomic<int32_t> building {0};
    std::atomic<int32_t> waiting {0};

private:
    // build, with what escapes it caught: no scene, the reason in failure and the log.
    void guardedBuild(Scene& scene);
    // Leaves no scene (none kept, no instance with an id of it) and ends the build; why, when given,
    // becomes the failure and is logged.
    void dropScene(Scene& scene, const char* why);
    float groundHeight() const;
    // A ground hit at (x, y) that lies beyond kTracedReach is not made (with the one warning).
    bool groundBeyondReach(float x, float y) const;
    // Whether the query takes the record's ray (isTraceableRay); else the one warning.
    bool takes(const RTCRay& ray) const;

    mutable std::atomic<bool> m_rangeWarned[uint32_t(BeyondRange::Count)] = {};

    std::thread m_thread;
};

// A hit of the top-level scene on a mesh placed there itself (Instance::attachFlatGeometry: no
// instance level, the instance's id as geomID) made the record a hit through the instance
// gives: instID[0] the instance, geomID 0 (the mesh's own scene holds its geometry alone, at 0).
// Every other record is left as it is.
void restoreInstanceIds(RTCHit& hit);

// The render threads' batch query: the closest hits of the partition's top-level scene for count
// prepared records with one argument record (RayQuery), through the partition's range guard and
// floating-point bracket; nothing without a partition.
inline void intersectRayBatch(
    const SpacePartition* scene, const RTCIntersectArguments* args, RTCRayHit** rays, uint32_t count)
{
    if (scene && args) scene->intersectRayBatch(*args, rays, count);
}

// The next float above t (for -0 the smallest positive denormal): the nudged near limit.
float nudgedNear(float t);

} // namespace hv::didod
