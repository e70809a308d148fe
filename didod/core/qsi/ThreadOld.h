#pragma once
// Records of the legacy image threads of the render image, with the members that the work
// splitting and the floating-point bookkeeping use. The render-image code completes them.

#include <cstdint>
#include <thread>

#include "didod/core/base/Vector.h"

namespace hv::didod {

// The legacy render-thread record.
struct ThreadOld {
    std::thread thread;
    int32_t index = -1;
    uint32_t fpFlags
        = 0; // own floating-point error bits: 1 inexact, 2 underflow, 4 overflow, 8 div-by-zero, 16 invalid
    int32_t level = 0; // floating-point errors counted

    virtual ~ThreadOld() { join(); }
    // Joins the system thread when it is joinable.
    void join()
    {
        if (thread.joinable()) thread.join();
    }
};

// A legacy image thread: a run of tiles and the pixel rectangle of the current one.
struct ThreadImageOld : ThreadOld {
    int32_t tile = -1;  // first tile of the run
    uint32_t tiles = 0; // tiles left, the current one included
    uint32_t x = 0, y = 0;
    uint32_t x0 = 0, y0 = 0;
    uint32_t x1 = 0, y1 = 0;
    uint32_t width = 0, height = 0;

    // Moves part of this worker's remaining work to other; true when it did.
    bool shareWorkWith(ThreadImageOld& other);
};

// One row band of a legacy region job; all bands of a job live in one vector.
struct ThreadImageRegionOld {
    Vector<ThreadImageRegionOld, true>* regions = nullptr;
    uint32_t x0 = 0, y0 = 0;
    uint32_t x1 = 0, y1 = 0;
    uint32_t x = 0, y = 0;
    int32_t request = -1; // -1 free, else the index of the band that asked this one for rows

    // Called by the band's owner between rows: hands the upper half of the remaining rows to the
    // band that asked; true when it did.
    bool splitRows();
};

} // namespace hv::didod
