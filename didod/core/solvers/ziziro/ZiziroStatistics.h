#pragma once
// Event counters of one path-tracer solver, reset at every start of its control thread and written to
// the log at the end of a render in developer mode.

#include <atomic>
#include <cstdint>

namespace hv::didod::ziziro::cpu {

struct ZiziroStatistics {
    std::atomic<uint64_t> rays {0};
    std::atomic<uint64_t> nPrepareDirectLights {0};
    std::atomic<uint64_t> nComputeDirectLights {0};
    std::atomic<uint64_t> nSamples {0};
    std::atomic<uint64_t> nHits {0};
    uint64_t reserved = 0; // never reset or printed
    std::atomic<uint64_t> nMisses {0};
    std::atomic<uint64_t> nPrimaries {0};

    // Zeroes the seven counters (not the reserved word).
    void reset();
    // The report, only in developer mode: an empty line, a three-line title, then one line per counter.
    void printZiziroStatistics() const;
    void printZiziroStatistics(bool devMode) const;
};

} // namespace hv::didod::ziziro::cpu
