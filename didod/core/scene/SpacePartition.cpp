#include "didod/core/scene/SpacePartition.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include <xmmintrin.h>

#include "didod/core/pool/ThreadStart.h"
#include "didod/core/raytrace/RayRecord.h"
#include "didod/core/raytrace/RayTracingDevice.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/GroundSurface.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

constexpr uint32_t kFirstTracedInstance = 10;

bool buildProgress(void*, double) { return true; }

float3 narrow(double3 v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Saves the SSE control and status register for the library call (exception flags cleared,
// every exception masked) and restores it afterwards, also when the call ends by an exception:
// the call's own flags never reach the caller's checks. The traversal and the shapes' callbacks do
// no x87 arithmetic, so the x87 state needs no saving (its save and load cost more than the
// register's, on every query).
class FpBracket {
public:
    FpBracket() : m_csr(_mm_getcsr()) { _mm_setcsr((m_csr | kMasks) & ~kFlags); }
    ~FpBracket() { _mm_setcsr(m_csr); }
    FpBracket(const FpBracket&) = delete;
    FpBracket& operator=(const FpBracket&) = delete;

private:
    static constexpr unsigned kFlags = 0x3Fu;   // invalid, denormal, divide, overflow, underflow, inexact
    static constexpr unsigned kMasks = 0x1F80u; // their masks
    unsigned m_csr;
};

void clearHit(RTCHit& hit)
{
    hit.primID = RTC_INVALID_GEOMETRY_ID;
    hit.geomID = RTC_INVALID_GEOMETRY_ID;
    for (unsigned l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l) {
        hit.instID[l] = RTC_INVALID_GEOMETRY_ID;
        rtcSetHitInstPrimID(hit, l, RTC_INVALID_GEOMETRY_ID);
    }
}

// The intersector's position in the render scene's list; UINT32_MAX when it is not listed.
uint32_t listIndex(const Scene& rs, const Intersector* isect)
{
    const uint32_t i = isect ? isect->sceneIndex : UINT32_MAX;
    return i < rs.intersectors.size && rs.intersectors[i] == isect ? i : UINT32_MAX;
}

constexpr uint32_t kFlat = UINT32_MAX;

// A final render traces a mesh that one traced instance alone places, with the identity
// (Instance::attachesFlat), without the instance level: per listed intersector its number of traced
// instances, or kFlat. Empty for an interactive render, which keeps every instance so that an edit
// rebuilds the top level over instance boxes, not over such a mesh's faces.
Vector<uint32_t> flatIntersectors(const Scene& rs)
{
    Vector<uint32_t> uses;
    if (rs.interactive || !uses.allocate(rs.intersectors.size)) return uses;
    for (uint64_t i = 0; i < uses.size; ++i) uses[i] = 0;
    for (uint64_t p = kFirstTracedInstance; p < rs.instances.size; ++p)
        if (const Instance* instance = rs.instances[p])
            if (const uint32_t i = listIndex(rs, instance->intersector); i != UINT32_MAX) ++uses[i];
    for (uint64_t p = kFirstTracedInstance; p < rs.instances.size; ++p)
        if (const Instance* instance = rs.instances[p])
            if (const uint32_t i = listIndex(rs, instance->intersector);
                i != UINT32_MAX && uses[i] == 1 && instance->attachesFlat())
                uses[i] = kFlat;
    return uses;
}

bool isFlat(const Vector<uint32_t>& marks, uint32_t i) { return i < marks.size && marks[i] == kFlat; }

// Whether the instance's world box lies within the traced reach; an empty box (lower above upper)
// holds nothing to meet and passes, a NaN fails.
bool withinReach(const Instance& instance)
{
    if (!instance.intersector) return true;
    float box[6] = {0, 0, 0, 0, 0, 0};
    instance.worldBounds(box);
    for (unsigned r = 0; r < 3; ++r)
        if (box[r] > box[3 + r]) return true;
    return withinTracedReach(box);
}

} // namespace

void restoreInstanceIds(RTCHit& hit)
{
    if (hit.instID[0] != RTC_INVALID_GEOMETRY_ID || hit.geomID == RTC_INVALID_GEOMETRY_ID) return;
    hit.instID[0] = hit.geomID;
    hit.geomID = 0;
}

float nudgedNear(float t)
{
    uint32_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    if (bits == 0x80000000u)
        bits = 1; // -0: the smallest positive denormal
    else if (bits & 0x80000000u)
        --bits;
    else
        ++bits;
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

SpacePartition::~SpacePartition()
{
    stopBuild();
    if (scene) rtcReleaseScene(scene);
    scene = nullptr;
}

void SpacePartition::stopBuild()
{
    if (!m_thread.joinable()) return;
    waiting.store(1);
    m_thread.join();
    waiting.store(0);
}

void SpacePartition::newScene(RTCDevice device)
{
    if (scene) rtcReleaseScene(scene);
    scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
}

void SpacePartition::startBuild(Scene& renderScene)
{
    stopBuild();
    waiting.store(0);
    building.store(1);
    flags &= ~uint32_t(Built);
    // A build thread the system refuses: the build runs on the caller.
    if (!tryStartThread(m_thread, [this, &renderScene] { guardedBuild(renderScene); }))
        guardedBuild(renderScene);
}

void SpacePartition::guardedBuild(Scene& renderScene)
{
    char why[512];
    if (runCatching([&] { build(renderScene); }, why, sizeof why)) return;
    // What escaped (the library's own failures come back as its error code) leaves no scene to trace.
    dropScene(renderScene, why);
}

void SpacePartition::dropScene(Scene& rs, const char* why)
{
    if (scene) rtcReleaseScene(scene);
    scene = nullptr;
    for (uint32_t p = kFirstTracedInstance; p < rs.instances.size; ++p)
        if (Instance* instance = rs.instances[p]) instance->topGeometryId = UINT32_MAX;
    progress = 0.0f;
    if (why) {
        failure = hv::String(why);
        logExceptionText(why);
    }
    building.store(0); // last: a failure is set before the build reads as ended
}

void SpacePartition::build(Scene& rs)
{
    building.store(1);
    failure = hv::String();
    // The library keeps the first error of this thread until it is read: one from before the build
    // is not the build's.
    if (rs.device) (void)rtcGetDeviceError(rs.device);
    progress = 0.0f;
    flags &= ~uint32_t(Built);
    if (!scene) scene = rs.device ? rtcNewScene(rs.device) : nullptr;
    if (!scene) {
        building.store(0);
        return;
    }
    rtcSetSceneProgressMonitorFunction(scene, buildProgress, this);

    const uint32_t nI = static_cast<uint32_t>(rs.intersectors.size);
    const uint32_t nP = static_cast<uint32_t>(rs.instances.size);
    const float step = nI + nP > 0 ? 1.0f / static_cast<float>(nI ? nI + nP : nP) : 0.0f;
    const bool overlays = debugOverlaysEnabled();

    auto stopped = [&] {
        if (waiting.load() != 1) return false;
        dropScene(rs, nullptr); // cancelled
        return true;
    };

    const Vector<uint32_t> flat = flatIntersectors(rs);
    for (uint32_t i = 0; i < nI; ++i) {
        if (stopped()) return;
        Intersector* isect = rs.intersectors[i];
        const bool process = i >= 2 || (i == 1 && overlays);
        if (isect && process && !isect->untraced && isFlat(flat, i)) {
            // Its own scene would go untraced: none is kept, the next instanced build makes it.
            isect->releaseGeometry();
            isect->needsBuild = true;
        } else if (isect && process && !isect->untraced && isect->needsBuild) {
            if (!isect->keepsBaseBuildAccel()) isect->buildAccel(rs.device);
            isect->needsBuild = false;
        }
        progress = static_cast<float>(i) * step;
    }
    flattened = 0;
    uint32_t c = nI;
    uint32_t outOfReach = 0;
    const Instance* firstOut = nullptr;
    for (uint32_t p = 1; p < nP; ++p) {
        if (stopped()) return;
        if (p < kFirstTracedInstance) continue;
        if (Instance* instance = rs.instances[p]) {
            if (!withinReach(*instance)) {
                instance->detachInstanceGeometry(scene);
                if (outOfReach++ == 0) firstOut = instance;
                continue;
            }
            const uint32_t i = listIndex(rs, instance->intersector);
            const bool process = i >= 2 || (i == 1 && overlays);
            if (process && isFlat(flat, i) && instance->attachFlatGeometry(rs.device, scene))
                ++flattened;
            else
                instance->attachInstanceGeometry(rs.device, scene);
        }
        progress = static_cast<float>(c) * step;
        ++c;
    }
    if (stopped()) return;
    for (std::atomic<bool>& told : m_rangeWarned) told.store(false);
    if (outOfReach > 0) {
        const hv::didod_sdk::Path& path = firstOut->path;
        const hv::String name = path.isNullHandle() ? hv::String("?") : path.leaf().displayName();
        if (outOfReach == 1)
            hv::logWarning(
                "Object '%s' lies beyond the renderable range (%g from the origin) and is left out.",
                name.buf(), double(kTracedReach));
        else
            hv::logWarning("Object '%s' and %u more lie beyond the renderable range (%g from the origin) and "
                           "are left out.",
                name.buf(), outOfReach - 1, double(kTracedReach));
    }
    rtcCommitScene(scene);
    // A build the library could not finish (out of memory, or an exception it caught: a thread its
    // scheduler could not start) leaves a scene that misses what it lacks: none is kept, and the render
    // is refused. Its other errors (a geometry it refused) leave that geometry out, as before.
    const RTCError error = rs.device ? rtcGetDeviceError(rs.device) : RTC_ERROR_NONE;
    if (error == RTC_ERROR_OUT_OF_MEMORY) {
        char text[256];
        dropScene(rs,
            hv::os::outOfMemoryText(text, sizeof text, "the scene's ray-tracing structure cannot be built"));
        return;
    }
    if (error == RTC_ERROR_UNKNOWN) {
        dropScene(rs,
            hv::String::format(
                "The scene's ray-tracing structure could not be built: %s", rayTracingErrorText(error).buf())
                .buf());
        return;
    }
    flags |= Built;
    progress = 1.0f;
    building.store(0);
}

void SpacePartition::release(Scene& rs)
{
    stopBuild();
    for (size_t i = 2; i < rs.intersectors.size; ++i)
        if (Intersector* isect = rs.intersectors[i]) {
            isect->releaseGeometry();
            isect->needsBuild = true;
        }
    // The top-level scene goes with every geometry in it, so the instances only forget their
    // ids: a detach each would take the scene's lock and id pool for nothing.
    for (size_t p = kFirstTracedInstance; p < rs.instances.size; ++p)
        if (Instance* instance = rs.instances[p]) instance->topGeometryId = UINT32_MAX;
    if (scene) rtcReleaseScene(scene);
    scene = nullptr;
}

float SpacePartition::groundHeight() const
{
    return static_cast<const GroundSurface*>(groundSurface)->height;
}

inline bool SpacePartition::takes(const RTCRay& ray) const
{
    // The record holds origin, near distance, direction and time in two vectors' worth of floats.
    if (isTraceableRay(_mm_loadu_ps(&ray.org_x), _mm_loadu_ps(&ray.dir_x), ray.tnear, ray.tfar)) [[likely]]
        return true;
    warnBeyondRange(BeyondRange::Ray);
    return false;
}

void SpacePartition::intersectRay(RayHit& hit, const Ray& ray, bool coherent, float tnear) const
{
    alignas(16) RTCRayHit rh;
    const float near = nudgedNear(tnear);
    setRayRecord(rh.ray, narrow(ray.origin), near, narrow(ray.direction),
        std::min(static_cast<float>(hit.t), kMaxRayDistance), UINT32_MAX);
    if (!takes(rh.ray)) return;
    const RayQuery query(coherent);
    clearHit(rh.hit);
    if (scene) {
        FpBracket bracket;
        rtcIntersect1(scene, &rh, &query.args);
    }
    restoreInstanceIds(rh.hit);
    if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
        hit.t = static_cast<double>(rh.ray.tfar);
        hit.Ng = float3 {rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
        hit.u = rh.hit.u;
        hit.v = rh.hit.v;
        hit.element = rh.hit.primID;
        hit.instance = rh.hit.instID[0];
    }
    if (!groundSurface) return;
    const double dz = ray.direction.z;
    if (std::fabs(dz) < static_cast<double>(1e-6f)) return;
    const double t = (static_cast<double>(groundHeight()) - ray.origin.z) / dz;
    if (t >= hit.t || static_cast<double>(near) >= t) return;
    const float u = static_cast<float>(ray.origin.x + t * ray.direction.x);
    const float v = static_cast<float>(ray.origin.y + t * ray.direction.y);
    if (groundBeyondReach(u, v)) return;
    hit.t = t;
    hit.element = 0;
    hit.u = u;
    hit.v = v;
    hit.instance = groundInstance ? groundInstance->id : 0;
}

void SpacePartition::intersect(RTCRayHit& rh, float3 origin, float3 direction, float tnear, float tfar) const
{
    setRayRecord(rh.ray, origin, tnear, direction, std::min(tfar, kMaxRayDistance), UINT32_MAX);
    clearHit(rh.hit);
    if (!takes(rh.ray)) return;
    const RayQuery query(false);
    if (scene) {
        FpBracket bracket;
        rtcIntersect1(scene, &rh, &query.args);
    }
    restoreInstanceIds(rh.hit);
    hitGround(rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return;
    if (clipped(origin + direction * rh.ray.tfar, true)) rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
}

bool SpacePartition::hitGround(RTCRayHit& rh) const
{
    const float3 origin {rh.ray.org_x, rh.ray.org_y, rh.ray.org_z};
    const float3 direction {rh.ray.dir_x, rh.ray.dir_y, rh.ray.dir_z};
    if (!groundSurface || !(std::fabs(direction.z) >= 1e-6f)) return false;
    const float t = (groundHeight() - origin.z) * (1.0f / direction.z);
    if (!(t < rh.ray.tfar && t > 0.0f)) return false;
    const float u = origin.x + t * direction.x, v = origin.y + t * direction.y;
    if (groundBeyondReach(u, v)) return false;
    rh.ray.tfar = t;
    rh.hit.primID = 0;
    rh.hit.geomID = 0;
    rh.hit.u = u;
    rh.hit.v = v;
    rh.hit.instID[0] = groundInstance ? groundInstance->id : 0;
    return true;
}

bool SpacePartition::groundBeyondReach(float x, float y) const
{
    if (std::fabs(x) <= kTracedReach && std::fabs(y) <= kTracedReach
        && std::fabs(groundHeight()) <= kTracedReach)
        return false;
    warnBeyondRange(BeyondRange::Ground);
    return true;
}

void SpacePartition::warnBeyondRange(BeyondRange kind) const
{
    static const char* const texts[] = {
        ("A ray beyond the renderable range (%g) was dropped: a light or shape of the scene lies too far out "
         "or is too large."),
        "Camera rays beyond the renderable range (%g) are dropped: the camera lies too far out.",
        "The ground plane beyond the renderable range (%g) is left out.",
        "A path that left the renderable range (%g) in a medium was ended.",
    };
    static_assert(std::size(texts) == size_t(BeyondRange::Count));
    std::atomic<bool>& told = m_rangeWarned[uint32_t(kind)];
    // Read first: every ray of a far camera comes here, and the exchange would take the line from
    // the other threads each time.
    if (told.load(std::memory_order_relaxed) || told.exchange(true)) return;
    hv::logWarning(texts[uint32_t(kind)], double(kMaxRayDistance));
}

bool SpacePartition::clipped(float3 p, bool cameraRay) const
{
    if (!clipPlanes) return false;
    for (const ClipPlaneRecord& plane : *clipPlanes) {
        if (plane.flags != 0 && !cameraRay) continue;
        const float3 q {plane.point[0], plane.point[1], plane.point[2]};
        const float3 n {plane.normal[0], plane.normal[1], plane.normal[2]};
        if (dot(p - q, n) <= 0.0f) return true;
    }
    return false;
}

void SpacePartition::intersectRayBatch(
    const RTCIntersectArguments& args, RTCRayHit** rays, uint32_t count) const
{
    if (count == 0 || !scene) return;
    // The same arguments for every ray: one 3.13 context serves the whole batch.
    RTCIntersectContext context3;
    rtcContextFromArguments(context3, &args);
    FpBracket bracket;
    for (uint32_t i = 0; i < count; ++i) {
        RTCRayHit& rh = *rays[i];
        if (!takes(rh.ray)) [[unlikely]] {
            clearHit(rh.hit);
            rh.ray.tfar = -std::numeric_limits<float>::infinity();
            continue;
        }
        rtcIntersect1(scene, &context3, &rh);
        restoreInstanceIds(rh.hit);
    }
}

bool SpacePartition::occluded(const RTCRay& ray, uint32_t mask) const
{
    if (!scene || !takes(ray)) return false;
    // The library ends the far distance at -inf when something is in the way.
    alignas(16) RTCRay probe = ray;
    probe.mask = mask;
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    RTCOccludedArguments args;
    rtcInitOccludedArguments(&args);
    args.context = &context;
    FpBracket bracket;
    rtcOccluded1(scene, &probe, &args);
    return !(probe.tfar >= 0.0f);
}

} // namespace hv::didod
