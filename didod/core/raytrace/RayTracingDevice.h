#pragma once
// The ray-tracing device: its configuration and creation, the text of its error codes, its
// error callback and the capabilities read after creation.
#include <cstdint>

#include "hv_core/text/String.h"

typedef struct RTCDeviceTy* RTCDevice;

namespace hv::didod {

// The configuration of a high-priority process: worker threads started at creation, pinned
// to cores, 128-bit vector code. Other processes use the library's defaults (null).
constexpr const char* kHighPriorityDeviceConfig = "start_threads=1,set_affinity=1,frequency_level=simd128";
const char* rayTracingDeviceConfig(bool highPriority);

// The text of a library error code ("" for none).
hv::String rayTracingErrorText(int code);

// The device's error callback: prints "error %d: %s\n" to standard output.
void reportRayTracingError(void* user, int code, const char* message);

struct DeviceCapabilities {
    struct Entry {
        bool supported = false;
        hv::String error;
    };
    static constexpr unsigned kCount = 18;
    // The properties read, in entry order.
    static const int kProperties[kCount];

    bool deviceValid = false;
    hv::String message; // the error of a missing device
    Entry entries[kCount];
};

void readDeviceCapabilities(DeviceCapabilities& out, RTCDevice device);

// Creates the device with flush-to-zero and denormals-are-zero on around creation and the
// capability read, and registers the error callback. Null when the library refuses; config
// receives the configuration text passed to the library (null for the defaults).
RTCDevice createRayTracingDevice(bool highPriority, const char** config = nullptr);

// The process's device of the configuration, made at the first call; each call adds a reference
// for the caller to release. The library's worker threads read a device's settings at every
// scene commit; one device for the process is made before they first run, never after. At exit,
// before the static objects made until then are destroyed, the process's references are released
// and the worker threads are joined, so nothing they wrote is freed while they may still run.
RTCDevice sharedRayTracingDevice(bool highPriority);

} // namespace hv::didod
