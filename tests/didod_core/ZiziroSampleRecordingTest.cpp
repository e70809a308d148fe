#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/didod_core/Watchdog.h"
#include "didod/core/base/Half.h"
#include "didod/core/solvers/ziziro/SampleRecording.h"

using namespace hv::didod;
namespace zc = hv::didod::ziziro::cpu;

namespace {

struct Ring {
    std::vector<zc::StagingEntry> entries[zc::kStagingRecords];
    std::vector<uint8_t> sides[zc::kStagingRecords];
    zc::StagingRing ring;
    explicit Ring(bool withSides)
    {
        for (uint32_t i = 0; i < zc::kStagingRecords; ++i) {
            entries[i].assign(zc::kStagingCapacity, zc::StagingEntry {0, 0, 0, 0});
            ring.records[i].entries = entries[i].data();
            if (withSides) {
                sides[i].assign(zc::kStagingCapacity, 0);
                ring.records[i].sides = sides[i].data();
            }
        }
    }
};

} // namespace

TEST(SampleRecording, SixtyFiveSamplesMakeTwoReservationsAndTheRestIsMarkedUnused)
{
    for (bool withSides : {true, false}) {
        Ring r(withSides);
        zc::StagingCursor c;
        zc::acquireStaging(r.ring, c);
        EXPECT_EQ(r.ring.records[0].users, 1u);
        for (uint32_t i = 0; i < 65; ++i)
            ASSERT_TRUE(zc::recordSampleGpu(r.ring, c, {1.0f, float(i), 2.0f, i}, uint8_t(i % 8), nullptr));
        EXPECT_EQ(r.ring.records[0].fill, 128u);
        zc::releaseStaging(c);
        EXPECT_EQ(r.ring.records[0].users, 0u);
        EXPECT_EQ(c.record, nullptr);
        for (uint32_t i = 0; i < 128; ++i) {
            bool const unused = withSides ? r.sides[0][i] == 0xFF : r.entries[0][i].pixel == 0xFFFFFFFFu;
            EXPECT_EQ(unused, i >= 65) << i;
        }
        EXPECT_EQ(r.entries[0][64].y, 64.0f);
    }
}

TEST(SampleRecording, ThreadsMoveTheRingOnWhileATestConsumerEmptiesIt)
{
    runWithWatchdog(120, [] {
        Ring r(true);
        uint32_t const perThread = 700000, threads = 3;
        std::atomic<bool> producing {true};
        std::atomic<uint64_t> consumed {0};
        auto consumeRecord = [&](uint32_t i) {
            zc::StagingRecord& rec = r.ring.records[i];
            uint32_t const fill = __atomic_load_n(&rec.fill, __ATOMIC_SEQ_CST);
            if (fill == 0 || __atomic_load_n(&rec.users, __ATOMIC_SEQ_CST) != 0) return;
            uint32_t const n = std::min(fill, zc::kStagingCapacity);
            uint64_t valid = 0;
            for (uint32_t k = 0; k < n; ++k) valid += r.sides[i][k] != 0xFF;
            consumed += valid;
            __atomic_store_n(&rec.fill, 0u, __ATOMIC_SEQ_CST);
        };
        std::thread consumer([&] {
            while (producing.load()) {
                for (uint32_t i = 0; i < zc::kStagingRecords; ++i)
                    if (i != __atomic_load_n(&r.ring.current, __ATOMIC_SEQ_CST)) consumeRecord(i);
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> workers;
        for (uint32_t t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                zc::StagingCursor c;
                zc::acquireStaging(r.ring, c);
                for (uint32_t i = 0; i < perThread; ++i)
                    ASSERT_TRUE(zc::recordSampleGpu(r.ring, c, {0, 1, 0, i}, 3, nullptr));
                zc::releaseStaging(c);
            });
        }
        for (auto& w : workers) w.join();
        producing = false;
        consumer.join();
        for (uint32_t i = 0; i < zc::kStagingRecords; ++i) consumeRecord(i);
        EXPECT_EQ(consumed.load(), uint64_t(perThread) * threads);
        EXPECT_GT(perThread * threads, 2 * zc::kStagingCapacity); // the ring moved on
    });
}

TEST(SampleRecording, AFullRingWaitsUntilTheAbortFlagWhenTheConsumerNeverRuns)
{
    runWithWatchdog(60, [] {
        Ring r(true);
        for (auto& rec : r.ring.records) rec.fill = zc::kStagingCapacity;
        zc::StagingCursor c;
        zc::acquireStaging(r.ring, c);
        uint8_t abortFlag = 0;
        std::thread aborter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            __atomic_store_n(&abortFlag, uint8_t(1), __ATOMIC_SEQ_CST);
        });
        auto const t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(zc::recordSampleGpu(r.ring, c, {1, 1, 1, 0}, 0, &abortFlag));
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25)); // it waited
        aborter.join();
        EXPECT_EQ(c.left, 0u);
        EXPECT_EQ(r.ring.current, 0u);
        EXPECT_EQ(r.ring.records[0].fill, zc::kStagingCapacity); // never wrapped by the retries
        zc::releaseStaging(c);
        EXPECT_EQ(r.ring.records[0].users, 0u);
    });
}

