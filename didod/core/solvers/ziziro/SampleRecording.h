#pragma once
// Recording finished camera samples. CPU accumulation writes the pixel buffers that the control
// thread reads during a cycle, through relaxed atomic accesses; phase 0 replaces a pixel and fills the
// cells that stand for it at the current level (its chain in the level's fill table). GPU
// accumulation appends samples to a ring of eight staging records that the solver's consumer empties;
// each thread reserves 64 entries at a time.

#include <cstdint>

namespace hv::didod::ziziro::cpu {

constexpr uint32_t kStagingRecords = 8;
constexpr uint32_t kStagingCapacity = 0x40000;
constexpr uint32_t kStagingReservation = 64;
constexpr uint32_t kNoLink = 0xFFFFFFFFu;

// One staged sample: its XYZ and its pixel (phase 0: x, y; later phases: the doubled-grid pair).
struct StagingEntry {
    float x, y, z;
    uint32_t pixel;
};

struct StagingRecord {
    StagingEntry* entries = nullptr; // kStagingCapacity entries
    uint8_t* sides = nullptr;        // the luminance-buffer number per entry, or null
    uint32_t users = 0;              // render threads writing into it
    uint32_t fill = 0;               // entries reserved; the consumer clears it when users is 0
};

struct StagingRing {
    uint8_t lock = 0;
    StagingRecord records[kStagingRecords];
    uint32_t current = 0;
};

// A render thread's place in the ring.
struct StagingCursor {
    StagingRecord* record = nullptr;
    StagingEntry* entry = nullptr;
    uint8_t* side = nullptr;
    uint32_t left = 0; // reserved entries not yet written, 0 to 64
};

// Joins the ring's current record.
void acquireStaging(StagingRing& ring, StagingCursor& cursor);
// Marks the unwritten reserved entries invalid and leaves the record.
void releaseStaging(StagingCursor& cursor);
// Reserves 64 entries and points the cursor at them; false (nothing reserved) when the abort flag
// was set while every record was full.
bool refillEmptySamples(StagingRing& ring, StagingCursor& cursor, uint8_t const* abortFlag);
// Appends one sample (side 0xFF without a luminance buffer); false when it had to be dropped.
bool recordSampleGpu(StagingRing& ring, StagingCursor& cursor, StagingEntry const& sample, uint8_t side,
    uint8_t const* abortFlag);

// A finished sample's value: not finite is recorded as zero (and counted as an assertion).
struct SampleValue {
    float x = 0, y = 0, z = 0;
};
SampleValue checkedSample(float x, float y, float z);

// Where a later-phase sample goes: the pixel's XYZ cell, the luminance cell of its buffer, and the two
// half-float guide triples of its doubled-grid cell (each may be null).
struct SampleTargets {
    float* xyz = nullptr;
    float* luminance = nullptr;
    float* cellLuminance = nullptr;
    uint16_t* guideA = nullptr;
    uint16_t* guideB = nullptr;
};
void accumulateSample(SampleTargets const& t, SampleValue v, float const guideA[3], float const guideB[3]);

// Phase 0: replaces the pixel's XYZ cell and every cell of its chain in the level's fill table (low
// 32 bits of the pixel's entry: the first link, or kNoLink; a link's low bits name an XYZ cell, its
// high bits the next link). `value` null clears the cells.
void writePhase0Pixel(float* xyzImage, uint64_t const* fillTable, uint64_t fillEntries, uint32_t pixel,
    SampleValue const* value);

} // namespace hv::didod::ziziro::cpu
