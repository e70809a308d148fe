#include "didod_cli/BenchmarkMeter.h"

#include <cmath>

namespace hv::didod_cli {

void BenchmarkMeter::onProgress(hv::String, hv::didod_sdk::Progress progress)
{
    const uint64_t figure = progress.benchmark();
    if (figure == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    m_sum += double(figure);
}

uint64_t BenchmarkMeter::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

double BenchmarkMeter::mean() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count ? m_sum / double(m_count) : 0.0;
}

hv::String BenchmarkMeter::summary() const
{
    const uint64_t n = count();
    if (n == 0) return hv::String("Benchmark: the render reported no figure.");
    return hv::String::format("Benchmark: %.0f thousand samples per second (the mean of %llu figure%s).",
        std::round(mean()), (unsigned long long)n, n == 1 ? "" : "s");
}

} // namespace hv::didod_cli