TEST(SampleRecording, CpuBuffers)
{
    // Later phases add; the half-float guides add in single precision.
    float xyz[3] = {1, 2, 3}, lum = 0.5f, cell = 0.25f;
    uint16_t ga[3], gb[3];
    for (int k = 0; k < 3; ++k) {
        ga[k] = floatToHalfBits(0.25f);
        gb[k] = floatToHalfBits(1.0f);
    }
    float const a[3] = {0.5f, 0.25f, 0.125f}, b[3] = {1, 2, 3};
    zc::accumulateSample({xyz, &lum, &cell, ga, gb}, zc::checkedSample(1, 1, 1), a, b);
    EXPECT_EQ(xyz[0], 2.0f);
    EXPECT_EQ(xyz[2], 4.0f);
    EXPECT_EQ(lum, 1.5f);
    EXPECT_EQ(cell, 1.25f);
    EXPECT_EQ(halfBitsToFloat(ga[0]), 0.75f);
    EXPECT_EQ(halfBitsToFloat(ga[2]), 0.375f);
    EXPECT_EQ(halfBitsToFloat(gb[2]), 4.0f);

    // A value that is not finite counts as zero.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        zc::SampleValue const v = zc::checkedSample(1, bad, 1);
        EXPECT_EQ(v.x + v.y + v.z, 0.0f);
    }

    // Phase 0 replaces the pixel and fills its chain: pixel 1 stands for cells 4 and 6.
    std::vector<float> image(3 * 8, 9.0f);
    std::vector<uint64_t> fill(8, zc::kNoLink);
    fill[1] = 5;                                 // first link in entry 5
    fill[5] = (uint64_t(7) << 32) | 4;           // cell 4, next link 7
    fill[7] = (uint64_t(zc::kNoLink) << 32) | 6; // cell 6, end
    zc::SampleValue const v {1, 2, 3};
    zc::writePhase0Pixel(image.data(), fill.data(), fill.size(), 1, &v);
    for (uint32_t cell = 0; cell < 8; ++cell) {
        bool const written = cell == 1 || cell == 4 || cell == 6;
        EXPECT_EQ(image[3 * cell + 1], written ? 2.0f : 9.0f) << cell;
    }
    zc::writePhase0Pixel(image.data(), fill.data(), fill.size(), 1, nullptr); // the discard clears them
    EXPECT_EQ(image[3 * 4] + image[3 * 6 + 2] + image[3 * 1 + 1], 0.0f);
    // A chain that loops ends after one pass over the table.
    fill[7] = (uint64_t(5) << 32) | 6;
    zc::writePhase0Pixel(image.data(), fill.data(), fill.size(), 1, &v);
    EXPECT_EQ(image[3 * 6], 1.0f);
}
