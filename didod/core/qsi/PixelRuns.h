#pragma once
// The per-pixel (and per-item) loop of a region-pool worker, taking its pixels in runs: the worker claims up to
// kPixelRun pixels under its own lock (so a thief never splits inside the run), works them without
// further synchronisation, and takes over part of another worker's range when its own is used up.
// The span form hands the body whole pieces of rows.
#include <algorithm>
#include <cstdint>

#include "didod/core/base/Atomics.h"
#include "didod/core/pool/ThreadPool.h"

namespace hv::didod {

inline constexpr uint32_t kPixelRun = 64;

// span(x, y, count) over the worker's share of a pixel-split job in runs of up to runLength pixels,
// each run cut at row ends: pixels (x, y) to (x + count - 1, y), absolute coordinates.
// Claims the run [first, last] of up to runLength items under the worker's own lock: afterwards
// `begin` is the last claimed item, so a split (at the middle of begin and end, rounded up) only hands
// over items after the run. The worker's range must hold an item.
inline void claimRun(ThreadVector& w, uint32_t runLength, uint32_t& first, uint32_t& last)
{
    while (!atomicCompareExchange(&w.state, -1, int32_t(w.index))) { }
    first = w.begin;
    last = std::min(first + runLength, w.end) - 1;
    w.begin = last;
    atomicStoreRelease(&w.state, -1);
}

// body(i) for every item of the worker's share of an item-split job, in runs of up to runLength
// items, then over what it takes from other workers.
template <class Body>
void forEachItemInRuns(ThreadVector& w, uint32_t runLength, Body const& body)
{
    // Under the worker's lock: a thief may already be shortening the range.
    if (!w.hasWork()) return;
    do {
        uint32_t first = 0, last = 0;
        claimRun(w, runLength, first, last);
        for (uint32_t i = first; i <= last; ++i) body(i);
    } while (w.ThreadVector::advance() || w.stealWork());
}

template <class Span>
void forEachSpanInRuns(ThreadRegion& w, uint32_t runLength, Span const& span)
{
    uint32_t const width = w.x1 - w.x0;
    if (width == 0) return;
    do {
        uint32_t first = 0, last = 0;
        claimRun(w, runLength, first, last);
        uint32_t x = first % width, y = w.y0 + first / width;
        for (uint32_t i = first; i <= last;) {
            uint32_t const count = std::min(width - x, last - i + 1);
            span(w.x0 + x, y, count);
            i += count;
            x = 0;
            ++y;
        }
    } while (w.advance() || w.stealWork());
}

// body(x, y) for every pixel of the worker's share of a pixel-split job (absolute coordinates).
template <class Body>
void forEachPixelInRuns(ThreadRegion& w, Body const& body)
{
    forEachSpanInRuns(w, kPixelRun, [&](uint32_t x0, uint32_t y, uint32_t count) {
        for (uint32_t x = x0; x < x0 + count; ++x) body(x, y);
    });
}

} // namespace hv::didod
