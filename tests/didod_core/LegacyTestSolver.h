#pragma once
// A legacy solver whose render pass deposits a known integrand drawn with the thread's sampler,
// for the tests of the control loop, the render threads and resuming.
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/didod_core/SolverTestKit.h"
#include "didod/core/base/Vector.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/solvers/legacy/Tiki.h"

namespace legacytest {

using namespace hv::didod;

// Per sample: (u, v, w^2) of two table dimensions (u, v) and one 1-D draw w; the means over the
// unit square are (1/2, 1/2, 1/3), the variances (1/12, 1/12, 4/45).
constexpr double kMeans[3] = {0.5, 0.5, 1.0 / 3.0};
constexpr double kVariances[3] = {1.0 / 12.0, 1.0 / 12.0, 4.0 / 45.0};

struct TestTiki : Tiki {
    explicit TestTiki(hv::didod_sdk::Node pass) : Tiki(pass) { fixedHostSeed = 0x5eed; }
    ~TestTiki() override
    {
        if (solverThread.joinable()) solverThread.join();
    }

    float3 renderSample(TikiThread& t, uint32_t x, uint32_t y, uint32_t n) override
    {
        samples.fetch_add(1, std::memory_order_relaxed);
        if (spin) {
            // A cost that varies 100x over the image.
            const uint32_t work = 20u * (1u + 99u * ((x * 7u + y * 13u) % 5u == 0));
            volatile double acc = 0.0;
            for (uint32_t i = 0; i < work; ++i) acc = acc + std::sqrt(double(i + n));
        }
        if (divideByZero) {
            volatile float zero = 0.0f;
            volatile float r = 1.0f / zero;
            (void)r;
        }
        if (perPixel) perPixel[uint64_t(y) * perPixelWidth + x].fetch_add(1, std::memory_order_relaxed);
        if (onSample) onSample(t);
        const double2 uv = t.sampler.nextDouble2();
        const double w = t.sampler.nextDouble();
        return {float(uv.x), float(uv.y), float(w * w)};
    }
    void preprocessRadiiRows(uint32_t i, uint32_t first, uint32_t last) override
    {
        std::lock_guard<std::mutex> lock(rowsMutex);
        rows.push_back({i, first, last});
    }
    void createThreads(uint32_t n) override
    {
        if (failThreadArray) detail::t_failAllocationAt = 1;
        Tiki::createThreads(threads ? threads : n);
        detail::t_failAllocationAt = 0;
    }
    void launch() override
    {
        if (failImage) detail::t_failAllocationAt = 1;
        Tiki::launch();
        detail::t_failAllocationAt = 0;
    }
    void prepareSampling() override
    {
        Tiki::prepareSampling();
        if (stopBeforeRun) stopRequested = true;
    }
    bool makeRoomForQsi() override
    {
        const bool made = Tiki::makeRoomForQsi();
        if (afterRoomMade) afterRoomMade();
        return made;
    }

    uint32_t threads = 2;
    bool spin = false;
    bool divideByZero = false;
    bool failThreadArray = false, failImage = false, stopBeforeRun = false;
    std::atomic<uint32_t>* perPixel = nullptr;
    uint32_t perPixelWidth = 0;
    std::function<void(TikiThread&)> onSample;
    // Runs after each save's room was made, before the save writes.
    std::function<void()> afterRoomMade;
    std::atomic<uint64_t> samples {0};
    struct Rows {
        uint32_t thread, first, last;
    };
    std::mutex rowsMutex;
    std::vector<Rows> rows;
};

// The mean of channel c of the render image over every pixel's samples, and the sample count.
inline double imageMean(const QsiOld& q, int c, uint64_t& count)
{
    double sum = 0.0;
    count = 0;
    for (uint32_t y = 0; y < q.sampleCounts.height; ++y)
        for (uint32_t x = 0; x < q.sampleCounts.width; ++x) {
            const float3 v = q.colourSum(x, y);
            sum += c == 0 ? v.x : c == 1 ? v.y : v.z;
            count += q.sampleCounts(x, y);
        }
    return count ? sum / double(count) : 0.0;
}

} // namespace legacytest
