#pragma once
// The OpenCL probe: is there an OpenCL GPU, and what does it offer. Lists the platforms, takes
// the GPU devices of the first one, creates one context over them and writes a plain-text report.
// Nothing is computed with OpenCL. Beside it, four small helpers nothing in the renderer calls.
#include <cstdint>
#include <string>
#include <vector>

#include "didod/core/gpu/opencl/OpenClLoader.h"
#include "hv_core/text/String.h"

namespace hv::didod {

struct OpenClProbe {
    std::vector<cl_platform_id> platforms;
    std::vector<cl_device_id> devices;
    cl_context context = nullptr; // never released by the probe
    cl_device_id device = nullptr;

    // False with a one-line reason: "opencl library not found.", "no opencl platforms found.",
    // "no opencl device found.". A context error is no failure: the message then names it.
    bool init(hv::String& message);
    // Replaces text with the report of every platform and the first platform's GPU devices.
    void report(hv::String& text) const;
};

// Logs the error's name at info level when code is not 0.
void checkClError(cl_int code);
// Logs text at info level when code is not 0.
void logIfClError(cl_int code, const char* text);
// The finished command's duration in whole microseconds from its profiling times.
uint64_t clEventMicroseconds(cl_event event);
// Builds an OpenCL C source file for the device; raises std::runtime_error "Failed to open file!"
// or with the build log.
cl_program buildClProgramFromFile(cl_context context, cl_device_id device, const std::string& path);

} // namespace hv::didod
