#include "didod/core/solvers/ziziro/PrimaryWarp.h"

#include "didod/core/base/Atomics.h"

#include <algorithm>

#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/ziziro/Thread.h"

namespace hv::didod::ziziro::cpu {

namespace {
constexpr uint32_t kRunNearEnd = 1024;
}

uint32_t claimRunLength(uint32_t remaining, uint32_t threads)
{
    uint64_t const t = std::max(threads, 1u);
    if (remaining <= kRunNearEnd * t) return kRunNearEnd;
    return uint32_t(std::max<uint64_t>(kRunNearEnd, remaining / (4 * t)));
}

uint32_t samplesThisPass(uint32_t phase, uint32_t level, uint32_t g, uint32_t given, uint32_t target)
{
    uint32_t const owed = target > given ? target - given : 0;
    uint64_t n = 8;
    if (phase == 1) {
        n = 1;
    } else if (phase == 4) {
        switch (level) {
        case 0:
            n = 8ull * g;
            break;
        case 1:
            n = 8ull * std::max(1u, g / 4);
            break;
        case 2:
            n = 8ull * std::max(1u, g / 16);
            break;
        case 3:
            n = 8ull * std::max(1u, g / 32);
            break;
        case 4:
            n = 8;
            break;
        default:
            n = 0;
            break;
        }
    }
    return uint32_t(std::min<uint64_t>(n, owed));
}

bool PrimaryWarpState::takeRun(Thread& th, PixelSource const& src)
{
    // Without its level map (phase 0), or its alive list and counts (later phases), no pixel is found.
    bool const usable
        = src.cursor && (src.phase == 0 ? src.levelMap != nullptr : src.alive && src.numSamples);
    if (!usable) return false;
    uint32_t const total = src.phase == 0 ? src.width * src.height : src.aliveCount;
    uint32_t const at = __atomic_load_n(src.cursor, __ATOMIC_SEQ_CST);
    if (at >= total) return false;
    uint32_t const run = claimRunLength(total - at, src.activeThreads);
    uint32_t const start = __atomic_fetch_add(src.cursor, run, __ATOMIC_SEQ_CST);
    if (start >= total) return false;
    th.begin = start;
    th.end = uint32_t(std::min<uint64_t>(uint64_t(start) + run, total));
    return true;
}

uint32_t PrimaryWarpState::emitCarry(uint32_t count)
{
    for (; carryOwed > 0 && count < kStageBatch; ++count, --carryOwed) {
        x[count] = carryX;
        y[count] = carryY;
        sample[count] = carryNext++;
    }
    return count;
}

uint32_t PrimaryWarpState::claim(Thread& th, PixelSource const& src)
{
    uint32_t count = 0;
    if (src.width == 0 || src.height == 0 || !src.cursor) return 0;
    th.lockRange();
    if (src.phase == 0) {
        for (;;) {
            for (; th.begin < th.end && count < kStageBatch; ++th.begin) {
                uint32_t const t = th.begin;
                uint32_t const py = th.width.divide(t), px = t - py * src.width;
                if (src.levelMap[uint64_t(py) * src.levelMapStride + px] != src.level) continue;
                x[count] = px;
                y[count] = py;
                ++count;
            }
            if (count == kStageBatch || !takeRun(th, src)) break;
        }
    } else {
        count = emitCarry(0);
        while (count < kStageBatch) {
            if (th.begin >= th.end && !takeRun(th, src)) break;
            for (; th.begin < th.end && count < kStageBatch; ++th.begin) {
                uint32_t const p = src.alive[th.begin];
                uint32_t py = th.width.divide(p), px = p - py * src.width;
                if (p >= src.numSamplesLength) {
                    logErrorDev("PrimaryWarpState::set: iPixel %u, vNumSamples.length() %u", p,
                        uint32_t(src.numSamplesLength));
                    px = std::min(px, src.width - 1);
                    py = std::min(py, src.height - 1);
                }
                uint32_t& given = src.numSamples[uint64_t(py) * src.numSamplesStride + px];
                uint32_t const level
                    = src.levelBytes ? (src.levelBytes[uint64_t(py) * src.width + px] >> 3) & 7u : 0;
                // One writer per pixel (every alive index is in one range); the control thread reads.
                uint32_t const before = relaxedLoad(given);
                uint32_t const n = samplesThisPass(src.phase, level, src.multiplier, before, src.target);
                if (n == 0) continue;
                carryX = px;
                carryY = py;
                carryNext = before;
                carryOwed = n;
                relaxedStore(given, before + n);
                count = emitCarry(count);
            }
        }
    }
    th.unlockRange();
    return count;
}

void PrimaryWarpState::drop(Thread& th)
{
    th.lockRange();
    th.begin = th.end = 0;
    carryOwed = 0;
    th.unlockRange();
}

void PrimaryWarpState::giveBack(Thread& th, PixelSource const& src)
{
    th.lockRange();
    th.begin = th.end = 0;
    if (carryOwed > 0 && src.numSamples && src.phase != 0) {
        uint64_t const at = uint64_t(carryY) * src.numSamplesStride + carryX;
        if (at < src.numSamplesLength) {
            uint32_t& given = src.numSamples[at];
            uint32_t const before = relaxedLoad(given);
            relaxedStore(given, before - std::min(before, carryOwed));
        }
    }
    carryOwed = 0;
    th.unlockRange();
}

void phase0Stream(uint32_t x, uint32_t y, uint64_t& state, uint64_t& increment)
{
    constexpr uint32_t K1 = 1664525u, K2 = 1013904223u;
    uint32_t const a = x * K1 + K2, b = y * K1 + K2;
    uint32_t const c = a * b + K2;
    uint32_t const d = b * c + a;
    uint32_t const e0 = c * d + b;
    uint32_t const e = e0 ^ (e0 >> 16);
    uint32_t const c1 = c ^ (c >> 16), d1 = d ^ (d >> 16);
    uint32_t const f = d1 * e + c1;
    uint32_t const g = e * f + d1;
    increment = 2 * ((uint64_t(g) << 16) + f) + 1;
    // The standard seeding: state 0, add the increment, step, add the initial state, step.
    constexpr uint64_t kMul = 6364136223846793005ull;
    uint64_t s = increment;
    s += uint32_t(f * g + e);
    state = s * kMul + increment;
}

uint32_t wavelengthSet(uint32_t x, uint32_t y, uint32_t sample, uint32_t setCount)
{
    // A 32-bit finaliser over both coordinates: neighbouring pixels start far apart.
    uint32_t h = x * 0x9E3779B1u + y * 0x85EBCA77u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return uint32_t((uint64_t(h) + (sample >> 3)) % setCount);
}

} // namespace hv::didod::ziziro::cpu
