// OpenCL platform and device listing and the OpenCL helpers.
#include "didod/core/gpu/opencl/OpenClProbe.h"

#include <fstream>
#include <stdexcept>

#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

using opencl::openClTable;

// A text value read in two calls (size, then exactly that many bytes), appended up to its zero.
template <class Query>
void appendText(hv::String& out, Query query)
{
    size_t size = 0;
    checkClError(query(0, nullptr, &size));
    if (size == 0) return;
    std::vector<char> text(size + 1, '\0');
    checkClError(query(size, text.data(), nullptr));
    text[size] = '\0';
    out << text.data();
}

template <class T>
T deviceValue(cl_device_id device, cl_device_info what)
{
    T value = 0;
    checkClError(openClTable().getDeviceInfo(device, what, sizeof(T), &value, nullptr));
    return value;
}

} // namespace

bool OpenClProbe::init(hv::String& message)
{
    if (opencl::loadOpenCl() != 0) {
        message = "opencl library not found.";
        return false;
    }
    const opencl::OpenClTable& cl = openClTable();
    cl_uint platformCount = 0; // a failed query reads as none
    cl.getPlatformIDs(0, nullptr, &platformCount);
    if (platformCount == 0) {
        message = "no opencl platforms found.";
        return false;
    }
    platforms.assign(platformCount, nullptr);
    cl.getPlatformIDs(platformCount, platforms.data(), nullptr);
    cl_uint deviceCount = 0;
    cl.getDeviceIDs(platforms[0], CL_DEVICE_TYPE_GPU, 0, nullptr, &deviceCount);
    devices.assign(deviceCount, nullptr);
    if (deviceCount == 0) {
        message = "no opencl device found.";
        return false;
    }
    cl.getDeviceIDs(platforms[0], CL_DEVICE_TYPE_GPU, deviceCount, devices.data(), nullptr);
    const cl_context_properties properties[3]
        = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platforms[0]), 0};
    cl_int error = CL_SUCCESS;
    context = cl.createContext(properties, deviceCount, devices.data(), nullptr, nullptr, &error);
    if (error != CL_SUCCESS) message = opencl::openClErrorName(error);
    device = devices[0];
    return true;
}

void OpenClProbe::report(hv::String& text) const
{
    const opencl::OpenClTable& cl = openClTable();
    text = "";
    text << "Platforms found: "
         << "\n\n";
    for (cl_platform_id platform : platforms) {
        auto platformText = [&](cl_platform_info what) {
            return [&, what](size_t size, void* value, size_t* returned) {
                return cl.getPlatformInfo(platform, what, size, value, returned);
            };
        };
        text << "Platform: ";
        appendText(text, platformText(CL_PLATFORM_NAME));
        text << "\nVendor: ";
        appendText(text, platformText(CL_PLATFORM_VENDOR));
        text << "\nOpenCL platform version: ";
        appendText(text, platformText(CL_PLATFORM_VERSION));
        text << "\nDevices found: " << static_cast<unsigned long>(devices.size()) << "\n\n";
        for (cl_device_id d : devices) {
            auto deviceText = [&](cl_device_info what) {
                return [&, what](size_t size, void* value, size_t* returned) {
                    return cl.getDeviceInfo(d, what, size, value, returned);
                };
            };
            text << "  Name: ";
            appendText(text, deviceText(CL_DEVICE_NAME));
            text << "\n  OpenCL device version: ";
            appendText(text, deviceText(CL_DEVICE_OPENCL_C_VERSION));
            text << "\n  Max compute units: "
                 << static_cast<unsigned int>(deviceValue<cl_uint>(d, CL_DEVICE_MAX_COMPUTE_UNITS));
            text << "\n  Local memory: "
                 << static_cast<unsigned long>(deviceValue<cl_ulong>(d, CL_DEVICE_LOCAL_MEM_SIZE) >> 10)
                 << " Kb";
            text << "\n  Global memory: "
                 << static_cast<unsigned long>(deviceValue<cl_ulong>(d, CL_DEVICE_GLOBAL_MEM_SIZE) >> 20)
                 << " Mb";
            text << "\n  Maximum allocation size: "
                 << static_cast<unsigned long>(deviceValue<cl_ulong>(d, CL_DEVICE_MAX_MEM_ALLOC_SIZE) >> 20)
                 << " Mb\n";
        }
    }
}

void checkClError(cl_int code)
{
    if (code != CL_SUCCESS) hv::logInfo("%s", opencl::openClErrorName(code));
}

void logIfClError(cl_int code, const char* text)
{
    if (code != CL_SUCCESS) hv::logInfo("%s", text ? text : "");
}

uint64_t clEventMicroseconds(cl_event event)
{
    const opencl::OpenClTable& cl = openClTable();
    if (!cl.waitForEvents || !cl.getEventProfilingInfo) return 0;
    checkClError(cl.waitForEvents(1, &event));
    cl_ulong start = 0, end = 0;
    checkClError(cl.getEventProfilingInfo(event, CL_PROFILING_COMMAND_START, sizeof(start), &start, nullptr));
    checkClError(cl.getEventProfilingInfo(event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr));
    return (end - start) / 1000;
}

cl_program buildClProgramFromFile(cl_context context, cl_device_id device, const std::string& path)
{
    std::ifstream file(path, std::ios::ate | std::ios::binary);
    if (!file.is_open()) throw std::runtime_error("Failed to open file!");
    const std::streamoff size = file.tellg();
    std::vector<char> source(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    file.seekg(0);
    if (!source.empty()) file.read(source.data(), static_cast<std::streamsize>(source.size()));
    file.close();
    const opencl::OpenClTable& cl = openClTable();
    if (!cl.createProgramWithSource) throw std::runtime_error("opencl library not found.");
    const char* text = source.data();
    const size_t length = source.size();
    cl_int error = CL_SUCCESS;
    cl_program program = cl.createProgramWithSource(context, 1, &text, &length, &error);
    checkClError(error);
    if (cl.buildProgram(program, 0, nullptr, nullptr, nullptr, nullptr) < 0) {
        size_t logSize = 0;
        cl.getProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
        std::vector<char> log(logSize + 1, '\0');
        cl.getProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, logSize, log.data(), nullptr);
        log[logSize] = '\0';
        throw std::runtime_error(log.data());
    }
    return program;
}

} // namespace hv::didod
