#include "didod_cli/CpuReserve.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>

namespace hv::didod_cli {

namespace {

// The hard CPU limit in seconds that the soft limit equalled at the start; 0 without one.
rlim_t g_hardLimit = 0;

// Measured on a loaded machine at 1600 x 900 (4 threads, either solver, 2.3-2.7 CPU seconds from the
// stop to the end), with room to spare: the reconstruction filter and the picture's compression
// grow with the pixels, the threads' last work with the threads.
constexpr double kSaveSecondsPerPixel = 2.5e-6;
constexpr double kStopSecondsPerThread = 0.1;
constexpr double kSaveBaseSeconds = 0.5;

bool setSoftLimit(rlim_t reserve) noexcept
{
    struct rlimit cpu { };
    if (g_hardLimit == 0 || ::getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_max != g_hardLimit) return false;
    cpu.rlim_cur = g_hardLimit - std::min(reserve, g_hardLimit - 1);
    return ::setrlimit(RLIMIT_CPU, &cpu) == 0;
}

} // namespace

void keepCpuTimeForTheStart() noexcept
{
    struct rlimit cpu { };
    if (::getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_max == RLIM_INFINITY || cpu.rlim_cur != cpu.rlim_max
        || cpu.rlim_max < 2)
        return;
    g_hardLimit = cpu.rlim_max;
    setSoftLimit(std::clamp<rlim_t>(g_hardLimit / 10, 1, 60));
}

double cpuSecondsToSave(uint64_t pixels, long threads)
{
    return kSaveBaseSeconds + kStopSecondsPerThread * double(std::max(threads, 1L))
        + kSaveSecondsPerPixel * double(pixels);
}

void keepCpuTimeForTheSave(const hv::didod_sdk::Scene& scene)
{
    if (g_hardLimit == 0) return;
    const hv::math::Vec2u size = hv::didod_sdk::Scene::resolution(scene.camera(), false, true);
    const uint64_t pixels = uint64_t(size[0]) * size[1];
    const long threads = scene.numThreads(false);
    const double most = double(g_hardLimit) * 0.75;
    setSoftLimit(std::max<rlim_t>(1, rlim_t(std::ceil(std::min(cpuSecondsToSave(pixels, threads), most)))));
}

} // namespace hv::didod_cli
