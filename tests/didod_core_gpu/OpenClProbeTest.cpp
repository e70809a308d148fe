// The OpenCL probe over a fake loader table (two platforms, one GPU) and over the system loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "didod/core/gpu/opencl/OpenClProbe.h"

using namespace hv::didod;
using hv::didod::opencl::OpenClTable;

namespace {

// Handles of the fake: small integers.
cl_platform_id platformHandle(int i)
{
    return reinterpret_cast<cl_platform_id>(static_cast<intptr_t>(0x100 + i));
}
cl_device_id deviceHandle(int i) { return reinterpret_cast<cl_device_id>(static_cast<intptr_t>(0x200 + i)); }

int gpuCountOfFirstPlatform = 1;
int platformCount = 2;
cl_int contextError = CL_SUCCESS;

cl_int CL_API_CALL fakePlatformIDs(cl_uint n, cl_platform_id* out, cl_uint* count)
{
    if (count) *count = platformCount;
    for (cl_uint i = 0; out && i < n; ++i) out[i] = platformHandle(i);
    return platformCount ? CL_SUCCESS : -1001;
}

cl_int answerText(const std::string& text, size_t size, void* value, size_t* returned)
{
    if (returned) *returned = text.size() + 1;
    if (value) std::memcpy(value, text.c_str(), std::min(size, text.size() + 1));
    return CL_SUCCESS;
}

cl_int CL_API_CALL fakePlatformInfo(
    cl_platform_id p, cl_platform_info what, size_t size, void* value, size_t* returned)
{
    const std::string index = std::to_string(reinterpret_cast<intptr_t>(p) - 0x100);
    switch (what) {
    case CL_PLATFORM_NAME:
        return answerText("Platform %s " + index, size, value, returned);
    case CL_PLATFORM_VENDOR:
        return answerText("Vendor " + index, size, value, returned);
    case CL_PLATFORM_VERSION:
        return answerText("OpenCL 3.0", size, value, returned);
    default:
        return CL_INVALID_VALUE;
    }
}

cl_int CL_API_CALL fakeDeviceIDs(
    cl_platform_id p, cl_device_type type, cl_uint n, cl_device_id* out, cl_uint* count)
{
    EXPECT_EQ(type, static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    // The second platform has two GPUs; the probe must never ask for them.
    const cl_uint gpus = p == platformHandle(0) ? gpuCountOfFirstPlatform : 2;
    if (count) *count = gpus;
    for (cl_uint i = 0; out && i < n && i < gpus; ++i) out[i] = deviceHandle(i);
    return gpus ? CL_SUCCESS : CL_DEVICE_NOT_FOUND;
}

cl_int CL_API_CALL fakeDeviceInfo(
    cl_device_id, cl_device_info what, size_t size, void* value, size_t* returned)
{
    auto number = [&](cl_ulong v) {
        if (size == sizeof(cl_uint)) {
            const cl_uint small = static_cast<cl_uint>(v);
            std::memcpy(value, &small, 4);
        } else {
            std::memcpy(value, &v, 8);
        }
        return CL_SUCCESS;
    };
    switch (what) {
    case CL_DEVICE_NAME:
        return answerText("Fake GPU", size, value, returned);
    case CL_DEVICE_OPENCL_C_VERSION:
        return answerText("OpenCL C 1.2", size, value, returned);
    case CL_DEVICE_MAX_COMPUTE_UNITS:
        return number(24);
    case CL_DEVICE_LOCAL_MEM_SIZE:
        return number(65536);
    case CL_DEVICE_GLOBAL_MEM_SIZE:
        return number(8589934592ull);
    case CL_DEVICE_MAX_MEM_ALLOC_SIZE:
        return number(1023ull << 20 | 1023);
    default:
        return CL_INVALID_VALUE;
    }
}

cl_context CL_API_CALL fakeCreateContext(const cl_context_properties* properties, cl_uint n,
    const cl_device_id*, void(CL_CALLBACK*)(const char*, const void*, size_t, void*), void*, cl_int* error)
{
    EXPECT_EQ(properties[0], CL_CONTEXT_PLATFORM);
    EXPECT_EQ(properties[1], reinterpret_cast<cl_context_properties>(platformHandle(0)));
    EXPECT_EQ(properties[2], 0);
    EXPECT_EQ(n, static_cast<cl_uint>(gpuCountOfFirstPlatform));
    *error = contextError;
    return reinterpret_cast<cl_context>(static_cast<intptr_t>(0x300));
}

cl_int CL_API_CALL fakeWait(cl_uint, const cl_event*) { return CL_SUCCESS; }

cl_int CL_API_CALL fakeProfiling(cl_event, cl_profiling_info what, size_t, void* value, size_t*)
{
    const cl_ulong time = what == CL_PROFILING_COMMAND_START ? 1000 : 2999;
    std::memcpy(value, &time, sizeof(time));
    return CL_SUCCESS;
}

OpenClTable fakeTable()
{
    OpenClTable t;
    t.getPlatformIDs = fakePlatformIDs;
    t.getPlatformInfo = fakePlatformInfo;
    t.getDeviceIDs = fakeDeviceIDs;
    t.getDeviceInfo = fakeDeviceInfo;
    t.createContext = fakeCreateContext;
    t.waitForEvents = fakeWait;
    t.getEventProfilingInfo = fakeProfiling;
    return t;
}

struct FakeLoader {
    explicit FakeLoader(const OpenClTable& t) : table(t) { opencl::replaceOpenClTable(&table); }
    ~FakeLoader()
    {
        opencl::replaceOpenClTable(nullptr);
        gpuCountOfFirstPlatform = 1;
        platformCount = 2;
        contextError = CL_SUCCESS;
    }
    OpenClTable table;
};

} // namespace

TEST(OpenClProbe, ReportsBothPlatformsWithTheFirstPlatformsDevices)
{
    FakeLoader fake(fakeTable());
    OpenClProbe probe;
    hv::String message;
    ASSERT_TRUE(probe.init(message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(probe.platforms.size(), 2u);
    EXPECT_EQ(probe.device, deviceHandle(0));
    hv::String text;
    probe.report(text);
    const std::string device
        = "  Name: Fake GPU\n  OpenCL device version: OpenCL C 1.2\n  Max compute units: 24\n"
          "  Local memory: 64 Kb\n  Global memory: 8192 Mb\n  Maximum allocation size: 1023 Mb\n";
    // A platform name holding "%s" is text, never a format.
    const std::string expected
        = "Platforms found: \n\n"
          "Platform: Platform %s 0\nVendor: Vendor 0\nOpenCL platform version: OpenCL 3.0\n"
          "Devices found: 1\n\n"
        + device
        + "Platform: Platform %s 1\nVendor: Vendor 1\nOpenCL platform version: OpenCL 3.0\nDevices found: "
          "1\n\n"
        + device;
    EXPECT_EQ(std::string(text.buf()), expected);
    EXPECT_EQ(clEventMicroseconds(nullptr), 1u);
}

TEST(OpenClProbe, FailuresAndAContextError)
{
    {
        FakeLoader missing {OpenClTable {}};
        OpenClProbe probe;
        hv::String message;
        EXPECT_FALSE(probe.init(message));
        EXPECT_EQ(std::string(message.buf()), "opencl library not found.");
        EXPECT_TRUE(probe.platforms.empty());
        EXPECT_TRUE(probe.devices.empty());
    }
    {
        FakeLoader fake(fakeTable());
        platformCount = 0;
        OpenClProbe probe;
        hv::String message;
        EXPECT_FALSE(probe.init(message));
        EXPECT_EQ(std::string(message.buf()), "no opencl platforms found.");
    }
    {
        // The first platform has no GPU, the second has two: still no device.
        FakeLoader fake(fakeTable());
        gpuCountOfFirstPlatform = 0;
        OpenClProbe probe;
        hv::String message;
        EXPECT_FALSE(probe.init(message));
        EXPECT_EQ(std::string(message.buf()), "no opencl device found.");
        EXPECT_EQ(probe.platforms.size(), 2u);
    }
    {
        FakeLoader fake(fakeTable());
        contextError = CL_OUT_OF_HOST_MEMORY;
        OpenClProbe probe;
        hv::String message;
        EXPECT_TRUE(probe.init(message));
        EXPECT_EQ(std::string(message.buf()), "CL_OUT_OF_HOST_MEMORY");
        EXPECT_NE(probe.context, nullptr);
    }
    EXPECT_STREQ(opencl::openClErrorName(CL_INVALID_DEVICE), "CL_INVALID_DEVICE");
    EXPECT_STREQ(opencl::openClErrorName(12345), "CL_UNKNOWN_ERROR");
    EXPECT_THROW(buildClProgramFromFile(nullptr, nullptr, "/nonexistent/kernel.cl"), std::runtime_error);
}

TEST(OpenClProbe, TheSystemLoaderWithoutADriverFindsNoPlatform)
{
    // ocl-icd is installed and no OpenCL driver is.
    OpenClProbe probe;
    hv::String message;
    EXPECT_FALSE(probe.init(message));
    EXPECT_EQ(std::string(message.buf()), "no opencl platforms found.");
}
