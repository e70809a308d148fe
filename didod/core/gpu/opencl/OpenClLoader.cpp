// Run-time binding of the OpenCL loader and the error-name table.
#include "didod/core/gpu/opencl/OpenClLoader.h"

#include <dlfcn.h>
#include <mutex>

namespace hv::didod::opencl {

namespace {

struct State {
    std::mutex mutex;
    bool tried = false;
    bool loaded = false;
    OpenClTable system;
    const OpenClTable* replacement = nullptr;
};

State& state()
{
    static State s;
    return s;
}

template <class F>
bool bind(void* library, const char* name, F& entry)
{
    entry = reinterpret_cast<F>(dlsym(library, name));
    return entry != nullptr;
}

} // namespace

int loadOpenCl()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.replacement) return s.replacement->getPlatformIDs ? 0 : -1;
    if (s.tried) return s.loaded ? 0 : -1;
    s.tried = true;
    void* library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) library = dlopen("libOpenCL.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) return -1;
    OpenClTable& t = s.system;
    const bool all = bind(library, "clGetPlatformIDs", t.getPlatformIDs)
        && bind(library, "clGetPlatformInfo", t.getPlatformInfo)
        && bind(library, "clGetDeviceIDs", t.getDeviceIDs)
        && bind(library, "clGetDeviceInfo", t.getDeviceInfo)
        && bind(library, "clCreateContext", t.createContext)
        && bind(library, "clWaitForEvents", t.waitForEvents)
        && bind(library, "clGetEventProfilingInfo", t.getEventProfilingInfo)
        && bind(library, "clCreateProgramWithSource", t.createProgramWithSource)
        && bind(library, "clBuildProgram", t.buildProgram)
        && bind(library, "clGetProgramBuildInfo", t.getProgramBuildInfo);
    if (!all) {
        t = {};
        dlclose(library);
        return -1;
    }
    s.loaded = true; // the library stays open for the process
    return 0;
}

const OpenClTable& openClTable()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.replacement ? *s.replacement : s.system;
}

void replaceOpenClTable(const OpenClTable* table)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.replacement = table;
}

const char* openClErrorName(cl_int code)
{
    switch (code) {
#define HV_CL_NAME(code)                                                                                     \
    case code:                                                                                               \
        return #code;
        HV_CL_NAME(CL_SUCCESS)
        HV_CL_NAME(CL_DEVICE_NOT_FOUND)
        HV_CL_NAME(CL_DEVICE_NOT_AVAILABLE)
        HV_CL_NAME(CL_COMPILER_NOT_AVAILABLE)
        HV_CL_NAME(CL_MEM_OBJECT_ALLOCATION_FAILURE)
        HV_CL_NAME(CL_OUT_OF_RESOURCES)
        HV_CL_NAME(CL_OUT_OF_HOST_MEMORY)
        HV_CL_NAME(CL_PROFILING_INFO_NOT_AVAILABLE)
        HV_CL_NAME(CL_MEM_COPY_OVERLAP)
        HV_CL_NAME(CL_IMAGE_FORMAT_MISMATCH)
        HV_CL_NAME(CL_IMAGE_FORMAT_NOT_SUPPORTED)
        HV_CL_NAME(CL_BUILD_PROGRAM_FAILURE)
        HV_CL_NAME(CL_MAP_FAILURE)
        HV_CL_NAME(CL_MISALIGNED_SUB_BUFFER_OFFSET)
        HV_CL_NAME(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)
        HV_CL_NAME(CL_COMPILE_PROGRAM_FAILURE)
        HV_CL_NAME(CL_LINKER_NOT_AVAILABLE)
        HV_CL_NAME(CL_LINK_PROGRAM_FAILURE)
        HV_CL_NAME(CL_DEVICE_PARTITION_FAILED)
        HV_CL_NAME(CL_KERNEL_ARG_INFO_NOT_AVAILABLE)
        HV_CL_NAME(CL_INVALID_VALUE)
        HV_CL_NAME(CL_INVALID_DEVICE_TYPE)
        HV_CL_NAME(CL_INVALID_PLATFORM)
        HV_CL_NAME(CL_INVALID_DEVICE)
        HV_CL_NAME(CL_INVALID_CONTEXT)
        HV_CL_NAME(CL_INVALID_QUEUE_PROPERTIES)
        HV_CL_NAME(CL_INVALID_COMMAND_QUEUE)
        HV_CL_NAME(CL_INVALID_HOST_PTR)
        HV_CL_NAME(CL_INVALID_MEM_OBJECT)
        HV_CL_NAME(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR)
        HV_CL_NAME(CL_INVALID_IMAGE_SIZE)
        HV_CL_NAME(CL_INVALID_SAMPLER)
        HV_CL_NAME(CL_INVALID_BINARY)
        HV_CL_NAME(CL_INVALID_BUILD_OPTIONS)
        HV_CL_NAME(CL_INVALID_PROGRAM)
        HV_CL_NAME(CL_INVALID_PROGRAM_EXECUTABLE)
        HV_CL_NAME(CL_INVALID_KERNEL_NAME)
        HV_CL_NAME(CL_INVALID_KERNEL_DEFINITION)
        HV_CL_NAME(CL_INVALID_KERNEL)
        HV_CL_NAME(CL_INVALID_ARG_INDEX)
        HV_CL_NAME(CL_INVALID_ARG_VALUE)
        HV_CL_NAME(CL_INVALID_ARG_SIZE)
        HV_CL_NAME(CL_INVALID_KERNEL_ARGS)
        HV_CL_NAME(CL_INVALID_WORK_DIMENSION)
        HV_CL_NAME(CL_INVALID_WORK_GROUP_SIZE)
        HV_CL_NAME(CL_INVALID_WORK_ITEM_SIZE)
        HV_CL_NAME(CL_INVALID_GLOBAL_OFFSET)
        HV_CL_NAME(CL_INVALID_EVENT_WAIT_LIST)
        HV_CL_NAME(CL_INVALID_EVENT)
        HV_CL_NAME(CL_INVALID_OPERATION)
        HV_CL_NAME(CL_INVALID_GL_OBJECT)
        HV_CL_NAME(CL_INVALID_BUFFER_SIZE)
        HV_CL_NAME(CL_INVALID_MIP_LEVEL)
        HV_CL_NAME(CL_INVALID_GLOBAL_WORK_SIZE)
        HV_CL_NAME(CL_INVALID_PROPERTY)
        HV_CL_NAME(CL_INVALID_IMAGE_DESCRIPTOR)
        HV_CL_NAME(CL_INVALID_COMPILER_OPTIONS)
        HV_CL_NAME(CL_INVALID_LINKER_OPTIONS)
        HV_CL_NAME(CL_INVALID_DEVICE_PARTITION_COUNT)
#undef HV_CL_NAME
    case -1001:
        return "CL_PLATFORM_NOT_FOUND_KHR";
    default:
        return "CL_UNKNOWN_ERROR";
    }
}

} // namespace hv::didod::opencl
