#pragma once
// The process-wide tables every render's start needs (the energy compensation tables, the camera
// sampler's digit tables and the spectral sample records), built on threads of their own while a
// scene loads, so that the start of its render finds them ready. Whoever needs a table first still
// builds or waits for it through the table's own guard; the prefetch only moves that work earlier.

#include <thread>

namespace hv::didod_sdk::impl {

class RenderTablePrefetch {
public:
    RenderTablePrefetch() = default;
    RenderTablePrefetch(const RenderTablePrefetch&) = delete;
    RenderTablePrefetch& operator=(const RenderTablePrefetch&) = delete;
    // Waits for the tables it is building.
    ~RenderTablePrefetch();

    // Starts building the tables unless this process has already asked for them.
    void start();

private:
    std::thread workers[2];
};

} // namespace hv::didod_sdk::impl
