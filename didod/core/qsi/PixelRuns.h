#pragma once
// The per-pixel loop of a region-pool worker, taking its pixels in runs: the worker claims up to
// kPixelRun pixels under its own lock (so a thief never splits inside the run), works them without
// further synchronisation, and takes over part of another worker's range when its own is used up.
#include <algorithm>
#include <cstdint>

#include "didod/core/base/Atomics.h"
#include "didod/core/pool/ThreadPool.h"

namespace hv::didod {

inline constexpr uint32_t kPixelRun = 64;

// body(x, y) for every pixel of the worker's share of a pixel-split job (absolute coordinates).
template <class Body>
void forEachPixelInRuns(ThreadRegion& w, Body const& body)
{
    uint32_t const width = w.x1 - w.x0;
    if (width == 0) return;
    do {
        // Claim [first, last]: afterwards `begin` is the last claimed pixel, so a split (at the middle
        // of begin and end, rounded up) only hands over pixels after the run.
        while (!atomicCompareExchange(&w.state, -1, int32_t(w.index))) { }
        uint32_t const first = w.begin;
        uint32_t const last = std::min(first + kPixelRun, w.end) - 1;
        w.begin = last;
        atomicStoreRelease(&w.state, -1);
        uint32_t x = w.x0 + first % width, y = w.y0 + first / width;
        for (uint32_t i = first; i <= last; ++i) {
            body(x, y);
            if (++x == w.x1) {
                x = w.x0;
                ++y;
            }
        }
    } while (w.advance() || w.stealWork());
}

} // namespace hv::didod
