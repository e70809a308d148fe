#include "didod/core/solvers/ziziro/Thread.h"

namespace hv::didod::ziziro::cpu {

bool WidthDivision::set(uint32_t w)
{
    if (w == 0) return false;
    uint32_t const L = bitLength(w / 2);
    uint32_t const f = (w & (w - 1)) ? 1 : 0;
    magic = uint32_t((((unsigned __int128)1 << (32 + L + f)) / w) + 1);
    divisor = w;
    shiftBits = uint8_t(2 * L + f);
    quotientShift = uint8_t(L + f > 0 ? L + f - 1 : 0);
    return true;
}

Thread::~Thread()
{
    if (thread.joinable()) thread.join();
    releasePathSlots();
}

bool Thread::createPathSlots()
{
    releasePathSlots();
    pathSlots = PathSlotBlock::create();
    if (!pathSlots) return false;
    if (!pathSlots->auxiliary.allocate(uint64_t(kPathSlots + 1) * kShadingScratchBytes, 1)) {
        releasePathSlots();
        return false;
    }
    auto* const base = static_cast<uint8_t*>(pathSlots->auxiliary.data);
    pathSlots->scratchBase = base;
    shadowScratch = base + uint64_t(kPathSlots) * kShadingScratchBytes;
    return true;
}

uint64_t Thread::pathSlotBytes()
{
    return sizeof(PathSlotBlock) + uint64_t(kPathSlots + 1) * kShadingScratchBytes;
}

void Thread::releasePathSlots()
{
    PathSlotBlock::destroy(pathSlots);
    pathSlots = nullptr;
    shadowScratch = nullptr;
}

void accumulateThreadTimers(Timers& solver, hv::didod::ThreadPool<Thread> const& pool)
{
    for (uint64_t i = 0; i < pool.threads.size; ++i) solver.accumulate(pool.threads.data[i].timerTable);
}

} // namespace hv::didod::ziziro::cpu
