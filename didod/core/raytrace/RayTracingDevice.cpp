#include "didod/core/raytrace/RayTracingDevice.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include <oneapi/tbb/global_control.h>

#include "didod/core/base/FpControl.h"
#include "didod/core/base/ThreadAffinity.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

const int DeviceCapabilities::kProperties[kCount] = {
    RTC_DEVICE_PROPERTY_NATIVE_RAY4_SUPPORTED,
    RTC_DEVICE_PROPERTY_NATIVE_RAY8_SUPPORTED,
    RTC_DEVICE_PROPERTY_NATIVE_RAY16_SUPPORTED,
    RTC_DEVICE_PROPERTY_BACKFACE_CULLING_ENABLED,
    RTC_DEVICE_PROPERTY_BACKFACE_CULLING_CURVES_ENABLED,
    RTC_DEVICE_PROPERTY_BACKFACE_CULLING_SPHERES_ENABLED,
    RTC_DEVICE_PROPERTY_COMPACT_POLYS_ENABLED,
    RTC_DEVICE_PROPERTY_FILTER_FUNCTION_SUPPORTED,
    RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED,
    RTC_DEVICE_PROPERTY_IGNORE_INVALID_RAYS_ENABLED,
    RTC_DEVICE_PROPERTY_TRIANGLE_GEOMETRY_SUPPORTED,
    RTC_DEVICE_PROPERTY_QUAD_GEOMETRY_SUPPORTED,
    RTC_DEVICE_PROPERTY_SUBDIVISION_GEOMETRY_SUPPORTED,
    RTC_DEVICE_PROPERTY_CURVE_GEOMETRY_SUPPORTED,
    RTC_DEVICE_PROPERTY_POINT_GEOMETRY_SUPPORTED,
    RTC_DEVICE_PROPERTY_USER_GEOMETRY_SUPPORTED,
    RTC_DEVICE_PROPERTY_JOIN_COMMIT_SUPPORTED,
    RTC_DEVICE_PROPERTY_PARALLEL_COMMIT_SUPPORTED,
};

const char* rayTracingDeviceConfig(bool highPriority)
{
    return highPriority ? kHighPriorityDeviceConfig : nullptr;
}

hv::String rayTracingErrorText(int code)
{
    switch (code) {
    case RTC_ERROR_NONE:
        return hv::String();
    case RTC_ERROR_UNKNOWN:
        return hv::String("An unknown error has occurred.");
    case RTC_ERROR_INVALID_ARGUMENT:
        return hv::String("An invalid argument was specified.");
    case RTC_ERROR_INVALID_OPERATION:
        return hv::String("The operation is not allowed for the specified object.");
    case RTC_ERROR_OUT_OF_MEMORY:
        return hv::String("There is not enough memory left to complete the operation.");
    case RTC_ERROR_UNSUPPORTED_CPU:
        return hv::String(
            "The CPU is not supported as it does not support the lowest ISA Embree is compiled for.");
    case RTC_ERROR_CANCELLED:
        return hv::String(
            "The operation got canceled by a memory monitor callback or progress monitor callback function.");
    default:
        return hv::String::format("Invalid Embree RTCError code: %d", code);
    }
}

void reportRayTracingError(void*, int code, const char* message)
{
    std::printf("error %d: %s\n", code, message ? message : "");
    std::fflush(stdout);
}

namespace {

void errorCallback(void* user, RTCError code, const char* message)
{
    reportRayTracingError(user, code, message);
}

} // namespace

void readDeviceCapabilities(DeviceCapabilities& out, RTCDevice device)
{
    out.deviceValid = device != nullptr;
    if (!device) {
        out.message = rayTracingErrorText(rtcGetDeviceError(nullptr));
        for (DeviceCapabilities::Entry& e : out.entries) e = DeviceCapabilities::Entry();
        return;
    }
    out.message = hv::String();
    for (unsigned i = 0; i < DeviceCapabilities::kCount; ++i) {
        DeviceCapabilities::Entry& e = out.entries[i];
        e.error = hv::String();
        const ssize_t v = rtcGetDeviceProperty(
            device, static_cast<RTCDeviceProperty>(DeviceCapabilities::kProperties[i]));
        e.supported = v != 0;
        if (!e.supported) e.error = rayTracingErrorText(rtcGetDeviceError(device));
    }
}

RTCDevice createRayTracingDevice(bool highPriority, const char** config)
{
    // Starting the worker threads pins the creating thread to a core as well; threads it starts
    // later would inherit that one core.
    const KeepThreadAffinity keep;
    const char* text = rayTracingDeviceConfig(highPriority);
    if (config) *config = text;
    setFlushDenormals(true);
    RTCDevice device = rtcNewDevice(text);
    {
        DeviceCapabilities capabilities;
        readDeviceCapabilities(capabilities, device);
    }
    setFlushDenormals(false);
    if (device) rtcSetDeviceErrorFunction(device, errorCallback, nullptr);
    return device;
}

namespace {

struct SharedDevices {
    std::mutex mutex;
    RTCDevice devices[2] = {nullptr, nullptr};
    bool exitHandlerSet = false;
    // Attached before the first device, so that the exit handler can wait for the workers.
    tbb::task_scheduler_handle workers;
};

// Never destroyed: the exit handler runs before, or while, other static objects go.
SharedDevices& sharedDevices()
{
    static SharedDevices* devices = new SharedDevices;
    return *devices;
}

void releaseSharedDevices()
{
    SharedDevices& shared = sharedDevices();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (RTCDevice& device : shared.devices) {
        if (device) rtcReleaseDevice(device);
        device = nullptr;
    }
    // Joins the worker threads once no other thread uses the library (false, without joining,
    // when called from inside parallel work).
    if (shared.workers) (void)tbb::finalize(shared.workers, std::nothrow);
}

} // namespace

RTCDevice sharedRayTracingDevice(bool highPriority)
{
    SharedDevices& shared = sharedDevices();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.exitHandlerSet) {
        shared.exitHandlerSet = true;
        shared.workers = tbb::task_scheduler_handle(tbb::attach {});
        // Registered after the libraries' static objects exist, so it runs before they go.
        std::atexit(releaseSharedDevices);
    }
    // Both configurations are made at the first call, before either has committed a scene: the
    // library's worker threads then start after every device exists (and see what its making wrote).
    for (bool priority : {false, true})
        if (!shared.devices[priority ? 1 : 0])
            shared.devices[priority ? 1 : 0] = createRayTracingDevice(priority);
    RTCDevice device = shared.devices[highPriority ? 1 : 0];
    if (device) {
        rtcRetainDevice(device);
    } else {
        // Out of memory, or no thread for the library's scheduler: the render cannot start. The
        // scheduler then still counts the workers it could not start, and waiting for them at the
        // exit would never end: the exit lets the workers go without waiting.
        char left[96];
        hv::os::describeMemoryLeft(left, sizeof left);
        hv::logError("Out of memory: the ray tracer cannot be started (%s).", left);
        if (shared.workers) shared.workers.release();
    }
    return device;
}

} // namespace hv::didod
