#pragma once
// The progressive preview order of the path tracer: every pixel gets one of five levels, so that a
// coarse, evenly spread subset renders first, and for every level a list links each pixel without a
// level up to it to a nearby pixel that has one, whose value it shows until it gets its own.
//
// Level 0 holds the centres of a 5 x 5 grid and list 0 links every other pixel to its cell's centre.
// Level 1 holds the grid corners and as many further Halton points (bases 2 and 3) that touch no
// level-0 pixel; levels 2 and 3 the next 4/25 and 7/25 of the pixels along the same points; level 4
// the rest. Lists 1 to 3 link each pixel without a level to one of the nearest pixels with a level in
// its 11 x 11 window (inside the camera region), ties broken by a default-seeded PCG32 stream; list 4,
// after which every pixel has a level, is empty.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod::ziziro::cpu {

constexpr uint32_t kPreviewLevels = 5;
// The levels whose lists link pixels (the last level leaves none without a level: its list is empty).
constexpr uint32_t kLinkedPreviewLevels = kPreviewLevels - 1;

// Plain (no initialisers), so that a list's entries are not written when they are allocated: the
// buckets are emptied as a list is built, and nodes are written as they are linked.
struct PreviewLink {
    int32_t first;  // bucket: head node (-1 none); node: pixel index
    int32_t second; // bucket: tail node (-1 none); node: next node (-1 none)
};

struct PreviewOrder {
    // Entries 0..pixelCount-1: one bucket per pixel; from pixelCount on: the nodes, in link order.
    // The entries from `used` on are no nodes and hold no defined values.
    Vector<PreviewLink> entries;
    uint32_t used = 0; // the next free node
    uint32_t pixelCount = 0;

    // An empty list (its entries could not be had, or it was never built) links nothing.
    bool empty() const { return entries.size == 0; }
    // 2 * pixels entries, buckets empty; false (the list left empty) when memory is short.
    bool reset(uint32_t pixels);
    // Appends pixel p to the bucket of pixel q.
    void append(uint32_t q, uint32_t p);
    // The pixels linked to pixel q, in link order.
    template <class F>
    void forEachLinked(uint32_t q, F&& f) const
    {
        if (empty() || q >= pixelCount) return;
        for (int32_t n = entries.data[q].first; n >= 0; n = entries.data[n].second) f(entries.data[n].first);
    }
};

// Rebuilds the levels (W x H, row-major) and the five lists (the last one empty) for a W x H camera
// whose region is [origin, origin + size). False, with the lists empty, when levels does not hold
// W x H entries or the image is empty or larger than 2^30 pixels; a list whose memory cannot be had
// stays empty.
bool buildPreviewOrder(Vector<int32_t>& levels, PreviewOrder (&orders)[kPreviewLevels], uint2 resolution,
    uint2 regionOrigin, uint2 regionSize);

// The bytes buildPreviewOrder allocates for a W x H camera: the four linking lists and its working
// block.
uint64_t previewOrderBytes(uint2 resolution);

// The pixel of Halton point m over a W x H image (bases 2 and 3, 32-bit digit weights).
uint2 previewSequencePoint(uint64_t m, uint2 resolution);

} // namespace hv::didod::ziziro::cpu
