#pragma once
// The closing figure of the benchmark mode: the mean of the benchmark figures (thousands of
// samples per second) that the solvers report while the preview scene renders.
#include "didod/core/control/EngineObserver.h"
#include "hv_core/text/String.h"

#include <cstdint>
#include <mutex>

namespace hv::didod_cli {

class BenchmarkMeter : public hv::didod_sdk::EngineObserver {
public:
    // Counts the report's figure when it has one (0 means none).
    void onProgress(hv::String pass, hv::didod_sdk::Progress progress) override;

    uint64_t count() const;
    // The mean of the figures so far, 0 without any.
    double mean() const;
    // "Benchmark: N thousand samples per second (the mean of M figures)." with the mean rounded,
    // or "Benchmark: the render reported no figure." without any.
    hv::String summary() const;

private:
    mutable std::mutex m_mutex;
    uint64_t m_count = 0;
    double m_sum = 0.0;
};

} // namespace hv::didod_cli
