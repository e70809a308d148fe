#include "didod/core/solvers/ziziro/SampleRecording.h"

#include <cmath>
#include <chrono>
#include <thread>

#include "didod/core/base/Atomics.h"
#include "didod/core/base/Half.h"
#include "didod/core/devlog/DevLog.h"

namespace hv::didod::ziziro::cpu {

namespace {

void lockRing(StagingRing& ring)
{
    while (__atomic_exchange_n(&ring.lock, uint8_t(1), __ATOMIC_ACQUIRE) != 0) { }
}
void unlockRing(StagingRing& ring)
{
    // A full barrier with the release (one exchange: ThreadSanitizer does not model fences).
    __atomic_exchange_n(&ring.lock, uint8_t(0), __ATOMIC_SEQ_CST);
}

void join(StagingRecord& r) { __atomic_add_fetch(&r.users, 1u, __ATOMIC_SEQ_CST); }
void leave(StagingRecord& r) { __atomic_sub_fetch(&r.users, 1u, __ATOMIC_SEQ_CST); }

bool aborting(uint8_t const* flag) { return flag && __atomic_load_n(flag, __ATOMIC_SEQ_CST) != 0; }

void addHalf(uint16_t* cell, float v)
{
    relaxedStore(*cell, floatToHalfBits(halfBitsToFloat(relaxedLoad(*cell)) + v));
}

} // namespace

void acquireStaging(StagingRing& ring, StagingCursor& cursor)
{
    cursor = StagingCursor();
    lockRing(ring);
    StagingRecord& r = ring.records[ring.current];
    join(r);
    unlockRing(ring);
    cursor.record = &r;
}

void releaseStaging(StagingCursor& cursor)
{
    if (!cursor.record) return;
    // Both marks: the basic add reads the pixel word, the production add the buffer number.
    for (uint32_t i = 0; i < cursor.left; ++i) {
        if (cursor.side) cursor.side[i] = 0xFF;
        cursor.entry[i].pixel = 0xFFFFFFFFu;
    }
    leave(*cursor.record);
    cursor = StagingCursor();
}

bool refillEmptySamples(StagingRing& ring, StagingCursor& cursor, uint8_t const* abortFlag)
{
    for (;;) {
        StagingRecord* r = cursor.record;
        // A full record is not added to again, so that waiting never wraps its count.
        uint32_t const at = __atomic_load_n(&r->fill, __ATOMIC_SEQ_CST) < kStagingCapacity
            ? __atomic_fetch_add(&r->fill, kStagingReservation, __ATOMIC_SEQ_CST)
            : kStagingCapacity;
        if (at <= kStagingCapacity - 1) {
            cursor.entry = r->entries + at;
            cursor.side = r->sides ? r->sides + at : nullptr;
            cursor.left = kStagingReservation;
            return true;
        }
        lockRing(ring);
        StagingRecord* now = &ring.records[ring.current];
        if (now == r) {
            uint32_t const cur = ring.current, next = (cur + 1) % kStagingRecords;
            if (__atomic_load_n(&ring.records[next].fill, __ATOMIC_SEQ_CST) != 0) {
                unlockRing(ring);
                // The consumer has not emptied the next record yet; an abort ends the wait.
                if (aborting(abortFlag)) {
                    cursor.left = 0;
                    return false;
                }
                logWarningDev("Thread refillEmptySamples Inactive... current %u next %u", cur, next);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Written under the lock, read by the consumer without it.
            __atomic_store_n(&ring.current, next, __ATOMIC_SEQ_CST);
            now = &ring.records[next];
        }
        join(*now);
        leave(*r);
        cursor.record = now;
        unlockRing(ring);
    }
}

bool recordSampleGpu(StagingRing& ring, StagingCursor& cursor, StagingEntry const& sample, uint8_t side,
    uint8_t const* abortFlag)
{
    if (!cursor.record) return false;
    if (cursor.left == 0 && !refillEmptySamples(ring, cursor, abortFlag)) return false;
    *cursor.entry++ = sample;
    if (cursor.side) *cursor.side++ = side;
    --cursor.left;
    return true;
}

SampleValue checkedSample(float x, float y, float z)
{
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) return {x, y, z};
    recordAssertion("non-finite sample");
    return {};
}

void accumulateSample(SampleTargets const& t, SampleValue v, float const guideA[3], float const guideB[3])
{
    if (t.xyz) {
        relaxedAccumulate(t.xyz[0], v.x);
        relaxedAccumulate(t.xyz[1], v.y);
        relaxedAccumulate(t.xyz[2], v.z);
    }
    if (t.luminance) relaxedAccumulate(*t.luminance, v.y);
    if (t.cellLuminance) relaxedAccumulate(*t.cellLuminance, v.y);
    for (int k = 0; k < 3; ++k) {
        if (t.guideA && guideA) addHalf(&t.guideA[k], guideA[k]);
        if (t.guideB && guideB) addHalf(&t.guideB[k], guideB[k]);
    }
}

void writePhase0Pixel(float* xyzImage, uint64_t const* fillTable, uint64_t fillEntries, uint32_t pixel,
    SampleValue const* value)
{
    SampleValue const v = value ? *value : SampleValue();
    auto put = [&](uint64_t cell) {
        float* c = xyzImage + 3 * cell;
        relaxedStore(c[0], v.x);
        relaxedStore(c[1], v.y);
        relaxedStore(c[2], v.z);
    };
    put(pixel);
    if (!fillTable || pixel >= fillEntries) return;
    // At most one visit per entry, so that a damaged table cannot loop.
    uint32_t link = uint32_t(fillTable[pixel]);
    for (uint64_t steps = 0; link != kNoLink && link < fillEntries && steps < fillEntries; ++steps) {
        uint64_t const e = fillTable[link];
        put(uint32_t(e));
        link = uint32_t(e >> 32);
    }
}

} // namespace hv::didod::ziziro::cpu
