#pragma once
// A small top-level kernel scene for surface tests: surfaces are built in their own scenes and
// placed by render instances, as the space partition places them.
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"

namespace surfacetest {

using namespace hv::didod;

inline constexpr double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

class KernelScene {
public:
    KernelScene() : device(rtcNewDevice(nullptr)), top(rtcNewScene(device)) { }
    ~KernelScene()
    {
        for (auto& i : instances) i->detachInstanceGeometry(top);
        instances.clear();
        rtcReleaseScene(top);
        rtcReleaseDevice(device);
    }
    KernelScene(const KernelScene&) = delete;
    KernelScene& operator=(const KernelScene&) = delete;

    // Builds the surface's own scene when it needs one and places it with the transform.
    Instance& place(Intersector& surface, const double m[4][4] = kIdentity)
    {
        if (surface.needsBuild && !surface.untraced) {
            surface.buildAccel(device);
            surface.needsBuild = false;
        }
        auto inst = std::make_unique<Instance>();
        inst->id = static_cast<uint32_t>(instances.size());
        inst->init(&surface, m, nullptr, ElementMaterialMap {}, 0);
        inst->attachInstanceGeometry(device, top);
        instances.push_back(std::move(inst));
        committed = false;
        return *instances.back();
    }

    // Closest hit; true when something was hit (rh then holds the hit).
    bool trace(RTCRayHit& rh, float3 origin, float3 direction, float tnear = 0.0f,
        float tfar = std::numeric_limits<float>::infinity(), const RTCIntersectArguments* args = nullptr)
    {
        if (!committed) {
            rtcCommitScene(top);
            committed = true;
        }
        rh = RTCRayHit {};
        rh.ray.org_x = origin.x;
        rh.ray.org_y = origin.y;
        rh.ray.org_z = origin.z;
        rh.ray.dir_x = direction.x;
        rh.ray.dir_y = direction.y;
        rh.ray.dir_z = direction.z;
        rh.ray.tnear = tnear;
        rh.ray.tfar = tfar;
        rh.ray.mask = 0xffffffffu;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(top, &rh, args);
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }

    RTCDevice device;
    RTCScene top;
    std::vector<std::unique_ptr<Instance>> instances;
    bool committed = false;
};

} // namespace surfacetest
