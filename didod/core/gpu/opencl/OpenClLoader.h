#pragma once
// Stands in for an OpenCL loading kit (none is packaged here): opens the system's OpenCL loader
// at run time and binds the few entry points the probe and its helpers call into one
// process-wide table, which tests may replace. Types come from the OpenCL headers; the program
// never links OpenCL.
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

namespace hv::didod::opencl {

struct OpenClTable {
    decltype(&::clGetPlatformIDs) getPlatformIDs = nullptr;
    decltype(&::clGetPlatformInfo) getPlatformInfo = nullptr;
    decltype(&::clGetDeviceIDs) getDeviceIDs = nullptr;
    decltype(&::clGetDeviceInfo) getDeviceInfo = nullptr;
    decltype(&::clCreateContext) createContext = nullptr;
    decltype(&::clWaitForEvents) waitForEvents = nullptr;
    decltype(&::clGetEventProfilingInfo) getEventProfilingInfo = nullptr;
    decltype(&::clCreateProgramWithSource) createProgramWithSource = nullptr;
    decltype(&::clBuildProgram) buildProgram = nullptr;
    decltype(&::clGetProgramBuildInfo) getProgramBuildInfo = nullptr;
};

// Opens "libOpenCL.so.1", then "libOpenCL.so", and binds the table; 0 when loaded (or a replacement
// table is installed), -1 otherwise. Later calls answer the first result.
int loadOpenCl();
// The bound table (every entry null until loaded).
const OpenClTable& openClTable();
// Installs a replacement table (tests): one without clGetPlatformIDs stands for a loader that
// cannot be opened. Null goes back to the system loader.
void replaceOpenClTable(const OpenClTable* table);
// The standard's name of an error code ("CL_DEVICE_NOT_FOUND"), "CL_UNKNOWN_ERROR" for others.
const char* openClErrorName(cl_int code);

} // namespace hv::didod::opencl
